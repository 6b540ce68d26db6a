#!/bin/sh
# Stands in for ffmpeg where the checks need one that takes its time, found as "ffmpeg" on PATH.
# Its output is its last argument, as ffmpeg's is. It begins the output at once, as ffmpeg does,
# with "cut" and its process id; then it waits until a file named as the output with ".go"
# appended exists (two minutes at most), and ends as that file says: "fail" exits with 1 and
# leaves the cut output, anything else writes a whole MP4 into the output (its boxes ftyp, moov
# and mdat, the last holding "whole") and exits with 0.
# With ONDARINE_STAND_IN_CHILD set it first starts a child of its own that sleeps (five minutes),
# as a program ffmpeg runs may, and names it after its own id: "cut PID child PID".
for output; do :; done
child=""
if [ -n "${ONDARINE_STAND_IN_CHILD:-}" ]; then
  sleep 300 &
  child=" child $!"
fi
printf 'cut %s%s' "$$" "$child" >"$output"
tries=0
while [ ! -e "$output.go" ] && [ "$tries" -lt 1200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
[ "$(cat "$output.go" 2>/dev/null)" = fail ] && exit 1
printf '\000\000\000\020ftypisom\000\000\002\000\000\000\000\010moov\000\000\000\015mdatwhole' >"$output"
