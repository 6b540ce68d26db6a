#!/usr/bin/env bash
# The window under a user's hands, in a virtual display driven with xdotool (real pointer and
# keyboard events, no test-only options): a 5 ms click on a combo entry shows its result with
# the pointer still; a double click on the canvas after zooming brings the zoom back to fit,
# quick or slow, and while a growing pattern slows the frames down, and adds a tone-curve point; keys sent to the window
# while the native folder dialog is open are dropped; an animation export started from the
# timeline, its folder typed into the dialog, writes every frame and the MP4 with the pointer
# still, and its closing message is drawn without the pointer moving; after that dialog the idle
# window costs no CPU; Escape closes the File menu and the ink combo list and the next click
# acts; a double click on a preset card applies it; Quit while a pattern grows ends the
# program at once with its state saved; in a second run, picking the error diffusion for an
# output over 8 Mpx shows its message with the pointer still. Captures of
# each step stay in the scratch folder. Every wait polls the window with a time limit.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=window_drive
fail() {
  echo "$check_name check: $*"
  exit 1
}
source "$(dirname "$0")/lib/program_window.sh"

for tool in Xvfb xdotool import compare identify; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
# The whole run's bound only catches a hang: at load 40 the steps take up to 9 minutes.
own_display ONDARINE_DRIVE_DISPLAY 1100 "$program" "$scratch"

# A data folder of its own: French texts and the defaults, but the fast dot screen and a short
# animation of 4 frames at 8 frames per second.
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config"
export LANG=C.UTF-8  # not "en": French texts
unset LC_ALL
mkdir -p "$XDG_DATA_HOME/Ondarine" "$XDG_CONFIG_HOME"
printf '{"pat": {"mode": "am"}, "batch": {"animDur": 0.5, "animFps": 8.0}}' >"$XDG_DATA_HOME/Ondarine/last-state.json"

"$program" >"$scratch/program.out" 2>"$scratch/program.err" &
program_pid=$!
trap 'kill "$program_pid" 2>/dev/null || true' EXIT

window=$(program_window "$program_pid" "$scratch/program.err") || fail "$window"

# Places on the 1360 x 860 window at the origin, in window pixels.
mode_combo="173 214"
spirals_entry="87 315"
canvas_spot="620 420"
export_mp4="982 622"
rest_spot="700 846"            # on the status bar, away from everything that reacts to hovering
dialog_home="56 59"            # the folder dialog's "Home" place, the dialog at the origin
reaction_entry="87 235"        # the Mode combo's first entry: the growing reaction-diffusion
file_menu="137 15"
presets_tab="272 133"
right_panel_spot="1100 500"
curve_switch="1056 635"        # "Courbe de ton active", the right panel scrolled by 8 wheel steps
curve_spot="1130 760"          # inside the curve's box, below its line
curve_box="272x135+1048+645"
pattern_tab="62 133"
newspaper_card="230 390"       # the fourth factory card, "Journal · gros point" (dots)
preset_status="420x24+0+834"
quit_entry="141 298"
ink_combo="1185 192"           # the right panel's "Une encre (1 plaque)"
ink_list_area="280x50+1045+210"
dither_entry="110 347"         # the Mode combo's last entry: the error diffusion
toast_area="500x40+430+776"    # where a message rises above the bottom edge
file_menu_area="280x290+110+32"
canvas_area="560x400+340+120"  # width x height + left + top
panel_area="300x560+10+130"
zoom_label="90x30+735+68"
left_tabs="300x30+10+116"

