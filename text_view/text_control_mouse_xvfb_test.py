#!/usr/bin/env python3
"""Drives the text control's mouse in a real window (text_control_fixture mouse) under an X server
with no desktop (run it inside xvfb-run; the build's test registers it so). The expected regions
come from the control's geometry (the window point of position 0 and the cell of the monospaced
font) and a word scan here with the view's word separators. Checks:
- a click puts the caret at the character; a double click selects the word; a triple click the
  line with its newline; shift-clicks before and after a forward selection; a gutter click the
  line and a gutter double click everything; ctrl-click a second caret; a drag selects; an
  alt-drag from column 12 back to column 4 over three lines gives three reversed regions;
- `xclip -o -selection primary` prints the selection; after `xclip -i -selection primary` of
  "xyz" a middle click inserts it at the click; xclip taking the selection clears ours;
- a press in the selection released unmoved leaves a caret; a self-drag of a word moves it
  later in the line as one undo step, another one earlier; text dragged from another program's
  window (the fixture's "text-source") is inserted at the drop with LF line endings and selected;
- the row of the misspelled comment word, underlined in the scheme's misspelling colour, equals
  the same row of the headless render of the window (the same en_US dictionary;
  `compare -metric AE` 0);
- text from another program held over the text shows one caret at the text under the pointer,
  none over the selection and none once the drag has left; resting over characters, the gutter
  and right of a line's text reports hover zones 1, 2 and 3 with the text point;
- a right click on a misspelled word hands GTK the suggestions, "-", "Add" and "Ignore", "-",
  then the package's items; Down Return applies the first suggestion;
- resting in the gutter shows the fold buttons; one folds its block from the end of the first line
  to before the block's last newline (the screenshot shows the marker after the line's text), a
  second click unfolds it;
- in a 400-line file, a click in the minimap below its box centres the clicked line; the box
  dragged to the bottom scrolls the main view to its end, and Escape returns to where it was; a
  press held below the window scrolls the view and grows the selection with every tick (the
  fixture reports the selection with each new viewport).
Screenshots of each stage are kept.

Usage: text_control_mouse_xvfb_test.py FIXTURE SAMPLE [KEEP_DIR]
"""

import os
import contextlib
import json
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, ppm_pixels, xdo  # noqa: E402

FIXTURE = sys.argv[1]
SAMPLE = sys.argv[2]
KEEP = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="text_mouse_")
os.makedirs(KEEP, exist_ok=True)
with open(SAMPLE, encoding="utf-8") as f:
    TEXT = f.read()


def offset(line, col):
    """The text position of a line and column of the text as it stands now."""
    return sum(len(l) + 1 for l in m.text.split("\n")[:line]) + col


