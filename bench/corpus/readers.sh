#!/usr/bin/env bash
# Guards the picture readers against reading honest files differently: makes a corpus of
# pictures written by the common writers (ImageMagick, tiffcp, vips, Pillow, cjpeg, jpegtran,
# raw2tiff, exiftool) in many layouts and odd shapes, records what a build's readers make of each
# (size and a digest of the pixels, or the refusal), and compares a later build with that record.
#
#   bench/corpus/readers.sh corpus [corpus-folder]
#   bench/corpus/readers.sh record [digest-program] [corpus-folder] [record-file]
#   bench/corpus/readers.sh check  [digest-program] [corpus-folder] [record-file]
#
# Defaults: build/bin/picture_digest, ~/.cache/ondarine/reader-corpus and
# ~/.cache/ondarine/reader-corpus.record. `check` prints every file read otherwise and exits 1
# when there is one; a file whose read ends the program is named as such.
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/ondarine"
mode="${1:-}"

# Pillow is Debian's, beside whatever other Python the PATH finds first.
python=/usr/bin/python3

make_corpus() {
  local out="$1" work
  rm -rf "$out"
  mkdir -p "$out"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  local failures=0
  try() { "$@" >/dev/null 2>&1 || failures=$((failures + 1)); }

  # The source pictures: a photograph-like plasma, its gray, a palette, a bilevel page and a
  # picture whose alpha runs from clear to opaque, at odd shapes.
  local shapes=(301x201 37x29 1x1 1x257 257x1 100x2000)
  for shape in "${shapes[@]}"; do
    convert -seed 7 -size "$shape" plasma:fractal -depth 8 "$work/rgb_$shape.tif"
    convert "$work/rgb_$shape.tif" -colorspace Gray "$work/gray_$shape.tif"
    convert "$work/rgb_$shape.tif" -dither None -colors 13 -type Palette "$work/palette_$shape.tif"
    convert "$work/gray_$shape.tif" -threshold 50% -type Bilevel -depth 1 "$work/bilevel_$shape.tif"
    convert "$work/rgb_$shape.tif" \( -size "$shape" gradient:black-white \) -alpha off -compose CopyOpacity \
      -composite -define tiff:alpha=unassociated "$work/rgba_$shape.tif"
    convert "$work/rgb_$shape.tif" -depth 16 "$work/rgb16_$shape.tif"
    convert "$work/rgba_$shape.tif" -colorspace CMYK "$work/cmyk_$shape.tif"
  done

  # ImageMagick: every format it writes that the program reads.
  mkdir -p "$out/magick"
  for shape in "${shapes[@]}"; do
    local m="$out/magick" s="$shape"
    try convert "$work/rgb_$s.tif" "$m/rgb_$s.png"
    try convert "$work/rgba_$s.tif" "$m/rgba_$s.png"
    try convert "$work/rgb16_$s.tif" "$m/rgb16_$s.png"
    try convert "$work/gray_$s.tif" "$m/gray_$s.png"
    try convert "$work/palette_$s.tif" "$m/palette_$s.png"
    try convert "$work/rgb_$s.tif" -interlace PNG "$m/interlaced_$s.png"
    try convert "$work/rgb_$s.tif" -quality 85 "$m/baseline_$s.jpg"
    try convert "$work/rgb_$s.tif" -interlace JPEG "$m/progressive_$s.jpg"
    try convert "$work/gray_$s.tif" "$m/gray_$s.jpg"
    try convert "$work/rgb_$s.tif" -sampling-factor 4:4:4 "$m/444_$s.jpg"
    try convert "$work/cmyk_$s.tif" "$m/cmyk_$s.jpg"
    try convert "$work/rgb_$s.tif" "$m/rgb_$s.gif"
    try convert "$work/rgba_$s.tif" -channel A -threshold 50% "$m/transparent_$s.gif"
    try convert "$work/rgb_$s.tif" -interlace GIF "$m/interlaced_$s.gif"
    try convert "$work/rgb_$s.tif" "$m/rgb24_$s.bmp"
    try convert "$work/rgba_$s.tif" -define bmp:format=bmp4 "$m/rgba_$s.bmp"
    try convert "$work/palette_$s.tif" -type Palette "$m/palette_$s.bmp"
    try convert "$work/bilevel_$s.tif" -type Bilevel "$m/bilevel_$s.bmp"
    try convert "$work/rgb_$s.tif" BMP3:"$m/bmp3_$s.bmp"
    try convert "$work/rgb_$s.tif" -quality 80 "$m/lossy_$s.webp"
    try convert "$work/rgba_$s.tif" -define webp:lossless=true "$m/lossless_$s.webp"
    for c in None LZW Zip JPEG RLE LZMA; do
      try convert "$work/rgb_$s.tif" -compress "$c" "$m/rgb_${c}_$s.tif"
      try convert "$work/gray_$s.tif" -compress "$c" "$m/gray_${c}_$s.tif"
      try convert "$work/rgba_$s.tif" -compress "$c" "$m/rgba_${c}_$s.tif"
      try convert "$work/rgb16_$s.tif" -compress "$c" "$m/rgb16_${c}_$s.tif"
      try convert "$work/cmyk_$s.tif" -compress "$c" "$m/cmyk_${c}_$s.tif"
      try convert "$work/palette_$s.tif" -compress "$c" "$m/palette_${c}_$s.tif"
      try convert "$work/rgb_$s.tif" -compress "$c" -define tiff:tile-geometry=64x64 "$m/tiled_rgb_${c}_$s.tif"
      try convert "$work/rgba_$s.tif" -compress "$c" -define tiff:tile-geometry=32x32 "$m/tiled_rgba_${c}_$s.tif"
      try convert "$work/gray_$s.tif" -compress "$c" -define tiff:tile-geometry=16x16 "$m/tiled_gray_${c}_$s.tif"
    done
    try convert "$work/rgba_$s.tif" -define tiff:alpha=associated "$m/associated_$s.tif"
    try convert "$work/rgba_$s.tif" -define tiff:endian=msb "$m/msb_$s.tif"
    try convert "$work/rgb_$s.tif" -define tiff:rows-per-strip=7 "$m/rows7_$s.tif"
    try convert "$work/bilevel_$s.tif" -compress Group4 "$m/g4_$s.tif"
    try convert "$work/bilevel_$s.tif" -compress Fax "$m/g3_$s.tif"
    try convert "$work/gray_$s.tif" -depth 16 "$m/gray16_$s.tif"
    try convert "$work/gray_$s.tif" -depth 4 "$m/gray4_$s.tif"
    try convert "$work/rgb_$s.tif" -orient RightTop "$m/righttop_$s.tif"
  done

  # tiffcp: every compression, interleaved and in planes, in strips and tiles, both byte orders.
  mkdir -p "$out/tiffcp"
  for shape in 301x201 37x29 1x257 257x1; do
    local t="$out/tiffcp" s="$shape"
    for kind in rgb gray rgba rgb16 cmyk palette; do
      for c in none lzw:2 zip packbits lzma zstd jpeg webp; do
        for layout in "-p contig -r 16" "-p separate -r 16" "-p contig -t -w 16 -l 16" "-p separate -t -w 16 -l 16" \
                      "-p contig -t -w 256 -l 256" "-p contig -B -r 5"; do
          local tag="${kind}_${c//[:]/-}_$(echo "$layout" | tr -d ' -')_$s"
          # shellcheck disable=SC2086
          try tiffcp -c "$c" $layout "$work/${kind}_$s.tif" "$t/$tag.tif"
        done
      done
    done
    for c in g3 g4 jbig packbits none; do
      try tiffcp -c "$c" -r 32 "$work/bilevel_$s.tif" "$t/bilevel_${c}_$s.tif"
      try tiffcp -c "$c" -f lsb2msb -r 32 "$work/bilevel_$s.tif" "$t/bilevel_${c}_lsb_$s.tif"
      try tiffcp -c "$c" -t -w 32 -l 32 "$work/bilevel_$s.tif" "$t/bilevel_${c}_tiled_$s.tif"
    done
    try tiffcp -c jpeg:r "$work/rgb_$s.tif" "$t/rgb_jpegraw_$s.tif"
    try tiffcp -8 -c lzw "$work/rgb_$s.tif" "$t/rgb_bigtiff_$s.tif"
  done

  # vips: its TIFF layouts, pyramids and bit depths, and the other formats.
  mkdir -p "$out/vips"
  for shape in 301x201 37x29 1x1 100x2000; do
    local v="$out/vips" s="$shape"
    for c in none lzw deflate jpeg webp zstd packbits; do
      try vips tiffsave "$work/rgb_$s.tif" "$v/rgb_${c}_$s.tif" --compression "$c"
      try vips tiffsave "$work/rgba_$s.tif" "$v/rgba_${c}_tiled_$s.tif" --compression "$c" --tile --tile-width 128 --tile-height 128
      try vips tiffsave "$work/gray_$s.tif" "$v/gray_${c}_tiled_$s.tif" --compression "$c" --tile --tile-width 16 --tile-height 16
    done
    try vips tiffsave "$work/rgb_$s.tif" "$v/pyramid_$s.tif" --tile --pyramid --compression jpeg
    for b in 1 2 4; do try vips tiffsave "$work/gray_$s.tif" "$v/gray_bits${b}_$s.tif" --bitdepth "$b"; done
    try vips tiffsave "$work/rgb_$s.tif" "$v/predictor_$s.tif" --compression lzw --predictor horizontal
    try vips jpegsave "$work/rgb_$s.tif" "$v/rgb_$s.jpg" --interlace
    try vips pngsave "$work/rgba_$s.tif" "$v/rgba_$s.png"
    try vips webpsave "$work/rgba_$s.tif" "$v/rgba_$s.webp"
    try vips webpsave "$work/rgb_$s.tif" "$v/rgb_lossless_$s.webp" --lossless
  done

  # Pillow: its TIFF compressions and modes, and the other formats.
  mkdir -p "$out/pillow"
  "$python" - "$work" "$out/pillow" <<'PY' || failures=$((failures + 1))
import sys
from PIL import Image
work, out = sys.argv[1], sys.argv[2]
for shape in ["301x201", "37x29", "1x1", "100x2000"]:
    rgb = Image.open(f"{work}/rgb_{shape}.tif").convert("RGB")
    rgba = Image.open(f"{work}/rgba_{shape}.tif").convert("RGBA")
    modes = {"L": rgb.convert("L"), "LA": rgba.convert("LA"), "RGB": rgb, "RGBA": rgba,
             "CMYK": rgb.convert("CMYK"), "P": rgb.convert("P"), "1": rgb.convert("1"),
             "I16": rgb.convert("L").convert("I;16"), "YCbCr": rgb.convert("YCbCr")}
    for name, im in modes.items():
        for c in ["raw", "tiff_lzw", "tiff_deflate", "tiff_adobe_deflate", "packbits", "jpeg", "group4"]:
            try:
                im.save(f"{out}/{name}_{c}_{shape}.tif", compression=c)
            except Exception:
                pass
        for fmt in ["png", "bmp", "gif", "webp"]:
            try:
                im.save(f"{out}/{name}_{shape}.{fmt}")
            except Exception:
                pass
    for opts, tag in [({"progressive": True}, "progressive"), ({"quality": 20}, "q20"),
                      ({"subsampling": 0}, "444"), ({"optimize": True}, "optimized")]:
        rgb.save(f"{out}/{tag}_{shape}.jpg", **opts)
    rgba.save(f"{out}/lossless_{shape}.webp", lossless=True)
    frames = [rgb, rgb.rotate(90, expand=False)]
    frames[0].save(f"{out}/animated_{shape}.gif", save_all=True, append_images=frames[1:])
PY

  # libjpeg's own tools, and raw2tiff over raw gray.
  mkdir -p "$out/libjpeg"
  for shape in 301x201 37x29 1x1 100x2000; do
    local j="$out/libjpeg" s="$shape"
    convert "$work/rgb_$s.tif" "$work/rgb_$s.ppm"
    try cjpeg -outfile "$j/baseline_$s.jpg" "$work/rgb_$s.ppm"
    try cjpeg -progressive -outfile "$j/progressive_$s.jpg" "$work/rgb_$s.ppm"
    try cjpeg -grayscale -outfile "$j/gray_$s.jpg" "$work/rgb_$s.ppm"
    try cjpeg -optimize -restart 1 -outfile "$j/restart_$s.jpg" "$work/rgb_$s.ppm"
    try cjpeg -sample 1x1 -quality 95 -outfile "$j/444_$s.jpg" "$work/rgb_$s.ppm"
    try cjpeg -arithmetic -outfile "$j/arithmetic_$s.jpg" "$work/rgb_$s.ppm"
    try jpegtran -progressive -outfile "$j/jpegtran_progressive_$s.jpg" "$j/baseline_$s.jpg"
    try jpegtran -rotate 90 -outfile "$j/jpegtran_rot90_$s.jpg" "$j/baseline_$s.jpg"
    try jpegtran -grayscale -optimize -outfile "$j/jpegtran_gray_$s.jpg" "$j/baseline_$s.jpg"
    local w=${s%x*} h=${s#*x}
    convert "$work/gray_$s.tif" -depth 8 gray:"$work/gray_$s.raw"
    try raw2tiff -w "$w" -l "$h" -d byte -c lzw "$work/gray_$s.raw" "$j/raw2tiff_$s.tif"
  done

  # exiftool: every orientation on a JPEG and on a TIFF.
  mkdir -p "$out/exiftool"
  for o in 1 2 3 4 5 6 7 8; do
    try cp "$out/libjpeg/baseline_301x201.jpg" "$out/exiftool/orient${o}.jpg"
    try exiftool -q -overwrite_original -n -Orientation="$o" "$out/exiftool/orient${o}.jpg"
    try cp "$out/magick/rgb_LZW_301x201.tif" "$out/exiftool/orient${o}.tif"
    try exiftool -q -overwrite_original -n -Orientation="$o" "$out/exiftool/orient${o}.tif"
  done

  # A writer that refuses a layout may leave a file it never finished: only what libtiff's own
  # reader (all of a TIFF's data) or ImageMagick reads whole is honest.
  local dropped=0
  while read -r file; do
    case "$file" in
      *.tif) tiffinfo -D "$file" >/dev/null 2>&1 && continue ;;
      *) convert -regard-warnings "$file" null: >/dev/null 2>&1 && continue ;;
    esac
    rm -f "$file"
    dropped=$((dropped + 1))
  done < <(find "$out" -type f)
  echo "$(find "$out" -type f | wc -l) files in $out ($failures writes the writers refused, $dropped files they left unreadable)"
}

