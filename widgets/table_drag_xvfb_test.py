#!/usr/bin/env python3
"""Drives a real window with a 50-row table (table_drag_fixture) with xdotool under an X server
with no desktop (run it inside xvfb-run; the build's test registers it so), animations off:
- clicks, Ctrl+clicks and Shift+clicks give the table's selection;
- mousedown on row 3, moves in steps to row 7, mouseup: the source's order has row 3 at 7 and the
  moved row stays selected;
- Escape in the middle of a drag, and a release where the drag started, report a cancelled drag
  and leave the order as it was;
- a screenshot in the middle of the drag equals the fixture's headless paint of the same moment;
- in a tree over a fixture folder, clicking a folder's arrow opens it (the count of rows grows by
  the folder's entries), and so does the arrow of a sub-folder, one level further in; each time
  a screenshot equals the fixture's headless paint.

Usage: table_drag_xvfb_test.py FIXTURE [KEEP_DIR]
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, ppm_pixels, xdo  # noqa: E402

FIXTURE = sys.argv[1]
RENDER_DIR = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="table_drag_")
os.makedirs(RENDER_DIR, exist_ok=True)
ROW = 20


def fixture(args=()):
    return Fixture([FIXTURE] + list(args), env={"GDK_SCALE": "1", "RENDER_DIR": RENDER_DIR})


def y_of(row):
    return row * ROW + ROW // 2


def click(xid, row, modifier=None):
    xdo("mousemove", "--window", xid, 100, y_of(row))
    time.sleep(0.1)
    if modifier:
        xdo("keydown", modifier)
    xdo("click", 1)
    if modifier:
        xdo("keyup", modifier)


def compare_screen(f, xid, what):
    """Waits for the fixture's latest headless paint and compares a screenshot with it."""
    rendered = None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            line = f.lines.get(timeout=1.0)
        except queue.Empty:
            if rendered:
                break
            continue
        if line.startswith("rendered "):
            rendered = line.split()[1]
    if not rendered:
        fail("no headless paint of the " + what)
        return
    time.sleep(0.3)
    shot = os.path.join(RENDER_DIR, what + "-screen.png")
    subprocess.run(["import-im6.q16", "-window", xid, shot], check=True)
    w1, h1, a = ppm_pixels(shot)
    w2, h2, b = ppm_pixels(rendered)
    if (w1, h1) != (w2, h2):
        fail("screenshot %dx%d, headless paint %dx%d" % (w1, h1, w2, h2))
        return
    differ = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    if differ:
        fail("%s: the screenshot differs from the headless paint in %d pixels (%s, %s)"
             % (what, differ, shot, rendered))
    else:
        print(what + ": the screenshot equals the headless paint", flush=True)


def drag(xid, start, stop, back=None, escape=False, before_release=None):
    xdo("mousemove", "--window", xid, 100, y_of(start))
    time.sleep(0.1)
    xdo("mousedown", 1)
    y = y_of(start)
    for target in [stop] + ([back] if back is not None else []):
        step = 4 if y_of(target) > y else -4
        while (y < y_of(target)) if step > 0 else (y > y_of(target)):
            y += step
            xdo("mousemove", "--window", xid, 100, y)
            time.sleep(0.03)
    time.sleep(0.2)
    if before_release:
        before_release()
    if escape:
        xdo("key", "Escape")
        time.sleep(0.2)
    xdo("mouseup", 1)


def main():
    f = fixture()
    try:
        ready = f.expect(lambda l: l.startswith("ready "), "the window")
        if not ready:
            return
        xid = ready.split()[1]
        time.sleep(0.5)
        for row, modifier, want in [(2, None, "selection 2-3"),
                                    (5, "ctrl", "selection 2-3 5-6"),
                                    (8, "shift", "selection 5-9"),
                                    (7, "ctrl", "selection 5-7 8-9"),
                                    (3, None, "selection 3-4")]:
            click(xid, row, modifier)
            got = f.expect(lambda l: l.startswith("selection"), want)
            if got != want:
                fail("click on row %d with %s: %r, want %r" % (row, modifier, got, want))
        time.sleep(0.6)  # not a double click
        order = list(range(50))
        drag(xid, 3, 7, before_release=lambda: compare_screen(f, xid, "mid-drag"))
        got = f.expect(lambda l: l.startswith("order") or l == "cancelled", "the drop")
        order.insert(7, order.pop(3))
        want = "order " + " ".join(map(str, order))
        if got != want:
            fail("drag of row 3 to row 7: %r" % got)
        # The moved row stays selected: a plain click on it keeps a selection of just that row.
        click(xid, 7)
        got = f.expect(lambda l: l.startswith("selection"), "selection 7-8")
        if got != "selection 7-8":
            fail("the moved row is not the selection: %r" % got)
        time.sleep(0.6)
        drag(xid, 10, 13, escape=True)
        got = f.expect(lambda l: l.startswith("order") or l == "cancelled", "Escape's cancel")
        if got != "cancelled":
            fail("Escape mid-drag: %r" % got)
        time.sleep(0.6)
        drag(xid, 12, 15, back=12)
        got = f.expect(lambda l: l.startswith("order") or l == "cancelled", "a release at the start")
        if got != "cancelled":
            fail("release where the drag started: %r" % got)
    finally:
        f.close()


def tree():
    folder = tempfile.mkdtemp(prefix="table_drag_tree_")
    try:
        os.makedirs(os.path.join(folder, "alpha"))
        os.makedirs(os.path.join(folder, "beta", "inner"))
        for name in ["alpha/1", "alpha/2", "alpha/3", "x", "Y"]:
            open(os.path.join(folder, name), "w").close()
        f = fixture(["tree", folder])
        try:
            ready = f.expect(lambda l: l.startswith("ready "), "the tree window")
            if not ready:
                return
            xid = ready.split()[1]
            time.sleep(0.5)
            # The arrow of a top-level row spans x 4..16 (indent offset 16, one unit of padding,
            # one before the content); a row one level in is indented by 8 more.
            for x, row, want in [(10, 0, "rows 5"), (18, 1, "rows 8")]:
                xdo("mousemove", "--window", xid, x, y_of(row))
                time.sleep(0.1)
                xdo("click", 1)
                got = f.expect(lambda l: l.startswith("rows"), want)
                if got != want:
                    fail("arrow of row %d: %r, want %r" % (row, got, want))
                compare_screen(f, xid, "tree")
        finally:
            f.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
tree()
if failures:
    sys.exit(1)
print("ok")
