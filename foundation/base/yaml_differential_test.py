#!/usr/bin/env python3
"""Differential test of the YAML reader (parse_yaml) against PyYAML.

Usage: yaml_differential_test.py VALUE_DUMP

PyYAML's event stream of the first document is turned into the value the reader must build, by
the reader's own rules: a quoted or block scalar, and every mapping key, is a string; a plain
scalar is true, false, a number when its whole text is a JSON number token, null when it is
"null" or empty, and otherwise a string ("~", "Null" and "NULL" included); an alias is left out of
a sequence, is null as a mapping value and an error as a key; nesting beyond 64 levels, duplicate
keys and non-string keys are errors. value_dump --yaml must print that value, or fail where the
expectation is an error (or where PyYAML rejects the text).

Inputs: generated documents (fixed seed) and the YAML files on the machine under /usr/share and
/usr/lib, with "%YAML 1.2" and "---" put first when missing.
"""

import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

import yaml

SEED = 20240612
GENERATED = 400
MACHINE_FILES = 500
MAX_DEPTH = 64
INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1

# Files both parsers see differently, each with the reason. Paths are matched by suffix.
SKIP = {
    # (none so far)
}

NUMBER_TOKEN = re.compile(r"[-0-9][0-9]*(\.[0-9]*)?([eE]([-+0-9][0-9]*)?)?\Z")
REAL_PREFIX = re.compile(r"-?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?")


class Rejected(Exception):
    pass


def typed_plain(text):
    if text == "true":
        return True
    if text == "false":
        return False
    if text and (text[0] == "-" or text[0].isdigit()) and NUMBER_TOKEN.match(text):
        if "." not in text and "e" not in text and "E" not in text:
            digits = text[1:] if text[0] == "-" else text
            n = int(digits) if digits else 0
            n = -n if text[0] == "-" else n
            return max(INT64_MIN, min(INT64_MAX, n))
        m = REAL_PREFIX.match(text)
        return float(m.group(0)) if m else 0.0
    return text


def expected_value(events):
    """The value of the first document, or Rejected with the reader's message."""
    stack = []  # entries [container, pending_key or None, is_mapping]
    root = [None]
    done = False

    def attach(v, is_null_event=False):
        nonlocal done
        if not stack:
            root[0] = v
            done = True
            return
        top = stack[-1]
        if not top[2]:
            top[0].append(v)
        elif top[1] is not None:
            top[0][top[1]] = v
            top[1] = None
        else:
            if not isinstance(v, str) or is_null_event:
                raise Rejected("Non-string key used in mapping")
            if v in top[0]:
                raise Rejected("Duplicate key in mapping")
            top[0][v] = None
            top[1] = v

    def is_key_position():
        return bool(stack) and stack[-1][2] and stack[-1][1] is None

    for ev in events:
        if isinstance(ev, yaml.DocumentEndEvent):
            break
        if isinstance(ev, yaml.ScalarEvent):
            if len(stack) >= MAX_DEPTH:
                raise Rejected("nesting too deep")
            plain = not ev.style and ev.tag != "!"
            if not plain or is_key_position():
                if plain and ev.value in ("", "null") and is_key_position():
                    raise Rejected("Non-string key used in mapping")
                attach(ev.value)
            elif ev.value in ("", "null") and ev.tag is None:
                attach(None, True)
            else:
                attach(typed_plain(ev.value))
        elif isinstance(ev, yaml.AliasEvent):
            if stack and stack[-1][2]:
                if stack[-1][1] is None:
                    raise Rejected("Non-string key used in mapping")
                attach(None)
        elif isinstance(ev, (yaml.SequenceStartEvent, yaml.MappingStartEvent)):
            if len(stack) >= MAX_DEPTH:
                raise Rejected("nesting too deep")
            mapping = isinstance(ev, yaml.MappingStartEvent)
            stack.append([{} if mapping else [], None, mapping])
        elif isinstance(ev, (yaml.SequenceEndEvent, yaml.MappingEndEvent)):
            container = stack.pop()[0]
            if stack and stack[-1][2] and stack[-1][1] is None:
                raise Rejected("Non-string key used in mapping")
            attach(container)
    return root[0] if done else None


def expectation(text):
    """("value", v), ("error", message) or ("syntax", None) for a PyYAML rejection."""
    try:
        events = []
        for ev in yaml.parse(text, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader)):
            events.append(ev)
            if isinstance(ev, yaml.DocumentEndEvent):
                break
    except yaml.YAMLError:
        return ("syntax", None)
    try:
        return ("value", expected_value(events))
    except Rejected as e:
        return ("error", str(e))


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, float) or isinstance(b, float):
        if not isinstance(a, (int, float)) or not isinstance(b, (int, float)):
            return False
        if math.isinf(a) or math.isinf(b):
            return abs(b) >= 1.7e308 or abs(a) >= 1.7e308
        return math.isclose(a, b, rel_tol=1e-11, abs_tol=1e-300)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


# ---- generated documents ----

WORDS = ["alpha", "beta", "x", "scope", "meta.tag", "keyword.control", "a b", "über", "中文"]
NUMBERS = ["42", "0", "-7", "007", "-1.5e3", "2.5", "1e", "1.", "1.2.3", "0x1F", "+1", ".5",
           "1_000", "-0", "123456789012345678901234", "3.14159", "6e-5", "1E+2", "12abc"]
SPECIAL = ["~", "Null", "NULL", "null", "true", "false", "True", "yes", "no", "FALSE"]


def quoted(rng, text):
    if rng.random() < 0.5 and "\n" not in text:
        return "'" + text.replace("'", "''") + "'"
    return json.dumps(text, ensure_ascii=rng.random() < 0.5)


