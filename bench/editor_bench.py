#!/usr/bin/env python3
"""The editor as a person meets it: the Release program (the one the run command starts) under
Xvfb in a fresh home, driven with xdotool, ROUNDS rounds back to back in one run.

- Keystroke to frame, traced inside the program: with "--debug" the program logs, for each key
  press, the milliseconds from GTK handing it over to the end of the blit of the next paint
  ("key to frame: "). Keys are typed with `xdotool type` (letters and spaces, 25 ms apart) at
  line 10,000 of a 1 MB C file and at the end of a 100 MB C file; p50, p99 and the largest per
  round.
- The 100 MB file: the program's first frame and the moment its text has arrived (both logged in
  seconds since the process started; the first screen shows while it loads when the first comes
  before the second); whether the screen at its end is coloured once it shows the text (pixels
  near the scheme's colours of keywords, storage and comments, counted in a screenshot; 0 while
  that text is shown uncoloured); the typed text saved with ctrl+s: the file is then the old bytes followed by
  the typed text (sha256 of both, with Python's hashlib); the save's time to those bytes.
- Memory: peak RSS (VmHWM) of the program with the 100 MB file open, typed into and saved, beside
  `vim -u NONE` holding the same file (run in a pseudo terminal, measured once its start-up
  commands ran, which is after the file was read) and gedit holding it (`--standalone`, a fresh
  home; measured once its window shows and its resident size has stopped growing for 3 s, or after
  240 s; gedit is left out when it is not installed).

The files are made of the project's own C++ sources (1 MiB; the 100 MB one is that 100 times).
Usage: bench/editor_bench.py out/rel/app/lumarin [ROUNDS]   (re-runs itself under xvfb-run)
"""
import collections
import hashlib
import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from lumarin_scenario import (Editor, find_windows, run_under_xvfb, failures,  # noqa: E402
                              scheme_colours, wait_until)

TYPED = "the quick brown fox jumps over the lazy dog and then some more words follow it " * 2


def one_megabyte_c():
    sources = []
    for root, _, names in sorted(os.walk(os.path.join(HERE, "..", "foundation"))):
        sources += [os.path.join(root, n) for n in sorted(names) if n.endswith(".cpp")]
    data = b""
    for path in sources:
        with open(path, "rb") as f:
            data += f.read()
        if len(data) >= 1 << 20:
            break
    data = data[:1 << 20]
    return data[:data.rfind(b"\n") + 1]


def key_times(editor):
    return [float(m) for m in re.findall(r"key to frame: ([0-9.eE+-]+)", editor.log_text())]


def logged(editor, key):
    m = re.search(re.escape(key) + r"([0-9.eE+-]+)", editor.log_text())
    return float(m.group(1)) if m else None


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return None


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def type_and_trace(editor, what):
    """Types TYPED and waits until each of its key presses was traced to a frame."""
    before = len(key_times(editor))
    editor.focus()
    subprocess.run(["xdotool", "type", "--delay", "25", TYPED], check=True)
    got = wait_until(lambda: len(key_times(editor)) >= before + len(TYPED) and key_times(editor),
                     "the keys typed in %s to be traced" % what, wait=300)
    return (got or [])[before:before + len(TYPED)]


def run_small(program, root, data, round_no):
    home = "small%d" % round_no
    os.makedirs(os.path.join(root, home), exist_ok=True)
    path = os.path.join(root, home, "one_megabyte.c")
    with open(path, "wb") as f:
        f.write(data)
    editor = Editor(program, ["--debug", path + ":10000"], root, home)
    try:
        if not editor.wait_for_window(r"one_megabyte\.c - Lumarin Text$"):
            return None
        editor.wait_for_title(r"one_megabyte\.c - Lumarin Text$", "the 1 MB file")
        time.sleep(1)  # the caret's line comes into view once the text is laid out
        return type_and_trace(editor, "the 1 MB file")
    finally:
        editor.stop()


def coloured_pixels(editor, wait=20):
    """Pixels within 24 of the scheme's keyword, storage and comment colours in every channel
    (text is drawn smoothed) once the window shows text (pixels near the foreground colour; the
    loading bar has none), within `wait` seconds."""
    colours = scheme_colours()
    wanted = [colours[name] for name in ("Keywords", "Storage", "Comments")]

    def near(p, c):
        return all(abs(p[i] - c[i]) <= 24 for i in range(3))
    deadline = time.monotonic() + wait
    while True:
        shot = editor.screenshot("the end of the 100 MB file")
        # The text area: below the menu and tab bars, above the status bar.
        first, last = 60 * shot.width * 3, (shot.height - 24) * shot.width * 3
        counts = collections.Counter(bytes(shot.data[i:i + 3]) for i in range(first, last, 3))
        shown = any(near(p, colours["foreground"]) for p in counts)
        if shown or time.monotonic() > deadline:
            return sum(n for p, n in counts.items() if any(near(p, c) for c in wanted))
        time.sleep(0.5)


