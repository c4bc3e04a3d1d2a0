#!/usr/bin/env python3
"""Grapheme clusters by Python's `regex` module (\\X), Debian's python3-regex, for the editing
tests. Reads lines of hexadecimal code points separated by blanks and writes, for each, the
lengths of its clusters separated by blanks.

Usage: grapheme_oracle.py IN OUT
"""
import sys

# Debian's module first: another copy on the path may follow a newer Unicode than the system's
# unicode-data, which the editor's table is generated from.
sys.path.insert(0, "/usr/lib/python3/dist-packages")
import regex  # noqa: E402

cluster = regex.compile(r"\X")
with open(sys.argv[1], encoding="ascii") as questions, open(sys.argv[2], "w") as answers:
    for line in questions:
        text = "".join(chr(int(h, 16)) for h in line.split())
        answers.write(" ".join(str(len(m)) for m in cluster.findall(text)) + "\n")
