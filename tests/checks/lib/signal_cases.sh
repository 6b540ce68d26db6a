# Sourced by the signal checks, under their virtual display: the program ended by signals while
# ffmpeg runs, and what it must leave. A stand-in ffmpeg first on PATH begins its file at once,
# starts a child of its own (a sleeper) and lingers (two minutes at most).
#
# The caller sets `program`, `scratch`, `check_name` and `here` (the checks' folder), calls
# `on_own_display`, `prepare_cases`, then `run_cases` with its table of cases, one text each:
# NAME KIND STARTER ENDING.
# KIND, what runs when the signals come:
#   export    the window's animation export (a screenshot run with --anim-out, into a folder
#             holding an earlier export's MP4) while ffmpeg writes the MP4's unfinished file;
#   idle      the window waiting for input, on a data folder of its own;
#   chooser   the same with its file chooser open (Ctrl+O);
#   selftest  the self-test's clip, which ffmpeg writes under its own name.
# STARTER, where it runs:
#   job       a job of the script's own, in a process group of its own as a terminal's
#             foreground job is;
#   timeout   the same, started by coreutils' `timeout --preserve-status`, which passes a signal
#             it gets on to the program and then to its process group, microseconds apart;
#   terminal  typed into an interactive shell in a tmux session of its own;
#   wrapper   the same, under a wrapper that passes the signals it gets on to the program, as npm
#             or tini does: the terminal's Ctrl+C then comes twice, from the system and from the
#             wrapper, one key pressed once.
# ENDING, what comes (a second one 200 ms after the first, at a person's pace, sent by another
# process: someone else's insistence):
#   program:SIG[,SIG]  signals to the program;  group:SIG[,SIG]  to its process group;
#   same:SIG,SIG       both to the program from the check itself, as `kill` typed twice in one
#                      shell: one request;
#   pair:SIG           SIG to the program, then 5 ms later to its process group, as a supervisor
#                      sends it: one request;
#   timeout:SIG        SIG to the `timeout` that started the program;
#   close              the terminal closed (tmux kill-session);
#   keys:KEY[,KEY]     keys pressed in the terminal (C-c is Ctrl+C, C-\ is Ctrl+\).
# A case whose NAME begins with "busy-" runs its ending with the machine made busy (two spinning
# processes per core beside it), so that the program may take each signal tens of milliseconds
# after it came.
# Each case must end with nothing left: the program ended with 128 + the FIRST signal's number
# (not killed by a signal; killed by it for SIGQUIT, as the system's default would), neither the
# stand-in nor its sleeper runs, no unfinished file; an export's folder holds its frames and the
# earlier MP4, byte for byte, and nothing else; an idle window saved its last state, unless a
# second signal insisted (the window may then have saved before it, or not); the self-test left
# no cut clip.mp4. How long after the ending nothing was left is printed. The cases start a few at
# a time, side by side, and end one by one.

earlier=$'earlier\377'
limit_ms=10000
# Once the program has ended, its children and files must already be gone: it waits for them.
after_end_ms=3000
wave_size=5
tmux_socket=""
declare -A case_pid case_starter case_stand_in case_sleeper case_marker
failures=()

# on_own_display VARIABLE TOOL...: outside the check's virtual display (VARIABLE unset), skips the
# check (77) when a tool is missing, else runs it again inside a display of its own.
on_own_display() {
  local variable="$1" tool
  shift
  [ -z "${!variable:-}" ] || return 0
  for tool in Xvfb xdotool python3 "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
  done
  rm -rf "$scratch"
  mkdir -p "$scratch"
  exec env "$variable=1" bash "$here/lib/with_x.sh" bash "$0" "$program" "$scratch"
}

# prepare_cases: the stand-in ffmpeg, the environment and the export's project. Each program runs
# as a job of its own, in a process group of its own (a script's background job would ignore
# SIGINT).
prepare_cases() {
  set -m
  tools="$scratch/tools"
  mkdir -p "$tools"
  cp "$here/lib/stand_in_ffmpeg.sh" "$tools/ffmpeg"
  chmod +x "$tools/ffmpeg"
  export PATH="$tools:$PATH" ONDARINE_STAND_IN_CHILD=1 LANG=C.UTF-8 LC_ALL=
  unset TMUX
  # A program ended by SIGQUIT leaves no core here.
  ulimit -c 0
  printf '{"pat": {"mode": "am"}, "batch": {"animDur": 0.5, "animFps": 4.0}}' >"$scratch/anim.json"
  trap end_leftovers EXIT
}

