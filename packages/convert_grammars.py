#!/usr/bin/env python3
"""Writes the converted grammars of the shipped packages, with their LICENSE and SOURCE files.

Usage: convert_grammars.py [--check]

For every grammar of grammars.json, the tm-grammars grammar (syntax/testdata/tm-grammars/
<grammar>.json.xz) is converted as syntax/tm_grammar_check.py converts it for the lexer's tests
(nulls dropped, the "patterns" of capture entries removed), then:
  - "name" becomes the table's display name, and the table's fileTypes and firstLineMatch are
    added (tm-grammars leaves them out);
  - includes that can never resolve are dropped: of scopes that no shipped syntax has, and of
    repository entries the grammar does not have (the reference tokenizer skips both silently;
    the editor's resolver would log them on every compile), and so are the rules the reference
    tokenizer leaves out for them: a begin rule or a list of rules left with none of its rules;
and the result is written as an XML property list to packages/<package>/<file>. Beside it go
LICENSE (the grammar's licence text from tm-grammars' NOTICE; only MIT and Apache-2.0 are
accepted) and SOURCE (the upstream address and commit, and everything the conversion removed or
replaced).

--check writes nothing: it converts into memory and fails (exit status 1) when a committed file
differs, so the shipped grammars are always exactly what this script makes of their sources.
"""

import copy
import json
import lzma
import os
import plistlib
import re
import sys

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GRAMMARS = os.path.join(ROOT, "syntax", "testdata", "tm-grammars")
TM_GRAMMARS_VERSION = "1.32.22"
ALLOWED_LICENCES = ("MIT", "Apache-2.0")

sys.path.insert(0, os.path.join(ROOT, "syntax"))
import tm_grammar_check  # noqa: E402


def load_table():
    with open(os.path.join(HERE, "grammars.json"), encoding="utf-8") as f:
        return json.load(f)["grammars"]


def own_scopes():
    """Top-level scopes of the syntaxes this project writes itself (not converted)."""
    converted = {(e["package"], e["file"]) for e in load_table()}
    scopes = set()
    for package in sorted(os.listdir(HERE)):
        folder = os.path.join(HERE, package)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if (package, name) in converted:
                continue
            if name.endswith(".tmLanguage"):
                with open(path, "rb") as f:
                    scopes.add(plistlib.load(f).get("scopeName", ""))
            elif name.endswith(".lumarin-syntax"):
                with open(path, encoding="utf-8") as f:
                    scopes.add(yaml.safe_load(f).get("scope", ""))
    return scopes


def shipped_scopes(table):
    return own_scopes() | {e["scopeName"] for e in table}


def json_path(parts):
    return "/" + "/".join(str(p).replace("~", "~0").replace("/", "~1") for p in parts)


def strip_grammar(v, path, removed):
    """The converter's steps (nulls dropped, capture "patterns" removed), recording each
    removal as (JSON pointer, what was removed)."""
    if isinstance(v, list):
        out = []
        for i, x in enumerate(v):
            if x is None:
                removed.append((json_path(path + [i]), "null entry"))
                continue
            out.append(strip_grammar(x, path + [i], removed))
        return out
    if not isinstance(v, dict):
        return v
    out = {}
    for key, x in v.items():
        if x is None:
            removed.append((json_path(path + [key]), "null value"))
            continue
        if key in tm_grammar_check.CAPTURE_KEYS and isinstance(x, dict):
            kept = {}
            for group, entry in x.items():
                if entry is None:
                    removed.append((json_path(path + [key, group]), "null value"))
                    continue
                if isinstance(entry, dict):
                    if "patterns" in entry:
                        removed.append((json_path(path + [key, group, "patterns"]),
                                        "capture patterns " + compact(entry["patterns"])))
                    entry = {k: strip_grammar(e, path + [key, group, k], removed)
                             for k, e in entry.items() if k != "patterns" and e is not None}
                    if not entry:
                        continue
                kept[group] = entry
            out[key] = kept
        else:
            out[key] = strip_grammar(x, path + [key], removed)
    return out


def include_scope(text):
    """The scope an include names, or None for a reference inside the grammar."""
    if text in ("$self", "$base") or text.startswith("#"):
        return None
    return text.split("#", 1)[0]


def unresolvable(text, shipped, repository):
    """Why an include can never resolve, or None."""
    if text.startswith("#") and text[1:] not in repository:
        return "the grammar has no repository entry %s" % text[1:]
    scope = include_scope(text)
    if scope is not None and scope not in shipped:
        return "no shipped syntax has that scope"
    return None


