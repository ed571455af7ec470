#!/usr/bin/env bash
# semhost-wine: the installed semhost.exe (beside this script) under wine, for
# a module's .sem:   semhost-wine info|run|validate ARGS...
#                    semhost-wine --prefix prints the wine prefix it uses
#                    semhost-wine --start  starts the prefix's wine server now
#                    semhost-wine --stop   ends the wine server of the prefix
# The wine prefix is $SE_WINEPREFIX when set, else $WINEPREFIX when set, else
# ${XDG_DATA_HOME:-~/.local/share}/se_sdk2/wineprefix; it is made on first use
# (it says so, on stderr).
#
# One wine server serves a series of calls: the first call starts it, with
# its input and output on /dev/null, and boots the prefix's services the same
# way, so neither holds the caller's output open (a caller reading a pipe, or
# ctest, sees the end of the output when semhost.exe ends, not when wine's
# server does). It ends by itself $SE_WINE_IDLE seconds (default 300) after
# the last wine program of the prefix ended (1 to 9999999).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -n "${SE_WINEPREFIX:-}" ]; then
  WINEPREFIX=$SE_WINEPREFIX
elif [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=${XDG_DATA_HOME:-$HOME/.local/share}/se_sdk2/wineprefix
fi
export WINEPREFIX
if [ "${1:-}" = "--prefix" ]; then
  echo "$WINEPREFIX"
  exit 0
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset DISPLAY
# Wine reads the command line and file names in the locale's character set:
# without a UTF-8 one (LANG=C, say) a name outside ASCII arrives mangled.
case "$(locale charmap 2>/dev/null)" in
  UTF-8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
wine=$(command -v wine) || { echo "semhost-wine: wine is not installed" >&2; exit 2; }
wineserver=$(command -v wineserver || command -v wineserver32 || echo /usr/lib/wine/wineserver)
if [ "${1:-}" = "--stop" ]; then
  # No server running (already stopped) is not an error. It returns once the
  # server has gone, so a call right after it starts a server of its own.
  "$wineserver" -k 2>/dev/null || true
  timeout 10 "$wineserver" -w 2>/dev/null || true
  exit 0
fi

# Starts the prefix's server unless one runs, and on a server of its own
# boots the prefix (making it when new). Calls that start together take
# turns at the lock, so one of them starts the server and the others use it.
# Nothing started here keeps the lock (fd 9) or the caller's output.
start_server() {
  mkdir -p "$WINEPREFIX"
  (
    command -v flock >/dev/null && flock 9
    if [ ! -d "$WINEPREFIX/drive_c" ]; then
      echo "semhost-wine: making the wine prefix $WINEPREFIX (SE_WINEPREFIX chooses another)" >&2
    fi
    # Status 0: started; 2: a server already runs for the prefix.
    if "$wineserver" -p"$idle" </dev/null >/dev/null 2>&1 9>&-; then
      # The first program boots the prefix (making it when new) and starts
      # its services; their messages are not semhost's.
      "$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>>"$WINEPREFIX/.semhost-wine.lock"
}

idle=${SE_WINE_IDLE:-300}
# At least a second: a server that ended with the call that booted it would
# leave semhost.exe to start one of its own, on the caller's output.
if ! [[ $idle =~ ^[1-9][0-9]{0,6}$ ]]; then
  echo "semhost-wine: SE_WINE_IDLE=\"$idle\": not a number of seconds (1 to 9999999)" >&2
  exit 2
fi
start_server
if [ "${1:-}" = "--start" ]; then
  exit 0
fi
exec "$wine" "$here/semhost.exe" "$@"
