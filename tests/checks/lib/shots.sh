# Shared by the window's screenshot checks; source it after setting `program`, `scratch` and
# `check_name`.

fail() { echo "$check_name check: $*"; exit 1; }

# Runs a command on a virtual X server of its own: with_x [--screen WxHxD] COMMAND [ARGS...]
with_x() { bash "$(dirname "${BASH_SOURCE[0]}")/with_x.sh" "$@"; }

# Runs the window in its own virtual display; standard output and error go to $1.out, $1.err.
# Prints the exit code. A command in the array `shot_starter`, when set, starts the program.
shot() {
  local name="$1"
  shift
  set +e
  with_x ${shot_starter[@]+"${shot_starter[@]}"} "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err"
  local code=$?
  set -e
  echo "$code"
}

# pngcheck's summary line: size and colour type.
png_kind() { pngcheck "$1" | sed -n 's/^OK: .* (\([0-9]*x[0-9]*\), \([^,]*\),.*/\1 \2/p'; }

# One capture at 1360x860 in English that must succeed as an RGBA PNG; extra options follow the
# name. The capture is $scratch/NAME.png.
capture() {
  local name="$1"
  shift
  local code
  code=$(shot "$name" --screenshot="$scratch/$name.png" --size=1360x860 --lang=en "$@")
  [ "$code" = 0 ] || fail "$name run exited with $code: $(cat "$scratch/$name.err")"
  [ "$(png_kind "$scratch/$name.png")" = "1360x860 32-bit RGB+alpha" ] || fail "$name.png is not a 1360x860 RGBA PNG"
}
