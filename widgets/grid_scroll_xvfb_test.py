#!/usr/bin/env python3
"""Drives a real window of two grid columns and a scroll area (grid_scroll_fixture) with xdotool
under an X server with no desktop (run it inside xvfb-run; the build's test registers it so).
At GDK_SCALE 1 and 2:
- the pointer on the line between the columns shows ew-resize (the X server's cursor, by XFixes);
- mousedown on the line, moves to 40 units right, mouseup: the logged layout moves by 40 units,
  and the border's red pixel columns in the screenshot (import) move by 40 units of device pixels;
- a double click on the line splits the columns evenly again;
- wheel notches scroll three 20-unit lines each, down and up;
- a drag of the puck scrolls by the drag times the range over the free track (track less puck).

Usage: grid_scroll_xvfb_test.py FIXTURE [KEEP_DIR]
"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, ppm_pixels, xdo  # noqa: E402

FIXTURE = sys.argv[1]
KEEP = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="grid_scroll_")
os.makedirs(KEEP, exist_ok=True)
LINE = 20


class fixture(Fixture):
    def __init__(self, scale):
        self.last = {}
        super().__init__([FIXTURE], env={"GDK_SCALE": str(scale)}, words=True)

    def take(self, line):
        self.last[line.split()[0]] = line.split()[1:]


def red_columns(xid, name, device_y):
    """The device columns of row device_y that are pure red in a screenshot of the window."""
    shot = os.path.join(KEEP, name + ".png")
    subprocess.run(["import-im6.q16", "-window", xid, shot], check=True)
    width, _, pixels = ppm_pixels(shot)
    row = pixels[device_y * width * 3: (device_y + 1) * width * 3]
    return [x for x in range(width) if row[3 * x: 3 * x + 3] == b"\xff\x00\x00"]


def is_layout(line):
    return line.startswith("layout ")


def splitter(f, xid, s):
    layout = f.last.get("layout") or f.expect(is_layout, "the first layout")
    if not layout:
        return
    border0, border1 = float(layout[1]), float(layout[2])
    y = 200
    columns = red_columns(xid, "before-%d" % s, y * s)
    want = list(range(round(border0 * s), round(border1 * s)))
    if columns != want:
        fail("border columns %r, layout says %r (scale %d)" % (columns, want, s))

    # Onto the line: the X server shows the resize cursor.
    x = border0 + 0.5
    xdo("mousemove", "--window", xid, round((x + 10) * s), y * s)
    xdo("mousemove", "--window", xid, round(x * s), y * s)
    if not f.expect(lambda l: l == "cursor ew-resize", "the ew-resize cursor", wait=20):
        fail("cursor over the line is %r (scale %d)" % (f.last.get("cursor"), s))
    time.sleep(0.2)
    xdo("mousedown", 1)
    for step in range(1, 9):
        xdo("mousemove", "--window", xid, round((x + 5 * step) * s), y * s)
        time.sleep(0.08)
    moved = f.expect(lambda l: is_layout(l) and float(l.split()[2]) >= border0 + 39,
                     "the layout after the drag")
    xdo("mouseup", 1)
    f.settle()
    moved = f.last.get("layout")
    if not moved or [float(v) for v in moved] != [float(v) + 40 for v in layout]:
        fail("after a 40-unit drag the layout is %r, was %r (scale %d)" % (moved, layout, s))
        return
    print("layout %r, after the drag %r" % (layout, moved), flush=True)
    columns = red_columns(xid, "after-%d" % s, y * s)
    shifted = [c + 40 * s for c in want]
    if columns != shifted:
        fail("border columns after the drag %r, expected %r (scale %d)" % (columns, shifted, s))

    # A double click on the moved line: even columns again.
    xdo("mousemove", "--window", xid, round((x + 40) * s), y * s)
    time.sleep(0.2)
    xdo("click", "--repeat", 2, "--delay", 60, 1)
    f.expect(lambda l: is_layout(l) and l.split()[1:] == layout, "the even split")
    f.settle()
    if f.last.get("layout") != layout:
        fail("after a double click the layout is %r, expected %r (scale %d)"
             % (f.last.get("layout"), layout, s))


def scroll_y(f):
    return float(f.last.get("scroll", ["0", "0"])[1])


def wheel(f, xid, s):
    xdo("mousemove", "--window", xid, 450 * s, 200 * s)
    f.settle()
    start = scroll_y(f)
    for button, notches, want in ((5, 2, start + 6 * LINE), (4, 1, start + 3 * LINE)):
        xdo("click", "--repeat", notches, "--delay", 40, button)
        f.expect(lambda l: l.startswith("scroll ") and float(l.split()[2]) == want,
                 "scroll to %g" % want)
        f.settle()
        print("%d notches of button %d: at %g" % (notches, button, scroll_y(f)), flush=True)
        if scroll_y(f) != want:
            fail("%d notches of button %d end at %g, expected %g (scale %d)"
                 % (notches, button, scroll_y(f), want, s))


def puck_drag(f, xid, s):
    f.settle()
    bar = f.last.get("bar")
    if not bar:
        fail("no scroll bar (scale %d)" % s)
        return
    t0, t1, p0, p1, rng = (float(v) for v in bar)
    per_unit = rng / ((t1 - t0) - (p1 - p0))
    start = scroll_y(f)
    x = 600 - 3
    y = (p0 + p1) / 2
    xdo("mousemove", "--window", xid, round(x * s), round(y * s))
    time.sleep(0.2)
    xdo("mousedown", 1)
    for dy in (15, 30):
        xdo("mousemove", "--window", xid, round(x * s), round((y + dy) * s))
        want = start + dy * per_unit
        f.expect(lambda l: l.startswith("scroll ") and abs(float(l.split()[2]) - want) <= 1,
                 "the puck drag at %g" % dy)
        f.settle()
        print("puck dragged %g: at %g, expected %g" % (dy, scroll_y(f), want), flush=True)
        if abs(scroll_y(f) - want) > 1:
            fail("a %g-unit puck drag scrolled to %g, expected %g (scale %d)"
                 % (dy, scroll_y(f), want, s))
    xdo("mouseup", 1)


for scale in (1, 2):
    print("-- GDK_SCALE=%d" % scale, flush=True)
    f = fixture(scale)
    ready = f.expect(lambda l: l.startswith("ready "), "the window")
    if ready:
        xid, s = ready[0], int(float(ready[1]))
        if s != scale:
            fail("window scale %d at GDK_SCALE %d" % (s, scale))
        f.expect(lambda l: l.startswith("bar "), "the scroll bar")
        f.settle()
        splitter(f, xid, s)
        wheel(f, xid, s)
        puck_drag(f, xid, s)
    f.close()

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
