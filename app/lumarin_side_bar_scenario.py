#!/usr/bin/env python3
"""The side bar as a person uses it: the editor started on a folder made in a temporary folder
(nested folders, a link back to the folder itself, a name that is not UTF-8, a binary file), under
Xvfb, driven with xdotool (helpers in lumarin_scenario.py). The rows are read from screenshots:
each row of the side bar is a band of rows holding something other than its background.

- The folder's own row and the FOLDERS heading show; a click on the folder opens it, showing its
  entries (the link loop as a leaf: Alt+click on it opens nothing).
- A file created, a folder renamed and a file deleted by shell commands each show (timed, and
  held to 2 s including the screenshots' own cost).
- A click on a file previews it (the title names it), a double click opens it; Alt+click on a
  folder opens it with everything below it; a right click opens the folder menu.
- Goto anything over the folder once three files of the project's text/ folder are copied in:
  ctrl+p and "tkn" preview token_storage.cpp (the best match), ":40" moves in the preview,
  Escape brings back new.txt with its selection as it was (what is typed next replaces it, saved
  with ctrl+s); ctrl+p, "tkn:40" and Enter open token_storage.cpp with the caret at the start of
  its line 40 (what is typed there lands there).
- The "Switch Project" dialog, reached from the command palette over the recent workspaces of
  the session: a modal window of its own; Escape closes it and nothing changes; typing "beta"
  and Enter choose beta.lumarin-workspace, whose project's one folder then fills the side bar.
- Saved projects reopened: Project > Switch Project… opens alpha's project through the Open
  dialog (a typed path), then beta's again: each time the side bar shows that project's folder
  and, opened, its one file.

Usage: lumarin_side_bar_scenario.py LUMARIN OUTDIR   (run under xvfb-run)
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lumarin_scenario import (SOURCE, Editor, Image, fail, failures,  # noqa: E402
                              find_windows, read_bytes, scheme_colours, wait_until)

PROGRAM = os.path.abspath(sys.argv[1])
OUT = os.path.abspath(sys.argv[2])
# goto_anything_render, when given: goto anything's pane is compared with it.
RENDER = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
# The side bar's width and background (packages/Default/Default.lumarin-theme).
BAR_WIDTH = 150
BAR_BACKGROUND = (236, 238, 241)
# Each screenshot read costs a few tenths of a second here; side_bar_xvfb holds the side bar to
# 1 s from the fixture's own reports.
FOLLOW_S = 2.0


def make_tree(root):
    os.makedirs(os.path.join(root, "alpha", "beta"))
    for path, data in (("alpha/beta/deep.txt", b"deep\n"), ("alpha/one.txt", b"one\n"),
                       ("data.bin", bytes(range(256))), ("zeta.txt", b"zeta\n")):
        with open(os.path.join(root, path), "wb") as f:
            f.write(data)
    with open(os.path.join(os.fsencode(root), b"\xff\xfe name.txt"), "wb") as f:
        f.write(b"latin-1 name\n")
    os.symlink(".", os.path.join(root, "loop"))


def bar_rows(shot):
    """The side bar's rows: (top, bottom) of each band inside it that is not its background,
    below the first row of the bar's background (under the menu bar)."""
    top = None
    for y in range(shot.height):
        if shot.pixel(4, y) == BAR_BACKGROUND and shot.pixel(BAR_WIDTH - 8, y) == BAR_BACKGROUND:
            top = y
            break
    if top is None:
        return []
    bands, start = [], None
    blank = bytes(BAR_BACKGROUND) * (BAR_WIDTH - 4)
    for y in range(top, shot.height):
        row = shot.data[(y * shot.width) * 3:(y * shot.width + BAR_WIDTH - 4) * 3]
        inked = row != blank
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            bands.append((start, y - 1))
            start = None
    return bands


