#!/usr/bin/env bash
# Ctrl+C, kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) while ffmpeg runs, once and
# twice: the window's animation export (SIGINT also to its process group, as a terminal's
# Ctrl+C is), the idle window, and the self-test's clip; a second signal 20 ms after the first
# (Ctrl+C pressed twice, a kill after Ctrl+C, a hangup sent twice) ends the program at once, with
# the first one's exit code and nothing left. What each case must leave, and how the cases run:
# lib/signal_cases.sh. Skipped (77) without Xvfb or xdotool.
set -euo pipefail
program="$1"
scratch="$2"
check_name=signals
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/lib/signal_cases.sh"
on_own_display ONDARINE_SIGNALS_UNDER_X
prepare_cases
# name               what      started  ending
run_cases \
  "export-INT-program export   job      program:INT" \
  "export-INT-group   export   job      group:INT" \
  "export-TERM-program export  job      program:TERM" \
  "export-HUP-program export   job      program:HUP" \
  "export-INT-INT     export   job      group:INT,INT" \
  "export-TERM-INT    export   job      group:TERM,INT" \
  "export-HUP-HUP     export   job      group:HUP,HUP" \
  "idle-INT           idle     job      program:INT" \
  "idle-TERM          idle     job      program:TERM" \
  "idle-HUP           idle     job      program:HUP" \
  "selftest-INT       selftest job      group:INT" \
  "selftest-TERM      selftest job      program:TERM" \
  "selftest-HUP       selftest job      program:HUP" \
  "selftest-INT-INT   selftest job      group:INT,INT"
