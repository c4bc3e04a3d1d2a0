#!/usr/bin/env python3
"""Answers the syntax tests' questions with Python's own re and json modules.

Usage: python_oracle.py MODE QUESTIONS ANSWERS

match: QUESTIONS holds a first line with the number of patterns P, then P lines of hex UTF-8
       patterns, then one hex UTF-8 text per line. Each answer line holds one '0' or '1' per
       pattern: whether re.match(pattern, text) matches.
json:  QUESTIONS holds one hex UTF-8 command string per line ("name {json}"). Each answer line is
       the hex UTF-8 of the "syntax" member of the arguments, or "error" when the text after the
       first blank is not JSON (or has no such string member).
"""
import json
import re
import sys


def unhex(h):
    return bytes.fromhex(h).decode("utf-8")


def hexed(s):
    return s.encode("utf-8").hex()


def answer_match(lines):
    count = int(lines[0])
    patterns = [re.compile(unhex(p)) for p in lines[1:1 + count]]
    out = []
    for h in lines[1 + count:]:
        text = unhex(h)
        out.append("".join("1" if p.match(text) else "0" for p in patterns))
    return out


def answer_json(lines):
    out = []
    for h in lines:
        text = unhex(h)
        _, _, args = text.partition(" ")
        try:
            syntax = json.loads(args)["syntax"]
            out.append(hexed(syntax) if isinstance(syntax, str) else "error")
        except (ValueError, KeyError, TypeError):
            out.append("error")
    return out


def main():
    mode, questions, answers = sys.argv[1:4]
    with open(questions, encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f]
    out = answer_match(lines) if mode == "match" else answer_json(lines)
    with open(answers, "w", encoding="ascii") as f:
        for line in out:
            f.write(line + "\n")


if __name__ == "__main__":
    main()
