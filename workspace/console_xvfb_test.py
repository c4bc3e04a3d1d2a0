#!/usr/bin/env python3
"""Drives an editor window with its console shown (edit_window_fixture console) under an X server
with no desktop (run it inside xvfb-run; the build's test registers it so). Checks:
- the console shows at the bottom of the window, and the screenshot equals the headless render
  (`compare -metric AE` 0);
- `xdotool type "1 + 1"` and Return echo ">>> 1 + 1" into the log view and empty the field; Up
  brings the text back;
- a click on the dropdown button opens a menu (a new window, `xdotool search --sync`), and
  choosing its entry fills the emptied field;
- dragging the panel's top edge up makes it taller, and the height stays after ctrl+` hides the
  console and ctrl+` shows it again.

Usage: console_xvfb_test.py FIXTURE FILE [KEEP_DIR]
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, script_args, xdo  # noqa: E402

FIXTURE, FILE, KEEP = script_args("console_")
WINDOW_HEIGHT = 320


class Console(Fixture):
    def __init__(self):
        super().__init__([FIXTURE, "console", FILE])
        self.output = self.field = None
        self.height = self.top = None
        self.dropdown = None

    def take(self, line):
        if line.startswith("output "):
            self.output = line[len("output "):]
        elif line.startswith("field"):
            self.field = line[len("field "):]
        elif line.startswith("height "):
            self.height, self.top = [int(w) for w in line.split()[1:3]]
        elif line.startswith("dropdown "):
            self.dropdown = [int(w) for w in line.split()[1:3]]


def screenshot_matches(xid):
    ref = os.path.join(KEEP, "console.png")
    subprocess.run([FIXTURE, "render_console", KEEP, FILE], check=True, capture_output=True)
    shot = os.path.join(KEEP, "console-screen.png")
    for _ in range(20):
        subprocess.run(["import", "-window", xid, shot], check=True)
        r = subprocess.run(["compare", "-metric", "AE", shot, ref,
                            os.path.join(KEEP, "console-difference.png")],
                           capture_output=True, text=True)
        if r.stderr.strip() == "0":
            return
        time.sleep(0.25)
    fail("the console's screenshot differs from the headless render in %s pixels (see %s)"
         % (r.stderr.strip(), KEEP))


def wait_for(f, what, check):
    f.expect(lambda line: check(), what)


def run():
    f = Console()
    xid = f.ready_xid("the window")
    if not xid:
        return
    xdo("windowfocus", "--sync", xid)
    f.expect(lambda l: l.startswith("dropdown "), "the dropdown button's place")
    f.settle(0.5)
    if f.output != "startup, fixture":
        fail("the console shows %r, not the kept start-up line" % f.output)
    if not f.height or f.top + f.height != WINDOW_HEIGHT:
        fail("the console is %s high from %s, not at the bottom" % (f.height, f.top))
    screenshot_matches(xid)

    xdo("type", "--delay", "30", "1 + 1")
    wait_for(f, "the typed text", lambda: f.field == "1 + 1")
    xdo("key", "Return")
    wait_for(f, "the echo", lambda: f.output == ">>> 1 + 1")
    f.settle(0.3)
    if f.field != "":
        fail("after Return the field holds %r" % f.field)
    xdo("key", "Up")
    wait_for(f, "Up bringing the text back", lambda: f.field == "1 + 1")

    # Emptied again, then filled from the dropdown's menu.
    xdo("key", "--delay", "30", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
    wait_for(f, "the emptied field", lambda: f.field == "")
    xdo("mousemove", "--window", xid, f.dropdown[0], f.dropdown[1])
    xdo("click", "1")
    found = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                            "--pid", str(f.proc.pid), "--name", ""], capture_output=True, text=True)
    menus = [w for w in found.stdout.split() if w != xid]
    if not menus:
        fail("no menu opened on the dropdown button (found %r)" % found.stdout)
    else:
        xdo("key", "--delay", "100", "Down", "Return")
        wait_for(f, "the chosen entry", lambda: f.field == "1 + 1")

    # The top edge drags the height; hiding and showing keeps it.
    before, top = f.height, f.top
    x = 200
    xdo("mousemove", "--window", xid, x, top)
    xdo("mousedown", "1")
    # Each step from the edge where the drag began: the reported top moves while dragging.
    for step in range(1, 9):
        xdo("mousemove", "--window", xid, x, top - 5 * step)
        time.sleep(0.05)
    xdo("mouseup", "1")
    wait_for(f, "the taller console", lambda: f.height is not None and f.height > before)
    f.settle(0.3)
    # Under load the reports lag the pointer: a quiet time can end before the last one.
    if f.height != before + 40:
        f.expect(lambda l: f.height == before + 40, "the console dragged 40 up", wait=30)
    dragged = f.height
    if dragged != before + 40:
        fail("dragging the top edge 40 up made the console %d high, not %d" % (dragged, before + 40))
    xdo("key", "ctrl+grave")
    wait_for(f, "the hidden console", lambda: f.height == 0)
    xdo("key", "ctrl+grave")
    wait_for(f, "the console shown again", lambda: f.height != 0)
    f.settle(0.3)
    if f.height != dragged:
        fail("shown again the console is %d high, not %d" % (f.height, dragged))
    f.close()


run()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
