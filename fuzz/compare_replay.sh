#!/usr/bin/env bash
# Replays the corpus natively and under wine and diffs the two request logs.
#   compare_replay.sh NATIVE_REPLAY NATIVE_LIB WINE_RUN WIN_REPLAY WIN_LIB OUT_PREFIX INPUT...
# The native build is part of the comparison: without it the test fails.
set -euo pipefail
native=$1 native_lib=$2 wine_run=$3 win=$4 win_lib=$5 out=$6
shift 6
if [[ ! -x $native ]]; then
  echo "compare_replay: no native replay program at $native; build the native preset first" >&2
  exit 1
fi
"$native" "$native_lib" "$@" >"$out.native.log" || { echo "native replay failed" >&2; exit 1; }
"$wine_run" "$win" "$win_lib" "$@" | tr -d '\r' >"$out.win32.log" ||
  { echo "win32 replay failed" >&2; exit 1; }
if ! diff -u "$out.native.log" "$out.win32.log" >"$out.diff"; then
  head -40 "$out.diff"
  echo "request logs differ: $out.diff"
  exit 1
fi
echo "$(grep -c '^== ' "$out.native.log") inputs, $(wc -l <"$out.native.log") log lines, identical"
