# Sourced by the window checks that run on a virtual display of their own.
# own_display VARIABLE SECONDS PROGRAM SCRATCH: outside that display (VARIABLE unset), runs the
# calling check again inside one for at most SECONDS, writing into SCRATCH.run, then puts that
# folder in SCRATCH's place and exits with the run's code. Inside the display it returns at once.
own_display() {
  local variable="$1" seconds="$2" program="$3" scratch="$4"
  [ -z "${!variable:-}" ] || return 0
  rm -rf "$scratch" "$scratch.run"
  local code=0
  env "$variable=1" timeout "$seconds" bash "$(dirname "$0")/lib/with_x.sh" --screen 1600x1000x24 \
    bash "$0" "$program" "$scratch.run" || code=$?
  if [ -d "$scratch.run" ]; then mv "$scratch.run" "$scratch"; fi
  exit "$code"
}
