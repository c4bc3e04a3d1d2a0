#!/usr/bin/env python3
"""Writes the reference syntax tests: one per grammar of the lexer's fixture.

Usage (with the node packages installed: `npm ci` in this folder):
    make_syntax_tests.py

Each grammar is converted as make_expected.py converts it, and syntax_tests.js writes
syntax/testdata/syntax_tests/syntax_test_reference_<input>: sample lines of the grammar's first
fixture input, each token asserted with the reference tokenizer's innermost scope. The tests name
their syntax "Packages/G/<grammar>.tmLanguage", where the test build puts the converted grammars.
"""

import os
import subprocess
import sys
import tempfile

from make_expected import FIXTURE, HERE, INPUTS, ROOT, convert

COMMENTS = {"c": "//", "cmake": "#", "diff": "#", "ini": ";", "javascript": "//", "json": "//",
            "lua": "--", "python": "#", "rust": "//", "shellscript": "#", "sql": "--"}
OUT = os.path.join(ROOT, "syntax", "testdata", "syntax_tests")


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for grammar, inputs in INPUTS.items():
            json_path = convert(grammar, tmp)
            name = inputs[0][1]
            target = os.path.join(OUT, "syntax_test_reference_" + name)
            subprocess.check_call(["node", os.path.join(HERE, "syntax_tests.js"), "write", json_path,
                                   os.path.join(FIXTURE, "inputs", grammar, name), target,
                                   "Packages/G/%s.tmLanguage" % grammar, COMMENTS[grammar]])
            print("wrote", target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
