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
  (all of it is the sheet area) equals the headless render of that sheet (`compare -metric AE` 0);
- a character typed into the active sheet adds the dirty mark (" •") to the title; with
  "show_full_path" on (a key of the fixture's, ctrl+alt+shift+f) the title shows the full path
  with the mark, and a clean sheet switched to by ctrl+Next its full path alone; off again
  (ctrl+alt+shift+n) the name and label come back;
- "resize_window" (width 500, height 260, from a key of the fixture's, ctrl+alt+shift+r) gives the X window that
  size, read back with `xdotool getwindowgeometry`, and the window lays itself out at it;
- all of it runs under a real window manager, openbox, started on the display first (with no
  window decorations, so the window is the whole of what it frames); full screen: F11 makes the
  window the screen's size (`xdotool getwindowgeometry`), lays it out at that size and keeps its
  status bar; F11 again gives the 500 x 260 window back; shift+F11 enters distraction-free mode
  full screen without the status bar, and `wmctrl -r TITLE -b remove,fullscreen` from outside
  ends distraction-free mode and brings the status bar and the size back.

Usage: edit_window_xvfb_test.py FIXTURE SHEETS_DIR [KEEP_DIR]
"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, script_args, xdo  # noqa: E402

FIXTURE, SHEETS, KEEP = script_args("edit_window_")
FILES = [os.path.join(SHEETS, "app", "src", "main.c"), os.path.join(SHEETS, "lib", "src", "main.c"),
         os.path.join(SHEETS, "notes.txt")]
TITLES = ["main.c \u2014 app/src - Lumarin Text", "main.c \u2014 lib/src - Lumarin Text",
          "notes.txt - Lumarin Text"]


# No decorations, no key bindings of its own (every key goes to the window), one desktop.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
  <applications><application class="*"><decor>no</decor></application></applications>
</openbox_config>
"""


class WindowManager:
    """openbox on the test's display, ready once it has taken the window manager selection
    (`wmctrl -m` names it)."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="lumarin_openbox_")
        rc = os.path.join(self.dir.name, "rc.xml")
        with open(rc, "w") as out:
            out.write(OPENBOX_RC)
        env = dict(os.environ, XDG_CONFIG_HOME=self.dir.name, XDG_CACHE_HOME=self.dir.name)
        self.proc = subprocess.Popen(["openbox", "--sm-disable", "--config-file", rc], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        self.ready = False
        while time.monotonic() < deadline and self.proc.poll() is None:
            r = subprocess.run(["wmctrl", "-m"], capture_output=True, text=True)
            if r.returncode == 0 and "Openbox" in r.stdout:
                self.ready = True
                break
            time.sleep(0.1)
        if not self.ready:
            fail("openbox did not take the window manager selection (exit %r)" % self.proc.poll())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.dir.cleanup()


class Sheets(Fixture):
    def __init__(self):
        super().__init__([FIXTURE, "window"] + FILES)
        self.active = None
        self.stack = None
        self.furniture = None

    def take(self, line):
        if line.startswith("active "):
            self.active = int(line.split()[1])
        elif line.startswith("stack"):
            self.stack = [int(w) for w in line.split()[1:]]
        elif line.startswith("furniture "):
            self.furniture = line.split()[1:]


def window_name(xid):
    r = subprocess.run(["xdotool", "getwindowname", xid], capture_output=True, text=True)
    return r.stdout.rstrip("\n")


def render(index):
    path = os.path.join(KEEP, "render_%d.png" % index)
    if not os.path.exists(path):
        subprocess.run([FIXTURE, "render", KEEP] + FILES, check=True)
    return path


def check_shown(f, xid, index, what, title=None):
    f.settle(0.4)
    # Under load the report can come after the quiet time: wait for it, with a deadline.
    if f.active != index:
        f.expect(lambda l: f.active == index, "%s: sheet %d active" % (what, index), wait=30)
    if f.active != index:
        fail("%s: sheet %s is active, not %d" % (what, f.active, index))
        return
    name = window_name(xid)
    title = title or TITLES[index]
    if name != title:
        fail("%s: the title is %r, not %r" % (what, name, title))
    shot = os.path.join(KEEP, "%s.png" % what.replace(" ", "_"))
    subprocess.run(["import", "-window", xid, shot], check=True)
    r = subprocess.run(["compare", "-metric", "AE", shot, render(index),
                        os.path.join(KEEP, "%s_difference.png" % what.replace(" ", "_"))],
                       capture_output=True, text=True)
    if r.stderr.strip() != "0":
        fail("%s: the screenshot differs from the headless render of sheet %d in %s pixels (see %s)"
             % (what, index, r.stderr.strip(), KEEP))


def wait_title(xid, want, what):
    deadline = time.monotonic() + 30
    while window_name(xid) != want and time.monotonic() < deadline:
        time.sleep(0.1)
    if window_name(xid) != want:
        fail("%s: the title is %r, not %r" % (what, window_name(xid), want))


def dirty_and_full_path(f, xid):
    """The title's dirty mark and full path. Run last among the sheet checks: the typed
    character leaves the active sheet unlike its headless render."""
    edited = f.active
    xdo("type", "x")
    wait_title(xid, TITLES[edited].replace(" - Lumarin Text", " \u2022 - Lumarin Text"),
               "a typed character")
    xdo("key", "ctrl+alt+shift+f")
    wait_title(xid, FILES[edited] + " \u2022 - Lumarin Text", "show_full_path on, dirty")
    xdo("key", "ctrl+Next")
    clean = (edited + 1) % len(FILES)
    check_shown(f, xid, clean, "ctrl pagedown with the full path", FILES[clean] + " - Lumarin Text")
    xdo("key", "ctrl+alt+shift+n")
    wait_title(xid, TITLES[clean], "show_full_path off")


def geometry(xid):
    """"WIDTH HEIGHT" of the window as the X server has it."""
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid], capture_output=True,
                       text=True)
    fields = dict(l.split("=", 1) for l in r.stdout.split() if "=" in l)
    return " ".join(fields.get(k, "?") for k in ("WIDTH", "HEIGHT"))


def wait_geometry(xid, want, what):
    deadline = time.monotonic() + 30
    while geometry(xid) != want and time.monotonic() < deadline:
        time.sleep(0.1)
    if geometry(xid) != want:
        fail("%s: the window is at %r, not %r" % (what, geometry(xid), want))


def wait_furniture(f, want, what):
    """Waits for the fixture's furniture line: full screen, distraction free, status bar, the
    size the window lays itself out at."""
    want = want.split()
    f.settle(0.2)
    if f.furniture != want:
        f.expect(lambda l: f.furniture == want, "%s: furniture %s" % (what, " ".join(want)),
                 wait=30)


def window_commands(f, xid):
    xdo("key", "ctrl+alt+shift+r")
    wait_geometry(xid, "500 260", "resize_window")
    wait_furniture(f, "0 0 1 500 260", "resize_window")
    xdo("key", "F11")
    wait_geometry(xid, "1280 1024", "F11")
    wait_furniture(f, "1 0 1 1280 1024", "F11")
    subprocess.run(["import", "-window", xid, os.path.join(KEEP, "full_screen.png")], check=True)
    xdo("key", "F11")
    wait_geometry(xid, "500 260", "F11 again")
    wait_furniture(f, "0 0 1 500 260", "F11 again")
    xdo("key", "shift+F11")
    wait_geometry(xid, "1280 1024", "shift+F11")
    wait_furniture(f, "1 1 0 1280 1024", "shift+F11")
    subprocess.run(["import", "-window", xid, os.path.join(KEEP, "distraction_free.png")],
                   check=True)
    # From outside, the way a person would: wmctrl finds the window by its title.
    r = subprocess.run(["wmctrl", "-r", window_name(xid), "-b", "remove,fullscreen"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail("wmctrl -r ... -b remove,fullscreen: exit %d %s" % (r.returncode, r.stderr.strip()))
    wait_geometry(xid, "500 260", "removed from outside")
    wait_furniture(f, "0 0 1 500 260", "removed from outside")


def run():
    for index in range(len(FILES)):
        path = os.path.join(KEEP, "render_%d.png" % index)
        if os.path.exists(path):
            os.remove(path)
    wm = WindowManager()
    try:
        if wm.ready:
            sheets()
    finally:
        wm.stop()


def sheets():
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
    dirty_and_full_path(f, xid)
    window_commands(f, xid)
    f.close()


run()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
