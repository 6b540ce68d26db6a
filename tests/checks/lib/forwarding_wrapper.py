"""Runs a command as npm, tini or a script that traps Ctrl+C do: in the terminal's foreground
process group beside it, so that the terminal's Ctrl+C reaches both, and passing each SIGINT,
SIGTERM and SIGHUP it gets on to the command as well. Ends as the command ended.

Usage: forwarding_wrapper.py COMMAND [ARGS...]
"""
import os
import signal
import subprocess
import sys


def main():
    child = subprocess.Popen(sys.argv[1:])

    def forward(number, _frame):
        try:
            child.send_signal(number)
        except ProcessLookupError:
            pass

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, forward)
    code = child.wait()
    if code < 0:
        if -code != signal.SIGKILL:
            signal.signal(-code, signal.SIG_DFL)
        os.kill(os.getpid(), -code)
    sys.exit(code)


if __name__ == "__main__":
    main()
