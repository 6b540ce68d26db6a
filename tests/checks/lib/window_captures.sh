# Sourced by the window checks that compare captures of the program's window (its id in
# `window`; the captures go into $scratch as PNG files).
# capture NAME: the window's pixels into $scratch/NAME.png.
capture() { import -window "$window" "$scratch/$1.png" 2>/dev/null; }
# same A B AREA: whether the area looks the same in two captures.
same() {
  local count
  count=$(compare -metric AE "$scratch/$1.png[$3]" "$scratch/$2.png[$3]" null: 2>&1 || true)
  [ "$count" = 0 ]
}
# wait_change REF AREA SECONDS NAME: polls until the area differs from REF; the last capture is NAME.
wait_change() {
  local deadline=$((SECONDS + $3))
  while :; do
    capture "$4"
    same "$1" "$4" "$2" || return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
# wait_same REF AREA SECONDS NAME: polls until the area looks as in REF.
wait_same() {
  local deadline=$((SECONDS + $3))
  while :; do
    capture "$4"
    same "$1" "$4" "$2" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
# steady NAME AREA SECONDS [INTERVAL]: polls until two captures INTERVAL seconds apart (0.3 by
# default) look the same in the area.
steady() {
  local deadline=$((SECONDS + $3))
  capture "$1.prev"
  while :; do
    sleep "${4:-0.3}"
    capture "$1"
    same "$1.prev" "$1" "$2" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    cp "$scratch/$1.png" "$scratch/$1.prev.png"
  done
}
# settle NAME SECONDS: polls until two captures a second apart look the same.
settle() { steady "$1" "1360x860+0+0" "$2" 1; }
