#!/usr/bin/env python3
"""Runs lumarin_edit as a user would: a C file, a script typed through the key map (automatic
indentation, pairs, undo), the JSON report read with Python's json; and a broken script, which
must print "error: MESSAGE at line L column C" and exit with 1.

Usage: lumarin_edit_check.py LUMARIN_EDIT
"""
import json
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
# One cache for every run: the first compiles what the later ones read.
cache = tempfile.TemporaryDirectory()


def run(file_text, script, name="main.c"):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(file_text)
        done = subprocess.run([tool, "--cache", cache.name, path], input=script.encode("utf-8"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        with open(path, encoding="utf-8") as f:
            if f.read() != file_text:
                failures.append("the file was changed")
        return done


def expect(label, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (label, got, want))


script = json.dumps([
    {"select": [[12, 12]]},
    {"type": "\nif (x) {\nf(\"a\", 1"},
    # Enter between the typed brace and its paired closer put the closer on a line of its own.
    {"keys": [")", ";", "down", "end", "enter"]},
    {"type": "return 0;\n}"},
])
done = run("int main() {", script)
expect("exit status", done.returncode, 0)
report = json.loads(done.stdout)
expect("text", report["text"],
       "int main() {\n\tif (x) {\n\t\tf(\"a\", 1);\n\t}\n\treturn 0;\n}")
expect("syntax", report["syntax"], "Packages/C/C.tmLanguage")
last = report["selections"][-1]
expect("caret", (last["row"], last["column"], last["a"] == last["b"]), (5, 1, True))

# Undo names what it undid; a typed run within 2000 ms is one step, a later one is not.
script = json.dumps([
    {"type": "ab"}, {"clock": 2001}, {"type": "cd"},
    {"command": "undo"}, {"keys": ["ctrl+z"]}, {"command": "no_such_command"},
])
done = run("", script, "notes.txt")
report = json.loads(done.stdout)
expect("undo text", report["text"], "")
expect("status", report["status"], ["Undo: Insert Characters", "Undo: Insert Characters"])
expect("skipped", report["skipped"], ["step 6: no_such_command"])

for broken, where in [("[{\"type\": \"a\"},\n  {\"keys\": [1]}]", "line 2 column 13"),
                      ("[{\"type\": \"a\"", "line 1 column 14"),
                      ("{\"type\": \"a\"}", "line 1 column 1")]:
    done = run("x", broken)
    expect("broken exit status", done.returncode, 1)
    out = done.stdout.decode("utf-8").strip()
    if not (out.startswith("error: ") and out.endswith(" at " + where)):
        failures.append("broken script %r: %r" % (broken, out))

for f in failures:
    print("FAIL:", f)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