def run_big(program, root, data, round_no):
    home = "big%d" % round_no
    os.makedirs(os.path.join(root, home), exist_ok=True)
    path = os.path.join(root, home, "hundred_megabytes.c")
    big = data * 100
    with open(path, "wb") as f:
        f.write(big)
    lines = big.count(b"\n") + 1
    expected = hashlib.sha256(big + TYPED.encode()).hexdigest()
    del big
    result = {}
    editor = Editor(program, ["--debug", "%s:%d" % (path, lines)], root, home)
    try:
        if not editor.wait_for_window(r"hundred_megabytes\.c - Lumarin Text$"):
            return None
        if not wait_until(lambda: logged(editor, "file loaded: "), "the 100 MB file's text",
                          wait=600):
            return None
        result["first_frame_s"] = logged(editor, "first frame: ")
        result["loaded_s"] = logged(editor, "file loaded: ")
        time.sleep(1)  # the caret goes to the last line once the text has arrived
        result["coloured_px"] = coloured_pixels(editor)
        result["keys"] = type_and_trace(editor, "the 100 MB file")
        size = os.path.getsize(path)
        t0 = time.monotonic()
        editor.key("ctrl+s")
        if not wait_until(lambda: os.path.getsize(path) == size + len(TYPED),
                          "the 100 MB file saved", wait=300, step=0.02):
            return result
        result["save_s"] = time.monotonic() - t0
        h = hashlib.sha256()
        with open(path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                h.update(chunk)
        result["bytes_right"] = h.hexdigest() == expected
        result["rss_mb"] = peak_rss_mb(editor.proc.pid)
        return result
    finally:
        editor.stop()
        shutil.rmtree(os.path.join(root, home), ignore_errors=True)


def vim_rss_mb(root, data):
    path = os.path.join(root, "vim.c")
    with open(path, "wb") as f:
        f.write(data * 100)
    marker = os.path.join(root, "vim_ready")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("vim", ["vim", "-u", "NONE", "-N", "-n", "-c",
                          "call writefile([], '%s')" % marker, path])
    try:
        deadline = time.monotonic() + 300
        while not os.path.exists(marker) and time.monotonic() < deadline:
            try:
                os.read(fd, 65536)  # keep its terminal drained
            except OSError:
                break
        return peak_rss_mb(pid) if os.path.exists(marker) else None
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
        os.unlink(path)
        if os.path.exists(marker):
            os.unlink(marker)


def gedit_rss_mb(root, data):
    if not shutil.which("gedit"):
        return None
    home = os.path.join(root, "gedit_home")
    os.makedirs(home, exist_ok=True)
    path = os.path.join(root, "gedit_file.c")
    with open(path, "wb") as f:
        f.write(data * 100)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), GSETTINGS_BACKEND="memory",
               NO_AT_BRIDGE="1")
    proc = subprocess.Popen(["gedit", "--standalone", path], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        if not wait_until(lambda: find_windows(r"gedit_file\.c"), "gedit's window", wait=120):
            return None
        deadline = time.monotonic() + 240
        last, steady_since = None, time.monotonic()
        while time.monotonic() < deadline:
            with open("/proc/%d/status" % proc.pid) as f:
                rss = next((int(line.split()[1]) for line in f if line.startswith("VmRSS:")), 0)
            if last is None or rss > last + 1024:
                last, steady_since = rss, time.monotonic()
            elif time.monotonic() - steady_since >= 3:
                break
            time.sleep(0.25)
        return peak_rss_mb(proc.pid)
    finally:
        proc.kill()
        proc.wait()
        os.unlink(path)
        shutil.rmtree(home, ignore_errors=True)


def spread(values, fmt="%.1f"):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values),
                                                   max(values))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run_under_xvfb()
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="lumarin-editor-bench-")
    data = one_megabyte_c()
    small, big, vim, gedit = [], [], [], []
    try:
        for r in range(rounds):
            keys = run_small(program, root, data, r)
            small.append(keys or [])
            print("round %d, 1 MB: %d keys, p50 %.2f p99 %.2f max %.2f ms" % (
                r + 1, len(keys or []), percentile(keys, 50) if keys else -1,
                percentile(keys, 99) if keys else -1, max(keys) if keys else -1), flush=True)
            b = run_big(program, root, data, r) or {}
            big.append(b)
            k = b.get("keys") or []
            print("round %d, 100 MB: first frame %s s, text arrived %s s, end coloured %s px, "
                  "%d keys, p50 %.2f p99 %.2f max %.2f ms, save %s s, bytes right %s, peak RSS "
                  "%s MB" % (
                      r + 1, b.get("first_frame_s"), b.get("loaded_s"), b.get("coloured_px"),
                      len(k),
                      percentile(k, 50) if k else -1, percentile(k, 99) if k else -1,
                      max(k) if k else -1, b.get("save_s"), b.get("bytes_right"),
                      b.get("rss_mb")), flush=True)
            vim.append(vim_rss_mb(root, data))
            print("round %d, vim -u NONE peak RSS %s MB" % (r + 1, vim[-1]), flush=True)
            gedit.append(gedit_rss_mb(root, data))
            print("round %d, gedit peak RSS %s MB" % (r + 1, gedit[-1]), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print()
    print("%d rounds back to back; median (min-max)" % rounds)
    print("keystroke to frame p99, 1 MB C file     %s ms (goal < 8)" % spread(
        [percentile(k, 99) for k in small if k], "%.2f"))
    print("keystroke to frame p99, 100 MB C file   %s ms (goal < 16)" % spread(
        [percentile(b["keys"], 99) for b in big if b.get("keys")], "%.2f"))
    print("100 MB first frame                      %s s" % spread(
        [b.get("first_frame_s") for b in big], "%.2f"))
    print("100 MB text arrived                     %s s" % spread(
        [b.get("loaded_s") for b in big], "%.2f"))
    print("100 MB ctrl+s to the bytes on disk      %s s" % spread(
        [b.get("save_s") for b in big], "%.2f"))
    print("100 MB saved bytes right                %s" % [b.get("bytes_right") for b in big])
    print("peak RSS, 100 MB file: lumarin %s MB, vim -u NONE %s MB, gedit %s MB" % (
        spread([b.get("rss_mb") for b in big], "%.0f"), spread(vim, "%.0f"),
        spread(gedit, "%.0f")))
    print("load: %s" % open("/proc/loadavg").read().strip())
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
