#!/usr/bin/env bash
# Installs every tool the builds and tests need on a Debian or Ubuntu machine.
# Idempotent: prints one line when everything is present already.
set -euo pipefail

I386_PACKAGES=(libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 wine32:i386)
PACKAGES=(cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev g++-mingw-w64-i686
          wine libcli11-dev nlohmann-json3-dev binutils-mingw-w64-i686 librsvg2-bin valgrind
          python3-junitparser
          "${I386_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all tools present"
  exit 0
fi

install_cmd="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n bash "$0" "$@"
  fi
  echo "setup: missing ${missing[*]}; run as root:" >&2
  echo "  $install_cmd" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
