#!/usr/bin/env python3
"""Drives a window whose side bar shows one folder, opened (side_bar_fixture), under an X server
with no desktop (run it inside xvfb-run). The folder is made afresh: nested folders, a link back
to the folder itself, a name that is not UTF-8 and a binary file. Checks:
- the side bar in the screenshot of the window equals the side bar in the headless render of the
  same folder (`compare -metric AE` 0);
- a file created, a folder renamed and a file deleted by the shell each change the side bar's
  rows within 1 s (the fixture reports its rows' texts as they change), and afterwards the
  screenshot equals the headless render of the new state;
- goto anything: ctrl+p and a query typed with xdotool; the overlay's rows in the screenshot
  equal those of the headless render with the overlay shown with the same query;
- saving the project through the real Save File dialog ("save_project_as", bound to ctrl+alt+s
  in the fixture): a path typed into its name field (read back through the primary selection
  before Return) writes the project file, read back by python3's json as the folder the window
  shows, and the window takes it as its project.

Usage: side_bar_xvfb_test.py FIXTURE TREE_DIR [KEEP_DIR]
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import Fixture, fail, failures, script_args, xdo  # noqa: E402

FIXTURE, TREE, KEEP = script_args("side_bar_", fresh=True)
FOLLOW_S = 1.0


def make_tree(root):
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "alpha", "beta"))
    for path, data in (("alpha/beta/deep.txt", b"deep\n"), ("alpha/one.txt", b"one\n"),
                       ("data.bin", bytes(range(256))), ("zeta.txt", b"zeta\n")):
        with open(os.path.join(root, path), "wb") as f:
            f.write(data)
    with open(os.path.join(os.fsencode(root), b"\xff\xfe name.txt"), "wb") as f:
        f.write(b"latin-1 name\n")
    os.symlink(".", os.path.join(root, "loop"))


class SideBar(Fixture):
    def __init__(self):
        super().__init__([FIXTURE, "window", TREE])
        self.rows = None
        self.texts = None
        self.rows_at = None
        self.goto = None
        self.project = ""

    def take(self, line):
        if line.startswith("project "):
            self.project = line[len("project "):]
        if line.startswith("goto "):
            self.goto = line
        if line.startswith("rows "):
            words = line.split(" ", 2)
            self.rows = int(words[1])
            self.texts = words[2] if len(words) > 2 else ""
            self.rows_at = time.monotonic()


def shot(xid, what):
    path = os.path.join(KEEP, "%s.png" % what.replace(" ", "_"))
    subprocess.run(["import", "-window", xid, path], check=True)
    return path


# The side bar: the window's left 150 pixels above the status bar (whose timed messages differ
# between the two).
SIDE_BAR_BOX = "150x280+0+0"


def side_bar_of(path):
    out = path[:-len(".png")] + "_side_bar.png"
    subprocess.run(["convert", path, "-crop", SIDE_BAR_BOX, "+repage", out], check=True)
    return out


def differing_pixels(a, b, what):
    r = subprocess.run(["compare", "-metric", "AE", side_bar_of(a), side_bar_of(b),
                        os.path.join(KEEP, "%s_difference.png" % what.replace(" ", "_"))],
                       capture_output=True, text=True)
    return r.stderr.strip()


def check_render(xid, what):
    render = os.path.join(KEEP, "%s_render.png" % what.replace(" ", "_"))
    subprocess.run([FIXTURE, "render", render, TREE], check=True)
    # The window may still be drawing the change: allow it a moment to settle.
    for attempt in range(10):
        got = differing_pixels(shot(xid, what), render, what)
        if got == "0":
            return
        time.sleep(0.2)
    fail("%s: the screenshot differs from the headless render in %s pixels (see %s)"
         % (what, got, KEEP))


def goto_box(line):
    """(rows, "WxH+X+Y") of a fixture's "goto" line."""
    words = line.split(" ", 6)
    x0, y0, x1, y1 = (int(w) for w in words[2:6])
    return int(words[1]), "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0)


def check_goto(f, xid, query, rows):
    xdo("windowfocus", "--sync", xid)
    xdo("key", "ctrl+p")
    xdo("type", "--delay", "50", query)
    # The query processed and the list laid out (the fixture prints each change).
    def laid_out():
        return (f.goto and f.goto.split(" ", 6)[6:] == [query]
                and goto_box(f.goto)[1].split("+")[0] != "0x0")

    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not laid_out():
        f.settle(0.05)
    f.settle(0.3)
    line = f.goto
    if not laid_out():
        fail("goto: not shown with %r; the last report is %r" % (query, line))
        return
    shown_rows, box = goto_box(line)
    render = os.path.join(KEEP, "goto_render.png")
    out = subprocess.run([FIXTURE, "render", render, TREE, query], check=True,
                         capture_output=True, text=True).stdout
    rendered = [l for l in out.splitlines() if l.startswith("goto ")]
    if not rendered or goto_box(rendered[0]) != (shown_rows, box):
        fail("goto: the window shows %r, the headless render %r" % (line, rendered))
        return
    if shown_rows != rows:
        fail("goto: %d rows for %r, expected %d" % (shown_rows, query, rows))

    def rows_of(path):
        cut = path[:-len(".png")] + "_rows.png"
        subprocess.run(["convert", path, "-crop", box, "+repage", cut], check=True)
        return cut

    rows_render = rows_of(render)
    for attempt in range(10):
        got = subprocess.run(["compare", "-metric", "AE", rows_of(shot(xid, "goto")), rows_render,
                              os.path.join(KEEP, "goto_difference.png")],
                             capture_output=True, text=True).stderr.strip()
        if got == "0":
            print("goto: %d rows for %r equal the headless render (%s)" % (rows, query, box),
                  flush=True)
            break
        time.sleep(0.2)
    else:
        fail("goto: the overlay's rows differ from the headless render in %s pixels (see %s)"
             % (got, KEEP))
    xdo("key", "Escape")


