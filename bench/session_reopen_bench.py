#!/usr/bin/env python3
"""Reopening a session: the Release program under Xvfb, ROUNDS rounds back to back in one run.

The session: 100 small files and one file of 32 Mi - 1 characters with one character typed at its
end, unsaved (a text of 32 Mi characters, the most a session keeps), the selected sheet; written
by the program itself at File > Exit (hot exit), then copied into the state folder before each
start. The peer: the same 101 files named on the command line in a home without a session.

For both, from the program's own log (seconds since the process started, "--debug"): the first
frame, and the moment the selected sheet's text arrived ("file loaded: "); the selected sheet is
shown by the later of the two (the frame after the text's arrival follows at once). Goal: the
session's within 1.2x of the command line's.

Every round checks the restore: each of the 100 files' texts arrived (its "file loaded: " line),
the title names the big file as modified, and after File > Exit the session the program writes
again holds the same 101 files in the same order and the big text byte for byte (sha256 with
Python's hashlib, read with Python's json).

Usage: bench/session_reopen_bench.py out/rel/app/lumarin [ROUNDS]   (re-runs itself under xvfb-run)
"""
import hashlib
import json
import os
import re
import shutil
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from lumarin_scenario import Editor, run_under_xvfb, fail, failures, wait_until  # noqa: E402

FILES = 100
BIG_CHARS = (32 << 20) - 1
TYPED = "Z"
WAIT = 180


def state_dir(home):
    return os.path.join(home, ".config", "Lumarin Text 3", "Local")


def session_path(home):
    return os.path.join(state_dir(home), "Session.lumarin_session")


def make_files(folder):
    paths = []
    for i in range(FILES):
        path = os.path.join(folder, "file%03d.txt" % i)
        with open(path, "w") as f:
            f.write("file %d\n" % i + "some words on a line of the small file\n" * 20)
        paths.append(path)
    line = b"x" * 79 + b"\n"
    whole, rest = divmod(BIG_CHARS, len(line))
    big = line * whole + b"y" * rest
    path = os.path.join(folder, "big.txt")
    with open(path, "wb") as f:
        f.write(big)
    paths.append(path)
    return paths, big + TYPED.encode()


def logged(text, key, suffix=""):
    m = re.search(re.escape(key) + r"([0-9.eE+-]+)" + (" " + re.escape(suffix) if suffix else ""),
                  text)
    return float(m.group(1)) if m else None


def loaded_files(text):
    return set(re.findall(r"file loaded: [0-9.eE+-]+ (\S+)", text))


def sheets_and_big(path):
    """The files of the session's sheets in order, and the sha256 of the unsaved text."""
    with open(path, encoding="utf-8") as f:
        session = json.load(f)
    files, digest = [], None
    for window in session["windows"]:
        buffers = window.get("buffers", [])
        for group in window.get("groups", []):
            for sheet in group.get("sheets", []):
                # Sheets of files (an empty untitled sheet the window began with may stand
                # beside them).
                if sheet.get("file"):
                    files.append(sheet["file"])
        for b in buffers:
            if "contents" in b:
                digest = hashlib.sha256(b["contents"].encode("utf-8")).hexdigest()
    return files, digest