class Mouse:
    def __init__(self, path, render=None):
        self.f = Fixture([FIXTURE, "mouse", path] + ([render] if render else []))
        # Start-up (packages, syntax and dictionary under the sanitizers) is the slow part on a
        # loaded machine: a longer deadline for the first line than for the replies to input.
        geometry = self.f.expect(lambda l: l.startswith("geometry "), "the geometry", wait=240)
        seps = self.f.expect(lambda l: l.startswith("separators "), "the separators")
        mini = self.f.expect(lambda l: l.startswith("minimap "), "the minimap")
        ready = self.f.expect(lambda l: l.startswith("ready "), "the window")
        if not (geometry and seps and mini and ready):
            raise SystemExit(1)
        self.minimap = [float(v) for v in mini.split()[1:]]
        self.x0, self.y0, self.advance, self.line = [float(v) for v in geometry.split()[1:]]
        self.separators = bytes.fromhex(seps.split()[1]).decode("utf-8")
        self.xid = ready.split()[1]
        self.origin = [float(v) for v in ready.split()[2:4]]
        xdo("windowfocus", "--sync", self.xid)
        self.f.settle(0.5)
        self.text = TEXT
        self.undo_entries = 0
        self.f.take = self.take

    def close(self):
        self.f.proc.terminate()
        try:
            self.f.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.f.proc.kill()

    def point(self, line, col, dx=0.3):
        """The window point inside the cell of (line, col), a little right of its left edge."""
        return (int(self.x0 + (col + dx) * self.advance), int(self.y0 + (line + 0.5) * self.line))

    def move(self, x, y):
        xdo("mousemove", "--window", self.xid, str(x), str(y))

    def click(self, line, col, button=1, repeat=1, keys=(), x=None):
        px, py = self.point(line, col)
        if x is not None:
            px = x
        self.move(px, py)
        for k in keys:
            xdo("keydown", k)
        xdo("click", "--repeat", str(repeat), "--delay", "80", str(button))
        for k in keys:
            xdo("keyup", k)

    def drag(self, a, b, keys=(), steps=4):
        self.move(*a)
        for k in keys:
            xdo("keydown", k)
        xdo("mousedown", "1")
        for i in range(1, steps + 1):
            self.move(a[0] + (b[0] - a[0]) * i // steps, a[1] + (b[1] - a[1]) * i // steps)
            time.sleep(0.05)
        xdo("mouseup", "1")
        for k in keys:
            xdo("keyup", k)

    def selection(self, want, what):
        line = "sel " + " ".join("%d,%d" % r for r in want)
        got = self.f.expect(lambda l: l == line, what, wait=20)
        self.f.settle(0.3)
        return got

    def take(self, line):
        if line.startswith("undo ") or line.startswith("steps "):
            self.undo_entries = int(line.split()[1])

    def wait_text(self, text, what):
        want = "text " + text.encode("utf-8").hex()
        got = self.f.expect(lambda l: l == want, what, wait=20)
        if got:
            self.text = text
            # The undo line follows the text line.
            self.f.expect(lambda l: l.startswith("undo "), "the undo entries", wait=20)
        return got

    def screenshot(self, name, window=None):
        subprocess.run(["import", "-window", window or self.xid, os.path.join(KEEP, name)],
                       check=True)

    def word(self, p):
        """The word region around p as a double click makes it (word characters around p)."""
        def is_word(c):
            return not c.isspace() and c not in self.separators
        a = b = p
        while a > 0 and is_word(self.text[a - 1]):
            a -= 1
        while b < len(self.text) and is_word(self.text[b]):
            b += 1
        return a, b


# The misspelling colour of "Lumarin Dawn" (its "red").
MISSPELLING = (0xB4, 0x23, 0x18)


def misspelling_pixels(png, y0, y1):
    """How many pixels of rows y0 to y1 (exclusive) are near the misspelling colour."""
    width, height, rgb = ppm_pixels(png)
    count = 0
    for y in range(max(0, y0), min(height, y1)):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        for x in range(width):
            if all(abs(row[x * 3 + i] - MISSPELLING[i]) <= 24 for i in range(3)):
                count += 1
    return count


def spelling_rows(m):
    """The row of the misspelled comment word: its underline shows, and the screenshot's row
    equals the headless render's."""
    line = next(i for i, l in enumerate(m.text.split("\n")) if "mispeled" in l)
    y0, y1 = int(m.y0 + line * m.line), int(m.y0 + (line + 1) * m.line)
    render = SPELLING_RENDER
    drawn = misspelling_pixels(render, y0, y1)
    if drawn < 3:
        fail("the headless render has no underline under 'mispeled' (%d pixels)" % drawn)
    shot = os.path.join(KEEP, "spelling.png")
    deadline = time.monotonic() + 30
    while True:
        m.screenshot("spelling.png")
        shown = misspelling_pixels(shot, y0, y1)
        if shown >= 3 or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    if shown < 3:
        fail("the window shows no underline under 'mispeled'")
    crop = "%dx%d+0+%d" % (ppm_pixels(render)[0], y1 - y0, y0)
    rows = []
    for name, png in (("shown", shot), ("render", render)):
        out = os.path.join(KEEP, "spelling_row_%s.png" % name)
        subprocess.run(["convert", png, "-crop", crop, "+repage", out], check=True)
        rows.append(out)
    r = subprocess.run(["compare", "-metric", "AE", rows[0], rows[1],
                        os.path.join(KEEP, "spelling_row_difference.png")],
                       capture_output=True, text=True)
    if r.stderr.strip() != "0":
        fail("the misspelled word's row differs from the headless render in %s pixels (%d and %d "
             "underline pixels; see %s)" % (r.stderr.strip(), shown, drawn, KEEP))


def selecting(m):
    m.click(4, 8)
    m.selection([(offset(4, 8), offset(4, 8))], "a click at line 5 column 9")
    m.click(4, 10, repeat=2)
    m.selection([m.word(offset(4, 10))], "a double click on 'count'")
    m.click(4, 10, repeat=3)
    m.selection([(offset(4, 0), offset(5, 0))], "a triple click on line 5")
    m.screenshot("triple_click.png")
    # A forward selection, then shift-clicks after and before it.
    m.drag(m.point(6, 8), m.point(6, 14))
    m.selection([(offset(6, 8), offset(6, 14))], "a drag over 'printf'")
    m.click(6, 20, keys=("shift",))
    m.selection([(offset(6, 8), offset(6, 20))], "a shift-click after the selection")
    m.click(0, 2)
    m.selection([(2, 2)], "a caret away from the selection")
    m.drag(m.point(6, 8), m.point(6, 14))
    m.selection([(offset(6, 8), offset(6, 14))], "the selection again")
    m.click(6, 4, keys=("shift",))
    m.selection([(offset(6, 14), offset(6, 4))], "a shift-click before the selection")
    # The gutter: a click selects the line, a double click everything.
    m.click(3, 0, x=3)
    m.selection([(offset(3, 0), offset(4, 0))], "a gutter click on line 4")
    m.click(3, 0, x=3, repeat=2)
    m.selection([(0, len(m.text))], "a gutter double click")
    m.click(4, 4)
    m.selection([(offset(4, 4), offset(4, 4))], "a caret")
    m.click(5, 4, keys=("ctrl",))
    m.selection([(offset(4, 4), offset(4, 4)), (offset(5, 4), offset(5, 4))],
                "a ctrl-click adds a caret")
    # Columns 12 back to 4 over lines 5 to 7: three reversed regions.
    m.drag(m.point(4, 12, 0), m.point(6, 4, 0), keys=("alt",))
    m.selection([(offset(l, 12), offset(l, 4)) for l in (4, 5, 6)],
                "an alt-drag from column 12 to column 4")
    m.screenshot("columns.png")


def primary(m):
    m.click(4, 10, repeat=2)
    m.selection([m.word(offset(4, 10))], "a double click on 'count'")
    out = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                         text=True, timeout=20)
    if out.stdout != "count":
        fail("the primary selection reads %r, not 'count'" % out.stdout)
    # Another program takes the primary selection: ours clears to a caret at its end.
    subprocess.run(["xclip", "-i", "-selection", "primary"], input="xyz", text=True, timeout=20)
    a, b = m.word(offset(4, 10))
    m.selection([(b, b)], "the selection cleared when xclip takes the primary selection")
    m.click(1, 0, button=2)
    want = m.text[:offset(1, 0)] + "xyz" + m.text[offset(1, 0):]
    m.wait_text(want, "xyz pasted with the middle button")
    m.screenshot("middle_paste.png")


