#!/usr/bin/env bash
# The side panels' tab strips in both themes: the inactive tabs (Effects on the left, Image on
# the right) are filled in the theme's own colours, light in the light theme and dark in the dark
# one, with their labels showing on them. And the French output tab captured at the smallest
# window and at a tall one that shows the whole tab.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=screenshot_tabs_french
source "$(dirname "$0")/lib/shots.sh"

# Grey statistics of a region: "mean min max", each 0..1.
grey_stats() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean] %[fx:minima] %[fx:maxima]' info:; }

capture light --theme=light --right=out
capture dark --right=out
for region in 90x24+120+121 90x24+1045+121; do
  read -r mean low high <<<"$(grey_stats "$scratch/light.png" "$region")"
  awk -v m="$mean" 'BEGIN { exit !(m > 0.75) }' || fail "light theme: the tab strip at $region is dark (mean $mean)"
  awk -v l="$low" -v h="$high" 'BEGIN { exit !(h - l > 0.3) }' || fail "light theme: no label on the tab at $region"
  read -r mean low high <<<"$(grey_stats "$scratch/dark.png" "$region")"
  awk -v m="$mean" 'BEGIN { exit !(m < 0.25) }' || fail "dark theme: the tab strip at $region is light (mean $mean)"
  awk -v l="$low" -v h="$high" 'BEGIN { exit !(h - l > 0.3) }' || fail "dark theme: no label on the tab at $region"
done

# The French output tab at the smallest window, and whole in a tall one.
code=$(shot small_fr --screenshot="$scratch/small_fr.png" --size=1240x700 --lang=fr --right=out)
[ "$code" = 0 ] || fail "small_fr run exited with $code: $(cat "$scratch/small_fr.err")"
[ "$(png_kind "$scratch/small_fr.png")" = "1240x700 32-bit RGB+alpha" ] || fail "small_fr.png is not a 1240x700 RGBA PNG"
set +e
with_x --screen 1400x1700x24 "$program" --screenshot="$scratch/tall_fr.png" --size=1240x1600 --lang=fr \
  --right=out >"$scratch/tall_fr.out" 2>"$scratch/tall_fr.err"
code=$?
set -e
[ "$code" = 0 ] || fail "tall_fr run exited with $code: $(cat "$scratch/tall_fr.err")"
[ "$(png_kind "$scratch/tall_fr.png")" = "1240x1600 32-bit RGB+alpha" ] || fail "tall_fr.png is not a 1240x1600 RGBA PNG"
echo "screenshot_tabs_french check passed"
