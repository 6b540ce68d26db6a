#!/usr/bin/env bash
# Damaged and oversized files in the data folder: with each one the window starts, draws its
# first frame, closes on the window manager's close request (WM_DELETE_WINDOW) within seconds
# with exit code 0, and a file it cannot use is found set aside rather than overwritten. Last, a
# screenshot run leaves nothing in the temporary folder and writes nothing to the data folder.
# Each case gets its own HOME and XDG_DATA_HOME, so the data folder is a scratch folder.
set -euo pipefail
program="$1"
scratch="$2"
python=/usr/bin/python3
here="$(cd "$(dirname "$0")" && pwd)"

# One virtual display for every case: the script runs again inside it.
if [ -z "${ONDARINE_DAMAGED_DATA_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null 2>&1 || { echo "damaged data check skipped: no Xvfb"; exit 77; }
  "$python" -c "import Xlib" 2>/dev/null || { echo "damaged data check skipped: no python3-xlib"; exit 77; }
  rm -rf "$scratch"
  mkdir -p "$scratch"
  ONDARINE_DAMAGED_DATA_DISPLAY=1 exec bash "$here/lib/with_x.sh" --screen 1600x1000x24 bash "$0" "$program" "$scratch"
fi

fail() { echo "damaged data check: $*"; exit 1; }

# Generous for a software GPU on a machine as loaded as a full test run makes it (a first frame
# took over 30 s there); below what the faults took (minutes, or never).
first_frame_seconds=90
close_seconds=30

data() { echo "$scratch/$1/data/Ondarine"; }

# run NAME: starts the program on the case's data folder, waits for its first frame (the title
# names the document), asks the window to close and checks that it ends in time with code 0.
run() {
  local name="$1"
  local root="$scratch/$name"
  mkdir -p "$root/home"
  HOME="$root/home" XDG_DATA_HOME="$root/data" LANG=en_US.UTF-8 LC_ALL= "$program" >"$root/out" 2>"$root/err" &
  local pid=$!
  if ! "$python" "$here/lib/close_window.py" "$pid" "$first_frame_seconds" "demo.png"; then
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    fail "$name: no first frame within $first_frame_seconds s: $(cat "$root/err")"
  fi
  local ticks=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    ticks=$((ticks + 1))
    # Under the virtual display a close request sent in the window's first seconds is now and
    # then never delivered to it: ask again every 5 s, as a user would click again.
    if [ $((ticks % 50)) -eq 0 ]; then "$python" "$here/lib/close_window.py" "$pid" 1 "demo.png" || true; fi
    if [ "$ticks" -ge $((close_seconds * 10)) ]; then
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      fail "$name: still running $close_seconds s after the close request"
    fi
  done
  local code=0
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code: $(cat "$root/err")"
}

# put NAME FILE TEXT: writes a data-folder file of the case.
put() {
  mkdir -p "$(data "$1")"
  printf '%s' "$3" >"$(data "$1")/$2"
}

# same NAME FILE TEXT: the file holds exactly TEXT.
same() { cmp -s <(printf '%s' "$3") "$(data "$1")/$2" || fail "$1: $2 holds $(head -c 200 "$(data "$1")/$2" 2>&1)"; }

# The toolkit's memory with a table of a huge or a negative column count.
for columns in 2147483647 -56; do
  store="(
  window_x: Some(0),
  window_y: Some(0),
  gui_memory: r#\"[Window][Debug##Default]
Pos=60,60
Size=400,400
Collapsed=0

[Table][0x00000001,$columns]
Column 0  Width=10
\"#,
)
"
  put "table$columns" app.ron "$store"
  run "table$columns"
  same "table$columns" app.ron.bad "$store"
  [ -f "$(data "table$columns")/app.ron" ] || fail "table$columns: no new app.ron"
done

