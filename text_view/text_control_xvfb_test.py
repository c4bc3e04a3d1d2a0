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
  with the focus (the fixture's own checks);
- over a C file, `xdotool type pri` opens the auto-complete list once, after the last key; its
  screenshot equals the headless render, the first row's text starts under the word's first
  letter, Tab puts the first row in, Escape hides a list and a click on a row puts that row in;
- with the caret near the screen's right and bottom edges, the list and an HTML popup lie inside
  the screen (`xdotool getwindowgeometry`), the list above the line, the popup beside the list;
- an HTML popup shown with flag 2 goes when the caret moves, with 4 on a pointer move, with 8 when
  the pointer moves away by more than half an 'm' past its closest distance, not before.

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
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata", "complete_sample.c")
SCREEN = (1280, 1024)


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


def dropped_beyond_ascii(got):
    """Whether `got` is TYPED less some characters beyond ASCII, and only those."""
    i = 0
    for c in TYPED:
        if i < len(got) and got[i] == c:
            i += 1
        elif ord(c) < 0x80:
            return False
    return i == len(got) and got != TYPED


def typing_and_screenshot():
    # `xdotool type` binds a character the keymap lacks to a scratch keycode for its key press and
    # unbinds it after; on a loaded machine the client can look the key up after the unbinding
    # and the character is lost. That one class (the text less characters beyond ASCII, nothing
    # else) is typed again in a new window, at most twice more, and counted.
    for attempt in range(3):
        f, xid = start(["window", "solid"])
        if not f:
            return
        lines = []
        f.take = lines.append
        xdo("type", "--delay", "40", TYPED)
        done = f.expect(lambda l: l.startswith("text ") and (
            bytes.fromhex(l[5:]).decode("utf-8") == TYPED or
            dropped_beyond_ascii(bytes.fromhex(l[5:]).decode("utf-8"))), "the text " + repr(TYPED))
        if not done:
            f.close()
            return
        got = bytes.fromhex(done[5:]).decode("utf-8")
        if got == TYPED:
            break
        # A later line may still bring the rest; only a settled short text counts as dropped.
        f.settle(1.0)
        texts = [bytes.fromhex(l[5:]).decode("utf-8") for l in lines if l.startswith("text ")]
        if texts and texts[-1] == TYPED:
            break
        print("typing attempt %d of 3: xdotool dropped %r (got %r)" % (
            attempt + 1, "".join(sorted(set(TYPED) - set(texts[-1]))), texts[-1]), flush=True)
        f.close()
    else:
        fail("xdotool dropped characters beyond ASCII in 3 typings of %r" % TYPED)
        return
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
    # half period it aims at (0.3 s or 0.9 s into a 1.2 s period), else the next period is tried,
    # for up to a minute (the caret blinks as long as the window has the focus).
    period = 1.2
    first = second = None
    for k in range(50):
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


def geometry(xid):
    """(x0, y0, x1, y1) of a window on the screen, as xdotool reports it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", xid], capture_output=True, text=True,
                         check=True).stdout
    x = y = w = h = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Position:"):
            x, y = [int(v) for v in line.split()[1].split(",")]
        elif line.startswith("Geometry:"):
            w, h = [int(v) for v in line.split()[1].split("x")]
    return (x, y, x + w, y + h)


def inside_screen(name, box):
    if box[0] < 0 or box[1] < 0 or box[2] > SCREEN[0] or box[3] > SCREEN[1]:
        fail("%s %s is not inside the %dx%d screen" % (name, box, SCREEN[0], SCREEN[1]))


def complete_fixture(x, y, flags=None):
    """The completing fixture, its lines kept in f.kept, and its "line" report."""
    xdo("mousemove", SCREEN[0] - 5, 5)
    args = ["complete", SAMPLE, str(x), str(y)] + ([str(flags)] if flags is not None else [])
    f = Fixture([FIXTURE] + args, env={"GTK_IM_MODULE": "gtk-im-context-simple"})
    f.kept = []
    f.take = f.kept.append
    ready = f.expect(lambda l: l.startswith("ready "), "the window")
    if not ready:
        f.close()
        return None, None
    xdo("windowfocus", "--sync", ready.split()[1])
    if not any(l.startswith("line ") for l in f.kept):
        f.expect(lambda l: l.startswith("line "), "the caret's line")
    f.settle(0.5)
    line = [l for l in f.kept if l.startswith("line ")]
    return f, [int(v) for v in line[0].split()[1:]] if line else None


def completion_list():
    f, line = complete_fixture(0, 0)
    if not f:
        return
    sample = open(SAMPLE, encoding="utf-8").read()
    xdo("type", "--delay", "60", "pri")
    listed = f.expect(lambda l: l.startswith("list "), "the list")
    f.settle(0.8)
    if not listed:
        f.close()
        return
    words = listed.split()
    typed_at = f.kept.index("text " + (sample + "pri").encode("utf-8").hex())
    first_list = min(i for i, l in enumerate(f.kept) if l.startswith("list ") and l != "list gone")
    if first_list < typed_at:
        fail("the list opened before the last key")
    opened = sorted({l.split()[1] for l in f.kept if l.startswith("list ") and l != "list gone"})
    if opened != ["1"]:
        fail("typing opened the list %s times" % opened)
    xid, label_x, word_x, first = words[6], int(words[7]), int(words[8]), words[9]
    if label_x != word_x:
        fail("the first row's text starts at x %d, the word at %d" % (label_x, word_x))
    shot = screenshot(xid, "list_window.png")
    render = os.path.join(KEEP, "list_render.png")
    subprocess.run([FIXTURE, "complete-render", SAMPLE, render], check=True)
    r = subprocess.run(["compare", "-metric", "AE", shot, render,
                        os.path.join(KEEP, "list_difference.png")], capture_output=True, text=True)
    if r.stderr.strip() != "0":
        fail("the list's screenshot differs from the headless render in %s pixels (see %s)"
             % (r.stderr.strip(), KEEP))
    # Tab puts the first row in; Escape hides the next list and leaves the text.
    xdo("key", "Tab")
    wait_text(f, sample + first)
    f.expect(lambda l: l == "list gone", "the list to go after Tab")
    xdo("key", "Return")
    xdo("type", "--delay", "60", "pri")
    f.expect(lambda l: l.startswith("list 2 "), "the second list")
    xdo("key", "Escape")
    f.expect(lambda l: l == "list gone", "the list to go after Escape")
    f.settle(0.3)
    texts = [l for l in f.kept if l.startswith("text ")]
    if texts[-1] != "text " + (sample + first + "\npri").encode("utf-8").hex():
        fail("Escape changed the text")
    # A left click on the first row of the next list puts that row in and hides the list.
    xdo("key", "Return")
    xdo("type", "--delay", "60", "pri")
    third = f.expect(lambda l: l.startswith("list 3 "), "the third list")
    f.settle(0.5)
    if third:
        words = third.split()
        xdo("mousemove", int(float(words[7])) + 4, int(float(words[3])) + 8)
        xdo("click", "1")
        wait_text(f, sample + first + "\npri\n" + words[9])
        f.expect(lambda l: l == "list gone", "the list to go after a click on its row")
    f.close()


def completion_near_edges():
    f, line = complete_fixture(SCREEN[0] - 420, SCREEN[1] - 200, 0)
    if not f or not line:
        return
    popup = [l for l in f.kept if l.startswith("popup ") and l != "popup gone"]
    if not popup:
        fail("no HTML popup showed")
        f.close()
        return
    inside_screen("the HTML popup", geometry(popup[-1].split()[5]))
    xdo("type", "--delay", "60", "pri")
    listed = f.expect(lambda l: l.startswith("list "), "the list near the edges")
    f.settle(0.8)
    if not listed:
        f.close()
        return
    box = geometry(listed.split()[6])
    inside_screen("the list", box)
    if box[3] > line[1]:
        fail("the list %s is not above the line at y %d" % (box, line[1]))
    popup = [l for l in f.kept if l.startswith("popup ") and l != "popup gone"]
    shown = geometry(popup[-1].split()[5])
    inside_screen("the HTML popup beside the list", shown)
    if not (shown[2] <= box[0] or shown[0] >= box[2]):
        fail("the HTML popup %s overlaps the list %s" % (shown, box))
    screenshot("root", "edges_screen.png")
    f.close()


def popup_flags():
    # 2: the caret leaves the place; 4: any pointer move; 8: away past the closest distance;
    # 16: the completion list, once shown, hides it.
    for flags in (2, 4, 8, 16):
        f, line = complete_fixture(100, 100, flags)
        if not f or not line:
            continue
        popup = [l for l in f.kept if l.startswith("popup ") and l != "popup gone"]
        if not popup:
            fail("flag %d: no popup showed" % flags)
            f.close()
            continue
        x0, y0 = [int(v) for v in popup[-1].split()[1:3]]
        if flags == 2:
            xdo("key", "Left")
        elif flags == 4:
            xdo("mousemove", x0 + 10, y0 - 60)
        elif flags == 16:
            xdo("type", "--delay", "60", "pri")
            f.expect(lambda l: l.startswith("list ") and l != "list gone", "flag 16: the list")
        else:
            xdo("mousemove", x0 + 10, y0 - 60)
            xdo("mousemove", x0 + 10, y0 - 30)
            f.settle(0.5)
            if "popup gone" in f.kept:
                fail("flag 8: moving towards the popup hid it")
            xdo("mousemove", x0 + 10, y0 - 60)
        f.expect(lambda l: l == "popup gone", "flag %d to hide the popup" % flags)
        f.close()


typing_and_screenshot()
blinking()
input_method()
completion_list()
completion_near_edges()
popup_flags()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
