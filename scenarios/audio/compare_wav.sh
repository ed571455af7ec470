#!/usr/bin/env bash
# Runs one scenario on the native .so and on the .sem (under wine), each with
# --wav, and fails unless the two WAV files are the same bytes.
#   compare_wav.sh NATIVE_SEMHOST NATIVE_LIB WINE_RUN SEMHOST_EXE SEM SCENARIO OUT_PREFIX
# The native build is part of the comparison: without it the test fails.
set -euo pipefail
native=$1 native_lib=$2 wine_run=$3 semhost=$4 sem=$5 scenario=$6 out=$7
for f in "$native" "$native_lib"; do
  [[ -e $f ]] || { echo "compare_wav: no $f; build the native preset first" >&2; exit 1; }
done
"$native" run "$native_lib" "$scenario" --wav "$out.native.wav"
"$wine_run" "$semhost" run "$sem" "$scenario" --wav "$out.win32.wav"
if ! cmp "$out.native.wav" "$out.win32.wav"; then
  echo "compare_wav: $out.native.wav and $out.win32.wav differ" >&2
  exit 1
fi
echo "$(basename "$scenario"): the WAV of the .so and of the .sem are the same $(stat -c %s "$out.native.wav") bytes"
