#!/usr/bin/env bash
# A kill (SIGTERM) while a dialog waits for the user, under a window manager, the dialogs opened
# with the keyboard as a user does (xdotool):
# - the SVG's save dialog over an existing file of its name, Return typed: GTK's question whether
#   to replace it is open, nested in the save dialog's run (the question names the save dialog as
#   WM_TRANSIENT_FOR; a capture of the screen stays in the scratch folder);
# - the SVG's save dialog alone (Ctrl+Shift+S), and the open dialog (Ctrl+O);
# - the message box of a start whose window cannot have its GPU surface (no Vulkan driver);
# and, before that, what a library starts from the window's file chooser (dbus-launch with no
# session bus) gets the signals as the program was started with them.
# Each time the program ends within seconds with 143, the window's cases with the last state
# saved; the existing file is left as it was, no unfinished file is left, and GTK wrote no warning
# on standard error (an answer given to a dialog already destroyed shows as one). How long after
# the signal the program had ended is printed. Skipped (77) without Xvfb, xdotool, xprop, openbox
# or ImageMagick.
set -euo pipefail
program="$(realpath "$1")"
scratch="$(realpath -m "$2")"
check_name=dialog_signal
fail() {
  echo "$check_name check: $*"
  exit 1
}
source "$(dirname "$0")/lib/program_window.sh"
source "$(dirname "$0")/lib/dialogs.sh"

for tool in Xvfb xdotool xprop openbox import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
own_display ONDARINE_DIALOG_SIGNAL_DISPLAY 600 "$program" "$scratch"

mkdir -p "$scratch"
source "$(dirname "$0")/lib/window_manager.sh"
end_on_exit
start_window_manager "$scratch/openbox.log" || fail "openbox did not start"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config"
export LANG=C.UTF-8
unset LC_ALL
state="$XDG_DATA_HOME/Ondarine/last-state.json"
mkdir -p "$XDG_DATA_HOME/Ondarine" "$XDG_CONFIG_HOME/glib-2.0/settings"
# The file dialogs open in the program's working folder, the output folder here.
printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
export GSETTINGS_BACKEND=keyfile
earlier=$'earlier\377'
limit_ms=10000

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# start NAME [ENV...]: starts the program in NAME's own output folder, with the signals' usual
# handling, its output in NAME.out and NAME.err.
start() {
  local name="$1"
  shift
  mkdir -p "$scratch/$name"
  (cd "$scratch/$name" && exec env --default-signal=INT,TERM,HUP "$@" "$program" \
    >"$scratch/$name.out" 2>"$scratch/$name.err") &
  program_pid=$!
}

# terminate NAME: sends SIGTERM to the program and waits for its end (10 s at most); checks the
# exit code and what GTK wrote, and prints how long it took.
terminate() {
  local name="$1" sent code=0
  sent=$(now_ms)
  kill -TERM "$program_pid"
  while kill -0 "$program_pid" 2>/dev/null && [ $(($(now_ms) - sent)) -lt "$limit_ms" ]; do sleep 0.02; done
  kill -0 "$program_pid" 2>/dev/null && fail "$name: the program still runs $limit_ms ms after SIGTERM"
  echo "$name: the program ended $(($(now_ms) - sent)) ms after SIGTERM"
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" -eq 143 ] || fail "$name: exit code $code after SIGTERM: $(tail -c 400 "$scratch/$name.err")"
  ! grep -E '(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO)-(WARNING|CRITICAL)|invalid unclassed pointer' "$scratch/$name.err" ||
    fail "$name: GTK complained on standard error"
}

# 1. A dialog of the window: the signal closes the window, which saves.
for run in replace:ctrl+shift+s save:ctrl+shift+s open:ctrl+o; do
  name="${run%%:*}" keys="${run#*:}"
  mkdir -p "$scratch/$name"
  # The default name of a one-plate document's SVG.
  [ "$name" != replace ] || printf '%s' "$earlier" >"$scratch/$name/demo_trame.svg"
  printf '{"pat": {"mode": "am"}}' >"$state"
  start "$name"
  window=$(program_window "$program_pid" "$scratch/$name.err") || fail "$name: $window"
  window_hex=$(printf '0x%x' "$window")
  dialog=$(open_dialog "$window" "$keys") || fail "$name: $keys opened no dialog within 60 seconds"
  sleep 1
  if [ "$name" = replace ]; then
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool key Return
    question=""
    for _ in $(seq 1 50); do
      question=$(managed_windows | grep -vx -e "$window_hex" -e "$dialog" | head -n 1 || true)
      [ -n "$question" ] && break
      sleep 0.2
    done
    [ -n "$question" ] || fail "$name: Return in the save dialog asked nothing within 10 seconds"
    xprop -id "$question" WM_TRANSIENT_FOR | grep -q "# $dialog\$" ||
      fail "$name: the window that came is not the save dialog's question ($(xprop -id "$question" WM_TRANSIENT_FOR))"
    sleep 1
    import -window root "$scratch/$name-question.png"
  fi
  # Its frames drawn, the window waits on the dialog; a second-granular file system still tells
  # the save apart.
  touch "$scratch/before-$name"
  sleep 1
  terminate "$name"
  [ "$state" -nt "$scratch/before-$name" ] || fail "$name: the last state was not saved"
  expected=""
  [ "$name" != replace ] || expected="demo_trame.svg "
  [ "$(LC_ALL=C ls -A "$scratch/$name" | tr '\n' ' ')" = "$expected" ] ||
    fail "$name: the output folder holds: $(ls -A "$scratch/$name")"
  [ "$name" != replace ] || printf '%s' "$earlier" | cmp -s - "$scratch/$name/demo_trame.svg" ||
    fail "$name: the existing file changed"
