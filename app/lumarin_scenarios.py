#!/usr/bin/env python3
"""The editor as a person uses it: the program started with files on its command line, under
Xvfb in a fresh home, driven with xdotool (helpers in lumarin_scenario.py). One start serves
every check (each start costs seconds of CPU under the sanitizers); the sheets are visited with
ctrl+pageup, the title telling which one shows.

- Tabs and pictures: the window's tab strip shows one label per open file; a click on a label
  selects that sheet (the title follows); a PNG made by ImageMagick shows as a picture whose
  pixels equal `convert FILE rgba:-`; a file with CRLF line endings names "Windows" in the status
  bar (its right half equals the bar of a file switched to "Windows" from the line-endings
  button's menu, and differs from the bar before the switch).
- Open: a C and a Python file (and three text files) open as sheets of one window; the title
  names the active file; on the screen, the line of `def` holds the scheme's storage colour, the
  lines of `return` the keyword colour, the comment lines the comment colour, each where the
  others are not. A line appended to the Python file by another program shows, in the comment
  colour, without any input.
- Edit: typed UTF-8 text ("héllo, wörld, 日本") saved with ctrl+s gives its bytes (a text
  that xdotool typed less some characters beyond ASCII, its one known loss under load, is
  named and typed again, at most twice more); auto-indent
  after an opening brace in C, with brackets and quotes paired as typed (the default
  "auto_match_enabled") and Return between the typed brace and its closer opening an indented
  line above the closer; ctrl+z takes back a typed run, redo brings it back.
- Spelling (with "spell_check" on in the user's C settings): the misspelled word of a C comment
  is underlined in the scheme's misspelling colour; its context menu's "Add" item (reached past
  as many suggestions as `hunspell -a` gives) takes the underline away at once and stores the
  word in the user's Preferences file.
- Clipboard: ctrl+a ctrl+c puts the text where `xclip -o -selection clipboard` reads it; text
  put there with `xclip -i` is pasted by ctrl+v; a middle click pastes the primary selection
  put there with `xclip -i -selection primary`. "Windows" chosen from the line-endings button
  of the status bar shows in the bar at once, as do "Unix" and "Windows" chosen again on the
  now modified sheet, and ctrl+s saves the file with CRLF.
- Status bar: the bar under main.c shows the caret's place and the file's facts; the View menu's
  "Hide Status Bar" removes it and "Show Status Bar" brings it back; "Hide Menu" removes the
  menu bar.
- Find: in a file of needles, ctrl+i and `needle` typed select the first match after the caret,
  drawn as the current find match (filled with the scheme's find-highlight colour), while the
  other matches show outlined in its highlight colour; the window from the text's top to the
  status bar equals the headless render of the same view with the incremental find panel
  (status_bar_render --incremental; compare -metric AE gives 0); Escape puts the caret back
  where it was. ctrl+h, a regular expression and its replacement typed in the two fields,
  Replace All and ctrl+s give the bytes `sed -E` gives. Each step waits for what the one before
  shows (the panel drawn or gone), not for a fixed time.
- Find panel against the headless render: on main.c, ctrl+f and "n" typed show the panel over
  the text with the matches highlighted, and its Find All closes it with every match selected;
  each screenshot, from the text's top to the status bar, equals the headless render of the same
  window and steps (status_bar_render with a find text; compare -metric AE gives 0).
- Palette: ctrl+shift+p shows the command palette over the sheet; "sav as" typed into it leaves
  "File: Save As" first and Enter opens the Save File dialog; the next palette starts with the
  text selected, and after Escape the one after that starts empty.
- Handed over by a second launch (the running window opens them):
  - Saving keeps what the file was: a CRLF file stays CRLF, a Windows-1252 file stays in its
    encoding (the bytes checked with Python's codec), a file without a final newline gets none,
    an executable keeps its mode; a read-only file makes the save ask ("File is
    write-protected"), and when even the agreed overwrite cannot write it (immutable) an error
    box says so once, the file keeps its bytes and the sheet its edit; a path that does not
    exist opens as a clean sheet and the save makes the file; a file name that is not UTF-8
    opens and saves under its own bytes; a FIFO is refused with one error box.
  - Status bar elements: the bar of a C file with CRLF and tabs ("UTF-8", "Windows",
    "Tab Size: 4" and "C") equals the bar the headless renderer draws (status_bar_render),
    right of the spell check element, as the bar of crlf.txt does whole; the line-endings menu
    closes on Escape with nothing run; the spell check button opens nothing.
  - Snippet: "for" typed in an empty C file and Tab once the completion list shows expand the
    C "for" snippet; its fields are filled, walked with Tab and shift+Tab, and saved.
  - Auto-complete: in that C file, the first letters of a word the file holds bring the
    completion list, and Tab puts the whole word in, as the saved bytes show.
- Minimap and fold buttons: long.c (3000 lines) handed over shows the minimap right of its text,
  equal to the headless render of the same window (status_bar_render); a click in the minimap
  below its box centres the clicked line (a marker typed at the text's middle row lands on it);
  the box, shown while the pointer rests on the minimap, dragged below the window shows the end
  of the file; the fold button shown while the pointer rests in the gutter folds the first block
  (the marker shows after its line, and its last line comes next).
- Closing: ctrl+w on a modified sheet asks (the "Save Changes?" dialog appears); "Don't Save"
  closes it and the file keeps its bytes; ctrl+w on every sheet closes the window, and the last
  window closing ends the program with 0.

Usage: lumarin_scenarios.py LUMARIN OUTDIR [STATUS_BAR_RENDER]   (run under xvfb-run)
(without STATUS_BAR_RENDER the status bar and the find panel are not compared with renders)
"""
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lumarin_scenario import (Editor, Image, clipboard, dropped_beyond_ascii,  # noqa: E402
                              environment, fail, failures, find_windows, read_bytes, scheme_colours, set_clipboard,
                              stop_clipboard_owners, wait_until)

PROGRAM = sys.argv[1]
OUT = sys.argv[2]
# The status bar (and the find panel) drawn by the headless renderer (status_bar_render.cpp),
# when given.
RENDER = sys.argv[3] if len(sys.argv) > 3 else None

C_TEXT = b"int main(void) {\n    // comment\n    return 0;\n}\n"
PY_TEXT = b"def f(x):\n    # comment\n    return x\n"
CLIP_TEXT = b"alpha beta\n"
SPELL_WORD = "wrnog"
SPELL_TEXT = b"// one " + SPELL_WORD.encode() + b" word\nint x;\n"
CRLF_TEXT = b"one\r\ntwo\r\n"
FIND_TEXT = b"needle one\nhay needle two\nneedle three\nfoo_1 bar_22 baz_333\n"
# A block of five lines that folds, then one-line functions: 3000 lines in all.
LONG_C_TEXT = b"int big(int x) {\n    x += 1;\n    x += 2;\n    return x;\n}\n" + b"".join(
    b"int f%d(int x) { return x * %d; }\n" % (i, i) for i in range(5, 3000))
