"""Scenario helpers: the editor program itself (the executable the run command starts) in a fresh
home under an X server with no desktop, driven with xdotool as a person drives it.

A scenario script starts an Editor, waits for its window, presses keys and types, and checks what
a person checks: the window's title, the colours on the screen, the bytes of the files it saved,
the clipboard, the dialogs that appear and the exit status. Every failed check goes through
fail() into `failures` (shared with toolkit/xvfb_fixture.py), so one run reports all of them.
Waits are for the event (a title, a file's bytes, a colour), each with a generous deadline.
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolkit"))
from xvfb_fixture import fail, failures, ppm_pixels  # noqa: E402,F401

# Generous: the program runs under the sanitizers on a busy machine, and compiles each syntax the
# first time a file needs it.
WAIT_S = 120
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def runtime_folder(home):
    """Each home is its own user session: an editor started in another home is not "the running
    instance" that this one hands its files to. The folder is short (a Unix socket's path has
    at most 107 bytes), under the temporary folder, named after the home."""
    run = os.path.join(tempfile.gettempdir(),
                       "lumarin-run-" + hashlib.md5(os.path.abspath(home).encode()).hexdigest()[:12])
    os.makedirs(run, mode=0o700, exist_ok=True)
    return run


def environment(home):
    """A fresh user: HOME and its XDG folders, settings in memory, no accessibility bus."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), GSETTINGS_BACKEND="memory",
               NO_AT_BRIDGE="1")
    env.pop("GDK_DPI_SCALE", None)
    env["XDG_RUNTIME_DIR"] = runtime_folder(home)
    return env


def wait_until(predicate, what, wait=WAIT_S, step=0.2):
    """Polls until predicate() gives a true value and returns it; fails after `wait` seconds."""
    deadline = time.monotonic() + wait
    while True:
        got = predicate()
        if got:
            return got
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
            return None
        time.sleep(step)


