#!/usr/bin/env bash
# The right panel in a virtual display: the output tab for a spot-ink preset (riso_2), the
# process inks (cmyk_rosette) and spot inks with a white underbase on dark paper (dark_tee), each
# panel differing from the others; and, in a window tall enough for the whole image tab, a
# project with the tone curve on and the relative pattern scale, whose panel differs from that
# of the same project without them (both on a quick AM pattern).
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=screenshot_right
source "$(dirname "$0")/lib/shots.sh"

# The right panel's pixels (326 wide, from the toolbar down to the status bar) as a digest.
panel_digest() {
  local width height
  width=$(pngcheck "$1" | sed -n 's/^OK: .* (\([0-9]*\)x[0-9]*,.*/\1/p')
  height=$(pngcheck "$1" | sed -n 's/^OK: .* ([0-9]*x\([0-9]*\),.*/\1/p')
  convert "$1" -crop "326x$((height - 106 - 28))+$((width - 326))+106" +repage -depth 8 rgba:- | md5sum | cut -d' ' -f1
}

digests=()
for preset in riso_2 cmyk_rosette dark_tee; do
  capture "out_$preset" --right=out --preset="$preset"
  digests+=("$(panel_digest "$scratch/out_$preset.png")")
done
[ "${digests[0]}" != "${digests[1]}" ] || fail "riso_2 and cmyk_rosette show the same output tab"
[ "${digests[0]}" != "${digests[2]}" ] || fail "riso_2 and dark_tee show the same output tab"
[ "${digests[1]}" != "${digests[2]}" ] || fail "cmyk_rosette and dark_tee show the same output tab"

# A tall window shows the image tab down to the dot-gain section.
tall() {
  local name="$1"
  shift
  set +e
  with_x --screen 1400x1700x24 "$program" --screenshot="$scratch/$name.png" --size=1360x1600 --lang=en \
    "$@" >"$scratch/$name.out" 2>"$scratch/$name.err"
  local code=$?
  set -e
  [ "$code" = 0 ] || fail "$name run exited with $code: $(cat "$scratch/$name.err")"
  [ "$(png_kind "$scratch/$name.png")" = "1360x1600 32-bit RGB+alpha" ] || fail "$name.png is not a 1360x1600 RGBA PNG"
}
printf '{"pat": {"mode": "am"}}' >"$scratch/plain.json"
printf '{"pat": {"mode": "am"}, "img": {"curveOn": true, "curve": [[0, 0], [0.3, 0.62], [0.7, 0.8], [1, 1]], "scaleMode": "rel", "refW": 600}}' \
  >"$scratch/curve.json"
tall tall_plain --right=img --project="$scratch/plain.json"
tall tall_curve --right=img --project="$scratch/curve.json"
[ "$(panel_digest "$scratch/tall_plain.png")" != "$(panel_digest "$scratch/tall_curve.png")" ] ||
  fail "the curve and relative-scale project shows the panel without them"
echo "screenshot_right check passed"