# ended PID: gone, or a zombie (whose parent has ended and nobody reaps it).
ended() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# case_ending NAME: how the case's program ended ("exit N" or "signal N"); empty while it runs.
case_ending() { sed -n '/^\(exit\|signal\) /p' "$scratch/$1/status" 2>/dev/null; }

# error_output NAME: the end of what the case's program wrote on its error output, after ": ";
# nothing from a terminal's.
error_output() { [ ! -s "$scratch/$1/err.txt" ] || echo ": $(tail -c 400 "$scratch/$1/err.txt")"; }

# case_failed NAME TEXT: notes the failure and ends what the case left running.
case_failed() {
  echo "$check_name check: $1: $2"
  # What a terminal's case last showed there: the program's own output goes to the terminal.
  [ -z "$tmux_socket" ] || tmux -S "$tmux_socket" capture-pane -p -t "$1" 2>/dev/null | grep . | tail -n 5 || true
  failures+=("$1")
  kill -KILL ${case_pid[$1]:-} ${case_stand_in[$1]:-} ${case_sleeper[$1]:-} 2>/dev/null || true
  return 1
}

# start_case NAME KIND STARTER
start_case() {
  local name="$1" kind="$2" starter="$3" dir="$scratch/$1" args=()
  rm -rf "$dir"
  mkdir -p "$dir/home/data/Ondarine" "$dir/home/config"
  case "$kind" in
    export)
      mkdir -p "$dir/out"
      printf '%s' "$earlier" >"$dir/out/demo_anim.mp4"
      args=(--screenshot="$dir/shot.png" --project="$scratch/anim.json" --anim-out="$dir/out") ;;
    idle | chooser)
      printf '{"pat": {"mode": "am"}}' >"$dir/home/data/Ondarine/last-state.json" ;;
    selftest)
      args=(--selftest "$dir/out") ;;
  esac
  local started=("$program")
  [ "$starter" != timeout ] || started=(timeout --preserve-status 600 "$program")
  [ "$starter" != wrapper ] || started=(python3 "$here/lib/forwarding_wrapper.py" "$program")
  local run=(env HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" XDG_CONFIG_HOME="$dir/home/config"
    python3 "$here/lib/exit_status.py" "$dir/status" "${started[@]}" "${args[@]}")
  if [ "$starter" = job ] || [ "$starter" = timeout ]; then
    "${run[@]}" >"$dir/out.txt" 2>"$dir/err.txt" &
    return 0
  fi
  # A shell as a terminal runs it: bash, which passes the hangup on to its jobs.
  tmux_socket="$scratch/tmux.sock"
  tmux -S "$tmux_socket" -f /dev/null new-session -d -s "$name" -x 160 -y 40 \
    env HISTFILE=/dev/null PS1='ready$ ' bash --norc --noprofile -i
  local deadline=$((SECONDS + 30))
  until tmux -S "$tmux_socket" capture-pane -p -t "$name" 2>/dev/null | grep -q 'ready\$'; do
    [ "$SECONDS" -lt "$deadline" ] || { case_failed "$name" "the terminal's shell gave no prompt"; return 1; }
    sleep 0.05
  done
  tmux -S "$tmux_socket" send-keys -t "$name" -l "$(printf '%q ' "${run[@]}")"
  tmux -S "$tmux_socket" send-keys -t "$name" Enter
}

# await_begun NAME KIND STARTER: waits until ffmpeg has begun its file (the window shows, when
# idle, and its file chooser too for a chooser); keeps the program's id, the stand-in's and its
# sleeper's, and timeout's for a program it started.
await_begun() {
  local name="$1" kind="$2" starter="$3" dir="$scratch/$1" deadline=$((SECONDS + 180)) file="" pid="" window=""
  case "$kind" in
    export) file="$dir/out/.demo_anim.mp4.tmp-*" ;;
    selftest) file="$dir/out/clip.mp4" ;;
  esac
  for (( ; ; )); do
    pid=$(sed -n 's/^pid //p' "$dir/status" 2>/dev/null)
    # Under timeout, or a wrapper, the program is its child.
    if [ -n "$pid" ] && { [ "$starter" = timeout ] || [ "$starter" = wrapper ]; }; then
      case_starter[$name]=$pid
      pid=$(pgrep -P "$pid" | head -n 1 || true)
    fi
    if [ -n "$pid" ]; then
      case_pid[$name]=$pid
      if [ -n "$file" ]; then
        grep -q '^cut [0-9]* child [0-9]*$' $file 2>/dev/null && break
      # --all: this program's window, not another case's of the same name.
      elif window=$(xdotool search --all --onlyvisible --pid "$pid" --name 'demo\.png' 2>/dev/null | head -n 1); then
        [ "$kind" != chooser ] || open_chooser "$name" "$window" || return 1
        break
      fi
    fi
    [ -z "$(case_ending "$name")" ] || { case_failed "$name" "the program ended before ffmpeg began$(error_output "$name")"; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { case_failed "$name" "ffmpeg did not begin within 180 s"; return 1; }
    sleep 0.1
  done
  # No line break after the ids.
  [ -z "$file" ] || read -r _ "case_stand_in[$name]" _ "case_sleeper[$name]" < <(cat $file) || true
}

