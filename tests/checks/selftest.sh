#!/usr/bin/env bash
# The self-test on a headless GPU: every mode line OK, the files it promises, a PDF and a clip
# that the usual tools read, a project file of this program, also when started with SIGCHLD
# ignored; then again with ffmpeg out of reach, where the clip is skipped and the run still
# succeeds.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "selftest check: $*"; exit 1; }

modes="rd am ln bc sp bn ed fl"

# The checks of one finished run in folder $1 whose standard output is in $2.
check_common() {
  local dir="$1" out="$2"
  [ "$(tail -n 1 "$out")" = "autotest OK" ] || fail "last line is not 'autotest OK'"
  grep -q '^GPU ok, texture max [0-9][0-9]* px$' "$out" || fail "no GPU line"
  for mode in $modes; do
    grep -q "^  $mode: .* ms OK\$" "$out" || fail "mode $mode is not OK"
    # One plate PNG and one plate SVG per mode, named after the mode.
    ls "$dir/${mode}_"*.png >/dev/null 2>&1 || fail "no plate PNG for $mode"
    ls "$dir/${mode}_"*.svg >/dev/null 2>&1 || fail "no plate SVG for $mode"
  done
  grep -q '^  spot+blanc: 3 plaques, encre \[' "$out" || fail "no spot line with three plates"
  grep -q '^  composite [0-9]*×[0-9]*, pixels colorés ' "$out" || fail "no composite line"
  grep -qx "fichiers dans $dir" "$out" || fail "no folder line"
  [ -s "$dir/spot_composite.png" ] || fail "spot_composite.png missing"
  ls "$dir/spot_"*.svg >/dev/null 2>&1 || fail "no spot SVG"
  [ -s "$dir/projet.json" ] || fail "projet.json missing"
  local pdf
  pdf=$(ls "$dir"/*.pdf 2>/dev/null | head -n 1 || true)
  [ -n "$pdf" ] || fail "no PDF"
  if command -v pdfinfo >/dev/null; then
    pdfinfo "$pdf" >/dev/null || fail "pdfinfo cannot read $pdf"
  fi
  if command -v python3 >/dev/null; then
    python3 -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if d.get("app") == "ondarine" and d.get("version") == 2 and type(d.get("version")) is int else 1)' \
      "$dir/projet.json" || fail "projet.json is not a project of app ondarine, version 2"
  elif command -v jq >/dev/null; then
    jq -e '.app == "ondarine" and .version == 2' "$dir/projet.json" >/dev/null ||
      fail "projet.json is not a project of app ondarine, version 2"
  else
    fail "neither python3 nor jq to read projet.json"
  fi
}

# The clip of a run in folder $1 whose standard output is in $2, as $3 started it.
check_clip() {
  local dir="$1" out="$2" how="$3"
  grep -q '^  vidéo: 600×400 [0-9.]* s [0-9]* i/s → 1[0-4] images à 6 i/s$' "$out" ||
    fail "$how: no video line with 10 to 14 frames"
  [ -s "$dir/demo_src.png" ] || fail "$how: demo_src.png missing"
  [ -s "$dir/clip.mp4" ] || fail "$how: clip.mp4 missing"
  ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$dir/clip.mp4" | grep -qx '600,400' ||
    fail "$how: ffprobe cannot read clip.mp4"
}

# Run with the usual PATH, into a folder whose name ffmpeg could mistake for a frame pattern.
dir="$scratch/run 50%done"
code=0
"$program" --selftest "$dir" >"$scratch/run.out" || code=$?
cat "$scratch/run.out"
[ "$code" -eq 0 ] || fail "exit code $code"
check_common "$dir" "$scratch/run.out"
if command -v ffmpeg >/dev/null; then
  check_clip "$dir" "$scratch/run.out" "the usual start"
  # Started with SIGCHLD ignored, as some launchers and scripts leave it: the program still learns
  # how ffmpeg ended, and reports the clip it made.
  dir="$scratch/run-sigchld-ignored"
  code=0
  bash -c 'trap "" CHLD; exec "$0" --selftest "$1"' "$program" "$dir" >"$scratch/run-sigchld-ignored.out" || code=$?
  [ "$code" -eq 0 ] || fail "exit code $code, started with SIGCHLD ignored"
  check_clip "$dir" "$scratch/run-sigchld-ignored.out" "started with SIGCHLD ignored"
else
  echo "ffmpeg not installed: the clip part is checked only as skipped"
fi

# Again with ffmpeg out of reach: a copy of the program in a folder of its own (ffmpeg is also
# looked for beside the program) and a PATH holding only a link to ffprobe.
hidden="$scratch/no-ffmpeg"
mkdir -p "$hidden/bin" "$hidden/path"
cp "$program" "$hidden/bin/ondarine"
if command -v ffprobe >/dev/null; then ln -s "$(command -v ffprobe)" "$hidden/path/ffprobe"; fi
dir="$scratch/run-no-ffmpeg"
code=0
env PATH="$hidden/path" "$hidden/bin/ondarine" --selftest "$dir" >"$scratch/run-no-ffmpeg.out" || code=$?
cat "$scratch/run-no-ffmpeg.out"
[ "$code" -eq 0 ] || fail "exit code $code without ffmpeg"
check_common "$dir" "$scratch/run-no-ffmpeg.out"
grep -qx '  vidéo: ffmpeg absent (ignoré)' "$scratch/run-no-ffmpeg.out" || fail "no 'ffmpeg absent' line"
[ ! -e "$dir/clip.mp4" ] || fail "clip.mp4 made without ffmpeg"
echo "selftest check passed"
