#!/usr/bin/env bash
# Replays the corpus under wine and diffs its request log with the native one.
#   compare_replay.sh NATIVE_LOG NATIVE_REPLAY NATIVE_LIB WINE_RUN WIN_REPLAY WIN_LIB OUT_PREFIX INPUT...
# The native log is NATIVE_LOG, the one the native tests kept (replay_log.sh),
# when it is newer than the native replay program and every input; otherwise
# the native replay program runs here. The native build is part of the
# comparison: without it the test fails.
set -euo pipefail
# What is compared: every log line, the module's check reports ("# check
# ..." lines: on the .sem what it wrote to the debugger output, which the host
# keeps) included, and every float (the o= field, its bits) bit for bit, with
# one exception: a NaN is compared as one class, any NaN matches any NaN. The
# arithmetic leaves the sign and payload of a NaN result open, and the two
# builds do differ there (a NaN "Increment" through the downward shuttle step
# gives -NaN in the Debug build, which negates, and +NaN in the Release build,
# which folds a + (-b) into a - b). Infinities and zeros keep their sign.
# The raw logs are kept beside the diff of the compared forms.
native_log=$1 native=$2 native_lib=$3 wine_run=$4 win=$5 win_lib=$6 out=$7
shift 7
if [[ ! -x $native ]]; then
  echo "compare_replay: no native replay program at $native; build the native preset first" >&2
  exit 1
fi
if [[ -f $native_log && $native_log -nt $native ]] &&
   [[ -z $(find "$@" -newer "$native_log" -print -quit) ]]; then
  echo "native request log: $native_log (kept by the native tests)"
  cp "$native_log" "$out.native.log"
else
  echo "native request log: replayed now (no current $native_log)"
  "$native" "$native_lib" "$@" >"$out.native.log" || { echo "native replay failed" >&2; exit 1; }
fi
"$wine_run" "$win" "$win_lib" "$@" | tr -d '\r' >"$out.win32.log" || { echo "win32 replay failed" >&2; exit 1; }

compared() {
  # 7f800000 and ff800000 are the infinities; any other exponent-all-ones word is a NaN.
  sed -E 's/ o=(7f|ff)800000 / o=\1inf /; s/ o=(7f|ff)[89a-f][0-9a-f]{5} / o=nan /; s/ o=(7f|ff)inf / o=\1800000 /' "$1"
}
compared "$out.native.log" >"$out.native.compared"
compared "$out.win32.log" >"$out.win32.compared"
if ! diff -u "$out.native.compared" "$out.win32.compared" >"$out.diff"; then
  head -40 "$out.diff"
  echo "request logs differ: $out.diff"
  exit 1
fi
# grep -c exits 1 when it counts nothing; a count of 0 is an answer here.
nans=$(grep -c ' o=nan ' "$out.native.compared" || true)
checks=$(grep -c '^# check ' "$out.native.log" || true)
echo "$(grep -c '^== ' "$out.native.log") inputs, $(wc -l <"$out.native.log") log lines, identical" \
  "($nans NaN floats compared as NaN; $checks check reports)"
