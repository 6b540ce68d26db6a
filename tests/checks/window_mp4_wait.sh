#!/usr/bin/env bash
# The window while ffmpeg makes an animation's MP4, under a real window manager (Openbox) on a
# virtual display, driven with xdotool. A stand-in ffmpeg first on PATH begins its file (the MP4's
# unfinished file, ".demo_anim.mp4.tmp-..." beside it) at once and ends only when this check says
# (two minutes at most), so its run is as long as the check needs and "still running" is no
# guess. An export of two
# frames, started from the timeline into a folder typed into the folder dialog, where an earlier
# export's MP4 stands:
# - while ffmpeg runs, the window answers a _NET_WM_PING within 5 s, a click on the File menu
#   opens it, and the status bar shows the MP4 being made (captures: menu.png, making.png);
# - once ffmpeg ends, the whole MP4 replaces the earlier one and the status bar no longer says
#   the MP4 is being made (ended.png). Both last: a loaded machine, slow to capture, cannot miss
#   them as it can miss the end message's few seconds;
# - a second export, closed through the window manager while its ffmpeg runs, ends the program
#   with exit code 0 and its last state saved, ffmpeg stopped, every frame kept, the earlier MP4
#   as it was and nothing unfinished left.
# The Vulkan validation layer watches the run when it is installed. Skipped (77) without Xvfb,
# xdotool, xprop, openbox, ImageMagick or python3-xlib.
set -euo pipefail
program="$1"
scratch="$2"
check_name=window_mp4_wait
fail() {
  echo "$check_name check: $*"
  exit 1
}

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/openbox_check.sh"
openbox_check_start ONDARINE_MP4_WAIT_DISPLAY 900 import compare
source "$here/lib/window_captures.sh"

mkdir -p "$scratch/tools"
cp "$here/lib/stand_in_ffmpeg.sh" "$scratch/tools/ffmpeg"
chmod +x "$scratch/tools/ffmpeg"

# French texts, the fast dot screen and an animation of two frames.
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config"
mkdir -p "$XDG_DATA_HOME/Ondarine" "$XDG_CONFIG_HOME"
printf '{"pat": {"mode": "am"}, "batch": {"animDur": 0.5, "animFps": 4.0}}' >"$XDG_DATA_HOME/Ondarine/last-state.json"
(PATH="$scratch/tools:$PATH" LANG=C.UTF-8 LC_ALL= VK_INSTANCE_LAYERS="$validation" \
  exec "$program" >"$scratch/program.out" 2>"$scratch/program.err") &
program_pid=$!
window=$(program_window "$program_pid" "$scratch/program.err") || fail "$window"
window_hex=$(printf '0x%x' "$window")

# Places on the 1360 x 860 window, in window pixels.
export_mp4="982 622"            # the timeline's export button
rest_spot="700 846"             # on the status bar, away from everything that reacts to hovering
file_menu="137 15"
file_menu_area="280x290+110+32"
status_area="600x24+0+834"
# How long the window may take to answer an input: only a lost input runs out of it, on a loaded
# machine where one frame of a software GPU can take seconds. The stand-in waits far longer.
answer=60

# making FILE: whether the stand-in has begun its file and still runs.
making() { grep -q '^cut ' "$1" 2>/dev/null; }
# unfinished_in FOLDER: the MP4's unfinished file there, named by the run that made it.
unfinished_in() { LC_ALL=C ls -A "$1" | sed -n 's/^\(\.demo_anim\.mp4\.tmp-[0-9]*-[0-9]*\)$/\1/p' | head -n 1; }
# whole FILE: whether FILE is the stand-in's whole MP4 (a file type box first, "whole" last).
whole() { [ "$(head -c 8 "$1" 2>/dev/null | tail -c 4)" = ftyp ] && [ "$(tail -c 5 "$1" 2>/dev/null)" = whole ]; }