n=0
# How long the window may take to answer an input. The limit only catches an input that is lost
# or shown only once the pointer moves: on a loaded machine, beside the whole suite's GPU work,
# one frame of a software GPU can take seconds, and a step takes several frames.
answer=60
source "$(dirname "$0")/lib/window_captures.sh"
# message_drawn NAME SECONDS: captures the window every 0.2 s (NAME-1, NAME-2, ...) for SECONDS,
# and after that until the message's place has changed since the first capture ($answer seconds
# at most: on a loaded machine one capture can take seconds and the message come late); once the
# message has had time to go (its life is 5 s at most) and the window rests (NAME-gone), one of
# them must show something else in the message's place.
message_drawn() {
  local count=0 start=$SECONDS
  while :; do
    count=$((count + 1))
    capture "$1-$count"
    if [ "$SECONDS" -ge $((start + $2)) ]; then
      [ "$SECONDS" -lt $((start + answer)) ] || break
      same "$1-1" "$1-$count" "$toast_area" || break
    fi
    sleep 0.2
  done
  sleep 6
  settle "$1-gone" "$answer" || return 1
  for i in $(seq 1 "$count"); do
    same "$1-gone" "$1-$i" "$toast_area" || return 0
  done
  return 1
}
# click X Y PRESS_SECONDS: moves there, presses and releases the left button.
click() { xdotool mousemove "$1" "$2" mousedown 1 sleep "$3" mouseup 1; }
# tap X Y NAME AREA [SECONDS]: once the pointer rests on X Y and the area has stopped changing,
# a 5 ms press and release with the pointer still changes the area within SECONDS ($answer by
# default; capture NAME), and the area settles again.
tap() {
  xdotool mousemove "$1" "$2"
  steady "$3.hover" "$4" 20 || return 1
  xdotool mousedown 1 sleep 0.005 mouseup 1
  wait_change "$3.hover" "$4" "${5:-$answer}" "$3" || return 1
  steady "$3" "$4" 20
}

xdotool mousemove $rest_spot
settle start 90 || fail "the window did not settle within 90 seconds"

# 1. The Mode combo opens on a 5 ms click, and a 5 ms click on "Spirales" closes it and shows the
# spiral settings, then the spirals on the canvas, with the pointer still.
tap $mode_combo combo-open "$panel_area" || fail "the Mode combo did not open within $answer seconds"
tap $spirals_entry spirals-picked "$panel_area" || fail "picking Spirales changed nothing within $answer seconds"
wait_change start "$canvas_area" 30 spirals-drawn || fail "the canvas did not show the spirals within 30 seconds"
settle spirals 60 || fail "the window did not settle after picking Spirales"

# 1b. Escape closes the File menu and the ink combo list and does nothing else; the next click
# is not spent on closing them: it shows the presets tab.
xdotool mousemove $rest_spot
settle before-escape 30 || fail "the window did not settle before Escape"
escape_retries=0
for popup in "file $file_menu $file_menu_area" "ink $ink_combo $ink_list_area"; do
  read -r name x y area <<<"$popup"
  # This step is about Escape, not about clicks (step 1 checks those): on a machine busy
  # with other checks a click here is tried again, as a user would, and counted.
  if ! tap "$x" "$y" "$name-open" "$area"; then
    escape_retries=$((escape_retries + 1))
    tap "$x" "$y" "$name-open-again" "$area" || fail "the $name pop-up did not open, twice"
    cp "$scratch/$name-open-again.png" "$scratch/$name-open.png"
  fi
  xdotool key Escape
  wait_same before-escape "$area" "$answer" "$name-escaped" || fail "Escape did not close the $name pop-up"
  click $presets_tab 0.005
  wait_change "$name-escaped" "$left_tabs" "$answer" "$name-next-click" || fail "the click after Escape on the $name pop-up was lost"
  click $pattern_tab 0.005
  xdotool mousemove $rest_spot
  settle "$name-back" 60 || fail "the window did not settle after the $name pop-up"
done

# 2. Zoomed in with "+", a double click on the canvas fits the picture again: the zoom label
# shows what it showed before: with quick clicks, with slow presses, and with presses 330 ms
# apart (within the desktop's 400 ms, beyond the GUI toolkit's own 300 ms).
xdotool mousemove $canvas_spot
settle fitted 20 || fail "the window did not settle with the pointer on the canvas"
for timing in "0.01 0.08" "0.06 0.2" "0.05 0.28"; do
  read -r press gap <<<"$timing"
  n=$((n + 1))
  xdotool key plus
  wait_change fitted "$zoom_label" "$answer" "zoomed-$n" || fail "the zoom did not change after +"
  xdotool mousedown 1 sleep "$press" mouseup 1 sleep "$gap" mousedown 1 sleep "$press" mouseup 1
  wait_same fitted "$zoom_label" "$answer" "refitted-$n" ||
    fail "a double click (press $press s, gap $gap s) did not fit the canvas again"
done

