#!/usr/bin/env python3
"""The editor program as a person starts it.

- "--help" and "--version" print their golden texts, exit 0 and create no folder; "-hv" prints
  the help only; "--post_update" is accepted; "--crawl" ends at once with one line and 1;
  without a display the program says "Unable to init px" and exits 1.
- Under Xvfb, in fresh HOMEs with their XDG folders: a truncated package archive, an archive
  with "../" members, random bytes in "Startup.cache", a Preferences file that does not parse,
  one with mode 000, a key map with a syntax error. Every damage that can share a start does
  (two starts: each costs seconds of CPU under the sanitizers). The window appears (the error
  boxes on the way are answered), the log names each damaged file, File > Exit ends the program
  with 0, and every user file keeps its bytes and mode; the start-up cache, which is the
  program's own derived data, is written again whole.
- Help > About (in the second start): the about window appears over the editor window
  (screenshots), the editor window's menu bar takes no click while it shows, Escape closes it.

Usage: lumarin_program_check.py LUMARIN OUTDIR   (run under xvfb-run)
"""
import hashlib
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT_S = 120
failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def fresh_home(root, name):
    home = os.path.join(root, name)
    os.makedirs(home)
    return home


def environment(home, display=True):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), GSETTINGS_BACKEND="memory",
               NO_AT_BRIDGE="1")
    env.pop("GDK_DPI_SCALE", None)
    # Each home is its own user session: an editor started in another home is not "the running
    # instance" that this one hands its files to (a short folder: a socket path has at most 107
    # bytes).
    run = os.path.join(tempfile.gettempdir(), "lumarin-run-" +
                       hashlib.md5(os.path.abspath(home).encode()).hexdigest()[:12])
    os.makedirs(run, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = run
    if not display:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    return env


def data_dir(home):
    return os.path.join(home, ".config", "Lumarin Text 3")


def cache_dir(home):
    return os.path.join(home, ".cache", "Lumarin Text 3", "Cache")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_texts(program, root):
    goldens = {name: read(os.path.join(HERE, "testdata", name))
               for name in ("lumarin_help.txt", "lumarin_version.txt")}
    cases = [
        (["--help"], goldens["lumarin_help.txt"]),
        (["-h"], goldens["lumarin_help.txt"]),
        (["-hv"], goldens["lumarin_help.txt"]),
        (["--version", "--help"], goldens["lumarin_help.txt"]),
        (["--version"], goldens["lumarin_version.txt"]),
        (["-v", "file.txt"], goldens["lumarin_version.txt"]),
        (["--post_update", "--version"], goldens["lumarin_version.txt"]),
    ]
    for n, (args, expected) in enumerate(cases):
        home = fresh_home(root, "text%d" % n)
        done = subprocess.run([program] + args, env=environment(home, display=False),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_S)
        if done.returncode != 0:
            fail("%s: exit %d" % (args, done.returncode))
        if done.stdout != expected:
            fail("%s: printed %r" % (args, done.stdout[:200]))
        if os.listdir(home):
            fail("%s: created %s" % (args, os.listdir(home)))

    # The indexing worker's role is decided first; this build has no worker: one line, exit 1.
    home = fresh_home(root, "crawl")
    done = subprocess.run([program, "a.c", "--crawl"], env=environment(home, display=False),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_S)
    if done.returncode != 1 or done.stderr.count(b"\n") != 1 or done.stdout or os.listdir(home):
        fail("--crawl: exit %d, %r" % (done.returncode, done.stderr))

    home = fresh_home(root, "nodisplay")
    done = subprocess.run([program], env=environment(home, display=False),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_S)
    if done.returncode != 1 or b"Unable to init px\n" not in done.stderr.splitlines(True):
        fail("no display: exit %d, %r" % (done.returncode, done.stderr[-300:]))


class Program:
    """The editor started in a fresh home, its log read from standard error."""

    def __init__(self, program, home, out_dir, name):
        self.log_path = os.path.join(out_dir, name + ".log")
        self.log = open(self.log_path, "wb")
        # A file that is not there opens as a new buffer named after it: the window's title then
        # tells it from the error boxes and dialogs, which are titled "Lumarin Text".
        self.proc = subprocess.Popen([program, "start.txt"], env=environment(home), stdout=self.log,
                                     stderr=self.log, cwd=home)
        self.window = None

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def boxes_logged(self):
        log = self.text()
        return log.count("\nLumarin Text: ") + log.startswith("Lumarin Text: ")

    def answer_boxes(self):
        """Answers each error box the log announced (every box is also written there)."""
        while self.answered < self.boxes_logged():
            box = find_windows("^Lumarin Text$")
            if not box:
                return False
            subprocess.run(["xdotool", "windowfocus", "--sync", box[-1]])
            subprocess.run(["xdotool", "key", "Return"])
            self.answered += 1
            time.sleep(0.3)
        return True

    def wait_for_window(self):
        """Waits for the first frame, answering the error boxes shown on the way."""
        self.answered = 0
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            self.answer_boxes()
            if "startup time: " in self.text() and "first frame: " in self.text():
                break
            if self.proc.poll() is not None:
                fail("the program ended with %d before its window" % self.proc.returncode)
                return False
            time.sleep(0.2)
        else:
            fail("no window in %d s" % WAIT_S)
            return False
        # Boxes posted at the end of loading (settings that did not parse) come just after.
        time.sleep(1)
        while not self.answer_boxes() and time.monotonic() < deadline:
            time.sleep(0.2)
        found = find_windows("start\\.txt.* - Lumarin Text$")
        if not found:
            fail("the window is not mapped")
            return False
        self.window = found[0]
        return True

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window])

    def exit_by_menu(self):
        """File > Exit with the keyboard: F10 opens File, Up selects its last item."""
        self.answer_boxes()
        self.focus()
        subprocess.run(["xdotool", "key", "F10"])
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Up"])
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Return"])
        try:
            return self.proc.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def find_windows(name):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                          stdout=subprocess.PIPE, text=True)
    return done.stdout.split()


