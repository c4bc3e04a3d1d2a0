#!/usr/bin/env python3
"""Writes the grammars syntax_cache_bench reads into FOLDER/Bench/:

  C.tmLanguage          tm-grammars' C grammar as an XML property list, with the "patterns" of
                        its capture entries removed (the .tmLanguage reader refuses them)
  Largest.lumarin-syntax  the largest .lumarin-syntax file the grammar fixtures convert to (the
                        conversion of tm_grammar_check.py), and its source grammar's name on stdout
"""

import json
import lzma
import os
import plistlib
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "syntax"))
import tm_grammar_check as conv  # noqa: E402

GRAMMARS = os.path.join(HERE, "..", "syntax", "testdata", "tm-grammars")


def without_capture_patterns(v):
    if isinstance(v, dict):
        out = {}
        for k, x in v.items():
            if k in ("captures", "beginCaptures", "endCaptures", "whileCaptures") and \
                    isinstance(x, dict):
                x = {n: {a: b for a, b in c.items() if a != "patterns"} if isinstance(c, dict)
                     else c for n, c in x.items()}
                x = {n: c for n, c in x.items() if not isinstance(c, dict) or c}
            out[k] = without_capture_patterns(x)
        return out
    if isinstance(v, list):
        return [without_capture_patterns(x) for x in v]
    return v


def load(name):
    return conv.without_nulls(json.loads(lzma.decompress(
        open(os.path.join(GRAMMARS, name), "rb").read())))


def main():
    folder = os.path.join(sys.argv[1], "Bench")
    os.makedirs(folder, exist_ok=True)
    c = without_capture_patterns(load("c.json.xz"))
    with open(os.path.join(folder, "C.tmLanguage"), "wb") as f:
        f.write(plistlib.dumps(c, fmt=plistlib.FMT_XML))
    best = (0, None, None)
    for name in sorted(os.listdir(GRAMMARS)):
        if not name.endswith(".json.xz"):
            continue
        grammar = load(name)
        if not conv.representable(grammar):
            continue
        pred, top, repository = conv.predict(grammar)
        if pred.errors:
            continue
        doc, text = conv.to_yaml(grammar, top, repository)
        if conv.depth_of(doc) > conv.YAML_DEPTH:
            continue
        if len(text) > best[0]:
            best = (len(text), name, text)
    with open(os.path.join(folder, "Largest.lumarin-syntax"), "w", encoding="utf-8") as f:
        f.write(best[2])
    print(best[1])


if __name__ == "__main__":
    main()
