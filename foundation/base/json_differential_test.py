#!/usr/bin/env python3
"""Differential test of the JSON reader and both writers against Python's json module.

Usage: json_differential_test.py VALUE_DUMP

Random documents written by Python's json (nested arrays and objects; strings with escapes,
control characters and non-ASCII, non-BMP characters escaped as surrogate pairs when ensure_ascii
is on; integers at and beyond the 64-bit limits; reals from denormals to near the largest double)
are read by value_dump. Checked:
  * the tree value_dump prints equals the tree Python reads (integers beyond 64 bits saturated,
    reals equal to 12 significant digits), and its output is strict JSON;
  * the compact output reads back to the same tree, and writes the same text again;
  * the indented output (--pretty) is strict JSON and reads back to the same tree;
  * every proper prefix of a document fails, hand-written invalid documents fail with their
    message, and randomly damaged documents are either read or rejected, never crash.
The seed is fixed, so a failure reproduces.
"""

import json
import os
import random
import re
import subprocess
import sys
import tempfile

SEED = 20240611
DOCUMENTS = 300
DAMAGED = 400
INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1

ERROR_LINE = re.compile(rb"^error: (.+) at line (\d+) column (\d+)$")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text, file=sys.stderr)


# ---- random documents ----

ESCAPED = ['"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x01", "\x1f", "\x7f"]
NON_ASCII = ["\u00e9", "\u00ff", "\u0416", "\u20ac", "\u4e2d", "\uffee", "\ufffd", "\U0001f600",
             "\U00010000", "\U0010ffff", "\U0001d11e"]


def rand_char(rng):
    r = rng.random()
    if r < 0.55:
        return chr(rng.randint(0x20, 0x7e))
    if r < 0.70:
        return rng.choice(ESCAPED)
    if r < 0.85:
        return rng.choice(NON_ASCII)
    while True:  # any scalar value but a surrogate
        cp = rng.randint(0x80, 0x10FFFF)
        if not 0xD800 <= cp <= 0xDFFF:
            return chr(cp)


def rand_string(rng):
    return "".join(rand_char(rng) for _ in range(rng.choice([0, 1, 3, 8, 20])))


def rand_int(rng):
    r = rng.random()
    if r < 0.4:
        return rng.randint(-1000, 1000)
    if r < 0.6:
        return rng.randint(INT64_MIN, INT64_MAX)
    if r < 0.75:
        return INT64_MAX - rng.randint(0, 3)
    if r < 0.9:
        return INT64_MIN + rng.randint(0, 3)
    # Beyond the limits: read saturated.
    return rng.choice([INT64_MAX + 1, INT64_MIN - 1, 2**64, -(2**70), 10**30])


def rand_real(rng):
    r = rng.random()
    if r < 0.1:
        return rng.choice([0.0, -0.0, 1.0, -1.5, 0.1, 5e-324, 2.2250738585072014e-308,
                           1.7976931348623157e308, -1.7976931348623157e308, 1e-310])
    mantissa = rng.uniform(-10, 10)
    return mantissa * 10.0 ** rng.randint(-300, 300)


def rand_scalar(rng):
    r = rng.random()
    if r < 0.1:
        return None
    if r < 0.2:
        return rng.random() < 0.5
    if r < 0.45:
        return rand_int(rng)
    if r < 0.7:
        return rand_real(rng)
    return rand_string(rng)


def rand_value(rng, depth):
    r = rng.random()
    if depth >= 6 or r < 0.35:
        return rand_scalar(rng)
    count = rng.choice([0, 1, 2, 4, 7])
    if r < 0.65:
        return [rand_value(rng, depth + 1) for _ in range(count)]
    return {rand_string(rng): rand_value(rng, depth + 1) for _ in range(count)}


def rand_document(rng):
    top = [] if rng.random() < 0.5 else {}
    while not top:
        top = rand_value(rng, 0)
        if not isinstance(top, (list, dict)):
            top = [top]
    return top


def dump(rng, doc):
    indent = rng.choice([None, None, 2, "\t"])
    separators = rng.choice([None, (",", ":"), (" , ", " : ")])
    ensure_ascii = rng.random() < 0.6
    text = json.dumps(doc, ensure_ascii=ensure_ascii, indent=indent, separators=separators,
                      allow_nan=False)
    return text.encode("utf-8")


# ---- comparison ----

def expected_of(doc):
    """What the system's reader must make of a Python value: integers saturate at 64 bits."""
    if isinstance(doc, bool) or doc is None or isinstance(doc, (float, str)):
        return doc
    if isinstance(doc, int):
        return min(max(doc, INT64_MIN), INT64_MAX)
    if isinstance(doc, list):
        return [expected_of(e) for e in doc]
    return {k: expected_of(v) for k, v in doc.items()}


def same(a, b, path="$"):
    """Type-strict tree comparison; reals equal to 12 significant digits."""
    if type(a) is not type(b):
        return f"{path}: {type(a).__name__} {a!r:.60} vs {type(b).__name__} {b!r:.60}"
    if isinstance(a, float):
        if format(a, ".12g") != format(b, ".12g"):
            return f"{path}: {a!r} vs {b!r}"
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: {len(a)} vs {len(b)} elements"
        for i, (x, y) in enumerate(zip(a, b)):
            d = same(x, y, f"{path}[{i}]")
            if d:
                return d
        return None
    if isinstance(a, dict):
        if sorted(a) != sorted(b):
            return f"{path}: keys {sorted(a)!r:.100} vs {sorted(b)!r:.100}"
        for k in a:
            d = same(a[k], b[k], f"{path}[{k!r:.20}]")
            if d:
                return d
        return None
    return None if a == b else f"{path}: {a!r:.60} vs {b!r:.60}"


# ---- running value_dump ----

class Dumper:
    def __init__(self, value_dump, folder):
        self.value_dump = value_dump
        self.folder = folder
        self.count = 0

    def write(self, data):
        self.count += 1
        path = os.path.join(self.folder, f"d{self.count}.json")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run(self, paths, pretty=False):
        """Runs value_dump over the files; returns (exit status, stdout, stderr)."""
        args = [self.value_dump] + (["--pretty"] if pretty else []) + paths
        p = subprocess.run(args, capture_output=True, timeout=600)
        return p.returncode, p.stdout, p.stderr

    def lines(self, paths, what):
        """Compact output per file; None where value_dump did not end normally."""
        status, out, err = self.run(paths)
        lines = out.split(b"\n")[:-1]
        if status not in (0, 1) or err or len(lines) != len(paths):
            fail(f"{what}: value_dump exited {status} with {len(lines)} lines for {len(paths)} "
                 f"files; stderr: {err[:2000]!r}")
            self.find_crasher(paths)
            return None
        return lines

    def find_crasher(self, paths):
        for path in paths:
            status, _, err = self.run([path])
            if status not in (0, 1) or err:
                with open(path, "rb") as f:
                    fail(f"value_dump exits {status} on {f.read()[:300]!r}: {err[:2000]!r}")
                return


def split_pretty(out):
    """Splits concatenated indented outputs: each document starts on a line without a tab."""
    docs = []
    current = None
    for line in out.split(b"\n")[:-1]:
        if line.startswith(b"\t"):
            if current is None:
                return None
            current.append(line)
        elif current is not None and line in (b"]", b"}"):
            current.append(line)
            docs.append(b"\n".join(current) + b"\n")
            current = None
        elif current is None and line in (b"[", b"{"):
            current = [line]
        elif current is None:
            docs.append(line + b"\n")
        else:
            return None
    return docs if current is None else None


def strict_json(line):
    return json.loads(line.decode("utf-8"))


# ---- the checks ----

def check_documents(rng, dumper):
    docs = [rand_document(rng) for _ in range(DOCUMENTS)]
    texts = [dump(rng, d) for d in docs]
    paths = [dumper.write(t) for t in texts]

    lines = dumper.lines(paths, "valid documents")
    if lines is None:
        return
    for doc, text, line in zip(docs, texts, lines):
        if line.startswith(b"error: "):
            fail(f"rejected valid document {text[:200]!r}: {line!r}")
            continue
        try:
            got = strict_json(line)
        except ValueError as e:
            fail(f"compact output is not strict JSON ({e}): {line[:200]!r}")
            continue
        d = same(expected_of(doc), got)
        if d:
            fail(f"tree differs at {d} for {text[:200]!r}")

    # The compact form reads back to the same tree and writes the same text again.
    compact_paths = [dumper.write(line) for line in lines]
    again = dumper.lines(compact_paths, "compact outputs")
    if again is not None:
        for line, line2 in zip(lines, again):
            if line != line2:
                fail(f"compact form does not read back the same: {line[:200]!r} -> {line2[:200]!r}")

    # The indented form is strict JSON and reads back to the same tree.
    status, out, err = dumper.run(paths, pretty=True)
    pretty_docs = split_pretty(out)
    if status != 0 or err or pretty_docs is None or len(pretty_docs) != len(paths):
        fail(f"--pretty: exit {status}, stderr {err[:2000]!r}, output not split into "
             f"{len(paths)} documents")
        return
    for text, line in zip(pretty_docs, lines):
        try:
            got = json.loads(text.decode("utf-8"))
            d = same(strict_json(line), got)
            if d:
                fail(f"indented form differs at {d}: {text[:200]!r}")
        except ValueError as e:
            fail(f"indented output is not strict JSON ({e}): {text[:200]!r}")
    pretty_paths = [dumper.write(t) for t in pretty_docs]
    reread = dumper.lines(pretty_paths, "indented outputs")
    if reread is not None:
        for line, line2, text in zip(lines, reread, pretty_docs):
            if line != line2:
                fail(f"indented form does not read back the same: {text[:200]!r} -> {line2[:200]!r}")

    # Every proper prefix of a document fails (each opens with a bracket at byte 0).
    prefixes = []
    for text in texts[:60]:
        for _ in range(4):
            prefixes.append(text[:rng.randint(1, len(text) - 1)])
    prefix_lines = dumper.lines([dumper.write(p) for p in prefixes], "prefixes")
    if prefix_lines is not None:
        for p, line in zip(prefixes, prefix_lines):
            if not ERROR_LINE.match(line):
                fail(f"truncated document read as {line[:100]!r}: {p[:200]!r}")

    check_damaged(rng, dumper, texts)


def damage(rng, text):
    b = bytearray(text)
    for _ in range(rng.randint(1, 4)):
        op = rng.random()
        pos = rng.randint(0, len(b))
        if op < 0.3 and b:
            del b[min(pos, len(b) - 1)]
        elif op < 0.6:
            b.insert(pos, rng.choice(b'"\\{}[],:/*-.eE0u\n \x00\xff\xc3'))
        elif b:
            b[min(pos, len(b) - 1)] = rng.randint(0, 255)
    return bytes(b)


def check_damaged(rng, dumper, texts):
    damaged = [damage(rng, rng.choice(texts)) for _ in range(DAMAGED)]
    lines = dumper.lines([dumper.write(t) for t in damaged], "damaged documents")
    if lines is None:
        return
    for text, line in zip(damaged, lines):
        if ERROR_LINE.match(line):
            continue
        # Accepted (the reader is lenient): its output must still be JSON.
        try:
            json.loads(line.decode("utf-8", "surrogateescape"))
        except ValueError as e:
            fail(f"accepted damaged document but wrote non-JSON ({e}): {line[:200]!r}")


INVALID = [
    (b"[1 2]", b"Unexpected character, expected a comma or closing bracket", 0, 3),
    (b"[, 1]", b"Expected value", 0, 1),
    (b"{a: 1}", b"Expected value", 0, 1),
    (b"1 2", b"Unexpected trailing characters", 0, 2),
    (b"\xef\xbb\xbf{}", b"Expected value", 0, 0),
    (b'["\\ud83d"]', b"Invalid codepoint", 0, 1),
    (b'["\\ude00\\ud83d"]', b"Invalid codepoint", 0, 1),
    (b'{"k":\n  "\\u12"}', b"\\u requires exactly 4 hex digits to follow", 1, 2),
    (b'"a\nb"', b"Unexpected newline", 0, 0),
    (b'"\\x"', b"Invalid escape", 0, 0),
    (b"[" * 513 + b"]" * 513, b"Maximum stack depth exceeded", 0, 512),
    (b'{"a" 1}', b"Expected ':'", 0, 5),
    (b"[1,", b"Expected character", 0, 3),
    (b"{", b"Expected string", 0, 1),
    (b"NaN", b"Expected value", 0, 0),
    (b"Infinity", b"Expected value", 0, 0),
    (b'  "open', b"Expected value", 0, 2),
]


def check_invalid(dumper):
    paths = [dumper.write(t) for t, _, _, _ in INVALID]
    lines = dumper.lines(paths, "invalid documents")
    if lines is None:
        return
    for (text, message, line_no, column), line in zip(INVALID, lines):
        m = ERROR_LINE.match(line)
        if not m or (m.group(1), int(m.group(2)), int(m.group(3))) != (message, line_no, column):
            fail(f"{text[:60]!r}: expected {message!r} at {line_no}:{column}, got {line!r}")
    # One file, one status: a failure exits 1.
    status, _, _ = dumper.run([paths[0]])
    if status != 1:
        fail(f"value_dump exited {status} on an invalid document, not 1")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rng = random.Random(SEED)
    with tempfile.TemporaryDirectory(prefix="json_differential_") as folder:
        dumper = Dumper(sys.argv[1], folder)
        check_invalid(dumper)
        check_documents(rng, dumper)
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        return 1
    print(f"ok: {DOCUMENTS} documents, {DAMAGED} damaged documents, {len(INVALID)} invalid ones")
    return 0


if __name__ == "__main__":
    sys.exit(main())
