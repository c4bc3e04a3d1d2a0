#!/usr/bin/env python3
"""The shipped converted grammars on the lexer fixture's inputs.

Usage: lex_fixture_check.py SYNTAX_LEX PACKAGES_DIR FIXTURE_DIR [GRAMMAR...]

For every converted grammar (grammars.json; or those named), the grammar is read from its built
archive (PACKAGES_DIR/<package>.lumarin-package, mounted as "Packages/") and every input of the
fixture (FIXTURE_DIR/inputs/<grammar>/) is lexed by SYNTAX_LEX twice, as built and with every
pattern forced onto Oniguruma; the two must give the same tokens. Each character's scope path
must equal the reference tokenizer's (FIXTURE_DIR/expected/...), with the comparison and the
limits of syntax/lex_differential_test.py: the classes of difference where the lexer's rules
differ from the reference's by design are counted apart and printed with their shares, and any
other difference fails. The fixture was made from the same tm-grammars files, so what the
packages add (fileTypes, firstLineMatch, a display name) and drop (includes of scopes that the
reference did not load either) must change nothing; scope names the table renames ("rescoped",
"renamedScopes") compare as their upstream names. A shipped grammar without inputs fails.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "syntax"))
import lex_differential_test as differential  # noqa: E402


def check(tool, built, fixture, entry, messages):
    """Returns the number of failures of one grammar."""
    folder = os.path.join(fixture, "inputs", entry["grammar"])
    if not os.path.isdir(folder):
        messages.append("%s: no inputs in %s" % (entry["file"], folder))
        return 1
    inputs = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
    archive = os.path.join(built, entry["package"] + ".lumarin-package")
    try:
        lexed, forced = differential.lex_both(tool, archive, "Packages/" + entry["file"], inputs)
    except RuntimeError as e:
        messages.append("%s: %s" % (entry["file"], e))
        return 1
    bad = 0
    if lexed != forced:
        messages.append(differential.first_difference(entry["file"], lexed, forced))
        bad += 1
    lexed = differential.parse_lexed(lexed)
    # Scopes the table renamed compare as their upstream names.
    renamed = entry.get("renamedScopes", {})
    if renamed:
        lexed = {path: [[" ".join(renamed.get(s, s) for s in scope.split(" ")) for scope in line]
                        for line in lines] for path, lines in lexed.items()}
    coverage = {}
    chars = 0
    for path in inputs:
        base = os.path.basename(path)
        expected, events = differential.parse_expected(
            os.path.join(fixture, "expected", entry["grammar"], base + ".txt.xz"))
        ours = lexed.get(path, [])
        chars += sum(len(x) for x in ours)
        bad += differential.compare(entry["grammar"] + "/" + base, ours, expected, events,
                                    coverage, messages)
    line, failed = differential.summary(entry["file"], chars, coverage, messages)
    print(line)
    return bad + failed


def main():
    tool, built, fixture = sys.argv[1:4]
    names = sys.argv[4:]
    with open(os.path.join(HERE, "grammars.json"), encoding="utf-8") as f:
        table = [e for e in json.load(f)["grammars"] if not names or e["grammar"] in names]
    if not table:
        print("no converted grammar named %s" % " ".join(names))
        return 1
    messages = []
    total_bad = sum(check(tool, built, fixture, entry, messages) for entry in table)
    for m in messages:
        print("MISMATCH " + m)
    print("%d grammars, %d failures" % (len(table), total_bad))
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())
