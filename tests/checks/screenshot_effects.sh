#!/usr/bin/env bash
# The effects tab in a virtual display: a project that switches several effects on shows them
# lit in the stack, and differs from the tab with every effect off.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=screenshot_effects
source "$(dirname "$0")/lib/shots.sh"

cat >"$scratch/effects.json" <<'JSON'
{"img":{"mirrorMode":"kaleido","cells":true,"flowOn":true,"echoOn":true,"zoneMode":"wave",
        "misreg":2,"grain":30,"warpOrder":["flow","cells","flow","mirror"]}}
JSON

capture effects_off --left=fx
capture effects_on --left=fx --project="$scratch/effects.json"
! cmp -s "$scratch/effects_off.png" "$scratch/effects_on.png" || fail "switching effects on did not change the capture"
echo "screenshot_effects: ok"
