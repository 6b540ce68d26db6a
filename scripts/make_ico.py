#!/usr/bin/env python3
"""Writes the Windows program's icon file from assets/icon.png at build time:

    make_ico.py ICON.png OUT.ico

The .ico holds the sizes Windows asks for (16, 24, 32, 48, 64 and 256 pixels), each resized from
the PNG with the same separable Lanczos-3 filter as the window icon (app/src/ui/icon.cpp):
premultiplied alpha, the kernel widened by the reduction factor, weights normalised per pixel.
The 256-pixel image is stored as PNG, the smaller ones as 32-bit DIBs with their AND mask, the
form every version of Windows reads. Only the standard library is used."""
import math
import operator
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
RADIUS = 3.0


def read_png(path):
    """8-bit RGB or RGBA, non-interlaced: returns (width, height, rows of RGBA bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit non-interlaced RGB or RGBA is read")
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(b"".join(idat))
    if len(raw) != height * (stride + 1):
        raise ValueError(f"{path}: image data of the wrong size")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 255
            elif kind != 0:
                raise ValueError(f"{path}: unknown row filter {kind}")
        previous = line
        if channels == 3:
            rgba = bytearray(width * 4)
            for x in range(width):
                rgba[x * 4:x * 4 + 3] = line[x * 3:x * 3 + 3]
                rgba[x * 4 + 3] = 255
            line = rgba
        rows.append(bytes(line))
    return width, height, rows


def lanczos3(x):
    if abs(x) >= RADIUS:
        return 0.0
    if x == 0.0:
        return 1.0
    px = math.pi * x
    return (math.sin(px) / px) * (math.sin(px / RADIUS) / (px / RADIUS))


def axis_taps(source_size, destination_size):
    """For each destination index: the first source index (unclamped) and the normalised weights."""
    scale = source_size / destination_size
    stretch = max(scale, 1.0)
    support = RADIUS * stretch
    taps = []
    for d in range(destination_size):
        centre = (d + 0.5) * scale - 0.5
        first = math.floor(centre - support) + 1
        last = math.ceil(centre + support) - 1
        weights = [lanczos3((s - centre) / stretch) for s in range(first, last + 1)]
        total = sum(weights)
        if total != 0.0:
            weights = [w / total for w in weights]
        taps.append((first, weights))
    return taps


def filter_line(line, taps):
    """One axis of the filter over a line of values; the edge values extend past both ends."""
    pad = max(len(w) for _, w in taps) + 1
    padded = [line[0]] * pad + line + [line[-1]] * pad
    return [sum(map(operator.mul, weights, padded[first + pad:first + pad + len(weights)]))
            for first, weights in taps]


def resize(width, height, rows, side):
    """Square side x side RGBA rows, filtered premultiplied, rounded and clamped."""
    # Premultiplied planes, one list of rows per channel.
    planes = [[], [], [], []]
    for row in rows:
        alpha = row[3::4]
        for c in range(3):
            planes[c].append([v * a / 255.0 for v, a in zip(row[c::4], alpha)])
        planes[3].append([float(a) for a in alpha])
    across, down = axis_taps(width, side), axis_taps(height, side)
    result = []
    for plane in planes:
        narrowed = [filter_line(line, across) for line in plane]       # height x side
        columns = [filter_line(list(col), down) for col in zip(*narrowed)]  # side x side, transposed
        result.append([list(r) for r in zip(*columns)])
    out = []
    for y in range(side):
        line = bytearray(side * 4)
        for x in range(side):
            alpha = min(max(result[3][y][x], 0.0), 255.0)
            line[x * 4 + 3] = min(max(math.floor(alpha + 0.5), 0), 255)
            for c in range(3):
                value = result[c][y][x] * 255.0 / alpha if alpha > 0 else 0.0
                line[x * 4 + c] = min(max(math.floor(value + 0.5), 0), 255)
        out.append(bytes(line))
    return out


def png_bytes(side, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(side, rows):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(side):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((side + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(side):
            if row[x * 4 + 3] == 0:  # fully transparent pixels are masked out
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_ico.py ICON.png OUT.ico")
    width, height, rows = read_png(sys.argv[1])
    images = []
    for side in SIZES:
        resized = rows if (side == width and side == height) else resize(width, height, rows, side)
        images.append((side, png_bytes(side, resized) if side >= 256 else dib_bytes(side, resized)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, body in images:
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    with open(sys.argv[2], "wb") as f:
        f.write(out + b"".join(body for _, body in images))


if __name__ == "__main__":
    main()
