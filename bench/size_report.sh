#!/usr/bin/env bash
# Sizes of the shipped .sem files, stripped, against the size floor:
# se_size_floor.dll, two exports and a small virtual class with an operator
# new and terminate handler of its own, built with the modules' own compile
# and link options (se_add_module, cmake/se_size_floor.cpp): the least a
# .sem can be. Beside it, for scale, bench/minimal_dll's DLL of the same
# code on the C++ runtime's own operator new and terminate handler.
#
# Limit: each shipped .sem is at most 2x the floor (LIMIT below). The script
# prints the table and exits 1 naming every file over the limit.
#   bench/size_report.sh [WIN32_BUILD_DIR]     (default build/win32)
set -euo pipefail
build=${1:-build/win32}
strip=${STRIP:-i686-w64-mingw32-strip}
LIMIT=2
floor="$build/se_size_floor.dll"
standard="$build/bench/minimal_dll/se_minimal_dll.dll"
for f in "$floor" "$standard"; do
  [[ -f $f ]] || { echo "no $f: build the win32 preset first" >&2; exit 2; }
done
# The shipped modules, one file a line, as the build lists them (se_add_module ... SHIPPED).
list="$build/shipped_modules.txt"
[[ -f $list ]] || { echo "no $list: build the win32 preset first" >&2; exit 2; }
mapfile -t sems <"$list"
[[ ${#sems[@]} -gt 0 ]] || { echo "$list lists no module" >&2; exit 2; }
for sem in "${sems[@]}"; do
  [[ -f $sem ]] || { echo "no $sem: build the win32 preset first" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size_of() { cp "$1" "$tmp/x" && "$strip" "$tmp/x" && stat -c %s "$tmp/x"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
base=$(size_of "$floor")
limit_bytes=$((LIMIT * base))
printf '%-28s %10s %10s\n' file bytes "x floor"
printf '%-28s %10d %10s\n' se_size_floor.dll "$base" 1.00
printf '%-28s %10d %10s\n' se_minimal_dll.dll "$(size_of "$standard")" \
  "$(ratio "$(size_of "$standard")" "$base")"
over=()
for sem in "${sems[@]}"; do
  size=$(size_of "$sem")
  printf '%-28s %10d %10s\n' "$(basename "$sem")" "$size" "$(ratio "$size" "$base")"
  ((size <= limit_bytes)) || over+=("$(basename "$sem") ($size bytes)")
done
echo "limit: ${LIMIT}x se_size_floor.dll = $limit_bytes bytes"
if ((${#over[@]} > 0)); then
  echo "over the limit: ${over[*]}" >&2
  exit 1
fi
