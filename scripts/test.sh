#!/usr/bin/env bash
# Runs every test: the native build (unit and behaviour tests under the
# sanitizers), the win32 build (the shipped binaries, under wine; its replay
# test compares with the native build), the fuzz build (libFuzzer targets),
# and the race tests (the audio and GUI threads under valgrind's race
# detector, in the bench preset's build without sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

configure() {
  mkdir -p build
  cmake --preset "$1" >"build/$1-configure.log" 2>&1 || { cat "build/$1-configure.log"; exit 1; }
  rm -f "build/$1-configure.log"
}

for preset in native win32 fuzz; do
  echo "== $preset: configure and build"
  configure "$preset"
  cmake --build --preset "$preset"
done
echo "== race: configure and build (bench preset, the programs the race tests run)"
configure bench
# se_sdk2_installed: what the guide's test (guide.commands, win32) installs
# from this build, as the native variant; built here, not under the tests.
cmake --build --preset bench --target semhost rv_Rotaflux rv_Holdmeter se_probe probe_audio_path \
  se_testmodule_racy se_sdk2_installed

status=0
# fuzz: each libFuzzer target for a bounded number of runs (docs/testing.md).
# As many tests at once as the machine has cores: the validator's time bounds
# are generous, but eight wine processes on two cores would still strain them.
jobs=$(nproc 2>/dev/null || echo 2)
for preset in native win32 fuzz race; do
  echo "== $preset: tests"
  ctest --preset "$preset" --parallel "$jobs" || status=1
done
exit $status
