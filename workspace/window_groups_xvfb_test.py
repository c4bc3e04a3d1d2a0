#!/usr/bin/env python3
"""Drives editor windows with groups and image sheets (window_groups_fixture) under an X server
with no desktop (run it inside xvfb-run; the build's test registers it so). Checks:
- groups: a layout of two columns with a C file in each group and tab strips shown; the
  screenshot (`import -window`) equals the headless render (`compare -metric AE` 0) and the
  boundary between the panes lies at half the width; a tab dragged with `xdotool mousedown`,
  `mousemove` and `mouseup` onto the other strip moves into that group; every frame of the strip
  read from the screen while the dropped tab slides into place and until its tooltip shows (the
  pointer rests on it) has no black band, and the tooltip is drawn: a card with its text.
- images at scale 1: an opaque PNG of odd size shows pixel for pixel where the window says (the
  cropped screenshot equals the file) and on whole pixels in the middle; a transparent PNG equals
  the file composed by ImageMagick over a checkerboard of 8-pixel white and (200, 200, 200) cells
  (each channel within 1); a JPEG and a GIF show at the sizes `identify` gives; a picture larger
  than the view starts at the top left and scrolls with the wheel; overwriting the file shows the
  new picture without input and deleting it keeps the last one; a file over 64 MiB, a damaged PNG
  and a BMP show "Unable to show image".

Usage: window_groups_xvfb_test.py FIXTURE SHEETS_DIR [KEEP_DIR]
"""

import ctypes
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, script_args, xdo  # noqa: E402

FIXTURE, SHEETS, KEEP = script_args("window_groups_", fresh=True)
FILES = [os.path.join(SHEETS, "app", "src", "main.c"), os.path.join(SHEETS, "lib", "src", "main.c")]
WIDTH, HEIGHT = 640, 240


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads rectangles of the screen straight from the X server (XGetImage of the root window):
    a few milliseconds a frame where `import` takes a third of a second, so a slide of 0.35 s
    gives tens of frames."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        self.root = x11.XDefaultRootWindow(self.display)

    def rows(self, x, y, w, h):
        """The rectangle's rows of w pixels as bytes, 4 a pixel (blue, green, red, unused)."""
        got = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xffffffff, 2)  # ZPixmap
        if not got:
            return []
        image = got.contents
        if image.bits_per_pixel != 32:
            self.x11.XDestroyImage(got)
            raise RuntimeError("the screen has %d bits a pixel" % image.bits_per_pixel)
        data = ctypes.string_at(image.data, image.bytes_per_line * h)
        self.x11.XDestroyImage(got)
        return [data[r * image.bytes_per_line:r * image.bytes_per_line + w * 4] for r in range(h)]

    def close(self):
        self.x11.XCloseDisplay(self.display)


def black_band(rows, least=24):
    """The first (x, y) where a row holds `least` black pixels in a row, or None. Glyphs of the
    labels are black too, but none is that wide."""
    run = b"\0\0\0\0" * least
    for y, row in enumerate(rows):
        at = row.find(run)
        while at != -1 and at % 4:
            at = row.find(run, at + 1)
        if at != -1:
            return at // 4, y
    return None


