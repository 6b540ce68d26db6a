"""Speaks to a window as a window manager or a task bar does.

Usage:
  wm_messages.py ping WINDOW SECONDS   sends the window a _NET_WM_PING and waits up to SECONDS for
                                       its answer on the root window; exit code 0 when it came, 1
                                       when it did not
  wm_messages.py close WINDOW          asks the window manager to close the window
                                       (_NET_CLOSE_WINDOW, as a task bar's close does; Openbox then
                                       sends WM_DELETE_WINDOW and pings the window, as for a click
                                       on the title bar's close button)
  wm_messages.py delete WINDOW         sends the window WM_DELETE_WINDOW itself, as a window
                                       manager does for a close: for a display without one
WINDOW is a window id in decimal or in hexadecimal ("0x...").
"""
import random
import select
import sys
import time

from Xlib import X, display, protocol


def ping(dpy, window_id, seconds):
    root = dpy.screen().root
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    net_wm_ping = dpy.intern_atom("_NET_WM_PING")
    # The answer is the same message sent to the root window; a stamp of our own tells it apart.
    stamp = random.randint(1, 0x7FFFFFFF)
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    dpy.sync()
    window = dpy.create_resource_object("window", window_id)
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [net_wm_ping, stamp, window_id, 0, 0]))
    window.send_event(event, event_mask=0)
    dpy.flush()
    deadline = time.monotonic() + seconds
    while True:
        while dpy.pending_events():
            answer = dpy.next_event()
            if answer.type != X.ClientMessage or answer.window.id != root.id:
                continue
            _, values = answer.data
            if answer.client_type == protocols and list(values[:3]) == [net_wm_ping, stamp, window_id]:
                return 0
        left = deadline - time.monotonic()
        if left <= 0:
            return 1
        select.select([dpy], [], [], left)


def close(dpy, window_id):
    root = dpy.screen().root
    window = dpy.create_resource_object("window", window_id)
    # Source indication 2: a pager or task bar, which a window manager obeys at once.
    event = protocol.event.ClientMessage(window=window, client_type=dpy.intern_atom("_NET_CLOSE_WINDOW"),
                                         data=(32, [X.CurrentTime, 2, 0, 0, 0]))
    root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    # A round trip: the request must reach the server before this client leaves.
    dpy.sync()
    return 0


def delete(dpy, window_id):
    window = dpy.create_resource_object("window", window_id)
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=0)
    dpy.sync()
    return 0


def main():
    command, window_id = sys.argv[1], int(sys.argv[2], 0)
    dpy = display.Display()
    if command == "ping":
        return ping(dpy, window_id, float(sys.argv[3]))
    if command == "close":
        return close(dpy, window_id)
    if command == "delete":
        return delete(dpy, window_id)
    print(f"wm_messages.py: unknown command {command}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
