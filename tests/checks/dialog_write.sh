#!/usr/bin/env bash
# A save answered in a dialog leaves the screen before the files are written: under a window
# manager, Ctrl+S on a document of three plates asks for a folder, Return accepts the folder
# the dialog opens in, and the program is held (by gdb) where the plate files start being
# written, as a long write holds it. Meanwhile the dialog's window is gone, and where it was the
# screen no longer shows its picture. Skipped (77) without Xvfb, xdotool, openbox, gdb or
# ImageMagick.
set -euo pipefail
program="$(realpath "$1")"
scratch="$(realpath -m "$2")"
check_name=dialog_write
fail() {
  echo "$check_name check: $*"
  exit 1
}
source "$(dirname "$0")/lib/program_window.sh"

for tool in Xvfb xdotool openbox gdb import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$check_name check: $tool missing, skipped"; exit 77; }
done

# The program runs in a display of its own: this script starts again inside it.
source "$(dirname "$0")/lib/own_display.sh"
own_display ONDARINE_DIALOG_WRITE_DISPLAY 300 "$program" "$scratch"

mkdir -p "$scratch/out"
source "$(dirname "$0")/lib/window_manager.sh"
start_window_manager "$scratch/openbox.log" || fail "openbox did not start"
wm_pid=$manager
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config"
export LANG=C.UTF-8
unset LC_ALL
mkdir -p "$XDG_DATA_HOME/Ondarine" "$XDG_CONFIG_HOME/glib-2.0/settings"
# The file chooser opens in the program's working folder, the output folder here.
printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
export GSETTINGS_BACKEND=keyfile
# Two spot inks and the underbase: a plate export writes three files, into a folder.
printf '{"pat": {"mode": "am"}, "img": {"mode": "spot", "under": true, "inks": [{"name": "Black", "hex": "#000000", "angle": 15}, {"name": "Blue", "hex": "#0078BF", "angle": 75}]}}' \
  >"$XDG_DATA_HOME/Ondarine/last-state.json"

# Where the write starts, the screen is read while the program stands still.
cat >"$scratch/at_write.sh" <<SCRIPT
#!/usr/bin/env bash
sleep 1  # the window manager and the server finish with the closed dialog
xdotool search --onlyvisible --name . >"$scratch/visible_at_write" 2>/dev/null || true
import -window root "$scratch/at_write.png"
SCRIPT
chmod +x "$scratch/at_write.sh"
cat >"$scratch/gdb.cmd" <<SCRIPT
set pagination off
handle SIGPIPE nostop noprint pass
break ondarine::write_files_to_folder
commands
silent
shell $scratch/at_write.sh
continue
end
run
SCRIPT
(cd "$scratch/out" && exec gdb -q -batch -x "$scratch/gdb.cmd" "$program" >"$scratch/program.out" 2>"$scratch/program.err") &
gdb_pid=$!
trap 'kill "$gdb_pid" "$wm_pid" 2>/dev/null || true' EXIT

window=$(program_window "$gdb_pid" "$scratch/program.err") || fail "$window"
sleep 2

other_window() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$window" | head -n 1 || true; }
dialog=""
for _ in $(seq 1 30); do
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+s
  for _ in $(seq 1 10); do
    dialog=$(other_window)
    [ -n "$dialog" ] && break 2
    sleep 0.2
  done
done
[ -n "$dialog" ] || fail "Ctrl+S opened no folder dialog within 60 seconds"
sleep 1
# A point inside the dialog, and what the screen shows there while the dialog is open.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
point="$((X + WIDTH / 2))+$((Y + HEIGHT / 2))"
import -window root "$scratch/dialog_open.png"
pixel() { convert "$1" -crop "1x1+$point" -format '%[pixel:p{0,0}]' info:; }
open_pixel=$(pixel "$scratch/dialog_open.png")

xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key Return
for _ in $(seq 1 150); do
  [ -f "$scratch/at_write.png" ] && break
  sleep 0.2
done
[ -f "$scratch/at_write.png" ] || fail "the plates were never written: $(tail -c 400 "$scratch/program.err")"
for _ in $(seq 1 50); do
  [ "$(ls "$scratch/out" | wc -l)" -ge 3 ] && break
  sleep 0.2
done
[ "$(ls "$scratch/out" | wc -l)" -ge 3 ] || fail "the three plates were not written: $(ls "$scratch/out")"

! grep -qx "$dialog" "$scratch/visible_at_write" || fail "the dialog was still open when the write started"
write_pixel=$(pixel "$scratch/at_write.png")
echo "inside the dialog: $open_pixel while it is open, $write_pixel when the write starts"
[ "$write_pixel" != "$open_pixel" ] || fail "the dialog's picture stayed on screen while the files were written"
kill -0 "$gdb_pid" 2>/dev/null || fail "the program ended: $(tail -c 400 "$scratch/program.err")"
echo "$check_name check passed"
