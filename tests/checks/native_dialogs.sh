#!/usr/bin/env bash
# The native dialogs under a window manager (openbox), opened with the keyboard as a user does
# (xdotool): the open dialog (Ctrl+O), the save dialog (Ctrl+Shift+P, one PDF) and the folder
# picker (Ctrl+S on a document of three plates, titled in the interface's language). Each belongs
# to the program's window: it names the window as WM_TRANSIENT_FOR and is modal, and when the
# user then activates the window (as the task bar does) and clicks its title bar, the dialog
# stays stacked above the window and keeps the keyboard: Escape typed next closes it. A dialog of
# its own would fall behind the window, which then shows a dead picture and takes no keys.
# Skipped (77) without Xvfb, xdotool, xprop or openbox.
set -euo pipefail
program="$1"
scratch="$2"
check_name=native_dialogs
fail() {
  echo "$check_name check: $*"
  exit 1
}
source "$(dirname "$0")/lib/program_window.sh"
source "$(dirname "$0")/lib/dialogs.sh"

for tool in Xvfb xdotool xprop openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
own_display ONDARINE_DIALOGS_DISPLAY 300 "$program" "$scratch"

mkdir -p "$scratch"
source "$(dirname "$0")/lib/window_manager.sh"
start_window_manager "$scratch/openbox.log" || fail "openbox did not start"
wm_pid=$manager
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
window_hex=$(printf '0x%x' "$window")
sleep 2

# A point of the window's title bar outside the dialog's frame.
title_bar_point() {
  local dialog="$1" top
  top=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | cut -d, -f3 | tr -d ' ')
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local y=$((Y - top / 2)) x
  for x in $((X + WIDTH / 4)) $((X + WIDTH * 3 / 4)) $((X + 40)); do
    if [ "$x" -lt $((DX - 10)) ] || [ "$x" -gt $((DX + DWIDTH + 10)) ] || [ "$y" -lt $((DY - 40)) ] ||
      [ "$y" -gt $((DY + DHEIGHT + 10)) ]; then
      echo "$x $y"
      return 0
    fi
  done
  return 1
}

check_dialog() {
  local what="$1" keys="$2" title="${3:-}" dialog faults=()
  dialog=$(open_dialog "$window" "$keys") || fail "$keys opened no $what within 60 seconds"
  sleep 1
  if [ -n "$title" ]; then
    [ "$(xdotool getwindowname "$dialog")" = "$title" ] || fail "the $what is titled \"$(xdotool getwindowname "$dialog")\""
  fi
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "# $window_hex\$" ||
    faults+=("the $what does not name the window as WM_TRANSIENT_FOR ($(xprop -id "$dialog" WM_TRANSIENT_FOR))")
  xprop -id "$dialog" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || faults+=("the $what is not modal")

  # The task bar's way: the window is activated.
  xdotool windowactivate "$window" 2>/dev/null || true
  sleep 1
  stacked_above "$dialog" "$window_hex" || faults+=("the window, once activated, is stacked above the $what")

  # The pointer's way: a click on the window's title bar.
  local point
  point=$(title_bar_point "$dialog") || fail "the $what covers the window's whole title bar"
  # shellcheck disable=SC2086
  xdotool mousemove --sync $point click 1
  sleep 1
  stacked_above "$dialog" "$window_hex" || faults+=("the window, once its title bar is clicked, is stacked above the $what")

  # The keyboard goes to the dialog, not to the window that waits for it.
  xdotool key Escape
  unmanaged "$dialog" || faults+=("Escape typed after the click did not reach the $what")
  [ "${#faults[@]}" -eq 0 ] || fail "$(printf '%s; ' "${faults[@]}")"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$scratch/program.err")"
}

check_dialog "open dialog" ctrl+o
check_dialog "save dialog" ctrl+shift+p
check_dialog "folder dialog" ctrl+s "Choisir un dossier"
echo "native dialogs check passed"