digest_all() {
  local program="$1" corpus="$2"
  # One file a run, on every core: a file whose read ends the program is named, and the others
  # still read.
  (cd "$corpus" && find . -type f -print0) |
    xargs -0 -P "$(nproc)" -n 1 bash -c 'cd "$1" && { "$2" "$3" 2>/dev/null | grep . || printf "%s\tENDED THE PROGRAM\n" "$3"; }' _ "$corpus" "$(realpath "$program")" |
    LC_ALL=C sort
}

case "$mode" in
  corpus)
    make_corpus "${2:-$cache/reader-corpus}"
    ;;
  record | check)
    program="${2:-build/bin/picture_digest}"
    corpus="${3:-$cache/reader-corpus}"
    record="${4:-$cache/reader-corpus.record}"
    [[ -x "$program" ]] || { echo "no program at $program" >&2; exit 2; }
    [[ -d "$corpus" ]] || { echo "no corpus at $corpus: run '$0 corpus' first" >&2; exit 2; }
    if [[ "$mode" == record ]]; then
      digest_all "$program" "$corpus" > "$record"
      echo "recorded $(wc -l < "$record") files in $record ($(grep -c '	refused	' "$record" || true) refused)"
      exit 0
    fi
    [[ -f "$record" ]] || { echo "no record at $record" >&2; exit 2; }
    now="$(mktemp)"
    trap 'rm -f "$now"' EXIT
    digest_all "$program" "$corpus" > "$now"
    # diff's own status says whether anything differs (under pipefail a pipe's would be diff's).
    if ! diff -q "$record" "$now" >/dev/null; then
      diff -u "$record" "$now" | grep '^[-+][^-+]' || true
      echo "$(diff "$record" "$now" | grep -c '^>' || true) of $(wc -l < "$now") files read otherwise" >&2
      exit 1
    fi
    echo "all $(wc -l < "$now") files read as recorded"
    ;;
  *)
    echo "usage: bench/corpus/readers.sh corpus|record|check ..." >&2
    exit 2
    ;;
esac
