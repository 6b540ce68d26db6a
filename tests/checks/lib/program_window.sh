# Sourced by the window checks.
# program_window PID ERR_FILE: prints the id of the program's window once it exists (30 s at
# most); otherwise prints why not (the program ended first, with its error output, or no window
# came) and returns 1.
program_window() {
  local window=""
  for _ in $(seq 1 150); do
    window=$(xdotool search --class ondarine 2>/dev/null | head -n 1 || true)
    if [ -n "$window" ]; then
      echo "$window"
      return 0
    fi
    if ! kill -0 "$1" 2>/dev/null; then
      echo "the program ended at start: $(cat "$2")"
      return 1
    fi
    sleep 0.2
  done
  echo "no window within 30 seconds"
  return 1
}
