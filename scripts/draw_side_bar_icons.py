#!/usr/bin/env python3
"""Draws the side bar's icons (folders, the loading folder's frames, the linked folder, file
types and the close and dirty marks) as PNGs at 16 and 32 pixels ("@2x"), with nothing but the
standard library, so that the pictures are reproducible from this script alone.

Usage: draw_side_bar_icons.py [PACKAGES_DIR]   (default: the repository's packages/)
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # supersampling per axis


def write_png(path, size, pixels):
    """pixels: rows of (r, g, b, a) tuples, straight alpha."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def render(size, layers):
    """layers: list of (inside(x, y) -> bool over the unit square, (r, g, b)); later on top."""
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SAMPLES * SAMPLES
            if acc[3]:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                            round(255 * acc[3] / n)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


FOLDER = (0x8A, 0x9B, 0xB0)
FOLDER_TAB = (0x72, 0x84, 0x9A)
PAGE = (0xF4, 0xF4, 0xF0)
PAGE_EDGE = (0x80, 0x86, 0x8C)
INK = (0x5A, 0x62, 0x6C)
ACCENT = (0x3D, 0x7E, 0xC8)

folder_body = rect(0.06, 0.28, 0.94, 0.86)
folder_tab = polygon([(0.06, 0.18), (0.40, 0.18), (0.48, 0.28), (0.06, 0.28)])
folder = [(folder_tab, FOLDER_TAB), (folder_body, FOLDER)]

page_outline = polygon([(0.16, 0.06), (0.62, 0.06), (0.86, 0.30), (0.86, 0.94), (0.16, 0.94)])
page_inner = polygon([(0.22, 0.12), (0.59, 0.12), (0.80, 0.33), (0.80, 0.88), (0.22, 0.88)])
page_fold = polygon([(0.60, 0.06), (0.86, 0.32), (0.60, 0.32)])
page = [(page_outline, PAGE_EDGE), (page_inner, PAGE), (page_fold, PAGE_EDGE)]


def loading_frame(i, count=20):
    angle = 2 * math.pi * i / count
    arc_start = angle

    def arc(x, y):
        if not ring(0.5, 0.58, 0.13, 0.22)(x, y):
            return False
        a = math.atan2(y - 0.58, x - 0.5) % (2 * math.pi)
        return (a - arc_start) % (2 * math.pi) < math.pi * 0.6
    return folder + [(arc, PAGE)]


ICONS = {
    "Theme - Default/common/light/folder_closed": folder,
    "Theme - Default/common/light/symlink": folder + [
        (segment(0.30, 0.72, 0.62, 0.44, 0.09), PAGE),
        (polygon([(0.50, 0.40), (0.70, 0.36), (0.66, 0.56)]), PAGE)],
    "Default/icons/file_type_default": page + [
        (union(rect(0.30, 0.42, 0.72, 0.47), rect(0.30, 0.56, 0.72, 0.61),
               rect(0.30, 0.70, 0.60, 0.75)), INK)],
    "Default/icons/file_type_image": page + [
        (polygon([(0.26, 0.84), (0.44, 0.56), (0.58, 0.74), (0.66, 0.64), (0.76, 0.84)]), ACCENT),
        (circle(0.62, 0.46, 0.07), (0xE0, 0xA8, 0x30))],
    "Default/icons/file_type_binary": page + [
        (union(rect(0.30, 0.42, 0.36, 0.60), ring(0.52, 0.51, 0.04, 0.09),
               rect(0.64, 0.42, 0.70, 0.60), ring(0.36, 0.73, 0.04, 0.09),
               rect(0.52, 0.64, 0.58, 0.82)), INK)],
    "Default/icons/sidebar_close": [
        (union(segment(0.30, 0.30, 0.70, 0.70, 0.12), segment(0.70, 0.30, 0.30, 0.70, 0.12)), INK)],
    "Default/icons/sidebar_dirty": [(circle(0.5, 0.5, 0.22), INK)],
    "Default/icons/sidebar_arrow_closed": [(polygon([(0.36, 0.26), (0.68, 0.5), (0.36, 0.74)]), INK)],
    "Default/icons/sidebar_arrow_open": [(polygon([(0.26, 0.36), (0.74, 0.36), (0.5, 0.68)]), INK)],
}
for frame in range(1, 21):
    ICONS["Theme - Default/common/light/folder_loading_%02d" % frame] = loading_frame(frame - 1)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    packages = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "packages")
    for name, layers in sorted(ICONS.items()):
        for size, suffix in ((16, ""), (32, "@2x")):
            write_png(os.path.join(packages, name + suffix + ".png"), size, render(size, layers))


if __name__ == "__main__":
    main()
