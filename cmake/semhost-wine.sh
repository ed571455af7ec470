#!/usr/bin/env bash
# semhost-wine: the installed semhost.exe (beside this script) under wine, for
# a module's .sem:   semhost-wine info|run|validate ARGS...
#                    semhost-wine --prefix prints the wine prefix it uses
#                    semhost-wine --stop   ends the wine server of the prefix
# The wine prefix is $SE_WINEPREFIX when set, else $WINEPREFIX when set, else
# ${XDG_DATA_HOME:-~/.local/share}/se_sdk2/wineprefix; it is made on first use
# (it says so, on stderr).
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
  "$wineserver" -k 2>/dev/null || true
  exit 0
fi
if [ ! -d "$WINEPREFIX" ]; then
  echo "semhost-wine: making the wine prefix $WINEPREFIX (SE_WINEPREFIX chooses another)" >&2
  mkdir -p "$WINEPREFIX"
  # The first program initialises the prefix; its messages are not semhost's.
  "$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
fi
exec "$wine" "$here/semhost.exe" "$@"
