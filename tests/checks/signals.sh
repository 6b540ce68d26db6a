#!/usr/bin/env bash
# Ctrl+C, kill, a closed terminal and Ctrl+\ (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while ffmpeg
# runs: the window's animation export (SIGINT also to its process group, as a terminal's Ctrl+C
# is), the idle window, and the self-test's clip. A second signal from someone else 200 ms after
# the first (a kill after Ctrl+C) ends the program at once, with the first one's exit code and
# nothing left; a hangup sent twice, SIGTERM sent twice from one shell, SIGTERM to the program and
# 5 ms later to its group, and timeout's own pair are one request each, which the idle window
# answers by closing and saving, also with the machine made busy. SIGQUIT ends the program at
# once, by the signal itself, nothing left.
# What each case must leave, and how the cases run: lib/signal_cases.sh. Skipped (77) without Xvfb
# or xdotool.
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
  "export-QUIT-group  export   job      group:QUIT" \
  "export-TERM-pair   export   job      pair:TERM" \
  "export-INT-INT     export   job      group:INT,INT" \
  "export-TERM-INT    export   job      group:TERM,INT" \
  "export-HUP-HUP     export   job      group:HUP,HUP" \
  "idle-INT           idle     job      program:INT" \
  "idle-TERM          idle     job      program:TERM" \
  "idle-HUP           idle     job      program:HUP" \
  "idle-INT-INT       idle     job      group:INT,INT" \
  "idle-TERM-pair-1   idle     job      pair:TERM" \
  "idle-TERM-pair-2   idle     job      pair:TERM" \
  "idle-TERM-pair-3   idle     job      pair:TERM" \
  "idle-timeout-1     idle     timeout  timeout:TERM" \
  "idle-timeout-2     idle     timeout  timeout:TERM" \
  "idle-TERM-TERM-same idle    job      same:TERM,TERM" \
  "busy-TERM-pair-1   idle     job      pair:TERM" \
  "busy-TERM-pair-2   idle     job      pair:TERM" \
  "busy-TERM-pair-3   idle     job      pair:TERM" \
  "busy-timeout-1     idle     timeout  timeout:TERM" \
  "busy-timeout-2     idle     timeout  timeout:TERM" \
  "selftest-INT       selftest job      group:INT" \
  "selftest-TERM      selftest job      program:TERM" \
  "selftest-HUP       selftest job      program:HUP" \
  "selftest-QUIT      selftest job      group:QUIT" \
  "selftest-INT-INT   selftest job      group:INT,INT"
