#!/usr/bin/env python3
"""A save killed with SIGKILL half-way leaves the target old or new, never a mix.

Runs save_kill_probe (its path is the first argument) on a file of SIZE_MB megabytes (200 by
default, or the second argument), kills its saving child at random moments (fixed seed), and checks
with sha256sum after each kill that the target is the old content or one of the two contents the
probe writes.
"""

import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile
import time


def probe_text(size, first):
    """The probe's text, as bytes, with `first` as its first character."""
    lines = []
    for i in range(1000):
        line = '%09d ' % i
        while len(line) < 99:
            line += chr(ord('a') + len(line) % 26)
        lines.append((line + '\n').encode())
    block = b''.join(lines)
    h = hashlib.sha256()
    written = 0
    while written < size:
        chunk = block[:size - written]
        if written == 0:
            chunk = first + chunk[1:]
        h.update(chunk)
        written += len(chunk)
    return h.hexdigest()


def sha256sum(path):
    out = subprocess.run(['sha256sum', path], check=True, capture_output=True, text=True).stdout
    return out.split()[0]


def main():
    probe = sys.argv[1]
    size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    size = size_mb * 1024 * 1024
    rounds = 4
    rng = random.Random(20261216)
    with tempfile.TemporaryDirectory(prefix='lumarin-save-kill-') as folder:
        target = os.path.join(folder, 'target.txt')

        def write_old():
            with open(target, 'wb') as f:
                line = b'old content of the file, to be replaced whole or not at all\n'
                f.write(line * (size // len(line)))

        write_old()
        old = sha256sum(target)
        new0 = probe_text(size, b'0')
        new1 = probe_text(size, b'1')
        allowed = {old: 'old', new0: 'new 0', new1: 'new 1'}

        proc = subprocess.Popen([probe, target, str(size_mb)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        assert proc.stdout.readline() == 'ready\n', 'the probe did not start'
        seen = []
        save_seconds = None
        for round_number in range(rounds):
            if round_number:
                write_old()
            proc.stdin.write('go\n')
            proc.stdin.flush()
            child = None
            started = None
            while True:
                line = proc.stdout.readline()
                assert line, 'the probe ended early'
                if line.startswith('child '):
                    child = int(line.split()[1])
                elif line.startswith('saving '):
                    now = time.monotonic()
                    if started is None:
                        started = now
                        if save_seconds is None:
                            continue  # the first round first times one whole save
                    elif save_seconds is None:
                        save_seconds = now - started
                        started = now
                    else:
                        continue
                    # Anywhere in the next save and a half: in the middle of writing, between
                    # the write and the rename, or after it.
                    time.sleep(rng.uniform(0.0, 1.5 * save_seconds))
                    os.kill(child, signal.SIGKILL)
                elif line == 'reaped\n':
                    break
            state = allowed.get(sha256sum(target))
            print('round %d (a save takes %.1f s): target is %s'
                  % (round_number, save_seconds, state or 'A MIX'))
            assert state, 'the target holds neither the old nor a new content'
            seen.append(state)
            # A killed save may leave its temporary file; it is never the target.
            for name in os.listdir(folder):
                if name != 'target.txt':
                    os.remove(os.path.join(folder, name))
        proc.stdin.write('quit\n')
        proc.stdin.flush()
        proc.wait(timeout=60)
        print('states seen:', ', '.join(seen))
    return 0


if __name__ == '__main__':
    sys.exit(main())
