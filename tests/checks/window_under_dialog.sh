#!/usr/bin/env bash
# The window stays alive under a native dialog, under a real window manager (Openbox) on a
# virtual display, with the open dialog (Ctrl+O) and with the save dialog (Ctrl+Shift+P, one
# PDF) waiting, in one run of the program each. The dialog holds the program's frame, but:
# - a _NET_WM_PING sent to the window is answered within a few seconds;
# - minimised and restored, the window shows its last frame again (a capture of its area matches
#   the one taken before the dialog opened, outside the dialog), not its bare background;
# - asked to close as the title bar's close button does, the window is not called hung: the
#   window manager neither marks its title "Not Responding" nor offers to kill it;
# - and once the dialog is closed with Escape, that close is carried out as any other: exit code
#   0, the last state saved after it. The Vulkan validation layer watches the runs when it is
#   installed. Skipped (77) without Xvfb, xdotool, xprop, xwininfo, openbox, ImageMagick's import
#   or python3-xlib.
set -euo pipefail
program="$1"
scratch="$2"
check_name=window_under_dialog
fail() {
  echo "$check_name check: $*"
  exit 1
}

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/openbox_check.sh"
openbox_check_start ONDARINE_UNDER_DIALOG_DISPLAY 900 xwininfo import
source "$here/lib/window_watch.sh"

# The area the dialog covers on the window's capture, with room for its frame: "X0 Y0 X1 Y1".
dialog_area() {
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "$((DX - X - 40)) $((DY - Y - 60)) $((DX - X + DWIDTH + 40)) $((DY - Y + DHEIGHT + 40))"
}

run_case() {
  local what="$1" keys="$2"
  root="$scratch/$3"
  mkdir -p "$root/data/Ondarine" "$root/home"
  # Two spot inks and the underbase, as the dialog check's document.
  printf '{"pat": {"mode": "am"}, "img": {"mode": "spot", "under": true, "inks": [{"name": "Black", "hex": "#000000", "angle": 15}, {"name": "Blue", "hex": "#0078BF", "angle": 75}]}}' \
    >"$root/data/Ondarine/last-state.json"
  # Started in its own folder, where the dialogs open.
  (cd "$root" && HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/home/config" LANG=C.UTF-8 \
    LC_ALL= VK_INSTANCE_LAYERS="$validation" exec "$program" >"$root/out" 2>"$root/err") &
  program_pid=$!
  window=$(program_window "$program_pid" "$root/err") || fail "$what: $window"
  window_hex=$(printf '0x%x' "$window")
  wait_for "$what: a settled frame before the dialog" 120 settled

  dialog=$(open_dialog "$window" "$keys") || fail "$keys opened no $what within 60 seconds"
  sleep 1

  # (a) The window manager's ping is answered.
  "$python" "$here/lib/wm_messages.py" ping "$window" 5 || fail "$what: the window did not answer a ping within 5 s"

  # (c) Minimised and restored, the window shows its last frame again.
  minimised_and_restored "$what"
  local deadline=$((SECONDS + 10))
  # shellcheck disable=SC2046
  until picture_back $(dialog_area); do
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "$what: restored under the dialog, the window does not show its last frame ($same % of its area outside the dialog as before, $colours colours; captures in $root)"
    fi
    sleep 0.5
  done

  # (b) Asked to close as the title bar does: the window manager pings the window meanwhile and
  # would call it hung after a few seconds without an answer.
  "$python" "$here/lib/wm_messages.py" close "$window"
  local signs
  signs=$(not_called_hung 12 "$dialog") || fail "$what: asked to close under the dialog, the window is called hung: $signs"
  kill -0 "$program_pid" 2>/dev/null || fail "$what: the program ended under its dialog: $(tail -c 400 "$root/err")"
  managed_windows | grep -qx "$dialog" || fail "$what: the dialog went away with the close request"

  # Closing the dialog lets the close through, as any close: saved, exit code 0.
  touch "$root/before-close"
  sleep 1  # a second-granular file system still tells the save apart
  xdotool windowactivate --sync "$dialog" 2>>"$root/xdotool.log" || true
  xdotool key Escape
  deadline=$((SECONDS + 60))
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: the close asked under the dialog was not carried out within 60 s of its end"
    sleep 0.2
  done
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" -eq 0 ] || fail "$what: exit code $code: $(tail -c 400 "$root/err")"
  [ "$root/data/Ondarine/last-state.json" -nt "$root/before-close" ] || fail "$what: the last state was not saved at the close"
  if grep -h -m 3 -e 'Validation Error' -e 'VUID-' -e 'THREADING' "$root/out" "$root/err"; then
    fail "$what: the validation layer reported the lines above"
  fi
  echo "$what: ping answered, last frame shown again after a restore, close carried out after the dialog"
}

run_case "open dialog" ctrl+o open
run_case "save dialog" ctrl+shift+p save
echo "$check_name check passed"