def dragging(m):
    # "count" on line 5, dragged after "int " of the same line (move later in the buffer).
    m.click(4, 10, repeat=2)
    a, b = m.word(offset(4, 10))
    m.selection([(a, b)], "'count' selected")
    # Past the double-click time (GTK's 400 ms), or the press would be the third of a triple click
    # and select the line.
    time.sleep(0.6)
    m.click(4, 10)
    m.selection([(offset(4, 10), offset(4, 10))], "a press in the selection released unmoved")
    time.sleep(0.6)
    m.click(4, 10, repeat=2)
    m.selection([(a, b)], "'count' selected again")
    time.sleep(0.6)
    m.drag(m.point(4, 10), m.point(4, 17), steps=8)
    line = m.text.split("\n")[4]
    moved = line[:8] + line[13:17] + "count" + line[17:]
    want = m.text[:offset(4, 0)] + moved + m.text[offset(5, 0) - 1:]
    entries = m.undo_entries
    if m.wait_text(want, "'count' moved later in its line"):
        m.screenshot("dragged.png")
        if m.undo_entries != entries + 1:
            fail("the drag made %d undo entries" % (m.undo_entries - entries))
    # "hello" on line 7, dragged before the "printf" of its line (move earlier in the buffer).
    time.sleep(0.6)
    col = m.text.split("\n")[6].index("hello") + 2
    m.click(6, col, repeat=2)
    a, b = m.word(offset(6, col))
    m.selection([(a, b)], "'hello' selected")
    time.sleep(0.6)
    m.drag(m.point(6, col), m.point(6, 8, 0.1), steps=8)
    p = offset(6, 8)
    want = m.text[:p] + m.text[a:b] + m.text[p:a] + m.text[b:]
    entries = m.undo_entries
    if m.wait_text(want, "'hello' moved earlier in its line"):
        if m.undo_entries != entries + 1:
            fail("the drag made %d undo entries" % (m.undo_entries - entries))


