# Sourced by the checks that open native dialogs under a window manager.
# managed_windows [PROPERTY]: the windows the window manager manages, as "0x..." ids, from the
# root's _NET_CLIENT_LIST, or _NET_CLIENT_LIST_STACKING (bottom to top) when asked.
managed_windows() { xprop -root "${1:-_NET_CLIENT_LIST}" 2>/dev/null | sed -n 's/.*# //p' | tr -d ' ' | tr ',' '\n'; }

# open_dialog WINDOW KEYS: types KEYS into the program's WINDOW (activated first) until another
# window is managed, and prints that window's id; 1 when none came within 60 seconds (an export
# asks for its file only once the picture is rendered).
open_dialog() {
  local window_hex dialog
  window_hex=$(printf '0x%x' "$1")
  for _ in $(seq 1 30); do
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers "$2"
    for _ in $(seq 1 10); do
      dialog=$(managed_windows | grep -vx "$window_hex" | head -n 1 || true)
      [ -n "$dialog" ] && { echo "$dialog"; return 0; }
      sleep 0.2
    done
  done
  return 1
}

# unmanaged ID: returns once the window ID ("0x...") is no longer managed (10 s at most; 1 when
# it still is).
unmanaged() {
  for _ in $(seq 1 50); do
    managed_windows | grep -qx "$1" || return 0
    sleep 0.2
  done
  return 1
}

# stacked_above ID WINDOW_ID: whether the window manager stacks the window ID above WINDOW_ID
# (both "0x...").
stacked_above() {
  [ "$(managed_windows _NET_CLIENT_LIST_STACKING | grep -x -e "$1" -e "$2" | tr '\n' ' ')" = "$2 $1 " ]
}
