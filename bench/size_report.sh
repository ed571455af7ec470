#!/usr/bin/env bash
# Sizes of the shipped .sem files, stripped, against the minimal DLL built
# with the same toolchain and flags (bench/minimal_dll). The goal is at most
# 3x; this script reports, it does not fail on the ratio.
#   bench/size_report.sh [WIN32_BUILD_DIR]     (default build/win32)
set -euo pipefail
build=${1:-build/win32}
strip=${STRIP:-i686-w64-mingw32-strip}
minimal="$build/bench/minimal_dll/se_minimal_dll.dll"
[[ -f $minimal ]] || { echo "no $minimal: build the win32 preset first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size_of() { cp "$1" "$tmp/x" && "$strip" "$tmp/x" && stat -c %s "$tmp/x"; }
base=$(size_of "$minimal")
printf '%-24s %10s %8s\n' file "bytes" "x minimal"
printf '%-24s %10d %8s\n' se_minimal_dll.dll "$base" "1.00"
for sem in "$build"/modules/*/*.sem; do
  size=$(size_of "$sem")
  printf '%-24s %10d %8s\n' "$(basename "$sem")" "$size" "$(awk -v a="$size" -v b="$base" 'BEGIN{printf "%.2f", a/b}')"
done
