#!/usr/bin/env python3
"""Sessions and one instance, as a person meets them: the editor program under Xvfb in fresh
homes, driven with xdotool (helpers in lumarin_scenario.py), quit through File > Exit, killed with
SIGKILL, started again.

- Hot exit: an untitled sheet and a file with unsaved text (three carets, scrolled to its end)
  quit without a question; the file on disk keeps its bytes; the session file is 0600 in a 0700
  folder and no auto-save is left. The next start shows the same window pixel for pixel, both
  texts byte for byte (through the clipboard), marked modified, with the three carets.
- Crash: after an edit the auto-save (its delay shortened by a setting) is written; SIGKILL; a
  clean file deleted meanwhile has lost its sheet at the next start, the unsaved texts are back.
- Damaged session: a session file cut short starts one empty window, the file moved aside whole
  with one log line.
- One instance: a second `lumarin b.txt c.txt:3:2` exits 0 at once and the first window shows
  both, the caret at line 3, column 2; `--wait` returns once both its files are closed; a stopped
  first instance makes the second exit 1 with "the running instance does not answer"; after a
  SIGKILL the stale socket does not stop the next start; "--multiinstance" and a copy of the
  program in another folder start processes of their own. As root: the editor run as nobody
  refuses a connection from root, and opens nothing.

Usage: lumarin_session_scenarios.py LUMARIN OUTDIR   (run under xvfb-run)
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lumarin_scenario import (Editor, clipboard, environment, fail, failures,  # noqa: E402
                              find_windows, read_bytes, runtime_folder, set_clipboard,
                              stop_clipboard_owners, wait_until)

PROGRAM = sys.argv[1]
OUT = sys.argv[2]
LONG_TEXT = b"".join(b"line %d\n" % i for i in range(200))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def state_dir(home):
    return os.path.join(home, ".config", "Lumarin Text 3", "Local")


def session_path(home, name="Session.lumarin_session"):
    return os.path.join(state_dir(home), name)


def copied_text(editor, what):
    """ctrl+a ctrl+c, then the clipboard's bytes once they changed from a marker."""
    marker = b"\x01marker %f" % time.monotonic()
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=marker, timeout=10)
    editor.key("ctrl+a", "ctrl+c")
    return wait_until(lambda: (lambda c: c if c not in (None, marker) else None)(clipboard()),
                      what + ": ctrl+c to fill the clipboard")


def same_pixels(a, b):
    """The share of equal pixels of two screenshots of the same size."""
    if (a.width, a.height) != (b.width, b.height):
        return 0.0
    n = a.width * a.height
    equal = sum(1 for i in range(0, n * 3, 3) if a.data[i:i + 3] == b.data[i:i + 3])
    return equal / n


