#!/usr/bin/env bash
# Time of series of `semhost-wine` calls, as a CI job or ctest makes them:
# ROUNDS calls of `--help`, then of `validate LIB`, back to back, each series
# once with the output (stdout and stderr) to a pipe that the caller reads to
# its end (as ctest and any caller that captures the output do) and once to
# a file. Each series starts with no wine server running. The script lays
# out an install's bin/ in a scratch folder (the wrapper, the build's
# semhost.exe and its runtimes\) with a wine prefix of its own, made before
# the timing, and prints for each series its first call (which starts the
# server), the median call and the total. The scratch folder and its wine
# server go at the end.
#   bench/semhost_wine_speed.sh [WIN32_BUILD_DIR] [ROUNDS] [WRAPPER] [LIB.sem]
# (default build/win32, 7 rounds, cmake/semhost-wine.sh, the build's
# rv_Rotaflux.sem). WRAPPER may be another version of the wrapper, e.g. for
# a figure before a change: git show REV:cmake/semhost-wine.sh >/tmp/old.sh
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build/win32}
rounds=${2:-7}
wrapper=${3:-$repo/cmake/semhost-wine.sh}
lib=${4:-$build/modules/rotaflux/rv_Rotaflux.sem}
exe="$build/tools/semhost/semhost.exe"
for f in "$exe" "$wrapper" "$lib"; do
  [[ -e $f ]] || { echo "no $f: build the win32 preset first (targets semhost, rv_Rotaflux)" >&2; exit 2; }
done
lib=$(realpath "$lib")

scratch=$(mktemp -d)
mkdir "$scratch/bin"
cp "$exe" "$scratch/bin/"
[[ -d $build/tools/semhost/runtimes ]] && cp -r "$build/tools/semhost/runtimes" "$scratch/bin/"
cp "$wrapper" "$scratch/bin/semhost-wine"
chmod +x "$scratch/bin/semhost-wine"
host="$scratch/bin/semhost-wine"
export SE_WINEPREFIX="$scratch/wineprefix"
cleanup() {
  "$host" --stop >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Seconds a command takes, to the millisecond; its output to a pipe read to
# the end (as a caller that captures it waits) or to a file.
piped() {
  local start end
  start=$(date +%s%N)
  { "$@" 2>&1 || true; } | cat >/dev/null
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
to_file() {
  local start end
  start=$(date +%s%N)
  "$@" >"$scratch/out.txt" 2>&1 || true
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Each series of ROUNDS calls starts with no wine server running, so its
# first call starts one; the median is that of a call in a series.
series() {
  local how=$1 i
  shift
  "$host" --stop
  sleep 1
  for ((i = 0; i < rounds; ++i)); do "$how" "$host" "$@"; done
}
report() {
  local what=$1
  shift
  [[ -n ${SHOW_ALL:-} ]] && echo "  $what: $*" >&2
  printf '%-24s %8s %8s %8s\n' "$what" "$1" "$(printf '%s\n' "$@" | median)" \
    "$(printf '%s\n' "$@" | paste -sd+ | bc)"
}

"$host" --help >/dev/null 2>&1  # makes the prefix
mapfile -t help_pipe < <(series piped --help)
mapfile -t help_file < <(series to_file --help)
mapfile -t validate_pipe < <(series piped validate "$lib")
mapfile -t validate_file < <(series to_file validate "$lib")
echo "wrapper: $wrapper; series of $rounds calls; library $(basename "$lib")"
printf '%-24s %8s %8s %8s\n' "calls (output)" "first s" "median s" "total s"
report "--help (piped)" "${help_pipe[@]}"
report "--help (to a file)" "${help_file[@]}"
report "validate (piped)" "${validate_pipe[@]}"
report "validate (to a file)" "${validate_file[@]}"
