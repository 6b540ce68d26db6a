#!/usr/bin/env bash
# Unusual and hostile inputs to the console modes: a FIFO or a device as the picture or the
# presets file is refused within seconds, keys that collide as file names keep every picture,
# a value of the wrong type names its preset and field, and output that cannot be written
# fails the run. Every run has a time limit, so a hang fails the check instead of blocking it.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "hostile inputs check: $*"; exit 1; }

# run NAME ARGS...: runs the program for at most 60 seconds; sets $code, keeps the output.
run() {
  local name="$1"
  shift
  code=0
  timeout 60 "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || code=$?
  [ "$code" -ne 124 ] || fail "$name did not end within 60 seconds"
}

# A 4 x 4 top-down 24-bit BMP (negative height), small enough for quick renders.
{
  printf 'BM\x66\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x04\x00\x00\x00\xfc\xff\xff\xff\x01\x00\x18\x00'
  printf '\x00\x00\x00\x00\x30\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  for row in 1 2 3 4; do printf '\x00\x00\x00\x40\x40\x40\x80\x80\x80\xff\xff\xff'; done
} >"$scratch/small.bmp"

# A FIFO with no writer and an endless device, as picture and as presets file.
mkfifo "$scratch/pipe.png" "$scratch/pipe.json"
for input in "--image $scratch/pipe.png" "--image /dev/zero" "--presets $scratch/pipe.json" "--presets /dev/zero"; do
  read -r flag path <<<"$input"
  run refused --gallery "$scratch/refused" "$flag" "$path"
  [ "$code" -eq 1 ] || fail "$flag $path gave exit code $code"
  grep -qx "galerie : $path : pas un fichier ordinaire" "$scratch/refused.err" ||
    fail "$flag $path: unexpected message: $(cat "$scratch/refused.err")"
done

# Keys that come out as the same file name each keep their own picture, always ending in .png.
cat >"$scratch/collide.json" <<'JSON'
[{"key": "a/b", "pat": {"mode": "am"}, "img": {}},
 {"key": "a_b", "pat": {"mode": "am"}, "img": {}},
 {"key": "same", "pat": {"mode": "am"}, "img": {}},
 {"key": "same", "pat": {"mode": "am"}, "img": {}},
 {"key": ".", "pat": {"mode": "am"}, "img": {}}]
JSON
run collide --gallery "$scratch/collide" --presets "$scratch/collide.json" --image "$scratch/small.bmp"
[ "$code" -eq 0 ] || fail "colliding keys gave exit code $code: $(cat "$scratch/collide.err")"
[ "$(wc -l <"$scratch/collide.out")" -eq 5 ] || fail "not 5 lines for colliding keys"
grep -q '^  a/b: am 4×4 px' "$scratch/collide.out" || fail "the top-down BMP did not render: $(cat "$scratch/collide.out")"
expected=$'_.png\na_b-2.png\na_b.png\nsame-2.png\nsame.png'
actual=$(cd "$scratch/collide" && ls -1 | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "files for colliding keys: $actual"

# A value of the wrong type names the preset and the field before the reader's text.
printf '[{"key": "t", "pat": {}, "img": {"sharpR": "x"}}]' >"$scratch/type.json"
run type --gallery "$scratch/type" --presets "$scratch/type.json" --image "$scratch/small.bmp"
[ "$code" -eq 1 ] || fail "a type error gave exit code $code"
grep -qxF 'galerie : t: img.sharpR: invalid type: string "x", expected f32' "$scratch/type.err" ||
  fail "type error message: $(cat "$scratch/type.err")"

# Output that cannot be written is a failure, for the version print and for the gallery.
code=0
timeout 60 "$program" --version >/dev/full 2>"$scratch/full.err" || code=$?
[ "$code" -eq 1 ] || fail "--version >/dev/full gave exit code $code"
printf '[{"key": "k", "pat": {"mode": "am"}, "img": {}}]' >"$scratch/one.json"
code=0
timeout 60 "$program" --gallery "$scratch/full" --presets "$scratch/one.json" --image "$scratch/small.bmp" \
  >/dev/full 2>"$scratch/full.err" || code=$?
[ "$code" -eq 1 ] || fail "--gallery >/dev/full gave exit code $code"
grep -qx 'galerie : écriture impossible sur la sortie standard' "$scratch/full.err" ||
  fail "full output message: $(cat "$scratch/full.err")"

# A large valid picture (11000 x 11000 gray, 484 MB decoded) under a bound on address space, as
# `ulimit -v` sets it: refused with a message that memory is short for it, never ended by a
# failed allocation.
if command -v python3 >/dev/null; then
  python3 - "$scratch/large.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
width = height = 11000
rows = (b"\x00" + bytes((x * 7) & 0xFF for x in range(width))) * height
header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
PY
  for limit in 800000 1100000; do
    code=0
    (ulimit -v "$limit"; exec timeout 60 "$program" --gallery "$scratch/bounded" --presets "$scratch/one.json" \
      --image "$scratch/large.png") >"$scratch/bounded.out" 2>"$scratch/bounded.err" || code=$?
    [ "$code" -eq 1 ] || fail "a large picture under ulimit -v $limit gave exit code $code: $(tail -3 "$scratch/bounded.err")"
    grep -q '^galerie : ' "$scratch/bounded.err" || fail "no message under ulimit -v $limit: $(tail -3 "$scratch/bounded.err")"
    # The picture took the memory: the message says so and names it, never blames the GPU.
    grep -qF "galerie : $scratch/large.png : mémoire insuffisante" "$scratch/bounded.err" ||
      fail "no memory message naming the picture under ulimit -v $limit: $(tail -3 "$scratch/bounded.err")"
  done
else
  echo "hostile inputs check: no python3, large picture under a memory bound not tried"
fi

echo "hostile inputs check passed"
