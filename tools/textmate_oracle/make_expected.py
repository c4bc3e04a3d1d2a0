#!/usr/bin/env python3
"""Writes the fixture of the lexer's differential test: inputs and the reference scopes.

Usage (once, with the node packages installed: `npm ci` in this folder):
    make_expected.py [--copy-inputs] [GRAMMAR...]

--copy-inputs copies the input files from this machine (INPUTS below) into
syntax/testdata/lex/inputs/, and their licences into syntax/testdata/lex/licenses/, so that the
fixture never moves with system updates. Then every grammar is converted by
syntax/tm_grammar_check.py (capture "patterns" removed) to the JSON that tokenize.js reads, and
each input's reference scopes are written to syntax/testdata/lex/expected/<grammar>/<input>.txt.xz (xz-compressed).

The inputs of syntax/testdata/lex/embedded/inputs/<grammar>/ (EMBEDDED below) are tokenised with
the other grammars that syntax/testdata/lex/embedded/grammars.json names for <grammar> loaded
beside it, as an editor with those packages installed has them, so that what a grammar includes
from the others (the fenced blocks of Markdown) is compared too; their scopes go to
syntax/testdata/lex/embedded/expected/<grammar>/.
"""

import json
import lzma
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FIXTURE = os.path.join(ROOT, "syntax", "testdata", "lex")
GRAMMARS = os.path.join(ROOT, "syntax", "testdata", "tm-grammars")

RUST_DOC = "/root/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/share/doc/rust"
PYENV_PATCH = ("/root/.pyenv/plugins/python-build/share/python-build/patches/3.9.7/Python-3.9.7/"
               "0001-bpo-45405-Prevent-internal-configure-error-when-runn.patch")

def own(grammar, name):
    """An input this project wrote for the fixture."""
    return os.path.join(FIXTURE, "inputs", grammar, name)


# grammar -> [(source on this machine, name in the fixture, licence files, first lines only)]
INPUTS = {
    "c": [("/usr/include/zlib.h", "zlib.h", ["/usr/share/doc/zlib1g-dev/copyright"], None),
          ("/usr/include/expat.h", "expat.h", ["/usr/share/doc/libexpat1-dev/copyright"], None)],
    "python": [("/usr/lib/python3.11/textwrap.py", "textwrap.py",
                ["/usr/share/doc/libpython3.11-stdlib/copyright"], None)],
    "json": [(os.path.join(HERE, "node_modules/vscode-textmate/package.json"), "package.json",
              [os.path.join(HERE, "node_modules/vscode-textmate/LICENSE.md")], None)],
    "javascript": [("/usr/share/javascript/jquery/jquery.js", "jquery.js",
                    ["/usr/share/doc/libjs-jquery/copyright"], 2500)],
    "rust": [(RUST_DOC + "/html/error_codes/main.rs", "main.rs",
              [RUST_DOC + "/licenses/MIT.txt", RUST_DOC + "/licenses/Apache-2.0.txt"], None)],
    "lua": [(os.path.join(FIXTURE, "inputs", "lua", "sample.lua"), "sample.lua", [], None)],
    "ini": [("/usr/share/postgresql/15/pg_service.conf.sample", "pg_service.conf",
             ["/usr/share/doc/postgresql-15/copyright"], None),
            ("/usr/share/postgresql/15/postgresql.conf.sample", "postgresql.conf",
             ["/usr/share/doc/postgresql-15/copyright"], None)],
    "diff": [(PYENV_PATCH, "configure.patch", ["/root/.pyenv/LICENSE"], None)],
    "sql": [("/usr/share/postgresql/15/extension/cube--1.2.sql", "cube.sql",
             ["/usr/share/doc/postgresql-15/copyright"], None)],
    "cmake": [("/usr/share/cmake-3.25/Modules/FindPkgConfig.cmake", "FindPkgConfig.cmake",
               ["/usr/share/doc/cmake-data/copyright"], None),
              ("/usr/share/cmake-3.25/Modules/CheckCSourceCompiles.cmake",
               "CheckCSourceCompiles.cmake", ["/usr/share/doc/cmake-data/copyright"], None)],
    "shellscript": [(os.path.join(ROOT, "scripts/test.sh"), "test.sh", [], None),
                    (os.path.join(ROOT, "scripts/packages.sh"), "packages.sh", [], None),
                    (own("shellscript", "cases.sh"), "cases.sh", [], None)],
    "make": [("/usr/lib/postgresql/15/lib/pgxs/src/makefiles/pgxs.mk", "pgxs.mk",
              ["/usr/share/doc/postgresql-15/copyright"], None),
             (own("make", "project.mk"), "project.mk", [], None)],
    "cpp": [(own("cpp", "ring_buffer.hpp"), "ring_buffer.hpp", [], None)],
    "html": [(own("html", "index.html"), "index.html", [], None),
             (own("html", "style.html"), "style.html", [], None)],
    "css": [(own("css", "site.css"), "site.css", [], None)],
    "markdown": [(own("markdown", "notes.md"), "notes.md", [], None)],
    "go": [(own("go", "queue.go"), "queue.go", [], None)],
    "xml": [(own("xml", "catalog.xml"), "catalog.xml", [], None)],
    "typescript": [(own("typescript", "store.ts"), "store.ts", [], None)],
    "java": [(own("java", "Inventory.java"), "Inventory.java", [], None)],
    "docker": [(own("docker", "Dockerfile"), "Dockerfile", [], None)],
}