def drop_lost_rules(grammar, shipped, removed):
    """The rules the reference tokenizer leaves out for includes that can never resolve: a begin
    rule or a list of rules whose every rule is such an include or is left out in turn (a rule
    being decided, as one that includes itself, counts as kept). The editor's resolver does the
    same for grammars that are missing when it runs; the includes dropped here it never sees."""
    repository = grammar.get("repository", {})
    decided = {}

    def entry_lost(x):
        if isinstance(x, dict) and isinstance(x.get("include"), str):
            if unresolvable(x["include"], shipped, repository):
                return True
            if x["include"].startswith("#"):
                return rule_lost(repository[x["include"][1:]])
            return False
        return rule_lost(x)

    def rule_lost(rule):
        if not isinstance(rule, dict) or "match" in rule:
            return False
        key = id(rule)
        if key in decided:
            return decided[key] is True
        decided[key] = None
        patterns = rule.get("patterns")
        lost = isinstance(patterns, list) and bool(patterns) and \
            all([entry_lost(x) for x in patterns])
        decided[key] = lost
        return lost

    def walk(v, path):
        if isinstance(v, list):
            return [walk(x, path + [i]) for i, x in enumerate(v)]
        if not isinstance(v, dict):
            return v
        out = {}
        for k, x in v.items():
            if k == "patterns" and isinstance(x, list):
                kept = []
                for i, entry in enumerate(x):
                    # Includes that cannot resolve are dropped and recorded after this.
                    dropped_later = isinstance(entry, dict) and isinstance(
                        entry.get("include"), str) and unresolvable(entry["include"], shipped,
                                                                    repository)
                    if entry_lost(entry) and not dropped_later:
                        removed.append((json_path(path + [k, i]),
                                        "rule whose rules are all left out %s" % compact(entry)))
                        continue
                    kept.append(walk(entry, path + [k, i]))
                out[k] = kept
            else:
                out[k] = walk(x, path + [k])
        return out

    return walk(grammar, [])


def drop_unresolvable_includes(v, path, shipped, repository, removed):
    if isinstance(v, list):
        out = []
        for i, x in enumerate(v):
            if isinstance(x, dict) and isinstance(x.get("include"), str):
                why = unresolvable(x["include"], shipped, repository)
                if why:
                    removed.append((json_path(path + [i]),
                                    "include of %s (%s)" % (x["include"], why)))
                    continue
            out.append(drop_unresolvable_includes(x, path + [i], shipped, repository, removed))
        return out
    if isinstance(v, dict):
        return {k: drop_unresolvable_includes(x, path + [k], shipped, repository, removed)
                for k, x in v.items()}
    return v


# Code points an XML 1.0 document cannot hold, not even as a character reference.
XML_DISALLOWED = re.compile("[^\t\n\r\x20-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")


def escape_xml_disallowed(v, path, replaced):
    """Writes the code points a property list cannot hold (U+FFFE in a character class, say) in
    the patterns as \\x{...} escapes, which match the same code points."""
    if isinstance(v, list):
        return [escape_xml_disallowed(x, path + [i], replaced) for i, x in enumerate(v)]
    if not isinstance(v, dict):
        return v
    out = {}
    for key, x in v.items():
        if key in ("match", "begin", "end", "while") and isinstance(x, str) and \
                XML_DISALLOWED.search(x):
            x = XML_DISALLOWED.sub(lambda m: "\\x{%X}" % ord(m.group()), x)
            replaced.append("%s: code points XML cannot hold written as \\x{...} escapes" %
                            json_path(path + [key]))
        out[key] = escape_xml_disallowed(x, path + [key], replaced)
    return out


def hex_escapes_as_code_points(pattern):
    """`pattern` with every \\xH and \\xHH escape written \\x{HH}: the same code point for a
    pattern run on UTF-16 or UTF-8 text, where a bare \\xHH below 0x80 names one, but the editor's
    Oniguruma runs on UTF-32 code units, where a bare \\xHH is a single byte of one. A \\uHHHH
    escape is written \\x{HHHH} too, so that the shipped files spell every code point one way
    (both of the editor's engines read \\uHHHH as the code point as well)."""
    out = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c != "\\" or i + 1 >= len(pattern):
            out.append(c)
            i += 1
            continue
        if pattern[i + 1] == "x":
            m = re.match(r"[0-9A-Fa-f]{1,2}", pattern[i + 2:])
            if m:
                out.append("\\x{%s}" % m.group())
                i += 2 + len(m.group())
                continue
        if pattern[i + 1] == "u":
            m = re.match(r"[0-9A-Fa-f]{4}", pattern[i + 2:])
            if m:
                out.append("\\x{%s}" % m.group())
                i += 6
                continue
        out.append(pattern[i:i + 2])
        i += 2
    return "".join(out)