# open_chooser NAME WINDOW: presses Ctrl+O in the program's window, once it has the focus, until a
# second window of it shows (an early press may come before the window takes keys; GTK's first
# dialog may take seconds on a busy machine): a minute at most.
open_chooser() {
  for _ in $(seq 1 30); do
    xdotool windowfocus --sync "$2" 2>/dev/null || true
    # Only into this program's window: another case's window of the same wave would open its own.
    if [ "$(xdotool getwindowfocus 2>/dev/null)" = "$2" ]; then xdotool key --clearmodifiers ctrl+o; fi
    for _ in $(seq 1 10); do
      sleep 0.2
      [ "$(xdotool search --onlyvisible --pid "${case_pid[$1]}" 2>/dev/null | wc -l)" -lt 2 ] || return 0
    done
  done
  case_failed "$1" "Ctrl+O opened no file chooser within a minute"
}

# first_signal ENDING: the number of the first signal the ending brings.
first_signal() {
  case "$1" in
    close) kill -l HUP ;;
    keys:C-c*) kill -l INT ;;
    keys:*) kill -l QUIT ;;  # C-\
    *) local signals="${1#*:}"; kill -l "${signals%%,*}" ;;
  esac
}

# insists ENDING: whether a second signal of the ending is someone's insistence, which ends the
# program at once: any second one at a person's pace, but a hangup after a hangup.
insists() {
  case "$1" in
    program:HUP,HUP | group:HUP,HUP | same:*) return 1 ;;
    program:*,* | group:*,* | keys:*,*) return 0 ;;
    *) return 1 ;;
  esac
}

# end_case NAME ENDING
end_case() {
  local name="$1" ending="$2" way="${2%%:*}" list="${2#*:}" target="${case_pid[$1]}" first=1 each
  if [ "$ending" = close ]; then
    tmux -S "$tmux_socket" kill-session -t "$name"
    return
  fi
  local group=""
  [ "$way" != pair ] && [ "$way" != group ] || group="-$(ps -o pgid= -p "$target" | tr -d ' ')"
  case "$way" in
    pair)
      kill -s "$list" -- "$target"
      sleep 0.005
      kill -s "$list" -- "$group" 2>/dev/null || true  # the first may have ended it
      return ;;
    timeout) target="${case_starter[$name]}" ;;
    group) target="$group" ;;
  esac
  for each in ${list//,/ }; do
    [ "$first" ] || sleep 0.2
    if [ "$way" = keys ]; then
      tmux -S "$tmux_socket" send-keys -t "$name" "$each"
    elif [ "$first" ] || [ "$way" = same ]; then
      kill -s "$each" -- "$target" 2>/dev/null || true  # the first may have ended it
    else
      # From a process of its own: the check's own second kill would be the same request again.
      (kill -s "$each" -- "$target" 2>/dev/null || true)
    fi
    first=""
  done
}

# left NAME KIND: what of the case is still there, empty when nothing.
left() {
  local name="$1" dir="$scratch/$1"
  [ -n "$(case_ending "$name")" ] || echo "the program"
  [ -z "${case_stand_in[$name]:-}" ] || ended "${case_stand_in[$name]}" || echo "the stand-in ffmpeg"
  [ -z "${case_sleeper[$name]:-}" ] || ended "${case_sleeper[$name]}" || echo "its sleeper"
  [ "$2" != export ] || [ -z "$(ls -A "$dir/out" | grep '\.tmp-' || true)" ] || echo "the unfinished file"
  [ "$2" != selftest ] || [ ! -e "$dir/out/clip.mp4" ] || echo "a cut clip.mp4"
}