class Bar:
    def __init__(self, editor):
        self.editor = editor
        self.rows = []
        self.shot = None

    def read(self, label):
        self.shot = self.editor.screenshot(label)
        self.rows = bar_rows(self.shot)
        return self.rows

    def wait_rows(self, count, label, within=None):
        """Waits until the bar shows `count` rows; within: the most seconds it may take."""
        start = time.monotonic()
        got = wait_until(lambda: len(self.read(label)) == count,
                         "%s: %d side bar rows" % (label, count), wait=within or 30)
        if not got:
            fail("%s: the side bar shows %d rows, expected %d" % (label, len(self.rows), count))
            return False
        took = time.monotonic() - start
        print("%s: %d rows after %.2f s" % (label, count, took), flush=True)
        return True

    def centre(self, index):
        top, bottom = self.rows[index]
        return (top + bottom) // 2

    def click(self, index, x=60, button=1, modifiers=None, double=False):
        args = ["xdotool", "mousemove", "--window", self.editor.window, str(x),
                str(self.centre(index))]
        if modifiers:
            args += ["keydown", modifiers]
        args += ["click"] + (["--repeat", "2", "--delay", "80"] if double else []) + [str(button)]
        if modifiers:
            args += ["keyup", modifiers]
        subprocess.run(args, check=True)


def run(editor, root):
    print("case folder shown", flush=True)
    if not editor.wait_for_window(r"Lumarin Text$"):
        return
    bar = Bar(editor)
    if not bar.wait_rows(2, "heading and folder"):
        return
    # The folder's row: open it (children: alpha, loop, data.bin, the odd name, zeta.txt).
    bar.click(1)
    if not bar.wait_rows(7, "folder opened"):
        return

    print("case follows the disk", flush=True)
    with open(os.path.join(root, "new.txt"), "wb") as f:
        f.write(b"new\n")
    bar.wait_rows(8, "file created", within=FOLLOW_S)
    before = bar.shot
    os.rename(os.path.join(root, "alpha"), os.path.join(root, "omega"))
    start = time.monotonic()
    changed = wait_until(lambda: bar.read("folder renamed") and bar_pixels_differ(before, bar.shot),
                         "the renamed folder's row", wait=FOLLOW_S)
    if not changed:
        fail("a folder renamed by the shell did not show within %.1f s" % FOLLOW_S)
    else:
        print("folder renamed: shown after %.2f s" % (time.monotonic() - start), flush=True)
    os.remove(os.path.join(root, "zeta.txt"))
    bar.wait_rows(7, "file deleted", within=FOLLOW_S)

    print("case clicks", flush=True)
    # Rows now: FOLDERS, tree, loop, omega (folders and links first, by name), data.bin,
    # new.txt, the odd name.
    bar.click(5)
    editor.wait_for_title(r"/new\.txt - Lumarin Text$", "previewed by a click")
    bar.click(5, double=True)
    editor.wait_for_title(r"/new\.txt - Lumarin Text$", "opened by a double click")
    # The link loop is a leaf: Alt+click opens nothing below it.
    bar.click(2, modifiers="alt")
    time.sleep(0.5)
    bar.wait_rows(7, "alt click on the link loop")
    # Alt+click on omega opens it with everything below: beta, deep.txt and one.txt.
    bar.click(3, modifiers="alt")
    bar.wait_rows(10, "alt click on omega")

    print("case context menu", flush=True)
    screen_before = root_shot("before menu")
    bar.read("before menu")
    bar.click(1, button=3)
    time.sleep(1.0)
    screen_after = root_shot("menu")
    y = bar.centre(1)
    if not box_differs(screen_before, screen_after, (BAR_WIDTH // 2, y, BAR_WIDTH + 150, y + 60)):
        fail("a right click on the folder opened no menu")
    editor.key("Escape")

    goto_anything(editor, bar, root)
    switch_project(editor, bar)
    reopen_projects(editor, bar)


def make_workspaces(home):
    """Two workspaces, each with its project of one folder, and a session whose recent workspaces
    name them (alpha most recent)."""
    made = {}
    for name in ("alpha", "beta"):
        folder = os.path.join(OUT, "workspaces", name + "_folder")
        os.makedirs(folder)
        with open(os.path.join(folder, name + ".txt"), "w") as f:
            f.write(name + "\n")
        base = os.path.join(OUT, "workspaces", name)
        with open(base + ".lumarin-project", "w") as f:
            json.dump({"folders": [{"path": folder}]}, f)
        with open(base + ".lumarin-workspace", "w") as f:
            json.dump({}, f)
        made[name] = base + ".lumarin-workspace"
    local = os.path.join(home, ".config", "Lumarin Text 3", "Local")
    os.makedirs(local)
    with open(os.path.join(local, "Session.lumarin_session"), "w") as f:
        json.dump({"workspaces": {"recent_workspaces": [made["alpha"], made["beta"]]}}, f)


def dialog_keys(dialog, *keys, text=None):
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog])
    if text is not None:
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
    if keys:
        subprocess.run(["xdotool", "key", "--delay", "40"] + list(keys), check=True)