# export_into FOLDER: puts an earlier export's MP4 into FOLDER, starts the animation export from
# the timeline and types FOLDER into the folder dialog; returns once ffmpeg has begun the MP4's
# unfinished file, whose path it leaves in `part`.
export_into() {
  local folder="$1" dialog="" deadline
  mkdir -p "$folder"
  printf 'earlier\377' >"$folder/demo_anim.mp4"
  xdotool mousemove --window "$window" $rest_spot
  settle "before-$(basename "$folder")" "$answer" || fail "the window did not settle before the export"
  xdotool mousemove --window "$window" $export_mp4 click 1
  deadline=$((SECONDS + answer))
  until [ -n "$dialog" ]; do
    dialog=$(managed_windows | grep -vx "$window_hex" | head -n 1 || true)
    [ "$SECONDS" -lt "$deadline" ] || fail "no folder dialog within $answer seconds"
    sleep 0.2
  done
  sleep 1
  xdotool windowactivate --sync "$dialog" 2>>"$scratch/xdotool.log" || true
  # The chooser opens on its recent files, where a typed folder is not taken: home first.
  xdotool key --clearmodifiers alt+Home
  sleep 0.5
  xdotool key --clearmodifiers ctrl+l
  sleep 0.5
  xdotool type --delay 20 "$folder/"
  xdotool key Return
  sleep 1
  # A folder chooser opens a typed folder on Return; the next Return picks it.
  if managed_windows | grep -qx "$dialog"; then xdotool key Return; fi
  unmanaged "$dialog" || fail "the folder dialog did not close"
  xdotool mousemove --window "$window" $rest_spot
  deadline=$((SECONDS + 180))
  part=""
  until [ -n "$part" ] && making "$part"; do
    part=$(unfinished_in "$folder")
    [ -z "$part" ] || part="$folder/$part"
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the export: $(tail -c 400 "$scratch/program.err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "ffmpeg was not started within 180 seconds: $(ls "$folder")"
    sleep 0.2
  done
}

settle start 120 || fail "the window did not settle within 120 seconds"

# 1. While ffmpeg runs: the ping is answered, the File menu opens on a click, and the status bar
# says the MP4 is being made.
export_into "$scratch/frames"
mp4="$scratch/frames/demo_anim.mp4"
settle making "$answer" || fail "the window did not settle while ffmpeg runs"
"$python" "$here/lib/wm_messages.py" ping "$window" 5 || fail "the window did not answer a ping within 5 s while ffmpeg runs"
xdotool mousemove --window "$window" $file_menu click 1
wait_change making "$file_menu_area" "$answer" menu || fail "a click on the File menu did not open it while ffmpeg runs"
making "$part" || fail "the File menu opened only once ffmpeg had ended"
xdotool key Escape
xdotool mousemove --window "$window" $rest_spot
[ "$(grep -c . <(ls -A "$scratch/frames"))" = 4 ] ||
  fail "not two frames, the earlier MP4 and the one being made: $(ls -A "$scratch/frames")"

# 2. ffmpeg ends: the MP4 is whole in the earlier one's place, its unfinished file gone, and the
# status bar says something else. Each lasts, so each is waited for as long as a loaded machine
# needs; the end message, shown for a few seconds, is only captured if it is still there.
settle made-before "$answer" || fail "the window did not settle after the menu"
same making made-before "$status_area" || fail "the status bar changed while ffmpeg still ran"
echo whole >"$part.go"
deadline=$((SECONDS + 300))
until whole "$mp4" && [ ! -e "$part" ]; do
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended while ffmpeg made the MP4: $(tail -c 400 "$scratch/program.err")"
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "the MP4 did not take its place within 300 seconds of ffmpeg's end: $(ls -A "$scratch/frames"), $(od -c "$mp4" | head -n 2)"
  sleep 0.2
done
rm -f "$part.go"
wait_change making "$status_area" 300 ended || fail "the status bar still said the MP4 was being made 300 seconds after it was made"
[ "$(LC_ALL=C ls -A "$scratch/frames")" = "$(printf 'demo_anim.mp4\ndemo_anim_0001.png\ndemo_anim_0002.png')" ] ||
  fail "beside the frames and the MP4 the folder holds: $(ls -A "$scratch/frames")"
settle idle "$answer" || fail "the window did not settle after the export"
same making idle "$status_area" && fail "the status bar says the same after the export as while ffmpeg ran"

# 3. A close through the window manager while ffmpeg runs: exit code 0, the state saved, the
# frames and the earlier MP4 kept, ffmpeg stopped and its unfinished file removed.
export_into "$scratch/closed"
stand_in=$(sed -n 's/^cut //p' "$part")
touch "$scratch/before-close"
sleep 1  # a second-granular file system still tells the save apart
"$python" "$here/lib/wm_messages.py" close "$window"
deadline=$((SECONDS + answer))
while kill -0 "$program_pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the close asked while ffmpeg runs was not carried out within $answer s"
  sleep 0.2
done
code=0
wait "$program_pid" || code=$?
program_pid=""
[ "$code" -eq 0 ] || fail "closed while ffmpeg runs, the program ended with $code: $(tail -c 400 "$scratch/program.err")"
[ "$XDG_DATA_HOME/Ondarine/last-state.json" -nt "$scratch/before-close" ] || fail "the last state was not saved at the close"
! kill -0 "$stand_in" 2>/dev/null || fail "ffmpeg still runs after the close"
[ "$(LC_ALL=C ls -A "$scratch/closed")" = "$(printf 'demo_anim.mp4\ndemo_anim_0001.png\ndemo_anim_0002.png')" ] ||
  fail "closed while ffmpeg runs, the folder holds: $(ls -A "$scratch/closed")"
printf 'earlier\377' | cmp -s - "$scratch/closed/demo_anim.mp4" ||
  fail "closed while ffmpeg runs, the earlier MP4 changed: $(od -c "$scratch/closed/demo_anim.mp4" | head -n 2)"
if grep -h -m 3 -e 'Validation Error' -e 'VUID-' -e 'THREADING' "$scratch/program.out" "$scratch/program.err"; then
  fail "the validation layer reported the lines above"
fi
echo "$check_name check passed"
