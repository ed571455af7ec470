#!/usr/bin/env bash
# Runs a replay program and keeps its request log in LOG, for the win32
# build's comparison (compare_replay.sh) to reuse rather than replay natively
# again:   replay_log.sh LOG REPLAY LIB INPUT...
# LOG is there only after a replay that passed (broken invariants go to
# stderr too), written whole or not at all, so a replay that fails or is
# stopped leaves no log to compare with.
set -euo pipefail
log=$1
shift
rm -f "$log"
part="$log.$$.part"
trap 'rm -f "$part"' EXIT
"$@" >"$part"
mv "$part" "$log"
