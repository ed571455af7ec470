#!/usr/bin/env bash
# The installed semhost-wine over a series of calls, in a wine prefix that
# does not exist yet: the calls that start together make the prefix once and
# share one wine server; a caller reading the output through a pipe sees its
# end while that server still runs (so ctest does not wait for the server);
# the server ends by itself SE_WINE_IDLE seconds after the last call; --stop
# ends it; a bad SE_WINE_IDLE is refused.
#   semhost_wine.sh WRAPPER SEMHOST_EXE RUNTIMES_DIR
# The wrapper, semhost.exe and runtimes\ are laid out as an install's bin/.
set -uo pipefail
wrapper=$1 exe=$2 runtimes=$3
dir=$(mktemp -d)
export SE_WINEPREFIX="$dir/not/yet/wineprefix"
host="$dir/bin/semhost-wine"
trap '"$host" --stop >/dev/null 2>&1; rm -rf "$dir"' EXIT
mkdir "$dir/bin"
cp "$wrapper" "$host" && cp "$exe" "$dir/bin/" && cp -r "$runtimes" "$dir/bin/" || exit 1
chmod +x "$host"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
wineserver=$(command -v wineserver || command -v wineserver32 || echo /usr/lib/wine/wineserver)
# 124 while the prefix's server runs for S more seconds, 0 once none does.
server_after() { WINEPREFIX=$SE_WINEPREFIX timeout "$1" "$wineserver" -w; }

# A bad idle time: refused before wine starts, so no prefix is made.
for bad in 5m 0 -1 "1 2"; do
  out=$(SE_WINE_IDLE=$bad "$host" --help 2>&1)
  status=$?
  [[ $status == 2 && $out == *"SE_WINE_IDLE=\"$bad\": not a number of seconds (1 to 9999999)"* ]] ||
    fail "SE_WINE_IDLE=$bad: status $status, output: $out"
done
[[ ! -e $SE_WINEPREFIX ]] || fail "a bad SE_WINE_IDLE made the prefix"

# Four calls at once into the missing prefix, each read through a pipe.
export SE_WINE_IDLE=60
for i in 1 2 3 4; do
  { "$host" --help 2>"$dir/err$i" | cat >"$dir/out$i"; echo "${PIPESTATUS[0]}" >"$dir/status$i"; } &
done
wait
for i in 1 2 3 4; do
  [[ $(cat "$dir/status$i") == 0 ]] || fail "call $i: status $(cat "$dir/status$i")"
  grep -q "^Usage: " "$dir/out$i" || fail "call $i: no usage text: $(cat "$dir/out$i")"
done
made=$(cat "$dir"/err? | grep -c "semhost-wine: making the wine prefix $SE_WINEPREFIX")
[[ $made == 1 ]] || fail "the prefix was announced $made times: $(cat "$dir"/err?)"
[[ -d $SE_WINEPREFIX/drive_c ]] || fail "no prefix made in $SE_WINEPREFIX"

# --stop ends the server. A call that starts the next one with its whole
# output (stdout and stderr) to a pipe: the pipe ends with the call, while
# the server goes on, for the next call.
"$host" --stop
server_after 30 || fail "--stop left the wine server running"
out=$("$host" info "$dir/missing.sem" 2>&1 | cat)
[[ $out == *"missing.sem"* ]] || fail "info of a missing library said: $out"
server_after 3
[[ $? == 124 ]] || fail "the wine server did not outlive the call whose output was piped"

# With SE_WINE_IDLE=1 the server ends by itself.
"$host" --stop
out=$(SE_WINE_IDLE=1 "$host" --help 2>&1 | cat)
[[ $out == *"Usage: "* ]] || fail "SE_WINE_IDLE=1: no usage text: $out"
server_after 60 || fail "SE_WINE_IDLE=1: the wine server did not end by itself"
exit $failed
