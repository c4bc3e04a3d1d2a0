#!/usr/bin/env python3
"""The editor as a person uses it: the program started with files on its command line, under
Xvfb in a fresh home, driven with xdotool (helpers in lumarin_scenario.py). One start serves
every check (each start costs seconds of CPU under the sanitizers); the sheets are visited with
ctrl+pageup, the title telling which one shows.

- Open: a C and a Python file (and three text files) open as sheets of one window; the title
  names the active file; on the screen, the line of `def` holds the scheme's storage colour, the
  lines of `return` the keyword colour, the comment lines the comment colour, each where the
  others are not.
- Edit: typed UTF-8 text ("héllo, wörld, 日本") saved with ctrl+s gives its bytes; auto-indent
  after an opening brace in C, with brackets and quotes paired as typed (the default
  "auto_match_enabled"); ctrl+z takes back a typed run, redo brings it back.
- Clipboard: ctrl+a ctrl+c puts the text where `xclip -o -selection clipboard` reads it; text
  put there with `xclip -i` is pasted by ctrl+v.
- Status bar: the bar under main.c shows the caret's place and the file's facts; the View menu's
  "Hide Status Bar" removes it and "Show Status Bar" brings it back; "Hide Menu" removes the
  menu bar.
- Palette: ctrl+shift+p shows the command palette over the sheet; "sav as" typed into it leaves
  "File: Save As" first and Enter opens the Save File dialog; the next palette starts with the
  text selected, and after Escape the one after that starts empty.
- Closing: ctrl+w on a modified sheet asks (the "Save Changes?" dialog appears); "Don't Save"
  closes it and the file keeps its bytes; ctrl+w on every sheet closes the window, and the last
  window closing ends the program with 0.

Usage: lumarin_scenarios.py LUMARIN OUTDIR   (run under xvfb-run)
"""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lumarin_scenario import (Editor, clipboard, fail, failures, find_windows,  # noqa: E402
                              read_bytes, scheme_colours, set_clipboard, stop_clipboard_owners,
                              wait_until)

PROGRAM = sys.argv[1]
OUT = sys.argv[2]

C_TEXT = b"int main(void) {\n    // comment\n    return 0;\n}\n"
PY_TEXT = b"def f(x):\n    # comment\n    return x\n"
CLIP_TEXT = b"alpha beta\n"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def line_colours(editor, what, expected, colours):
    """Waits until each line band of the sheet shows the colours `expected` gives for it:
    [(line index, rule names present, rule names absent)]."""
    bg = colours["background"]
    # The caret line is drawn on the scheme's line highlight.
    plain = [colours["line_highlight"]] if "line_highlight" in colours else []
    state = {}

    def shown():
        shot = editor.screenshot(what)
        # The text area starts where the right edge turns to the scheme's background (or the
        # caret line's highlight, when the caret stands on the first line).
        tops = [t for t in (shot.first_row_of(c, shot.width - 3) for c in [bg, *plain])
                if t is not None]
        if not tops:
            state["why"] = "no scheme background in " + shot.path
            return False
        bands = shot.rows_of_text(bg, min(tops), plain)
        for line, present, absent in expected:
            if line >= len(bands):
                state["why"] = "%d lines drawn in %s" % (len(bands), shot.path)
                return False
            y0, y1 = bands[line]
            box = (0, y0, shot.width, y1 + 1)
            for name in present:
                if shot.count_colour(colours[name], box) < 3:
                    state["why"] = "line %d has no %s colour in %s" % (line, name, shot.path)
                    return False
            for name in absent:
                if shot.count_colour(colours[name], box, tolerance=0):
                    state["why"] = "line %d has the %s colour in %s" % (line, name, shot.path)
                    return False
        return True
    if not wait_until(shown, what + " in the scheme's colours", step=1):
        fail("%s: %s" % (what, state.get("why")))