# The tone curve takes a point on a double click (its only way to get one).
xdotool mousemove $right_panel_spot
for _ in 1 2 3 4 5 6 7 8; do xdotool click 5; done
settle scrolled 20 || fail "the window did not settle after scrolling the right panel"
click $curve_switch 0.005
xdotool mousemove $curve_spot
settle curve 20 || fail "the window did not settle after switching the tone curve on"
xdotool mousedown 1 sleep 0.02 mouseup 1 sleep 0.1 mousedown 1 sleep 0.02 mouseup 1
wait_change curve "$curve_box" "$answer" curve-point || fail "a double click on the tone curve added no point"

# 3. The animation export from the timeline: the folder dialog opens; keys sent to the window
# meanwhile are dropped (p would show the presets tab); the folder typed into the dialog gets
# four frames and the MP4 while the pointer stays where it was.
xdotool mousemove $rest_spot
settle before-export 20 || fail "the window did not settle before the export"
click $export_mp4 0.005
dialog=""
deadline=$((SECONDS + answer))
while [ "$SECONDS" -lt "$deadline" ]; do
  dialog=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$window" | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.2
done
[ -n "$dialog" ] || fail "no folder dialog within $answer seconds"
sleep 1
xdotool key --window "$window" p
mkdir -p "$scratch/frames"
xdotool windowfocus --sync "$dialog"
# The chooser opens on its recent files, where a typed folder is not taken: home first.
xdotool mousemove $dialog_home click 1
sleep 1
xdotool key --clearmodifiers ctrl+l
sleep 0.5
xdotool type --delay 20 "$scratch/frames/"
xdotool key Return
sleep 1
# A folder chooser opens a typed folder on Return; the next Return picks it.
if xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$dialog"; then xdotool key Return; fi
xdotool mousemove $rest_spot
deadline=$((SECONDS + 120))
until [ -s "$scratch/frames/demo_anim.mp4" ] && ! pgrep -P "$program_pid" ffmpeg >/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the export did not finish within 120 seconds: $(ls "$scratch/frames")"
  sleep 0.5
done
# The export's closing message comes without input; it is drawn all the same.
message_drawn exported 2 || fail "the export's closing message was not drawn"
for i in 1 2 3 4; do
  frame="$scratch/frames/demo_anim_000$i.png"
  [ -s "$frame" ] || fail "frame $i missing: $(ls "$scratch/frames")"
  identify "$frame" >/dev/null 2>&1 || fail "frame $i is not a picture"
done
[ ! -e "$scratch/frames/demo_anim_0005.png" ] || fail "more than four frames"
if command -v ffprobe >/dev/null 2>&1; then
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$scratch/frames/demo_anim.mp4")
  [ "$frames" = 4 ] || fail "the MP4 holds $frames frames, not 4"
fi
same before-export exported-1 "$left_tabs" || fail "a key sent while the dialog was open switched the tab"

# Once a native dialog has been used, the idle window still sleeps: over 5 seconds its CPU time
# (user and system clock ticks from /proc) stays flat and its UI thread hardly ever wakes (its
# voluntary context switches; a 100 ms wake-up would make 50).
# A late frame of the export (its message going) may fall in the first 5 seconds on a busy
# machine: three tries, one of which must be quiet; a wake-up every 100 ms fails them all.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
ui_wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$program_pid/task/$program_pid/status"; }
for _ in 1 2 3; do
  ticks_before=$(cpu_ticks)
  wakeups_before=$(ui_wakeups)
  sleep 5
  idle_ticks=$(($(cpu_ticks) - ticks_before))
  idle_wakeups=$(($(ui_wakeups) - wakeups_before))
  [ "$idle_ticks" -le 2 ] && [ "$idle_wakeups" -le 5 ] && break
done
[ "$idle_ticks" -le 2 ] || fail "the idle window took $idle_ticks CPU ticks in 5 seconds after a native dialog"
[ "$idle_wakeups" -le 5 ] || fail "the idle window woke $idle_wakeups times in 5 seconds after a native dialog"
# Sleeping, it still hands the copied picture to another program that asks for it.
if command -v xclip >/dev/null 2>&1; then
  xdotool key --window "$window" ctrl+c
  sleep 2
  timeout 10 xclip -o -selection clipboard -t image/png >"$scratch/clipboard.png" ||
    fail "the copied picture was not handed to another program"
  identify "$scratch/clipboard.png" >/dev/null 2>&1 || fail "the clipboard held no picture"
fi