# Oniguruma 6.9 on UTF-32 text lets a negated class that starts at U+0000 match everything when
# it is nested in another class ("[a-z[^\\x{00}-\\x{7F}]]" matches a space); the same code points
# written as a plain range are read right by it and by the editor's own engine.
NOT_ASCII = "[^\\x{00}-\\x{7F}]"
NOT_ASCII_RANGE = "[\\x{80}-\\x{10FFFF}]"


def escape_hex_bytes(v, path, replaced):
    if isinstance(v, list):
        return [escape_hex_bytes(x, path + [i], replaced) for i, x in enumerate(v)]
    if not isinstance(v, dict):
        return v
    out = {}
    for key, x in v.items():
        if key in ("match", "begin", "end", "while") and isinstance(x, str):
            written = hex_escapes_as_code_points(x)
            if written != x:
                replaced.append("%s: \\xHH and \\uHHHH escapes written \\x{...}" %
                                json_path(path + [key]))
                x = written
            if NOT_ASCII in x:
                replaced.append("%s: %s written %s" % (json_path(path + [key]), NOT_ASCII,
                                                       NOT_ASCII_RANGE))
                x = x.replace(NOT_ASCII, NOT_ASCII_RANGE)
        out[key] = escape_hex_bytes(x, path + [key], replaced)
    return out


def capturing_groups(pattern):
    """Offsets of the "(" of each numbered group of an Oniguruma pattern, in group order; None
    when the pattern has named groups (which change the numbering) or back-references."""
    out = []
    depth = 0  # of character classes
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\":
            if i + 1 < len(pattern) and (pattern[i + 1].isdigit() and pattern[i + 1] != "0" or
                                         pattern[i + 1] in "kg"):
                return None
            i += 2
            continue
        if depth:
            if c == "[":
                depth += 1
            elif c == "]":
                depth -= 1
        elif c == "[":
            depth = 1
            # A "]" first in a class (after an optional "^") is a member.
            if pattern[i + 1:i + 2] == "^":
                i += 1
            if pattern[i + 1:i + 2] == "]":
                i += 1
        elif c == "(":
            if pattern[i + 1:i + 2] != "?":
                out.append(i)
            elif pattern[i + 2:i + 3] in ("<", "'", "P") and pattern[i + 3:i + 4] not in ("=", "!"):
                return None
        i += 1
    return out


GROUP_REFERENCE = re.compile(r"\$(\d+)|\$\{(\d+):")


def renumber_wide_captures(rule, path, replaced):
    """A match rule whose captures name groups past 256 (which the editor's reader refuses),
    with the groups that no capture name and no scope name refer to made non-capturing and the
    rest numbered again, when that brings every named group within 256."""
    captures = rule.get("captures")
    pattern = rule.get("match")
    if not isinstance(captures, dict) or not isinstance(pattern, str) or \
            not any(k.isdigit() and int(k) > 256 for k in captures):
        return rule
    groups = capturing_groups(pattern)
    if groups is None:
        return rule
    names = [rule.get("name")] + [e.get("name") for e in captures.values() if isinstance(e, dict)]
    used = {int(k) for k in captures if k.isdigit()}
    for name in names:
        if isinstance(name, str):
            used |= {int(a or b) for a, b in GROUP_REFERENCE.findall(name)}
    used.discard(0)
    if any(n > len(groups) for n in used) or len(used) > 256:
        return rule
    number = {0: 0}
    for n in sorted(used):
        number[n] = len(number)
    chars = list(pattern)
    for n, offset in enumerate(groups, 1):
        if n not in used:
            chars[offset] = "(?:"
    renumbered = dict(rule)
    renumbered["match"] = "".join(chars)

    def renamed(name):
        if not isinstance(name, str):
            return name
        return GROUP_REFERENCE.sub(
            lambda m: ("$%d" % number[int(m.group(1))]) if m.group(1) else
            ("${%d:" % number[int(m.group(2))]), name)

    if "name" in rule:
        renumbered["name"] = renamed(rule["name"])
    renumbered["captures"] = {
        (str(number[int(k)]) if k.isdigit() else k):
            ({**e, "name": renamed(e["name"])} if isinstance(e, dict) and "name" in e else e)
        for k, e in captures.items()}
    replaced.append("%s: the groups no name refers to made non-capturing, the %d others "
                    "numbered again (the reader takes groups up to 256)" %
                    (json_path(path), len(used)))
    return renumbered


