#!/usr/bin/env bash
# The gallery on a headless GPU: the twenty built-in presets become twenty valid 8-bit RGB PNG
# files carrying their document's dpi, with one line each and no failure. Then the ways it must
# fail or stay inside its folder: a presets file that is not a list, a key that looks like a
# path, and no GPU at all.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "gallery check: $*"; exit 1; }
command -v pngcheck >/dev/null || fail "pngcheck is not installed"

dir="$scratch/galerie"
code=0
"$program" --gallery "$dir" >"$scratch/run.out" 2>"$scratch/run.err" || code=$?
cat "$scratch/run.out"
cat "$scratch/run.err"
[ "$code" -eq 0 ] || fail "exit code $code"
[ "$(wc -l <"$scratch/run.out")" -eq 20 ] || fail "not 20 lines"
if grep -q 'ECHEC' "$scratch/run.out"; then fail "a preset failed"; fi
line_form='^  [a-z0-9_]+: [a-z]{2} [0-9]+×[0-9]+ px, encre \[[0-9]+\.[0-9](, [0-9]+\.[0-9])*\] %, [0-9]+ ms$'
while IFS= read -r line; do
  [[ "$line" =~ $line_form ]] || fail "unexpected line: $line"
  key="${line#  }"
  key="${key%%:*}"
  [ -s "$dir/$key.png" ] || fail "$key.png missing"
done <"$scratch/run.out"
[ "$(find "$dir" -maxdepth 1 -name '*.png' | wc -l)" -eq 20 ] || fail "not 20 PNG files"

for png in "$dir"/*.png; do
  info=$(pngcheck -v "$png") || fail "pngcheck rejects $png"
  grep -q ' image, 24-bit RGB, ' <<<"$info" || fail "$png is not 8-bit RGB"
  grep -Eq 'pHYs .*: ([0-9]+)x\1 pixels/meter' <<<"$info" || fail "$png carries no dpi"
done
# The dpi is each document's own: the error-diffusion preset prints at 72 dpi, the others at 300.
pngcheck -v "$dir/atkinson.png" | grep -q '2835x2835 pixels/meter' || fail "atkinson.png is not at 72 dpi"
pngcheck -v "$dir/stipple.png" | grep -q '11811x11811 pixels/meter' || fail "stipple.png is not at 300 dpi"

# A presets file holding one object instead of a list is an error with the reader's message.
printf '{"key": "solo", "pat": {"mode": "am"}, "img": {}}' >"$scratch/one.json"
code=0
"$program" --gallery "$scratch/one" --presets "$scratch/one.json" >"$scratch/one.out" 2>"$scratch/one.err" || code=$?
[ "$code" -eq 1 ] || fail "a presets file holding one object gave exit code $code"
grep -q '^galerie : .*line 1 column 1' "$scratch/one.err" || fail "no reader message: $(cat "$scratch/one.err")"

# A key that looks like a path still writes its picture inside the folder.
printf '[{"key": "../escape", "pat": {"mode": "am"}, "img": {}}]' >"$scratch/escape.json"
mkdir -p "$scratch/inner"
"$program" --gallery "$scratch/inner/out" --presets "$scratch/escape.json" --image "$dir/news_am.png" \
  >"$scratch/escape.out" || fail "the gallery with a path-like key failed"
[ ! -e "$scratch/inner/escape.png" ] || fail "a key wrote outside the folder"
[ "$(find "$scratch/inner/out" -maxdepth 1 -name '*.png' | wc -l)" -eq 1 ] || fail "no picture for the path-like key"

# Without any GPU driver the mode says so and fails.
code=0
env VK_ICD_FILENAMES="$scratch/no-such-driver.json" VK_DRIVER_FILES="$scratch/no-such-driver.json" \
  "$program" --gallery "$scratch/nogpu" >/dev/null 2>"$scratch/nogpu.err" || code=$?
[ "$code" -eq 1 ] || fail "no GPU gave exit code $code"
grep -qx 'galerie : aucun GPU compatible' "$scratch/nogpu.err" || fail "no GPU message: $(cat "$scratch/nogpu.err")"

echo "gallery check passed"