# A store that is no store at all, text garbage or random bytes: kept aside byte for byte.
put garbage app.ron "not a store at all"
run garbage
same garbage app.ron.bad "not a store at all"
[ -f "$(data garbage)/app.ron" ] || fail "garbage: no new app.ron"
mkdir -p "$(data random)"
"$python" -c "import random, sys; random.seed(7); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(4096)))" \
  >"$scratch/random/bytes"
cp "$scratch/random/bytes" "$(data random)/app.ron"
run random
cmp -s "$scratch/random/bytes" "$(data random)/app.ron.bad" || fail "random: app.ron.bad does not hold the random bytes"
[ -f "$(data random)/app.ron" ] || fail "random: no new app.ron"

# A stored window size no window can take, in a settings file reached through a symbolic link
# (a dotfiles copy): the default size, and the file written back through the link.
mkdir -p "$scratch/size/dotfiles" "$(data size)"
printf '{"window_w": -5.0, "window_h": 3e38}' >"$scratch/size/dotfiles/settings.json"
ln -s ../../dotfiles/settings.json "$(data size)/settings.json"
run size
[ -L "$(data size)/settings.json" ] || fail "size: settings.json is no longer a link"
grep -q '"window_w": 1360.0' "$scratch/size/dotfiles/settings.json" ||
  fail "size: the link's target was not written: $(cat "$scratch/size/dotfiles/settings.json")"
[ ! -e "$(data size)/settings.json.bad" ] || fail "size: a readable settings file was set aside"

# An animation of a thousand million seconds: the ruler must not freeze the frame.
put long last-state.json '{"batch": {"animDur": 1e9}}'
run long
grep -q '"animDur": 1000000000.0' "$(data long)/last-state.json" ||
  fail "long: the last state lost its length: $(head -c 300 "$(data long)/last-state.json")"

# A last state whose image record holds a huge number in every numeric field but the output scale
# (the screen, filters, clean-up, rounding, geometry, flow and echo numbers among them): the window
# starts on it and closes, and the file is kept with its numbers, which are bounded where they
# are used rather than when they are read. The scale is left at 100 %: it may ask for the whole
# 120-megapixel output budget, as a large picture may from the panel.
fields="angle lpi dpi bright contrast gamma sharpen sharpR clean round shadows highlights kaleidoN geomAngle
geomCx geomCy polarTwist polarZoom flowAmp flowScale flowSeed flowPhase flowSwirl echoN echoZoom echoRot echoDx echoDy
echoDecay slitSpan cellCols cellRows cellShiftX cellShiftY cellShare cellJitter cellZoom cellSqueeze cellSkew cellSeed
sliceZoom sliceAmp sliceSize slicePos sliceWidth sliceSeed misreg grain pressSeed zoneRatio zoneSoft zoneSeed zoneSize
zoneCx zoneCy zoneWidth zoneZoom gcr offX offY svgEps maxMpx refW choke underChoke underAngle underLo underHi"
for value in 1e9 4294967295; do
  entries=""
  for field in $fields; do entries="$entries\"$field\": $value, "; done
  put "huge$value" last-state.json "{\"pat\": {\"mode\": \"am\"}, \"img\": {${entries%, }}}"
  run "huge$value"
  [ ! -e "$(data "huge$value")/last-state.json.bad" ] || fail "huge$value: the last state was set aside"
  "$python" -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["img"]["lpi"] < 1e8)' \
    "$(data "huge$value")/last-state.json" ||
    fail "huge$value: the last state lost its ruling: $(head -c 300 "$(data "huge$value")/last-state.json")"
  # The same numbers in a project, loaded as File > Open project does, in a screenshot run.
  root="$scratch/project$value"
  mkdir -p "$root/home"
  printf '{"app": "ondarine", "version": 1, "pat": {"mode": "am"}, "img": {%s}}' "${entries%, }" >"$root/huge.json"
  code=0
  HOME="$root/home" XDG_DATA_HOME="$root/data" timeout 300 "$program" --screenshot="$root/shot.png" \
    --project="$root/huge.json" >"$root/out" 2>"$root/err" || code=$?
  [ "$code" -eq 0 ] || fail "project$value: exit code $code: $(cat "$root/err")"
  [ -s "$root/shot.png" ] || fail "project$value: no capture"
