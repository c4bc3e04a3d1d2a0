#!/usr/bin/env python3
"""Drives real GTK windows of the fixture program under an X server with no desktop session,
D-Bus, window manager or dconf (run it inside xvfb-run; the build's test registers it so).

Checks, at GDK_SCALE 1 and 2:
- the window's screenshot (import -window) equals the headless render of the same control tree,
  pixel for pixel (compare -metric AE gives 0);
- xdotool's pointer and keys reach the window's handler as the table says: positions at the pixel
  centre, button numbers, click counts 1 0 2 0 3 0, wheel notches, Shift alone, Shift+A giving key
  'a' and the character 'A', Ctrl+K giving no character.
Then: the process-wide scale of GDK_SCALE=2 and GDK_DPI_SCALE=1.5; a failing display start;
the UI loop with a window (a timed item, a modal level closed with 7, deferred window calls, the
frame released 2 s after the last paint); a dialog centred on its owner, a popup following it;
files dropped from a GTK drag source as a uri-list.

Usage: px_window_xvfb_test.py FIXTURE [KEEP_DIR]
"""

import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

FIXTURE = sys.argv[1]
KEEP = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="px_window_")
os.makedirs(KEEP, exist_ok=True)
# Generous: the fixture runs under the sanitizers on a busy machine.
WAIT_S = 90

failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def base_env(**extra):
    env = dict(os.environ)
    env.update(GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", GTK_IM_MODULE="gtk-im-context-simple")
    for key in ("GDK_SCALE", "GDK_DPI_SCALE", "XMODIFIERS"):
        env.pop(key, None)
    env.update(extra)
    return env


class fixture:
    """The fixture program with its output lines read on a thread."""

    def __init__(self, args, env):
        self.proc = subprocess.Popen([FIXTURE] + args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env,
                                     errors="replace")
        self.lines = []
        self.fresh = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = []
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.fresh.put(line.rstrip("\n"))
        self.fresh.put(None)

    def _read_err(self):
        for line in self.proc.stderr:
            self.stderr.append(line)

    def wait_for(self, predicate, what):
        """Reads lines until predicate(all lines) holds; False after WAIT_S or at the end."""
        deadline = time.monotonic() + WAIT_S
        while not predicate(self.lines):
            left = deadline - time.monotonic()
            if left <= 0:
                fail("timed out waiting for " + what + "; got " + repr(self.lines[-12:]))
                return False
            try:
                line = self.fresh.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                if not predicate(self.lines):
                    fail("fixture ended before " + what + "; got " + repr(self.lines[-12:]) +
                         " stderr " + "".join(self.stderr[-20:]))
                    return False
                return True
            self.lines.append(line)
        return True

    def finish(self):
        try:
            code = self.proc.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
            fail("fixture did not exit")
        # Let the readers drain.
        time.sleep(0.05)
        while True:
            try:
                line = self.fresh.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                self.lines.append(line)
        return code


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=WAIT_S)


def xdotool(*args):
    r = run("xdotool", *args)
    if r.returncode != 0:
        fail("xdotool %s: %s" % (" ".join(args), r.stderr))


def count(prefix):
    return lambda lines: sum(1 for l in lines if l.startswith(prefix))


def pos(x, y, scale):
    def f(v):
        s = "%g" % (v / scale + 0.5)
        return s
    return "%s,%s" % (f(x), f(y))


