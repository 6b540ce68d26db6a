"""Runs a command and writes into a file how it ended, for checks whose shell cannot tell.

Usage: exit_status.py FILE COMMAND [ARGS...]
FILE gets "pid N" once the command runs, then "exit N" when it ended with exit code N or
"signal N" when signal N ended it: a shell's $? gives 128 + N for both, and a terminal's shell
does not even live to read it.
This runner outlives the hangup, the Ctrl+C, the Ctrl+\\ and the kill meant for its command, which
run it in the command's process group: it takes them with a handler that does nothing. A handler, unlike
an ignored signal, is not inherited, so the command starts with every signal's default handling,
whatever this runner was started with (nohup, a script's background job).
"""
import os
import signal
import subprocess
import sys


def main():
    path, command = sys.argv[1], sys.argv[2:]
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT):
        signal.signal(number, lambda *_: None)
    child = subprocess.Popen(command)
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"pid {child.pid}\n")
    code = child.wait()
    ending = f"signal {-code}" if code < 0 else f"exit {code}"
    with open(path, "a", encoding="utf-8") as out:
        out.write(ending + "\n")


if __name__ == "__main__":
    main()