def hot_exit(root):
    print("case hot exit", flush=True)
    home = os.path.join(root, "hot")
    os.makedirs(home)
    long_file = os.path.join(home, "long.txt")
    clean_file = os.path.join(home, "clean.txt")
    write(long_file, LONG_TEXT)
    write(clean_file, b"clean\n")
    user = os.path.join(home, ".config", "Lumarin Text 3", "Packages", "User")
    os.makedirs(user)
    write(os.path.join(user, "Preferences.lumarin-settings"),
          b'{"auto_save_session_delay_ms": 1000}\n')

    editor = Editor(PROGRAM, [clean_file, long_file], root, "hot")
    try:
        if not editor.wait_for_window(r"long\.txt - Lumarin Text$"):
            return
        # File > New File: an untitled sheet.
        editor.key("F10")
        time.sleep(0.5)
        editor.key("Down")
        time.sleep(0.3)
        editor.key("Return")
        editor.wait_for_title(r"^untitled - Lumarin Text$|^Lumarin Text$", "a new file")
        # The text beyond ASCII pasted, the rest typed: xdotool types a character beyond ASCII
        # through a scratch keycode it unbinds at once, and under load the program may look the
        # key up after the unbinding and get nothing. The empty sheet is marked modified once the
        # paste has landed.
        pasted = "untitled h\u00e9llo\tsecond line \u65e5."
        set_clipboard(pasted.encode())
        editor.key("ctrl+v")
        editor.wait_for_title(r"\u2022 - Lumarin Text$", "the untitled sheet modified")
        stop_clipboard_owners()
        editor.type(" typed")
        untitled = (pasted + " typed").encode()
        got = copied_text(editor, "untitled text")
        if got != untitled:
            fail("the untitled sheet holds %r, pasted and typed %r" % (got, untitled))
            untitled = got or untitled
        editor.key("ctrl+Prior")
        editor.wait_for_title(r"long\.txt - Lumarin Text$", "back to long.txt")
        editor.key("ctrl+End")
        editor.type("tail")
        editor.key("ctrl+alt+Up", "ctrl+alt+Up")
        editor.type("#")
        editor.wait_for_title(r"long\.txt \u2022 - Lumarin Text$", "long.txt modified")
        lines = LONG_TEXT.split(b"\n")
        expected_long = b"\n".join(lines[:198] + [b"line# 198", b"line# 199", b"tail#"])
        # Two groups, the first focused; and the recent order long.txt, clean.txt, untitled
        # (the tab order is clean.txt, long.txt, untitled).
        editor.key("alt+shift+2")
        time.sleep(0.5)
        editor.key("ctrl+1")
        editor.key("ctrl+Prior")
        editor.wait_for_title(r"clean\.txt - Lumarin Text$", "clean.txt focused")
        editor.key("ctrl+Next")
        editor.wait_for_title(r"long\.txt \u2022 - Lumarin Text$", "long.txt focused again")
        time.sleep(1)
        before = editor.screenshot("before_quit")
        status = editor.exit_by_menu()
        if status != 0:
            fail("File > Exit with unsaved text ended with %r" % status)
        if find_windows("Save Changes"):
            fail("hot exit asked about saving")
    finally:
        editor.stop()
    if read_bytes(long_file) != LONG_TEXT:
        fail("hot exit changed long.txt on disk")
    session = session_path(home)
    if not os.path.exists(session):
        fail("no session file after the quit")
        return
    mode = stat.S_IMODE(os.stat(session).st_mode)
    folder_mode = stat.S_IMODE(os.stat(state_dir(home)).st_mode)
    if mode != 0o600 or folder_mode != 0o700:
        fail("session file mode %o in a folder of mode %o" % (mode, folder_mode))
    if os.path.exists(session_path(home, "Auto Save Session.lumarin_session")):
        fail("the auto-save was left beside the quit's session")
    with open(session, encoding="utf-8") as f:
        written = json.load(f)
    groups = written["windows"][0].get("groups", [])
    if len(groups) != 2:
        fail("the session holds %d groups, the window had 2" % len(groups))

    print("case hot exit restart", flush=True)
    editor = Editor(PROGRAM, [], root, "hot", log_name="hot_restart")
    try:
        if not editor.wait_for_window("long\\.txt \u2022 - Lumarin Text$"):
            return
        # The caret may blink between the two shots: three carets of two pixels' width.
        state = {}

        def restored_as_quit():
            state["after"] = editor.screenshot("after_restart")
            state["share"] = same_pixels(before, state["after"])
            return state["share"] >= 0.998
        wait_until(restored_as_quit, "the window as it was quit", wait=30, step=1)
        after, share = state["after"], state["share"]
        print("equal pixels after the restart: %.4f" % share)
        if share < 0.998:
            fail("the restored window differs from the one quit: %.4f equal (%s, %s)"
                 % (share, before.path, after.path))
        editor.type("@")
        at_carets = expected_long.replace(b"line# 198", b"line#@ 198").replace(
            b"line# 199", b"line#@ 199").replace(b"tail#", b"tail#@")
        got = copied_text(editor, "long.txt restored")
        if got != at_carets:
            fail("long.txt after the restart and '@' at its carets: %r" % got[-80:])
        # The recent order came back: the sheet before long.txt in it is clean.txt, not the
        # untitled one beside it.
        editor.key("ctrl+Tab")
        editor.wait_for_title(r"clean\.txt - Lumarin Text$", "clean.txt next in the recent order")
        editor.key("ctrl+Tab")
        editor.wait_for_title(r"long\.txt \u2022 - Lumarin Text$", "back to long.txt")
        editor.key("ctrl+Next")
        editor.wait_for_title(r"^untitled.* \u2022 - Lumarin Text$", "the untitled sheet restored")
        got = copied_text(editor, "untitled restored")
        if got != untitled:
            fail("the untitled text came back as %r, expected %r" % (got, untitled))

        print("case crash after the auto-save", flush=True)
        auto_save = session_path(home, "Auto Save Session.lumarin_session")
        editor.key("ctrl+End")
        editor.type(" more")
        untitled += b" more"

        def auto_saved():
            try:
                with open(auto_save, encoding="utf-8") as f:
                    return "more" in f.read()
            except (OSError, ValueError):
                return False
        wait_until(auto_saved, "the auto-save with the last edit")
        editor.proc.send_signal(signal.SIGKILL)
        editor.proc.wait()
    finally:
        editor.stop()
    os.remove(clean_file)
    editor = Editor(PROGRAM, [], root, "hot", log_name="hot_crash")
    try:
        if not editor.wait_for_window("\u2022 - Lumarin Text$"):
            return
        # Each ctrl+Next shows another sheet: its title, waited for.
        titles = {editor.title()}
        for _ in range(3):
            shown = editor.title()
            editor.key("ctrl+Next")
            wait_until(lambda: editor.title() != shown, "ctrl+Next to show the next sheet", wait=10)
            titles.add(editor.title())
        if any("clean.txt" in t for t in titles):
            fail("the deleted clean file's sheet stayed: %r" % titles)
        if not any("long.txt \u2022" in t for t in titles):
            fail("the modified long.txt did not come back: %r" % titles)
        while not editor.title().startswith("untitled"):
            editor.key("ctrl+Next")
            if not wait_until(lambda: editor.title() in titles, "a sheet", wait=10):
                break
            if len(titles) > 5:
                break
        got = copied_text(editor, "untitled after the crash")
        if got != untitled:
            fail("after SIGKILL the untitled text is %r, expected %r" % (got, untitled))
        status = editor.exit_by_menu()
        if status != 0:
            fail("the last exit ended with %r" % status)
    finally:
        editor.stop()


