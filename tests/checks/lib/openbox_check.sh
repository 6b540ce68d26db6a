# Sourced by the window checks that drive the program under Openbox on a display of their own.
# openbox_check_start VARIABLE SECONDS [TOOL...]: skips the check (77) when Xvfb, xdotool, xprop,
# openbox, python3-xlib or one of the TOOLs is missing; runs the check again inside a display of
# its own for at most SECONDS (own_display.sh); there, loads the helpers every such check uses,
# ends the program and the window manager on exit, reads whether the Vulkan validation layer
# watches the run (into `validation`) and starts Openbox. Expects `program`, `scratch`,
# `check_name` and `here` (the checks' folder) set, and `fail` defined.
openbox_check_start() {
  local display_variable="$1" seconds="$2"
  shift 2
  local tool
  for tool in Xvfb xdotool xprop openbox "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
  done
  python=/usr/bin/python3
  "$python" -c "import Xlib" 2>/dev/null || { echo "$check_name check: no python3-xlib, skipped"; exit 77; }

  source "$here/lib/own_display.sh"
  own_display "$display_variable" "$seconds" "$program" "$scratch"
  mkdir -p "$scratch"
  source "$here/lib/program_window.sh"
  source "$here/lib/dialogs.sh"
  source "$here/lib/window_manager.sh"
  end_on_exit

  source "$here/lib/validation_layer.sh"
  validation=$(validation_layer)
  [ -n "$validation" ] || echo "$check_name check: no validation layer, the run goes unwatched"

  start_window_manager "$scratch/openbox.log" || fail "the window manager did not start: $(tail -c 400 "$scratch/openbox.log")"
}