# grammar -> inputs of this project's own, tokenised with every shipped grammar loaded
EMBEDDED = {
    "markdown": ["fences.md"],
}


def copy_inputs():
    for grammar, inputs in INPUTS.items():
        folder = os.path.join(FIXTURE, "inputs", grammar)
        os.makedirs(folder, exist_ok=True)
        for source, name, licences, first_lines in inputs:
            target = os.path.join(folder, name)
            if os.path.abspath(source) != os.path.abspath(target):
                with open(source, "rb") as f:
                    data = f.read()
                if first_lines:
                    data = b"".join(data.splitlines(keepends=True)[:first_lines])
                with open(target, "wb") as f:
                    f.write(data.replace(b"\r\n", b"\n"))
            for licence in licences:
                out = os.path.join(FIXTURE, "licenses", grammar + "-" + name + "-" +
                                   os.path.basename(licence))
                os.makedirs(os.path.dirname(out), exist_ok=True)
                shutil.copyfile(licence, out)


def convert(grammar, tmp):
    json_path = os.path.join(tmp, grammar + ".json")
    plist_path = os.path.join(tmp, grammar + ".tmLanguage")
    subprocess.check_call([sys.executable, os.path.join(ROOT, "syntax", "tm_grammar_check.py"),
                           "--convert", "--remove-capture-patterns",
                           os.path.join(GRAMMARS, grammar + ".json.xz"), json_path, plist_path])
    return json_path


def main():
    """Usage: make_expected.py [--copy-inputs] [GRAMMAR...] (all grammars when none is named)"""
    if "--copy-inputs" in sys.argv:
        copy_inputs()
    names = [a for a in sys.argv[1:] if not a.startswith("--")]
    with open(os.path.join(FIXTURE, "embedded", "grammars.json"), encoding="utf-8") as f:
        loaded = json.load(f)
    with tempfile.TemporaryDirectory() as tmp:
        for grammar, inputs in EMBEDDED.items():
            if names and grammar not in names:
                continue
            out_folder = os.path.join(FIXTURE, "embedded", "expected", grammar)
            os.makedirs(out_folder, exist_ok=True)
            with_others = []
            for g in loaded[grammar]:
                with_others += ["--with", convert(g, tmp)]
            folder = os.path.join(tmp, "embedded-" + grammar)
            os.makedirs(folder)
            subprocess.check_call(["node", os.path.join(HERE, "tokenize.js"), "expect-many",
                                   convert(grammar, tmp), folder] + with_others +
                                  [os.path.join(FIXTURE, "embedded", "inputs", grammar, name)
                                   for name in inputs])
            for i, name in enumerate(inputs):
                with open(os.path.join(folder, "%d.txt" % i), "rb") as f, \
                        lzma.open(os.path.join(out_folder, name + ".txt.xz"), "wb") as out:
                    out.write(f.read())
                print("wrote embedded", grammar, name)
        for grammar, inputs in INPUTS.items():
            if names and grammar not in names:
                continue
            json_path = convert(grammar, tmp)
            out_folder = os.path.join(FIXTURE, "expected", grammar)
            os.makedirs(out_folder, exist_ok=True)
            for _, name, _, _ in inputs:
                text_path = os.path.join(tmp, grammar + "-" + name + ".txt")
                subprocess.check_call(["node", os.path.join(HERE, "tokenize.js"), "expect",
                                       json_path, os.path.join(FIXTURE, "inputs", grammar, name),
                                       text_path])
                with open(text_path, "rb") as f, \
                        lzma.open(os.path.join(out_folder, name + ".txt.xz"), "wb") as out:
                    out.write(f.read())
                print("wrote", grammar, name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
