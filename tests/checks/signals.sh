#!/usr/bin/env bash
# Ctrl+C, kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) while ffmpeg runs. A stand-in
# ffmpeg first on PATH begins its file at once, starts a child of its own (a sleeper) and lingers
# (two minutes at most). For each signal:
# - the window's animation export (a screenshot run with --anim-out, into a folder holding an
#   earlier export's MP4), the signal sent to the program (SIGINT also to its process group, as
#   a terminal's Ctrl+C is) once ffmpeg runs: within seconds the program has ended with 128 + the
#   signal's number, neither the stand-in nor its sleeper runs, no unfinished file is left, the
#   frames and the earlier MP4 (byte for byte) are there and nothing else;
# - the window idle (not a screenshot run): the signal closes it, the last state is saved, and
#   the exit code is 128 + the number;
# - the self-test's clip, which ffmpeg writes directly: the program, ffmpeg and its sleeper end,
#   and no cut clip.mp4 is left.
# How long after each signal nothing was left is printed. Skipped (77) without Xvfb or xdotool.
set -euo pipefail
program="$1"
scratch="$2"
check_name=signals
fail() {
  echo "$check_name check: $*"
  exit 1
}
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${ONDARINE_SIGNALS_UNDER_X:-}" ]; then
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
  done
  rm -rf "$scratch"
  mkdir -p "$scratch"
  exec env ONDARINE_SIGNALS_UNDER_X=1 bash "$here/lib/with_x.sh" bash "$0" "$@"
fi

# Each program runs as a job of its own, in a process group of its own as a terminal's
# foreground job is, with the signals' usual handling (a script's background job would ignore
# SIGINT).
set -m
tools="$scratch/tools"
mkdir -p "$tools"
cp "$here/lib/stand_in_ffmpeg.sh" "$tools/ffmpeg"
chmod +x "$tools/ffmpeg"
export PATH="$tools:$PATH" ONDARINE_STAND_IN_CHILD=1 LANG=C.UTF-8 LC_ALL=
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config"
mkdir -p "$XDG_DATA_HOME/Ondarine" "$XDG_CONFIG_HOME"
printf '{"pat": {"mode": "am"}, "batch": {"animDur": 0.5, "animFps": 4.0}}' >"$scratch/anim.json"
earlier=$'earlier\377'
limit_ms=10000
program_pid="" stand_in="" sleeper=""
trap 'kill -KILL $program_pid $stand_in $sleeper 2>/dev/null || true' EXIT

# ended PID: gone, or a zombie that nobody reaps (its parent has ended).
ended() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# start NAME ARGS...: starts the program as a job, its output in NAME.out and NAME.err.
start() {
  local name="$1"
  shift
  env --default-signal=INT,TERM,HUP "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  program_pid=$!
}

# begun FILE NAME: waits until the stand-in has begun FILE; its id and its sleeper's into
# `stand_in` and `sleeper`.
begun() {
  local file="$1" name="$2" deadline=$((SECONDS + 180))
  until grep -q '^cut [0-9]* child [0-9]*$' $file 2>/dev/null; do
    kill -0 "$program_pid" 2>/dev/null || fail "$name: the program ended before ffmpeg began: $(tail -c 400 "$scratch/$name.err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "$name: ffmpeg did not begin within 180 s"
    sleep 0.1
  done
  read -r _ stand_in _ sleeper < <(cat $file) || true  # no line break after the ids
}

# send NAME SIGNAL TO WHAT: sends SIGNAL to the program, or to its process group (TO = group),
# then waits until the program, the stand-in and its sleeper have ended and `what` (a shell test)
# holds; checks the exit code and prints how long it took.
send() {
  local name="$1" signal="$2" to="$3" what="$4" sent code=0
  local target="$program_pid"
  [ "$to" = group ] && target="-$program_pid"
  sent=$(now_ms)
  kill -s "$signal" -- "$target"
  until ended "$program_pid" && ended "$stand_in" && ended "$sleeper" && eval "$what"; do
    [ $(($(now_ms) - sent)) -lt "$limit_ms" ] || {
      ps -o pid,pgid,stat,args -p "$program_pid,$stand_in,$sleeper" || true
      fail "$name: $limit_ms ms after SIG$signal something was left"
    }
    sleep 0.02
  done
  echo "$name: nothing left $(($(now_ms) - sent)) ms after SIG$signal"
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" -eq $((128 + $(kill -l "$signal"))) ] || fail "$name: exit code $code after SIG$signal: $(tail -c 400 "$scratch/$name.err")"
  ! pgrep -f "$tools/ffmpeg" >/dev/null || fail "$name: a stand-in ffmpeg still runs"
}

# 1. The window's animation export, ended while ffmpeg writes the MP4's unfinished file.
for run in INT:program INT:group TERM:program HUP:program; do
  signal="${run%%:*}" to="${run#*:}" name="export-${run/:/-}"
  folder="$scratch/$name"
  mkdir -p "$folder"
  printf '%s' "$earlier" >"$folder/demo_anim.mp4"
  start "$name" --screenshot="$folder.png" --project="$scratch/anim.json" --anim-out="$folder"
  begun "$folder/.demo_anim.mp4.tmp-*" "$name"
  send "$name" "$signal" "$to" '[ -z "$(ls -A "$folder" | grep tmp || true)" ]'
  [ "$(LC_ALL=C ls -A "$folder" | tr '\n' ' ')" = "demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
    fail "$name: beside the frames and the earlier MP4 the folder holds: $(ls -A "$folder")"
  printf '%s' "$earlier" | cmp -s - "$folder/demo_anim.mp4" || fail "$name: the earlier MP4 changed"
done

# 2. The window waiting for input: the signal closes it and the last state is saved.
for signal in INT TERM HUP; do
  name="idle-$signal"
  printf '{"pat": {"mode": "am"}}' >"$XDG_DATA_HOME/Ondarine/last-state.json"
  start "$name"
  deadline=$((SECONDS + 120))
  until xdotool search --onlyvisible --name 'demo\.png' >/dev/null 2>&1; do
    kill -0 "$program_pid" 2>/dev/null || fail "$name: the program ended at start: $(tail -c 400 "$scratch/$name.err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "$name: no window within 120 s"
    sleep 0.1
  done
  # Its first frames drawn, it waits for input; a second-granular file system still tells the
  # save apart.
  sleep 1
  touch "$scratch/before-$name"
  sleep 1
  stand_in=$program_pid sleeper=$program_pid
  send "$name" "$signal" program true
  [ "$XDG_DATA_HOME/Ondarine/last-state.json" -nt "$scratch/before-$name" ] || fail "$name: the last state was not saved"
  grep -q '"mode": "am"' "$XDG_DATA_HOME/Ondarine/last-state.json" || fail "$name: the saved last state lost its pattern"
done

# 3. The self-test's clip, which ffmpeg writes under its own name.
for run in INT:group TERM:program HUP:program; do
  signal="${run%%:*}" to="${run#*:}" name="selftest-$signal"
  folder="$scratch/$name"
  start "$name" --selftest "$folder"
  begun "$folder/clip.mp4" "$name"
  send "$name" "$signal" "$to" '[ ! -e "$folder/clip.mp4" ]'
done

echo "$check_name check passed"
