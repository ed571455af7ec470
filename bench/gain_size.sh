#!/usr/bin/env bash
# The gain example's .sem with one change each (bench/gain_size): its size,
# stripped, and the number of functions it imports, as
# docs/writing-a-module.md (section 8) quotes them; the test
# guide.quotes.gain_size checks the guide's block against this output.
#   bench/gain_size.sh [WIN32_BUILD_DIR]     (default build/win32)
set -euo pipefail
build=${1:-build/win32}
strip=${STRIP:-i686-w64-mingw32-strip}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
# The rows: what changed, and the .sem built with that change.
rows=(
  "none (the example)|sdk/se_sdk2/gain/rv_Gain.sem"
  "the text formatted by hand|bench/gain_size/se_gain_size_by_hand.sem"
  "the text from std::snprintf|bench/gain_size/se_gain_size_snprintf.sem"
  "the text from std::ostringstream|bench/gain_size/se_gain_size_ostringstream.sem"
  "EXCEPTIONS|bench/gain_size/se_gain_size_exceptions.sem"
  "STANDARD_RUNTIME|sdk/se_sdk2/se_gain_standard_runtime.sem"
)
for row in "${rows[@]}"; do
  sem="$build/${row#*|}"
  [[ -f $sem ]] || { echo "no $sem: build the win32 preset first" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The functions named in the import tables: one line each under a DLL's
# "vma:  Hint/Ord Member-Name" heading, up to the blank line after them.
imports_of() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { in_dll = 1; next }
    in_dll && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]/ { n++; next }
    /^$/ { in_dll = 0 }
    END { print n + 0 }'
}
printf '%-34s %8s %8s\n' change bytes imports
for row in "${rows[@]}"; do
  sem="$build/${row#*|}"
  cp "$sem" "$tmp/x" && "$strip" "$tmp/x"
  printf '%-34s %8d %8d\n' "${row%%|*}" "$(stat -c %s "$tmp/x")" "$(imports_of "$sem")"
done