def check_window(scale):
    print("-- window at GDK_SCALE=%d" % scale, flush=True)
    env = base_env(GDK_SCALE=str(scale))
    app = fixture(["--show"], env)
    if not app.wait_for(count("ready "), "the first frame"):
        app.proc.kill()
        return
    wid = [l for l in app.lines if l.startswith("ready ")][0].split()[1]

    # The screen shows exactly the frame the tree composes headless.
    shot = os.path.join(KEEP, "screen-%d.png" % scale)
    ref = os.path.join(KEEP, "headless-%d.png" % scale)
    r = run("import-im6.q16", "-window", wid, shot)
    if r.returncode != 0:
        fail("import: " + r.stderr)
    r = run(FIXTURE, "--render", ref, "--scale", str(scale))
    if r.returncode != 0:
        fail("headless render: " + r.stderr)
    r = run("compare-im6.q16", "-metric", "AE", shot, ref, os.path.join(KEEP, "diff-%d.png" % scale))
    differing = (r.stderr or r.stdout).strip()
    if differing != "0":
        fail("screenshot differs from the headless render at scale %d: %s pixels (see %s)"
             % (scale, differing, KEEP))
    geometry = run("identify-im6.q16", "-format", "%wx%h", shot).stdout.strip()
    expected_size = "%dx%d" % (320 * scale, 200 * scale)
    if geometry != expected_size:
        fail("screenshot is %s, expected %s" % (geometry, expected_size))

    xdotool("windowfocus", "--sync", wid)
    app.wait_for(count("focus_in"), "focus")
    # Device pixels of the window: logical = device / scale.
    x, y = 10 * scale, 20 * scale
    xdotool("mousemove", "--window", wid, "--sync", str(x), str(y))
    want_move = "move " + pos(x, y, scale)
    app.wait_for(lambda lines: want_move in lines, want_move)
    # One invocation, so that the presses keep their X times: single, double, triple.
    xdotool("click", "1", "click", "--repeat", "2", "--delay", "60", "1")
    app.wait_for(count("button "), "six button events")
    app.wait_for(lambda lines: count("button ")(lines) >= 6, "six button events")
    xdotool("click", "2", "click", "3", "click", "4", "click", "5")
    app.wait_for(lambda lines: count("button ")(lines) >= 10 and count("wheel ")(lines) >= 2,
                 "buttons 2 and 3 and two wheel steps")
    xdotool("key", "shift+a", "ctrl+k", "Escape")
    app.wait_for(lambda lines: "closed" in lines, "the window to close after Escape")
    code = app.finish()
    if code != 0:
        fail("fixture exit code %d; stderr %s" % (code, "".join(app.stderr[-20:])))

    p = pos(x, y, scale)
    esc = str(-2147483648 | 27)
    expected = [
        "button 1 clicks 1 at %s mods 1" % p,
        "button 1 clicks 0 at %s mods 0" % p,
        "button 1 clicks 2 at %s mods 1" % p,
        "button 1 clicks 0 at %s mods 0" % p,
        "button 1 clicks 3 at %s mods 1" % p,
        "button 1 clicks 0 at %s mods 0" % p,
        "button 3 clicks 1 at %s mods 4" % p,
        "button 3 clicks 0 at %s mods 0" % p,
        "button 2 clicks 1 at %s mods 2" % p,
        "button 2 clicks 0 at %s mods 0" % p,
        "wheel 0,-1 at %s" % p,
        "wheel 0,1 at %s" % p,
        "key down 0 mods 32",      # Shift alone
        "key down 97 mods 32",     # shift+a: the key 'a' ...
        "char 65",                 # ... typing 'A'
        "key up 0 mods 0",         # xdotool lets go of the modifier first
        "key up 97 mods 0",
        "key down 0 mods 64",
        "key down 107 mods 64",    # ctrl+k: no character
        "key up 0 mods 0",
        "key up 107 mods 0",
        "key down %s mods 0" % esc,
        "key up %s mods 0" % esc,
    ]
    got = [l for l in app.lines if l.split(" ")[0] in ("button", "wheel", "key", "char")]
    if got != expected:
        fail("events at scale %d:\n  got      %s\n  expected %s" % (scale, got, expected))
    else:
        print("events match the table (%d)" % len(expected), flush=True)


def check_scale(env_extra, expected):
    r = subprocess.run([FIXTURE, "--print-scale"], capture_output=True, text=True,
                       env=base_env(**env_extra), timeout=WAIT_S)
    got = r.stdout.strip()
    if r.returncode != 0 or got != "scale " + expected:
        fail("scale with %s: %r (exit %d, %s)" % (env_extra, got, r.returncode, r.stderr))
    else:
        print("scale with %s: %s" % (env_extra, expected), flush=True)


