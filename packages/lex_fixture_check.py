#!/usr/bin/env python3
"""The shipped converted grammars on the lexer fixture's inputs.

Usage: lex_fixture_check.py SYNTAX_LEX PACKAGES_DIR FIXTURE_DIR

For every converted grammar (grammars.json) that the fixture has inputs for, the grammar is read
from its built archive (PACKAGES_DIR/<package>.lumarin-package, mounted as "Packages/") and every
input is lexed by SYNTAX_LEX; each character's scope path must equal the reference tokenizer's
(FIXTURE_DIR/expected/...), with the comparison of syntax/lex_differential_test.py: the classes
of difference where the lexer's rules differ from the reference's by design are counted apart,
and any other difference fails. The fixture was made from the same tm-grammars files, so what
the packages add (fileTypes, firstLineMatch, a display name) and drop (includes of scopes that
the reference did not load either) must change nothing.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "syntax"))
import lex_differential_test as differential  # noqa: E402


def main():
    tool, built, fixture = sys.argv[1:4]
    with open(os.path.join(HERE, "grammars.json"), encoding="utf-8") as f:
        table = json.load(f)["grammars"]
    total_bad = 0
    checked = 0
    messages = []
    for entry in table:
        folder = os.path.join(fixture, "inputs", entry["grammar"])
        if not os.path.isdir(folder):
            continue
        checked += 1
        inputs = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
        archive = os.path.join(built, entry["package"] + ".lumarin-package")
        run = subprocess.run([tool, archive, "Packages/" + entry["file"]] + inputs,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            messages.append("%s: syntax_lex failed: %s" % (entry["file"], run.stderr.decode()))
            total_bad += 1
            continue
        lexed = differential.parse_lexed(run.stdout.decode("utf-8"))
        coverage = {}
        chars = 0
        for path in inputs:
            base = os.path.basename(path)
            expected, events = differential.parse_expected(
                os.path.join(fixture, "expected", entry["grammar"], base + ".txt.xz"))
            ours = lexed.get(path, [])
            chars += sum(len(x) for x in ours)
            total_bad += differential.compare(entry["grammar"] + "/" + base, ours, expected,
                                              events, coverage, messages)
        covered = ", ".join("%s %d" % kv for kv in sorted(coverage.items())) or "none"
        print("%-24s %7d code points; excluded by design: %s" % (entry["file"], chars, covered))
    for m in messages:
        print("MISMATCH " + m)
    if checked == 0:
        print("no converted grammar has fixture inputs")
        return 1
    print("%d grammars, %d unexplained differences" % (checked, total_bad))
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())
