#!/usr/bin/env python3
"""Reads the hand-off records the editor writes with Python's struct module (a reader we did not
write) and compares them with the records expected for each argument vector.

Usage: command_line_check.py DUMP_TOOL
"""
import os
import struct
import subprocess
import sys

CWD = b"/home/u/w"
FLAGS = ("debug", "hand_off", "new_window", "add", "wait", "background", "stay", "help",
         "version")


def read_record(data):
    (version,) = struct.unpack_from("<I", data, 0)
    at = 4
    lists = []
    for _ in range(4):
        (count,) = struct.unpack_from("<I", data, at)
        at += 4
        items = []
        for _ in range(count):
            (length,) = struct.unpack_from("<I", data, at)
            at += 4
            items.append(bytes(data[at:at + length]))
            at += length
        lists.append(items)
    flags = struct.unpack_from("<9B", data, at)
    at += 9
    if at != len(data):
        raise ValueError("%d bytes left over" % (len(data) - at))
    return version, lists, dict(zip(FLAGS, flags))


def flags(**on):
    f = {name: 0 for name in FLAGS}
    f["hand_off"] = 1
    f.update(on)
    return f


CASES = [
    ([], [[], [], [], []], flags()),
    ([b"a.c", b"p.lumarin-project", b"w.lumarin-workspace"],
     [[CWD + b"/a.c"], [CWD + b"/p.lumarin-project"], [CWD + b"/w.lumarin-workspace"], []],
     flags()),
    ([b"--multiinstance", b"-nw", b"--command", b'set_user_setting {"setting": "x"}'],
     [[], [], [], [b'set_user_setting {"setting": "x"}']],
     flags(hand_off=0, new_window=1, wait=1)),
    ([b"/home/x", b"/", b"dir/", b"caf\xe9 \xff.txt"],
     [[b"/home/x", b"/", CWD + b"/dir", CWD + b"/caf\xe9 \xff.txt"], [], [], []], flags()),
    ([b"-hv", b"--stay", b"--background", b"--add", b"--debug"], [[], [], [], []],
     flags(help=1, version=1, stay=1, background=1, add=1, debug=1)),
]


def main():
    tool = sys.argv[1]
    failures = 0
    for args, lists, expected_flags in CASES:
        out = subprocess.run([os.fsencode(tool), CWD] + args, check=True,
                             stdout=subprocess.PIPE).stdout
        version, got_lists, got_flags = read_record(out)
        if version != 7 or got_lists != lists or got_flags != expected_flags:
            failures += 1
            print("FAIL", args, version, got_lists, got_flags)
    default = subprocess.run([tool, "/"], check=True, stdout=subprocess.PIPE).stdout
    if len(default) != 29:
        failures += 1
        print("FAIL default record is %d bytes" % len(default))
    print("%d records read back, %d failures" % (len(CASES) + 1, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