def write_rows(rows, path):
    """The rows as a PNG (through ImageMagick's raw BGRA reader)."""
    raw = path + ".bgra"
    with open(raw, "wb") as out:
        out.write(b"".join(rows))
    magick("-size", "%dx%d" % (len(rows[0]) // 4, len(rows)), "-depth", "8", "bgra:" + raw,
           "-alpha", "off", path)
    os.remove(raw)


class Window(Fixture):
    def __init__(self, args):
        super().__init__([FIXTURE] + args)
        self.last = {}

    def take(self, line):
        words = line.split()
        if not words:
            return
        key = words[0] + (" " + words[1] if words[0] in ("tabs",) and len(words) > 1 else "")
        self.last[key] = words[1:]


def magick(*args):
    subprocess.run(["convert-im6.q16"] + list(args), check=True)


def ae(a, b, what, fuzz=None):
    """The count of differing pixels `compare` gives."""
    cmd = ["compare", "-metric", "AE"] + (["-fuzz", fuzz] if fuzz else []) + \
        [a, b, os.path.join(KEEP, what + "_difference.png")]
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.stderr.strip()


def shot(xid, name):
    path = os.path.join(KEEP, name + ".png")
    subprocess.run(["import", "-window", xid, path], check=True)
    return path


def origin(xid):
    out = subprocess.run(["xdotool", "getwindowgeometry", xid], capture_output=True,
                         text=True).stdout
    pos = out.split("Position: ")[1].split()[0].split(",")
    return int(pos[0]), int(pos[1])


def groups():
    render = os.path.join(KEEP, "groups_render.png")
    subprocess.run([FIXTURE, "render", render] + FILES, check=True)
    f = Window(["groups"] + FILES)
    xid = f.ready_xid("the groups window")
    if not xid:
        return
    # Laid out: the panes split and group 1's tab in its pane (on a loaded machine the window can
    # be quiet for a while before its first layout).
    def laid_out(_line=None):
        tabs = f.last.get("tabs 1", [])
        return f.last.get("boundary") == ["%g" % (WIDTH / 2)] and len(tabs) == 3 and \
            float(tabs[1]) > WIDTH / 2
    if not laid_out():
        f.expect(laid_out, "the two groups laid out")
    f.settle(0.8)
    boundary = float(f.last.get("boundary", ["-1"])[0])
    if boundary != WIDTH / 2:
        fail("the panes meet at x %s, not %d" % (boundary, WIDTH // 2))
    first = shot(xid, "groups")
    diff = ae(first, render, "groups")
    if diff != "0":
        fail("the screenshot of two groups differs from the headless render in %s pixels" % diff)
    # Drag group 0's tab onto group 1's strip, to the right of its tab.
    ox, oy = origin(xid)
    tab0 = [float(v) for v in f.last.get("tabs 0", ["0", "0", "0"])[1:3]]
    tab1 = [float(v) for v in f.last.get("tabs 1", ["1", "0", "0"])[1:3]]
    start = (ox + int(tab0[0]), oy + int(tab0[1]))
    end = (ox + int(tab1[0]) + 150, oy + int(tab1[1]))
    xdo("mousemove", "--sync", str(start[0]), str(start[1]))
    xdo("mousedown", "1")
    for step in range(1, 11):
        x = start[0] + (end[0] - start[0]) * step // 10
        xdo("mousemove", "--sync", str(x), str(end[1]))
        time.sleep(0.05)
    xdo("mouseup", "1")
    dropped(f, ox, oy)
    f.settle(1.5)
    shot(xid, "groups_after_drag")
    if len(f.last.get("tabs 1", [])) != 1 + 2 * 2:
        fail("the second strip shows the tabs %s" % f.last.get("tabs 1"))
    f.close()


def dropped(f, ox, oy):
    """After the drop: reads the screen over the strips and below them frame after frame while
    the tab slides into its place, until the dropped tab's tooltip has shown for a while (the
    pointer rests on the tab). No frame may hold a black band; the tooltip must be drawn."""
    screen = Screen()
    area = (ox, oy, WIDTH, 72)
    frames, band, last, tip_since = 0, None, None, None
    moved = lambda: f.last.get("groups") and \
        " ".join(f.last["groups"]).split("|")[1].split() == ["main.c", "main.c"]  # noqa: E731
    start = time.monotonic()
    deadline = start + 90
    while time.monotonic() < deadline:
        rows = screen.rows(*area)
        frames += 1
        if rows != last:
            last = rows
            at = black_band(rows)
            if at and not band:
                band = (at, time.monotonic() - start)
                write_rows(rows, os.path.join(KEEP, "drop_band.png"))
        while not f.lines.empty():
            f.take(f.lines.get())
        tip = f.last.get("tooltip", ["none"])
        if tip[0] != "none" and tip_since is None:
            tip_since = time.monotonic()
        if tip_since and time.monotonic() - tip_since > 0.3 and moved():
            break
        time.sleep(0.004)
    elapsed = time.monotonic() - start
    screen.close()
    print("%d frames of the strips in %.2f s after the drop" % (frames, elapsed), flush=True)
    if not moved():
        fail("the dropped tab did not arrive in the second group: %s" % f.last.get("groups"))
    elif "main.c" in " ".join(f.last["groups"]).split("|")[0]:
        fail("the dropped tab is still in the first group: %s" % f.last["groups"])
    if band:
        fail("a black band at %s of the strips' area, %.2f s after the drop (drop_band.png)" %
             band)
    if tip_since is None:
        fail("the dropped tab showed no tooltip with the pointer resting on it")
        return
    write_rows(last, os.path.join(KEEP, "drop_tooltip.png"))
    x, y, w, h = [int(float(v)) for v in f.last["tooltip"]]
    card = [row[x * 4:(x + w) * 4] for row in last[y:y + h]]
    colours = {}
    for row in card:
        for i in range(0, len(row), 4):
            colours[row[i:i + 3]] = colours.get(row[i:i + 3], 0) + 1
    ground = max(colours, key=colours.get) if colours else b"\0\0\0"
    if ground == b"\0\0\0" or len(colours) < 3:
        fail("the tooltip is not drawn: %d colours, mostly %s" % (len(colours), list(ground)))


def images():
    d = os.path.join(KEEP, "images")
    os.makedirs(d, exist_ok=True)
    p = lambda name: os.path.join(d, name)  # noqa: E731
    magick("-size", "101x57", "gradient:red-blue", "-depth", "8", "PNG24:" + p("odd.png"))
    magick("-size", "67x45", "xc:none", "-fill", "#00a0ff80", "-draw", "circle 33,22 33,2",
           "-depth", "8", "PNG32:" + p("clear.png"))
    magick("-size", "90x70", "plasma:fractal", "-seed", "7", p("photo.jpg"))
    magick("-size", "33x21", "gradient:yellow-green", p("anim.gif"))
    magick("-size", "900x500", "gradient:white-black", "-depth", "8", "PNG24:" + p("big.png"))
    magick("-size", "8x8", "xc:red", p("picture.bmp"))
    with open(p("odd.png"), "rb") as src, open(p("damaged.png"), "wb") as out:
        data = src.read()
        out.write(data[:len(data) // 2])
    with open(p("huge.png"), "wb") as out:
        out.truncate(64 * 1024 * 1024 + 1)
    shutil.copy(p("odd.png"), p("changing.png"))
    names = ["odd.png", "clear.png", "photo.jpg", "anim.gif", "big.png", "changing.png",
             "huge.png", "damaged.png", "picture.bmp"]
    control = p("select")
    f = Window(["image", control] + [p(n) for n in names])
    xid = f.ready_xid("the image window")
    if not xid:
        return

    def select(index):
        with open(control + ".tmp", "w") as out:
            out.write(str(index))
        os.rename(control + ".tmp", control)

    def centred(words):
        x, y, w, h = [int(float(v)) for v in words]
        return [x, y] == [(WIDTH - w) // 2, (HEIGHT - h) // 2]

    def shown(index, what, laid_out=None):
        words = f.expect(lambda l: l.startswith("image %d " % index) or
                         l.startswith("message %d " % index), what)
        f.settle(0.4)
        if words and words.startswith("message"):
            fail("%s: %s" % (what, words))
            return None
        # Where it settled: the first report may precede the layout, and on a loaded machine the
        # layout can come later than the quiet time; a picture with a known place waits for it.
        last = f.last.get("image", [])
        if laid_out and words and last[:1] == [str(index)] and not laid_out(last[1:]):
            f.expect(lambda l: l.startswith("image %d " % index) and laid_out(l.split()[2:]),
                     what + " laid out")
            last = f.last.get("image", [])
        return [int(float(v)) for v in last[1:]] if words and last[:1] == [str(index)] else None

    def crop(name, where):
        x, y, w, h = where
        out = os.path.join(KEEP, name + "_crop.png")
        magick(shot(xid, name), "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out)
        return out

    where = shown(0, "the opaque PNG", centred)
    if where:
        if where[:2] != [(WIDTH - 101) // 2, (HEIGHT - 57) // 2]:
            fail("the opaque PNG lies at %s, not centred on whole pixels" % where[:2])
        diff = ae(crop("odd", where), p("odd.png"), "odd")
        if diff != "0":
            fail("the opaque PNG differs from the file in %s pixels" % diff)
    select(1)
    where = shown(1, "the transparent PNG", centred)
    if where:
        w, h = where[2], where[3]
        board = os.path.join(KEEP, "board.png")
        magick("-size", "%dx%d" % (w, h), "xc:", "-fx",
               "(floor(i/8)+floor(j/8))%2==0 ? 200/255 : 1", "-depth", "8", "PNG24:" + board)
        composed = os.path.join(KEEP, "clear_composed.png")
        magick(board, p("clear.png"), "-composite", "-depth", "8", "PNG24:" + composed)
        diff = ae(crop("clear", where), composed, "clear", fuzz="0.5%")
        if diff != "0":
            fail("the transparent PNG over the checkerboard differs in %s pixels" % diff)
    for index, name in ((2, "photo.jpg"), (3, "anim.gif")):
        select(index)
        where = shown(index, name)
        size = subprocess.run(["identify", "-format", "%w %h", p(name) + "[0]"],
                              capture_output=True, text=True).stdout.split()
        if where and [str(v) for v in where[2:]] != size:
            fail("%s shows at %s, identify says %s" % (name, where[2:], size))
    select(4)
    where = shown(4, "the large picture")
    if where and where[:2] != [0, 0]:
        fail("a picture larger than the view starts at %s, not the top left" % where[:2])
    ox, oy = origin(xid)
    xdo("mousemove", "--sync", str(ox + 300), str(oy + 120))
    xdo("click", "--repeat", "5", "5")
    moved = f.expect(lambda l: l.startswith("image 4 ") and float(l.split()[3]) < 0,
                     "the large picture scrolled")
    if not moved:
        fail("the wheel did not scroll the large picture")
    select(5)
    shown(5, "the picture before it changes")
    magick("-size", "71x31", "xc:green", "-depth", "8", "PNG24:" + p("next.png"))
    os.rename(p("next.png"), p("changing.png"))
    if not f.expect(lambda l: l.startswith("image 5 ") and l.split()[4:] == ["71", "31"],
                    "the overwritten picture"):
        fail("overwriting the file did not show the new picture")
    os.remove(p("changing.png"))
    f.settle(1.5)
    if f.last.get("image", [""])[0] != "5" or f.last["image"][3:] != ["71", "31"]:
        fail("deleting the file did not keep the last picture: %s" % f.last.get("image"))
    if f.last.get("message", [""])[0] == "5":
        fail("deleting the file showed a message")
    for index, name in ((6, "over 64 MiB"), (7, "a damaged PNG"), (8, "a BMP")):
        select(index)
        line = f.expect(lambda l: l.startswith("message %d " % index) or
                        l.startswith("image %d " % index), name)
        if line and line.split(" ", 2)[2] != "Unable to show image":
            fail("%s shows %r" % (name, line))
    shot(xid, "bmp")
    f.close()


groups()
images()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
