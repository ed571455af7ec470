#!/usr/bin/env bash
# Runs a libFuzzer target from an empty working corpus, so that every test run
# starts from the checked-in seeds and takes the same time.
#   run_fuzzer.sh WORK_DIR FUZZER ARGS... (ARGS include the seed folders)
# libFuzzer writes what it finds into the first folder it is given: the
# working corpus in the build tree, never the checked-in seeds.
set -euo pipefail
work=$1
shift
rm -rf "$work"
mkdir -p "$work"
cd "$(dirname "$work")"  # crash files land beside the working corpus
fuzzer=$1
shift
exec "$fuzzer" "$work" "$@"
