#!/usr/bin/env bash
# Installs the module framework for authors into PREFIX, self-contained:
#   bash scripts/install.sh PREFIX
# Builds the framework and semhost three times (MinGW-w64 i686 Release, Linux
# x86 32-bit Release without sanitizers, and the sanitizer build), each in
# its own folder under build/install (or $SE_INSTALL_BUILD), without the tests,
# and installs all three into PREFIX (the layout: sdk/se_sdk2/CMakeLists.txt).
# A module project then names only PREFIX/lib/cmake/se_sdk2/toolchain-*.cmake.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: bash scripts/install.sh PREFIX" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$(realpath -m "$1")
build=$(realpath -m "${SE_INSTALL_BUILD:-$repo/build/install}")
jobs=${SE_INSTALL_JOBS:-6}

bash "$repo/scripts/setup.sh" >/dev/null

for variant in win32 native native-asan; do
  case $variant in
    win32) options=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-i686.cmake"
                    -DCMAKE_BUILD_TYPE=Release) ;;
    native) options=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-native-i386.cmake"
                     -DCMAKE_BUILD_TYPE=Release -DSE_SANITIZE=OFF) ;;
    native-asan) options=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-native-i386.cmake"
                          -DCMAKE_BUILD_TYPE=Debug -DSE_SANITIZE=ON) ;;
  esac
  echo "install: $variant"
  log="$build/$variant.log"
  mkdir -p "$build"
  if ! { cmake -S "$repo" -B "$build/$variant" -G Ninja -DSE_BUILD_TESTS=OFF "${options[@]}" &&
         cmake --build "$build/$variant" -- -j"$jobs" &&
         cmake --install "$build/$variant" --prefix "$prefix"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install: the $variant build failed (log above, kept in $log)" >&2
    exit 1
  fi
done
echo "install: se_sdk2 in $prefix"
echo "  toolchains: $prefix/lib/cmake/se_sdk2/toolchain-mingw-i686.cmake, toolchain-native-i386.cmake"
echo "  tools:      $prefix/bin/semhost, semhost-asan, semhost-wine (semhost.exe under wine)"
