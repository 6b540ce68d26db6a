#!/usr/bin/env bash
# Closing the window as a user does: under a real window manager (Openbox) on a virtual
# display, a click on the title bar's close button ends the program every time, many times in
# a row, with the window idle and while a reaction-diffusion job grows on the GPU. Before the
# window manager starts, the close helper of the window checks (a WM_DELETE_WINDOW request sent
# straight to the window) is acted on every time too. Each close is timed from the request to
# the process's end (the figures are printed; the limit is generous for a software GPU on a
# busy machine). The Vulkan validation layer watches the runs when it is installed: its
# thread-safety checks see a wait on the device beside a job's submission.
set -euo pipefail
program="$1"
scratch="$2"
check_name=window_close
fail() {
  echo "$check_name check: $*"
  exit 1
}

for tool in Xvfb xdotool xwininfo xprop openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done
python=/usr/bin/python3
"$python" -c "import Xlib" 2>/dev/null || { echo "$check_name check: no python3-xlib, skipped"; exit 77; }
here="$(cd "$(dirname "$0")" && pwd)"

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
own_display ONDARINE_CLOSE_DISPLAY 900 "$program" "$scratch"
mkdir -p "$scratch"

helper_runs=24
idle_runs=12
job_runs=4
first_frame_seconds=60
# Only a bound on a stuck close: the suite runs this beside GPU tests that oversubscribe the
# cores, where a software GPU's start-up frame alone can take seconds. The close's own time is
# printed here and measured on a quiet machine by the window benchmark.
close_limit_ms=10000

source "$here/lib/window_manager.sh"
end_on_exit

source "$here/lib/validation_layer.sh"
validation=$(validation_layer)
[ -n "$validation" ] || echo "$check_name check: no validation layer, the runs go unwatched"

# start_program ROOT MODE: starts the program on a data folder of its own whose last state has
# the pattern MODE.
start_program() {
  local root="$1" mode="$2"
  mkdir -p "$root/data/Ondarine" "$root/home"
  printf '{"pat": {"mode": "%s"}}' "$mode" >"$root/data/Ondarine/last-state.json"
  HOME="$root/home" XDG_DATA_HOME="$root/data" LANG=en_US.UTF-8 LC_ALL= VK_INSTANCE_LAYERS="$validation" \
    "$program" >"$root/out" 2>"$root/err" &
  program_pid=$!
}

# wait_end NAME STARTED_NS ROOT: waits for the program to end after a close request made at
# STARTED_NS, within the limit, with exit code 0 and nothing from the validation layer.
wait_end() {
  local name="$1" started="$2" root="$3" ended
  while kill -0 "$program_pid" 2>/dev/null; do
    ended=$(date +%s%N)
    if [ $(((ended - started) / 1000000)) -gt $((close_limit_ms * 5)) ]; then
      import -window root "$root/not-closed.png" 2>/dev/null || true
      fail "$name: still running $((close_limit_ms * 5)) ms after the close request"
    fi
    sleep 0.01
  done
  ended=$(date +%s%N)
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  local elapsed_ms=$(((ended - started) / 1000000))
  echo "$name: ended $elapsed_ms ms after the close request"
  [ "$code" -eq 0 ] || fail "$name: exit code $code: $(tail -c 400 "$root/err")"
  [ "$elapsed_ms" -le "$close_limit_ms" ] || fail "$name: took $elapsed_ms ms to end (limit $close_limit_ms)"
  if grep -h -m 3 -e 'Validation Error' -e 'THREADING' -e 'VUID-' "$root/out" "$root/err"; then
    fail "$name: the validation layer reported the lines above"
  fi
  return 0
}

# close_once NAME MODE NEEDS_JOB: starts the program, waits for its first frame (the title
# names the document) and, when NEEDS_JOB, for a render job's thread; then clicks the close
# button of the window manager's title bar and waits for the process to end.
close_once() {
  local name="$1" mode="$2" needs_job="$3"
  local root="$scratch/$name"
  start_program "$root" "$mode"

  local window="" deadline=$((SECONDS + first_frame_seconds))
  while [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --name 'demo\.png' 2>/dev/null | head -n 1 || true)
    kill -0 "$program_pid" 2>/dev/null || fail "$name: the program ended at start: $(tail -c 400 "$root/err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "$name: no first frame within $first_frame_seconds s"
    [ -n "$window" ] || sleep 0.1
  done
  if [ "$needs_job" = yes ]; then
    while ! cat /proc/"$program_pid"/task/*/comm 2>/dev/null | grep -q '^ondarine-\(patter\|tile\|plate\|flow\)'; do
      [ "$SECONDS" -lt "$deadline" ] || fail "$name: no render job started"
      sleep 0.05
    done
  fi

  # The close button sits at the right end of the title bar, above the window's inner area.
  local info left top width extents right_border title_height
  info=$(xwininfo -id "$window")
  left=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  top=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  width=$(awk '/Width:/ {print $2}' <<<"$info")
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r _ right_border title_height _ <<<"$extents"
  [ "${title_height:-0}" -gt 8 ] || fail "$name: the window has no title bar ($extents)"
  local started
  started=$(date +%s%N)
  xdotool mousemove $((left + width + right_border - 12)) $((top - title_height / 2 - 1)) click 1
  wait_end "$name" "$started" "$root"
}

# The close helper's request, once per run and never repeated, with no window manager.
for i in $(seq 1 "$helper_runs"); do
  root="$scratch/helper-$i"
  start_program "$root" am
  "$python" "$here/lib/close_window.py" "$program_pid" "$first_frame_seconds" "demo.png" ||
    fail "helper-$i: no first frame within $first_frame_seconds s"
  wait_end "helper-$i" "$(date +%s%N)" "$root"
done

start_window_manager "$scratch/openbox.log" || fail "the window manager did not start"

for i in $(seq 1 "$idle_runs"); do close_once "idle-$i" am no; done
for i in $(seq 1 "$job_runs"); do close_once "growing-$i" rd yes; done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); validation: ${validation:-off}"
echo "$check_name check passed: $helper_runs closes by the helper's request, $idle_runs idle closes and $job_runs closes while a job grows by the title bar's button"
