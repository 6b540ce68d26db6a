#!/usr/bin/env bash
# One signal while the program's main thread waits on a file system that stopped answering: the
# gallery writes its pictures into a FUSE mount (bindfs) whose server is then stopped, as an NFS or
# SMB server stops answering. The system hands a signal sent to the program to that thread, which
# cannot take it while it waits; the program still ends within seconds with 128 + the signal's
# number: SIGTERM to the program, and SIGINT to its process group as a terminal's Ctrl+C sends it.
# The same for the idle window whose data folder lies on the mount when its server stops: the
# signal is taken at once, and the window's close then waits on the server to save its state, where
# nothing cuts its wait short. Skipped (77) without bindfs or FUSE; the window's cases without
# Xvfb or xdotool.
set -euo pipefail
program="$1"
scratch="$2"
here="$(cd "$(dirname "$0")" && pwd)"
limit_ms=10000

for tool in bindfs fusermount python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "stalled_mount check: $tool missing, skipped"; exit 77; }
done
[ -e /dev/fuse ] || { echo "stalled_mount check: no FUSE here, skipped"; exit 77; }
# The window's cases need a display of their own; the gallery's run there as well.
if [ -z "${ONDARINE_STALLED_UNDER_X:-}" ] && command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1; then
  exec env ONDARINE_STALLED_UNDER_X=1 bash "$here/lib/with_x.sh" bash "$0" "$program" "$scratch"
fi
rm -rf "$scratch"
mkdir -p "$scratch"
set -m  # each program in a process group of its own, as a terminal's foreground job is

server=""
mounted=""
program_pid=""
# Whatever happens, the server answers again and the mount goes, so that nothing waits on it.
release_mount() {
  [ -z "$server" ] || kill -CONT "$server" 2>/dev/null || true
  [ -z "$program_pid" ] || kill -KILL "$program_pid" 2>/dev/null || true
  [ -z "$mounted" ] || fusermount -u "$mounted" 2>/dev/null || fusermount -uz "$mounted" 2>/dev/null || true
  [ -z "$server" ] || { kill -KILL "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  server=""
  mounted=""
  program_pid=""
}
trap release_mount EXIT
fail() { echo "stalled_mount check: $*"; exit 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# main_thread_waits_on_fuse PID: whether the process's main thread waits for a FUSE server's answer.
main_thread_waits_on_fuse() { [ "$(cat "/proc/$1/task/$1/wchan" 2>/dev/null)" = request_wait_answer ]; }

run_case() {
  local name="$1" signal="$2" to="$3" kind="$4" dir="$scratch/$1"
  mkdir -p "$dir/beneath" "$dir/mounted"
  mounted="$dir/mounted"
  bindfs -f --no-allow-other "$dir/beneath" "$mounted" 2>"$dir/bindfs.err" &
  server=$!
  local deadline=$((SECONDS + 30))
  until [ "$(stat -c %d "$mounted")" != "$(stat -c %d "$dir")" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$name: bindfs did not mount: $(cat "$dir/bindfs.err")"
    sleep 0.05
  done
  if [ "$kind" = gallery ]; then
    python3 "$here/lib/exit_status.py" "$dir/status" "$program" --gallery "$mounted/out" \
      >"$dir/out.txt" 2>"$dir/err.txt" &
    deadline=$((SECONDS + 180))
    # The first picture written, the server stops: the next one's creation waits on it.
    until compgen -G "$dir/beneath/out/*.png" >/dev/null; do
      ! grep -q '^exit\|^signal' "$dir/status" 2>/dev/null || fail "$name: the gallery ended before it wrote a picture"
      [ "$SECONDS" -lt "$deadline" ] || fail "$name: no picture within 180 s"
      sleep 0.01
    done
    kill -STOP "$server"
    program_pid=$(sed -n 's/^pid //p' "$dir/status")
    deadline=$((SECONDS + 60))
    until main_thread_waits_on_fuse "$program_pid"; do
      ! grep -q '^exit\|^signal' "$dir/status" 2>/dev/null || fail "$name: the gallery ended before it waited on the mount"
      [ "$SECONDS" -lt "$deadline" ] || fail "$name: the main thread never waited on the stopped server"
      sleep 0.05
    done
    sleep 0.5
    main_thread_waits_on_fuse "$program_pid" || fail "$name: the main thread did not stay waiting on the server"
  else
    # The idle window, its data folder on the mount, its settings beside it.
    mkdir -p "$mounted/data/Ondarine" "$dir/home/config"
    printf '{"pat": {"mode": "am"}}' >"$mounted/data/Ondarine/last-state.json"
    env HOME="$dir/home" XDG_DATA_HOME="$mounted/data" XDG_CONFIG_HOME="$dir/home/config" \
      python3 "$here/lib/exit_status.py" "$dir/status" "$program" >"$dir/out.txt" 2>"$dir/err.txt" &
    deadline=$((SECONDS + 180))
    until [ -n "$program_pid" ] && xdotool search --all --onlyvisible --pid "$program_pid" --name 'demo\.png' >/dev/null 2>&1; do
      ! grep -q '^exit\|^signal' "$dir/status" 2>/dev/null || fail "$name: the window ended before it showed$(tail -c 400 "$dir/err.txt")"
      [ "$SECONDS" -lt "$deadline" ] || fail "$name: no window within 180 s"
      program_pid=$(sed -n 's/^pid //p' "$dir/status" 2>/dev/null || true)
      sleep 0.1
    done
    # Settled: nothing of its start still under way on the mount.
    sleep 2
    kill -STOP "$server"
  fi
  local sent target="$program_pid"
  [ "$to" = program ] || target="-$(ps -o pgid= -p "$program_pid" | tr -d ' ')"
  sent=$(now_ms)
  kill -s "$signal" -- "$target"
  if [ "$kind" = idle ]; then
    # The close's save comes to the stopped server after the signal was taken.
    until main_thread_waits_on_fuse "$program_pid" || grep -q '^exit\|^signal' "$dir/status"; do
      [ $(($(now_ms) - sent)) -lt "$limit_ms" ] || fail "$name: the close never waited on the server, nor ended"
      sleep 0.02
    done
    if grep -q '^exit\|^signal' "$dir/status"; then fail "$name: the close ended without waiting on the server to save"; fi
  fi
  until grep -q '^exit\|^signal' "$dir/status"; do
    [ $(($(now_ms) - sent)) -lt "$limit_ms" ] || fail "$name: still running $limit_ms ms after $signal, its main thread waiting on the server"
    sleep 0.02
  done
  local ending expected="exit $((128 + $(kill -l "$signal")))"
  ending=$(sed -n '/^\(exit\|signal\) /p' "$dir/status")
  [ "$ending" = "$expected" ] || fail "$name: $ending, not $expected: $(tail -c 400 "$dir/err.txt")"
  echo "$name: ended $(($(now_ms) - sent)) ms after $signal, with $ending"
  release_mount
}

run_case gallery-TERM TERM program gallery
run_case gallery-INT-group INT group gallery
if [ -n "${ONDARINE_STALLED_UNDER_X:-}" ]; then
  run_case idle-TERM TERM program idle
  run_case idle-INT-group INT group idle
else
  echo "stalled_mount check: no Xvfb or xdotool, the window's cases skipped"
fi
echo "stalled_mount check passed"