# check_case NAME KIND ENDING: waits until nothing is left, then checks what is.
check_case() {
  local name="$1" kind="$2" ending="$3" dir="$scratch/$1" sent ended_at="" what
  sent=$(now_ms)
  end_case "$name" "$ending"
  for (( ; ; )); do
    what=$(left "$name" "$kind" | paste -sd, -)
    [ -n "$what" ] || break
    [ -n "$ended_at" ] || [ -z "$(case_ending "$name")" ] || ended_at=$(now_ms)
    if [ $(($(now_ms) - sent)) -ge "$limit_ms" ] || { [ -n "$ended_at" ] && [ $(($(now_ms) - ended_at)) -ge "$after_end_ms" ]; }; then
      case_failed "$name" "$(($(now_ms) - sent)) ms after $ending, left: $what"
      return 1
    fi
    sleep 0.02
  done
  echo "$name: nothing left $(($(now_ms) - sent)) ms after $ending"
  local number expected
  number=$(first_signal "$ending")
  expected="exit $((128 + number))"
  [ "$number" != "$(kill -l QUIT)" ] || expected="signal $number"
  [ "$(case_ending "$name")" = "$expected" ] ||
    { case_failed "$name" "$(case_ending "$name") after $ending, not $expected$(error_output "$name")"; return 1; }
  case "$kind" in
    export)
      [ "$(LC_ALL=C ls -A "$dir/out" | tr '\n' ' ')" = "demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
        { case_failed "$name" "beside the frames and the earlier MP4 the folder holds: $(ls -A "$dir/out" | tr '\n' ' ')"; return 1; }
      printf '%s' "$earlier" | cmp -s - "$dir/out/demo_anim.mp4" || { case_failed "$name" "the earlier MP4 changed"; return 1; } ;;
    idle | chooser)
      ! insists "$ending" || return 0
      local state="$dir/home/data/Ondarine/last-state.json"
      [ "$state" -nt "${case_marker[$name]}" ] || { case_failed "$name" "the last state was not saved"; return 1; }
      grep -q '"mode": "am"' "$state" || { case_failed "$name" "the saved last state lost its pattern"; return 1; } ;;
  esac
}

# run_cases CASE...: runs the cases a wave at a time; fails the check when one failed.
run_cases() {
  local cases=("$@") at entry name kind starter ending idle begun
  for ((at = 0; at < ${#cases[@]}; at += wave_size)); do
    begun=()
    idle=""
    for entry in "${cases[@]:at:wave_size}"; do
      read -r name kind starter _ <<<"$entry"
      start_case "$name" "$kind" "$starter" || continue
      [ "$kind" != idle ] && [ "$kind" != chooser ] || idle=1
    done
    for entry in "${cases[@]:at:wave_size}"; do
      read -r name kind starter _ <<<"$entry"
      [[ " ${failures[*]} " = *" $name "* ]] || ! await_begun "$name" "$kind" "$starter" || begun+=("$entry")
    done
    if [ "$idle" ]; then
      # The windows, their first frames drawn, wait for input; a second-granular file system
      # still tells their saves apart.
      sleep 1
      touch "$scratch/before-wave-$at"
      sleep 1
    fi
    for entry in "${begun[@]}"; do
      read -r name kind _ ending <<<"$entry"
      case_marker[$name]="$scratch/before-wave-$at"
      [[ "$name" != busy-* ]] || make_machine_busy
      check_case "$name" "$kind" "$ending" || true
      end_busy_machine
    done
  done
  ! pgrep -f "$tools/ffmpeg" >/dev/null || { pgrep -af "$tools/ffmpeg"; failures+=("a stand-in ffmpeg still runs"); }
  if [ ${#failures[@]} -gt 0 ]; then
    echo "$check_name check: ${#failures[@]} of ${#cases[@]} cases failed: ${failures[*]}"
    exit 1
  fi
  echo "$check_name check passed"
}

# make_machine_busy: two spinning processes per core, a minute at most; end_busy_machine ends them.
spinners=()
make_machine_busy() {
  local i
  for ((i = 0; i < 2 * $(nproc); i++)); do
    # Started from a subshell: no job of the check's, whose end the shell would announce.
    spinners+=("$(timeout 60 sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!)")
  done
}
end_busy_machine() {
  [ ${#spinners[@]} -eq 0 ] || kill ${spinners[@]} 2>/dev/null || true
  spinners=()
}

# At the end, even a failed one: whatever a case left running.
end_leftovers() {
  local name
  end_busy_machine
  for name in "${!case_pid[@]}"; do
    kill -KILL ${case_pid[$name]} ${case_starter[$name]:-} ${case_stand_in[$name]:-} ${case_sleeper[$name]:-} 2>/dev/null || true
  done
  [ -z "$tmux_socket" ] || tmux -S "$tmux_socket" kill-server 2>/dev/null || true
}
