#!/usr/bin/env bash
# Checks output that docs/writing-a-module.md quotes against a real run:
#   bash scripts/guide-quotes.sh DOC NAME OUTPUT [UNQUOTED]
# DOC holds a line "<!-- output: NAME -->" followed by a fenced block; every
# line of that block must be a whole line of the file OUTPUT (what the command
# printed), where "..." in a quoted line stands for any text. With UNQUOTED
# (a line start, "PASS " say) the quote is the whole output but the lines
# that start so: every other printed line must match a quoted one. The guide's
# commands (scripts/guide.sh) and the tests run it on what they printed, so a
# quoted figure or message that the tools no longer print fails there.
set -euo pipefail
if [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: bash scripts/guide-quotes.sh DOC NAME OUTPUT [UNQUOTED]" >&2
  exit 2
fi
doc=$1 name=$2 output=$3 unquoted=${4-}
[ -f "$doc" ] || { echo "guide-quotes: no $doc" >&2; exit 2; }
[ -f "$output" ] || { echo "guide-quotes: no $output" >&2; exit 2; }
# The block after the marker, without its fences.
quoted=$(awk -v marker="<!-- output: $name -->" '
  $0 == marker { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```/ { exit }
  found == 2 { print }
' "$doc")
if [ -z "$quoted" ]; then
  echo "guide-quotes: $doc has no block after '<!-- output: $name -->'" >&2
  exit 1
fi
missing=0 patterns=()
while IFS= read -r line; do
  # The quoted line as an extended regular expression matching a whole line.
  pattern=$(printf '%s' "$line" | sed -e 's/[][\\.^$*+?(){}|/]/\\&/g' -e 's/\\\.\\\.\\\./.*/g')
  patterns+=(-e "$pattern")
  if ! grep -Eqx -- "$pattern" "$output"; then
    echo "guide-quotes: $doc quotes for '$name' a line the run did not print:" >&2
    echo "  $line" >&2
    missing=1
  fi
done <<<"$quoted"
if [ -n "$unquoted" ]; then
  while IFS= read -r line; do
    [[ -z $line || $line == "$unquoted"* ]] && continue
    if ! printf '%s\n' "$line" | grep -Eqx "${patterns[@]}"; then
      echo "guide-quotes: the run printed for '$name' a line that $doc does not quote:" >&2
      echo "  $line" >&2
      missing=1
    fi
  done <"$output"
fi
if [ "$missing" -ne 0 ]; then
  echo "guide-quotes: what the run printed ($output):" >&2
  sed 's/^/  /' "$output" >&2
  exit 1
fi
echo "guide-quotes: '$name' as quoted in $(basename "$doc")"