done
left=$(find "$XDG_DATA_HOME" -name '*tmp*')
[ -z "$left" ] || fail "unfinished files are left: $left"

# 2. What a library starts from the window: with no session bus (an X session without D-Bus,
# `ssh -X`), the file chooser makes GLib's settings backend (dconf) start
# `dbus-launch --autolaunch=…`, and the accessibility bridge starts it as well. A stand-in first
# on PATH records the signals each start got: none blocked, SIGUSR2 ignored as the program was
# started with it, and nothing else ignored that the program was not started with ignored, but
# SIGPIPE, which the D-Bus library ignores for itself.
name=library-start
mkdir -p "$scratch/tools"
cc -O2 -o "$scratch/tools/dbus-launch" "$(dirname "$0")/lib/signal_masks.c" || fail "$name: the stand-in did not build"
masks="$scratch/$name.masks"
rm -f "$masks"
# The start's ignored signals, read by a program started as the window is.
start_ignored=$( (exec env --default-signal=INT,TERM,HUP --ignore-signal=USR2 grep '^SigIgn:' /proc/self/status) &
  wait $! )
start_ignored=$((16#$(echo "$start_ignored" | tr -dc '0-9a-f')))
usr2=$((1 << ($(kill -l USR2) - 1)))
pipe=$((1 << ($(kill -l PIPE) - 1)))
[ $((start_ignored & usr2)) -ne 0 ] || fail "$name: env did not start the program with SIGUSR2 ignored"
printf '{"pat": {"mode": "am"}}' >"$state"
start "$name" --ignore-signal=USR2 -u DBUS_SESSION_BUS_ADDRESS -u GSETTINGS_BACKEND -u NO_AT_BRIDGE \
  PATH="$scratch/tools:$PATH" ONDARINE_MASKS_OUT="$masks"
window=$(program_window "$program_pid" "$scratch/$name.err") || fail "$name: $window"
open_dialog "$window" ctrl+o >/dev/null || fail "$name: ctrl+o opened no dialog within 60 seconds"
for _ in $(seq 1 150); do
  grep -q -- '--autolaunch=' "$masks" 2>/dev/null && break
  sleep 0.2
done
grep -q -- '--autolaunch=' "$masks" 2>/dev/null || fail "$name: GLib started no dbus-launch: nothing was looked at"
blocked="" ignored=""
while read -r field value rest; do
  case "$field" in
    SigBlk:) blocked=$((16#$value)) ;;
    SigIgn:) ignored=$((16#$value)) ;;
    args)
      [ "$blocked" -eq 0 ] || fail "$name: dbus-launch $value $rest started with signals blocked: $(printf '%016x' "$blocked")"
      [ $((ignored & usr2)) -ne 0 ] || fail "$name: dbus-launch $value $rest started without SIGUSR2 ignored"
      [ $((ignored & ~start_ignored & ~pipe)) -eq 0 ] ||
        fail "$name: dbus-launch $value $rest started with signals ignored that the program was not started with: $(printf '%016x' "$ignored")"
      echo "$name: dbus-launch $value started with nothing blocked, ignoring $(printf '%016x' "$ignored")" ;;
  esac
done <"$masks"
terminate "$name"

# 3. The message box of a start that failed: no Vulkan driver gives the window no GPU surface.
name=message-box
start "$name" VK_ICD_FILENAMES="$scratch/none.json" VK_DRIVER_FILES="$scratch/none.json"
box=""
for _ in $(seq 1 150); do
  for candidate in $(managed_windows); do
    xprop -id "$candidate" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG && box=$candidate
  done
  [ -n "$box" ] && break
  kill -0 "$program_pid" 2>/dev/null ||
    fail "$name: the program ended without a message box: $(tail -c 400 "$scratch/$name.err")"
  sleep 0.2
done
[ -n "$box" ] || fail "$name: no message box within 30 seconds"
sleep 1
terminate "$name"

echo "$check_name check passed"
