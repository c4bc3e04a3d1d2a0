#!/usr/bin/env python3
"""Draws the find panel's toggle icons into packages/Default/icons (1x and @2x).

Each icon is a few strokes on a 16-unit square, rasterised with 4x4 supersampling into the
alpha of one ink colour, so the theme can lay it on a lighter or a tinted button alike.
Standard library only; run it again after changing a shape and commit the PNGs.
"""
import math
import os
import struct
import sys
import zlib

INK = (44, 48, 56)
SUPER = 4


def seg(x0, y0, x1, y1, w=1.6):
    return ("seg", x0, y0, x1, y1, w)


def ring(cx, cy, r, w=1.5):
    return ("ring", cx, cy, r, w)


def disc(cx, cy, r):
    return ("disc", cx, cy, r)


def box(x0, y0, x1, y1):
    return ("box", x0, y0, x1, y1)


def poly(points, w=1.6):
    return [seg(a[0], a[1], b[0], b[1], w) for a, b in zip(points, points[1:])]


def arc(cx, cy, r, a0, a1, w=1.6, steps=12):
    pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
            cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
    return poly(pts, w)


def letter_a(x, y):
    """A small "a" whose bowl sits at (x, y) with radius 2.3."""
    return [ring(x, y, 2.3), seg(x + 2.3, y - 2.8, x + 2.3, y + 2.4)]


def letter_cap_a(x0, x1, top, base):
    mid = (x0 + x1) / 2
    return [seg(x0, base, mid, top), seg(mid, top, x1, base),
            seg(x0 + (mid - x0) * 0.45, base - (base - top) * 0.4,
                x1 - (x1 - mid) * 0.45, base - (base - top) * 0.4)]


ICONS = {
    # ".*": a full stop and an asterisk.
    "find_regex": [disc(3.5, 12.5, 1.6)]
    + [seg(10.5 + 4 * math.cos(math.radians(a)), 6.5 + 4 * math.sin(math.radians(a)),
           10.5 - 4 * math.cos(math.radians(a)), 6.5 - 4 * math.sin(math.radians(a)))
       for a in (90, 30, 150)],
    # "Aa".
    "find_case": letter_cap_a(0.8, 8.2, 2.5, 13.5) + letter_a(11.8, 10.8),
    # "ab" over a bracket: a whole word.
    "find_whole_word": letter_a(4.3, 7.5)
    + [seg(9.2, 2.0, 9.2, 10.0), ring(11.6, 7.5, 2.3)]
    + poly([(1.0, 11.0), (1.0, 14.2), (15.0, 14.2), (15.0, 11.0)], 1.4),
    # An arrow going right, turning down and back left.
    "find_wrap": poly([(1.5, 4.0), (10.5, 4.0)]) + arc(10.5, 8.0, 4.0, -90, 90)
    + poly([(10.5, 12.0), (4.5, 12.0)]) + poly([(7.2, 9.2), (4.3, 12.0), (7.2, 14.8)]),
    # Lines of text inside a selection's frame.
    "find_in_selection": poly([(1.0, 1.0), (15.0, 1.0), (15.0, 15.0), (1.0, 15.0), (1.0, 1.0)],
                              1.3)
    + [seg(4.0, 5.5, 12.0, 5.5, 1.8), seg(4.0, 10.5, 9.5, 10.5, 1.8)],
    # A line of text with one word filled as a highlight.
    "find_highlight": [seg(1.0, 8.0, 3.5, 8.0, 1.6), box(5.0, 4.0, 11.0, 12.0),
                       seg(12.5, 8.0, 15.0, 8.0, 1.6)],
    # "A" turning into "a" keeps its case: two letters joined by an arrow below.
    "find_preserve_case": letter_cap_a(0.8, 7.0, 0.8, 9.0) + letter_a(12.0, 6.6)
    + poly([(2.0, 13.2), (14.0, 13.2)], 1.3)
    + poly([(12.0, 11.4), (14.2, 13.2), (12.0, 15.0)], 1.3),
    # Lines above and below a marked line: matches shown with their context.
    "find_context": [seg(1.0, 3.0, 12.0, 3.0, 1.3), box(1.0, 6.5, 15.0, 9.5),
                     seg(1.0, 13.0, 10.0, 13.0, 1.3)],
    # A page with a folded corner: the results go to a buffer.
    "find_use_buffer": poly([(3.0, 1.0), (10.0, 1.0), (13.5, 4.5), (13.5, 15.0), (3.0, 15.0),
                             (3.0, 1.0)], 1.4)
    + poly([(10.0, 1.0), (10.0, 4.5), (13.5, 4.5)], 1.2)
    + [seg(5.5, 8.0, 11.0, 8.0, 1.3), seg(5.5, 11.5, 11.0, 11.5, 1.3)],
}


def flatten(shapes):
    for s in shapes:
        if isinstance(s, list):
            yield from flatten(s)
        else:
            yield s


def inside(shape, x, y):
    kind = shape[0]
    if kind == "seg":
        _, x0, y0, x1, y1, w = shape
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= (w / 2) ** 2
    if kind == "ring":
        _, cx, cy, r, w = shape
        return abs(math.hypot(x - cx, y - cy) - r) <= w / 2
    if kind == "disc":
        _, cx, cy, r = shape
        return math.hypot(x - cx, y - cy) <= r
    _, x0, y0, x1, y1 = shape
    return x0 <= x <= x1 and y0 <= y <= y1


def render(shapes, size):
    shapes = list(flatten(shapes))
    scale = 16.0 / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            hits = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) * scale
                    y = (py + (sy + 0.5) / SUPER) * scale
                    if any(inside(s, x, y) for s in shapes):
                        hits += 1
            row += bytes(INK) + bytes([round(255 * hits / (SUPER * SUPER))])
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "packages", "Default", "icons")
    os.makedirs(out, exist_ok=True)
    for name, shapes in ICONS.items():
        for suffix, size in (("", 16), ("@2x", 32)):
            with open(os.path.join(out, name + suffix + ".png"), "wb") as f:
                f.write(render(shapes, size))


if __name__ == "__main__":
    main()