def damaged(root):
    print("case damaged session", flush=True)
    home = os.path.join(root, "damaged")
    os.makedirs(state_dir(home))
    cut = b'{"windows": [{"buffers": [{"contents": "unsaved te'
    write(session_path(home), cut)
    editor = Editor(PROGRAM, [], root, "damaged")
    try:
        if not editor.wait_for_window(r"Lumarin Text$"):
            return
        log = editor.log_text()
        if log.count("moved aside to: ") != 1:
            fail("the damaged session was not reported once:\n" + log[-2000:])
        asides = [n for n in os.listdir(state_dir(home)) if ".damaged-" in n]
        if len(asides) != 1 or read_bytes(os.path.join(state_dir(home), asides[0])) != cut:
            fail("the damaged session's bytes were not kept aside: %r" % asides)
        editor.exit_by_menu()
    finally:
        editor.stop()


def run_second(home, args, wait=10):
    """A later launch in the same home: (exit status, seconds, stderr)."""
    start = time.monotonic()
    done = subprocess.run([PROGRAM] + args, env=environment(home), cwd=home,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    return done.returncode, time.monotonic() - start, done.stderr.decode("utf-8", "replace")


def one_instance(root):
    print("case one instance", flush=True)
    home = os.path.join(root, "one")
    os.makedirs(home)
    for name, text in (("a.txt", b"a\n"), ("b.txt", b"b\n"), ("c.txt", b"12345\n12345\n12345\n"),
                       ("d.txt", b"d\n"), ("e.txt", b"e\n")):
        write(os.path.join(home, name), text)
    first = Editor(PROGRAM, ["a.txt"], root, "one")
    try:
        if not first.wait_for_window(r"a\.txt - Lumarin Text$"):
            return
        status, took, err = run_second(home, ["b.txt", "c.txt:3:2"])
        # How fast it returns is measured, not checked: timed tests fail on a loaded machine.
        print("second launch: %d after %.2f s" % (status, took))
        if status != 0:
            fail("the second launch ended with %d after %.2f s: %s" % (status, took, err))
        if first.wait_for_title(r"c\.txt - Lumarin Text$", "c.txt in the first window"):
            first.type("Z")
            first.key("ctrl+s")
            first.wait_for_file(os.path.join(home, "c.txt"), b"12345\n12345\n1Z2345\n",
                                "the caret at line 3, column 2")
            first.key("ctrl+Prior")
            first.wait_for_title(r"b\.txt - Lumarin Text$", "b.txt in the first window")

        print("case --wait", flush=True)
        waiter = subprocess.Popen([PROGRAM, "--wait", "d.txt", "e.txt"], env=environment(home),
                                  cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if first.wait_for_title(r"e\.txt - Lumarin Text$", "e.txt from the waiting launch"):
            first.key("ctrl+w")
            first.wait_for_title(r"d\.txt - Lumarin Text$", "d.txt after closing e.txt")
            time.sleep(1)
            if waiter.poll() is not None:
                fail("--wait returned with one of its files still open")
            first.key("ctrl+w")
        try:
            if waiter.wait(timeout=30) != 0:
                fail("--wait ended with %r" % waiter.returncode)
        except subprocess.TimeoutExpired:
            fail("--wait did not return once both files were closed")
            waiter.kill()

        print("case a stopped instance", flush=True)
        first.proc.send_signal(signal.SIGSTOP)
        status, took, err = run_second(home, ["x.txt"])
        first.proc.send_signal(signal.SIGCONT)
        print("launch beside a stopped instance: %d after %.2f s" % (status, took))
        if status != 1 or "the running instance does not answer" not in err:
            fail("beside a stopped instance the launch ended with %d: %r" % (status, err))

        print("case uid check", flush=True)
        refused_by_uid(root)

        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
    finally:
        first.stop()

    print("case stale socket", flush=True)
    sockets = [n for n in os.listdir(os.path.join(runtime_folder(home), "lumarin-text"))
               if n.endswith(".sock")]
    if not sockets:
        fail("no socket was left by the killed instance to test against")
    again = Editor(PROGRAM, ["b.txt"], root, "one", "one_again")
    others = []
    try:
        if not again.wait_for_window(r"b\.txt - Lumarin Text$"):
            return
        print("case separate processes", flush=True)
        multi = Editor(PROGRAM, ["--multiinstance", "d.txt"], root, "one", "one_multi")
        others.append(multi)
        copy_dir = os.path.join(root, "copy")
        os.makedirs(copy_dir)
        program_copy = os.path.join(copy_dir, os.path.basename(PROGRAM))
        os.link(PROGRAM, program_copy)
        os.symlink(os.path.join(os.path.dirname(PROGRAM), "Packages"),
                   os.path.join(copy_dir, "Packages"))
        copied = Editor(program_copy, ["e.txt"], root, "one", "one_copy")
        others.append(copied)
        for e, name in ((multi, "d"), (copied, "e")):
            if not wait_until(lambda e=e: e.proc.poll() is not None or "first frame: " in
                              e.log_text(), "a window of its own"):
                continue
            if e.proc.poll() is not None:
                fail("%s.txt's launch ended with %r instead of running on its own"
                     % (name, e.proc.returncode))
        if again.title().startswith(os.path.join(home, "d.txt")):
            fail("--multiinstance handed its file to the running instance")
    finally:
        for e in others + [again]:
            e.stop()


def refused_by_uid(root):
    """As root: the editor run as nobody takes no connection from root."""
    if os.geteuid() != 0:
        print("not root: the uid check is covered only as root")
        return
    import pwd
    import socket
    nobody = pwd.getpwnam("nobody")
    home = os.path.join(root, "nobody")
    os.makedirs(home)
    write(os.path.join(home, "n.txt"), b"n\n")
    env = environment(home)
    run = runtime_folder(home)
    # The X server's cookie, readable by nobody.
    if env.get("XAUTHORITY"):
        cookie = os.path.join(root, "nobody.Xauthority")
        shutil.copyfile(env["XAUTHORITY"], cookie)
        os.chown(cookie, nobody.pw_uid, nobody.pw_gid)
        env["XAUTHORITY"] = cookie
    for top in (home, run):
        for dirpath, dirnames, filenames in os.walk(top):
            for n in [dirpath] + [os.path.join(dirpath, f) for f in filenames]:
                os.chown(n, nobody.pw_uid, nobody.pw_gid)
    os.chmod(root, 0o755)
    log_path = os.path.join(root, "nobody.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 PROGRAM, "n.txt"], env=env, cwd=home, stdout=log, stderr=log)
    try:
        def log_text():
            return read_bytes(log_path).decode("utf-8", "replace")
        if not wait_until(lambda: proc.poll() is not None or "first frame: " in log_text(),
                          "the editor run as nobody"):
            return
        if proc.poll() is not None:
            fail("the editor run as nobody ended with %r:\n%s" % (proc.returncode, log_text()))
            return
        folder = os.path.join(run, "lumarin-text")
        socks = [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".sock")]
        if len(socks) != 1:
            fail("the editor run as nobody has no socket: %r" % os.listdir(folder))
            return
        blob = b"\x07\x00\x00\x00" + b"\x01\x00\x00\x00" + b"\x0a\x00\x00\x00/etc/hosts" + \
            b"\x00\x00\x00\x00" * 3 + b"\x00\x01" + b"\x00" * 7
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect(socks[0])
        try:
            s.sendall(len(blob).to_bytes(4, "little") + blob)
            answer = s.recv(1)
        except OSError:
            answer = b""
        s.close()
        if answer != b"":
            fail("the editor run as nobody answered root with %r" % answer)
        if not wait_until(lambda: "refused a connection from user 0" in log_text(),
                          "the refusal in the log", wait=20):
            return
        time.sleep(1)
        if "hosts" in log_text() or any("hosts" in t for t in
                                        [subprocess.run(["xdotool", "getwindowname", w],
                                                        stdout=subprocess.PIPE, text=True).stdout
                                         for w in find_windows("Lumarin Text")]):
            fail("the refused connection opened its file")
    finally:
        proc.kill()
        proc.wait()


def main():
    if os.path.exists(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    cases = sys.argv[3:] or ["hot_exit", "damaged", "one_instance"]
    for case in cases:
        globals()[case](OUT)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
