#!/usr/bin/env python3
"""Drives a toolkit window (window_input_fixture) with xdotool under an X server with no desktop
(run it inside xvfb-run; the build's test registers it so). Checks:
- key ctrl+k ctrl+b runs the two-key binding; ctrl+k, 1.6 s, ctrl+b runs ctrl+b's own;
- typing "jj" into the text control leaves "" (the binding took both), "jk" leaves "jk";
- resting 0.7 s on the button maps a tooltip window below it; above it when the window sits at
  the screen's bottom;
- a press on the resize handle, moves outside the window and a release: the moves keep arriving
  and the drag ends.

Usage: window_input_xvfb_test.py FIXTURE
"""

import os
import queue
import subprocess
import sys
import threading
import time

FIXTURE = sys.argv[1]
WAIT_S = 90
failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


class fixture:
    def __init__(self, args):
        env = dict(os.environ, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
                   GTK_IM_MODULE="gtk-im-context-simple")
        env.pop("GDK_SCALE", None)
        self.proc = subprocess.Popen([FIXTURE] + args, stdout=subprocess.PIPE, text=True,
                                     env=env, errors="replace")
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, predicate, what, wait=WAIT_S):
        """The first line (from now on) for which predicate holds, or None after `wait`."""
        deadline = time.monotonic() + wait
        seen = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("timed out waiting for " + what + "; got " + repr(seen[-10:]))
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            seen.append(line)
            if predicate(line):
                return line

    def drain(self):
        got = []
        while True:
            try:
                got.append(self.lines.get(timeout=0.3))
            except queue.Empty:
                return got

    def close(self):
        self.proc.kill()
        self.proc.wait()


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def start(args):
    f = fixture(args)
    ready = f.expect(lambda l: l.startswith("ready "), "the window")
    if not ready:
        f.close()
        return None, None
    _, xid, x, y = ready.split()
    xdo("windowfocus", "--sync", xid)
    f.drain()
    return f, (xid, int(x), int(y))


def keys_and_typing():
    f, (xid, _, _) = start([])
    if not f:
        return
    xdo("key", "ctrl+k", "ctrl+b")
    line = f.expect(lambda l: l.startswith("cmd "), "the ctrl+k ctrl+b binding")
    if line != "cmd two":
        fail("ctrl+k ctrl+b ran " + repr(line))
    f.drain()
    xdo("key", "ctrl+k")
    time.sleep(1.6)
    xdo("key", "ctrl+b")
    line = f.expect(lambda l: l.startswith("cmd "), "ctrl+b after a pause")
    if line != "cmd own":
        fail("ctrl+k, 1.6 s, ctrl+b ran " + repr(line))
    f.drain()
    xdo("type", "jj")
    time.sleep(0.5)
    got = [l for l in f.drain() if l.startswith("text ") or l.startswith("cmd ")]
    texts = [l for l in got if l.startswith("text ")]
    if not texts or texts[-1] != "text " or "cmd exit_insert" not in got:
        fail("jj gave " + repr(got))
    xdo("type", "jk")
    time.sleep(0.5)
    got = [l for l in f.drain() if l.startswith("text ")]
    if not got or got[-1] != "text jk":
        fail("jk gave " + repr(got))
    f.close()


def tooltip(bottom):
    f, (xid, x, y) = start(["--bottom"] if bottom else [])
    if not f:
        return
    xdo("mousemove", "--window", xid, 100, 115)
    time.sleep(0.7)
    line = f.expect(lambda l: l.startswith("tooltip "), "the tooltip", wait=10)
    if line:
        _, tx, ty, tw, th = line.split()
        want_y = y + 100 - 20 if bottom else y + 131
        if (int(tx), int(ty), int(tw), int(th)) != (x + 50, want_y, 120, 20):
            fail("tooltip at %s, window client at %d,%d (bottom %s)" % (line, x, y, bottom))
    f.close()


def drag_moves_outside():
    f, (xid, x, y) = start([])
    if not f:
        return
    xdo("mousemove", "--window", xid, 310, 50)
    xdo("mousemove", "--window", xid, 302, 50)
    time.sleep(0.3)
    xdo("mousedown", 1)
    for step in range(1, 6):
        xdo("mousemove", x + 302 + step * 60, y + 50 + step * 60)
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
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
