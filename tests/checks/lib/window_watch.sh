# Sourced by the window checks that watch the program's window, under a window manager, while
# its UI thread waits (a native dialog, a paste). The check sets `window` (the window's id),
# `window_hex` (the same as "0x..."), `program_pid`, `root` (the run's folder, the program's error
# output in $root/err), `python` and `here`, and defines `fail`.

# wait_for WHAT SECONDS COMMAND...: until the command succeeds, while the program runs.
wait_for() {
  local what="$1" seconds="$2" deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting for $what: $(tail -c 400 "$root/err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within $seconds s"
    sleep 0.2
  done
}

# capture FILE: the window's area of the screen, as a binary PPM.
capture() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -depth 8 "ppm:$1" 2>>"$root/import.log"
}

# Two captures a second apart that are the same but for a few pixels in a thousand, in more than
# a handful of colours: the window has drawn its settled frame (kept in $root/before.ppm). A busy
# indicator or a progress figure may still change (on a busy machine the work it shows can last
# minutes); the bare background before the first frame is not taken for it.
settled() {
  local same="" colours=""
  capture "$root/before.ppm"
  sleep 1
  capture "$root/again.ppm"
  read -r same colours < <("$python" "$here/lib/same_picture.py" "$root/before.ppm" "$root/again.ppm" \
    2>>"$root/compare.log")
  [ "$colours" -gt 8 ] 2>/dev/null && awk -v same="$same" 'BEGIN { exit !(same >= 99.9) }'
}

iconic() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
viewable() { xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# picture_back [X0 Y0 X1 Y1]: the settled frame shown again: most of the window's area (outside
# the rectangle, when one is given) as in $root/before.ppm, in more than a handful of colours (the
# bare background is one). Sets `same` (percent) and `colours`.
picture_back() {
  capture "$root/restored.ppm"
  read -r same colours < <("$python" "$here/lib/same_picture.py" "$root/before.ppm" "$root/restored.ppm" "$@" \
    2>>"$root/compare.log")
  [ "${same%.*}" -ge 97 ] 2>/dev/null && [ "$colours" -gt 8 ]
}

# minimised_and_restored WHAT: minimises the window and shows it again.
minimised_and_restored() {
  xdotool windowminimize --sync "$window"
  wait_for "$1: the window iconified" 20 iconic
  sleep 1
  xdotool windowactivate "$window" 2>>"$root/xdotool.log" || true
  wait_for "$1: the window shown again" 20 viewable
}

# hung_signs [WINDOW...]: the signs of a window called hung, one a line (none: no sign). Openbox
# adds "Not Responding" (or "Killing...") to the title it shows and opens a prompt of its own, a
# managed window beside the program's and the given ones ("0x...").
hung_signs() {
  local window_id others=(-e "$window_hex")
  for window_id in "$@"; do others+=(-e "$window_id"); done
  xprop -id "$window" _NET_WM_VISIBLE_NAME 2>/dev/null | grep -e 'Not Responding' -e 'Killing' || true
  managed_windows | grep -vx "${others[@]}" | sed 's/^/another window: /' || true
}

# not_called_hung SECONDS [WINDOW...]: watches for hung_signs for that long; prints them and
# returns 1 at the first.
not_called_hung() {
  local signs="" deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.5
    signs=$(hung_signs "$@")
    [ -z "$signs" ] || { echo "$signs"; return 1; }
  done
}