def repair_rules(v, path, removed, replaced):
    """Rules the editor's reader refuses, made readable: a begin rule with neither end nor while
    (the reference tokenizer never leaves one) is read as a match rule, and capture entries under
    keys that are not group numbers up to 256 are dropped."""
    if isinstance(v, list):
        return [repair_rules(x, path + [i], removed, replaced) for i, x in enumerate(v)]
    if not isinstance(v, dict):
        return v
    v = renumber_wide_captures(v, path, replaced)
    out = {}
    for key, x in v.items():
        if key in tm_grammar_check.CAPTURE_KEYS and isinstance(x, dict):
            kept = {}
            for group, entry in x.items():
                if not group.isdigit() or int(group) > 256:
                    removed.append((json_path(path + [key, group]),
                                    "capture key that is not a group number up to 256 " +
                                    compact(entry)))
                    continue
                kept[group] = entry
            x = kept
        out[key] = repair_rules(x, path + [key], removed, replaced)
    if isinstance(out.get("begin"), str) and "end" not in out and "while" not in out:
        replaced.append("%s: a begin rule without end, read as a match rule" % json_path(path))
        rule = {}
        for key, x in out.items():
            if key == "begin":
                rule["match"] = x
            elif key == "beginCaptures":
                rule["captures"] = {**x, **rule.get("captures", {})}
            elif key == "captures":
                rule["captures"] = {**rule.get("captures", {}), **x}
            else:
                rule[key] = x
        out = rule
    return out


def compact(v):
    return json.dumps(v, ensure_ascii=False, sort_keys=True, separators=(",", ":"))


def notice_blocks():
    """tm-grammars' NOTICE as a list of (file names, licence address, SPDX, text)."""
    with open(os.path.join(GRAMMARS, "NOTICE"), encoding="utf-8") as f:
        text = f.read()
    blocks = []
    for chunk in re.split(r"\n=+\n", text)[1:]:
        head, sep, body = chunk.partition("\n" + "-" * 20)
        files = re.search(r"^Files:\s*(.*)$", head, re.M)
        licence = re.search(r"^License:\s*(.*)$", head, re.M)
        spdx = re.search(r"^SPDX:\s*(.*)$", head, re.M)
        if not (files and spdx and sep):
            continue
        body = body.split("\n", 1)[1] if "\n" in body else ""
        blocks.append(([n.strip() for n in files.group(1).split(",")],
                       licence.group(1).strip() if licence else "", spdx.group(1).strip(),
                       body.strip("\n") + "\n"))
    return blocks


def licence_for(entry, blocks):
    name = entry["grammar"] + ".json"
    found = [b for b in blocks if name in b[0]]
    if len(found) != 1:
        raise SystemExit("%s: %d NOTICE entries" % (name, len(found)))
    files, address, spdx, text = found[0]
    if spdx not in ALLOWED_LICENCES:
        raise SystemExit("%s: licence %s is not allowed" % (name, spdx))
    if spdx != entry["license"]:
        raise SystemExit("%s: NOTICE says %s, the metadata %s" % (name, spdx, entry["license"]))
    return spdx, address, text


def regroup_pattern(grammar, pointer, pattern):
    """Puts `pattern` at `pointer` after checking it matches exactly what the old one did on
    every name the two spell out (and those names cut short or run on)."""
    parts = [p.replace("~1", "/").replace("~0", "~") for p in pointer.split("/")[1:]]
    holder = grammar
    for part in parts[:-1]:
        holder = holder[part]
    old = holder[parts[-1]]
    words = set(re.findall(r"[A-Za-z_]+", old + pattern))
    words |= {a + b for a in words for b in words if len(a) == 1}
    words |= {w[:-1] for w in words} | {w + "s" for w in words}
    for word in sorted(words):
        for text in ("__%s__" % word, "x.__%s__ " % word, "__%s__x" % word):
            a, b = re.search(old, text), re.search(pattern, text)
            if (a and a.span()) != (b and b.span()):
                raise SystemExit("%s: the regrouped pattern differs on %r" % (pointer, text))
    holder[parts[-1]] = pattern


def set_at_pointer(grammar, pointer, value):
    """Sets the member at `pointer` to a copy of `value`, or removes it when `value` is None."""
    parts = [p.replace("~1", "/").replace("~0", "~") for p in pointer.split("/")[1:]]
    holder = grammar
    for part in parts[:-1]:
        holder = holder[int(part)] if isinstance(holder, list) else holder[part]
    if value is None:
        del holder[parts[-1]]
    else:
        holder[parts[-1]] = copy.deepcopy(value)


