#!/usr/bin/env bash
# The folder picker under a window manager, opened with the keyboard as a user does (xdotool):
# Ctrl+S on a document of three plates asks for a folder in a dialog titled in the interface's
# language, which Escape closes. Skipped (77) without Xvfb, xdotool or the openbox window manager.
set -euo pipefail
program="$1"
scratch="$2"
check_name=native_dialogs
fail() {
  echo "$check_name check: $*"
  exit 1
}
source "$(dirname "$0")/lib/program_window.sh"

for tool in Xvfb xdotool openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
own_display ONDARINE_DIALOGS_DISPLAY 300 "$program" "$scratch"

mkdir -p "$scratch"
openbox >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config"
export LANG=C.UTF-8  # not "en": French texts
unset LC_ALL
mkdir -p "$XDG_DATA_HOME/Ondarine" "$XDG_CONFIG_HOME"
# Two spot inks and the underbase: a plate export writes three files, into a folder.
printf '{"pat": {"mode": "am"}, "img": {"mode": "spot", "under": true, "inks": [{"name": "Black", "hex": "#000000", "angle": 15}, {"name": "Blue", "hex": "#0078BF", "angle": 75}]}}' \
  >"$XDG_DATA_HOME/Ondarine/last-state.json"

"$program" >"$scratch/program.out" 2>"$scratch/program.err" &
program_pid=$!
trap 'kill "$program_pid" "$wm_pid" 2>/dev/null || true' EXIT

window=$(program_window "$program_pid" "$scratch/program.err") || fail "$window"
sleep 2

# A visible window other than the program's own, or nothing.
other_window() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$window" | head -n 1 || true; }
# Sends the keys to the program's window until a dialog shows (the export waits for a finished
# render).
open_dialog() {
  local keys="$1" dialog=""
  for _ in $(seq 1 30); do
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$keys"
    for _ in $(seq 1 10); do
      dialog=$(other_window)
      [ -n "$dialog" ] && { echo "$dialog"; return 0; }
      sleep 0.2
    done
  done
  return 1
}
wait_closed() {
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.2
  done
  return 1
}

# Ctrl+S on three plates asks for a folder, in French.
dialog=$(open_dialog ctrl+s) || fail "Ctrl+S opened no folder dialog within 60 seconds"
sleep 1
title=$(xdotool getwindowname "$dialog")
[ "$title" = "Choisir un dossier" ] || fail "the folder dialog is titled \"$title\""
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key Escape
wait_closed "$dialog" || fail "Escape did not close the folder dialog"

kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$scratch/program.err")"
echo "native dialogs check passed"
