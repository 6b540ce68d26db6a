#!/usr/bin/env bash
# The pattern tab in a virtual display, once per pattern mode loaded from a partial project:
# each capture is an RGBA PNG of the window, and no two modes capture the same pixels (each
# shows its own block of settings and screens the picture its own way). The custom mode gets a
# 16 x 16 round-dot tile, since without one it has no pattern to screen with.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=screenshot_pattern
source "$(dirname "$0")/lib/shots.sh"

dot_tile='/Ozd0MW8trOztrzF0N3s/OzbyryvpZ6bm56lr7zK2+zdyrmpm4+Hg4OHj5upucrd0Lypl4d6cWtrcXqHl6m80MWvm4d1ZlpUVFpmdYebr8W8pY96ZlRFPDxFVGZ6j6W8tp6HcVpFMiUlMkVacYeetrObg2tUPCUQECU8VGuDm7Ozm4NrVDwlEBAlPFRrg5uztp6HcVpFMiUlMkVacYeetrylj3pmVEU8PEVUZnqPpbzFr5uHdWZaVFRaZnWHm6/F0Lypl4d6cWtrcXqHl6m80N3Kuambj4eDg4ePm6m5yt3s28q8r6Wem5uepa+8ytvs/Ozd0MW8trOztrzF0N3s/A=='
modes=(am ln bc fl sp bn ed cu)
for mode in "${modes[@]}"; do
  if [ "$mode" = cu ]; then
    printf '{"pat":{"mode":"cu"},"customTile":{"w":16,"h":16,"data":"%s","name":"dot.png"}}\n' "$dot_tile" >"$scratch/$mode.json"
  else
    printf '{"pat":{"mode":"%s"}}\n' "$mode" >"$scratch/$mode.json"
  fi
  capture "$mode" --project="$scratch/$mode.json" --left=pat
done

for ((i = 0; i < ${#modes[@]}; i++)); do
  for ((j = i + 1; j < ${#modes[@]}; j++)); do
    a="${modes[i]}"
    b="${modes[j]}"
    ! cmp -s "$scratch/$a.png" "$scratch/$b.png" || fail "modes $a and $b captured the same pixels"
  done
done
