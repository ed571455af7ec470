#!/usr/bin/env bash
# Runs every test: the native build (unit and behaviour tests under the
# sanitizers), the win32 build (the shipped binaries, under wine; its replay
# test compares with the native build) and the fuzz build (libFuzzer targets).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in native win32 fuzz; do
  echo "== $preset: configure and build"
  mkdir -p build
  cmake --preset "$preset" >"build/$preset-configure.log" 2>&1 || { cat "build/$preset-configure.log"; exit 1; }
  rm -f "build/$preset-configure.log"
  cmake --build --preset "$preset"
done

status=0
# fuzz: each libFuzzer target for a bounded number of runs (docs/testing.md).
for preset in native win32 fuzz; do
  echo "== $preset: tests"
  ctest --preset "$preset" || status=1
done
exit $status
