#!/usr/bin/env bash
# A paste (Ctrl+V) waits for the program that holds the clipboard, here one that answers only
# when the check has seen what it looks for (at the latest after 25 seconds, before the paste
# gives up after 30), under a real window manager (Openbox) on a virtual display, in four runs of
# the program. The paste holds the program's frame, but:
# - "picture": a _NET_WM_PING sent to the window is answered within a few seconds; minimised and
#   restored, the window shows its last frame again (a capture of its area matches the one taken
#   before the paste), not its bare background; and once the holder answers, the picture is
#   pasted (the window's title names it) and the window closes with exit code 0;
# - "close": asked to close as the title bar's close button does, the window is not called hung
#   (no "Not Responding" in its title, no kill prompt) while the paste waits, and once the holder
#   answers the close is carried out: exit code 0, the last state saved after it;
# - "hung": with a holder that takes the clipboard and then reads nothing (a hung program), the
#   paste holds the window for one wait only (under 45 s from Ctrl+V: the time until a capture
#   that still showed the menu closed began, less what a later click takes to show the menu, so
#   that neither slow captures nor slow drawing on a busy machine count; the holder, let go,
#   finds it was asked once, not once for every picture type) and pastes nothing; a click on the
#   File menu made while it waited opens the menu once it is over; Escape then closes the menu
#   and a later click opens it again (captures: hung-menu.ppm, hung-again.ppm);
# - "menu": a click on the File menu made while the holder takes 8 s to answer is carried out
#   after the paste: the picture is pasted and the menu is open, and Escape closes it (captures:
#   menu-open.ppm, then menu-closed.ppm after Escape).
# The Vulkan validation layer watches the runs when it is installed. Skipped (77) without Xvfb,
# xdotool, xprop, xwininfo, openbox, ImageMagick's import, convert and compare, or python3-xlib.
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
openbox_check_start ONDARINE_SLOW_CLIPBOARD_DISPLAY 900 xwininfo import convert compare
source "$here/lib/window_watch.sh"

# The holder answers every request this long after it came, unless it is told to answer sooner.
holder_delay=25
# Beyond the holder's life: it never answers.
never=100000
# Where the File menu's title is in the window, and a part of the menu's drop-down that lies over
# the left panel, which a paste leaves as it is (not over the tabs, the toolbar or the canvas).
file_menu="137 15"
menu_area="180x160+130+120"
pasted_title="collage.png — Ondarine"

held() { grep -q "^$1\$" "$root/clipboard.log" 2>/dev/null; }
title() { xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'; }
titled() { [ "$(title)" = "$1" ]; }

# start_run NAME [settled [DELAY [OPTION...]]]: the program in a folder of its own (with
# "settled", once its settled frame is captured), and a picture on the clipboard held by the slow
# holder, which gives the picture after DELAY seconds ($holder_delay by default) and the list of
# what it holds at once; the OPTIONs go to the holder (lib/slow_clipboard.py).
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
  "$python" "$here/lib/slow_clipboard.py" "${3:-$holder_delay}" "$root/clipboard.log" --png "$root/held.png" \
    "${@:4}" 2>"$root/clipboard.err" &
  holder_pid=$!
  wait_for "$1: the holder owning the clipboard" 30 held owned
}

# answer NAME: the holder answers now; it must not have answered by itself before.
answer() {
  held "answered image/png" && fail "$1: the holder answered before the window was checked ($holder_delay s)"
  kill -USR1 "$holder_pid"
  wait_for "$1: the holder answering" 30 held "answered image/png"
}

# press_paste NAME [ASKED]: Ctrl+V in the window, until the holder is asked for the picture (or
# what ASKED names; "-": no wait; the keys wait for the window's first frames). `pressed` is when
# the keys went.
press_paste() {
  # Keys go to the window that has the focus: once the manager has given it to this one.
  wait_for "$1: the window active" 60 active
  pressed=$SECONDS
  xdotool key --clearmodifiers ctrl+v
  [ "${2:-}" = - ] || wait_for "$1: the paste asking the holder" 120 held "${2:-asked image/png}"
}

