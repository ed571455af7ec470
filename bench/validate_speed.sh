#!/usr/bin/env bash
# Time of `semhost.exe validate` per .sem under wine, beyond starting wine:
# each round runs `semhost.exe --help` (wine's start and the tool's) and
# `semhost.exe validate LIB` once, alternating; the script prints the median
# of each and of their difference. Goal: at most 0.5 s beyond `--help` per
# .sem, with every check still isolated (one child runs the checks until one
# crashes or hangs, then a fresh child goes on from the next check;
# env.load_cycles runs in a second child alongside). Timings are noisy on a
# shared machine: take 11 rounds or more, and say the load (uptime).
#   [VALIDATE_ARGS="--skip env.load_cycles"] bench/validate_speed.sh [WIN32_BUILD_DIR] [ROUNDS] [LIB.sem...]
# (default build/win32, 7 rounds, the shipped modules the build lists). VALIDATE_ARGS are
# passed to validate, e.g. to leave out a check whose own work dominates
# (env.load_cycles loads and frees the library 210 times by default; add
# --load-cycles N for more).
set -euo pipefail
build=${1:-build/win32}
rounds=${2:-7}
shift $(( $# > 2 ? 2 : $# ))
libs=("$@")
if (( ${#libs[@]} == 0 )) && [[ -f $build/shipped_modules.txt ]]; then
  mapfile -t libs <"$build/shipped_modules.txt"  # se_add_module ... SHIPPED
fi
(( ${#libs[@]} > 0 )) || { echo "no $build/shipped_modules.txt: build the win32 preset first" >&2; exit 2; }
run="$build/wine-run.sh"
exe="$build/tools/semhost/semhost.exe"
for f in "$run" "$exe" "${libs[@]}"; do
  [[ -e $f ]] || { echo "no $f: build the win32 preset first" >&2; exit 2; }
done

# Seconds a command takes, to the millisecond.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$run" --start
trap '"$run" --stop' EXIT
"$run" "$exe" --help >/dev/null  # the first start fills the caches
# The machine's load moves every figure: it is printed with them.
echo "load average (1, 5, 15 min) before: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
printf '%-16s %10s %12s %10s\n' "library" "--help s" "validate s" "beyond s"
for lib in "${libs[@]}"; do
  help=() validate=() beyond=()
  for ((i = 0; i < rounds; ++i)); do
    h=$(seconds "$run" "$exe" --help)
    # shellcheck disable=SC2086 # VALIDATE_ARGS is a list of words
    v=$(seconds "$run" "$exe" validate "$lib" ${VALIDATE_ARGS:-})
    help+=("$h") validate+=("$v")
    beyond+=("$(echo "$v - $h" | bc)")
  done
  printf '%-16s %10s %12s %10s\n' "$(basename "$lib")" \
    "$(printf '%s\n' "${help[@]}" | median)" "$(printf '%s\n' "${validate[@]}" | median)" \
    "$(printf '%s\n' "${beyond[@]}" | median)"
done
echo "load average (1, 5, 15 min) after: $(cut -d' ' -f1-3 /proc/loadavg)"
