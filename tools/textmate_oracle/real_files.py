#!/usr/bin/env python3
"""The shipped grammars against the reference tokenizer on real files of this machine.

Usage (with the node packages installed: `npm ci` in this folder):
    real_files.py SYNTAX_LEX PACKAGES_DIR [--budget BYTES] [--embedded] [GRAMMAR...]

For each grammar of packages/grammars.json (or those named) that this machine has files of
(system headers, Python modules, shell scripts in /usr/bin, Makefiles under /usr/share, the
oracle's own node packages, ...), a sample of files up to BYTES (default 300000) per grammar is
lexed by SYNTAX_LEX with the built package (PACKAGES_DIR/<package>.lumarin-package) and by
tokenize.js on the same tm-grammars grammar (converted as make_expected.py converts it), and
compared code point by code point as syntax/lex_differential_test.py does. Prints per grammar
the files, code points, exact and innermost agreement and the excused classes, and the first
differences. Not a test: the files move with the machine.

--embedded loads every grammar of the table on both sides (PACKAGES_DIR/*.lumarin-package, each
grammar's scope named to SYNTAX_LEX; the other converted grammars given to tokenize.js), as an
editor with the shipped packages does, so that the languages a grammar includes (CSS and
JavaScript in HTML, fenced blocks in Markdown, ...) are compared too. Without it each grammar is
loaded alone on both sides and its includes of other grammars find nothing.
"""

import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "syntax"))
sys.path.insert(0, os.path.join(ROOT, "packages"))
import lex_differential_test as differential  # noqa: E402
import json  # noqa: E402


def shell_scripts():
    out = []
    for path in sorted(glob.glob("/usr/bin/*")):
        try:
            with open(path, "rb") as f:
                first = f.readline(200)
        except OSError:
            continue
        if first.startswith(b"#!") and (first.rstrip().endswith((b"/sh", b"/bash", b" sh",
                                                                  b" bash"))):
            out.append(path)
    return out


# grammar -> glob patterns (or a function) of candidate files
SOURCES = {
    "c": ["/usr/include/*.h", "/usr/include/*/*.h"],
    "cpp": ["/usr/include/c++/*/bits/*.h", "/usr/include/c++/*/*"],
    "python": ["/usr/lib/python3.*/*.py", "/usr/lib/python3.*/*/*.py"],
    "shellscript": shell_scripts,
    "make": ["/usr/share/**/Makefile", "/usr/share/**/*.mk", "/usr/lib/postgresql/**/*.mk"],
    "cmake": ["/usr/share/cmake-*/Modules/*.cmake"],
    "javascript": [os.path.join(HERE, "node_modules/**/*.js"), "/usr/lib/node_modules/npm/**/*.js",
                   "/usr/share/javascript/**/*.js"],
    "typescript": [os.path.join(HERE, "node_modules/**/*.d.ts")],
    "xml": ["/etc/xml/*.xml", "/usr/share/xml/**/*.xml", "/etc/**/*.xml"],
    "html": ["/usr/share/doc/**/*.html"],
    "css": ["/usr/share/**/*.css"],
    "markdown": ["/usr/share/doc/**/*.md"],
    "sql": ["/usr/share/postgresql/*/extension/*.sql"],
    "ini": ["/usr/share/postgresql/*/*.sample", "/etc/*.conf"],
    "lua": ["/usr/share/**/*.lua"],
    "diff": ["/usr/share/**/*.patch", "/usr/share/**/*.diff"],
    "rust": ["/root/.rustup/toolchains/*/lib/rustlib/src/rust/library/core/src/*.rs"],
    "go": ["/usr/lib/go*/src/*/*.go"],
    "java": ["/usr/share/**/*.java"],
    "docker": ["/usr/share/**/Dockerfile"],
}


def candidates(grammar):
    source = SOURCES.get(grammar, [])
    if callable(source):
        return source()
    found = set()
    for pattern in source:
        for path in glob.glob(pattern, recursive=True):
            if os.path.isfile(path) and not os.path.islink(path):
                found.add(path)
    return sorted(found)


# The lexer leaves a line of more than this many code points unmatched, in the scope it starts
# in (minified scripts), so such files say nothing about the grammar and are not sampled.
MAX_LEXED_LINE = 16384
skipped_long_lines = {}


def readable(path, grammar=None):
    try:
        with open(path, "rb") as f:
            data = f.read()
        text = data.decode("utf-8")
    except (OSError, UnicodeDecodeError):
        return False
    if b"\r" in data or b"\0" in data:
        return False
    if any(len(line) > MAX_LEXED_LINE for line in text.split("\n")):
        skipped_long_lines[grammar] = skipped_long_lines.get(grammar, 0) + 1
        return False
    return True


