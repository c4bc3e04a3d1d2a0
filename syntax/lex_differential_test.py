#!/usr/bin/env python3
"""The lexer against a reference TextMate tokenizer, character by character.

Usage: lex_differential_test.py SYNTAX_LEX GRAMMAR_DIR FIXTURE_DIR [GRAMMAR...]

For every grammar with inputs in FIXTURE_DIR/inputs/<grammar>/ (or those named), the grammar (GRAMMAR_DIR/
<grammar>.json.xz) is converted by tm_grammar_check.py with capture "patterns" removed, exactly
as tools/textmate_oracle/make_expected.py converted it for the reference tokenizer, and every
input is lexed by SYNTAX_LEX twice: as built, and with every pattern forced onto Oniguruma. The
two runs must agree token for token (the own engine's pattern sets and memos agree with
Oniguruma). Every character's scope path must equal the reference's
(FIXTURE_DIR/expected/<grammar>/<input>.txt.xz), except in the classes where the lexer's rules
differ by design, each found by its detector (see tools/textmate_oracle/tokenize.js):

  empty-match, anchor-G, empty-push, escape-N-O: a difference on the code points whose match the
      class decided, as the reference's detector marked them in the line; nothing before or after
      them, and nothing on later lines (a difference that runs on is unexplained);
  name-capture: the lexer's scope path holds a capture reference ("$1", "${1:/downcase}"),
      which the reference replaces by the captured text.

The test prints each class's share of the code points. It fails on any other difference, on
classes that together excuse more than 1% of a grammar's code points, and on agreement below
99.5% of code points for whole scope paths or below 99.9% for the innermost scope.
"""

import concurrent.futures
import lzma
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAME_CAPTURE = re.compile(r"\$(\d|\{\d)")