def find_windows(pattern):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout.split()


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Editor:
    """The program started with `args` in the fresh home `root`/`name` (also its working folder);
    its log (standard output and error) goes to `root`/`name`.log (or `log_name`.log, for several
    processes in one home)."""

    def __init__(self, program, args, root, name, log_name=None):
        self.home = os.path.join(root, name)
        os.makedirs(self.home, exist_ok=True)
        self.log_path = os.path.join(root, (log_name or name) + ".log")
        self.out_dir = root
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([program] + list(args), env=environment(self.home),
                                     stdout=self.log, stderr=self.log, cwd=self.home)
        self.window = None
        self.shots = 0

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_window(self, title_pattern):
        """Waits for the first painted frame and a visible window whose title matches; moves it
        to the top left corner and focuses it. False when it did not come."""
        def shown():
            if self.proc.poll() is not None:
                return "ended"
            if "first frame: " not in self.log_text():
                return None
            found = find_windows(title_pattern)
            return found[0] if found else None
        got = wait_until(shown, "a window titled " + title_pattern)
        if got == "ended":
            fail("the program ended with %d before its window" % self.proc.returncode)
            return False
        if not got:
            return False
        self.window = got
        subprocess.run(["xdotool", "windowmove", "--sync", self.window, "0", "0"])
        self.focus()
        return True

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window])

    def title(self):
        done = subprocess.run(["xdotool", "getwindowname", self.window], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        return done.stdout.rstrip("\n")

    def wait_for_title(self, pattern, what):
        return wait_until(lambda: re.search(pattern, self.title()),
                          "%s: a title matching %r (it is %r)" % (what, pattern, self.title()))

    def key(self, *keys):
        """Presses each key (xdotool names: ctrl+s, Return, shift+Left...) in turn."""
        self.focus()
        subprocess.run(["xdotool", "key", "--delay", "40"] + list(keys), check=True)

    def type(self, text):
        self.focus()
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)

    def click(self, x, y, button=1):
        """A click at window coordinates."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y),
                        "click", str(button)], check=True)

    def screenshot(self, label):
        """The window's pixels now, as an Image; also kept as a PNG beside the log."""
        self.shots += 1
        path = os.path.join(self.out_dir, "%02d_%s.png" % (self.shots, re.sub(r"\W+", "_", label)))
        subprocess.run(["import", "-window", self.window, path], check=True)
        return Image(path)

    def wait_for_file(self, path, expected, what):
        """Waits until the file holds exactly `expected` (bytes)."""
        if wait_until(lambda: read_bytes(path) == expected, what):
            return True
        fail("%s: the file holds %r, expected %r" % (what, read_bytes(path), expected))
        return False

    def wait_for_exit(self, wait=WAIT_S):
        try:
            return self.proc.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            return None

    def exit_by_menu(self, wait=WAIT_S):
        """File > Exit with the keyboard: F10 opens File, Up selects its last item."""
        self.focus()
        self.key("F10")
        time.sleep(0.5)
        self.key("Up")
        time.sleep(0.3)
        self.key("Return")
        return self.wait_for_exit(wait)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Image:
    """A screenshot's RGB pixels (read through ImageMagick)."""

    def __init__(self, path):
        self.path = path
        self.width, self.height, self.data = ppm_pixels(path)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def rows_of_text(self, background, top=0, plain=()):
        """(first, last) row of each band of rows below `top` that holds anything other than the
        background colour, top to bottom: the lines of text as they are drawn. Colours in `plain`
        (the caret line's highlight) count as background too."""
        bands, start = [], None
        blanks = [bytes(c) for c in [background, *plain]]
        full = [b * self.width for b in blanks]
        for y in range(top, self.height):
            row = self.data[(y * self.width) * 3:((y + 1) * self.width) * 3]
            inked = row not in full and (
                not plain or any(row[i:i + 3] not in blanks for i in range(0, len(row), 3)))
            if inked and start is None:
                start = y
            elif not inked and start is not None:
                bands.append((start, y - 1))
                start = None
        if start is not None:
            bands.append((start, self.height - 1))
        return bands

    def count_colour(self, colour, box, tolerance=8):
        """How many pixels in box (x0, y0, x1, y1; exclusive ends) are within `tolerance` of the
        colour in every channel."""
        x0, y0, x1, y1 = box
        n = 0
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                p = self.pixel(x, y)
                if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)):
                    n += 1
        return n

    def first_row_of(self, colour, x):
        """The first row whose pixel in column x is exactly the colour, or None."""
        for y in range(self.height):
            if self.pixel(x, y) == tuple(colour):
                return y
        return None


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def scheme_colours(path=os.path.join(SOURCE, "packages", "Default",
                                     "Lumarin Dawn.lumarin-color-scheme")):
    """The default colour scheme read with python's json (its // comment lines taken off):
    {"background": rgb, "foreground": rgb, "line_highlight", "misspelling", "selection",
    "find_highlight", "caret" and "highlight" when the scheme has them: rgb, and each rule's name:
    its foreground rgb}."""
    with open(path, encoding="utf-8") as f:
        text = "\n".join(line for line in f.read().split("\n")
                         if not line.lstrip().startswith("//"))
    scheme = json.loads(text)
    variables = scheme.get("variables", {})

    def resolve(value):
        m = re.fullmatch(r"var\((\w+)\)", value)
        return hex_colour(variables[m.group(1)] if m else value)
    colours = {"background": resolve(scheme["globals"]["background"]),
               "foreground": resolve(scheme["globals"]["foreground"])}
    for key in ("line_highlight", "misspelling", "selection", "find_highlight", "caret",
                "highlight"):
        if key in scheme["globals"]:
            colours[key] = resolve(scheme["globals"][key])
    for rule in scheme.get("rules", []):
        if "foreground" in rule:
            colours[rule["name"]] = resolve(rule["foreground"])
    return colours


def clipboard(selection="clipboard"):
    done = subprocess.run(["xclip", "-o", "-selection", selection], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=10)
    return done.stdout if done.returncode == 0 else None


_clipboard_owners = []


def set_clipboard(data, selection="clipboard"):
    """xclip keeps serving the selection from a process of its own until another owner takes it
    (stop_clipboard_owners ends those still running)."""
    owner = subprocess.Popen(["xclip", "-i", "-quiet", "-selection", selection],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    owner.stdin.write(data)
    owner.stdin.close()
    _clipboard_owners.append(owner)
    # It owns the selection once it has read its input.
    wait_until(lambda: clipboard(selection) == data, "xclip to own the " + selection)


def stop_clipboard_owners():
    for owner in _clipboard_owners:
        if owner.poll() is None:
            owner.kill()
            owner.wait()
    del _clipboard_owners[:]


def dropped_beyond_ascii(text, got):
    """Whether `got` is `text` less some characters beyond ASCII, and only those."""
    i = 0
    for c in text:
        if i < len(got) and got[i] == c:
            i += 1
        elif ord(c) < 0x80:
            return False
    return i == len(got) and got != text


def run_under_xvfb():
    """Runs this script again under its own X server (1280 x 1024, 24 bits) unless it already
    runs under one that way; a benchmark's first step."""
    if not os.environ.get("LUMARIN_BENCH_UNDER_X"):
        os.environ["LUMARIN_BENCH_UNDER_X"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                               sys.executable] + sys.argv)
