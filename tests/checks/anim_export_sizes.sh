#!/usr/bin/env bash
# The animation export of a screenshot run on pictures of odd and even sides: it starts on the
# first frame, before the opened picture has settled, and its lot tab closes under the canvas
# and the minimap that showed it. Every run ends normally with its capture, its frames and its
# MP4, and the Vulkan validation layer (when installed) reports nothing.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=anim_export_sizes
source "$(dirname "$0")/lib/shots.sh"

validation=""
for folder in /usr/share/vulkan/explicit_layer.d /etc/vulkan/explicit_layer.d; do
  [ -f "$folder/VkLayer_khronos_validation.json" ] && validation="VK_LAYER_KHRONOS_validation"
done
[ -n "$validation" ] || echo "$check_name check: no validation layer, the runs go unwatched"
export VK_INSTANCE_LAYERS="$validation"

# write_picture PATH WIDTH HEIGHT: an 8-bit RGB PNG with a diagonal ramp and a dark square.
write_picture() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'EOF'
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = bytearray()
for y in range(h):
    rows.append(0)
    for x in range(w):
        v = (x + y) * 255 // (w + h)
        dark = w // 3 <= x < 2 * w // 3 and h // 3 <= y < 2 * h // 3
        rows += bytes((v // 4, v // 4, v // 4)) if dark else bytes((v, 255 - v, 128))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")
open(path, "wb").write(png)
EOF
}

# A one-second cycle at 6 frames per second: six frames.
printf '{"batch": {"animDur": 1.0, "animFps": 6.0}}' >"$scratch/anim.json"

# The last run is started with SIGCHLD ignored, as some launchers and scripts leave it: the
# program still learns that ffmpeg made the MP4, and keeps it.
for run in 301x200 300x201 301x201 300x200 300x200:sigchld-ignored; do
  size="${run%%:*}"
  name="odd-$size"
  [ "$size" = 300x200 ] && name="even-$size"
  shot_starter=()
  if [ "$run" != "$size" ]; then
    name="$name-${run#*:}"
    shot_starter=(bash -c 'trap "" CHLD; exec "$0" "$@"')
  fi
  write_picture "$scratch/$name.png" "${size%x*}" "${size#*x}"
  code=$(shot "$name" --screenshot="$scratch/$name-shot.png" --size=1360x860 --lang=en --open="$scratch/$name.png" \
    --project="$scratch/anim.json" --anim-out="$scratch/$name-frames")
  [ "$code" = 0 ] || fail "$run: exited with $code: $(tail -c 600 "$scratch/$name.err")"
  grep -q "^capture $scratch/$name-shot.png " "$scratch/$name.out" || fail "$run: no capture line"
  [ "$(png_kind "$scratch/$name-shot.png")" = "1360x860 32-bit RGB+alpha" ] || fail "$run: the capture is not a 1360x860 RGBA PNG"
  for i in 0001 0002 0003 0004 0005 0006; do
    [ -s "$scratch/$name-frames/${name}_anim_$i.png" ] || fail "$run: frame $i missing"
  done
  if command -v ffmpeg >/dev/null 2>&1; then
    [ -s "$scratch/$name-frames/${name}_anim.mp4" ] || fail "$run: no MP4$(grep -m 1 -i mp4 "$scratch/$name.err" | sed 's/^/: /')"
    ffprobe -v error -show_entries stream=width -of csv=p=0 "$scratch/$name-frames/${name}_anim.mp4" >/dev/null ||
      fail "$run: ffprobe cannot read the MP4"
  fi
  if grep -h -m 3 -e 'Validation Error' -e 'VUID-' -e 'THREADING' "$scratch/$name.out" "$scratch/$name.err"; then
    fail "$run: the validation layer reported the lines above"
  fi
  echo "$run: capture, frames and MP4 written"
done
echo "$check_name check passed"