# Status bar screenshots kept by file name, to compare the words of later bars with.
BARS = {}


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
    unlock_all(OUT)
    if os.path.exists(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    colours = scheme_colours()
    home = os.path.join(OUT, "home")
    os.makedirs(home)
    files = {name: os.path.join(home, name) for name in
             ("pic.png", "crlf.txt", "find.txt", "spell.c", "typed.txt", "brace.c", "clip.txt",
              "main.c", "f.py")}
    write(files["spell.c"], SPELL_TEXT)
    user = os.path.join(home, ".config", "Lumarin Text 3", "Packages", "User")
    os.makedirs(user)
    files["preferences"] = os.path.join(user, "Preferences.lumarin-settings")
    # Spelling is checked in C files only: the status bar of the text files then shows no count
    # of misspelled words, and the line-endings case finds its button where it expects it.
    write(os.path.join(user, "C.lumarin-settings"), b'{"spell_check": true}\n')
    write(files["find.txt"], FIND_TEXT)
    write(files["typed.txt"], b"")
    write(files["brace.c"], b"")
    write(files["clip.txt"], CLIP_TEXT)
    write(files["main.c"], C_TEXT)
    write(files["f.py"], PY_TEXT)
    write(files["crlf.txt"], CRLF_TEXT)
    files["handed"] = handed_files(home)
    files["long.c"] = os.path.join(home, "save", "long.c")
    write(files["long.c"], LONG_C_TEXT)
    # Opaque and of odd size: each pixel lands on a whole pixel of the screen.
    subprocess.run(["convert", "-size", "37x23", "gradient:#ff0000-#0000ff", "-fill", "#00ff00",
                    "-draw", "rectangle 5,5 12,9", "-alpha", "off", "PNG24:" + files["pic.png"]],
                   check=True)
    # The tabs before the last five are visited by clicking them; the rest by ctrl+pageup.
    order = ["pic.png", "crlf.txt", "find.txt", "spell.c", "typed.txt", "brace.c", "clip.txt",
             "main.c", "f.py"]
    editor = Editor(PROGRAM, [files[n] for n in order], OUT, "home")
    try:
        run(editor, files, colours)
    finally:
        editor.stop()
        stop_clipboard_owners()
        unlock_all(OUT)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("ok")


def visit(editor, name):
    """ctrl+pageup to the previous sheet, which is `name`."""
    editor.key("ctrl+Prior")
    return editor.wait_for_title(r"/%s - Lumarin Text$" % name.replace(".", r"\."), name)


def run(editor, files, colours):
    if not editor.wait_for_window(r"f\.py - Lumarin Text$"):
        return
    print("case tabs and pictures", flush=True)
    windows_bar = tabs_and_pictures(editor, files)

    print("case open", flush=True)
    line_colours(editor, "python", [(0, ["Storage"], ["Keywords", "Comments"]),
                                    (1, ["Comments"], ["Keywords", "Storage"]),
                                    (2, ["Keywords"], ["Comments", "Storage"])], colours)
    # Another program appends a line: the clean sheet reloads by itself.
    subprocess.run(["sh", "-c", "echo '# outside' >> \"$0\"", files["f.py"]], check=True)
    line_colours(editor, "outside change", [(2, ["Keywords"], ["Comments", "Storage"]),
                                            (3, ["Comments"], ["Keywords", "Storage"])],
                 colours)
    if not visit(editor, "main.c"):
        return
    line_colours(editor, "c", [(0, ["Storage"], ["Keywords", "Comments"]),
                               (1, ["Comments"], ["Keywords", "Storage"]),
                               (2, ["Keywords"], ["Comments", "Storage"])], colours)

    print("case status bar", flush=True)
    status_bar(editor)

    print("case find panel against the headless render", flush=True)
    find_all_against_render(editor, files["main.c"])

    print("case clipboard", flush=True)
    if not visit(editor, "clip.txt"):
        return
    editor.key("ctrl+a", "ctrl+c")
    if not wait_until(lambda: clipboard() == CLIP_TEXT, "ctrl+c to fill the clipboard"):
        fail("the clipboard holds %r" % clipboard())
    set_clipboard("pasted \u00e9".encode())
    editor.key("ctrl+End", "ctrl+v", "ctrl+s")
    editor.wait_for_file(files["clip.txt"], CLIP_TEXT + "pasted \u00e9".encode(), "ctrl+v")
    line_endings(editor, files, windows_bar)
    middle_click_paste(editor, files["clip.txt"], b"alpha beta\r\npasted \xc3\xa9")

    print("case auto-indent, paired brackets and quotes", flush=True)
    if not visit(editor, "brace.c"):
        return
    # With the default "auto_match_enabled", an opening bracket or quote brings its closing one
    # and typing the closing one steps over it. Return between the brace and its closer puts the
    # closer on a line of its own and the caret on an indented line between.
    editor.type("int f() {")
    editor.key("Return")
    editor.type('g(a[1], "x", \'y\');')
    editor.key("ctrl+s")
    editor.wait_for_file(files["brace.c"], b"int f() {\n\tg(a[1], \"x\", 'y');\n}",
                         "brackets and quotes typed with auto-indent after a brace")

    print("case typing, undo, redo", flush=True)
    if not visit(editor, "typed.txt"):
        return
    typed = "h\u00e9llo, w\u00f6rld, \u65e5\u672c"
    type_and_save(editor, files["typed.txt"], "", typed, "typed UTF-8 text")
    # A space begins a new undo step (the typing glue): the run undone is one without spaces.
    run_text = "\u00fcber\u65e5\u672c"
    type_and_save(editor, files["typed.txt"], typed, run_text, "a typed run")
    editor.key("ctrl+z", "ctrl+s")
    editor.wait_for_file(files["typed.txt"], typed.encode(), "undo of the typed run")
    editor.key("ctrl+shift+z", "ctrl+s")
    editor.wait_for_file(files["typed.txt"], (typed + run_text).encode(), "redo")
    typed += run_text

    print("case spelling", flush=True)
    if not visit(editor, "spell.c"):
        return
    spelling(editor, files, colours)

    print("case find", flush=True)
    find_and_replace(editor, files["find.txt"], colours)
    # find.txt is two sheets before typed.txt, which the closing case modifies.
    editor.key("ctrl+Next")
    editor.key("ctrl+Next")
    if not editor.wait_for_title(r"/typed\.txt - Lumarin Text$", "typed.txt"):
        return

    print("case palette", flush=True)
    palette(editor)

    handed_cases(editor, files["handed"])

    print("case minimap and fold buttons", flush=True)
    minimap_case(editor, files["long.c"])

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
    # The eight clean sheets close without asking, then "close" closes the empty window.
    for _ in range(11):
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


def type_and_save(editor, path, head, text, what, encoding="utf-8"):
    """Types `text` at the end of the sheet, whose text is `head`, saves it and waits for the
    file to hold head + text in `encoding`.

    `xdotool type` binds a character the keymap lacks to a scratch keycode for its key press and
    unbinds it after; on a loaded machine the program can look the key up after the unbinding
    and the character is lost. That one class (the typed text less characters beyond ASCII,
    nothing else, saved in full by ctrl+s) is printed, rubbed out with BackSpace and typed again,
    at most twice more; anything else fails as usual. The keys go 150 ms apart, not 40: the
    longer the binding stands, the rarer the loss (on a machine at load 45, 1 of 28 characters
    was lost at 150 ms against 4 to 14 of 28 at 40 ms)."""
    want = (head + text).encode(encoding)

    def saved():
        data = read_bytes(path)
        if data == want:
            return "whole"
        try:
            got = data.decode(encoding) if data is not None else ""
        except UnicodeDecodeError:
            return None
        # Something of the text must have arrived, or the save has not yet happened.
        if len(got) > len(head) and got.startswith(head) and \
                dropped_beyond_ascii(text, got[len(head):]):
            return got[len(head):]
        return None
    for attempt in range(3):
        editor.focus()
        subprocess.run(["xdotool", "type", "--delay", "150", text], check=True)
        editor.key("ctrl+s")
        got = wait_until(saved, "%s: the file to hold %r" % (what, want))
        if got is None:
            fail("%s: the file holds %r, expected %r" % (what, read_bytes(path), want))
            return False
        if got == "whole":
            return True
        # A file caught while being written can read short too: only a short text that stays
        # for a while counts as dropped.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and saved() == got:
            time.sleep(0.2)
        if saved() == "whole":
            return True
        print("typing attempt %d of 3 (%s): xdotool dropped %r (got %r)" % (
            attempt + 1, what, "".join(c for c in text if c not in got), got), flush=True)
        editor.key(*["BackSpace"] * len(got))
        editor.key("ctrl+s")
        if not editor.wait_for_file(path, head.encode(encoding),
                                    "%s: the dropped typing rubbed out" % what):
            return False
    fail("%s: xdotool dropped characters beyond ASCII in 3 typings of %r" % (what, text))
    return False


def misspelling_marks(editor, what, colours):
    """The box (x0, y0, x1, y1) of the pixels in the misspelling colour in the first band of
    text (None when there are none) in a screenshot taken now."""
    shot = editor.screenshot(what)
    bg, plain = colours["background"], [colours["line_highlight"]]
    tops = [t for t in (shot.first_row_of(c, shot.width - 3) for c in [bg, *plain])
            if t is not None]
    bands = shot.rows_of_text(bg, min(tops), plain) if tops else []
    if not bands:
        return None
    y0, y1 = bands[0]
    red = colours["misspelling"]
    found = [(x, y) for y in range(y0, y1 + 1) for x in range(shot.width)
             if all(abs(a - b) <= 24 for a, b in zip(shot.pixel(x, y), red))]
    if len(found) < 3:
        return None
    return (min(x for x, _ in found), min(y for _, y in found),
            max(x for x, _ in found), max(y for _, y in found))


def hunspell_suggestion_count(word):
    """How many suggestions Debian's hunspell has for a misspelled word (its -a pipe mode)."""
    done = subprocess.run(["hunspell", "-d", "en_US", "-a"], input=word + "\n",
                          stdout=subprocess.PIPE, text=True, check=True)
    for line in done.stdout.splitlines():
        m = re.match(r"& \S+ (\d+) ", line)
        if m:
            return int(m.group(1))
        if line.startswith("#"):
            return 0
    return None


def visible_windows():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()


def user_words(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("added_words")
    except (OSError, ValueError):
        return None


def spelling(editor, files, colours):
    marks = wait_until(lambda: misspelling_marks(editor, "spelling", colours),
                       "the misspelled comment word underlined", step=1)
    if not marks:
        return
    x0, y0, x1, _ = marks
    suggestions = hunspell_suggestion_count(SPELL_WORD)
    if not suggestions:
        fail("hunspell has no suggestions for %r" % SPELL_WORD)
        return
    # The context menu of the word (clicked above its underline): its suggestions, a separator,
    # then "Add <word>".
    before = set(visible_windows())
    editor.click((x0 + x1) // 2, y0 - 5, button=3)
    if not wait_until(lambda: set(visible_windows()) - before, "the context menu"):
        return
    subprocess.run(["xdotool", "key", "--delay", "80"] + ["Down"] * (suggestions + 1) + ["Return"],
                   check=True)
    if not wait_until(lambda: misspelling_marks(editor, "spelling_added", colours) is None,
                      "the underline to go after \"Add %s\"" % SPELL_WORD, step=1):
        return
    if not wait_until(lambda: user_words(files["preferences"]) == [SPELL_WORD],
                      "the added word in the user's Preferences"):
        fail("the user's Preferences hold %r" % read_bytes(files["preferences"]))


def find_and_replace(editor, path, colours):
    """Incremental find as typed, Escape, then a regular-expression Replace All saved."""
    current = colours["find_highlight"]
    # The outline of the other matches: the scheme's "highlight", else three quarters caret.
    outline = colours.get("highlight") or tuple(
        int(0.25 * b + 0.75 * c + 0.5) for b, c in zip(colours["background"], colours["caret"]))
    editor.key("ctrl+Prior")
    if not editor.wait_for_title(r"/find\.txt - Lumarin Text$", "find.txt"):
        return
    # The caret at the start of the second line: its needle comes first, the first line's after
    # a wrap.
    editor.key("ctrl+Home", "Down")
    render = None
    if RENDER:
        top = text_top(editor, "incremental_find_before")
        if top is not None:
            shot = editor.screenshot("incremental_find_size")
            rendered_png = os.path.join(OUT, "render_incremental_find.png")
            # The render runs while the keys are pressed.
            render = subprocess.Popen(
                [RENDER, rendered_png, str(shot.width), str(shot.height - top), path,
                 "--incremental", "1", "needle"], stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT)
    else:
        print("no headless renderer given: incremental find is not compared with it", flush=True)
    editor.key("ctrl+i")
    if not wait_until(lambda: panel_rows(editor.screenshot("incremental_find_panel")),
                      "ctrl+i to show the incremental find panel", step=0.3):
        return
    editor.type("needle")
    state = {}

    def drawn():
        shot = state["shot"] = editor.screenshot("incremental_find")
        # The current match's fill gives the second line's rows; the lines above and below are
        # as high.
        half = (0, 0, shot.width // 2, shot.height // 2)
        rows = [y for y in range(half[1], half[3])
                if shot.count_colour(current, (0, y, half[2], y + 1), tolerance=0) >= 4]
        if not rows:
            state["why"] = "no current match filled in " + shot.path
            return False
        y0, y1 = rows[0], rows[-1]
        h = y1 - y0 + 1
        for line, box in ((0, (0, y0 - h, half[2], y0)), (2, (0, y1 + 1, half[2], y1 + 1 + h))):
            filled = shot.count_colour(current, box, tolerance=0)
            if filled:
                state["why"] = "line %d has %d pixels of %s in %s" % (
                    line, filled, current, shot.path)
                return False
            if shot.count_colour(outline, box) < 4:
                state["why"] = "line %d has no %s outline in %s" % (line, outline, shot.path)
                return False
        return True
    if not wait_until(drawn, "the match selected and the others highlighted", step=1):
        fail("incremental find: %s" % state.get("why"))
    elif not panel_look(state["shot"], "incremental find"):
        return
    if render:
        try:
            said = render.communicate(timeout=600)[0].decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            render.kill()
            said = render.communicate()[0].decode("utf-8", "replace")
        if render.returncode != 0:
            fail("the headless render of incremental find failed: %s" % said)
        else:
            same_as_render(editor, "incremental_find", rendered_png, top)
    # Escape: the caret goes back to the start of the second line, where "X" then lands.
    editor.key("Escape")
    if not wait_until(lambda: not panel_rows(editor.screenshot("incremental_find_closed")),
                      "Escape to close the incremental find panel", step=0.3):
        return
    editor.type("X")
    editor.key("ctrl+s")
    text = FIND_TEXT.replace(b"\nhay", b"\nXhay", 1)
    if not editor.wait_for_file(path, text, "Escape to put the caret back"):
        return
    # The replace panel: regex on, the pattern, Tab to the replacement, Replace All, save.
    editor.key("ctrl+h")
    if not wait_until(lambda: panel_rows(editor.screenshot("replace_panel_shown")),
                      "ctrl+h to show the replace panel", step=0.3):
        return
    editor.key("alt+r")
    editor.type("([a-z]+)_([0-9]+)")
    editor.key("Tab")
    editor.type("$2_$1")
    # The panel shows regex on and the fields filled before Replace All closes it.
    if not wait_until(lambda: panel_look(editor.screenshot("replace_panel"), None),
                      "the replace panel drawn", step=1):
        panel_look(editor.screenshot("replace_panel"), "replace")
    editor.key("ctrl+alt+Return")
    if not wait_until(lambda: not panel_rows(editor.screenshot("replaced_all")),
                      "Replace All to close the replace panel", step=0.3):
        return
    editor.key("ctrl+s")
    sed = subprocess.run(["sed", "-E", r"s/([a-z]+)_([0-9]+)/\2_\1/g"], input=text,
                         stdout=subprocess.PIPE, check=True).stdout
    editor.wait_for_file(path, sed, "Replace All of a regular expression")


def find_all_against_render(editor, path):
    """On main.c, ctrl+f and "n" typed into the find field: the panel over the text with its
    matches highlighted; then the panel's Find All: the panel closed and every match selected.
    Each equals, pixel for pixel, the headless render of the same window and steps (from the
    text's top, which the real window has below its menu and tab strip, to the status bar, whose
    message is a matter of timing). A blinking caret is drawn in the render: the screenshots are
    taken until one shows it as drawn there."""
    if not RENDER:
        print("no headless renderer given: the find panel is not compared with it", flush=True)
        return
    shot = editor.screenshot("find_panel_size")
    top = text_top(editor, "find_panel_before")
    if top is None:
        return
    typed_png = os.path.join(OUT, "render_find_typed.png")
    found_png = os.path.join(OUT, "render_find_all.png")
    # The render runs while the keys are pressed.
    render = subprocess.Popen([RENDER, typed_png, str(shot.width), str(shot.height - top), path,
                               "n", found_png], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    editor.key("ctrl+f")
    if not wait_until(lambda: panel_rows(editor.screenshot("find_panel_shown")),
                      "ctrl+f to show the find panel", step=0.3):
        render.kill()
        render.communicate()
        return
    editor.type("n")
    try:
        said = render.communicate(timeout=600)[0].decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        render.kill()
        said = render.communicate()[0].decode("utf-8", "replace")
    button = re.search(r"^find_all (\S+) (\S+) (\S+) (\S+)$", said, re.M)
    if render.returncode != 0 or not button:
        fail("the headless render of the find panel failed: %s" % said)
        editor.key("Escape")
        return
    x, y, w, h = (float(v) for v in button.groups())
    if not same_as_render(editor, "find_typed", typed_png, top):
        editor.key("Escape")
        return
    editor.click(int(x + w / 2), int(top + y + h / 2))
    same_as_render(editor, "find_all", found_png, top)


def text_top(editor, label):
    """The window's first row of text: where the right edge turns to the scheme's background (or
    the caret line's highlight) in a screenshot taken now; None, failing, when there is none."""
    shot = editor.screenshot(label)
    colours = scheme_colours()
    tops = []
    for c in (colours["background"], colours.get("line_highlight")):
        if c is not None:
            t = shot.first_row_of(c, shot.width - 3)
            if t is not None:
                tops.append(t)
    if not tops:
        fail("no text area found in %s" % shot.path)
        return None
    return min(tops)


def same_as_render(editor, label, render_png, top):
    """Waits until the window's pixels from row `top` to the status bar equal the render's from
    its first row; reports the difference when they never do."""
    drawn = Image(render_png)
    rows = bar_rows(drawn, 4)
    state = {}

    def same():
        shot = state["shot"] = editor.screenshot(label)
        if (shot.width, shot.height - top) != (drawn.width, drawn.height):
            state["why"] = "the window is %dx%d below row %d, the render %dx%d" % (
                shot.width, shot.height - top, top, drawn.width, drawn.height)
            return False
        crops = []
        for name, image, y0 in (("window", shot, top), ("headless", drawn, 0)):
            crop = os.path.join(OUT, "%s_%s.png" % (label, name))
            subprocess.run(["convert", image.path, "-crop",
                            "%dx%d+0+%d" % (drawn.width, drawn.height - rows, y0), "+repage",
                            crop], check=True)
            crops.append(crop)
        done = subprocess.run(["compare", "-metric", "AE"] + crops +
                              [os.path.join(OUT, "%s_difference.png" % label)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        state["why"] = "%s pixels differ (%s, %s)" % (done.stderr.strip(), crops[0], crops[1])
        return done.stderr.strip() == "0"
    if wait_until(same, "%s equal to the headless render" % label, step=0.3):
        print("%s against the headless render: AE 0" % label, flush=True)
        return True
    fail("%s: %s" % (label, state.get("why")))
    return False


# The find panels in packages/Default's theme: the strip, a toggle off and on, an icon's ink.
PANEL_FILL = (232, 234, 238)
TOGGLE_OFF = (212, 216, 223)
TOGGLE_ON = (126, 166, 228)
ICON_INK = (44, 48, 56)


def panel_rows(shot):
    """The rows above the status bar painted with the find panels' fill (empty when none shows)."""
    bottom = shot.height - bar_rows(shot)
    return [y for y in range(bottom - 1, bottom // 2, -1)
            if shot.count_colour(PANEL_FILL, (0, y, shot.width, y + 1), tolerance=2) >=
            shot.width // 8]


def panel_look(shot, what):
    """Whether the shown find panel is drawn legibly above the status bar: its rows in the theme's
    fill (not black), toggles both off and on (wrap and highlight start on, regex and case off),
    and icon ink on them. Reports a failure under `what` unless it is None."""
    bottom = shot.height - bar_rows(shot)
    rows = panel_rows(shot)
    why = None
    if not rows:
        black = shot.count_colour((0, 0, 0), (0, bottom - 8, shot.width, bottom), tolerance=2)
        why = "no rows of the panel's fill above the status bar (%d black pixels)" % black
    else:
        box = (0, min(rows), shot.width, max(rows) + 1)
        for name, colour, least in (("toggle off", TOGGLE_OFF, 40), ("toggle on", TOGGLE_ON, 40),
                                    ("icon ink", ICON_INK, 20)):
            n = shot.count_colour(colour, box, tolerance=6)
            if n < least:
                why = "%d pixels of %s %s in the panel" % (n, name, colour)
                break
    if why and what:
        fail("%s panel: %s in %s" % (what, why, shot.path))
    return not why


# The status bar's plain strip and text (workspace/status_bar.h) until a theme dresses it.
BAR_FILL = (0xde, 0xde, 0xde)
BAR_TEXT = (0x30, 0x30, 0x30)


def bar_rows(shot, share=2):
    """The rows at the bottom of the window painted with the bar's fill (over at least
    1/`share` of the width: rows through a long message hold more text)."""
    rows = 0
    for y in range(shot.height - 1, 0, -1):
        if shot.count_colour(BAR_FILL, (0, y, shot.width, y + 1), tolerance=2) < shot.width // share:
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
        before = set(visible_windows())
        editor.click(103, 12)
        if not wait_until(lambda: set(visible_windows()) - before, "the View menu"):
            return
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


def tab_labels(shot):
    """The tab strip's labels as [(x0, x1)] left to right, and the strip's (y0, y1): the strip
    holds the selected tab, the only white run of the window's top; its labels are the runs of
    dark columns there."""
    rows = [y for y in range(20, min(shot.height, 140))
            if b"\xff" * 3 * 40 in shot.data[y * shot.width * 3:(y + 1) * shot.width * 3]]
    if not rows:
        return [], None
    y0, y1 = rows[0], rows[-1]
    dark = [any(max(shot.pixel(x, y)) < 120 for y in range(y0, y1 + 1))
            for x in range(shot.width)]
    labels, start, gap = [], None, 0
    for x, d in enumerate(dark + [False] * 12):
        if d:
            start = x if start is None else start
            gap = 0
        elif start is not None:
            gap += 1
            if gap >= 12:
                labels.append((start, x - gap + 1))
                start = None
    return labels, (y0, y1)


def click_tab(editor, labels, strip, index, name):
    x0, x1 = labels[index]
    editor.click((x0 + x1) // 2, (strip[0] + strip[1]) // 2)
    return editor.wait_for_title(r"/%s - Lumarin Text$" % name.replace(".", r"\."),
                                 "a click on the tab of " + name)


def find_picture(shot, path):
    """Where the picture's pixels lie in the screenshot, exactly: (x, y) or None."""
    rgba = subprocess.run(["convert", path, "rgba:-"], stdout=subprocess.PIPE, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], stdout=subprocess.PIPE,
                          check=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    rgb = [b"".join(rgba[(y * w + x) * 4:(y * w + x) * 4 + 3] for x in range(w)) for y in range(h)]
    for y in range(shot.height - h + 1):
        row = shot.data[y * shot.width * 3:(y + 1) * shot.width * 3]
        at = row.find(rgb[0])
        while at >= 0:
            if at % 3 == 0:
                x = at // 3
                if all(shot.data[((y + r) * shot.width + x) * 3:
                                 ((y + r) * shot.width + x + w) * 3] == rgb[r]
                       for r in range(h)):
                    return x, y
            at = row.find(rgb[0], at + 1)
    return None


def bar_right_half(shot):
    """The right part of the status bar's pixels: the file's encoding, line endings,
    indentation and syntax (the caret's place and messages are at the left)."""
    rows = bar_rows(shot, 4)
    x0 = shot.width * 3 // 5
    return b"".join(shot.data[(y * shot.width + x0) * 3:((y + 1) * shot.width) * 3]
                    for y in range(shot.height - rows, shot.height))


def tabs_and_pictures(editor, files):
    """One label per file in the strip; the picture's tab shows the PNG pixel for pixel; the
    CRLF file's status bar (returned, for the line-endings check)."""
    state = {}

    def strip_shown():
        state["shot"] = editor.screenshot("tabs")
        state["labels"], state["strip"] = tab_labels(state["shot"])
        return len(state["labels"]) == 9
    if not wait_until(strip_shown, "a tab strip with 9 labels", step=1):
        fail("tab labels at %r in %s" % (state.get("labels"), state["shot"].path))
        return None
    labels, strip = state["labels"], state["strip"]
    if not click_tab(editor, labels, strip, 0, "pic.png"):
        return None

    def picture_shown():
        state["at"] = find_picture(editor.screenshot("picture"), files["pic.png"])
        return state["at"]
    wait_until(picture_shown, "pic.png shown pixel for pixel", step=1)

    if not click_tab(editor, labels, strip, 1, "crlf.txt"):
        return None
    windows_bar = None

    def crlf_bar():
        nonlocal windows_bar
        shot = BARS["crlf.txt"] = editor.screenshot("crlf_status_bar")
        windows_bar = bar_right_half(shot) if bar_rows(shot, 4) >= 8 else None
        return windows_bar
    wait_until(crlf_bar, "the status bar of crlf.txt", step=1)
    if windows_bar is not None:
        bar_against_render(BARS["crlf.txt"], files["crlf.txt"], "crlf_txt")
    click_tab(editor, labels, strip, len(labels) - 1, "f.py")
    return windows_bar


def bar_against_render(shot, path, label, x0=0):
    """The status bar in the screenshot (its rows at the bottom, from column x0 on) equals, pixel
    for pixel, the bar the headless renderer draws for an edit window of the same width holding
    the same file."""
    if not RENDER:
        print("no headless renderer given: the bar is not compared with it", flush=True)
        return
    rows = bar_rows(shot, 4)
    render = os.path.join(OUT, "render_%s.png" % label)
    done = subprocess.run([RENDER, render, str(shot.width), str(shot.height), path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    if done.returncode != 0:
        fail("the headless render of the bar failed: %s" % done.stdout.decode("utf-8", "replace"))
        return
    drawn = Image(render)
    if (drawn.width, bar_rows(drawn, 4)) != (shot.width, rows):
        fail("the headless bar is %dx%d, the window's %dx%d (%s)" % (
            drawn.width, bar_rows(drawn, 4), shot.width, rows, render))
        return
    crops = []
    for name, image in (("window", shot), ("headless", drawn)):
        crop = os.path.join(OUT, "bar_%s_%s.png" % (label, name))
        subprocess.run(["convert", image.path, "-crop",
                        "%dx%d+%d+%d" % (image.width - x0, rows, x0, image.height - rows),
                        "+repage", crop], check=True)
        crops.append(crop)
    done = subprocess.run(["compare", "-metric", "AE"] + crops +
                          [os.path.join(OUT, "bar_%s_difference.png" % label)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    print("status bar of %s against the headless render: AE %s" % (label, done.stderr.strip()),
          flush=True)
    if done.stderr.strip() != "0":
        fail("the status bar of %s differs from the headless render in %s pixels (%s)" % (
            label, done.stderr.strip(), crops[0]))


def ink_runs(inked, x_from):
    """The runs [(x0, x1)] of inked columns from `x_from` on, a gap of 9 columns ending a run."""
    runs, start, gap = [], None, 0
    for x in range(x_from, len(inked) + 9):
        if x < len(inked) and inked[x]:
            start = x if start is None else start
            gap = 0
        elif start is not None:
            gap += 1
            if gap >= 9:
                runs.append((start, x - gap + 1))
                start = None
    return runs


def bar_words(shot):
    """The status bar's runs of text in its right part as [(x0, x1)]: encoding, line endings,
    indentation and syntax."""
    rows = bar_rows(shot, 4)
    y0 = shot.height - rows
    inked = [shot.count_colour(BAR_TEXT, (x, y0, x + 1, shot.height), tolerance=60) > 0
             for x in range(shot.width)]
    return ink_runs(inked, shot.width * 3 // 5), y0


def line_endings(editor, files, windows_bar):
    """The line-endings button of the bar (the third word from the right) opens its menu;
    "Windows", its first item, switches the sheet and the bar names it as for a CRLF file. The
    sheet is then modified: "Unix" and "Windows" again from the menu show at once, with no other
    input, and ctrl+s writes CRLF."""
    state = {}

    def four_words():
        # A timed message ("Saved ...") covers the bar's elements until it goes.
        state["shot"] = editor.screenshot("unix_status_bar")
        shot = state["shot"]
        words, y0 = state["words"], state["y0"] = bar_words(shot)
        if len(words) < 4:
            return False
        # A message long enough to reach the elements' side hides them; what is left of it can
        # still read as four words, so no text may stand between the middle and the elements.
        return shot.count_colour(BAR_TEXT, (shot.width * 9 // 20, y0, words[0][0] - 2,
                                            shot.height), tolerance=60) == 0
    if not wait_until(four_words, "the status bar's four elements", step=1):
        return
    unix_bar = bar_right_half(state["shot"])
    if windows_bar is not None and unix_bar == windows_bar:
        fail("the status bar of a Unix file equals that of a CRLF file")

    def choose(downs, bar, name):
        """Takes the menu's item `downs` places down and waits for the bar to equal `bar`."""
        shot, words, y0 = state["shot"], state["words"], state["y0"]
        x0, x1 = words[-3]
        before = set(visible_windows())
        editor.click((x0 + x1) // 2, (y0 + shot.height) // 2)
        # Under load the menu can take seconds to map; keys sent before it would edit the text.
        if not wait_until(lambda: set(visible_windows()) - before, "the line-endings menu"):
            return False
        editor.key(*["Down"] * downs, "Return")
        if bar is None:
            return True

        def shown():
            state["shot"] = editor.screenshot("%s_status_bar" % name.lower())
            state["words"], state["y0"] = bar_words(state["shot"])
            return bar_right_half(state["shot"]) == bar and len(state["words"]) >= 4
        return wait_until(shown, "the bar to name %s line endings" % name, step=1)
    if not choose(1, windows_bar, "Windows"):
        return
    # The sheet is modified now; each choice still shows at once.
    if not choose(2, unix_bar, "Unix") or not choose(1, windows_bar, "Windows"):
        return
    editor.key("ctrl+s")
    editor.wait_for_file(files["clip.txt"], b"alpha beta\r\npasted \xc3\xa9",
                         "Windows line endings from the status bar's menu")


def middle_click_paste(editor, path, saved):
    """A middle click pastes the primary selection (put there by xclip) where it clicks: in the
    middle of the text area, below the last line, that is at the end of the text."""
    set_clipboard("\u00e0 mid".encode(), "primary")
    shot = editor.screenshot("before_middle_click")
    editor.click(shot.width // 2, shot.height // 2, button=2)
    editor.key("ctrl+s")
    editor.wait_for_file(path, saved + "\u00e0 mid".encode(), "middle click to paste the primary selection")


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


# Files handed to the running window by a second launch, for the saving, snippet and status bar
# cases: (name, bytes, mode). The name is bytes (one is not UTF-8); None bytes: no such file.
HANDED = [
    (b"loop.c", b"", None),
    (b"crlf_tabs.c", b"int f(void) {\r\n\treturn 0;\r\n}\r\n", None),
    (b"latin.txt", b"caf\xe9 \x80 5\n", None),
    (b"nonl.txt", b"no final newline", None),
    (b"run.sh", b"#!/bin/sh\necho one\n", 0o750),
    (b"locked.txt", b"locked\n", 0o444),
    (b"caf\xe9.txt", b"x\n", None),
    (b"missing.txt", None, None),
]


def handed_files(home):
    """Writes the handed files into `home`/save and returns {name: path (bytes)}."""
    folder = os.path.join(os.fsencode(home), b"save")
    os.makedirs(folder)
    paths = {}
    for name, data, mode in HANDED:
        paths[name] = os.path.join(folder, name)
        if data is not None:
            write(paths[name], data)
        if mode is not None:
            os.chmod(paths[name], mode)
    paths[b"fifo"] = os.path.join(folder, b"fifo")
    os.mkfifo(paths[b"fifo"])
    return paths


def lock(path, on):
    """Makes a file immutable (even to root), or writable again: whether chattr did it."""
    return subprocess.run(["chattr", "+i" if on else "-i", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def unlock_all(folder):
    """A run stopped half-way may leave an immutable file behind: free every one."""
    if os.path.isdir(folder):
        subprocess.run(["chattr", "-R", "-i", folder], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def hand_off(editor, paths):
    """A second launch in the editor's home hands the paths (bytes) to the running window."""
    done = subprocess.run([os.fsencode(PROGRAM)] + paths, env=environment(editor.home),
                          cwd=editor.home, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=120)
    if done.returncode != 0:
        fail("the second launch ended with %d: %s" % (done.returncode,
                                                        done.stderr.decode("utf-8", "replace")))
        return False
    return True


def sheet_title(name):
    """The title of a clean sheet of the file `name` (a regular expression)."""
    return r"/%s - Lumarin Text$" % re.escape(name)


def dirty_title(name):
    return r"/%s \u2022 - Lumarin Text$" % re.escape(name)


def wait_for_dialog(title, what):
    found = wait_until(lambda: find_windows("^%s$" % re.escape(title)), what)
    return found[0] if found else None


def close_dialog(window, key, title):
    """Presses `key` in the dialog until it is gone."""
    wait_until(lambda: not find_windows("^%s$" % re.escape(title)) or press(window, key),
               "%s to close the %s dialog" % (key, title), step=2)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def saving(editor, paths):
    """What a file was is kept when it is saved: line endings, encoding, no final newline, mode;
    a read-only file is refused with a question and an error, nothing lost; a path that does not
    exist opens clean and is created by the save; a file name that is not UTF-8 saves under its
    own bytes. Visits the handed files from the last backwards; each is left clean."""
    # A path that does not exist: a new, clean sheet named after it (still clean after the
    # load has run its course: away and back), created by the first save.
    missing = paths[b"missing.txt"]
    if not editor.wait_for_title(r"/missing\.txt( \u2022)? - Lumarin Text$",
                                 "a new sheet for a missing path"):
        return
    editor.key("ctrl+Prior")
    editor.wait_for_title(r"/caf[^/]*\.txt - Lumarin Text$", "the sheet before missing.txt")
    editor.key("ctrl+Next")
    editor.wait_for_title(r"/missing\.txt( \u2022)? - Lumarin Text$", "missing.txt again")
    if re.search(dirty_title("missing.txt"), editor.title()):
        fail("a path that does not exist opens as a modified sheet: %r" % editor.title())
    if os.path.exists(missing):
        fail("opening a path that does not exist made the file")
    editor.type("new 1")
    editor.key("ctrl+s")
    editor.wait_for_file(missing, b"new 1", "saving a sheet whose file did not exist")

    # A file name that is not UTF-8: opened and saved under its own bytes, no other file made.
    editor.key("ctrl+Prior")
    if not editor.wait_for_title(r"/caf[^/]*\.txt - Lumarin Text$", "the sheet of caf\\xe9.txt"):
        return
    folder = os.path.dirname(missing)
    before = sorted(os.listdir(folder))
    editor.key("ctrl+Home")
    editor.type("1 ")
    editor.key("ctrl+s")
    editor.wait_for_file(paths[b"caf\xe9.txt"], b"1 x\n", "a file name that is not UTF-8")
    if sorted(os.listdir(folder)) != before:
        fail("saving caf\\xe9.txt changed the folder: %r, was %r" % (sorted(os.listdir(folder)),
                                                                    before))

    editor.key("ctrl+Prior")
    if editor.wait_for_title(sheet_title("locked.txt"), "the sheet of locked.txt"):
        read_only(editor, paths[b"locked.txt"])

    # Mode bits: an executable script stays 0750.
    editor.key("ctrl+Prior")
    if editor.wait_for_title(sheet_title("run.sh"), "the sheet of run.sh"):
        editor.key("ctrl+End")
        editor.type("# 2")
        editor.key("ctrl+s")
        if editor.wait_for_file(paths[b"run.sh"], b"#!/bin/sh\necho one\n# 2", "run.sh saved"):
            if mode_of(paths[b"run.sh"]) != 0o750:
                fail("saving run.sh changed its mode to %o" % mode_of(paths[b"run.sh"]))

    # No final newline: none is added.
    editor.key("ctrl+Prior")
    if editor.wait_for_title(sheet_title("nonl.txt"), "the sheet of nonl.txt"):
        editor.key("ctrl+End")
        editor.type(" 2")
        editor.key("ctrl+s")
        editor.wait_for_file(paths[b"nonl.txt"], b"no final newline 2",
                             "a file without a final newline")

    # Windows-1252 (not UTF-8, so the fallback encoding): typed text saved in it, checked with
    # Python's codec.
    editor.key("ctrl+Prior")
    if editor.wait_for_title(sheet_title("latin.txt"), "the sheet of latin.txt"):
        typed = "\u00fc\u00f1 \u20ac"
        editor.key("ctrl+End")
        original = dict((n, d) for n, d, _ in HANDED)[b"latin.txt"]
        type_and_save(editor, paths[b"latin.txt"], original.decode("cp1252"), typed,
                      "a Windows-1252 file stays Windows-1252", "cp1252")


def read_only(editor, path):
    """Saving over a read-only file: the save asks ("File is write-protected"); when even the
    agreed overwrite cannot write it (immutable, also to root), an error box says so, the file
    keeps its bytes and the sheet its edit; once writable, the edit saves with the mode kept."""
    original = read_bytes(path)
    root = os.geteuid() == 0
    locked = root and lock(path, True)
    if root and not locked:
        print("chattr +i refused: the refused overwrite is not checked", flush=True)
    editor.key("ctrl+Home")
    editor.type("1 ")
    editor.key("ctrl+s")
    if locked or not root:
        # As root the file's mode alone does not stop the save, so it does not ask.
        asked = wait_for_dialog("File is write-protected", "the save to ask about locked.txt")
        if not asked:
            lock(path, False)
            return
        editor.screenshot("write_protected_asked")
        # Return answers the default button, "Overwrite".
        close_dialog(asked, "Return", "File is write-protected")
    if locked:
        box = wait_for_dialog("Lumarin Text", "the error box of the refused save")
        if box:
            editor.screenshot("write_protected_error")
            close_dialog(box, "Return", "Lumarin Text")
        if read_bytes(path) != original:
            fail("the refused save changed locked.txt: %r" % read_bytes(path))
        if not re.search(dirty_title("locked.txt"), editor.title()):
            fail("after the refused save the sheet is not modified: %r" % editor.title())
        said = editor.log_text().count("Lumarin Text: Unable to save ")
        if said != 1:
            fail("the refused save was reported %d times in the log" % said)
        lock(path, False)
        editor.key("ctrl+s")
    if editor.wait_for_file(path, b"1 " + original, "the edit saved once locked.txt is writable"):
        editor.wait_for_title(sheet_title("locked.txt"), "locked.txt clean after its save")
        if root and mode_of(path) != 0o444:
            fail("saving locked.txt changed its mode to %o" % mode_of(path))


def bar_texts(shot):
    """The status bar's texts right of its first third (the caret's place is left of that) as
    [(x0, x1)], and the bar's first row: columns with a pixel away from the bar's fill, in runs
    apart by at least 9 columns (the elements' spacing; letters stand closer)."""
    rows = bar_rows(shot, 4)
    y0 = shot.height - rows
    inked = []
    for x in range(shot.width):
        inked.append(any(max(abs(a - b) for a, b in zip(shot.pixel(x, y), BAR_FILL)) > 48
                         for y in range(y0, shot.height)))
    return ink_runs(inked, shot.width // 3), y0


def status_bar_words(editor, label, count):
    """A screenshot whose status bar shows at least `count` texts at its right, and the texts:
    (shot, [(x0, x1)], y0), or None."""
    state = {}

    def shown():
        shot = editor.screenshot(label)
        words, y0 = bar_texts(shot)
        state["got"] = (shot, words, y0)
        # A timed message ("Saved ...") covers the elements until it goes.
        return len(words) == count and bar_rows(shot, 4) >= 8
    if wait_until(shown, "%d texts at the right of the status bar" % count, step=1):
        return state["got"]
    return None


def word_pixels(shot, word, y0):
    x0, x1 = word
    return [shot.data[(y * shot.width + x0) * 3:(y * shot.width + x1) * 3]
            for y in range(y0, shot.height)]


def bar_elements(editor, paths):
    """A C file with CRLF line endings and tabs: the bar's elements ("UTF-8", "Windows",
    "Tab Size: 4" and "C" in the screenshots) equal the headless render of the same bar; the
    line-endings button's menu closes on Escape with nothing run; the spell check button opens
    nothing (the keys go on to the text). Then the file is edited and saved: CRLF kept."""
    got = status_bar_words(editor, "crlf_tabs_status_bar", 5)
    if not got:
        return
    shot, words, y0 = got
    # Right of the spell check element (the headless window has no spelling manager) the bar
    # equals the headless render of the same file.
    bar_against_render(shot, paths[b"crlf_tabs.c"], "crlf_tabs_c", words[-4][0] - 2)

    # Escape closes the line-endings menu with nothing run.
    before = set(visible_windows())
    x0, x1 = words[-3]
    editor.click((x0 + x1) // 2, (y0 + shot.height) // 2)
    if wait_until(lambda: set(visible_windows()) - before, "the line-endings menu"):
        editor.screenshot("line_endings_menu")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_until(lambda: not set(visible_windows()) - before,
                   "Escape to close the line-endings menu")
        again = status_bar_words(editor, "line_endings_escaped", 5)
        if again and word_pixels(again[0], again[1][-3], y0) != word_pixels(shot, words[-3], y0):
            fail("Escape in the line-endings menu changed the line endings (%s)" % again[0].path)
        if re.search(dirty_title("crlf_tabs.c"), editor.title()):
            fail("Escape in the line-endings menu modified the sheet")

    # The spell check button opens nothing: a digit typed next reaches the text.
    x0, x1 = words[-5]
    editor.click((x0 + x1) // 2, (y0 + shot.height) // 2)
    editor.type("7")
    if editor.wait_for_title(dirty_title("crlf_tabs.c"), "a key after a click on the spell button"):
        opened = set(visible_windows()) - before
        if opened:
            fail("a click on the spell check button opened windows %r" % opened)
    editor.key("ctrl+z")
    editor.wait_for_title(sheet_title("crlf_tabs.c"), "undo after the spell button")

    # Lines added and saved keep CRLF.
    editor.key("ctrl+End")
    editor.type("// 2")
    editor.key("Return")
    editor.type("// 3")
    editor.key("ctrl+s")
    original = dict((n, d) for n, d, _ in HANDED)[b"crlf_tabs.c"]
    editor.wait_for_file(paths[b"crlf_tabs.c"], original + b"// 2\r\n// 3",
                         "a CRLF file stays CRLF")


def snippet(editor, path):
    """"for" typed in an empty C file, then Tab once the completion list shows, expands the C
    "for" snippet; typing fills field 1 and its mirrors, Tab and shift+Tab walk the fields, the
    final field takes the body; the saved bytes are the loop. The letters typed into fields
    occur in no open file, so no completion list comes between a field and its Tab."""
    if not complete_by_tab(editor, "for", "snippet_completion_list"):
        return
    editor.type("q")
    editor.key("Tab")
    editor.type("9")
    editor.key("shift+Tab")
    editor.type("j")
    editor.key("Tab", "Tab", "Tab")
    editor.type("j--;")
    editor.screenshot("snippet_fields")
    editor.key("ctrl+s")
    editor.wait_for_file(path, b"for (j = 0; j < 9; ++j) {\n\tj--;\n}",
                         "the for snippet expanded by Tab and its fields filled")


def complete_by_tab(editor, typed, shot):
    """Types `typed`, waits for the completion list's window (screenshot `shot`), and closes it
    with Tab; False (reported) when the list does not come or does not go."""
    before = set(visible_windows())
    editor.type(typed)
    if not wait_until(lambda: set(visible_windows()) - before,
                      "the completion list for \"%s\"" % typed):
        return False
    editor.screenshot(shot)
    editor.key("Tab")
    return wait_until(lambda: not set(visible_windows()) - before,
                      "Tab to close the completion list")


def auto_complete(editor, path, saved):
    """A word typed on a line of its own under the loop (`saved`, the file's bytes), then its
    first three letters: the completion list shows, Tab closes it and puts the whole word in.
    The word shares its first letters with no other word of an open file."""
    editor.key("ctrl+End", "Return")
    editor.type("int zorbex;")
    editor.key("Return")
    if not complete_by_tab(editor, "zor", "auto_complete_list"):
        return
    editor.key("ctrl+s")
    editor.wait_for_file(path, saved + b"\nint zorbex;\nzorbex",
                         "the word completed by Tab from the list")


def handed_cases(editor, paths):
    """The files handed over by a second launch, the last one active; each is closed after its
    case, and the sheet active before comes back."""
    title = editor.title()
    names = [name for name, _, _ in HANDED]
    if not hand_off(editor, [paths[n] for n in names]):
        return
    print("case saving", flush=True)
    saving(editor, paths)
    print("case status bar elements", flush=True)
    editor.key("ctrl+Prior")
    if editor.wait_for_title(sheet_title("crlf_tabs.c"), "the sheet of crlf_tabs.c"):
        bar_elements(editor, paths)
    print("case snippet", flush=True)
    editor.key("ctrl+Prior")
    if editor.wait_for_title(sheet_title("loop.c"), "the sheet of loop.c"):
        snippet(editor, paths[b"loop.c"])
        print("case auto-complete", flush=True)
        auto_complete(editor, paths[b"loop.c"], b"for (j = 0; j < 9; ++j) {\n\tj--;\n}")
    print("case a file that is not a regular file", flush=True)
    fifo = paths[b"fifo"]
    if hand_off(editor, [fifo]):
        box = wait_for_dialog("Lumarin Text", "the error box for a FIFO")
        if box:
            editor.screenshot("fifo_refused")
            close_dialog(box, "Return", "Lumarin Text")
        said = editor.log_text().count(
            "Lumarin Text: Unable to open %s:\nit is not a regular file" % os.fsdecode(fifo))
        if said != 1:
            fail("the FIFO was reported %d times in the log" % said)
    # Close the handed sheets (all saved): back to the sheet before.
    mine = re.compile(r"/(%s) - Lumarin Text$" % "|".join(
        re.escape(os.fsdecode(n)).replace("\udce9", "[^/]*") for n in names))
    # They stand after the sheet that was active; closing one shows its left neighbour.
    for _ in range(2 * len(names)):
        before = editor.title()
        if mine.search(before):
            editor.key("ctrl+w")
        else:
            editor.key("ctrl+Next")
        if not wait_until(lambda: editor.title() != before, "%r to change" % before, wait=60):
            break
        if not mine.search(before) and not mine.search(editor.title()):
            editor.key("ctrl+Prior")
            wait_until(lambda: editor.title() == before, "back to %r" % before, wait=60)
            break
    if editor.title() != title:
        fail("after closing the handed files the title is %r, not %r" % (editor.title(), title))


def press(window, key):
    """Presses the key in the window; always false (the caller waits for its effect)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", key], stderr=subprocess.DEVNULL)
    return False



def inked_columns(shot, background, rows, x0, x1):
    """The columns in [x0, x1) with a pixel clearly unlike the background in rows (y0, y1)."""
    y0, y1 = rows
    cols = []
    for x in range(x0, x1):
        for y in range(y0, y1):
            p = shot.pixel(x, y)
            if any(abs(p[i] - background[i]) > 30 for i in range(3)):
                cols.append(x)
                break
    return cols


def line_of(path, marker):
    """The index of the first line of the file that holds `marker` (bytes), or None."""
    for i, line in enumerate((read_bytes(path) or b"").split(b"\n")):
        if marker in line:
            return i
    return None


def mark_and_save(editor, path, x, y, marker):
    """A click at (x, y) of the text, `marker` typed there and ctrl+s: the line it landed on."""
    editor.click(x, y)
    time.sleep(0.3)
    editor.type(marker)
    editor.key("ctrl+s")
    got = wait_until(lambda: line_of(path, marker.encode()) is not None,
                     "%s saved into long.c" % marker)
    return line_of(path, marker.encode()) if got else None


def minimap_case(editor, path):
    """long.c (3000 lines) handed over: the minimap stands right of the text, equal to the headless
    render of the same window; a click in it below its box centres the clicked line (the line
    at the text's middle row then takes a typed marker); its box dragged to the bottom shows the
    end of the file; the fold button of the first block, shown when the pointer rests in the
    gutter, folds it (the marker shows after the line and the block's last line follows it)."""
    if not hand_off(editor, [os.fsencode(path)]):
        return
    if not editor.wait_for_title(sheet_title("long.c"), "the sheet of long.c"):
        return
    colours = scheme_colours()
    bg = colours["background"]
    # The pointer away from the minimap (its box shows only under the pointer).
    subprocess.run(["xdotool", "mousemove", "--window", editor.window, "5", "5"], check=True)
    state = {}

    def drawn():
        shot = state["shot"] = editor.screenshot("long_c")
        tops = [t for t in (shot.first_row_of(c, shot.width - 3)
                            for c in (bg, colours.get("line_highlight")) if c) if t is not None]
        if not tops:
            return False
        top = min(tops)
        bottom = top
        while bottom + 1 < shot.height and shot.pixel(shot.width - 3, bottom + 1) == tuple(bg):
            bottom += 1
        # The minimap's ink: the rightmost inked columns, after a gap from the text's.
        cols = inked_columns(shot, bg, (top + 20, top + 120), shot.width // 2, shot.width - 2)
        if not cols:
            return False
        # Its glyphs are a pixel or two wide, with gaps of a few columns between them.
        right = cols[-1]
        left = right
        while any(left - d in cols for d in range(1, 6)):
            left = next(left - d for d in range(1, 6) if left - d in cols)
        state.update(top=top, bottom=bottom, left=left, right=right)
        return right - left >= 10
    if not wait_until(drawn, "the minimap drawn right of long.c's text"):
        fail("no minimap right of the text in %s" % state.get("shot").path)
        return
    top, bottom, left = state["top"], state["bottom"], state["left"]
    # The line height: the distance between the text's lines (left of the minimap).
    inked = [y for y in range(top + 1, bottom)
             if inked_columns(state["shot"], bg, (y, y + 1), 0, left - 20)]
    starts = [y for y in inked if y - 1 not in inked]
    pitches = sorted(b - a for a, b in zip(starts, starts[1:]))
    if not pitches:
        fail("no lines of text found in %s" % state["shot"].path)
        return
    pitch = pitches[len(pitches) // 2]
    if RENDER:
        render_png = os.path.join(OUT, "render_long_c.png")
        shot = state["shot"]
        done = subprocess.run([RENDER, render_png, str(shot.width), str(shot.height - top), path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        if done.returncode != 0:
            fail("the headless render of long.c failed: %s" % done.stdout.decode("utf-8", "replace"))
        else:
            same_as_render(editor, "minimap_long_c", render_png, top)

    # Each line is 2 pixels high in the minimap, which is not scrolled while the text is at the
    # top: a click 300 pixels down (below the box) centres line 150.
    click_y = min(300, (bottom - top) - 10)
    clicked_line = click_y // 2
    editor.click(left + 5, top + click_y)
    time.sleep(1.5)
    editor.screenshot("minimap_clicked")
    middle = mark_and_save(editor, path, left // 2, (top + bottom) // 2, "QQQ")
    if middle is None or abs(middle - clicked_line) > 1:
        fail("a click on the minimap's line %d put line %s at the text's middle"
             % (clicked_line, middle))

    # The box, shown while the pointer rests over the minimap, dragged below the window's bottom.
    subprocess.run(["xdotool", "mousemove", "--window", editor.window, str(left + 5),
                    str(top + 5)], check=True)
    time.sleep(0.5)
    hovered = editor.screenshot("minimap_hovered")
    edge = hovered.width - 4
    box_rows = [y for y in range(top, bottom) if hovered.pixel(edge, y) != tuple(bg)]
    if not box_rows:
        fail("no box in the hovered minimap (%s)" % hovered.path)
        return
    box_mid = (box_rows[0] + box_rows[-1]) // 2
    subprocess.run(["xdotool", "mousemove", "--window", editor.window, str(edge), str(box_mid),
                    "mousedown", "1"], check=True)
    for step in range(1, 11):
        y = box_mid + (bottom + 60 - box_mid) * step // 10
        subprocess.run(["xdotool", "mousemove", "--window", editor.window, str(edge), str(y)],
                       check=True)
        time.sleep(0.1)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    time.sleep(1)
    editor.screenshot("minimap_dragged")
    lines = (read_bytes(path) or b"").count(b"\n")
    # Below the last line a click puts the caret on it.
    end = mark_and_save(editor, path, left // 2, bottom - 4, "EEE")
    if end is None or end < lines - 1:
        fail("after the box was dragged to the bottom a click at the text's bottom reached line "
             "%s of %d" % (end, lines))

    # The fold button of "int big(int x) {", shown while the pointer rests in the gutter.
    editor.key("ctrl+Home")
    time.sleep(1)
    before = editor.screenshot("fold_gutter")
    text_cols = inked_columns(before, bg, (top + 2, bottom - 2), 0, left)
    text_x = text_cols[0] if text_cols else 30
    band = (top, top + pitch)
    for x in (2, 4, 6):
        subprocess.run(["xdotool", "mousemove", "--window", editor.window, str(x),
                        str(top + pitch // 2)], check=True)
        time.sleep(0.2)
    time.sleep(0.5)
    hovered = editor.screenshot("fold_buttons")
    shown = [x for x in range(0, text_x - 1)
             if any(hovered.pixel(x, y) != before.pixel(x, y) for y in range(*band))]
    if not shown:
        fail("no fold button shown in the gutter (%s, %s)" % (before.path, hovered.path))
        return
    button_x = (shown[0] + shown[-1]) // 2
    editor.click(button_x, top + pitch // 2)
    time.sleep(1)
    folded = editor.screenshot("folded")
    # The marker after "int big(int x) {" (16 characters), unlike the line further right.
    line_px = [x for x in inked_columns(folded, bg, (top + 2, top + pitch), text_x, left - 20)]
    unfolded_px = [x for x in inked_columns(before, bg, (top + 2, top + pitch), text_x, left - 20)]
    if not line_px or not unfolded_px or line_px[-1] <= unfolded_px[-1] + 3:
        fail("the folded line shows no marker after its text (%s)" % folded.path)
    # The second row is now the block's last line.
    second = mark_and_save(editor, path, text_x + 1, top + pitch + pitch // 2, "WWW")
    if second != 4:
        fail("after the fold, the second row is line %s, not the block's last line 4" % second)
    editor.key("ctrl+w")
    wait_until(lambda: not re.search(sheet_title("long.c"), editor.title()),
               "long.c to close", wait=60)

if __name__ == "__main__":
    main()
