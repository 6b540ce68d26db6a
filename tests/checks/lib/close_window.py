"""Asks a program's window to close as a window manager does: a WM_DELETE_WINDOW client message.

Usage: close_window.py PID SECONDS TITLE_PART
Waits up to SECONDS for a viewable top-level window whose _NET_WM_PID is PID and whose title
holds TITLE_PART (the program sets it at the end of its first frame), then sends the request.
Exit code 0 when sent, 1 when no such window appeared in time.
"""
import sys
import time

from Xlib import X, display, error, protocol


def matches(window, atoms, pid, title_part):
    prop = window.get_full_property(atoms["_NET_WM_PID"], X.AnyPropertyType)
    if prop is None or len(prop.value) == 0 or prop.value[0] != pid:
        return False
    if window.get_attributes().map_state != X.IsViewable:
        return False
    name = window.get_full_property(atoms["_NET_WM_NAME"], atoms["UTF8_STRING"])
    title = name.value.decode("utf-8", "replace") if name is not None else ""
    return title_part in title


def find_window(screen_root, atoms, pid, title_part):
    for window in screen_root.query_tree().children:
        try:
            if matches(window, atoms, pid, title_part):
                return window
        except error.BadWindow:
            continue  # gone while we looked: a short-lived window of any program
    return None


def main():
    pid, seconds, title_part = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    dpy = display.Display()
    root = dpy.screen().root
    atoms = {name: dpy.intern_atom(name) for name in ("_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING")}
    deadline = time.monotonic() + seconds
    window = None
    while window is None and time.monotonic() < deadline:
        window = find_window(root, atoms, pid, title_part)
        if window is None:
            time.sleep(0.1)
    if window is None:
        return 1
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    delete = dpy.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=0)
    # A round trip, not a flush: a client that leaves right after writing its request may be
    # dropped by the server before the request is read, and the close is then never delivered.
    dpy.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())
