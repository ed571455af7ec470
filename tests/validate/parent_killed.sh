#!/usr/bin/env bash
# An isolated child ends when semhost, its parent, ends, however it ends:
# semhost validates a module whose idle call never returns (its children, the
# one of env.load_cycles and the one of the other checks, each spin at full
# speed) with a time bound far beyond this test's, and is killed with
# SIGKILL; every child must be gone within a generous bound. (On a single
# processor validate runs every check in one child: one child is awaited.)
#   parent_killed.sh native|wine LIB SEMHOST...
# SEMHOST is the command that runs semhost (wine-run.sh and semhost.exe under
# wine). Natively semhost is the process started here and its children are
# fork()ed; under wine semhost is the process started here (wine's launcher
# execs it) or, where the launcher stays, the launcher's child, and each
# isolated child is a process of its own whose command line holds `--child`.
set -uo pipefail
mode=$1 lib=$2
shift 2
token=$((100000 + RANDOM * 7 + $$ % 7))  # a seed that marks this run's processes
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# The pids of the processes whose command line holds every word given.
with_words() {
  local file pid words
  for file in /proc/[0-9]*/cmdline; do
    pid=${file#/proc/}
    pid=${pid%/cmdline}
    words=$( (tr '\0' ' ' <"$file") 2>/dev/null) || continue
    local all=1 word
    for word in "$@"; do [[ $words == *"$word"* ]] || all=0; done
    ((all)) && echo "$pid"
  done
}
# Alive: it exists and is no zombie waiting for its parent to reap it.
alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) != Z ]]; }

expected=2
(($(nproc) < 2)) && expected=1
"$@" validate "$lib" --timeout 3600 --seed "$token" >"$out" 2>&1 &
launcher=$!
parent="" children=()
for ((i = 0; i < 600; ++i)); do  # up to 60 s for semhost and its children to start
  sleep 0.1
  if [[ $mode == native ]]; then
    parent=$launcher
    mapfile -t children < <(pgrep -P "$launcher")
  else
    parent=$(pgrep -P "$launcher" | head -n 1)
    parent=${parent:-$launcher}
    mapfile -t children < <(with_words "--seed $token" "--child semhost_child_")
  fi
  ((${#children[@]} >= expected)) && break
done
if ((${#children[@]} < expected)); then
  echo "FAIL: semhost (pid ${parent:-none}) did not start its $expected children within 60 s"
  cat "$out"
  kill -KILL "${children[@]}" "$launcher" 2>/dev/null
  exit 1
fi
sleep 0.5  # into the idle call that never returns
echo "semhost $parent, children ${children[*]}: killing semhost"
kill -KILL "$parent"
wait "$launcher" 2>/dev/null
left=()
for ((i = 0; i < 300; ++i)); do  # up to 30 s for the children to end
  left=()
  for child in "${children[@]}"; do alive "$child" && left+=("$child"); done
  ((${#left[@]} == 0)) && break
  sleep 0.1
done
if ((${#left[@]} > 0)); then
  echo "FAIL: children ${left[*]} still run 30 s after their parent was killed"
  kill -KILL "${left[@]}" 2>/dev/null
  exit 1
fi
echo "PASS: every child ended with its parent"