@contextlib.contextmanager
def other_program(*args):
    """The fixture's second GTK program (a drag source), stopped when the block ends; None when
    its window did not come up (reported)."""
    source = Fixture([FIXTURE, "text-source", *args])
    try:
        ready = source.expect(lambda l: l == "ready", "the other program's window", wait=120)
        yield source if ready else None
    finally:
        source.proc.terminate()
        try:
            source.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            source.proc.kill()


def drag_from_source(m, tx, ty):
    """Drags from the other program's box at (650, 50) to window point (tx, ty), slow enough for
    GTK to see the drag start and the control's answers."""
    tx, ty = int(m.origin[0] + tx), int(m.origin[1] + ty)
    xdo("mousemove", "--sync", "650", "50", "mousedown", "1",
        "mousemove", "--sync", "640", "45", "mousemove", "--sync", "600", "45",
        "mousemove", "--sync", "300", "45", "mousemove", "--sync", str(tx), str(ty),
        "sleep", "0.3", "mousemove", "--sync", str(tx + 1), str(ty), "sleep", "0.3",
        "mouseup", "1")


def dropped_uris(m):
    # A uri-list dragged from another program onto the text: the control inserts nothing and
    # leaves it to the window, where it is a file drop.
    with other_program("uris") as source:
        if source is None:
            return
        texts = []
        drag_from_source(m, *m.point(1, 2))
        got = m.f.expect(lambda l: texts.append(l) if l.startswith("text ") else
                         l.startswith("drop "), "the uri-list dropped on the text", wait=30)
        if got and got != "drop /tmp/dropped file.c":
            fail("the uri-list dropped %r" % got)
        if texts:
            fail("the uri-list changed the text: %r" % texts)


def dragged_in(m):
    # Text dragged from another program's window onto line 2: inserted there with LF line
    # endings, and selected.
    with other_program() as source:
        if source is None:
            return
        m.click(0, 2)
        m.selection([(2, 2)], "a caret away from the drop")
        drag_from_source(m, *m.point(1, 0, 0.1))
        p = offset(1, 0)
        want = m.text[:p] + "dragged\nin" + m.text[p:]
        if m.wait_text(want, "the other program's text dropped on line 2"):
            m.selection([(p, p + len("dragged\nin"))], "the dropped text selected")
            m.screenshot("dragged_in.png")


def drop_caret(m):
    # Text from another program held over the text: one caret at the text under the pointer,
    # none over the selection, none once the drag has left the window. Released over the other
    # program, nothing is dropped.
    lines = m.text.split("\n")
    line = next(i for i, l in enumerate(lines) if l.startswith("int main"))
    word = lines[line].index("main")
    with other_program() as source:
        if source is None:
            return
        time.sleep(0.6)
        m.click(line, word + 1, repeat=2)
        if not m.selection([m.word(offset(line, word + 1))], "'main' selected"):
            return
        m.f.settle(0.3)
        xdo("mousemove", "--sync", "650", "50", "mousedown", "1",
            "mousemove", "--sync", "640", "45", "mousemove", "--sync", "600", "45")

        def hold(col):
            x, y = m.point(line, col, 0.2)
            x, y = int(m.origin[0] + x), int(m.origin[1] + y)
            xdo("mousemove", "--sync", str(x), str(y), "sleep", "0.2",
                "mousemove", "--sync", str(x + 1), str(y))

        def frames(l):
            v = [float(w) for w in l.split()[1:]]
            return [v[i:i + 4] for i in range(0, len(v), 4)]

        # The caret's left edge at column 1, its top within the line's first pixels.
        want = (m.x0 + m.advance, m.y0 + line * m.line)
        hold(1)
        got = m.f.expect(lambda l: l.startswith("drop-caret ") and l != "drop-caret off"
                         and any(abs(f[0] - want[0]) <= 1.5 and abs(f[1] - want[1]) <= 3
                                 for f in frames(l)),
                         "the drop caret at 'int main' column 2", wait=20)
        if got:
            if len(frames(got)) != 1:
                fail("the drag shows %d carets, not one: %r" % (len(frames(got)), got))
            time.sleep(0.3)
            m.screenshot("drop_caret.png")
        hold(word + 2)
        m.f.expect(lambda l: l == "drop-caret", "no drop caret over the selection", wait=20)
        xdo("mousemove", "--sync", "640", "45", "sleep", "0.2", "mousemove", "--sync", "650", "50")
        m.f.expect(lambda l: l == "drop-caret off", "the drop caret gone once the drag left",
                   wait=20)
        xdo("mouseup", "1")
        changed = [l for l in m.f.settle(1.0) if l.startswith("text ")]
        if changed:
            fail("a drag released outside the window changed the text: %r" % changed)


