"""Owns the CLIPBOARD selection as a slow program does: every request for what it holds is
answered only some seconds after it came, or when it is told to (SIGUSR1: every request waiting
is answered at once, and every later one as it comes). The list of what it holds (TARGETS) is
given at once, or as slowly with --targets-too. A number of seconds beyond its life (300 s) with
--targets-too makes a holder that never answers anything. With --hung it reads nothing at all
once it owns the selection, as a hung program, until it is let go (SIGUSR2): it then reads and
logs the requests made meanwhile.

Usage: slow_clipboard.py SECONDS READY_FILE (--text TEXT | --png FILE) [--targets-too] [--hung]
Holds either a text (offered as UTF8_STRING and STRING) or a PNG picture (image/png). Once it owns
the selection it writes "owned" into READY_FILE; then it appends a line to READY_FILE for each
request ("asked TARGET") and each answer ("answered TARGET"). Requests for anything else are
refused at once. It ends when another program takes the selection, or after 300 s.
"""
import select
import signal
import sys
import time

from Xlib import X, Xatom, display, error, protocol


def log(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def main():
    seconds, ready = float(sys.argv[1]), sys.argv[2]
    kind, value = sys.argv[3], sys.argv[4]
    targets_too = "--targets-too" in sys.argv[5:]
    hung = ["--hung"] if "--hung" in sys.argv[5:] else []
    dpy = display.Display()
    atom = dpy.intern_atom
    clipboard, targets, utf8 = atom("CLIPBOARD"), atom("TARGETS"), atom("UTF8_STRING")
    if kind == "--text":
        data = value.encode("utf-8")
        held = {utf8: utf8, Xatom.STRING: Xatom.STRING}
    elif kind == "--png":
        with open(value, "rb") as f:
            data = f.read()
        png = atom("image/png")
        held = {png: png}
    else:
        print(f"slow_clipboard.py: unknown content {kind}", file=sys.stderr)
        return 2

    owner = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    owner.set_selection_owner(clipboard, X.CurrentTime)
    dpy.sync()
    if dpy.get_selection_owner(clipboard) != owner:
        print("slow_clipboard.py: the selection could not be taken", file=sys.stderr)
        return 1
    with open(ready, "w", encoding="utf-8") as f:
        f.write("owned\n")

    waiting = []  # (due time, request): those due answered in the order they came
    told = []  # not empty once told to answer

    def answer_now(*_):
        told.append(True)
        waiting[:] = [(0.0, request) for _, request in waiting]

    signal.signal(signal.SIGUSR1, answer_now)
    signal.signal(signal.SIGUSR2, lambda *_: hung.clear())
    end = time.monotonic() + 300
    while time.monotonic() < end:
        if hung:
            time.sleep(0.2)
            continue
        while dpy.pending_events():
            event = dpy.next_event()
            if event.type == X.SelectionClear:
                return 0
            if event.type == X.SelectionRequest:
                name = dpy.get_atom_name(event.target)
                log(ready, f"asked {name}")
                if event.target == targets or event.target in held:
                    slow = event.target in held or targets_too
                    waiting.append((time.monotonic() + seconds if slow and not told else 0.0, event))
                else:
                    answer(dpy, event, X.NONE)
        now = time.monotonic()
        due = [request for when, request in waiting if when <= now]
        waiting[:] = [(when, request) for when, request in waiting if when > now]
        for request in due:
            prop = request.property if request.property != X.NONE else request.target
            if request.target == targets:
                request.requestor.change_property(prop, Xatom.ATOM, 32, [targets] + list(held))
            else:
                request.requestor.change_property(prop, held[request.target], 8, data)
            answer(dpy, request, prop)
            dpy.sync()
            log(ready, f"answered {dpy.get_atom_name(request.target)}")
        # Short sleeps: a signal to answer at once is seen within a fifth of a second.
        timeout = max(min(min(when for when, _ in waiting) - now, 0.2), 0.0) if waiting else 0.2
        select.select([dpy], [], [], timeout)
    return 0


def answer(dpy, request, prop):
    notify = protocol.event.SelectionNotify(time=request.time, requestor=request.requestor,
                                            selection=request.selection, target=request.target, property=prop)
    request.requestor.send_event(notify, event_mask=0)
    dpy.flush()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except error.ConnectionClosedError:
        sys.exit(0)  # the display ended: nobody is left to ask