def check_no_display():
    env = base_env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([FIXTURE, "--print-scale"], capture_output=True, text=True, env=env,
                       timeout=WAIT_S)
    if r.returncode != 1 or "Unable to init px" not in r.stderr:
        fail("without a display: exit %d, stderr %r" % (r.returncode, r.stderr))


def check_runtime():
    print("-- loop with windows", flush=True)
    app = fixture(["--runtime"], base_env())
    app.wait_for(lambda lines: any(l.startswith("main loop ") for l in lines), "the loop's end")
    code = app.finish()
    if code != 0:
        fail("runtime fixture exit %d: %s" % (code, "".join(app.stderr[-20:])))
    lines = app.lines
    timer = [l for l in lines if l.startswith("timer ")]
    if not timer:
        fail("no timer line: %r" % lines)
    else:
        late = int(timer[0].split()[1]) - 500
        print("a 500 ms item with a window open ran %d ms late" % late, flush=True)
        if not (0 <= late <= 30):
            fail("a 500 ms item ran %d ms late" % late)
    events = [l for l in lines if not l.startswith("timer ")]
    expected = ["modal shown, owner sensitive 0", "modal returned 7", "owner sensitive 1",
                "deferred window call", "outer goes on", "frame bytes 80000", "frame bytes 0",
                "main loop 0"]
    if events != expected:
        fail("loop with windows:\n  got      %r\n  expected %r" % (events, expected))


def check_owned_windows():
    print("-- owned windows", flush=True)
    app = fixture(["--windows"], base_env())
    app.wait_for(lambda lines: any(l.startswith("main loop ") for l in lines), "the loop's end")
    code = app.finish()
    # No window manager: outer and client rectangles coincide. A 400 x 300 dialog on an 800 x 600
    # owner at (100, 100) sits at (300, 250); a popup at (150, 150) follows its owner's move by
    # (+60, +30).
    expected = ["dialog at 300,250", "popup at 210,180", "main loop 0"]
    if code != 0 or app.lines != expected:
        fail("owned windows: exit %d\n  got      %r\n  expected %r" % (code, app.lines, expected))


def check_drop():
    print("-- dropped files", flush=True)
    app = fixture(["--drop"], base_env())
    if not app.wait_for(lambda lines: "ready" in lines, "the drop windows"):
        app.proc.kill()
        return
    # A drag from the source window (at 400, 0) onto the target (at 0, 0), slow enough for GTK to
    # see the drag start and the target's answers.
    xdotool("mousemove", "--sync", "450", "50", "mousedown", "1",
            "mousemove", "--sync", "440", "45", "mousemove", "--sync", "400", "45",
            "mousemove", "--sync", "300", "50", "mousemove", "--sync", "100", "50",
            "sleep", "0.3", "mousemove", "--sync", "101", "51", "sleep", "0.3", "mouseup", "1")
    code = app.finish()
    # "/tmp/a b.txt" and "/tmp/\xe9t\xe9" (not UTF-8: kept as bytes); the remote URI is no file.
    expected = ["ready", "drop 2f746d702f6120622e747874 multiple 1",
                "drop 2f746d702fe974e9 multiple 1"]
    if code != 0 or app.lines != expected:
        fail("drop: exit %d\n  got      %r\n  expected %r" % (code, app.lines, expected))


check_no_display()
check_scale({"GDK_SCALE": "2"}, "2")
check_scale({"GDK_DPI_SCALE": "1.5"}, "1.5")
check_scale({}, "1")
check_runtime()
check_owned_windows()
check_drop()
for s in (1, 2):
    check_window(s)

if failures:
    print("%d failure(s); files in %s" % (len(failures), KEEP))
    sys.exit(1)
print("all window checks passed")
