#!/usr/bin/env python3
"""A session write killed with SIGKILL at a random moment leaves the session file whole: it parses
(python's json) and holds the old or the new session, never a mix.

Runs session_write_kill_probe (its path is the first argument), which writes sessions holding an
unsaved text of 32 Mi characters (lines of 79 'x' and a LF) whose first and last characters are
'a' in one write and 'b' in the next, with the same letter in the session's settings, and kills it
at random moments (fixed seed) while it writes.
"""

import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

COUNT = 32 * 1024 * 1024
# The text between the first and the last character, as the probe makes it.
MIDDLE = ("x" * 79 + "\n") * (COUNT // 80) + "x" * (COUNT % 80)
MIDDLE = MIDDLE[1:COUNT - 1]


def main():
    probe = sys.argv[1]
    rng = random.Random(62)
    failures = []
    with tempfile.TemporaryDirectory() as state:
        session = os.path.join(state, "Session.lumarin_session")
        duration = None
        for kill in range(2):
            proc = subprocess.Popen([probe, state, str(COUNT)], stdout=subprocess.PIPE)
            # A complete write first (the first round times a second one), then a kill at a
            # random moment of the next write.
            if not proc.stdout.readline():
                failures.append("the probe wrote no session")
                break
            if duration is None:
                start = time.monotonic()
                proc.stdout.readline()
                duration = time.monotonic() - start
                print("one write of the session takes %.2f s" % duration)
            time.sleep(rng.uniform(0.0, duration))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            try:
                with open(session, encoding="utf-8") as f:
                    written = json.load(f)
                letter = written["settings"]["text"]
                text = [b["contents"] for b in written["windows"][0]["buffers"]
                        if "contents" in b][0]
            except (OSError, ValueError, KeyError, IndexError) as e:
                failures.append("kill %d: the session file does not parse: %s" % (kill, e))
                continue
            whole = letter in ("a", "b") and len(text) == COUNT and text[0] == letter and \
                text[-1] == letter and text[1:-1] == MIDDLE
            print("kill %d: the session holds %d characters, %r at both ends, %r in the settings"
                  % (kill, len(text), text[:1] + text[-1:], letter))
            if not whole:
                failures.append("kill %d: the session holds a mix" % kill)
            leftovers = [n for n in os.listdir(state) if n != "Session.lumarin_session"]
            print("kill %d: left beside it: %r" % (kill, leftovers))
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
