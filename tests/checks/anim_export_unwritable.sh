#!/usr/bin/env bash
# The animation export of a screenshot run into a folder that cannot be made (its parent is a
# regular file): no frame is written anywhere, ffmpeg is not started, the run says on standard
# error that the export failed, with the count of frames and the first write error, and ends
# with status 1, its capture written all the same. An MP4 whose name is a link into a missing
# folder: the frames are saved, ffmpeg is not started (its file cannot be made), and the run says
# so, naming the MP4 and the reason, rather than that ffmpeg failed, and ends with status 1. A stand-in ffmpeg first on PATH notes its
# runs and writes its output (its last argument), a whole MP4 as ffmpeg does; the same export into a writable
# folder starts it and ends with status 0. Without any
# ffmpeg the export saves its six frames, makes no MP4, says so on standard error and still
# ends with status 0.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/tools"
check_name=anim_export_unwritable
source "$(dirname "$0")/lib/shots.sh"

# Its output is a whole MP4 in outline: a file type box, an index box and a frames box.
printf '#!/bin/sh\necho run >>"%s"\nfor output; do :; done\nprintf %s >"$output"\n' "$scratch/ffmpeg-runs" \
  "'\\000\\000\\000\\010ftyp\\000\\000\\000\\010moov\\000\\000\\000\\010mdat'" >"$scratch/tools/ffmpeg"
chmod +x "$scratch/tools/ffmpeg"
export PATH="$scratch/tools:$PATH"
# A one-second cycle at 6 frames per second: six frames.
printf '{"pat": {"mode": "am"}, "batch": {"animDur": 1.0, "animFps": 6.0}}' >"$scratch/anim.json"

code=$(shot writable --screenshot="$scratch/writable.png" --size=1360x860 --lang=en --project="$scratch/anim.json" \
  --anim-out="$scratch/frames")
[ "$code" = 0 ] || fail "writable: exited with $code: $(tail -c 600 "$scratch/writable.err")"
[ "$(find "$scratch/frames" -name '*_anim_*.png' | wc -l)" = 6 ] || fail "writable: not six frames"
[ -s "$scratch/ffmpeg-runs" ] || fail "writable: the stand-in ffmpeg was not started"
rm -f "$scratch/ffmpeg-runs"
first=$(find "$scratch/frames" -name '*_anim_0001.png' -printf '%f\n')
base="${first%_anim_0001.png}"

mkdir -p "$scratch/linked"
ln -s missing/kept.mp4 "$scratch/linked/${base}_anim.mp4"
code=$(shot linked --screenshot="$scratch/linked.png" --size=1360x860 --lang=en --project="$scratch/anim.json" \
  --anim-out="$scratch/linked")
[ "$code" = 1 ] || fail "linked: exited with $code, not 1: $(tail -c 600 "$scratch/linked.err")"
[ "$(find "$scratch/linked" -name '*_anim_*.png' | wc -l)" = 6 ] || fail "linked: not six frames"
[ ! -e "$scratch/ffmpeg-runs" ] || fail "linked: ffmpeg was started without its file"
line=$(grep '^export : échec (' "$scratch/linked.err" || true)
case "$line" in
  *"Frames are saved, but ffmpeg was not started: $scratch/linked/${base}_anim.mp4 : No such file or directory"*) ;;
  *) fail "linked: the error line does not say what failed: $line $(tail -c 600 "$scratch/linked.err")" ;;
esac
[ "$(find "$scratch/linked" -name '.*')" = "" ] || fail "linked: a file was left: $(find "$scratch/linked" -name '.*')"
echo "linked: $line"

printf 'not a folder' >"$scratch/blocker"
code=$(shot blocked --screenshot="$scratch/blocked.png" --size=1360x860 --lang=en --project="$scratch/anim.json" \
  --anim-out="$scratch/blocker/frames")
[ "$code" = 1 ] || fail "blocked: exited with $code, not 1: $(tail -c 600 "$scratch/blocked.err")"
line=$(grep '^export : échec (' "$scratch/blocked.err" || true)
[ -n "$line" ] || fail "blocked: no export error line on standard error: $(tail -c 600 "$scratch/blocked.err")"
case "$line" in
  *"0 frame(s) saved, 6 failed — $scratch/blocker/frames/"*"_anim_0001.png"*) ;;
  *) fail "blocked: the error line does not count the frames or name the first: $line" ;;
esac
grep -q "^capture $scratch/blocked.png " "$scratch/blocked.out" || fail "blocked: no capture line"
[ -z "$(find "$scratch" -name '*_anim_*' -newer "$scratch/blocker")" ] || fail "blocked: a frame was written somewhere"
[ ! -e "$scratch/ffmpeg-runs" ] || fail "blocked: ffmpeg was started over failed frames"
echo "blocked: $line"

# ffmpeg out of reach: a PATH of an empty folder for the program alone (it also looks beside
# itself, where there is none).
mkdir -p "$scratch/no-tools"
printf '#!/bin/sh\nPATH="%s" exec "%s" "$@"\n' "$scratch/no-tools" "$program" >"$scratch/without-ffmpeg"
chmod +x "$scratch/without-ffmpeg"
code=$(program="$scratch/without-ffmpeg" shot none --screenshot="$scratch/none.png" --size=1360x860 --lang=en \
  --project="$scratch/anim.json" --anim-out="$scratch/none-frames")
[ "$code" = 0 ] || fail "without ffmpeg: exited with $code: $(tail -c 600 "$scratch/none.err")"
[ "$(find "$scratch/none-frames" -name '*_anim_*.png' | wc -l)" = 6 ] || fail "without ffmpeg: not six frames"
[ -z "$(find "$scratch/none-frames" -name '*.mp4')" ] || fail "without ffmpeg: an MP4 was made"
line=$(grep '^export : 6 frame(s) saved, but no MP4 — ffmpeg was not found' "$scratch/none.err" || true)
[ -n "$line" ] || fail "without ffmpeg: no line saying no MP4 was made: $(tail -c 600 "$scratch/none.err")"
grep -q "^capture $scratch/none.png " "$scratch/none.out" || fail "without ffmpeg: no capture line"
echo "without ffmpeg: $line"
echo "$check_name check passed"