# active: asks the manager to activate the window; true once it is the active one.
active() {
  xdotool windowactivate "$window" 2>>"$root/xdotool.log" || true
  [ "$(xdotool getactivewindow 2>>"$root/xdotool.log")" = "$window" ]
}

# click_file_menu: a click on the File menu's title, as a user's.
click_file_menu() { xdotool mousemove --window "$window" $file_menu click 1; }

# area_differs A B: whether the menu's area differs between two captures (PPM files in $root).
area_differs() {
  local count
  count=$(compare -metric AE "$root/$1[$menu_area]" "$root/$2[$menu_area]" null: 2>&1 || true)
  [ "$count" != 0 ]
}

# menu_open_in NAME: a capture now ($root/NAME) shows the menu's area otherwise than before the
# paste ($root/before.ppm): the menu is open.
menu_open_in() {
  capture "$root/$1"
  area_differs before.ppm "$1"
}

# menu_opened_in NAME: as menu_open_in; while the menu shows closed, `closed_at` is when the
# capture that showed it so began. The window was held at least until then: what the program did,
# not how long the screen took to capture.
menu_opened_in() {
  local began=$SECONDS
  menu_open_in "$1" && return 0
  closed_at=$began
  return 1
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
start_run close settled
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

# The hung run: the holder takes the clipboard and then reads nothing more, as a hung program.
# The paste waits once and gives up; the click made meanwhile opens the menu then, and the window
# goes on taking input. Let go afterwards, the holder reads what it was asked.
start_run hung settled "$never" --targets-too --hung
press_paste hung -
sleep 3
click_file_menu
closed_at=$SECONDS
wait_for "hung: the File menu opened by the click made during the paste" 300 menu_opened_in hung-menu.ppm
closed_for=$((closed_at - pressed))
seen_open=$((SECONDS - pressed))
kill -USR2 "$holder_pid"
sleep 2
asked=$(grep -c '^asked' "$root/clipboard.log" || true)
[ "$asked" -eq 1 ] || fail "hung: the holder was asked $asked times: $(tr '\n' ' ' <"$root/clipboard.log")"
titled "$pasted_title" && fail "hung: a picture was pasted from a holder that never answered"
xdotool key Escape
wait_for "hung: Escape closing the menu" 60 eval '! menu_open_in hung-closed.ppm'
clicked=$SECONDS
click_file_menu
wait_for "hung: a later click opening the menu" 60 menu_open_in hung-again.ppm
# What the machine takes now from a click to a capture of the open menu, no paste waiting, is not
# the paste's: on a busy machine drawing the menu alone can take many seconds.
menu_drawn_in=$((SECONDS - clicked))
held_for=$((closed_for - menu_drawn_in))
echo "hung: the menu still closed $closed_for s after Ctrl+V (seen open after $seen_open s), a later click's menu drawn within $menu_drawn_in s: the paste held the window for $held_for s at least; the holder was asked $asked time(s)"
[ "$held_for" -lt 45 ] || fail "hung: the paste held the window for $held_for s, more than one wait"
"$python" "$here/lib/wm_messages.py" close "$window"
closed_with_exit_0 hung 60
echo "hung: the paste gave up after one wait, the click made meanwhile carried out after it"

# The menu run: the holder answers after 8 s; a click on the File menu made while the paste waits
# opens the menu once the picture is pasted.
start_run menu settled 8
press_paste menu
click_file_menu
wait_for "menu: the pasted picture's title" 120 titled "$pasted_title"
wait_for "menu: the File menu opened by the click made while the paste waited" 60 menu_open_in menu-open.ppm
xdotool key Escape
wait_for "menu: Escape closing the menu" 60 eval '! menu_open_in menu-closed.ppm'
"$python" "$here/lib/wm_messages.py" close "$window"
closed_with_exit_0 menu 60
echo "menu: the click made while the paste waited opened the menu after it"
echo "$check_name check passed"
