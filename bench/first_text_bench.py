#!/usr/bin/env python3
"""A small C file named on the command line in a fresh home: how soon its text shows, and how
soon it is coloured. The Release program under Xvfb, ROUNDS rounds back to back in one run, each
in a fresh home (no syntax cache yet: the C syntax is compiled cold).

With "--debug" the program logs, in seconds since the process started, its first frame ("first
frame: "), the moment the file's text arrived in the buffer ("file loaded: ") and, when the text
came before its syntax was compiled ("file syntax follows: "), the moment it was lexed with that
syntax ("file syntax: "). Otherwise the text arrived with its syntax: arrival is also the moment
it was coloured. Each round waits until the text is coloured (or 600 s).

The file is the first KiB (cut at a line end) of the project's own C sources.
Usage: bench/first_text_bench.py out/rel/app/lumarin [ROUNDS]   (re-runs itself under xvfb-run)
"""
import os
import re
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from lumarin_scenario import Editor, run_under_xvfb, wait_until  # noqa: E402


def one_kilobyte_c():
    with open(os.path.join(HERE, "..", "text", "file_load_job.cpp"), "rb") as f:
        data = f.read(1024)
    return data[:data.rfind(b"\n") + 1]


def logged(editor, key):
    m = re.search(re.escape(key) + r"([0-9.eE+-]+)", editor.log_text())
    return float(m.group(1)) if m else None


def one_round(program, root, data, round_no):
    home = "home%d" % round_no
    os.makedirs(os.path.join(root, home), exist_ok=True)
    path = os.path.join(root, home, "small.c")
    with open(path, "wb") as f:
        f.write(data)
    editor = Editor(program, ["--debug", path], root, home)
    seen = {}
    try:
        def coloured():
            loaded = logged(editor, "file loaded: ")
            if loaded is None or logged(editor, "first frame: ") is None:
                return None
            if "file syntax follows: " in editor.log_text():
                return logged(editor, "file syntax: ")
            # Both lines are written by one step of the program: a second look settles it.
            if seen.get("without"):
                return loaded
            seen["without"] = True
            return None
        done = wait_until(coloured, "the small file's text coloured", wait=600, step=0.05)
        return {"first_frame": logged(editor, "first frame: "),
                "loaded": logged(editor, "file loaded: "), "coloured": done}
    finally:
        editor.stop()


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    run_under_xvfb()
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    data = one_kilobyte_c()
    root = tempfile.mkdtemp(prefix="lumarin-first-text-")
    results = []
    with open("/proc/loadavg") as f:
        print("load before: " + f.read().strip(), flush=True)
    for r in range(rounds):
        got = one_round(program, root, data, r)
        results.append(got)
        print("round %d: first frame %s s, text arrived %s s, coloured %s s" % (
            r + 1, got["first_frame"], got["loaded"], got["coloured"]), flush=True)
    with open("/proc/loadavg") as f:
        print("load after: " + f.read().strip(), flush=True)
    print("first frame   %s s" % spread([g["first_frame"] for g in results]))
    print("text arrived  %s s" % spread([g["loaded"] for g in results]))
    print("coloured      %s s" % spread([g["coloured"] for g in results]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
