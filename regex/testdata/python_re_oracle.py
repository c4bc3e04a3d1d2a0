"""Answers regular-expression questions with Python's re, for the differential tests of the regex
front ends. Reads one question per line from the file named on the command line and prints one
answer per line. Fields are separated by tabs; texts are hex-encoded UTF-8.

  sub     <text> then, per substitution applied in turn, <flags> <count> <pattern> <replacement>
                                                           ->  hex of the result, or ERR
  search  <flags> <pos>   <pattern> <text>                 ->  NONE, or the spans of every group
                                                               in code points ("-1 -1" for a group
                                                               that took no part), or ERR
Flags are Python's re flag values (re.I 2, re.M 8, re.S 16).
"""
import re
import sys


def text(field):
    return bytes.fromhex(field).decode("utf-8")


def answer(line):
    fields = line.rstrip("\n").split("\t")
    op = fields[0]
    try:
        if op == "sub":
            result = text(fields[1])
            for i in range(2, len(fields), 4):
                flags, count = int(fields[i]), int(fields[i + 1])
                pattern, repl = text(fields[i + 2]), text(fields[i + 3])
                result = re.sub(pattern, repl, result, count=count, flags=flags)
            return result.encode("utf-8").hex()
        if op == "search":
            flags, number = int(fields[1]), int(fields[2])
            pattern, subject = text(fields[3]), text(fields[4])
            m = re.compile(pattern, flags).search(subject, number)
            if m is None:
                return "NONE"
            return " ".join("%d %d" % m.span(g) for g in range(len(m.groups()) + 1))
    except re.error:
        return "ERR"
    raise SystemExit("unknown question: " + op)


def main():
    with open(sys.argv[1], encoding="ascii") as questions:
        for line in questions:
            print(answer(line))


main()
