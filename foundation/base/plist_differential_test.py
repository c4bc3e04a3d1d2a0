#!/usr/bin/env python3
"""Differential test of the property-list reader (parse_plist_xml) against Python's plistlib.

Usage: plist_differential_test.py VALUE_DUMP

Random trees (dict, array, strings with UTF-8, XML-special characters and white space, the empty
string, integers in the i32 range, bools) are written with plistlib.dumps as XML; value_dump
--plist must print what plistlib.loads reads. Documents holding "real", "date" or "data" elements
must fail with "Unrecognised plist element", and hand-written dicts with duplicate, missing and
empty keys with their messages. The seed is fixed, so a failure reproduces.
"""

import datetime
import json
import os
import plistlib
import random
import subprocess
import sys
import tempfile

SEED = 20240613
TREES = 300

CHARS = ["a", "Z", "0", " ", "\t", "\n", "<", ">", "&", "'", '"', "]]>", "é", "€", "中", "😀",
         "\u00a0", "&amp;", "<!--", "?>"]


def rand_string(rng):
    n = rng.choice([0, 1, 2, 5, 12])
    return "".join(rng.choice(CHARS) for _ in range(n))


def rand_tree(rng, depth):
    r = rng.random()
    if depth < 5 and r < 0.2:
        return [rand_tree(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    if depth < 5 and r < 0.4:
        return {rand_string(rng) or "k": rand_tree(rng, depth + 1) for _ in range(rng.randint(0, 4))}
    if r < 0.7:
        return rand_string(rng)
    if r < 0.9:
        return rng.choice([0, 1, -1, 2**31 - 1, -(2**31), rng.randint(-(2**31), 2**31 - 1)])
    return rng.random() < 0.5


def document(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n' + body +
            "\n</plist>\n").encode("utf-8")


def main():
    value_dump = sys.argv[1]
    rng = random.Random(SEED)
    cases = []  # (name, bytes, expected value or None, expected error prefix or None)
    for i in range(TREES):
        tree = {"root": rand_tree(rng, 0)} if i % 2 else rand_tree(rng, 0)
        data = plistlib.dumps(tree, fmt=plistlib.FMT_XML, sort_keys=bool(i % 3))
        cases.append(("tree %d" % i, data, plistlib.loads(data), None))
    for i, odd in enumerate([1.5, datetime.datetime(2020, 1, 2, 3, 4, 5), b"\x00\x01bytes"]):
        data = plistlib.dumps({"a": [1, {"b": odd}]}, fmt=plistlib.FMT_XML)
        name = {0: "real", 1: "date", 2: "data"}[i]
        cases.append((name, data, None, "Unrecognised plist element " + name))
    bad = [
        ("duplicate key", "<dict><key>a</key><true/><key>a</key><false/></dict>",
         "Duplicate key: [a]"),
        ("missing value", "<dict><key>a</key></dict>", "Expected value"),
        ("empty key", "<dict><key></key><true/></dict>", "Empty key"),
        ("value without key", "<dict><true/><true/></dict>", "Expected element key"),
    ]
    for name, body, message in bad:
        cases.append((name, document(body), None, message))

    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, case in enumerate(cases):
            f = os.path.join(tmp, "%d.plist" % i)
            with open(f, "wb") as out:
                out.write(case[1])
            files.append(f)
        out = subprocess.run([value_dump, "--plist"] + files, stdout=subprocess.PIPE)
        if out.returncode not in (0, 1):
            print("value_dump failed with status", out.returncode)
            return 1
        lines = out.stdout.decode("utf-8").split("\n")
        for (name, data, want, error), line in zip(cases, lines):
            if error is not None:
                ok = line == "error: " + error
            else:
                ok = not line.startswith("error: ") and json.loads(line) == want
            if not ok:
                failures += 1
                if failures <= 10:
                    print("MISMATCH", name, "\n--- xml:\n" + data.decode("utf-8")[:800] +
                          "\n--- expected: %r %r\n--- got: %s" % (want, error, line[:800]))
    print("checked %d documents; %d mismatches" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
