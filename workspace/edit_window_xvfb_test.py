#!/usr/bin/env python3
"""Drives an editor window holding three text sheets (edit_window_fixture) under an X server with
no desktop (run it inside xvfb-run; the build's test registers it so). The sheets are
app/src/main.c, lib/src/main.c and notes.txt, opened in that order (the last is active). Checks:
- `xdotool key ctrl+Next` and `ctrl+Prior` step through the sheets in tab order, wrapping;
- `ctrl+Tab` twice, ctrl released in between, comes back to the sheet it started from;
- with ctrl held (`keydown ctrl`, `key Tab Tab`) it reaches the third most recent sheet, and the
  focus stack changes only when ctrl goes up, making that sheet the most recent;
- after each step `xdotool getwindowname` is the title the window composes (the name, " — " and
  the label that tells the two main.c apart, " - Lumarin Text"), and the screenshot of the window
  (all of it is the sheet area) equals the headless render of that sheet (`compare -metric AE` 0).

Usage: edit_window_xvfb_test.py FIXTURE SHEETS_DIR [KEEP_DIR]
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, script_args, xdo  # noqa: E402

FIXTURE, SHEETS, KEEP = script_args("edit_window_")
FILES = [os.path.join(SHEETS, "app", "src", "main.c"), os.path.join(SHEETS, "lib", "src", "main.c"),
         os.path.join(SHEETS, "notes.txt")]
TITLES = ["main.c \u2014 app/src - Lumarin Text", "main.c \u2014 lib/src - Lumarin Text",
          "notes.txt - Lumarin Text"]


class Sheets(Fixture):
    def __init__(self):
        super().__init__([FIXTURE, "window"] + FILES)
        self.active = None
        self.stack = None

    def take(self, line):
        if line.startswith("active "):
            self.active = int(line.split()[1])
        elif line.startswith("stack"):
            self.stack = [int(w) for w in line.split()[1:]]


def window_name(xid):
    r = subprocess.run(["xdotool", "getwindowname", xid], capture_output=True, text=True)
    return r.stdout.rstrip("\n")


def render(index):
    path = os.path.join(KEEP, "render_%d.png" % index)
    if not os.path.exists(path):
        subprocess.run([FIXTURE, "render", KEEP] + FILES, check=True)
    return path


def check_shown(f, xid, index, what):
    f.settle(0.4)
    # Under load the report can come after the quiet time: wait for it, with a deadline.
    if f.active != index:
        f.expect(lambda l: f.active == index, "%s: sheet %d active" % (what, index), wait=30)
    if f.active != index:
        fail("%s: sheet %s is active, not %d" % (what, f.active, index))
        return
    name = window_name(xid)
    if name != TITLES[index]:
        fail("%s: the title is %r, not %r" % (what, name, TITLES[index]))
    shot = os.path.join(KEEP, "%s.png" % what.replace(" ", "_"))
    subprocess.run(["import", "-window", xid, shot], check=True)
    r = subprocess.run(["compare", "-metric", "AE", shot, render(index),
                        os.path.join(KEEP, "%s_difference.png" % what.replace(" ", "_"))],
                       capture_output=True, text=True)
    if r.stderr.strip() != "0":
        fail("%s: the screenshot differs from the headless render of sheet %d in %s pixels (see %s)"
             % (what, index, r.stderr.strip(), KEEP))


def run():
    for index in range(len(FILES)):
        path = os.path.join(KEEP, "render_%d.png" % index)
        if os.path.exists(path):
            os.remove(path)
    f = Sheets()
    xid = f.ready_xid("the window")
    if not xid:
        return
    xdo("windowfocus", "--sync", xid)
    check_shown(f, xid, 2, "opened")
    # Tab order: 0, 1, 2; from the last the next wraps to the first.
    xdo("key", "ctrl+Next")
    check_shown(f, xid, 0, "ctrl pagedown wraps")
    xdo("key", "ctrl+Next")
    check_shown(f, xid, 1, "ctrl pagedown")
    xdo("key", "ctrl+Prior")
    check_shown(f, xid, 0, "ctrl pageup")
    # Recent use: ctrl released after each step, so each one becomes the most recent.
    before = f.stack
    xdo("key", "ctrl+Tab")
    check_shown(f, xid, before[1], "ctrl tab")
    xdo("key", "ctrl+Tab")
    check_shown(f, xid, before[0], "ctrl tab back")
    # Held: the third most recent is reached, and the stack waits for ctrl to go up.
    before = f.stack
    xdo("keydown", "ctrl")
    xdo("key", "Tab", "Tab")
    f.settle(0.4)
    if f.stack != before:
        fail("the stack changed to %s while ctrl was held (was %s)" % (f.stack, before))
    xdo("keyup", "ctrl")
    check_shown(f, xid, before[2], "ctrl held tab tab")
    if not f.stack or f.stack[0] != before[2]:
        fail("after ctrl went up the stack is %s; %d should be first" % (f.stack, before[2]))
    f.close()


run()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
