"""The fixture-process side shared by the scripts that drive real windows under Xvfb.

A fixture program opens its windows and reports what happens to them, one line per event, on
its standard output; the script drives it with xdotool and waits for the lines it expects.
Every failed check goes through fail() into `failures`, so one run reports all of them.

Scripts elsewhere in the source tree import this by putting this file's folder on sys.path.
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Generous: the fixtures run under the sanitizers on a busy machine.
WAIT_S = 90
failures = []


def script_args(keep_prefix, fresh=False):
    """The script's arguments FIXTURE, SECOND [KEEP_DIR]: returns the fixture, the second argument
    and the folder the images are kept in (KEEP_DIR, or a new temporary one), which exists after
    this; `fresh` empties a given KEEP_DIR first."""
    keep = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix=keep_prefix)
    if fresh:
        shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep, exist_ok=True)
    return sys.argv[1], sys.argv[2], keep


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


class Fixture:
    """A running fixture program and the queue of its output lines.

    env: variables set on top of the test environment (the caller's, with settings in memory
    and no accessibility bus), after the names in `unset` are removed.
    words: expect() returns the matching line's words after the first instead of the line.
    quiet: how long settle() waits for a further line by default.
    echo: print each line as it arrives.
    Subclasses that keep state from the lines override take(), which expect() and settle() call
    for every line they read.
    """

    def __init__(self, command, env=None, unset=("GDK_DPI_SCALE",), words=False, quiet=0.5,
                 echo=False):
        full = dict(os.environ, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        for name in unset:
            full.pop(name, None)
        full.update(env or {})
        self.words = words
        self.quiet = quiet
        self.echo = echo
        self.proc = subprocess.Popen(list(command), stdout=subprocess.PIPE, text=True, env=full,
                                     errors="replace")
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if self.echo:
                print("  > " + line.rstrip("\n"), flush=True)
            self.lines.put(line.rstrip("\n"))

    def take(self, line):
        pass

    def expect(self, predicate, what, wait=WAIT_S):
        """The first line from now on for which predicate holds, or None after `wait`."""
        deadline = time.monotonic() + wait
        seen = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("timed out waiting for " + what + "; got " + repr(seen[-10:]))
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            self.take(line)
            seen.append(line)
            if predicate(line):
                return line.split()[1:] if self.words else line

    def settle(self, quiet=None):
        """Reads lines until none comes for `quiet` seconds; returns them."""
        got = []
        while True:
            try:
                line = self.lines.get(timeout=self.quiet if quiet is None else quiet)
            except queue.Empty:
                return got
            self.take(line)
            got.append(line)

    def ready_xid(self, what):
        """Waits for the fixture's "ready XID" line; returns XID, or None (the fixture closed) when
        it does not come."""
        ready = self.expect(lambda l: l.startswith("ready "), what)
        if not ready:
            self.close()
            return None
        return ready.split()[1]

    def close(self):
        self.proc.kill()
        self.proc.wait()


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def ppm_pixels(png):
    """(width, height, RGB bytes) of an image, through ImageMagick's PPM."""
    ppm = subprocess.run(["convert-im6.q16", png, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    # P6 <width> <height> <max> then RGB bytes.
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    return int(fields[1]), int(fields[2]), ppm[at + 1:]
