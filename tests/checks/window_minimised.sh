#!/usr/bin/env bash
# A minimised window keeps its work going: the animation export of a screenshot run, under a
# real window manager (Openbox) on a virtual display, writes its frames to the last while the
# window is iconified; shown again, the run ends with its capture and exit code 0. The frames
# written over 5 seconds shown and minimised are printed. The Vulkan validation layer watches
# the run when it is installed.
set -euo pipefail
program="$1"
scratch="$2"
check_name=window_minimised
fail() {
  echo "$check_name check: $*"
  exit 1
}

for tool in Xvfb xdotool xprop openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
own_display ONDARINE_MINIMISED_DISPLAY 600 "$program" "$scratch"
mkdir -p "$scratch"
source "$(dirname "$0")/lib/window_manager.sh"

end_on_exit

source "$(dirname "$0")/lib/validation_layer.sh"
validation=$(validation_layer)
[ -n "$validation" ] || echo "$check_name check: no validation layer, the run goes unwatched"

start_window_manager "$scratch/openbox.log" || fail "the window manager did not start: $(tail -c 400 "$scratch/openbox.log")"

# 300 frames of ordered dots, which render at once: the export's pace is the frames' own.
printf '{"pat": {"mode": "am"}, "batch": {"animDur": 30.0, "animFps": 10.0}}' >"$scratch/anim.json"
frames="$scratch/frames"
total=300
mkdir -p "$scratch/home"
HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" LANG=en_US.UTF-8 LC_ALL= VK_INSTANCE_LAYERS="$validation" \
  "$program" --screenshot="$scratch/shot.png" --size=1360x860 --lang=en --project="$scratch/anim.json" \
  --anim-out="$frames" >"$scratch/out" 2>"$scratch/err" &
program_pid=$!

written() { find "$frames" -name 'demo_anim_*.png' 2>/dev/null | wc -l; }
iconic() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
# wait_for DESCRIPTION SECONDS COMMAND...: until the command succeeds, while the program runs.
wait_for() {
  local what="$1" limit="$2" deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting for $what: $(tail -c 400 "$scratch/err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within $limit s ($(written) of $total frames written)"
    sleep 0.1
  done
}
at_least() { [ "$(written)" -ge "$1" ]; }

window=""
find_window() {
  window=$(xdotool search --onlyvisible --name 'demo\.png' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ]
}
wait_for "shown window" 60 find_window
wait_for "first frames of the export" 120 at_least 2

shown_from=$(written)
sleep 5
shown=$(($(written) - shown_from))

# xdotool returns once the window is unmapped; Openbox marks it iconic (WM_STATE) only after that.
xdotool windowminimize --sync "$window"
wait_for "iconic mark (WM_STATE) on the minimised window" 60 iconic
minimised_from=$(written)
[ "$minimised_from" -lt "$total" ] || fail "the export ended before the window was minimised"
sleep 5
minimised=$(($(written) - minimised_from))
echo "frames written in 5 s: $shown shown, $minimised minimised (load $(cut -d' ' -f1-3 /proc/loadavg))"
# The export goes on to its last frame while the window stays iconified.
wait_for "last frame while minimised" 300 at_least "$total"
iconic || fail "the window was shown again while the export ran"

xdotool windowactivate --sync "$window" 2>>"$scratch/xdotool.log"
deadline=$((SECONDS + 300))
while kill -0 "$program_pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the run did not end within 300 s of the window's return"
  sleep 0.2
done
code=0
wait "$program_pid" || code=$?
program_pid=""
[ "$code" -eq 0 ] || fail "exit code $code: $(tail -c 600 "$scratch/err")"
grep -q "^capture $scratch/shot.png " "$scratch/out" || fail "no capture line: $(tail -c 400 "$scratch/out")"
[ "$(written)" -eq "$total" ] || fail "$(written) frames written of $total"
if command -v ffmpeg >/dev/null 2>&1; then
  [ -s "$frames/demo_anim.mp4" ] || fail "no MP4"
fi
if grep -h -m 3 -e 'Validation Error' -e 'VUID-' -e 'THREADING' "$scratch/out" "$scratch/err"; then
  fail "the validation layer reported the lines above"
fi
echo "$check_name check passed: the export ran to its end while the window was minimised"
