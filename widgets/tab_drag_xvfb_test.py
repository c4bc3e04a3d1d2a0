#!/usr/bin/env python3
"""Drives real tab strips and popups (tab_drag_fixture) with xdotool under an X server with no
desktop (run it inside xvfb-run; the build's test registers it so).

Drags, at the GDK_SCALEs given by --drag-scales (default 1): two 600-unit windows side by side
with ten tabs each in scroll areas. At 2 they span 2480 device pixels, so that run needs an X
screen at least 2480 × 1200 pixels wide and high (the build registers it with its own server).
- mousedown on A's fourth tab, moves in steps over the gap between the windows (where a
  screenshot and `xdotool getwindowgeometry` show the image window at the pointer less the grab
  offset) into B's strip, mouseup: the logged rows show the tab moved from A to B at the index B
  reported for the drop;
- Escape mid-drag: A's rows and tab count are as before and the tab is selected again;
- a release over the bare screen: the fixture logs the release outside at the pointer less the
  grab offset and A's row is gone.
Popups (unless --no-popups) at scales 1 (GDK_SCALE 1), 1.5 (GDK_DPI_SCALE 1.5) and 2
(GDK_SCALE 2): eight popups anchored at the corners and edge middles of the screen map where
popup_placement_position says, wholly on the screen.

Usage: tab_drag_xvfb_test.py FIXTURE [KEEP_DIR] [--drag-scales 1,2] [--no-popups]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, xdo  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("fixture")
parser.add_argument("keep", nargs="?")
parser.add_argument("--drag-scales", default="1")
parser.add_argument("--no-popups", action="store_true")
ARGS = parser.parse_args()
FIXTURE = ARGS.fixture
KEEP = ARGS.keep or tempfile.mkdtemp(prefix="tab_drag_")
os.makedirs(KEEP, exist_ok=True)
B_LEFT = 640
SCREEN = tuple(int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], check=True,
                                              capture_output=True, text=True).stdout.split())


class fixture(Fixture):
    def __init__(self, mode, env_scale):
        self.last = {}
        super().__init__([FIXTURE, mode], env=dict(env_scale),
                         unset=("GDK_DPI_SCALE", "GDK_SCALE"), words=True, quiet=0.6,
                         echo=bool(os.environ.get("TAB_DRAG_VERBOSE")))

    def take(self, line):
        words = line.split()
        key = words[0] if len(words) < 2 or words[0] not in ("rows", "tabs", "state") \
            else words[0] + " " + words[1]
        self.last[key] = words[1:]

    def rows(self, name):
        return [int(v) for v in self.last.get("rows " + name, [name])[1:]]

    def centres(self, name):
        return [float(v) for v in self.last.get("tabs " + name, [name])[1:]]


def geometry(xid):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(xid)], check=True,
                         capture_output=True, text=True).stdout
    pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
    size = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (int(pos.group(1)), int(pos.group(2)), int(size.group(1)), int(size.group(2)))


def screen_pixel(name, x, y):
    """The RGB of one device pixel of a screenshot of the whole screen."""
    shot = os.path.join(KEEP, name + ".png")
    subprocess.run(["import-im6.q16", "-window", "root", shot], check=True)
    out = subprocess.run(["convert-im6.q16", shot, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "rgb:-"], check=True, capture_output=True).stdout
    return tuple(out[:3])


def move_screen(x, y, s):
    xdo("mousemove", round(x * s), round(y * s))
    time.sleep(0.06)


def glide(x0, y0, x1, y1, s, steps=12):
    for i in range(1, steps + 1):
        move_screen(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, s)


def drag_to_b(f, s):
    f.settle()
    a_rows, b_rows = f.rows("A"), f.rows("B")
    centres = f.centres("A")
    if len(centres) < 4:
        fail("no tabs in A (scale %d)" % s)
        return
    x, y = centres[3], 20
    move_screen(x, y, s)
    xdo("mousedown", 1)
    glide(x, y, x + 10, y, s, steps=4)
    image = f.expect(lambda l: l.startswith("image "), "the drag image window")
    # Over the gap between the windows: no target, the image follows the pointer.
    gap_x, gap_y = 630, 30
    glide(x + 10, y, gap_x, gap_y, s)
    time.sleep(0.5)
    if image:
        xid, gx, gy = image[0], float(image[1]), float(image[2])
        px, py, w, h = geometry(xid)
        want = (round((gap_x - gx) * s), round((gap_y - gy) * s))
        print("image at %r, pointer less grab %r" % ((px, py), want), flush=True)
        if abs(px - want[0]) > 1 or abs(py - want[1]) > 1:
            fail("image window at %r, expected %r (scale %d)" % ((px, py), want, s))
        colour = screen_pixel("mid-drag-%d" % s, px + w // 2, py + 2)
        if colour != (250, 200, 60):
            fail("mid-drag screenshot shows %r at the image, not the selected tab's colour "
                 "(scale %d)" % (colour, s))
    # Into B's strip at its sixth tab, in steps.
    b_centres = f.centres("B")
    target = B_LEFT + (b_centres[5] if len(b_centres) > 5 else 300)
    glide(gap_x, gap_y, target, 20, s)
    time.sleep(0.3)
    xdo("mouseup", 1)
    drop = f.expect(lambda l: l.startswith("drop B"), "the drop into B")
    f.settle()
    moved = a_rows[3]
    want_a = a_rows[:3] + a_rows[4:]
    if drop:
        g = int(drop[1])
        want_b = b_rows[:g] + [moved] + b_rows[g:]
        print("dropped at %d: A %r, B %r" % (g, f.rows("A"), f.rows("B")), flush=True)
        if f.rows("B") != want_b:
            fail("B's rows %r, expected %r (scale %d)" % (f.rows("B"), want_b, s))
        if not 3 <= g <= 8:
            fail("dropped at %d, far from B's sixth tab (scale %d)" % (g, s))
    if f.rows("A") != want_a:
        fail("A's rows %r, expected %r (scale %d)" % (f.rows("A"), want_a, s))


def escape_mid_drag(f, s):
    f.settle()
    a_rows = f.rows("A")
    centres = f.centres("A")
    x, y = centres[2], 20
    move_screen(x, y, s)
    xdo("mousedown", 1)
    glide(x, y, x + 60, y, s, steps=6)
    f.expect(lambda l: l.startswith("image "), "the drag image window")
    glide(x + 60, y, B_LEFT + 200, 20, s)
    time.sleep(0.3)
    # Without a window manager the keyboard follows the pointer: give it to A, whose drag it is.
    xdo("windowfocus", "--sync", f.xid_a)
    xdo("key", "Escape")
    f.expect(lambda l: l == "state A %d 2" % len(a_rows), "the tab back in A, selected")
    xdo("mouseup", 1)
    f.settle()
    if f.rows("A") != a_rows:
        fail("after Escape A's rows are %r, were %r (scale %d)" % (f.rows("A"), a_rows, s))


def release_outside(f, s):
    f.settle()
    a_rows = f.rows("A")
    centres = f.centres("A")
    x, y = centres[0], 20
    move_screen(x, y, s)
    xdo("mousedown", 1)
    glide(x, y, x + 10, y, s, steps=3)
    image = f.expect(lambda l: l.startswith("image "), "the drag image window")
    end = (700, 600)
    glide(x + 10, y, end[0], end[1], s)
    xdo("mouseup", 1)
    out = f.expect(lambda l: l.startswith("outside "), "the release outside")
    f.settle()
    if out and image:
        gx, gy = float(image[1]), float(image[2])
        got = (float(out[0]), float(out[1]), int(out[2]))
        want = (end[0] - gx, end[1] - gy, a_rows[0])
        if abs(got[0] - want[0]) > 1 or abs(got[1] - want[1]) > 1 or got[2] != want[2]:
            fail("released outside at %r, expected %r (scale %d)" % (got, want, s))
    if f.rows("A") != a_rows[1:]:
        fail("after the release outside A's rows are %r (scale %d)" % (f.rows("A"), s))


def check_popups(env, label):
    f = fixture("popups", env)
    screen = f.expect(lambda l: l.startswith("screen "), "the screen (%s)" % label)
    if not screen:
        f.close()
        return
    s = float(screen[4])
    want_scale = {"1": 1.0, "1.5": 1.5, "2": 2.0}[label]
    if abs(s - want_scale) > 1e-9:
        fail("window scale %g, expected %g" % (s, want_scale))
    for n in range(8):
        words = f.expect(lambda l: l.startswith("popup %d " % n), "popup %d (%s)" % (n, label))
        if not words:
            continue
        xid, placement = words[1], int(words[2])
        x, y, w, h = (float(v) for v in words[3:7])
        deadline = time.monotonic() + 20
        while True:
            gx, gy, gw, gh = geometry(xid)
            want = (round(x * s), round(y * s))
            if (abs(gx - want[0]) <= 1 and abs(gy - want[1]) <= 1) or \
                    time.monotonic() > deadline:
                break
            time.sleep(0.2)
        print("popup %d (%s): placement %d at %r, expected %r" % (n, label, placement,
                                                                  (gx, gy), want), flush=True)
        if abs(gx - want[0]) > 1 or abs(gy - want[1]) > 1:
            fail("popup %d at %r, expected %r (scale %s)" % (n, (gx, gy), want, label))
        if gx < 0 or gy < 0 or gx + gw > SCREEN[0] or gy + gh > SCREEN[1]:
            fail("popup %d at %r size %r is not wholly on the screen (scale %s)"
                 % (n, (gx, gy), (gw, gh), label))
        if abs(gw - round(w * s)) > 1 or abs(gh - round(h * s)) > 1:
            fail("popup %d is %r, expected %r (scale %s)"
                 % (n, (gw, gh), (round(w * s), round(h * s)), label))
    f.close()


for scale in (int(v) for v in ARGS.drag_scales.split(",")):
    if (B_LEFT + 600) * scale > SCREEN[0] or 600 * scale > SCREEN[1]:
        fail("the %r screen is too small for the drags at GDK_SCALE=%d" % (SCREEN, scale))
        continue
    print("-- drags at GDK_SCALE=%d" % scale, flush=True)
    f = fixture("drag", {"GDK_SCALE": str(scale)})
    ready = f.expect(lambda l: l.startswith("ready "), "the windows")
    if ready:
        f.xid_a = ready[0]
        s = int(float(ready[2]))
        if s != scale:
            fail("window scale %d at GDK_SCALE %d" % (s, scale))
        f.expect(lambda l: l.startswith("tabs B"), "B's tabs")
        drag_to_b(f, s)
        escape_mid_drag(f, s)
        release_outside(f, s)
    f.close()

for label, env in () if ARGS.no_popups else (
        ("1", {"GDK_SCALE": "1"}), ("1.5", {"GDK_DPI_SCALE": "1.5"}), ("2", {"GDK_SCALE": "2"})):
    print("-- popups at scale %s" % label, flush=True)
    check_popups(env, label)

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