done

# The same numbers with the output scale too: the whole output budget renders on the GPU for
# minutes on a software one, and the window's frames queue behind it; the close must not wait.
entries=""
for field in $fields scale; do entries="$entries\"$field\": 1e9, "; done
put hugescale last-state.json "{\"pat\": {\"mode\": \"am\"}, \"img\": {${entries%, }}}"
close_seconds=10 run hugescale

# A last state one byte short or not UTF-8: kept aside, not replaced by the defaults.
put short last-state.json '{"batch": {"animDur": 3.0}'
put latin last-state.json $'{"pat": {"mode": "\xe9"}}'
for name in short latin; do
  cp "$(data $name)/last-state.json" "$scratch/$name/damaged"
  run $name
  cmp -s "$scratch/$name/damaged" "$(data $name)/last-state.json.bad" || fail "$name: the last state was not set aside"
done

# A hundred thousand user presets, all recently applied, on the library's recent tab.
mkdir -p "$(data presets)"
"$python" - "$(data presets)" <<'PY'
import json, sys
folder = sys.argv[1]
ids = [f"p{i}" for i in range(100000)]
presets = [{"id": i, "name": f"Preset {i}", "scope": "pat", "pat": {"mode": "am"}} for i in ids]
with open(f"{folder}/presets.json", "w") as f:
    json.dump({"app": "ondarine", "collection": presets}, f)
with open(f"{folder}/settings.json", "w") as f:
    json.dump({"left_tab": "presets", "lib_tab": "recent", "recent_presets": ids[::-1]}, f)
PY
run presets
[ ! -e "$(data presets)/presets.json.bad" ] || fail "presets: the presets were set aside"

# A damaged settings file when a hundred copies are already kept: the oldest makes room.
mkdir -p "$(data copies)"
for n in $(seq 1 100); do
  name=settings.json.bad-$n
  [ "$n" -eq 1 ] && name=settings.json.bad
  printf 'copy %s' "$n" >"$(data copies)/$name"
  touch -d "@$((1700000000 + n * 60))" "$(data copies)/$name"
done
touch -d "@1600000000" "$(data copies)/settings.json.bad-42"
put copies settings.json '{"theme": '
run copies
same copies settings.json.bad-42 '{"theme": '
count=$(find "$(data copies)" -name 'settings.json.bad*' | wc -l)
[ "$count" -eq 100 ] || fail "copies: $count copies instead of 100"

# A screenshot run on the presets tab keeps its window store in a folder of its own under the
# temporary folder, removed at its end, and writes no thumbnail (nor anything) to the data folder.
mkdir -p "$scratch/shot/tmp" "$scratch/shot/home"
code=0
HOME="$scratch/shot/home" XDG_DATA_HOME="$scratch/shot/data" TMPDIR="$scratch/shot/tmp" timeout 300 "$program" \
  --screenshot="$scratch/shot/shot.png" --left=presets --size=1240x700 >"$scratch/shot/out" 2>"$scratch/shot/err" ||
  code=$?
[ "$code" -eq 0 ] || fail "shot: exit code $code: $(cat "$scratch/shot/err")"
[ -s "$scratch/shot/shot.png" ] || fail "shot: no capture"
[ -z "$(ls -A "$scratch/shot/tmp")" ] || fail "shot: left in the temporary folder: $(ls -A "$scratch/shot/tmp")"
[ -z "$(find "$scratch/shot/data" -type f 2>/dev/null)" ] ||
  fail "shot: wrote into the data folder: $(find "$scratch/shot/data" -type f | head -3)"

echo "damaged data check passed"
