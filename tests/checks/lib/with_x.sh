#!/usr/bin/env bash
# Runs a command on a virtual X server of its own and exits with the command's exit code. The
# command finds the server's process id in X_SERVER_PID (to end the display under a window).
#
#   with_x.sh [--screen WxHxD] COMMAND [ARGS...]     (default screen 1280x1024x24)
#
# Xvfb picks a free display number itself (-displayfd) and holds it from the moment it answers,
# so window checks that CTest starts side by side never race for one number, as `xvfb-run -a`
# does when two of them look for a free number at the same time.
set -uo pipefail
screen="1280x1024x24"
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "with_x.sh: no command" >&2; exit 2; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap stop_server EXIT

# The number arrives with a line break once the server listens.
for _ in $(seq 1 200); do
  if grep -q . "$work/display" 2>/dev/null && [ "$(wc -l <"$work/display")" -ge 1 ]; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with_x.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.err" >&2
    exit 1
  fi
  sleep 0.05
done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || { echo "with_x.sh: Xvfb gave no display number" >&2; exit 1; }

code=0
DISPLAY=":$display" X_SERVER_PID="$server" "$@" || code=$?
exit "$code"