def main():
    if os.path.exists(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    colours = scheme_colours()
    home = os.path.join(OUT, "home")
    os.makedirs(home)
    files = {name: os.path.join(home, name) for name in
             ("typed.txt", "brace.c", "clip.txt", "main.c", "f.py")}
    write(files["typed.txt"], b"")
    write(files["brace.c"], b"")
    write(files["clip.txt"], CLIP_TEXT)
    write(files["main.c"], C_TEXT)
    write(files["f.py"], PY_TEXT)
    order = ["typed.txt", "brace.c", "clip.txt", "main.c", "f.py"]
    editor = Editor(PROGRAM, [files[n] for n in order], OUT, "home")
    try:
        run(editor, files, colours)
    finally:
        editor.stop()
        stop_clipboard_owners()
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("ok")


def visit(editor, name):
    """ctrl+pageup to the previous sheet, which is `name`."""
    editor.key("ctrl+Prior")
    return editor.wait_for_title(r"/%s - Lumarin Text$" % name.replace(".", r"\."), name)


def run(editor, files, colours):
    print("case open", flush=True)
    if not editor.wait_for_window(r"f\.py - Lumarin Text$"):
        return
    line_colours(editor, "python", [(0, ["Storage"], ["Keywords", "Comments"]),
                                    (1, ["Comments"], ["Keywords", "Storage"]),
                                    (2, ["Keywords"], ["Comments", "Storage"])], colours)
    if not visit(editor, "main.c"):
        return
    line_colours(editor, "c", [(0, ["Storage"], ["Keywords", "Comments"]),
                               (1, ["Comments"], ["Keywords", "Storage"]),
                               (2, ["Keywords"], ["Comments", "Storage"])], colours)

    print("case status bar", flush=True)
    status_bar(editor)

    print("case clipboard", flush=True)
    if not visit(editor, "clip.txt"):
        return
    editor.key("ctrl+a", "ctrl+c")
    if not wait_until(lambda: clipboard() == CLIP_TEXT, "ctrl+c to fill the clipboard"):
        fail("the clipboard holds %r" % clipboard())
    set_clipboard("pasted \u00e9".encode())
    editor.key("ctrl+End", "ctrl+v", "ctrl+s")
    editor.wait_for_file(files["clip.txt"], CLIP_TEXT + "pasted \u00e9".encode(), "ctrl+v")

    print("case auto-indent, paired brackets and quotes", flush=True)
    if not visit(editor, "brace.c"):
        return
    # With the default "auto_match_enabled", an opening bracket or quote brings its closing one
    # and typing the closing one steps over it. The brace's pair is deleted, so that Return ends
    # the line and indents the next; a closing brace typed on a fresh auto-indented line moves
    # out again.
    editor.type("int f() {")
    editor.key("Delete", "Return")
    editor.type('g(a[1], "x", \'y\');')
    editor.key("Return")
    editor.type("}")
    editor.key("ctrl+s")
    editor.wait_for_file(files["brace.c"], b"int f() {\n\tg(a[1], \"x\", 'y');\n}",
                         "brackets and quotes typed with auto-indent after a brace")

    print("case typing, undo, redo", flush=True)
    if not visit(editor, "typed.txt"):
        return
    typed = "h\u00e9llo, w\u00f6rld, \u65e5\u672c"
    editor.type(typed)
    editor.key("ctrl+s")
    editor.wait_for_file(files["typed.txt"], typed.encode(), "typed UTF-8 text")
    # A space begins a new undo step (the typing glue): the run undone is one without spaces.
    run_text = "\u00fcber\u65e5\u672c"
    editor.type(run_text)
    editor.key("ctrl+s")
    editor.wait_for_file(files["typed.txt"], (typed + run_text).encode(), "a typed run")
    editor.key("ctrl+z", "ctrl+s")
    editor.wait_for_file(files["typed.txt"], typed.encode(), "undo of the typed run")
    editor.key("ctrl+shift+z", "ctrl+s")
    editor.wait_for_file(files["typed.txt"], (typed + run_text).encode(), "redo")
    typed += run_text

    print("case palette", flush=True)
    palette(editor)

    print("case closing", flush=True)
    editor.type("!")
    editor.wait_for_title(r"typed\.txt \u2022 - Lumarin Text$", "modified")
    editor.key("ctrl+w")
    dialog = wait_until(lambda: find_windows("^Save Changes\\?$"), "the Save Changes? dialog")
    if not dialog:
        return
    editor.screenshot("save_changes_asked")
    # "Do_n't Save" by its mnemonic, once the dialog has taken the focus.
    wait_until(lambda: not find_windows("^Save Changes\\?$") or press(dialog[0], "alt+n"),
               "Don't Save to close the dialog", step=2)
    editor.wait_for_title(r"^(?!.*typed\.txt).* - Lumarin Text$", "another sheet after Don't Save")
    if read_bytes(files["typed.txt"]) != typed.encode():
        fail("Don't Save changed the file: %r" % read_bytes(files["typed.txt"]))
    # The four clean sheets close without asking, then "close" closes the empty window.
    for _ in range(6):
        if editor.proc.poll() is not None:
            break
        before = editor.title()
        try:
            editor.key("ctrl+w")
        except subprocess.CalledProcessError:
            break
        wait_until(lambda: editor.proc.poll() is not None or editor.title() != before,
                   "ctrl+w to close a sheet (title %r)" % before, wait=60)
    status = editor.wait_for_exit()
    if status != 0:
        fail("closing the last window ended the program with %r" % status)
    if find_windows("Save Changes"):
        fail("a clean sheet asked to be saved")


# The status bar's plain strip and text (workspace/status_bar.h) until a theme dresses it.
BAR_FILL = (0xde, 0xde, 0xde)
BAR_TEXT = (0x30, 0x30, 0x30)


def bar_rows(shot):
    """The rows at the bottom of the window painted with the bar's fill."""
    rows = 0
    for y in range(shot.height - 1, 0, -1):
        if shot.count_colour(BAR_FILL, (0, y, shot.width, y + 1), tolerance=2) < shot.width // 2:
            break
        rows += 1
    return rows


def status_bar(editor):
    """The bar under main.c names the caret's place and the syntax (the screenshots are looked
    at: "Line 1, Column 1" at the left, "UTF-8", "Unix", "Tab Size: 4" and "C" at the right);
    "Hide Status Bar" from the View menu takes it away and "Show Status Bar" brings it back."""
    state = {}

    def shown():
        shot = state["shot"] = editor.screenshot("status_bar")
        rows = bar_rows(shot)
        if rows < 8:
            return False
        box_left = (0, shot.height - rows, shot.width // 3, shot.height)
        box_right = (shot.width * 2 // 3, shot.height - rows, shot.width, shot.height)
        return (shot.count_colour(BAR_TEXT, box_left, tolerance=40) > 20 and
                shot.count_colour(BAR_TEXT, box_right, tolerance=40) > 20)
    if not wait_until(shown, "the status bar with text at both ends", step=1):
        return

    def view_menu_item(downs):
        editor.click(103, 12)
        time.sleep(1)
        editor.key(*(["Down"] * downs), "Return")
    # View: Side Bar, Minimap, Tabs, Status Bar.
    view_menu_item(4)
    if wait_until(lambda: bar_rows(editor.screenshot("status_bar_hidden")) == 0,
                  "Hide Status Bar to remove the bar", step=1):
        view_menu_item(4)
        wait_until(lambda: bar_rows(editor.screenshot("status_bar_back")) >= 8,
                   "Show Status Bar to bring the bar back", step=1)
    # "Hide Menu" takes the menu bar away: the sheet's text moves up into its place. (The rest
    # of the scenario runs on keys alone.)
    menu_bar = editor.screenshot("menu_bar").pixel(600, 5)
    view_menu_item(5)
    wait_until(lambda: editor.screenshot("menu_bar_hidden").pixel(600, 5) != menu_bar,
               "Hide Menu to remove the menu bar", step=1)


def changed_box(before, after):
    """The smallest box (x0, y0, x1, y1; exclusive ends) holding every pixel that differs
    between two screenshots of one size, or None."""
    xs, ys = [], []
    for y in range(min(before.height, after.height)):
        row = slice(y * before.width * 3, (y + 1) * before.width * 3)
        if before.data[row] == after.data[row]:
            continue
        for x in range(before.width):
            if before.pixel(x, y) != after.pixel(x, y):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def inked_rows(shot, box, background):
    """The bands of rows inside box that hold pixels away from the background colour."""
    x0, y0, x1, y1 = box
    bands, start = [], None
    for y in range(y0, y1):
        inked = any(max(abs(a - b) for a, b in zip(shot.pixel(x, y), background)) > 60
                    for x in range(x0, x1))
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            bands.append((start, y))
            start = None
    if start is not None:
        bands.append((start, y1))
    return bands


def palette(editor):
    """ctrl+shift+p shows the command palette over the sheet; "sav as" typed into it leaves
    "File: Save As" as its first row (the screenshot is looked at) and Enter runs it: the palette
    closes and the Save File dialog opens. The next palette starts with "sav as" again, selected;
    after Escape the next one starts empty."""
    editor.key("Escape")
    time.sleep(1)
    bare = editor.screenshot("palette_not_shown")
    editor.key("ctrl+shift+p")
    editor.type("sav as")
    state = {}

    def shown():
        shot = state["shot"] = editor.screenshot("palette_sav_as")
        box = state["box"] = changed_box(bare, shot)
        # The field with the typed text, then at least the first row.
        return box and len(inked_rows(shot, box, bare.pixel(box[0], box[3] - 1))) >= 2
    if not wait_until(shown, "the palette with its field and a row over the sheet", step=1):
        fail("the palette does not show (%s)" % state.get("shot", bare).path)
        return
    editor.key("Return")
    dialog = wait_until(lambda: find_windows("^Save File$"), "Enter to open the Save File dialog")
    if not dialog:
        return
    editor.screenshot("palette_save_as_dialog")
    wait_until(lambda: not find_windows("^Save File$") or press(dialog[0], "Escape"),
               "Escape to close the Save File dialog", step=2)
    # The palette's first row: the band under the field. The sheet's caret blinks elsewhere.
    x0, _, x1, _ = state["box"]
    _, (y0, y1) = inked_rows(state["shot"], state["box"], bare.pixel(x0, state["box"][3] - 1))[:2]
    bare_row = [bare.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def row_of(shot):
        return [shot.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def row_closed(label):
        return row_of(editor.screenshot(label)) == bare_row
    if not wait_until(lambda: row_closed("palette_closed"), "the palette to close after Enter",
                      step=1):
        fail("the palette still shows after Save As")
    # Shown again: the remembered text, selected (drawn differently from the unselected text of
    # the first showing), with the same first row.
    editor.key("ctrl+shift+p")
    first = state["shot"]

    def shown_again():
        shot = editor.screenshot("palette_again")
        return row_of(shot) != bare_row and shot
    again = wait_until(shown_again, "the palette shown again", step=1)
    if again and changed_box(first, again) is None:
        fail("the second palette does not show its text selected")
    elif again and row_of(again) != row_of(first):
        fail("the second palette's first row is not the first one's (%s)" % again.path)
    editor.key("Escape")
    wait_until(lambda: row_closed("palette_escaped"), "Escape to close the palette", step=1)
    # After Escape it starts empty: the list holds every entry, not only "File: Save As".
    editor.key("ctrl+shift+p")
    below = (x0, y1, x1, y1 + 4 * (y1 - y0))
    wait_until(lambda: inked_rows(editor.screenshot("palette_empty"), below, bare.pixel(x0, y1)),
               "the palette after Escape to start empty, listing more than one row", step=1)
    editor.key("Escape")
    wait_until(lambda: row_closed("palette_gone"), "Escape to close the empty palette", step=1)


def press(window, key):
    """Presses the key in the window; always false (the caller waits for its effect)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", key], stderr=subprocess.DEVNULL)
    return False


if __name__ == "__main__":
    main()