def timed_start(program, root, home, args, big_path):
    """Starts the program and waits for its first frame and the big text; returns the running
    editor and (first frame s, text arrived s), or (None, None)."""
    editor = Editor(program, ["--debug"] + args, root, home)
    got = wait_until(lambda: editor.proc.poll() is not None or (
        logged(editor.log_text(), "first frame: ") is not None and
        big_path in loaded_files(editor.log_text())), "the first frame and the big text",
        wait=WAIT, step=0.02)
    text = editor.log_text()
    if not got or editor.proc.poll() is not None:
        fail("%s: the program ended or did not show the big text:\n%s" % (home, text[-2000:]))
        editor.stop()
        return None, None
    return editor, (logged(text, "first frame: "), logged(text, "file loaded: ", big_path))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run_under_xvfb()
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="lumarin-reopen-bench-")
    files_dir = os.path.join(root, "files")
    os.makedirs(files_dir)
    paths, expected_big = make_files(files_dir)
    big_path = paths[-1]
    expected_digest = hashlib.sha256(expected_big).hexdigest()
    del expected_big
    template = os.path.join(root, "session.template")
    cli, restored = [], []
    try:
        # The session, written by the program: the 101 files opened, one character typed at the
        # end of the big one, File > Exit. This start also fills the session home's caches.
        editor, _ = timed_start(program, root, "session", paths, big_path)
        if not editor:
            return
        if not editor.wait_for_window(r"big\.txt - Lumarin Text$"):
            editor.stop()
            return
        editor.key("ctrl+End")
        editor.type(TYPED)
        editor.wait_for_title(r"big\.txt \u2022 - Lumarin Text$", "big.txt modified")
        status = editor.exit_by_menu(WAIT)
        editor.stop()
        if status != 0:
            fail("File > Exit ended with %r" % status)
            return
        shutil.copyfile(session_path(os.path.join(root, "session")), template)
        files, digest = sheets_and_big(template)
        if len(files) != FILES + 1 or digest != expected_digest:
            fail("the written session holds %d sheets, big text right: %s" % (
                len(files), digest == expected_digest))
            return
        print("session file: %d bytes, %d sheets" % (os.path.getsize(template), len(files)),
              flush=True)
        # The command line's home gets its caches from a first start too.
        editor, _ = timed_start(program, root, "cli", paths, big_path)
        if editor:
            editor.stop()

        for r in range(rounds):
            editor, times = timed_start(program, root, "cli", paths, big_path)
            if editor:
                editor.stop()
                cli.append(times)
            home = os.path.join(root, "session")
            os.makedirs(state_dir(home), exist_ok=True)
            for name in os.listdir(state_dir(home)):
                os.unlink(os.path.join(state_dir(home), name))
            shutil.copyfile(template, session_path(home))
            copied_at = os.path.getmtime(session_path(home))
            editor, times = timed_start(program, root, "session", [], big_path)
            if not editor:
                continue
            restored.append(times)
            log = editor.log_text()
            missing = [p for p in paths if p not in loaded_files(log)]
            if missing:
                fail("round %d: %d files' texts did not arrive, e.g. %s" % (
                    r + 1, len(missing), missing[:3]))
            if editor.wait_for_window(r"big\.txt"):
                if "\u2022" not in editor.title():
                    fail("round %d: the restored big.txt is not marked modified: %r" % (
                        r + 1, editor.title()))
                status = editor.exit_by_menu(WAIT)
                if status != 0:
                    fail("round %d: File > Exit ended with %r" % (r + 1, status))
            editor.stop()
            if os.path.getmtime(session_path(home)) <= copied_at:
                fail("round %d: no session was written at the exit" % (r + 1))
            again, digest = sheets_and_big(session_path(home))
            if again != files or digest != expected_digest:
                fail("round %d: the session written after the restore differs: %d sheets "
                     "(same files %s), big text right %s" % (r + 1, len(again), again == files,
                                                             digest == expected_digest))
            if not cli:
                continue
            c, s = cli[-1], times
            print("round %d: command line first frame %.3f s, big text %.3f s; session first "
                  "frame %.3f s, big text %.3f s; shown %.3f / %.3f s, ratio %.2f" % (
                      r + 1, c[0], c[1], s[0], s[1], max(c), max(s), max(s) / max(c)),
                  flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def spread(values):
        if not values:
            return "-"
        return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))
    print()
    print("%d rounds back to back, seconds since the process started; median (min-max)" % rounds)
    print("command line, 101 files:   first frame %s, big text %s, shown %s" % (
        spread([c[0] for c in cli]), spread([c[1] for c in cli]), spread([max(c) for c in cli])))
    print("session, 101 sheets:       first frame %s, big text %s, shown %s" % (
        spread([s[0] for s in restored]), spread([s[1] for s in restored]),
        spread([max(s) for s in restored])))
    ratios = [max(s) / max(c) for c, s in zip(cli, restored)]
    print("ratio session / command line, per round: %s (goal <= 1.2)" % spread(ratios))
    print("load: %s" % open("/proc/loadavg").read().strip())
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