def convert_one(entry, shipped, blocks):
    """{file name: bytes} of one grammar's files."""
    source = os.path.join(GRAMMARS, entry["grammar"] + ".json.xz")
    with open(source, "rb") as f:
        original = json.loads(lzma.decompress(f.read()))
    removed = []
    grammar = strip_grammar(original, [], removed)
    # The same grammar the lexer's differential test converts.
    if grammar != tm_grammar_check.load_grammar(source, False):
        raise SystemExit("%s: differs from tm_grammar_check's conversion" % source)
    if grammar.get("scopeName") != entry["scopeName"]:
        raise SystemExit("%s: scope %s, table says %s" % (source, grammar.get("scopeName"),
                                                         entry["scopeName"]))
    grammar = drop_lost_rules(grammar, shipped, removed)
    grammar = drop_unresolvable_includes(grammar, [], shipped,
                                         set(grammar.get("repository", {})), removed)
    replaced = []
    grammar = repair_rules(grammar, [], removed, replaced)
    for key in ("name", "fileTypes", "firstLineMatch"):
        value = entry.get(key)
        if value is None:
            continue
        if key in grammar:
            replaced.append("%s: %s replaced by %s" % (key, compact(grammar[key]), compact(value)))
        else:
            replaced.append("%s: %s added" % (key, compact(value)))
        grammar[key] = copy.deepcopy(value)
    for change in entry.get("regrouped", []):
        regroup_pattern(grammar, change["pointer"], change["match"])
        replaced.append("%s: alternatives regrouped, matching the same names" % change["pointer"])
    for change in entry.get("rescoped", []):
        set_at_pointer(grammar, change["pointer"], change["value"])
        replaced.append("%s: %s" % (change["pointer"], change["why"]))
    grammar = escape_xml_disallowed(grammar, [], replaced)
    grammar = escape_hex_bytes(grammar, [], replaced)
    spdx, address, licence_text = licence_for(entry, blocks)
    plist = plistlib.dumps(grammar, fmt=plistlib.FMT_XML, sort_keys=True)

    lines = [
        "%s in this package is converted from a grammar of tm-grammars %s (npm)." % (
            entry["file"], TM_GRAMMARS_VERSION),
        "",
        "Upstream: %s" % entry["source"],
        "Commit: %s" % entry["commit"],
        "Licence: %s (%s), its text in LICENSE" % (spdx, address),
        "",
        "Converted by packages/convert_grammars.py. Set from this project's table",
        "(packages/grammars.json):",
    ]
    lines += ["  " + r for r in replaced]
    lost = sum(1 for _, what in removed if what.startswith("capture patterns "))
    if lost:
        lines += ["",
                  "Lost with the %d capture patterns removed below (the editor's reader takes" %
                  lost,
                  "none): the scopes they gave to parts of the captured text. The capture's own",
                  "name, where it has one, still scopes the whole captured text."]
    lines += ["", "Removed (JSON pointers into the tm-grammars file %s.json):" % entry["grammar"]]
    lines += ["  %s: %s" % r for r in removed] or ["  nothing"]
    source_text = "\n".join(lines) + "\n"
    licence = ("The grammar %s of this package is converted from %s.json of tm-grammars %s,\n"
               "which takes it from %s\n(commit %s). Its licence, as tm-grammars' NOTICE "
               "gives it (SPDX: %s):\n\n" % (entry["file"], entry["grammar"],
                                             TM_GRAMMARS_VERSION, entry["source"],
                                             entry["commit"], spdx)) + licence_text
    return {entry["file"]: plist, "LICENSE": licence.encode("utf-8"),
            "SOURCE": source_text.encode("utf-8")}


def main():
    check = "--check" in sys.argv[1:]
    table = load_table()
    shipped = shipped_scopes(table)
    blocks = notice_blocks()
    differences = 0
    for entry in table:
        folder = os.path.join(HERE, entry["package"])
        for name, data in convert_one(entry, shipped, blocks).items():
            path = os.path.join(folder, name)
            if check:
                try:
                    with open(path, "rb") as f:
                        same = f.read() == data
                except OSError:
                    same = False
                if not same:
                    differences += 1
                    print("DIFFERS %s (run packages/convert_grammars.py)" %
                          os.path.relpath(path, ROOT))
                continue
            os.makedirs(folder, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if check:
        print("%d grammars checked, %d files differ" % (len(table), differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
