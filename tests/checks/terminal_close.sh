#!/usr/bin/env bash
# The program run from a real terminal's shell (an interactive bash in a tmux session) while
# ffmpeg runs: the terminal closed (tmux kill-session), which hangs up the shell, which passes
# SIGHUP on to the program before the system sends its own, so that two come within a
# millisecond; Ctrl+C pressed twice, at a person's pace; Ctrl+\; and Ctrl+C pressed once under
# a wrapper that passes it on (npm, tini), the machine quiet or busy: one request. Six closes during
# the window's MP4, Ctrl+C twice and Ctrl+\ during it, a close during the self-test's clip, closes
# of the idle window, alone and with its file chooser open, and the wrapped idle window's Ctrl+C:
# each ends with nothing left, the idle window's state saved, and the exit code of the first
# signal, or SIGQUIT's own end (lib/signal_cases.sh says what each case must leave).
# Skipped (77) without Xvfb, xdotool or tmux.
set -euo pipefail
program="$1"
scratch="$2"
check_name=terminal_close
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/lib/signal_cases.sh"
on_own_display ONDARINE_TERMINAL_UNDER_X tmux
prepare_cases
# name          what      started   ending
run_cases \
  "wrapper-ctrl-c idle     wrapper   keys:C-c" \
  "busy-wrapper-ctrl-c idle wrapper  keys:C-c" \
  "close-1        export   terminal  close" \
  "close-2        export   terminal  close" \
  "close-3        export   terminal  close" \
  "close-4        export   terminal  close" \
  "close-5        export   terminal  close" \
  "close-6        export   terminal  close" \
  "ctrl-c-twice   export   terminal  keys:C-c,C-c" \
  "ctrl-backslash export   terminal  keys:C-\\" \
  "selftest-close selftest terminal  close" \
  "idle-close     idle     terminal  close" \
  "chooser-close  chooser  terminal  close"