def snapshot(home):
    """Every file under the user's folders that the test put there: bytes and mode."""
    files = {}
    for top in (data_dir(home), os.path.join(home, ".cache")):
        for folder, _, names in os.walk(top):
            for name in names:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                if stat.S_ISREG(st.st_mode):
                    os.chmod(path, st.st_mode | stat.S_IRUSR)
                    files[path] = (read(path), stat.S_IMODE(st.st_mode))
                    os.chmod(path, st.st_mode)
    return files


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def truncated_archive(home):
    path = os.path.join(data_dir(home), "Installed Packages", "Broken.lumarin-package")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Broken.lumarin-settings", "{\"a\": 1}" * 200)
        z.writestr("other.txt", "x" * 5000)
    data = read(path)
    write(path, data[:len(data) * 2 // 3])
    return path


def escaping_archive(home):
    path = os.path.join(data_dir(home), "Installed Packages", "Escape.lumarin-package")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("../../../../escaped.lumarin-settings", "{\"escaped\": true}")
        z.writestr("../Default/Preferences.lumarin-settings", "{\"font_size\": 40}")
        z.writestr("fine.txt", "fine")
    return path


def random_startup_cache(home):
    path = os.path.join(cache_dir(home), "Default", "Startup.cache")
    write(path, bytes(random.Random(7).getrandbits(8) for _ in range(4096)))
    return path


def unparsable_preferences(home):
    path = os.path.join(data_dir(home), "Packages", "User", "Preferences.lumarin-settings")
    write(path, b"{\"font_size\": 12,, \"theme\": ")
    return path


def unreadable_preferences(home):
    path = os.path.join(data_dir(home), "Packages", "User", "Preferences.lumarin-settings")
    write(path, b"{\"font_size\": 13}\n", mode=0)
    return path


def broken_keymap(home):
    path = os.path.join(data_dir(home), "Packages", "User", "Default.lumarin-keymap")
    write(path, b"[ {\"keys\": [\"ctrl+k\"], \"command\": \"exit\" ")
    return path


# Starts, each with its damaging steps and whether the log must name the file (a mode-000 file is
# readable by root, which some test machines run as).
DAMAGE = [
    ("damaged_files", [(truncated_archive, True), (escaping_archive, False),
                       (random_startup_cache, True), (unparsable_preferences, True),
                       (broken_keymap, True)]),
    ("unreadable_preferences_and_about", [(unreadable_preferences, os.geteuid() != 0)]),
]


def check_damaged_starts(program, root, out_dir):
    for name, damages in DAMAGE:
        print("case " + name, flush=True)
        home = fresh_home(root, name)
        named = [(damage(home), must) for damage, must in damages]
        startup_cache = os.path.join(cache_dir(home), "Default", "Startup.cache")
        before = snapshot(home)
        run = Program(program, home, out_dir, name)
        if not run.wait_for_window():
            run.proc.kill()
            run.proc.wait()
            continue
        if name.endswith("_and_about"):
            check_about(run, out_dir)
        code = run.exit_by_menu()
        if code != 0:
            fail("%s: File > Exit ended with %r" % (name, code))
        log = run.text()
        for path, must in named:
            if must and os.path.basename(path) not in log:
                fail("%s: the log does not name %s" % (name, os.path.relpath(path, home)))
        if "shutdown" not in log:
            fail("%s: no shutdown line" % name)
        after = snapshot(home)
        for f, (data, mode) in before.items():
            if f == startup_cache:
                if f in after and not after[f][0].startswith(b"\xce\xca\x6e\x55"):
                    fail("%s: the start-up cache was not written again" % name)
            elif f not in after:
                fail("%s: %s was removed" % (name, f))
            elif after[f] != (data, mode):
                fail("%s: %s changed" % (name, f))
        if os.path.exists(os.path.join(root, "escaped.lumarin-settings")) or \
                os.path.exists(os.path.join(home, "escaped.lumarin-settings")):
            fail("%s: an archive member was written outside" % name)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False)


def region_differs(a, b, box):
    """Whether two screenshots differ inside box (x0, y0, x1, y1): compare's pixel count."""
    x0, y0, x1, y1 = box
    crop = "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0)
    done = subprocess.run(["compare", "-metric", "AE", a + "[" + crop + "]", b + "[" + crop + "]",
                           "null:"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        return int(float(done.stderr.split()[0])) > 0
    except (ValueError, IndexError):
        fail("compare said %r" % done.stderr)
        return False


def check_about(run, out_dir):
    """Help > About in a running program; leaves it running with no menu open. The regions
    compared start below the tab strip and the first line of text, where the caret blinks."""
    subprocess.run(["xdotool", "windowmove", "--sync", run.window, "0", "0"])
    time.sleep(0.5)
    plain = os.path.join(out_dir, "about_0_plain.png")
    screenshot(plain)
    # Help > About: F10 opens File, Left wraps to Help, Up selects its last item.
    run.focus()
    for key in ("F10", "Left", "Up", "Return"):
        subprocess.run(["xdotool", "key", key])
        time.sleep(0.3)
    deadline = time.monotonic() + WAIT_S
    about = []
    while not about and time.monotonic() < deadline:
        about = find_windows("^Lumarin Text$")
        time.sleep(0.2)
    if not about:
        fail("Help > About showed no window")
        return
    time.sleep(1)
    shown = os.path.join(out_dir, "about_1_shown.png")
    screenshot(shown)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", about[0]],
                              stdout=subprocess.PIPE, text=True).stdout
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    if values.get("WIDTH") != "325":
        fail("the about window is %s wide, not 325" % values.get("WIDTH"))
    # Its content's preferred height: the title, the version line, the spacing and margins.
    if values.get("HEIGHT") != "77":
        fail("the about window is %s tall, not 77" % values.get("HEIGHT"))
    if not region_differs(plain, shown, (0, 80, 800, 600)):
        fail("the about window does not show over the editor window")
    # A click on the editor window's File menu while the dialog shows opens nothing.
    subprocess.run(["xdotool", "mousemove", "18", "12", "click", "1"])
    time.sleep(1)
    clicked = os.path.join(out_dir, "about_2_clicked.png")
    screenshot(clicked)
    if region_differs(shown, clicked, (0, 80, 200, 300)):
        fail("the editor window took a click while the about window showed")
    subprocess.run(["xdotool", "windowfocus", "--sync", about[0]])
    subprocess.run(["xdotool", "key", "Escape"])
    deadline = time.monotonic() + WAIT_S
    while find_windows("^Lumarin Text$") and time.monotonic() < deadline:
        time.sleep(0.2)
    if find_windows("^Lumarin Text$"):
        fail("Escape did not close the about window")
    time.sleep(0.5)
    closed = os.path.join(out_dir, "about_3_closed.png")
    screenshot(closed)
    if region_differs(plain, closed, (0, 80, 800, 600)):
        fail("the editor window does not show as before once the about window closed")
    # The same click now opens the File menu.
    subprocess.run(["xdotool", "mousemove", "18", "12", "click", "1"])
    time.sleep(1)
    opened = os.path.join(out_dir, "about_4_file_menu.png")
    screenshot(opened)
    if not region_differs(closed, opened, (0, 80, 200, 300)):
        fail("the File menu did not open after the about window closed")
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.5)


def main():
    program = os.path.abspath(sys.argv[1])
    out_dir = os.path.abspath(sys.argv[2])
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    root = tempfile.mkdtemp(prefix="lumarin-program-")
    try:
        check_texts(program, root)
        check_damaged_starts(program, root, out_dir)
    finally:
        for folder, dirs, files in os.walk(root):
            for name in files:
                try:
                    os.chmod(os.path.join(folder, name), 0o600)
                except OSError:
                    pass
        shutil.rmtree(root, ignore_errors=True)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
