#!/usr/bin/env bash
# The screenshot mode in a virtual display: the capture line, an RGBA PNG of the window's size,
# the light theme, French and the help dialogs each changing the capture, a custom pattern
# without its tile still captured, a capture that cannot be written ending with exit code 1, a
# window closed before its capture ending with exit code 1 and a line that says so, and
# the animation export of "--anim-out" writing its frames and an MP4 that ffprobe reads with the
# frame count and rate the project asks for.
set -euo pipefail
program="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
check_name=screenshot
source "$(dirname "$0")/lib/shots.sh"

code=$(shot dark --screenshot="$scratch/dark.png" --size=1360x860 --lang=en)
[ "$code" = 0 ] || fail "dark run exited with $code: $(cat "$scratch/dark.err")"
grep -qx "capture $scratch/dark.png (1360×860)" "$scratch/dark.out" || fail "no capture line: $(cat "$scratch/dark.out")"
[ "$(png_kind "$scratch/dark.png")" = "1360x860 32-bit RGB+alpha" ] || fail "dark.png is not a 1360x860 RGBA PNG"

code=$(shot light --screenshot="$scratch/light.png" --size=1360x860 --lang=en --theme=light)
[ "$code" = 0 ] || fail "light run exited with $code"
[ "$(png_kind "$scratch/light.png")" = "1360x860 32-bit RGB+alpha" ] || fail "light.png is not a 1360x860 RGBA PNG"
! cmp -s "$scratch/dark.png" "$scratch/light.png" || fail "the light theme captured the same pixels as the dark one"

# Any language but "en" is French: the menus and labels change, so the pixels do.
code=$(shot french --screenshot="$scratch/french.png" --size=1360x860 --lang=fr)
[ "$code" = 0 ] || fail "French run exited with $code"
[ "$(png_kind "$scratch/french.png")" = "1360x860 32-bit RGB+alpha" ] || fail "french.png is not a 1360x860 RGBA PNG"
! cmp -s "$scratch/dark.png" "$scratch/french.png" || fail "French captured the same pixels as English"

# The three help dialogs open over the darkened window.
for dialog in about shortcuts guide; do
  code=$(shot "$dialog" --screenshot="$scratch/$dialog.png" --size=1360x860 --lang=en --dialog="$dialog")
  [ "$code" = 0 ] || fail "$dialog dialog run exited with $code"
  [ "$(png_kind "$scratch/$dialog.png")" = "1360x860 32-bit RGB+alpha" ] || fail "$dialog.png is not a 1360x860 RGBA PNG"
  ! cmp -s "$scratch/dark.png" "$scratch/$dialog.png" || fail "the $dialog dialog did not change the capture"
done

# A custom-tile pattern without its tile never renders: the capture is taken once nothing more
# can happen, instead of waiting for a result that never comes.
printf '{"pat": {"mode": "cu"}}' >"$scratch/cu.json"
capture cu-without-tile --project="$scratch/cu.json"

code=$(shot unwritable --screenshot="$scratch/no/such/folder/x.png" --size=1360x860)
[ "$code" = 1 ] || fail "a capture that cannot be written exited with $code"
grep -q '^capture : écriture impossible (' "$scratch/unwritable.err" || fail "no error line for the unwritable capture"

# A run whose window is closed before the capture (here by the close request a window manager
# sends, on a pattern that still grows) failed: exit code 1, no file, and a line that says so.
if /usr/bin/python3 -c "import Xlib" 2>/dev/null; then
  printf '{"pat": {"mode": "rd"}}' >"$scratch/growing.json"
  set +e
  with_x bash -c '"$1" --screenshot="$2" --size=1360x860 --project="$3" >"$4.out" 2>"$4.err" &
    pid=$!
    /usr/bin/python3 "$5" "$pid" 120 Ondarine || { kill "$pid"; exit 3; }
    wait "$pid"' _ "$program" "$scratch/closed.png" "$scratch/growing.json" "$scratch/closed" \
    "$(dirname "$0")/lib/close_window.py"
  code=$?
  set -e
  [ "$code" = 1 ] || fail "a run closed before its capture exited with $code: $(cat "$scratch/closed.err")"
  grep -qx 'capture non prise : la fenêtre a été fermée' "$scratch/closed.err" ||
    fail "no line for the capture not taken: $(cat "$scratch/closed.err")"
  [ ! -e "$scratch/closed.png" ] || fail "a capture was written although the window was closed first"
else
  echo "$check_name check: no python3-xlib, the run closed before its capture is not checked"
fi

# A one-second cycle at 6 frames per second: six frames and an MP4 of six frames at 6/1.
printf '{"batch": {"animDur": 1.0, "animFps": 6.0}}' >"$scratch/anim.json"
code=$(shot anim --screenshot="$scratch/anim.png" --size=1360x860 --project="$scratch/anim.json" --anim-out="$scratch/frames")
[ "$code" = 0 ] || fail "animation run exited with $code: $(cat "$scratch/anim.err")"
for i in 0001 0002 0003 0004 0005 0006; do
  [ "$(png_kind "$scratch/frames/demo_anim_$i.png" | cut -d' ' -f2-)" = "24-bit RGB" ] || fail "frame $i missing or not RGB"
done
[ ! -e "$scratch/frames/demo_anim_0007.png" ] || fail "more than six frames"
probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,r_frame_rate \
  -of default=noprint_wrappers=1 "$scratch/frames/demo_anim.mp4")
echo "$probe" | grep -qx 'r_frame_rate=6/1' || fail "MP4 rate: $probe"
echo "$probe" | grep -qx 'nb_read_frames=6' || fail "MP4 frame count: $probe"
echo "screenshot check passed"
