#!/usr/bin/env python3
"""Drives a toolkit window (window_input_fixture) with xdotool under an X server with no desktop
(run it inside xvfb-run; the build's test registers it so). Checks:
- key ctrl+k ctrl+b runs the two-key binding; ctrl+k, 1.6 s, ctrl+b runs ctrl+b's own;
- typing "jj" into the text control leaves "" (the binding took both), "jk" leaves "jk";
- resting 0.7 s on the button maps a tooltip window (found by xdotool) below it, whose screenshot
  equals the headless render of the tooltip's tree pixel for pixel; above it when the window sits
  at the screen's bottom;
- a press on the resize handle, moves outside the window and a release: the moves keep arriving
  and the drag ends.

All at the GDK scale given (device pixels = logical units × scale).

Usage: window_input_xvfb_test.py FIXTURE SCALE [KEEP_DIR]
"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_fixture import WAIT_S, Fixture, fail, failures, xdo  # noqa: E402

FIXTURE = sys.argv[1]
SCALE = int(sys.argv[2])
KEEP = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="window_input_")
os.makedirs(KEEP, exist_ok=True)


def fixture(args):
    return Fixture([FIXTURE] + args, env={"GTK_IM_MODULE": "gtk-im-context-simple",
                                          "GDK_SCALE": str(SCALE)})


def xdo_out(*args):
    r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                       timeout=WAIT_S)
    return r.stdout if r.returncode == 0 else None


def device(v):
    return int(v) * SCALE


def start(args):
    f = fixture(args)
    ready = f.expect(lambda l: l.startswith("ready "), "the window")
    if not ready:
        f.close()
        return None, (None, 0, 0)
    _, xid, x, y = ready.split()
    xdo("windowfocus", "--sync", xid)
    f.settle(0.3)
    return f, (xid, int(x), int(y))


def keys_and_typing():
    f, (xid, _, _) = start([])
    if not f:
        return
    xdo("key", "ctrl+k", "ctrl+b")
    line = f.expect(lambda l: l.startswith("cmd "), "the ctrl+k ctrl+b binding")
    if line != "cmd two":
        fail("ctrl+k ctrl+b ran " + repr(line))
    f.settle(0.3)
    xdo("key", "ctrl+k")
    time.sleep(1.6)
    xdo("key", "ctrl+b")
    line = f.expect(lambda l: l.startswith("cmd "), "ctrl+b after a pause")
    if line != "cmd own":
        fail("ctrl+k, 1.6 s, ctrl+b ran " + repr(line))
    f.settle(0.3)
    xdo("type", "jj")
    time.sleep(0.5)
    got = [l for l in f.settle(0.3) if l.startswith("text ") or l.startswith("cmd ")]
    texts = [l for l in got if l.startswith("text ")]
    if not texts or texts[-1] != "text " or "cmd exit_insert" not in got:
        fail("jj gave " + repr(got))
    xdo("type", "jk")
    time.sleep(0.5)
    got = [l for l in f.settle(0.3) if l.startswith("text ")]
    if not got or got[-1] != "text jk":
        fail("jk gave " + repr(got))
    f.close()


def tooltip_window(f, main_xid):
    """The tooltip's X window: the fixture's one visible window besides the main one, untitled."""
    try:
        found = xdo_out("search", "--sync", "--all", "--onlyvisible", "--pid", f.proc.pid,
                        "--name", "^$")
    except subprocess.TimeoutExpired:
        found = None
    xids = [x for x in (found or "").split() if x != main_xid]
    if len(xids) != 1:
        fail("xdotool found %r as the tooltip window" % (found,))
        return None
    return xids[0]


def matches_headless_render(xid, name):
    """Screenshots the window until it equals the headless render (it may not be painted yet)."""
    shot = os.path.join(KEEP, "%s-screen-%d.png" % (name, SCALE))
    ref = os.path.join(KEEP, "%s-headless-%d.png" % (name, SCALE))
    r = subprocess.run([FIXTURE, "--render-tip", ref, "--scale", str(SCALE)],
                       capture_output=True, text=True, timeout=WAIT_S)
    if r.returncode != 0:
        fail("headless render of the tooltip: " + r.stderr)
        return
    deadline = time.monotonic() + 30
    while True:
        r = subprocess.run(["import-im6.q16", "-window", xid, shot], capture_output=True,
                           text=True, timeout=WAIT_S)
        differing = r.stderr.strip() if r.returncode != 0 else None
        if r.returncode == 0:
            r = subprocess.run(["compare-im6.q16", "-metric", "AE", shot, ref,
                                os.path.join(KEEP, "%s-diff-%d.png" % (name, SCALE))],
                               capture_output=True, text=True, timeout=WAIT_S)
            differing = (r.stderr or r.stdout).strip()
            if differing == "0":
                return
        if time.monotonic() > deadline:
            fail("%s: the tooltip's screenshot differs from its headless render: %s (see %s)"
                 % (name, differing, KEEP))
            return
        time.sleep(0.2)


def tooltip(bottom):
    name = "tooltip-bottom" if bottom else "tooltip"
    f, (xid, x, y) = start(["--bottom"] if bottom else [])
    if not f:
        return
    xdo("mousemove", "--window", xid, device(100), device(115))
    time.sleep(0.7)
    tip = tooltip_window(f, xid)
    line = f.expect(lambda l: l.startswith("tooltip "), "the tooltip", wait=10)
    # The button spans y 100 to 130 of the client area: the tooltip sits one unit below it, or
    # right above it when there is no room below.
    want = (x + 50, y + 100 - 20 if bottom else y + 131, 120, 20)
    if line:
        _, tx, ty, tw, th = line.split()
        if (int(tx), int(ty), int(tw), int(th)) != want:
            fail("%s at %s, window client at %d,%d" % (name, line, x, y))
    if tip:
        geometry = dict(l.split("=", 1) for l in (xdo_out("getwindowgeometry", "--shell", tip)
                                                  or "").split())
        got = tuple(int(geometry.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        if got != tuple(device(v) for v in want):
            fail("%s: X puts the tooltip window at %r, expected %r (device pixels)"
                 % (name, got, tuple(device(v) for v in want)))
        matches_headless_render(tip, name)
    f.close()


def drag_moves_outside():
    f, (xid, x, y) = start([])
    if not f:
        return
    xdo("mousemove", "--window", xid, device(310), device(50))
    xdo("mousemove", "--window", xid, device(302), device(50))
    time.sleep(0.3)
    xdo("mousedown", 1)
    for step in range(1, 6):
        xdo("mousemove", device(x + 302 + step * 60), device(y + 50 + step * 60))
        time.sleep(0.15)
    line = f.expect(lambda l: l.startswith("drag ") and int(l.split()[1]) > 400,
                    "a drag move outside the window")
    xdo("mouseup", 1)
    f.expect(lambda l: l == "drag end", "the end of the drag")
    f.close()


keys_and_typing()
tooltip(False)
tooltip(True)
drag_moves_outside()
print("%d failure(s) at GDK_SCALE=%d; files in %s" % (len(failures), SCALE, KEEP))
sys.exit(1 if failures else 0)