def sample(paths, budget, grammar=None):
    """Every k-th file, spread over the list, up to `budget` bytes (files over a third of it
    skipped)."""
    usable = [p for p in paths if 0 < os.path.getsize(p) <= budget // 3]
    chosen = []
    total = 0
    if not usable:
        return chosen
    step = max(1, len(usable) // 40)
    for i in range(0, len(usable), step):
        p = usable[i]
        if total >= budget or not readable(p, grammar):
            continue
        chosen.append(p)
        total += os.path.getsize(p)
    return chosen


def converted(grammar, tmp):
    """The reference's JSON of `grammar` (converted once)."""
    json_path = os.path.join(tmp, grammar + ".json")
    if not os.path.exists(json_path):
        subprocess.check_call([sys.executable, os.path.join(ROOT, "syntax", "tm_grammar_check.py"),
                               "--convert", "--remove-capture-patterns",
                               os.path.join(ROOT, "syntax", "testdata", "tm-grammars",
                                            grammar + ".json.xz"),
                               json_path, os.path.join(tmp, grammar + ".tmLanguage")])
    return json_path


def run_grammar(tool, packages, entry, budget, tmp, table=None):
    """`table`: every grammar loaded on both sides (--embedded); None: this one alone."""
    grammar = entry["grammar"]
    inputs = sample(candidates(grammar), budget, grammar)
    if not inputs:
        return "%-12s no files on this machine" % grammar, []
    json_path = converted(grammar, tmp)
    out_dir = os.path.join(tmp, grammar)
    os.makedirs(out_dir)
    others = []
    if table:
        for e in table:
            if e is not entry:
                others += ["--with", converted(e["grammar"], tmp)]
    subprocess.check_call(["node", os.path.join(HERE, "tokenize.js"), "expect-many", json_path,
                           out_dir] + others + inputs)
    if table:
        scopes = []
        for e in table:
            scopes += ["--scope", "%s=Packages/%s/%s" % (e["scopeName"], e["package"], e["file"])]
        command = [tool] + scopes + [packages, "Packages/%s/%s" % (entry["package"], entry["file"])]
    else:
        archive = os.path.join(packages, entry["package"] + ".lumarin-package")
        command = [tool, archive, "Packages/" + entry["file"]]
    run = subprocess.run(command + inputs, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        return "%-12s syntax_lex failed: %s" % (grammar, run.stderr.decode()[:300]), []
    lexed = differential.parse_lexed(run.stdout.decode("utf-8"))
    # Scopes the table renamed compare as their upstream names, as in the fixture check.
    renamed = dict(entry.get("renamedScopes", {}))
    for e in table or []:
        renamed.update(e.get("renamedScopes", {}))
    if renamed:
        lexed = {path: [[" ".join(renamed.get(s, s) for s in scope.split(" ")) for scope in line]
                        for line in lines] for path, lines in lexed.items()}
    coverage = {}
    failures = []
    chars = 0
    bad_files = 0
    for i, path in enumerate(inputs):
        expected_path = os.path.join(out_dir, "%d.txt" % i)
        with open(expected_path, "rb") as f, \
                __import__("lzma").open(expected_path + ".xz", "wb") as out:
            out.write(f.read())
        expected, events = differential.parse_expected(expected_path + ".xz")
        ours = lexed.get(path, [])
        chars += sum(len(x) for x in ours)
        if differential.compare(path, ours, expected, events, coverage, failures):
            bad_files += 1
    line, _ = differential.summary(grammar, chars, coverage, [])
    skipped = skipped_long_lines.get(grammar, 0)
    note = "; %d skipped for a line over %d code points" % (skipped, MAX_LEXED_LINE) if skipped else ""
    return "%s; %d files, %d with unexplained differences%s" % (line, len(inputs), bad_files,
                                                                 note), failures[:int(os.environ.get("REAL_FILES_SHOWN", "4"))]


def main():
    args = sys.argv[1:]
    budget = 300000
    embedded = "--embedded" in args
    args = [a for a in args if a != "--embedded"]
    if "--budget" in args:
        i = args.index("--budget")
        budget = int(args[i + 1])
        del args[i:i + 2]
    tool, packages = args[:2]
    names = args[2:]
    with open(os.path.join(ROOT, "packages", "grammars.json"), encoding="utf-8") as f:
        everything = json.load(f)["grammars"]
    table = [e for e in everything if not names or e["grammar"] in names]
    notes = []
    with tempfile.TemporaryDirectory() as tmp:
        for entry in table:
            line, failures = run_grammar(tool, packages, entry, budget, tmp,
                                         everything if embedded else None)
            print(line, flush=True)
            notes += failures
    for n in notes:
        print("  " + n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