def hover_zones(m):
    # The pointer resting over characters, over the gutter and right of a line's text tells the
    # plugin handler the text point under it with zone 1, 2 and 3.
    lines = m.text.split("\n")
    line = next(i for i, l in enumerate(lines) if l.strip().startswith("return"))
    length = len(lines[line])
    y = m.point(line, 0)[1]
    for what, x, point, zone in (
            ("characters", m.point(line, 5, 0.2)[0], offset(line, 5), 1),
            ("the gutter", 3, offset(line, 0), 2),
            ("right of the line's text", int(m.x0 + (length + 4) * m.advance),
             offset(line, length), 3)):
        m.f.settle(0.2)
        m.move(x, y)
        m.f.expect(lambda l: l == "hover %d %d" % (point, zone),
                   "zone %d over %s of line %d" % (zone, what, line + 1), wait=20)


def context_menu(m):
    lines = m.text.split("\n")
    col = lines[2].index("mispeled") + 2
    m.click(2, col, button=3)
    menu = m.f.expect(lambda l: l.startswith("menu "), "the context menu's items", wait=20)
    if menu:
        items = json.loads(menu[5:])
        captions = [i.get("caption", "") for i in items]
        commands = [i.get("command", "") for i in items]
        try:
            first_add = captions.index("Add mispeled")
        except ValueError:
            fail("no 'Add mispeled' item in %r" % captions)
            return
        suggestions = captions[:first_add - 1]
        if not suggestions or captions[first_add - 1] != "-":
            fail("the menu does not begin with suggestions and a separator: %r" % captions)
        if captions[first_add + 1:first_add + 3] != ["Ignore mispeled", "-"]:
            fail("the spelling items end wrongly: %r" % captions)
        if commands[first_add + 3:] != ["cut", "copy", "paste", "", "select_all"]:
            fail("the package's items do not follow: %r" % commands[first_add + 3:])
        time.sleep(0.5)
        # The menu is a window of its own: the screen shows both.
        m.screenshot("context_menu.png", "root")
        xdo("key", "Down", "Return")
        start = offset(2, lines[2].index("mispeled"))
        want = m.text[:start] + suggestions[0] + m.text[start + len("mispeled"):]
        m.wait_text(want, "the first suggestion applied")


