#!/usr/bin/env python3
"""Draws assets/icon.png, the program's 512 x 512 window icon: a disc screened with dots on a
45-degree grid, the dots growing from the top right to the bottom left, in the interface's accent
green on its near-black background. Run once; the PNG is committed and embedded at build time."""
import math
import struct
import sys
import zlib

SIDE = 512
SUPERSAMPLE = 4
BACKGROUND = (8, 12, 8)
ACCENT = (74, 222, 128)
FRAME = (31, 85, 50)
PITCH = 30.0          # distance between dot centres, pixels
DISC_RADIUS = 206.0
FRAME_WIDTH = 10.0


def coverage(x, y):
    """Ink coverage (0 or 1) of the screened disc at a point of the icon."""
    cx = cy = SIDE / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > DISC_RADIUS:
        return 0.0
    # The tone runs along the diagonal: 0.95 at the bottom left, 0.08 at the top right.
    t = ((dy - dx) / (2 * DISC_RADIUS * math.sqrt(0.5)) + 1) / 2
    tone = 0.08 + 0.87 * min(max(t, 0.0), 1.0)
    # Rotate into the 45-degree screen and find the nearest dot centre.
    u = (dx + dy) * math.sqrt(0.5) / PITCH
    v = (dy - dx) * math.sqrt(0.5) / PITCH
    fu, fv = u - math.floor(u) - 0.5, v - math.floor(v) - 0.5
    dot_radius = math.sqrt(tone / math.pi)   # area of the dot = tone of the cell
    return 1.0 if math.hypot(fu, fv) <= dot_radius else 0.0


def pixel(px, py):
    edge = min(px, py, SIDE - 1 - px, SIDE - 1 - py)
    if edge < FRAME_WIDTH:
        return FRAME
    total = 0.0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            total += coverage(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE)
    a = total / (SUPERSAMPLE * SUPERSAMPLE)
    return tuple(round(b + (c - b) * a) for b, c in zip(BACKGROUND, ACCENT))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/icon.png"
    rows = [[pixel(x, y) for x in range(SIDE)] for y in range(SIDE)]
    with open(out, "wb") as f:
        f.write(png(SIDE, SIDE, rows))


if __name__ == "__main__":
    main()
