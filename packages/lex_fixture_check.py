#!/usr/bin/env python3
"""The shipped converted grammars on the lexer fixture's inputs.

Usage: lex_fixture_check.py [--embedded] SYNTAX_LEX PACKAGES_DIR FIXTURE_DIR [GRAMMAR...]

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

--embedded checks the inputs of FIXTURE_DIR/embedded/inputs/<grammar>/ (those grammars that have
some) against FIXTURE_DIR/embedded/expected/, with the grammars FIXTURE_DIR/embedded/grammars.json
names for <grammar> loaded beside it on both sides (each package of PACKAGES_DIR mounted as
"Packages/<package>/", each loaded grammar's scope named to SYNTAX_LEX), as the editor has them:
what a grammar includes from the others (the fenced blocks of Markdown) is compared too. Every
grammar was checked alone with every pattern on Oniguruma, so this check runs as built only.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "syntax"))
import lex_differential_test as differential  # noqa: E402


def check(tool, built, fixture, entry, messages, table=None):
    """Returns the number of failures of one grammar; `table`: every grammar loaded (--embedded)."""
    folder = os.path.join(fixture, "inputs", entry["grammar"])
    if not os.path.isdir(folder):
        messages.append("%s: no inputs in %s" % (entry["file"], folder))
        return 1
    inputs = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
    try:
        if table:
            scopes = []
            for e in table:
                scopes += ["--scope",
                           "%s=Packages/%s/%s" % (e["scopeName"], e["package"], e["file"])]
            lexed = differential.lex_once(
                tool, built, "Packages/%s/%s" % (entry["package"], entry["file"]), inputs, scopes)
            forced = lexed
        else:
            archive = os.path.join(built, entry["package"] + ".lumarin-package")
            lexed, forced = differential.lex_both(tool, archive, "Packages/" + entry["file"],
                                                  inputs)
    except RuntimeError as e:
        messages.append("%s: %s" % (entry["file"], e))
        return 1
    bad = 0
    if lexed != forced:
        messages.append(differential.first_difference(entry["file"], lexed, forced))
        bad += 1
    lexed = differential.parse_lexed(lexed)
    # Scopes the table renamed compare as their upstream names.
    renamed = dict(entry.get("renamedScopes", {}))
    for e in table or []:
        renamed.update(e.get("renamedScopes", {}))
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
    args = sys.argv[1:]
    embedded = args[:1] == ["--embedded"]
    if embedded:
        args = args[1:]
    tool, built, fixture = args[:3]
    names = args[3:]
    with open(os.path.join(HERE, "grammars.json"), encoding="utf-8") as f:
        everything = json.load(f)["grammars"]
    table = [e for e in everything if not names or e["grammar"] in names]
    if embedded:
        fixture = os.path.join(fixture, "embedded")
        if not names:
            table = [e for e in table
                     if os.path.isdir(os.path.join(fixture, "inputs", e["grammar"]))]
    if not table:
        print("no converted grammar named %s" % " ".join(names))
        return 1
    messages = []
    loaded = {}
    if embedded:
        with open(os.path.join(fixture, "grammars.json"), encoding="utf-8") as f:
            loaded = json.load(f)
    total_bad = 0
    for entry in table:
        with_others = None
        if embedded:
            named = [entry["grammar"]] + loaded.get(entry["grammar"], [])
            with_others = [e for e in everything if e["grammar"] in named]
        total_bad += check(tool, built, fixture, entry, messages, with_others)
    for m in messages:
        print("MISMATCH " + m)
    print("%d grammars, %d failures" % (len(table), total_bad))
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())
