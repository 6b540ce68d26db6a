#!/usr/bin/env bash
# A paste (Ctrl+V) waits for the program that holds the clipboard, here one that answers only
# when the check has seen what it looks for (at the latest after 25 seconds, before GTK gives up
# after 30), under a real window manager (Openbox) on a virtual display, in two runs of the
# program. The paste holds the program's frame, but:
# - "picture": a _NET_WM_PING sent to the window is answered within a few seconds; minimised and
#   restored, the window shows its last frame again (a capture of its area matches the one taken
#   before the paste), not its bare background; and once the holder answers, the picture is
#   pasted (the window's title names it) and the window closes with exit code 0;
# - "close": asked to close as the title bar's close button does, the window is not called hung
#   (no "Not Responding" in its title, no kill prompt) while the paste waits, and once the holder
#   answers the close is carried out: exit code 0, the last state saved after it.
# The Vulkan validation layer watches the runs when it is installed. Skipped (77) without Xvfb,
# xdotool, xprop, xwininfo, openbox, ImageMagick's import and convert, or python3-xlib.
set -euo pipefail
program="$1"
scratch="$2"
check_name=window_paste_slow_clipboard
fail() {
  echo "$check_name check: $*"
  exit 1
}

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib/openbox_check.sh"
openbox_check_start ONDARINE_SLOW_CLIPBOARD_DISPLAY 600 xwininfo import convert
source "$here/lib/window_watch.sh"

# The holder answers every request this long after it came, unless it is told to answer sooner.
holder_delay=25
pasted_title="collage.png — Ondarine"

held() { grep -q "^$1\$" "$root/clipboard.log" 2>/dev/null; }
title() { xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'; }
titled() { [ "$(title)" = "$1" ]; }

# start_run NAME [settled]: the program in a folder of its own (with "settled", once its settled
# frame is captured), and a picture on the clipboard held by the slow holder.
start_run() {
  root="$scratch/$1"
  mkdir -p "$root/data" "$root/home"
  (cd "$root" && HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/home/config" LANG=C.UTF-8 \
    LC_ALL= VK_INSTANCE_LAYERS="$validation" exec "$program" >"$root/out" 2>"$root/err") &
  program_pid=$!
  window=$(program_window "$program_pid" "$root/err") || fail "$1: $window"
  window_hex=$(printf '0x%x' "$window")
  [ "${2:-}" != settled ] || wait_for "$1: a settled frame before the paste" 120 settled
  convert -size 96x64 xc:'#1060D0' -fill '#E0B020' -draw 'circle 48,32 48,12' "$root/held.png"
  # It ends by itself when the display does, with this check.
  "$python" "$here/lib/slow_clipboard.py" "$holder_delay" "$root/clipboard.log" --png "$root/held.png" \
    2>"$root/clipboard.err" &
  holder_pid=$!
  wait_for "$1: the holder owning the clipboard" 30 held owned
}

# answer NAME: the holder answers now; it must not have answered by itself before.
answer() {
  held "answered image/png" && fail "$1: the holder answered before the window was checked ($holder_delay s)"
  kill -USR1 "$holder_pid"
  wait_for "$1: the holder answering" 30 held "answered image/png"
}

# press_paste NAME: Ctrl+V in the window, until the holder is asked for the picture (the keys wait for
# the window's first frames).
press_paste() {
  xdotool windowactivate --sync "$window" 2>>"$root/xdotool.log" || true
  xdotool key --clearmodifiers ctrl+v
  wait_for "$1: the paste asking for the picture" 120 held "asked image/png"
}

# closed_with_exit_0 NAME SECONDS: the program ends within that long, with exit code 0, and the
# validation layer said nothing.
closed_with_exit_0() {
  local deadline=$((SECONDS + $2)) code=0
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1: the close was not carried out within $2 s"
    sleep 0.2
  done
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" -eq 0 ] || fail "$1: exit code $code: $(tail -c 400 "$root/err")"
  if grep -h -m 3 -e 'Validation Error' -e 'VUID-' -e 'THREADING' "$root/out" "$root/err"; then
    fail "$1: the validation layer reported the lines above"
  fi
}

# The picture run: the window answers and shows its last frame while the paste waits; then the
# picture arrives.
start_run picture settled
press_paste picture
"$python" "$here/lib/wm_messages.py" ping "$window" 5 ||
  fail "picture: the window did not answer a ping within 5 s while the paste waited"
minimised_and_restored picture
deadline=$((SECONDS + 10))
until picture_back; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    fail "picture: restored while the paste waited, the window does not show its last frame ($same % of its area as before, $colours colours; captures in $root)"
  fi
  sleep 0.5
done
answer picture
wait_for "picture: the pasted picture's title" 60 titled "$pasted_title"
"$python" "$here/lib/wm_messages.py" close "$window"
closed_with_exit_0 picture 60
echo "picture: ping answered and last frame shown again while the paste waited, then the picture pasted"

# The close run: a close asked while the paste waits is not taken for a hung window, and is
# carried out once the holder has answered.
start_run close
press_paste close
"$python" "$here/lib/wm_messages.py" close "$window"
signs=$(not_called_hung 12) || fail "close: asked to close while the paste waited, the window is called hung: $signs"
kill -0 "$program_pid" 2>/dev/null || fail "close: the program ended while the paste waited: $(tail -c 400 "$root/err")"
touch "$root/before-close"
sleep 1  # a second-granular file system still tells the save apart
answer close
closed_with_exit_0 close 60
[ "$root/data/Ondarine/last-state.json" -nt "$root/before-close" ] || fail "close: the last state was not saved at the close"
echo "close: not called hung while the paste waited, the close carried out after it"
echo "$check_name check passed"