def wait_rows(f, count, since, what):
    deadline = since + 30
    while time.monotonic() < deadline and f.rows != count:
        f.settle(0.05)
    if f.rows != count:
        fail("%s: the side bar has %s rows, expected %d" % (what, f.rows, count))
        return
    took = f.rows_at - since
    print("%s: %d rows after %.2f s" % (what, count, took), flush=True)
    if took > FOLLOW_S:
        fail("%s: shown after %.2f s, more than %.1f s" % (what, took, FOLLOW_S))


def visible_save_dialog():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Save File$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def primary_selection():
    try:
        r = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                           timeout=10)
    except subprocess.TimeoutExpired:
        return None
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None


def save_project(f, xid):
    target = os.path.join(KEEP, "saved.lumarin-project")
    xdo("windowfocus", "--sync", xid)
    xdo("key", "ctrl+alt+s")
    deadline = time.monotonic() + 60
    dialog = None
    while time.monotonic() < deadline and not dialog:
        dialog = visible_save_dialog()
        f.settle(0.1)
    if not dialog:
        fail("save project: no Save File dialog after ctrl+alt+s")
        return
    # Under load the dialog can show before it has given its name field the focus, and keys sent
    # then go elsewhere. So the field is asked for (ctrl+l), emptied and typed into, and what it
    # holds is read back (select all: the primary selection) before Return; a field that does not
    # read as the path is typed again. The file list's inline completion only ever proposes
    # selected text, which the next key replaces: the read-back shows the field as Return finds it.
    typed = 0
    for attempt in range(5):
        xdo("windowfocus", "--sync", dialog)
        xdo("key", "ctrl+l")
        xdo("key", "ctrl+a")
        xdo("type", "--delay", "40", target)
        typed += 1
        f.settle(0.3)
        xdo("key", "ctrl+a")
        f.settle(0.2)
        held = primary_selection()
        subprocess.run(["import", "-window", dialog,
                        os.path.join(KEEP, "save_dialog_%d.png" % attempt)])
        if held != target:
            print("save project: the name field reads %r after typing; typing again" % held,
                  flush=True)
            continue
        xdo("key", "Return")
        deadline = time.monotonic() + 15
        while (time.monotonic() < deadline and f.project != target
               and visible_save_dialog() == dialog):
            f.settle(0.1)
        if f.project == target or visible_save_dialog() != dialog:
            break
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and f.project != target:
        f.settle(0.1)
    if f.project != target:
        fail("save project: the dialog %s, and the window's project is %r, not %r"
             % ("closed" if visible_save_dialog() != dialog else "stayed open", f.project,
                target))
        return
    try:
        with open(target, "rb") as saved:
            data = json.loads(saved.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        fail("save project: %s" % e)
        return
    # The folder lies outside the project's own folder: written as its absolute path.
    if data != {"folders": [{"path": TREE}]}:
        fail("save project: the file holds %r" % data)
        return
    print("save project: the Save File dialog wrote %s (typed %d time(s))" % (target, typed),
          flush=True)


def run():
    make_tree(TREE)
    f = SideBar()
    xid = f.ready_xid("the window")
    if not xid:
        return
    f.settle(0.5)
    # FOLDERS, the folder, then alpha, loop, data.bin, the odd name and zeta.txt.
    if f.rows != 7:
        fail("the opened folder shows %s rows, not 7" % f.rows)
    check_render(xid, "opened")

    since = time.monotonic()
    with open(os.path.join(TREE, "new.txt"), "wb") as out:
        out.write(b"new\n")
    wait_rows(f, 8, since, "file created")
    check_render(xid, "file created")

    since = time.monotonic()
    os.rename(os.path.join(TREE, "alpha"), os.path.join(TREE, "omega"))
    while time.monotonic() < since + 30 and "omega" not in (f.texts or ""):
        f.settle(0.05)
    if "omega" not in (f.texts or "") or "alpha" in f.texts:
        fail("folder renamed: the rows read %r" % f.texts)
    else:
        took = f.rows_at - since
        print("folder renamed: shown after %.2f s" % took, flush=True)
        if took > FOLLOW_S:
            fail("folder renamed: shown after %.2f s, more than %.1f s" % (took, FOLLOW_S))
    check_render(xid, "folder renamed")

    since = time.monotonic()
    os.remove(os.path.join(TREE, "zeta.txt"))
    wait_rows(f, 7, since, "file deleted")
    check_render(xid, "file deleted")

    # new.txt, the odd name and omega/one.txt.
    check_goto(f, xid, "ne", 3)
    save_project(f, xid)
    f.close()


run()
print("%d failures; images in %s" % (len(failures), KEEP))
sys.exit(1 if failures else 0)