def lex_once(tool, packages, syntax_path, inputs, options=()):
    """The tool's output as built; `options` go before the packages (--scope ...)."""
    run = subprocess.run([tool] + list(options) + [packages, syntax_path] + inputs,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        raise RuntimeError("syntax_lex failed: %s" % run.stderr.decode("utf-8", "replace"))
    return run.stdout.decode("utf-8")


def lex_both(tool, packages, syntax_path, inputs):
    """The tool's output as built and with every pattern on Oniguruma (run side by side)."""
    runs = []
    for force in (False, True):
        args = [tool] + (["--force-oniguruma"] if force else []) + [packages, syntax_path] + inputs
        runs.append(subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    outputs = []
    for run in runs:
        out, err = run.communicate()
        if run.returncode != 0:
            raise RuntimeError("syntax_lex failed: %s" % err.decode("utf-8", "replace"))
        outputs.append(out.decode("utf-8"))
    return outputs


def parse_lexed(text):
    """{input path: [per line: list of scope paths, one per code point]}"""
    files = {}
    current = None
    for line in text.split("\n"):
        if line.startswith("F "):
            current = files.setdefault(line[2:], [])
        elif line.startswith("L "):
            parts = line.split("\t")
            scopes = []
            for run in parts[1:]:
                n, scope = run.split(":", 1)
                scopes.extend([scope] * int(n))
            current.append(scopes)
    return files


def parse_expected(path):
    """(per line: list of scope paths, one per code point; {line: [(begin, end, class)]})"""
    names = {}
    lines = []
    events = {}
    with lzma.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            kind, rest = line[:1], line[2:]
            if kind == "S":
                i, scope = rest.split(" ", 1)
                names[i] = scope
            elif kind == "L":
                parts = rest.split(" ")
                scopes = []
                for run in parts[1:]:
                    if run:
                        n, i = run.split("x")
                        scopes.extend([names[i]] * int(n))
                lines.append(scopes)
            elif kind == "E":
                n, cls, col, end = rest.split(" ")
                events.setdefault(int(n), []).append((int(col), int(end), cls))
    return lines, events


def innermost(path):
    names = path.split()
    return names[-1] if names else ""


def compare(name, ours, expected, events, coverage, failures):
    """Counts code points per class ("same", "innermost" and the excused classes) into coverage;
    returns the number of unexplained differences."""
    bad = 0
    if len(ours) != len(expected):
        failures.append("%s: %d lines lexed, %d expected" % (name, len(ours), len(expected)))
        return 1
    for n, (got, want) in enumerate(zip(ours, expected)):
        if len(got) != len(want):
            failures.append("%s:%d: %d code points lexed, %d expected" %
                            (name, n + 1, len(got), len(want)))
            bad += 1
            continue
        line_events = events.get(n, [])
        for col, (a, b) in enumerate(zip(got, want)):
            if innermost(a) == innermost(b):
                coverage["innermost"] = coverage.get("innermost", 0) + 1
            if a == b:
                coverage["same"] = coverage.get("same", 0) + 1
                continue
            cls = next((c for begin, end, c in line_events if begin <= col < end), None)
            if cls is None and NAME_CAPTURE.search(a):
                cls = "name-capture"
            if cls is None:
                bad += 1
                if bad <= 5:
                    failures.append("%s:%d:%d: lexed %r, expected %r" % (name, n + 1, col + 1, a, b))
                continue
            coverage[cls] = coverage.get(cls, 0) + 1
    return bad


MAX_EXCUSED = 1.0
MIN_SAME = 99.5
MIN_INNERMOST = 99.9


def summary(label, chars, coverage, failures):
    """The report line of one grammar; appends a failure when the figures fall short. Returns
    (line, number of failed figures)."""
    same = coverage.pop("same", 0)
    inner = coverage.pop("innermost", 0)

    def share(n):
        return 100.0 * n / chars if chars else 100.0

    excused = sum(coverage.values())
    classes = ", ".join("%s %d (%.3f%%)" % (k, v, share(v)) for k, v in sorted(coverage.items()))
    line = ("%-14s %7d code points, %.3f%% as the reference, innermost scope %.3f%%; "
            "excused: %s" % (label, chars, share(same), share(inner), classes or "none"))
    failed = 0
    if share(excused) > MAX_EXCUSED:
        failures.append("%s: the excused classes cover %.3f%% of the code points (at most %.1f%%)"
                        % (label, share(excused), MAX_EXCUSED))
        failed += 1
    if share(same) < MIN_SAME or share(inner) < MIN_INNERMOST:
        failures.append("%s: %.3f%% of the code points as the reference (at least %.1f%%), "
                        "innermost scope %.3f%% (at least %.1f%%)"
                        % (label, share(same), MIN_SAME, share(inner), MIN_INNERMOST))
        failed += 1
    return line, failed


def first_difference(grammar, built, forced):
    a, b = built.split("\n"), forced.split("\n")
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    return ("%s: forcing Oniguruma changes the tokens:\n  built:  %s\n  forced: %s" %
            (grammar, a[i][:300] if i < len(a) else "(end)", b[i][:300] if i < len(b) else "(end)"))


def check_grammar(tool, grammars, fixture, tmp, grammar):
    """(report line, unexplained differences, failure messages) of one grammar."""
    import tm_grammar_check

    packages = os.path.join(tmp, "Packages")
    plist = os.path.join(packages, "G", grammar + ".tmLanguage")
    tm_grammar_check.convert(["--remove-capture-patterns",
                              os.path.join(grammars, grammar + ".json.xz"),
                              os.path.join(tmp, grammar + ".json"), plist])
    folder = os.path.join(fixture, "inputs", grammar)
    inputs = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
    built, forced = lex_both(tool, packages, "Packages/G/" + grammar + ".tmLanguage", inputs)
    bad = 0
    failures = []
    if built != forced:
        failures.append(first_difference(grammar, built, forced))
        bad += 1
    lexed = parse_lexed(built)
    chars = 0
    coverage = {}
    for path in inputs:
        base = os.path.basename(path)
        expected, events = parse_expected(
            os.path.join(fixture, "expected", grammar, base + ".txt.xz"))
        ours = lexed[path]
        chars += sum(len(x) for x in ours)
        bad += compare(grammar + "/" + base, ours, expected, events, coverage, failures)
    line, failed = summary(grammar, chars, coverage, failures)
    return line, bad + failed, failures


def self_test():
    """The comparison on small cases: what each class excuses, and nothing beyond it."""
    a, b = "s a ", "s b "
    cases = [
        # (lexed, expected, events, unexplained, excused by class)
        ([[a, b, b, b, b]], [[a, a, a, a, a]], {0: [(1, 3, "anchor-G")]}, 2, {"anchor-G": 2}),
        ([[a, b], [b, b]], [[a, a], [a, a]], {0: [(1, 2, "empty-match")]}, 2,
         {"empty-match": 1}),
        ([[a, "s $1.x "]], [[a, "s q.x "]], {}, 0, {"name-capture": 1}),
        ([[b, a]], [[a, a]], {0: [(1, 2, "escape-N-O")]}, 1, {}),
    ]
    failed = 0
    for n, (ours, expected, events, unexplained, excused) in enumerate(cases):
        coverage = {}
        bad = compare("case%d" % n, ours, expected, events, coverage, [])
        coverage.pop("same", None)
        coverage.pop("innermost", None)
        if bad != unexplained or coverage != excused:
            print("case %d: %d unexplained, excused %r; want %d, %r" %
                  (n, bad, coverage, unexplained, excused))
            failed += 1
    failures = []
    summary("g", 100, {"same": 98, "innermost": 100, "anchor-G": 2}, failures)
    if not any("excused" in f for f in failures):
        print("a 2%% excused share passes: %r" % failures)
        failed += 1
    failures = []
    summary("g", 1000, {"same": 996, "innermost": 998, "escape-N-O": 4}, failures)
    if len(failures) != 1 or "innermost" not in failures[0]:
        print("99.8%% innermost agreement passes: %r" % failures)
        failed += 1
    print("%d self-test failures" % failed)
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    tool, grammars, fixture = sys.argv[1:4]
    sys.path.insert(0, HERE)
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "Packages", "G"))
        names = sys.argv[4:] or sorted(os.listdir(os.path.join(fixture, "inputs")))
        # Two grammars at a time, each lexed twice side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(
                lambda g: check_grammar(tool, grammars, fixture, tmp, g), names))
    total_bad = 0
    for line, bad, _ in results:
        print(line)
        total_bad += bad
    for _, _, failures in results:
        for f in failures:
            print("MISMATCH " + f)
    print("%d unexplained differences" % total_bad)
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())
