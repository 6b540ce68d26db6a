"""Compares two captures of the same screen area (binary PPM files of one size).

Usage: same_picture.py BEFORE.ppm AFTER.ppm [X0 Y0 X1 Y1]
Prints the share of pixels (in percent) whose channels differ by at most 8 between the two,
leaving out the rectangle X0 <= x < X1, Y0 <= y < Y1 when given (a dialog in front of one of
them), then the number of distinct colours of AFTER outside it (in a sample of every seventh pixel).
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1  # the single whitespace byte before the pixels
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at:at + width * height * 3]


def main():
    w1, h1, before = read_ppm(sys.argv[1])
    w2, h2, after = read_ppm(sys.argv[2])
    if (w1, h1) != (w2, h2):
        raise SystemExit(f"sizes differ: {w1}x{h1} and {w2}x{h2}")
    x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7]) if len(sys.argv) >= 7 else (0, 0, 0, 0)
    same = 0
    counted = 0
    colours = set()
    for y in range(h1):
        row = y * w1 * 3
        spans = [(0, w1)]
        if y0 <= y < y1:
            spans = [(0, max(min(x0, w1), 0)), (max(min(x1, w1), 0), w1)]
        for start, end in spans:
            if end <= start:
                continue
            a = before[row + start * 3:row + end * 3]
            b = after[row + start * 3:row + end * 3]
            counted += end - start
            for i in range(0, len(b), 3 * 7):  # the colours of a sample
                colours.add(b[i:i + 3])
            if a == b:
                same += end - start
                continue
            for i in range(0, len(b), 3):
                if abs(a[i] - b[i]) <= 8 and abs(a[i + 1] - b[i + 1]) <= 8 and abs(a[i + 2] - b[i + 2]) <= 8:
                    same += 1
    print(f"{100.0 * same / max(counted, 1):.1f} {len(colours)}")


if __name__ == "__main__":
    main()