def keyboard_menu(m):
    # The Menu key (bound to "context_menu" by the fixture, as a user's key map would) opens the
    # menu at the caret: its items carry the caret's x and the last pixel row of its line; on a
    # misspelled word the suggestions lead, as for a right click. Escape closes it, nothing run.
    lines = m.text.split("\n")
    line = next(i for i, l in enumerate(lines) if "mispeled" in l)
    col = lines[line].index("mispeled") + 3
    m.click(line, col)
    if not m.selection([(offset(line, col), offset(line, col))], "the caret in the word"):
        return
    xdo("key", "Menu")
    menu = m.f.expect(lambda l: l.startswith("menu "), "the menu from the Menu key", wait=20)
    if not menu:
        return
    items = json.loads(menu[5:])
    events = [i["args"]["event"] for i in items
              if isinstance(i.get("args"), dict) and "event" in i["args"]]
    want = (m.x0 + col * m.advance, m.y0 + (line + 1) * m.line - 1)
    if not events or any(abs(e["x"] - want[0]) > 1.5 or abs(e["y"] - want[1]) > 1.5
                         for e in events):
        fail("the Menu key's menu is not at the caret %r: %r" % (want, events[:2]))
    captions = [i.get("caption", "") for i in items]
    if "Add mispeled" not in captions:
        fail("the Menu key's menu on a misspelled word has no spelling items: %r" % captions)
    time.sleep(0.5)
    m.screenshot("keyboard_menu.png", "root")
    xdo("key", "Escape")
    # Closed with nothing run: the next click reaches the text again and only moves the caret.
    m.click(0, 1)
    m.selection([(1, 1)], "a click after Escape")


def marker_pixels(png, box, background_x):
    """How many pixels of the box (x0, y0, x1, y1) differ clearly from the pixel of the same
    line at background_x."""
    width, height, rgb = ppm_pixels(png)
    mid = (box[1] + box[3]) // 2
    bg = rgb[(mid * width + background_x) * 3:(mid * width + background_x) * 3 + 3]
    count = 0
    for y in range(box[1], min(height, box[3])):
        for x in range(box[0], min(width, box[2])):
            at = (y * width + x) * 3
            if any(abs(rgb[at + i] - bg[i]) > 40 for i in range(3)):
                count += 1
    return count


