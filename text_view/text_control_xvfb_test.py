#!/usr/bin/env python3
"""Drives a window with one text control (text_control_fixture) under an X server with no desktop
(run it inside xvfb-run; the build's test registers it so). Checks:
- `xdotool type "héllo wörld"` leaves exactly that text, typed as "insert" entries (a blank after
  a word starts an entry of its own: "héllo", then " wörld"), and the window's screenshot equals
  the headless render of the same control (`compare -metric AE` 0);
- "caret_style" "blink" with "caret_blink_interval" 1.2: screenshots 0.3 s and 0.9 s after the
  last keystroke differ, only inside the caret's frame, the caret showing in the first;
- with blinking off in GTK's settings (settings.ini under XDG_CONFIG_HOME) and no interval, the two
  screenshots are equal;
- an input method inside the process composes at three carets, commits, and loses its composition
  with the focus (the fixture's own checks).

Usage: text_control_xvfb_test.py FIXTURE [KEEP_DIR]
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
KEEP = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="text_control_")
os.makedirs(KEEP, exist_ok=True)
TYPED = "héllo wörld"


def start(args, env=None, settle=0.5):
    full = {"GTK_IM_MODULE": "gtk-im-context-simple"}
    full.update(env or {})
    f = Fixture([FIXTURE] + args, env=full)
    ready = f.expect(lambda l: l.startswith("ready "), "the window")
    if not ready:
        f.close()
        return None, None
    xid = ready.split()[1]
    xdo("windowfocus", "--sync", xid)
    if settle:
        f.settle(settle)
    return f, xid


def screenshot(xid, name):
    path = os.path.join(KEEP, name)
    subprocess.run(["import", "-window", xid, path], check=True)
    return path


def wait_text(f, text):
    want = "text " + text.encode("utf-8").hex()
    return f.expect(lambda l: l == want, "the text " + repr(text))


def typing_and_screenshot():
    f, xid = start(["window", "solid"])
    if not f:
        return
    lines = []
    f.take = lines.append
    xdo("type", "--delay", "40", TYPED)
    if wait_text(f, TYPED):
        f.settle(0.5)
        undo = [l for l in lines if l.startswith("undo ")]
        want = 'undo 2 insert {"characters": " wörld"}'
        if not undo or undo[-1] != want:
            fail("the last undo line is %r, not %r" % (undo[-1:] or None, want))
        firsts = [l for l in undo if l.startswith("undo 1 ")]
        if not firsts or firsts[-1] != 'undo 1 insert {"characters": "héllo"}':
            fail("the first entry is %r" % (firsts[-1:] or None))
        shot = screenshot(xid, "typed_window.png")
        render = os.path.join(KEEP, "typed_render.png")
        subprocess.run([FIXTURE, "render", render, TYPED], check=True)
        r = subprocess.run(["compare", "-metric", "AE", shot, render,
                            os.path.join(KEEP, "typed_difference.png")],
                           capture_output=True, text=True)
        if r.stderr.strip() != "0":
            fail("the screenshot differs from the headless render in %s pixels (see %s)"
                 % (r.stderr.strip(), KEEP))
    f.close()


def caret_frame(lines):
    frames = [l.split()[1:] for l in lines if l.startswith("caret ")]
    return [int(v) for v in frames[-1]] if frames else None


def blink_pair(args, env=None):
    """Two screenshots 0.3 s and 0.9 s after typing one key, and the caret's frame."""
    f, xid = start(args, env)
    if not f:
        return None
    lines = []
    f.take = lines.append
    xdo("type", "x")
    if not wait_text(f, "x"):
        f.close()
        return None
    typed_at = time.monotonic()
    # A screenshot takes a while under load: one counts only when it began and ended inside the
    # half period it aims at (0.3 s or 0.9 s into a 1.2 s period), else the next period is tried.
    period = 1.2
    first = second = None
    for k in range(8):
        base = typed_at + k * period
        for name, (lo, hi, aim) in (("0.3", (0.05, 0.55, 0.3)), ("0.9", (0.65, 1.15, 0.9))):
            if (first if name == "0.3" else second) is not None:
                continue
            wait = base + aim - time.monotonic()
            if wait < 0:
                continue
            time.sleep(wait)
            began = time.monotonic() - base
            shot = screenshot(xid, "blink_%s_%s.png" % (args[-1], name))
            ended = time.monotonic() - base
            if lo <= began and ended <= hi:
                if name == "0.3":
                    first = shot
                else:
                    second = shot
        if first and second:
            break
    if not (first and second):
        fail("no screenshot could be taken inside its half period")
        f.close()
        return None
    f.settle(0.3)
    f.close()
    return first, second, caret_frame(lines)


def differing(a, b):
    wa, ha, pa = ppm_pixels(a)
    wb, hb, pb = ppm_pixels(b)
    if (wa, ha) != (wb, hb):
        fail("the screenshots differ in size")
        return [], wa, pa, pb
    out = []
    for i in range(wa * ha):
        if pa[3 * i:3 * i + 3] != pb[3 * i:3 * i + 3]:
            out.append((i % wa, i // wa))
    return out, wa, pa, pb


def blinking():
    pair = blink_pair(["window", "blink", "1.2"])
    if not pair:
        return
    first, second, frame = pair
    diff, width, shown, hidden = differing(first, second)
    if not diff:
        fail("a blinking caret looks the same 0.3 s and 0.9 s after typing")
    elif not frame:
        fail("no caret frame was reported")
    else:
        x0, y0, x1, y1 = frame
        outside = [p for p in diff if not (x0 - 1 <= p[0] <= x1 and y0 - 1 <= p[1] <= y1)]
        if outside:
            fail("%d pixels outside the caret's frame %s changed, e.g. %s"
                 % (len(outside), frame, outside[:3]))
        # The caret shows in the first (darker than the background), not in the second.
        darker = sum(1 for (x, y) in diff
                     if sum(shown[3 * (y * width + x):3 * (y * width + x) + 3])
                     < sum(hidden[3 * (y * width + x):3 * (y * width + x) + 3]))
        if darker != len(diff):
            fail("only %d of %d changed pixels show the caret at 0.3 s" % (darker, len(diff)))
    # GTK's settings say the caret does not blink, and the view gives no interval.
    config = tempfile.mkdtemp(prefix="gtk_config_")
    os.makedirs(os.path.join(config, "gtk-3.0"))
    with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as ini:
        ini.write("[Settings]\ngtk-cursor-blink=false\n")
    pair = blink_pair(["window", "blink"], {"XDG_CONFIG_HOME": config})
    if pair:
        diff, _, _, _ = differing(pair[0], pair[1])
        if diff:
            fail("with blinking off %d pixels changed" % len(diff))


def input_method():
    checks = []
    f, _ = start(["im"], settle=0)
    if not f:
        return
    f.take = checks.append
    done = f.expect(lambda l: l.startswith("im done"), "the input method checks")
    for line in checks:
        if line.startswith("check ") and not line.endswith(" ok"):
            fail(line)
    if done and done != "im done 0":
        fail(done)
    f.close()


typing_and_screenshot()
blinking()
input_method()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
