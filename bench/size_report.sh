#!/usr/bin/env bash
# Sizes of the shipped .sem files, stripped, against two minimal DLLs built
# with the same toolchain and flags (bench/minimal_dll): two exports and a
# small virtual class, once with the C++ runtime's default operator new and
# once with an operator new and terminate handler of its own, as the
# framework has, and without a thread-safe static guard (which would link in
# the unwinder).
#
# Limit: each shipped .sem is at most 2x the second one (LIMIT below). The
# script prints the table and exits 1 naming every file over the limit.
#   bench/size_report.sh [WIN32_BUILD_DIR]     (default build/win32)
set -euo pipefail
build=${1:-build/win32}
strip=${STRIP:-i686-w64-mingw32-strip}
LIMIT=2
minimal="$build/bench/minimal_dll/se_minimal_dll.dll"
minimal_own="$build/bench/minimal_dll/se_minimal_dll_own_new.dll"
for f in "$minimal" "$minimal_own"; do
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
base=$(size_of "$minimal")
base_own=$(size_of "$minimal_own")
limit_bytes=$((LIMIT * base_own))
printf '%-28s %10s %14s %14s\n' file bytes "x minimal" "x minimal-own"
printf '%-28s %10d %14s %14s\n' se_minimal_dll.dll "$base" 1.00 "$(ratio "$base" "$base_own")"
printf '%-28s %10d %14s %14s\n' se_minimal_dll_own_new.dll "$base_own" "$(ratio "$base_own" "$base")" 1.00
over=()
for sem in "${sems[@]}"; do
  size=$(size_of "$sem")
  printf '%-28s %10d %14s %14s\n' "$(basename "$sem")" "$size" "$(ratio "$size" "$base")" \
    "$(ratio "$size" "$base_own")"
  ((size <= limit_bytes)) || over+=("$(basename "$sem") ($size bytes)")
done
echo "limit: ${LIMIT}x se_minimal_dll_own_new.dll = $limit_bytes bytes"
if ((${#over[@]} > 0)); then
  echo "over the limit: ${over[*]}" >&2
  exit 1
fi