def folding(m):
    # Resting in the gutter shows the buttons; the one of "int main(void) {" folds its block from
    # the end of that line to before the block's last newline, and a second click unfolds it.
    lines = m.text.split("\n")
    header = next(i for i, l in enumerate(lines) if l.startswith("int main"))
    y = int(m.y0 + (header + 0.5) * m.line)
    for x in (4, 6, 8):
        m.move(x, y)
        time.sleep(0.1)
    shown = m.f.expect(lambda l: l.startswith("buttons ") and len(l.split()) > 1,
                       "fold buttons shown in the gutter", wait=20)
    if not shown:
        return
    frames = [[int(v) for v in b.split(",")] for b in shown.split()[1:]]
    mine = [f for f in frames if f[1] <= y < f[3]]
    if not mine:
        fail("no fold button on the line of 'int main': %r" % frames)
        return
    x0, y0, x1, y1 = mine[0]
    m.move((x0 + x1) // 2, (y0 + y1) // 2)
    xdo("click", "1")
    block_end = [i for i, l in enumerate(lines) if i > header and l == "}"][0]
    want = "folds %d,%d" % (offset(header, len(lines[header])), offset(block_end, 0) - 1)
    if m.f.expect(lambda l: l == want, "the block folded", wait=20):
        # The fold's marker shows right of the line's text: pixels there unlike the line's
        # background further right.
        length = len(lines[header])
        box = (int(m.x0 + length * m.advance) + 3, int(m.y0 + header * m.line),
               int(m.x0 + (length + 3) * m.advance), int(m.y0 + (header + 1) * m.line))
        shot = os.path.join(KEEP, "folded.png")
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.5)
            m.screenshot("folded.png")
            marker = marker_pixels(shot, box, int(box[2] + 3 * m.advance))
            if marker >= 6 or time.monotonic() > deadline:
                break
        if marker < 6:
            fail("the folded line shows no marker after its text (%d pixels in %r)"
                 % (marker, box))
        m.move((x0 + x1) // 2, (y0 + y1) // 2)
        xdo("click", "1")
        m.f.expect(lambda l: l == "folds", "the block unfolded", wait=20)


def viewport(mm, want, what, within=1):
    """Waits until the main view rests within `within` pixels of `want`; returns where it came
    to rest (a scroll still moving may report a place within reach before its last one)."""
    got = mm.f.expect(lambda l: l.startswith("viewport ")
                      and abs(float(l.split()[1]) - want) <= within,
                      what + " (viewport %.0f)" % want, wait=20)
    if not got:
        return None
    later = [l for l in mm.f.settle(0.3) if l.startswith("viewport ")]
    return float((later[-1] if later else got).split()[1])


def minimap():
    # A file far longer than the window, in a fixture of its own.
    path = os.path.join(KEEP, "long.c")
    with open(path, "w") as out:
        for i in range(400):
            out.write("int value_%d = %d; /* line %d */\n" % (i, i * 7, i))
    mm = Mouse(path)
    x0, scale, limit, height = mm.minimap
    win_h = 300
    # A click below the box centres the clicked line: minimap y 250 is main line 250 / 2.
    mm.move(int(x0 + 30), 250)
    xdo("click", "1")
    line = int(250 * scale // mm.line)
    want = max(0, min(limit, (line * mm.line) - height // 2))
    # Within a line: the visible height the centring uses is the text area's.
    centred = viewport(mm, want, "the clicked line centred", within=mm.line)
    if centred is None:
        mm.close()
        return
    want = centred
    mm.screenshot("minimap_click.png")
    # The box, dragged to the bottom, reaches the end; Escape returns to where the drag began.
    overflow = max(0, (limit + height) / scale - win_h)
    mscroll = int(overflow * (want / limit)) if limit else 0
    top = want / scale - mscroll
    mm.move(int(x0 + 30), int(top + height / scale / 2))
    xdo("mousedown", "1")
    for y in (150, 250, win_h - 1):
        mm.move(int(x0 + 30), y)
        time.sleep(0.05)
    if viewport(mm, limit, "the box dragged to the bottom"):
        mm.screenshot("minimap_bottom.png")
    xdo("key", "Escape")
    rest = viewport(mm, want, "Escape during the drag")
    xdo("mouseup", "1")
    with open(path) as f:
        held_below(mm, win_h, want if rest is None else rest, f.read())
    mm.close()


def held_below(mm, win_h, rest, text):
    # A press in the text, then the pointer held below the window: the ticks scroll the view
    # further and further, the selection grows with each of them from the press, and the
    # selection released there reaches past what the window showed at the press.
    time.sleep(0.6)
    mm.move(int(mm.x0 + 20), 40)
    xdo("click", "1")
    mm.f.settle(0.5)
    time.sleep(0.6)
    xdo("mousedown", "1")
    mm.move(int(mm.x0 + 20), win_h + 40)
    views, held = [], []
    while len(set(b for a, b in held)) < 3:
        l = mm.f.expect(lambda l: l.startswith("viewport ") or l.startswith("held "),
                        "a tick of the held drag", wait=20)
        if not l:
            break
        if l.startswith("viewport "):
            views.append(float(l.split()[1]))
        elif views and len(l.split()) == 2:
            held.append([int(v) for v in l.split()[1].split(",")])
    xdo("mouseup", "1")
    sel = mm.f.expect(lambda l: l.startswith("sel ") and len(l.split()) == 2,
                      "the selection at the release", wait=20)
    if len(views) < 3 or views != sorted(set(views)) or views[0] <= rest:
        fail("the view did not scroll on with the ticks from %.0f: %r" % (rest, views))
    # The poll that reports them may see the view move on between two ticks: an end may repeat,
    # never fall back.
    ends = [b for a, b in held]
    if len(set(ends)) < 3 or len(set(a for a, b in held)) != 1 or ends != sorted(ends):
        fail("the selection did not grow from the press as the view scrolled: %r" % held)
    if sel:
        a, b = [int(v) for v in sel.split()[1].split(",")]
        shown = int((rest + win_h) // mm.line) + 1
        past = sum(len(l) + 1 for l in text.split("\n")[:shown])
        if not b > past > a:
            fail("the held drag selected %d..%d, not from the press past %d" % (a, b, past))


# The fixture draws its first frame headless into this file before it shows the window.
SPELLING_RENDER = os.path.join(KEEP, "spelling_render.png")
if os.path.exists(SPELLING_RENDER):
    os.remove(SPELLING_RENDER)
m = Mouse(SAMPLE, SPELLING_RENDER)
try:
    spelling_rows(m)
    selecting(m)
    primary(m)
    dragging(m)
    keyboard_menu(m)
    context_menu(m)
    folding(m)
    dragged_in(m)
    dropped_uris(m)
    drop_caret(m)
    hover_zones(m)
finally:
    m.close()
minimap()
sys.exit(1 if failures else 0)
