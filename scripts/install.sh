#!/usr/bin/env bash
# Installs the module framework for authors into PREFIX, self-contained:
#   bash scripts/install.sh PREFIX
# Installs three builds of the framework and semhost side by side (the layout:
# sdk/se_sdk2/CMakeLists.txt), each from the preset build that is that
# variant: win32 (MinGW-w64 i686 Release), bench (Linux x86 32-bit Release
# without sanitizers: the native variant) and native (the sanitizer build:
# native-asan). A preset not yet configured is configured; in each build only
# what is installed is built (target se_sdk2_installed), so after the test
# command's builds nothing is rebuilt. A module project then names only
# PREFIX/lib/cmake/se_sdk2/toolchain-*.cmake.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: bash scripts/install.sh PREFIX" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$(realpath -m "$1")
cd "$repo"

bash scripts/setup.sh >/dev/null

mkdir -p build
for preset in win32 bench native; do
  echo "install: $preset"
  log="build/install-$preset.log"
  # Configured once: a build that exists regenerates itself when its
  # CMakeLists change, and is not reconfigured under tests that may be running.
  if ! { { [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset"; } &&
         cmake --build --preset "$preset" --target se_sdk2_installed &&
         cmake --install "build/$preset" --prefix "$prefix"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install: the $preset build failed (log above, kept in $repo/$log)" >&2
    exit 1
  fi
done
echo "install: se_sdk2 in $prefix"
echo "  toolchains: $prefix/lib/cmake/se_sdk2/toolchain-mingw-i686.cmake, toolchain-native-i386.cmake"
echo "  tools:      $prefix/bin/semhost, semhost-asan, semhost-wine (semhost.exe under wine)"
echo "  wine:       semhost-wine runs in \$SE_WINEPREFIX, else \$WINEPREFIX, else"
echo "              ${XDG_DATA_HOME:-~/.local/share}/se_sdk2/wineprefix (made on first use)"
