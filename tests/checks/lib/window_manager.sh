# Sourced by the window checks that run under a window manager.
# start_window_manager LOG: starts Openbox on the display (its id in `manager`) and returns once
# it manages the display, before any window opens: a window mapped while the manager is still
# starting may wait for it. Returns 1 when it is not ready within 60 seconds or ends first.
start_window_manager() {
  openbox --sm-disable >"$1" 2>&1 &
  manager=$!
  for _ in $(seq 1 600); do
    window_manager_ready && return 0
    kill -0 "$manager" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# end_on_exit: once the script ends, however it ends, the program (its id in `program_pid`, when
# set) is killed and the window manager (`manager`, when set) ended. Both start unset.
end_on_exit() {
  program_pid=""
  manager=""
  trap '[ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true' EXIT
}

# A manager runs when the root names its check window and that window names itself: a name
# left on the root by a manager that ended points at a window that is gone.
window_manager_ready() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$check" ] && xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id # $check\$"
}