# 4. A double click on a preset card applies it: the status bar names the preset.
click $presets_tab 0.005
xdotool mousemove $rest_spot
settle presets 60 || fail "the presets tab did not settle within 60 seconds"
xdotool mousemove $newspaper_card mousedown 1 sleep 0.03 mouseup 1 sleep 0.12 mousedown 1 sleep 0.03 mouseup 1
xdotool mousemove $rest_spot
wait_change presets "$preset_status" "$answer" preset-applied || fail "a double click on a preset card did not apply it"
click $pattern_tab 0.005
xdotool mousemove $rest_spot
settle before-growing 60 || fail "the window did not settle after applying the preset"

# 5. A double click while a reaction-diffusion pattern grows; then Quit ends the program at once (the limit leaves
# room for the menu's own frames on a software GPU beside the growing pattern), its state saved.
tap $mode_combo combo-again "$panel_area" || fail "the Mode combo did not open again"
tap $reaction_entry growing "$panel_area" || fail "picking the reaction-diffusion changed nothing"
# While it grows the frames are slow: a slow double click still fits the canvas again.
# The toolbar stops naming the preset once the new mode is in the history (400 ms after the
# pick, in a frame that comes late beside the growth), which moves the zoom label: the fitted
# reference is taken once the label has moved and rests.
xdotool mousemove $canvas_spot
wait_change before-growing "$zoom_label" "$answer" fitted-growing ||
  fail "the toolbar still named the preset $answer seconds after the mode changed"
steady fitted-growing "$zoom_label" 20 1 || fail "the zoom label did not rest while the pattern grows"
xdotool key plus
wait_change fitted-growing "$zoom_label" "$answer" zoomed-growing ||
  fail "the zoom did not change after + while the pattern grows"
xdotool mousedown 1 sleep 0.06 mouseup 1 sleep 0.2 mousedown 1 sleep 0.06 mouseup 1
wait_same fitted-growing "$zoom_label" "$answer" refitted-growing ||
  fail "a double click while the pattern grows did not fit the canvas"
# Frames come slowly beside the growth on a busy software GPU: the click must not be lost, but
# the menu may take longer than 2 s to be drawn.
tap $file_menu file-menu "$file_menu_area" || fail "the File menu did not open within $answer seconds"
xdotool mousemove $quit_entry
steady quit-hover "$file_menu_area" 20 || fail "the File menu did not settle"
rm -f "$XDG_DATA_HOME/Ondarine/last-state.json"
started=$(date +%s%N)
xdotool mousedown 1 sleep 0.005 mouseup 1
for _ in $(seq 1 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$program_pid" 2>/dev/null && fail "the program still runs 15 seconds after Quit"
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
# A bound on a stuck close only (the time is printed); beside the whole suite a frame can take seconds.
[ "$elapsed_ms" -lt 10000 ] || fail "the program took $elapsed_ms ms to end"
grep -q '"rd"' "$XDG_DATA_HOME/Ondarine/last-state.json" || fail "the last state was not saved at the end"

# 6. A second run with an output four times the picture's size: picking the error diffusion,
# which refuses more than 8 Mpx, shows the message with the pointer resting on the entry.
printf '{"pat": {"mode": "am"}, "img": {"scale": 400}}' >"$XDG_DATA_HOME/Ondarine/last-state.json"
xdotool mousemove $rest_spot
"$program" >"$scratch/program2.out" 2>"$scratch/program2.err" &
program_pid=$!
window=$(program_window "$program_pid" "$scratch/program2.err") || fail "second window: $window"
settle large-start 90 || fail "the second window did not settle"
# The output is four times the picture: its first render holds a busy software GPU for seconds,
# and the frame that opens the list waits for it; the click must not be lost.
tap $mode_combo large-combo "$panel_area" ||
  fail "the Mode combo did not open in the second window within $answer seconds"
xdotool mousemove $dither_entry
sleep 0.5
xdotool mousedown 1 sleep 0.005 mouseup 1
message_drawn dither-refused 3 || fail "the 8 Mpx message was not drawn with the pointer still"
kill "$program_pid" 2>/dev/null || true
echo "window drive check passed (ended $elapsed_ms ms after Quit, $idle_ticks CPU ticks and $idle_wakeups wake-ups idle over 5 s, $escape_retries pop-up clicks tried again)"
