#!/usr/bin/env bash
# The presets views and the timeline in a virtual display: the presets tab (its thumbnails kept
# in memory, none written to the data folder), the quick menu, six animated tracks (five lanes
# shown) and the target "none" with its hint; each changes the default capture.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=screenshot_presets
source "$(dirname "$0")/lib/shots.sh"

# Cheap AM dots keep each run short; the canvas is not what these captures look at.
printf '{"pat": {"mode": "am"}}' >"$scratch/am.json"
capture default --project="$scratch/am.json"

cat >"$scratch/six.json" <<'JSON'
{"pat": {"mode": "am"}, "batch": {"animTarget": "stagger", "animStagger": 0.4, "animTracks": [
 {"key": "echo_zoom", "label": "Echo zoom", "from": 1.0, "to": 1.3},
 {"key": "echo_rot", "label": "Echo rotation", "from": 0.0, "to": 12.0},
 {"key": "cell_seed", "label": "Cell seed", "from": 0.0, "to": 10.0},
 {"key": "slice_amp", "label": "Slice amplitude", "from": 0.9, "to": 1.2},
 {"key": "flow_amp", "label": "Flow amplitude", "from": 0.5, "to": 0.5},
 {"key": "zone_cx", "label": "Zone centre x", "from": 0.2, "to": 0.8}]}}
JSON
capture six_tracks --project="$scratch/six.json"
! cmp -s "$scratch/default.png" "$scratch/six_tracks.png" || fail "six tracks captured the default pixels"

printf '{"pat": {"mode": "am"}, "batch": {"animTarget": "none", "animDur": 2.5}}' >"$scratch/none.json"
capture target_none --project="$scratch/none.json"
! cmp -s "$scratch/default.png" "$scratch/target_none.png" || fail "the target none captured the default pixels"

# A screenshot run keeps its thumbnails in memory: nothing reaches the data folder.
export XDG_DATA_HOME="$scratch/data"
capture presets --project="$scratch/am.json" --left=presets
! cmp -s "$scratch/default.png" "$scratch/presets.png" || fail "the presets tab captured the default pixels"
[ -z "$(find "$scratch/data" -type f 2>/dev/null)" ] ||
  fail "the presets tab wrote into the data folder: $(find "$scratch/data" -type f | head -3)"

capture quick --project="$scratch/am.json" --quick
! cmp -s "$scratch/default.png" "$scratch/quick.png" || fail "the quick menu captured the default pixels"

echo "screenshot_presets check passed"
