#!/usr/bin/env bash
# The main job: set up, build the release .sem files into dist/, validate
# them in the stand-in host under wine, and redraw the plots of docs/.
# Everything runs on the win32 build (semhost.exe under wine draws the plots
# too), so the native build is not needed here; scripts/test.sh builds it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset win32 >/dev/null
# The wine server starts (on a fresh tree it makes the prefix, which takes
# seconds) while the build runs.
wine_run=build/win32/wine-run.sh
"$wine_run" --start &
wine_start=$!
trap '"$wine_run" --stop' EXIT
# What this job ships and runs, not the tests.
cmake --build --preset win32 --target rv_Rotaflux rv_Holdmeter se_probe semhost se_testmodule
wait "$wine_start"

# The shipped modules, as the build lists them (se_add_module ... SHIPPED);
# se_probe is one, for users who own the host (docs/probe.md).
list=build/win32/shipped_modules.txt
if [ ! -f "$list" ]; then
  echo "main: $list was not written" >&2
  exit 1
fi
mapfile -t shipped <"$list"
modules=()
for sem in "${shipped[@]}"; do
  if [ ! -f "$sem" ]; then
    echo "main: $sem was not built" >&2
    exit 1
  fi
  modules+=("dist/$(basename "$sem")")
done
# Into dist/ with what a user can check the download against: checksums and a manifest.
python3 scripts/dist_manifest.py --build build/win32 --dist dist

semhost_exe=build/win32/tools/semhost/semhost.exe
if [ ! -f "$semhost_exe" ]; then
  echo "main: $semhost_exe was not built" >&2
  exit 1
fi

status=0
# The framework's demonstration: the test module in the stand-in host.
"$wine_run" "$semhost_exe" info build/win32/tests/testmodule/se_testmodule.sem || status=1

for sem in "${modules[@]}"; do
  echo "== $sem"
  "$wine_run" "$semhost_exe" info "$sem" || status=1
  # se_probe's reports go to the build tree, not the user's temporary folder.
  SE_PROBE_DIR=build/win32 "$wine_run" "$semhost_exe" validate "$sem" || status=1
done

# Plots: every scenarios/<module>/plot_*.scn draws docs/plots/<module>_*.svg
# with the .sem its `module` line names, which must be one of dist/.
mkdir -p docs/plots
shopt -s nullglob
plots=(scenarios/*/plot_*.scn)
if [ ${#plots[@]} -eq 0 ]; then
  echo "main: no scenarios/*/plot_*.scn found" >&2
  exit 1
fi
for scn in "${plots[@]}"; do
  module=$(basename "$(dirname "$scn")")
  name=$(basename "$scn" .scn); name=${name#plot_}
  lib=$(awk '$1 == "module" { print $2; exit }' "$scn")
  sem="dist/$lib.sem"
  if [ ! -f "$sem" ]; then
    echo "main: $scn: module ${lib:-(none)} is not one of ${modules[*]}" >&2
    status=1
    continue
  fi
  "$wine_run" "$semhost_exe" run "$sem" "$scn" --svg "docs/plots/${module}_${name}.svg" \
    --csv "build/win32/${module}_${name}.csv" || status=1
done

if [ $status -eq 0 ]; then
  echo "main: built ${modules[*]}, validated, plots redrawn"
else
  echo "main: something failed (see above)" >&2
fi
exit $status
