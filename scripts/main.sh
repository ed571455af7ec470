#!/usr/bin/env bash
# The main job: set up, build the release .sem files into dist/, validate
# them in the stand-in host under wine, and redraw the plots of docs/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

mkdir -p dist
modules=()
for m in rotaflux/rv_Rotaflux holdmeter/rv_Holdmeter; do
  sem="build/win32/modules/$m.sem"
  if [ -f "$sem" ]; then cp "$sem" dist/; modules+=("dist/$(basename "$sem")"); fi
done

wine_run=build/win32/wine-run.sh
semhost_exe=build/win32/tools/semhost/semhost.exe
if [ ! -f "$semhost_exe" ]; then
  echo "main: $semhost_exe was not built" >&2
  exit 1
fi
"$wine_run" --start
trap '"$wine_run" --stop' EXIT

status=0
# The framework's demonstration: the test module in the stand-in host.
"$wine_run" "$semhost_exe" info build/win32/tests/testmodule/se_testmodule.sem || status=1

for sem in "${modules[@]}"; do
  echo "== $sem"
  "$wine_run" "$semhost_exe" info "$sem" || status=1
  if "$wine_run" "$semhost_exe" validate --help >/dev/null 2>&1; then
    "$wine_run" "$semhost_exe" validate "$sem" || status=1
  fi
done

# Plots: every scenarios/<module>/plot_*.scn draws docs/plots/<module>_*.svg.
mkdir -p docs/plots
for scn in scenarios/*/plot_*.scn; do
  [ -f "$scn" ] || continue
  module=$(basename "$(dirname "$scn")")
  name=$(basename "$scn" .scn); name=${name#plot_}
  lib=$(awk '$1 == "module" { print $2; exit }' "$scn")
  sem="dist/$lib.sem"
  [ -f "$sem" ] || continue
  "$wine_run" "$semhost_exe" run "$sem" "$scn" --svg "docs/plots/${module}_${name}.svg" \
    --csv "build/win32/${module}_${name}.csv" || status=1
done

[ $status -eq 0 ] && echo "main: built ${modules[*]:-no modules}, validated, plots redrawn" \
                  || echo "main: something failed (see above)" >&2
exit $status