def scalar_text(rng, as_key):
    r = rng.random()
    if r < 0.30:
        t = rng.choice(WORDS)
    elif r < 0.55:
        t = rng.choice(NUMBERS)
    elif r < 0.75:
        t = rng.choice(SPECIAL)
    else:
        return quoted(rng, rng.choice(WORDS + NUMBERS + SPECIAL + ["", "a: b", "#x", "\t\n"]))
    if as_key and t in ("null", "~", "Null", "NULL") and rng.random() < 0.7:
        t = "k" + t
    return t


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.anchors = 0

    def props(self):
        if self.rng.random() < 0.1:
            self.anchors += 1
            return "&a%d " % self.anchors
        return ""

    def alias(self):
        return "*a%d" % self.rng.randint(1, self.anchors)

    def flow(self, depth):
        rng = self.rng
        r = rng.random()
        if depth > 3 or r < 0.5:
            if self.anchors and rng.random() < 0.05:
                return self.alias()
            return self.props() + scalar_text(rng, False)
        if r < 0.75:
            return self.props() + "[" + ", ".join(self.flow(depth + 1) for _ in range(rng.randint(0, 4))) + "]"
        keys = {scalar_text(rng, True) for _ in range(rng.randint(0, 4))}
        return self.props() + "{" + ", ".join(k + ": " + self.flow(depth + 1) for k in keys) + "}"

    @staticmethod
    def one_line(child):
        # Block collections begin with their indentation; flow nodes and block scalars do not.
        return not child.startswith(" ") and not (
            "\n" in child and not child.split("\n", 1)[0].endswith("|"))

    def block(self, depth, indent):
        """Lines of a block node at `indent`, or a one-line text."""
        rng = self.rng
        r = rng.random()
        pad = " " * indent
        if depth > 4 or r < 0.25:
            return self.flow(depth)
        if r < 0.35:
            return self.props() + "|\n" + pad + "  line one\n" + pad + "  line two"
        if r < 0.65:
            lines = []
            for _ in range(rng.randint(1, 4)):
                if rng.random() < 0.1:
                    lines.append(pad + "-")
                    continue
                child = self.block(depth + 1, indent + 2)
                if self.one_line(child):
                    lines.append(pad + "- " + child)
                else:
                    lines.append(pad + "-\n" + child)
            return "\n".join(lines)
        lines = []
        keys = []
        for _ in range(rng.randint(1, 4)):
            k = scalar_text(rng, True)
            if k not in keys or rng.random() < 0.05:
                keys.append(k)
        for k in keys:
            if rng.random() < 0.1:
                lines.append(pad + k + ":")
                continue
            child = self.block(depth + 1, indent + 2)
            if self.one_line(child):
                lines.append(pad + k + ": " + child)
            else:
                lines.append(pad + k + ":\n" + child)
        return "\n".join(lines)


def generated(rng, i):
    g = Gen(rng)
    if i % 10 == 0:
        depth = rng.choice([MAX_DEPTH - 1, MAX_DEPTH, MAX_DEPTH + 1])
        body = "[" * depth + "]" * depth
    else:
        body = g.block(0, 0)
    text = "%YAML 1.2\n---\n" + body + "\n"
    if rng.random() < 0.2:
        text += "---\nsecond: [document\n"
    return text


def machine_files():
    found = []
    for top in ("/usr/share", "/usr/lib"):
        for folder, _, names in os.walk(top):
            for n in names:
                if n.endswith((".yaml", ".yml")):
                    p = os.path.join(folder, n)
                    if os.path.isfile(p) and os.path.getsize(p) < 1 << 20:
                        found.append(p)
    found.sort()
    step = max(1, len(found) // MACHINE_FILES)
    return found[::step]


def with_directive(data):
    text = data.decode("utf-8")
    if text.startswith("\ufeff"):
        text = text[1:]
    if text.startswith("%YAML"):
        return text
    if text.startswith("---"):
        return "%YAML 1.2\n" + text
    return "%YAML 1.2\n---\n" + text


def main():
    value_dump = sys.argv[1]
    rng = random.Random(SEED)
    cases = [("generated %d" % i, generated(rng, i)) for i in range(GENERATED)]
    for path in machine_files():
        if any(path.endswith(s) for s in SKIP):
            continue
        try:
            cases.append((path, with_directive(open(path, "rb").read())))
        except (OSError, UnicodeDecodeError):
            continue
    failures = 0
    counts = {"value": 0, "error": 0, "syntax": 0}
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, (_, text) in enumerate(cases):
            f = os.path.join(tmp, "%d.yaml" % i)
            with open(f, "w", encoding="utf-8") as out:
                out.write(text)
            files.append(f)
        out = subprocess.run([value_dump, "--yaml"] + files, stdout=subprocess.PIPE)
        if out.returncode not in (0, 1):
            print("value_dump failed with status", out.returncode)
            return 1
        lines = out.stdout.decode("utf-8").split("\n")
        for (name, text), line in zip(cases, lines):
            kind, want = expectation(text)
            counts[kind] += 1
            if kind == "value":
                ok = not line.startswith("error: ") and same(json.loads(line), want)
            elif kind == "error":
                ok = line.startswith("error: " + want + " at line")
            else:
                ok = line.startswith("error: ")
            if not ok:
                failures += 1
                if failures <= 10:
                    print("MISMATCH", name, "\n--- text:\n" + text[:600] +
                          "\n--- expected: %s %r\n--- got: %s" % (kind, want, line[:600]))
    print("checked %d documents: %s; %d mismatches" % (len(cases), counts, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