def open_switch_dialog(editor):
    editor.key("ctrl+shift+p")
    editor.type("switch workspace")
    editor.key("Return")
    found = wait_until(lambda: find_windows("^Switch Project$"), "the Switch Project dialog")
    return found[0] if found else None


def switch_project(editor, bar):
    print("case switch project dialog", flush=True)
    rows = len(bar.read("before the dialog") or [])
    title = editor.title()
    dialog = open_switch_dialog(editor)
    if not dialog:
        return
    shot = os.path.join(OUT, "switch_project_dialog.png")
    subprocess.run(["import", "-window", dialog, shot], check=True)
    image = Image(shot)
    if image.width < 380 or image.height < 500:
        fail("the Switch Project dialog is %dx%d, less than 380x500" % (image.width, image.height))
    # Drawn as a card: the list's background is the theme's, not a black window.
    black = image.count_colour((0, 0, 0), (0, 0, image.width, image.height), tolerance=8)
    if black > image.width * image.height // 4:
        fail("the Switch Project dialog is %d%% black" % (100 * black // (image.width * image.height)))
    dialog_keys(dialog, "Escape")
    if not wait_until(lambda: not find_windows("^Switch Project$"), "Escape closes the dialog"):
        return
    time.sleep(0.5)
    if editor.title() != title or len(bar.read("after Escape") or []) != rows:
        fail("Escape in the Switch Project dialog changed the window: %r, %d rows" %
             (editor.title(), len(bar.rows or [])))
    # Chosen by keys: the beta workspace, whose project shows one folder (heading and folder).
    dialog = open_switch_dialog(editor)
    if not dialog:
        return
    dialog_keys(dialog, "Return", text="beta")
    if not wait_until(lambda: not find_windows("^Switch Project$"), "Enter closes the dialog"):
        return
    editor.focus()
    bar.wait_rows(2, "the beta project's folder")
    bar.click(1)
    bar.wait_rows(3, "beta_folder opened: beta.txt")


def switch_project_by_menu(editor):
    """Project > Switch Project… with the keyboard: F10 opens File, Left three times wraps to
    Help and comes back over Preferences to Project (Left never opens a submenu, as Right may),
    Up selects its last item. A key sent before the menu has opened under load is lost, so a
    try that shows no dialog in 15 s is closed and made again."""
    for attempt in range(3):
        editor.focus()
        editor.key("F10")
        time.sleep(1.0)
        for key in ("Left", "Left", "Left", "Up"):
            editor.key(key)
            time.sleep(0.3)
        editor.key("Return")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            found = find_windows("^Open File$")
            if found:
                return found[0]
            time.sleep(0.2)
        root_shot("project menu try %d" % attempt)
        editor.key("Escape", "Escape")
    fail("Project > Switch Project… showed no Open dialog after three tries")
    return None


def reopen_projects(editor, bar):
    """Project > Switch Project… and the Open dialog (a typed path): alpha's saved project, then
    beta's again; each time the side bar shows that project's folder and, opened, its file."""
    print("case reopen projects", flush=True)
    for project in ("alpha", "beta"):
        dialog = switch_project_by_menu(editor)
        if not dialog:
            return
        path = os.path.join(OUT, "workspaces", project + ".lumarin-project")
        dialog_keys(dialog, "ctrl+l")
        dialog_keys(dialog, "Return", text=path)
        if not wait_until(lambda: not find_windows("^Open File$"), "the Open dialog closed"):
            return
        editor.focus()
        if not bar.wait_rows(2, "%s reopened: heading and %s_folder" % (project, project)):
            return
        bar.click(1)
        bar.wait_rows(3, "%s_folder opened: %s.txt" % (project, project))


def drawing_top(shot):
    """The first row of the window's own drawing, below the menu bar: the side bar's top row."""
    for y in range(shot.height):
        if shot.pixel(4, y) == BAR_BACKGROUND and shot.pixel(BAR_WIDTH - 8, y) == BAR_BACKGROUND:
            return y
    return None


class Render:
    """goto_anything_render started at once in the background: the window of the same size over
    the same folder and files (the last one active with `selected` characters selected), goto
    anything shown with `query` typed; .pane() waits for it and returns the pane's box in the
    render (x0, y0, x1, y1) or None."""

    def __init__(self, size, root, files, selected, query, label):
        self.path = os.path.join(OUT, "render_%s.png" % label)
        self.label = label
        self.proc = subprocess.Popen(
            [RENDER, self.path, str(size[0]), str(size[1]), root, str(selected[0]),
             str(selected[1]), query] + files, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = None

    def pane(self):
        return self.box("pane")

    def box(self, name):
        """The box the render printed as `name` (pane, overlay), or None."""
        return self.numbers(name, 4)

    def numbers(self, name, count):
        """The `count` numbers the render printed after `name` (pane, overlay, caret), or None."""
        if self.lines is None:
            try:
                out, _ = self.proc.communicate(timeout=300)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                out, _ = self.proc.communicate()
            self.lines = out.decode("utf-8", "replace").split("\n")
            if self.proc.returncode != 0:
                fail("the headless render %s failed: %s" % (self.label, "\n".join(self.lines)))
        for line in self.lines:
            if line.startswith(name + " "):
                return tuple(int(v) for v in line.split()[1:1 + count])
        return None


def pane_crop(image, box, top, name):
    """The pane's pixels of a screenshot (whose drawing starts at row `top`) or of a render
    (top 0), written as a PNG of their own."""
    x0, y0, x1, y1 = box
    crop = os.path.join(OUT, "pane_%s.png" % name)
    subprocess.run(["convert", image.path, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0 + top),
                    "+repage", crop], check=True)
    return crop


def differing_pixels(a, b, name):
    done = subprocess.run(["compare", "-metric", "AE", a, b,
                           os.path.join(OUT, "pane_%s_difference.png" % name)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        return int(float(done.stderr.strip()))
    except ValueError:
        fail("compare %s: %s" % (name, done.stderr.strip()))
        return -1


# The query field's caret may stand one pixel apart in the window and in the render (typed key
# by key there, set at once here): at most two columns of the field's rows are excused.
FIELD_HEIGHT = 25


def masked(path, band, name):
    """The picture with the box `band` (x0, y0, x1, y1) painted black."""
    out = os.path.join(OUT, "pane_%s_masked.png" % name)
    subprocess.run(["convert", path, "-fill", "black", "-draw",
                    "rectangle %d,%d,%d,%d" % (band[0], band[1], band[2] - 1, band[3] - 1), out],
                   check=True)
    return out


def pane_equals(editor, box, top, reference, label, what, field=None):
    """Waits until the window's pane equals the picture `reference` pixel for pixel (the window
    draws a list or a preview as it arrives); fails with the last count of differing pixels.
    field: the query field's box in the pane, whose caret is the one excused difference."""
    last = [None]

    def same():
        crop = pane_crop(editor.screenshot(label), box, top, label + "_window")
        last[0] = differing_pixels(crop, reference, label)
        if last[0] == 0 or not field or last[0] > 2 * FIELD_HEIGHT:
            return last[0] == 0
        if differing_pixels(masked(crop, field, label + "_window"),
                            masked(reference, field, label + "_headless"), label + "_masked"):
            return False
        size = (box[2] - box[0]) * (box[3] - box[1])
        print("%s: excused: the query field's caret, %d pixels of %d (%.3f%%)" % (
            what, last[0], size, 100.0 * last[0] / size), flush=True)
        return True
    if wait_until(same, what, wait=30, step=0.5):
        print("%s: equal (AE %s)" % (what, last[0]), flush=True)
        return True
    fail("%s: %s pixels differ (%s)" % (what, last[0],
                                         os.path.join(OUT, "pane_%s_difference.png" % label)))
    return False


def pane_equals_render(editor, render, top, what, overlay_only=False):
    """The window's pane (or only goto anything's box in it) equals the headless render's."""
    box = render.pane()
    overlay = render.box("overlay")
    if not box or not overlay:
        return False
    if overlay_only:
        box = overlay
    drawn = pane_crop(Image(render.path), box, 0, render.label + "_headless")
    field = (overlay[0] - box[0], overlay[1] - box[1], overlay[2] - box[0],
             overlay[1] - box[1] + FIELD_HEIGHT)
    return pane_equals(editor, box, top, drawn, render.label,
                       what + ": the pane as the headless render draws it", field)


def highlighted_rows(shot, box, top, colour, tolerance=0):
    """The rows of the pane whose first pixels (left of the overlay) have the colour (within
    `tolerance` in each channel: the caret line's highlight is drawn over the background)."""
    x = box[0] + 4
    return [y - top for y in range(box[1] + top, box[3] + top)
            if all(abs(a - b) <= tolerance for a, b in zip(shot.pixel(x, y), colour))]


def line_40_centred(editor, render, top):
    """"tkn:40" previews token_storage.cpp with its caret on line 40 in the middle of the view:
    the window's pane equals the headless render's, whose caret is on that line, and the caret
    line's highlight holds the middle row of the text area (below the tab strip)."""
    caret = render.numbers("caret", 2)
    if not caret or caret[0] != 40:
        fail("tkn:40: the headless render's caret is at %r, not on line 40" % (caret,))
        return
    if not pane_equals_render(editor, render, top, "tkn:40 previewed"):
        return
    pane = render.pane()
    shot = editor.screenshot("tkn 40 centred")
    colours = scheme_colours()
    # The highlight is drawn over the background: its colour is the scheme's within a few units.
    highlight = highlighted_rows(shot, pane, top, colours["line_highlight"], tolerance=4)
    text_top = min(highlighted_rows(shot, pane, top, colours["background"]) + highlight,
                   default=pane[3])
    middle = (text_top + pane[3]) // 2
    band = [y for y in highlight if abs(y - middle) <= 40]
    print("tkn:40: the text area rows %d to %d (middle %d), the caret line's highlight %s" % (
        text_top, pane[3], middle, "rows %d to %d" % (band[0], band[-1]) if band else "not near"),
        flush=True)
    if not band or not band[0] <= middle <= band[-1] or band[-1] - band[0] + 1 != len(band):
        fail("tkn:40: line 40 is not in the middle of the view (text rows %d to %d, caret line's "
             "highlight near the middle: %r)" % (text_top, pane[3], band))


def goto_anything(editor, bar, root):
    print("case goto anything", flush=True)
    text = os.path.join(root, "text")
    os.makedirs(text)
    for name in ("token_storage.cpp", "text_buffer.cpp", "ustring.h"):
        shutil.copyfile(os.path.join(SOURCE, "text", name), os.path.join(text, name))
    # The new folder's row: the catalogue has it.
    if not bar.wait_rows(11, "text folder added"):
        return
    new_txt = os.path.join(root, "new.txt")
    c_file = os.path.join(text, "text_buffer.cpp")
    storage = os.path.join(text, "token_storage.cpp")
    with open(storage, "rb") as f:
        original = f.read()
    with open(c_file, "rb") as f:
        c_original = f.read()
    # The C file opened from the side bar (the text folder's row opened, its first file's row
    # double clicked), its last two lines selected upwards (the caret at the start of the first).
    bar.click(7)
    if not bar.wait_rows(14, "text folder opened"):
        return
    bar.click(8, double=True)
    editor.wait_for_title(r"/text_buffer\.cpp - Lumarin Text$", "the C file opened")
    c_lines = c_original.split(b"\n")
    selected = (len(c_original), len(c_original) - len(c_lines[-3]) - len(c_lines[-2]) - 2)
    background = scheme_colours()["background"]
    if not wait_until(lambda: editor.screenshot("C file").count_colour(
            background, (BAR_WIDTH + 40, 80, 600, 440), tolerance=0) < 0.95 * 410 * 360,
            "text_buffer.cpp's text drawn"):
        return
    # A text read while its syntax still compiles is drawn plain first: the picture of before is
    # taken once the file wears its syntax's colours (its strings).
    strings = scheme_colours()["Strings"]
    if not wait_until(lambda: editor.screenshot("C file coloured").count_colour(
            strings, (BAR_WIDTH + 40, 80, 600, 440)) > 50, "text_buffer.cpp coloured"):
        return
    # A click in its text gives it the keys.
    editor.click(400, 300)
    editor.key("ctrl+End", "shift+Up", "shift+Up")
    selection = scheme_colours()["selection"]
    before = wait_until(lambda: (lambda shot: shot if shot.count_colour(
        selection, (BAR_WIDTH, 0, shot.width, shot.height), tolerance=0) > 200 else None)(
            editor.screenshot("C file with a selection")), "the selection drawn")
    if not before:
        return
    # The keys scroll the view: the picture of before is one that holds still.
    shots = [before]
    before = wait_until(lambda: (lambda shot: shots.append(shot) or (
        shot if shot.data == shots[-2].data else None))(editor.screenshot("C file at rest")),
        "the C file at rest")
    if not before:
        return
    top = drawing_top(before)
    renders = {}
    if RENDER and top is not None:
        size = (before.width, before.height - top)
        files = [new_txt, c_file]
        renders = {query: Render(size, root, files, selected, query, label) for query, label in (
            ("", "ctrl_p"), ("tkn:40", "tkn_40"), ("@", "symbols"))}
    else:
        print("no headless renderer given: goto anything is not compared with it", flush=True)

    # ctrl+p lists the open files, then the folder's others; "tkn" previews token_storage.cpp
    # (the best match) as a transient tab and ":40" puts its line 40 in the middle.
    editor.key("ctrl+p")
    if "" in renders:
        # Its box only: the view behind it may be scrolled otherwise than the keys left it.
        pane_equals_render(editor, renders[""], top, "ctrl+p", overlay_only=True)
    editor.type("tkn")
    editor.wait_for_title(r"/token_storage\.cpp - Lumarin Text$", "tkn previews the best match")
    editor.type(":40")
    if "tkn:40" in renders:
        line_40_centred(editor, renders["tkn:40"], top)
    # Escape: the C file as it was: the tabs of before (none added), its view where it was and
    # its selection (also typed over below).
    editor.key("Escape")
    editor.wait_for_title(r"/text_buffer\.cpp - Lumarin Text$", "Escape brings back the C file")
    pane = renders[""].pane() if "" in renders else None
    if pane:
        pane_equals(editor, pane, top, pane_crop(before, pane, top, "before"), "after_escape",
                    "after Escape: the pane as before ctrl+p")

    # "@" lists the C file's symbols, the one at the caret selected and shown.
    editor.key("ctrl+r")
    if "@" in renders:
        pane_equals_render(editor, renders["@"], top, "@ on the C file", overlay_only=True)
    editor.key("Escape")
    editor.wait_for_title(r"/text_buffer\.cpp - Lumarin Text$", "Escape from the symbols")
    # What is typed now replaces the selection of before.
    editor.type("Q")
    editor.key("ctrl+s")
    expected = c_lines[:-3] + [b"Q"]
    if not wait_until(lambda: read_bytes(c_file) == b"\n".join(expected),
                      "Q typed over the selection of before"):
        fail("text_buffer.cpp's changed lines: %r" % changed_lines(read_bytes(c_file), expected))

    # Kept with Enter: the caret at the start of line 40.
    editor.key("ctrl+p")
    editor.type("tkn:40")
    editor.key("Return")
    editor.wait_for_title(r"/token_storage\.cpp - Lumarin Text$", "tkn:40 and Enter open it")
    # Typing waits for the text: a file still being read takes no keys.
    # The C file's text leaves the screen first.
    c_text = pane_crop(before, pane, top, "c_file") if pane else None
    if not wait_until(lambda: (lambda shot: shot.count_colour(
            background, (BAR_WIDTH + 40, 80, 600, 440), tolerance=0) < 0.95 * 410 * 360 and (
                not c_text or differing_pixels(pane_crop(shot, pane, top, "kept"), c_text,
                                               "kept") > 1000))(editor.screenshot("kept")),
            "token_storage.cpp's text drawn"):
        return
    editor.type("ZZZ")
    editor.key("Escape", "ctrl+s")
    lines = original.split(b"\n")
    lines[39] = b"ZZZ" + lines[39]
    expected = b"\n".join(lines)
    if not wait_until(lambda: read_bytes(storage) == expected, "typed at line 40"):
        fail("token_storage.cpp's changed lines: %r" % changed_lines(read_bytes(storage), lines))


def changed_lines(data, lines):
    """The first three (line number, line) of `data` that differ from `lines`."""
    now = (data or b"").split(b"\n")
    return [(i + 1, line) for i, line in enumerate(now) if i >= len(lines) or line != lines[i]][:3]


def root_shot(label):
    path = os.path.join(OUT, "screen_%s.png" % label.replace(" ", "_"))
    subprocess.run(["import", "-window", "root", path], check=True)
    return Image(path)


def box_differs(a, b, box):
    x0, y0, x1, y1 = box
    return any(a.pixel(x, y) != b.pixel(x, y)
               for y in range(y0, min(y1, a.height)) for x in range(x0, min(x1, a.width)))


def bar_pixels_differ(a, b):
    return box_differs(a, b, (0, 0, BAR_WIDTH - 4, min(a.height, b.height)))


def main():
    if os.path.exists(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    root = os.path.join(OUT, "tree")
    make_tree(root)
    make_workspaces(os.path.join(OUT, "home"))
    # A steady caret, as the headless render draws it.
    user = os.path.join(OUT, "home", ".config", "Lumarin Text 3", "Packages", "User")
    os.makedirs(user)
    with open(os.path.join(user, "Preferences.lumarin-settings"), "w") as f:
        f.write('{"caret_style": "solid"}\n')
    # Keys are pressed and released by xdotool, which a loaded machine may hold up between the
    # two: no key repeats of the server's own.
    subprocess.run(["xset", "r", "off"], check=True)
    editor = Editor(PROGRAM, [root], OUT, "home")
    try:
        run(editor, root)
    finally:
        editor.stop()
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
