#!/usr/bin/env bash
# The Windows program: cross-built with MinGW-w64 (scripts/build-windows.sh), its icon and version
# resources read back, then run under Wine on the software Vulkan driver inside a virtual X
# server: the version line, the self-test (without ffmpeg, which Wine's PATH does not hold), a
# screenshot run of the window, the core library's tests, the Windows platform layer's test (a
# recent entry named with "é" and "漢" among them, and a console's close whose children's jobs are
# slow to empty, its files removed before the system's end), pictures whose names hold "é" and "漢"
# given to the gallery and, as the window's "--open", to a screenshot run, the window answering a
# click while a slow stand-in ffmpeg makes an animation's MP4, closes during the MP4 that leave no
# unfinished file while ffmpeg's own child holds it, Ctrl+C during the MP4 and the self-test's
# clip, and, under the openbox window
# manager, the open dialog owned by the window (Wine shows a window's owner as the X window it is
# transient for).
# Skipped (exit 77) only when the cross compiler cannot be installed.
#
#   windows.sh LINUX_PROGRAM SCRATCH_DIR   (the Linux program's capture is the window's reference)
# ONDARINE_WINDOWS_BUILD chooses the Windows build folder (default: build-windows in the tree).
set -euo pipefail
linux_program="$1"
scratch="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ONDARINE_WINDOWS_BUILD:-$root/build-windows}"
fail() { echo "windows check: $*"; exit 1; }
# The program's visible window, looked for every 0.2 s at most TRIES times; empty when none came.
program_window() {
  local tries="$1" found=""
  for _ in $(seq 1 "$tries"); do
    found=$(xdotool search --onlyvisible --classname 'ondarine\.exe' 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && break
    sleep 0.2
  done
  printf '%s' "$found"
}

if [ -z "${ONDARINE_WINDOWS_UNDER_X:-}" ]; then
  code=0
  bash "$root/scripts/build-windows.sh" "$build" || code=$?
  if [ "$code" -eq 77 ]; then
    echo "windows check skipped: the MinGW-w64 cross compiler cannot be installed on this machine"
    exit 77
  fi
  [ "$code" -eq 0 ] || fail "the cross-build failed (exit code $code)"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # One X server and one Wine server for every run below. The screen is larger than the window:
  # Windows, and so Wine, keeps a window within the screen plus its frame (a 1360-point window
  # on xvfb-run's default 1280-pixel screen gets 1284), where an X server lets it overhang.
  exec env ONDARINE_WINDOWS_UNDER_X=1 bash "$root/tests/checks/lib/with_x.sh" --screen 1600x1000x24 bash "$0" "$@"
fi

exe="$build/bin/ondarine.exe"
[ -f "$exe" ] || fail "$exe was not built"
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the command line into UTF-16 by the locale's character set.
export LC_ALL=C.UTF-8
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || wine=$(command -v wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A fresh tree has no prefix yet, and the server refuses to start without its folder.
mkdir -p "$WINEPREFIX"
# Whatever an earlier run left in the prefix ends first.
"$wineserver" -k >/dev/null 2>&1 </dev/null || true
"$wineserver" -p >/dev/null 2>&1 </dev/null || fail "wineserver did not start for $WINEPREFIX"
trap '"$wineserver" -k || true' EXIT
# Whatever Wine process the run leaves ends with it, also when CTest stops the run at its time
# limit: it then kills the run's processes, which the Wine server and the programs it starts have
# left (Wine starts each one detached), and no trap runs. A watcher started apart from the run (its
# parent gone, in a session of its own), holding none of the run's outputs, ends every process of
# the prefix once this script has ended.
(setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" -k' watcher "$$" "$wineserver" \
  </dev/null >/dev/null 2>&1 &)
# Wine's own services start with the first program and live on: they must not inherit a pipe
# of this script, or a reader of that pipe would wait for them forever. So the prefix starts
# here with no pipe at all, and every run writes into files.
"$wine" wineboot >/dev/null 2>&1 </dev/null || true

windows_path() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
# Runs the program; its standard output, with the CR of each line dropped, goes to stdout.
run() {
  local code=0
  "$wine" "$exe" "$@" >"$scratch/last.out" 2>"$scratch/last.err" </dev/null || code=$?
  tr -d '\r' <"$scratch/last.out"
  return "$code"
}

# The resources: the icon group (every size, the largest a faithful reduction of the window
# icon's PNG) and the version information.
resources=$(wrestool -l "$exe")
grep -q "type=group_icon" <<<"$resources" || fail "no icon in the program: $resources"
grep -q "type=version" <<<"$resources" || fail "no version information in the program: $resources"
wrestool -x -t14 "$exe" >"$scratch/program.ico"
sizes=$(icotool -l "$scratch/program.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' | tr '\n' ' ')
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64 256x256 " ] || fail "the icon holds the sizes: $sizes"
mkdir -p "$scratch/icon"
icotool -x -w 256 -o "$scratch/icon/256.png" "$scratch/program.ico"
convert "$root/assets/icon.png" -filter Lanczos -resize 256x256 "$scratch/icon/reference.png"
differing=$(compare -metric AE -fuzz 2% "$scratch/icon/256.png" "$scratch/icon/reference.png" null: 2>&1 >/dev/null || true)
awk -v d="$differing" 'BEGIN { exit !(d ~ /^[0-9.e+]+$/ && d + 0 <= 256 * 256 / 100) }' ||
  fail "the 256-pixel icon differs from the reduced PNG in $differing pixels"

# The version line.
version=$(run --version) || fail "--version failed: $(cat "$scratch/last.err")"
[ "$version" = "Ondarine 2.0.6" ] || fail "--version printed '$version'"
echo "$version"

# The self-test: every mode, and the video part skipped for want of ffmpeg.
selftest="$scratch/selftest"
code=0
run --selftest "$(windows_path "$selftest")" >"$scratch/selftest.out" || code=$?
cat "$scratch/selftest.out"
[ "$code" -eq 0 ] || fail "--selftest exit code $code: $(cat "$scratch/last.err")"
[ "$(tail -n 1 "$scratch/selftest.out")" = "autotest OK" ] || fail "--selftest does not end with 'autotest OK'"
grep -q '^GPU ok, texture max [0-9][0-9]* px$' "$scratch/selftest.out" || fail "no GPU line"
for mode in rd am ln bc sp bn ed fl; do
  grep -q "^  $mode: .* ms OK\$" "$scratch/selftest.out" || fail "mode $mode is not OK"
done
grep -qx '  vidéo: ffmpeg absent (ignoré)' "$scratch/selftest.out" || fail "no 'ffmpeg absent' line"
[ -s "$selftest/spot_composite.png" ] || fail "spot_composite.png missing"

# A picture whose name holds "é" and "漢" opens, and a missing one is named in its error.
picture="$scratch/photo é漢.png"
cp "$selftest/spot_composite.png" "$picture"
gallery="$scratch/galerie é漢"
code=0
run --gallery "$(windows_path "$gallery")" --image "$(windows_path "$picture")" news_am >"$scratch/gallery.out" ||
  code=$?
cat "$scratch/gallery.out"
[ "$code" -eq 0 ] || fail "the picture named with é and 漢 did not open: $(cat "$scratch/last.err")"
grep -q "^  news_am: " "$scratch/gallery.out" || fail "no line for the preset"
[ -s "$gallery/news_am.png" ] || fail "no picture written into the folder named with é and 漢"
code=0
run --gallery "$(windows_path "$gallery")" --image "$(windows_path "$scratch/absent é漢.png")" news_am \
  >/dev/null || code=$?
[ "$code" -eq 1 ] || fail "a missing picture gave exit code $code"
grep -q 'absent é漢\.png' "$scratch/last.err" || fail "the error does not name the picture: $(cat "$scratch/last.err")"

# The window: a screenshot run through GLFW's Win32 window and Wine's Vulkan surface, captured
# as an RGBA PNG of the asked size. The same run of the Linux program draws the same window
# (same fonts, same GUI code, same software driver underneath), so the two captures must agree
# pixel for pixel but for a tolerance: a black or half-drawn frame cannot pass.
shot="$scratch/window.png"
code=0
run --screenshot="$(windows_path "$shot")" --size=1360x860 --lang=en >"$scratch/shot.out" || code=$?
[ "$code" -eq 0 ] || fail "the screenshot run exited with $code: $(cat "$scratch/last.err")"
grep -q "^capture .*window\.png (1360×860)\$" "$scratch/shot.out" || fail "no capture line: $(cat "$scratch/shot.out")"
pngcheck "$shot" | grep -q '^OK: .* (1360x860, 32-bit RGB+alpha,' || fail "window.png is not a 1360x860 RGBA PNG"
if [ -x "$linux_program" ]; then
  "$linux_program" --screenshot="$scratch/window-linux.png" --size=1360x860 --lang=en \
    >"$scratch/shot-linux.out" 2>&1 </dev/null || fail "the Linux program's screenshot run failed"
  # ImageMagick's count of pixels differing by more than 2 % (printed on stderr, maybe as 1.2e+06).
  differing=$(compare -metric AE -fuzz 2% "$shot" "$scratch/window-linux.png" null: 2>&1 >/dev/null || true)
  awk -v d="$differing" 'BEGIN { exit !(d ~ /^[0-9.e+]+$/ && d + 0 <= 1360 * 860 / 100) }' ||
    fail "the window captured under Wine differs from the Linux program's in $differing pixels"
  echo "window captured under Wine: $differing pixels differ from the Linux program's capture"
fi

# A command-line picture named with "é" and "漢" opens in the window: the capture shows it, as
# the Linux program's capture of the same run does (the demo picture in its place would differ).
shown="$scratch/vue é漢.png"
convert -size 1200x800 gradient:'#e4007f-#0078bf' "$shown"
code=0
run --screenshot="$(windows_path "$scratch/opened.png")" --open="$(windows_path "$shown")" --size=1360x860 --lang=en \
  >"$scratch/opened.out" || code=$?
[ "$code" -eq 0 ] || fail "the screenshot run with --open exited with $code: $(cat "$scratch/last.err")"
grep -q "^capture .*opened\.png (1360×860)\$" "$scratch/opened.out" || fail "no capture line: $(cat "$scratch/opened.out")"
if [ -x "$linux_program" ]; then
  "$linux_program" --screenshot="$scratch/opened-linux.png" --open="$shown" --size=1360x860 --lang=en \
    >"$scratch/opened-linux.out" 2>&1 </dev/null || fail "the Linux program's run with --open failed"
  differing=$(compare -metric AE -fuzz 2% "$scratch/opened.png" "$scratch/opened-linux.png" null: 2>&1 >/dev/null || true)
  awk -v d="$differing" 'BEGIN { exit !(d ~ /^[0-9.e+]+$/ && d + 0 <= 1360 * 860 / 100) }' ||
    fail "the picture named with é and 漢 does not show under Wine as it does on Linux ($differing pixels differ)"
  demo_differing=$(compare -metric AE -fuzz 2% "$scratch/opened-linux.png" "$scratch/window-linux.png" null: 2>&1 >/dev/null || true)
  awk -v d="$demo_differing" 'BEGIN { exit !(d ~ /^[0-9.e+]+$/ && d + 0 > 1360 * 860 / 100) }' ||
    fail "the opened picture cannot be told from the demo picture ($demo_differing pixels differ)"
  echo "picture named with é and 漢 opened under Wine: $differing pixels differ from the Linux program's capture"
fi

# Animation exports whose ffmpeg takes its time: a stand-in ffmpeg.exe, first on Wine's PATH for
# these runs alone, begins the MP4's unfinished file (".demo_anim.mp4.tmp-...", made by the run)
# at once and ends only when told (two minutes at most), writing a whole MP4.
slow="$scratch/slow-ffmpeg"
mkdir -p "$slow/tools"
mingw_cc=$(command -v x86_64-w64-mingw32-gcc-posix || command -v x86_64-w64-mingw32-gcc || true)
[ -n "$mingw_cc" ] || fail "no MinGW-w64 C compiler for the stand-in ffmpeg"
"$mingw_cc" -O2 -o "$slow/tools/ffmpeg.exe" "$root/tests/checks/lib/stand_in_ffmpeg.c" ||
  fail "the stand-in ffmpeg did not build"
"$mingw_cc" -O2 -o "$slow/hold_file.exe" "$root/tests/checks/lib/hold_file.c" || fail "the file holder did not build"
printf '{"pat": {"mode": "am"}, "batch": {"animDur": 0.5, "animFps": 4.0}}' >"$slow/anim.json"
# export_in FOLDER LANG: a screenshot run exporting the two-frame animation into FOLDER, in the
# background (its id in export_pid; its output in FOLDER.out and FOLDER.err).
export_in() {
  WINEPATH="$(windows_path "$slow/tools")" "$wine" "$exe" --screenshot="$(windows_path "$1.png")" \
    --size=1360x860 --lang="$2" --project="$(windows_path "$slow/anim.json")" \
    --anim-out="$(windows_path "$1")" >"$1.out" 2>"$1.err" </dev/null &
  export_pid=$!
}
# unfinished_in FOLDER: the unfinished MP4 that the stand-in has begun there, into `part`; waits
# up to 180 s.
unfinished_in() {
  part=""
  for _ in $(seq 1 900); do
    part=$(grep -l '^cut ' "$1"/.demo_anim.mp4.tmp-* 2>/dev/null | head -n 1 || true)
    [ -n "$part" ] && return 0
    kill -0 "$export_pid" 2>/dev/null || fail "the run ended before ffmpeg began: $(tr -d '\r' <"$1.err")"
    sleep 0.2
  done
  fail "ffmpeg was not started within 180 seconds: $(ls -A "$1")"
}
# whole FILE: whether FILE is the stand-in's whole MP4 (a file type box first, "whole" last).
whole() { [ "$(head -c 8 "$1" 2>/dev/null | tail -c 4)" = ftyp ] && [ "$(tail -c 5 "$1" 2>/dev/null)" = whole ]; }
# hold FILE: a program holds FILE open, sharing reading only, until FILE.release exists.
hold() {
  "$wine" "$slow/hold_file.exe" "$(windows_path "$1")" >/dev/null 2>&1 </dev/null &
  holder_pid=$!
  for _ in $(seq 1 300); do
    [ -e "$1.held" ] && return 0
    kill -0 "$holder_pid" 2>/dev/null || fail "the file holder ended without holding $1"
    sleep 0.2
  done
  fail "the file holder did not hold $1 within 60 seconds"
}
export_pid=""
holder_pid=""
trap 'kill $export_pid $holder_pid 2>/dev/null || true; "$wineserver" -k || true' EXIT

# While ffmpeg runs, a click on the window's File menu opens it (the capture of the menu's area
# changes); only then is ffmpeg let go, and the run ends with its two frames, the whole MP4 in
# the place of an earlier export's (the rename replaces a file there too) and its capture.
if command -v xdotool >/dev/null && command -v import >/dev/null; then
  mkdir -p "$slow/frames"
  printf 'earlier' >"$slow/frames/demo_anim.mp4"
  export_in "$slow/frames" fr
  unfinished_in "$slow/frames"
  mp4="$slow/frames/demo_anim.mp4"
  window=$(xdotool search --onlyvisible --classname 'ondarine\.exe' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] || fail "no window of the slow-ffmpeg run"
  menu_area="280x290+110+32"  # under the French File menu, at 137 15 on the window
  import -window "$window" "$slow/before.png"
  xdotool mousemove --window "$window" 137 15 click 1
  opened=""
  for i in $(seq 1 150); do
    import -window "$window" "$slow/menu-$i.png"
    if [ "$(compare -metric AE "$slow/before.png[$menu_area]" "$slow/menu-$i.png[$menu_area]" null: 2>&1 || true)" != 0 ]; then
      opened="$slow/menu-$i.png"
      break
    fi
    sleep 0.2
  done
  [ -n "$opened" ] || fail "while ffmpeg runs, a click on the File menu did not open it within 30 s"
  grep -q '^cut ' "$part" || fail "the File menu opened only once ffmpeg had ended"
  xdotool key Escape
  echo whole >"$part.go"
  code=0
  wait "$export_pid" || code=$?
  export_pid=""
  [ "$code" -eq 0 ] || fail "the slow-ffmpeg run exited with $code: $(tr -d '\r' <"$slow/frames.err")"
  whole "$mp4" || fail "the MP4 is not whole: $(od -c "$mp4" | head -n 3)"
  rm -f "$part.go"
  [ "$(LC_ALL=C ls -A "$slow/frames" | tr '\n' ' ')" = "demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
    fail "beside the frames and the MP4 the folder holds: $(ls -A "$slow/frames")"
  [ "$(find "$slow/frames" -name '*_anim_000[12].png' -size +0 | wc -l)" = 2 ] ||
    fail "the frames are missing: $(ls "$slow/frames")"
  grep -q "^capture .*frames\.png (1360×860)" <(tr -d '\r' <"$slow/frames.out") || fail "no capture line: $(cat "$slow/frames.out")"
  echo "while a slow ffmpeg made the MP4 under Wine, the window opened its File menu ($opened)"
else
  echo "window under a slow ffmpeg not checked: xdotool or ImageMagick missing"
fi

# The earlier MP4 held open by another program that shares reading only, as a video player does:
# - held before the export: the run says so, naming the MP4, before ffmpeg starts (no unfinished
#   file is ever made), keeps the earlier MP4 and the frames, and ends with exit code 1;
# - held once ffmpeg has begun: ffmpeg's whole MP4 is kept as ".demo_anim.tmp-PID-N.mp4", which
#   the run's error line gives, beside the earlier MP4 as it was; exit code 1.
# end_held FOLDER: waits for the export into FOLDER (its exit code into `code`, its error line
# into `line`), then lets the holder of the MP4 there go.
end_held() {
  code=0
  wait "$export_pid" || code=$?
  export_pid=""
  touch "$1/demo_anim.mp4.release"
  wait "$holder_pid" || true
  holder_pid=""
  rm -f "$1/demo_anim.mp4.held" "$1/demo_anim.mp4.release"
  line=$(tr -d '\r' <"$1.err" | grep '^export : échec (' || true)
}
held="$slow/held-before"
mkdir -p "$held"
printf 'earlier' >"$held/demo_anim.mp4"
hold "$held/demo_anim.mp4"
export_in "$held" en
end_held "$held"
[ "$code" -eq 1 ] || fail "an export over a held MP4 exited with $code: $(tr -d '\r' <"$held.err")"
case "$line" in
  *"Frames are saved, but no MP4 was made: "*"demo_anim.mp4 is open in another program"*) ;;
  *) fail "an export over a held MP4 did not say so: $line $(tr -d '\r' <"$held.err")" ;;
esac
[ "$(cat "$held/demo_anim.mp4")" = earlier ] || fail "the held MP4 changed: $(od -c "$held/demo_anim.mp4" | head -n 2)"
[ "$(LC_ALL=C ls -A "$held" | tr '\n' ' ')" = "demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
  fail "beside the frames and the held MP4 the folder holds: $(ls -A "$held")"
echo "held before the export: $line"

held="$slow/held-during"
mkdir -p "$held"
printf 'earlier' >"$held/demo_anim.mp4"
export_in "$held" en
unfinished_in "$held"
hold "$held/demo_anim.mp4"
echo whole >"$part.go"
end_held "$held"
rm -f "$part.go"
[ "$code" -eq 1 ] || fail "an MP4 that could not replace a held one: exit code $code: $(tr -d '\r' <"$held.err")"
# Kept beside it under a name that opens as a video: ".demo_anim.mp4.tmp-PID-N" becomes
# ".demo_anim.tmp-PID-N.mp4".
part_name=$(basename "$part")
kept="$held/.demo_anim${part_name#.demo_anim.mp4}.mp4"
case "$line" in
  *"The MP4 is made and kept as "*"$(basename "$kept"): it could not replace the earlier one — "*) ;;
  *) fail "an MP4 that could not replace a held one: the line does not say where it is: $line" ;;
esac
whole "$kept" || fail "the kept MP4 is not whole: $(od -c "$kept" | head -n 3)"
[ "$(cat "$held/demo_anim.mp4")" = earlier ] || fail "the held MP4 changed: $(od -c "$held/demo_anim.mp4" | head -n 2)"
[ "$(LC_ALL=C ls -A "$held" | tr '\n' ' ')" = "$(basename "$kept") demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
  fail "beside the frames, the held MP4 and the kept one the folder holds: $(ls -A "$held")"
echo "held once ffmpeg had begun: $line"

# Closed while ffmpeg runs and a program it started (the stand-in's sleeper) holds the MP4's
# unfinished file open without letting it be deleted: the close ends ffmpeg's job, and the file is
# removed only once nothing of the job is left (TerminateJobObject ends the processes after it
# returns), so none is ever left behind; the frames and the earlier MP4 stay, and neither the
# stand-in nor its child runs on. Ten times.
# stand_in_runs: whether a stand-in ffmpeg.exe (or its child, the same program) runs, by the
# command line Wine gives it: the stand-in's path first.
stand_in_runs() {
  ps -eo args= | program="$(windows_path "$slow/tools")\\ffmpeg.exe" \
    awk 'index($0, ENVIRON["program"]) == 1 { found = 1 } END { exit !found }'
}
if command -v xdotool >/dev/null && /usr/bin/python3 -c 'import Xlib' 2>/dev/null; then
  closes=10
  for i in $(seq 1 "$closes"); do
    closed="$slow/closed-$i"
    mkdir -p "$closed"
    printf 'earlier' >"$closed/demo_anim.mp4"
    ONDARINE_STAND_IN_CHILD=1 export_in "$closed" en
    unfinished_in "$closed"
    for _ in $(seq 1 50); do grep -q '^cut [0-9]* child [0-9]*$' "$part" && break; sleep 0.1; done
    grep -q '^cut [0-9]* child [0-9]*$' "$part" || fail "close $i: the stand-in started no child: $(cat "$part")"
    window=$(program_window 150)
    [ -n "$window" ] || fail "close $i: no window within 30 seconds"
    /usr/bin/python3 "$root/tests/checks/lib/wm_messages.py" delete "$window"
    code=0
    wait "$export_pid" || code=$?
    export_pid=""
    [ "$code" -eq 1 ] || fail "close $i: the run closed before its capture exited with $code: $(tr -d '\r' <"$closed.err")"
    for _ in $(seq 1 50); do stand_in_runs || break; sleep 0.2; done
    ! stand_in_runs || fail "close $i: the stand-in ffmpeg or its child still runs: $(ps -eo pid,args | grep -F ffmpeg.exe)"
    [ "$(LC_ALL=C ls -A "$closed" | tr '\n' ' ')" = "demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
      fail "close $i: beside the frames and the earlier MP4 the folder holds: $(ls -A "$closed")"
    [ "$(cat "$closed/demo_anim.mp4")" = earlier ] || fail "close $i: the earlier MP4 changed"
  done
  echo "closed $closes times while ffmpeg's own child held the unfinished MP4: none left"
else
  echo "closes while ffmpeg's child holds the unfinished MP4 not checked: xdotool or python3-xlib missing"
fi

# Ctrl+C (Wine turns the SIGINT of its process into the console's Ctrl+C event) during the
# window's MP4 and during the self-test's clip, which ffmpeg writes itself: the program ends with
# 130, ffmpeg's job with it; no unfinished file nor cut clip is left, the earlier MP4 stays.
interrupted="$slow/interrupted"
mkdir -p "$interrupted"
printf 'earlier' >"$interrupted/demo_anim.mp4"
ONDARINE_STAND_IN_CHILD=1 export_in "$interrupted" en
unfinished_in "$interrupted"
clip="$slow/interrupted-selftest"
mkdir -p "$clip"
ONDARINE_STAND_IN_CHILD=1 WINEPATH="$(windows_path "$slow/tools")" "$wine" "$exe" --selftest "$(windows_path "$clip")" \
  >"$clip.out" 2>"$clip.err" </dev/null &
selftest_pid=$!
for _ in $(seq 1 900); do grep -q '^cut [0-9]* child [0-9]*$' "$clip/clip.mp4" 2>/dev/null && break; sleep 0.2; done
grep -q '^cut [0-9]* child [0-9]*$' "$clip/clip.mp4" || fail "the self-test's ffmpeg did not begin the clip: $(tr -d '\r' <"$clip.err")"
for pid in "$export_pid" "$selftest_pid"; do
  kill -INT "$pid"
  code=0
  wait "$pid" || code=$?
  [ "$code" -eq 130 ] || fail "Ctrl+C ended the program with $code"
done
export_pid=""
for _ in $(seq 1 50); do stand_in_runs || break; sleep 0.2; done
! stand_in_runs || fail "after Ctrl+C the stand-in ffmpeg or its child still runs: $(ps -eo pid,args | grep -F ffmpeg.exe)"
[ "$(LC_ALL=C ls -A "$interrupted" | tr '\n' ' ')" = "demo_anim.mp4 demo_anim_0001.png demo_anim_0002.png " ] ||
  fail "after Ctrl+C beside the frames and the earlier MP4 the folder holds: $(ls -A "$interrupted")"
[ "$(cat "$interrupted/demo_anim.mp4")" = earlier ] || fail "after Ctrl+C the earlier MP4 changed"
[ ! -e "$clip/clip.mp4" ] || fail "after Ctrl+C the self-test left a cut clip.mp4"
echo "Ctrl+C during the window's MP4 and the self-test's clip: exit code 130, nothing left"
trap '"$wineserver" -k || true' EXIT

# The open dialog (Ctrl+O), the save dialog (Ctrl+Shift+P, one PDF) and the folder browser
# (Ctrl+S on a document of three plates) are owned by the program's window: Wine makes the owner
# the X window the dialog is transient for, and under a window manager the window, once activated
# as the task bar does, stays below its dialog, which keeps the keyboard (Escape closes it).
if command -v openbox >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null; then
  source "$root/tests/checks/lib/window_manager.sh"
  start_window_manager "$scratch/openbox.log" || fail "openbox did not start"
  wm_pid=$manager
  owner_pid=""
  trap 'kill $owner_pid "$wm_pid" 2>/dev/null || true; "$wineserver" -k || true' EXIT
  source "$root/tests/checks/lib/dialogs.sh"
  # Two spot inks and the underbase: a plate export writes three files, into a folder.
  data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Ondarine"
  mkdir -p "$data"
  printf '{"pat": {"mode": "am"}, "img": {"mode": "spot", "under": true, "inks": [{"name": "Black", "hex": "#000000", "angle": 15}, {"name": "Blue", "hex": "#0078BF", "angle": 75}]}}' \
    >"$data/last-state.json"
  "$wine" "$exe" --lang=en >"$scratch/owner.out" 2>"$scratch/owner.err" </dev/null &
  owner_pid=$!
  window=$(program_window 300)
  [ -n "$window" ] || fail "no window of the program within 60 seconds"
  window_hex=$(printf '0x%x' "$window")
  for keys in ctrl+o ctrl+shift+p ctrl+s; do
    dialog=$(open_dialog "$window" "$keys") || fail "$keys opened no dialog within 60 seconds"
    sleep 1
    xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "# $window_hex\$" ||
      fail "the dialog of $keys is not owned by the window ($(xprop -id "$dialog" WM_TRANSIENT_FOR))"
    xdotool windowactivate "$window" 2>/dev/null || true
    sleep 1
    stacked_above "$dialog" "$window_hex" || fail "the window, once activated, is stacked above the dialog of $keys"
    xdotool key Escape
    unmanaged "$dialog" || fail "Escape typed after the window was activated did not close the dialog of $keys"
  done
  # Closed as a user does, through the window manager (openbox's Alt+F4).
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 1 150); do
    kill -0 "$owner_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$owner_pid" "$wm_pid" 2>/dev/null || true
  trap '"$wineserver" -k || true' EXIT
  echo "open, save and folder dialogs owned by the window"
else
  echo "dialogs' owner not checked: openbox, xdotool or xprop missing"
fi

# The core library's tests and the platform layer's (among them a recent entry named with "é"
# and "漢" that opens, and a console's close played by the platform test's program, which the test
# ends five seconds after the close as the system does), each test program once under Wine, within its time limit (the default's
# only for a build configured without one): a process that a test leaves holding its output fails
# it at the limit instead of holding this run, and ends with the prefix.
ctest --test-dir "$build" -R '^(core_|app_platform_windows_test$)' -j "$(nproc)" --output-on-failure \
  --timeout 1200 || fail "tests failed under Wine"

echo "windows check passed"
