#!/usr/bin/env bash
# The display lost under the running window: the X server ends while the program idles, while
# a reaction-diffusion pattern grows on the GPU, after a copy to the clipboard started the
# desktop toolkit (GTK, which brings a handler of its own for a lost display), and while GTK's
# open dialog waits for an answer. Each time the program writes what a close
# writes (its last state, its settings and the window's store), says on standard error that the
# display was lost and ends with exit code 1. A screenshot run that loses its display in the
# middle of an animation export ends the same way and leaves no private folder behind (its
# store went there, with nothing of the user's touched). Each run has a display of its own,
# ended by the check; the time from the server's end to the program's is printed.
set -euo pipefail
program="$1"
scratch="$2"
check_name=window_display_lost
fail() {
  echo "$check_name check: $*"
  exit 1
}
here="$(cd "$(dirname "$0")" && pwd)"

for tool in Xvfb xdotool xprop openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done
python=/usr/bin/python3
"$python" -c "import Xlib" 2>/dev/null || { echo "$check_name check: no python3-xlib, skipped"; exit 77; }

source "$here/lib/validation_layer.sh"
validation=$(validation_layer)

# Inside a run's display (with_x.sh gives the server's id): start, wait, end the display, look.
if [ "${3:-}" = "--inside" ]; then
  run="$4"
  mode=am
  [ "$run" = growing ] && mode=rd
  root="$scratch"
  source "$here/lib/window_manager.sh"
  end_on_exit
  start_window_manager "$root/openbox.log" || fail "$run: the window manager did not start"
  data="$root/data/Ondarine"
  # Ends the display under the program and waits for it to end as a lost display ends it: exit 1
  # and the line on standard error; `started` and `ended` time it.
  lose_display() {
    started=$(date +%s%N)
    kill -TERM "$X_SERVER_PID"
    local deadline=$((SECONDS + 60))
    while kill -0 "$program_pid" 2>/dev/null; do
      [ "$SECONDS" -lt "$deadline" ] || fail "$run: still running 60 s after the display was lost"
      sleep 0.01
    done
    ended=$(date +%s%N)
    local code=0
    wait "$program_pid" || code=$?
    program_pid=""
    [ "$code" -eq 1 ] || fail "$run: exit code $code, not 1: $(tail -c 400 "$root/err")"
    grep -qx "Error: fenêtre : l'affichage a été perdu" "$root/err" || fail "$run: no display-lost line: $(tail -c 400 "$root/err")"
  }
  mkdir -p "$data" "$root/home"
  if [ "$run" = screenshot ]; then
    # An export of 300 frames keeps the run from its capture while the display goes.
    printf '{"pat": {"mode": "am"}, "batch": {"animDur": 30.0, "animFps": 10.0}}' >"$root/anim.json"
    mkdir -p "$root/tmp"
    TMPDIR="$root/tmp" HOME="$root/home" XDG_DATA_HOME="$root/data" LANG=en_US.UTF-8 LC_ALL= \
      VK_INSTANCE_LAYERS="$validation" "$program" --screenshot="$root/shot.png" --size=1360x860 \
      --project="$root/anim.json" --anim-out="$root/frames" >"$root/out" 2>"$root/err" &
    program_pid=$!
    private() { find "$root/tmp" -mindepth 1 -maxdepth 1 -name 'ondarine-shot-*' | head -n 1; }
    deadline=$((SECONDS + 120))
    until [ -n "$(private)" ] && [ -s "$root/frames/demo_anim_0002.png" ]; do
      kill -0 "$program_pid" 2>/dev/null || fail "$run: the program ended at start: $(tail -c 400 "$root/err")"
      [ "$SECONDS" -lt "$deadline" ] || fail "$run: no private folder and first frames within 120 s"
      sleep 0.1
    done
    lose_display
    [ -z "$(private)" ] || fail "$run: the private folder was left behind, holding: $(ls -A "$(private)" | tr '\n' ' ')"
    [ -z "$(ls -A "$data")" ] || fail "$run: the screenshot run wrote into the user's data: $(ls -A "$data")"
    [ ! -e "$root/shot.png" ] || fail "$run: a capture was written"
    echo "$run: ended $(((ended - started) / 1000000)) ms after the display was lost, its private folder removed"
    exit 0
  fi
  seed="{\"pat\": {\"mode\": \"$mode\"}}"
  printf '%s' "$seed" >"$data/last-state.json"
  HOME="$root/home" XDG_DATA_HOME="$root/data" LANG=en_US.UTF-8 LC_ALL= VK_INSTANCE_LAYERS="$validation" \
    "$program" >"$root/out" 2>"$root/err" &
  program_pid=$!
  deadline=$((SECONDS + 60))
  until xdotool search --onlyvisible --name 'demo\.png' >/dev/null 2>&1; do
    kill -0 "$program_pid" 2>/dev/null || fail "$run: the program ended at start: $(tail -c 400 "$root/err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "$run: no first frame within 60 s"
    sleep 0.1
  done
  if [ "$run" = growing ]; then
    until cat /proc/"$program_pid"/task/*/comm 2>/dev/null | grep -q '^ondarine-patter'; do
      [ "$SECONDS" -lt "$deadline" ] || fail "$run: no pattern job started"
      sleep 0.05
    done
  fi
  if [ "$run" = copied ]; then
    window=$(xdotool search --onlyvisible --name 'demo\.png' | head -n 1)
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key ctrl+c
    owner() {
      "$python" -c "from Xlib import display
d = display.Display()
owner = d.get_selection_owner(d.intern_atom('CLIPBOARD'))
print(getattr(owner, 'id', owner))"
    }
    until [ "$(owner)" != 0 ]; do
      [ "$SECONDS" -lt "$deadline" ] || fail "$run: the copy did not reach the clipboard"
      sleep 0.1
    done
    sleep 1  # the frames that follow the copy
  fi
  if [ "$run" = dialog ]; then
    source "$here/lib/dialogs.sh"
    window=$(xdotool search --onlyvisible --name 'demo\.png' | head -n 1)
    open_dialog "$window" ctrl+o >/dev/null || fail "$run: the open dialog did not appear"
  fi
  # Well within the first auto-save: whatever is on disk now was written by the loss.
  [ ! -e "$data/settings.json" ] && [ ! -e "$data/app.ron" ] || fail "$run: files written before the display was lost"

  lose_display
  [ -s "$data/settings.json" ] || fail "$run: the settings were not written"
  grep -q 'window_x' "$data/app.ron" || fail "$run: the window's store was not written"
  [ "$(cat "$data/last-state.json")" != "$seed" ] && grep -q "\"mode\": \"$mode\"" "$data/last-state.json" ||
    fail "$run: the last state was not written"
  echo "$run: saved and ended $(((ended - started) / 1000000)) ms after the display was lost"
  exit 0
fi

rm -rf "$scratch"
mkdir -p "$scratch"
for run in idle growing copied dialog screenshot; do
  mkdir -p "$scratch/$run"
  timeout 300 bash "$here/lib/with_x.sh" --screen 1600x1000x24 bash "$0" "$program" "$scratch/$run" --inside "$run" ||
    fail "$run: the run failed (code $?)"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$check_name check passed: the display lost while idle, while a pattern grows, after a copy, in a dialog and in a screenshot run saved and ended the program"
