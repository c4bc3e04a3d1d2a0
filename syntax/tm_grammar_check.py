#!/usr/bin/env python3
"""Two readers, one grammar: the .tmLanguage and the .lumarin-syntax readers against each other.

Usage: tm_grammar_check.py SYNTAX_DUMP GRAMMAR_DIR
       tm_grammar_check.py --convert [--remove-capture-patterns] GRAMMAR.json.xz OUT.json OUT.tmLanguage

Every grammar (GRAMMAR_DIR/*.json.xz, TextMate grammars as JSON) is written as an XML property
list with plistlib, and converted to a .lumarin-syntax file (PyYAML): a begin/end rule becomes a
push of an inline context (its name as meta_scope, contentName as meta_content_scope, the end
regex popping first, or last with applyEndPatternLast 1), captures merged as the .tmLanguage
reader merges them, repository entries become contexts, includes become context names or
"scope:" references.

From the grammar's content the script predicts whether the .tmLanguage reader succeeds, or the
messages it may fail with (begin rules with neither "end" nor "while": "Expected key end"; captures holding "patterns": "Unexpected capture value"; and so on); the reader must agree.
Every grammar that reads must survive the definition cache and resolve by the rules (syntax_dump
--check), and give the same definition through both readers, as syntax_dump prints it: walked from "main", the same patterns in order, targets and includes compared by the
contexts they reach, not by name.
"""

import json
import lzma
import os
import plistlib
import subprocess
import sys
import tempfile

import yaml

YAML_DEPTH = 64


class Prediction:
    def __init__(self):
        self.errors = set()
        # Begin/while rules: only the .tmLanguage reader has a form for them.
        self.textmate_only = False


def capture_errors(captures, pred):
    if captures is None:
        return {}
    if not isinstance(captures, dict):
        pred.errors.add("Expected dictionary")
        return {}
    out = {}
    for key, v in captures.items():
        n = c_strtol(key)
        if n < 0 or n > 256:
            pred.errors.add("Unexpected key value")
            continue
        if not isinstance(v, dict):
            pred.errors.add("Expected dictionary")
            continue
        if len(v) != 1 or "name" not in v:
            pred.errors.add("Unexpected capture value")
            continue
        if not isinstance(v["name"], str):
            pred.errors.add("Capture value must be string")
            continue
        out[n] = v["name"]
    return out


def c_strtol(text):
    """The C library's decimal reading: blanks and a sign, then digits up to the first other."""
    s = text.lstrip(" \t\n\v\f\r")
    sign = 1
    if s[:1] in ("+", "-"):
        sign = -1 if s[0] == "-" else 1
        s = s[1:]
    digits = ""
    for c in s:
        if not c.isdigit() or not c.isascii():
            break
        digits += c
    return sign * int(digits) if digits else 0


def string_key(rule, key, pred):
    v = rule.get(key)
    if v is not None and not isinstance(v, str):
        pred.errors.add("Wrong type for key %s expected string" % key)
        return ""
    return v or ""


def rule_kind(rule):
    for k in ("match", "include", "begin", "patterns"):
        if k in rule:
            return k
    return None


def merged(base, extra):
    out = dict(base)
    out.update(extra)
    return out


def capture_list(captures):
    if not captures:
        return []
    return [captures.get(i, "") for i in range(max(captures) + 1)]


def predict_rule(rule, pred):
    """Checks one rule as the reader reads it; returns it in a normalised form or None."""
    if not isinstance(rule, dict):
        pred.errors.add("Expected dictionary")
        return None
    kind = rule_kind(rule)
    if kind == "match":
        if not isinstance(rule["match"], str):
            pred.errors.add("Wrong type for key match expected string")
        return {"kind": "match", "match": rule["match"], "name": string_key(rule, "name", pred),
                "captures": capture_list(capture_errors(rule.get("captures"), pred))}
    if kind == "include":
        text = rule["include"]
        if not isinstance(text, str):
            pred.errors.add("Wrong type for key include expected string")
            return None
        if text.startswith("$") and text not in ("$self", "$base"):
            pred.errors.add("Unknown include " + text)
        return {"kind": "include", "include": text}
    if kind == "begin":
        if not isinstance(rule["begin"], str):
            pred.errors.add("Wrong type for key begin expected string")
        if "end" not in rule and "while" in rule:
            # Read by the .tmLanguage reader; a .lumarin-syntax file has no form for it.
            pred.textmate_only = True
        elif "end" not in rule:
            pred.errors.add("Expected key end")
        elif not isinstance(rule["end"], str):
            pred.errors.add("Wrong type for key end expected string")
        shared = capture_errors(rule.get("captures"), pred)
        begin = merged(shared, capture_errors(rule.get("beginCaptures"), pred))
        end = merged(shared, capture_errors(rule.get("endCaptures"), pred))
        last = rule.get("applyEndPatternLast")
        if last is not None and (isinstance(last, bool) or not isinstance(last, int)):
            pred.errors.add("applyEndPatternLast must be an integer")
        return {"kind": "begin", "begin": rule["begin"], "end": rule.get("end", ""),
                "name": string_key(rule, "name", pred),
                "contentName": string_key(rule, "contentName", pred),
                "begin_captures": capture_list(begin), "end_captures": capture_list(end),
                "last": last == 1 and not isinstance(last, bool),
                "patterns": predict_patterns(rule, pred)}
    if kind == "patterns":
        return {"kind": "patterns", "patterns": predict_patterns(rule, pred)}
    return None


def predict_patterns(container, pred):
    ps = container.get("patterns")
    if ps is None:
        return []
    if not isinstance(ps, list):
        pred.errors.add("Patterns must be an array")
        return []
    rules = [predict_rule(r, pred) for r in ps]
    return [r for r in rules if r is not None]


def has_float(v):
    if isinstance(v, float):
        return True
    if isinstance(v, dict):
        return any(has_float(x) for x in v.values())
    if isinstance(v, list):
        return any(has_float(x) for x in v)
    return False


def without_nulls(v):
    if isinstance(v, dict):
        return {k: without_nulls(x) for k, x in v.items() if x is not None}
    if isinstance(v, list):
        return [without_nulls(x) for x in v if x is not None]
    return v


def predict(grammar):
    pred = Prediction()
    if has_float(grammar):
        pred.errors.add("Unrecognised plist element real")
    if "name" not in grammar:
        pred.errors.add("Expected key name")
    for key in ("name", "scopeName", "firstLineMatch", "foldingStartMarker", "foldingStopMarker"):
        if key in grammar and not isinstance(grammar[key], str):
            pred.errors.add("Wrong type for key %s expected string" % key)
    if "hidden" in grammar and not isinstance(grammar["hidden"], bool):
        pred.errors.add("Wrong type for key hidden expected bool")
    types = grammar.get("fileTypes")
    if types is not None and (not isinstance(types, list) or
                              not all(isinstance(t, str) for t in types)):
        pred.errors.add("Expected array" if not isinstance(types, list) else "Expected string")
    top = predict_patterns(grammar, pred)
    repository = {}
    repo = grammar.get("repository")
    if repo is not None:
        if not isinstance(repo, dict):
            pred.errors.add("Expected dictionary")
        else:
            for key, rule in repo.items():
                r = predict_rule(rule, pred)
                if r is not None:
                    repository[key] = r
    return pred, top, repository


# ---- the .lumarin-syntax form ----

def tm_escape(key):
    """The .tmLanguage reader's repository context name."""
    return "." + "".join({".": "..", ":": ".c", "/": ".s", "#": ".h"}.get(c, c) for c in key)


def context_name(key):
    """The same name where a .lumarin-syntax context name may not hold "$"."""
    return tm_escape(key).replace("$", ".d")


def include_text(text):
    if text == "$self":
        return "main"
    if text == "$base":
        return "$top_level_main"
    if text.startswith("#"):
        return context_name(text[1:])
    if "#" in text:
        scope, key = text.split("#", 1)
        return "scope:" + scope + "#" + tm_escape(key)
    return "scope:" + text


def captures_map(lst):
    return {str(i): s for i, s in enumerate(lst)}


def yaml_patterns(rules):
    out = []
    for r in rules:
        if r["kind"] == "match":
            p = {"match": r["match"]}
            if r["name"]:
                p["scope"] = r["name"]
            if r["captures"]:
                p["captures"] = captures_map(r["captures"])
            out.append(p)
        elif r["kind"] == "include":
            out.append({"include": include_text(r["include"])})
        elif r["kind"] == "patterns":
            out.extend(yaml_patterns(r["patterns"]))
        else:
            inner = [{"meta_include_prototype": False}]
            if r["name"]:
                inner.append({"meta_scope": r["name"]})
            if r["contentName"]:
                inner.append({"meta_content_scope": r["contentName"]})
            end = {"match": r["end"], "pop": True}
            if r["end_captures"]:
                end["captures"] = captures_map(r["end_captures"])
            if not r["last"]:
                inner.append(end)
            inner.extend(yaml_patterns(r["patterns"]))
            if r["last"]:
                inner.append(end)
            p = {"match": r["begin"], "push": inner}
            if r["begin_captures"]:
                p["captures"] = captures_map(r["begin_captures"])
            out.append(p)
    return out


def depth_of(v):
    if isinstance(v, dict):
        return 1 + max((depth_of(x) for x in v.values()), default=0)
    if isinstance(v, list):
        return 1 + max((depth_of(x) for x in v), default=0)
    return 1


class QuotedDumper(yaml.SafeDumper):
    pass


QuotedDumper.add_representer(
    str, lambda d, s: d.represent_scalar("tag:yaml.org,2002:str", s, style='"'))


def to_yaml(grammar, top, repository):
    contexts = {"main": [{"meta_include_prototype": False}] + yaml_patterns(top)}
    for key, rule in repository.items():
        contexts[context_name(key)] = [{"meta_include_prototype": False}] + yaml_patterns([rule])
    doc = {"name": grammar.get("name", ""), "scope": grammar.get("scopeName") or "source.none",
           "contexts": contexts}
    return doc, "%YAML 1.2\n---\n" + yaml.dump(doc, Dumper=QuotedDumper, width=1 << 30,
                                                  allow_unicode=True, sort_keys=True)


def run(tool, jobs):
    """syntax_dump's line for each (flag, path), in one run. With --check the tool also proves
    that the definition cache gives every definition back unchanged, and that the resolution of
    every definition that resolves keeps its rules (or its line becomes an error)."""
    args = [tool, "--check"]
    for flag, path in jobs:
        args += [flag, path]
    out = subprocess.run(args, stdout=subprocess.PIPE)
    lines = out.stdout.decode("utf-8").split("\n")
    return lines[:len(jobs)]


def representable(v):
    """XML 1.0 cannot hold control characters other than tab, line feed and carriage return."""
    if isinstance(v, str):
        return not any(ord(c) < 0x20 and c not in "\t\n\r" for c in v)
    if isinstance(v, dict):
        return all(representable(k) and representable(x) for k, x in v.items())
    if isinstance(v, list):
        return all(representable(x) for x in v)
    return True


# The rule keys whose values map group numbers to capture entries.
CAPTURE_KEYS = ("captures", "beginCaptures", "endCaptures", "whileCaptures")


def remove_capture_patterns(v):
    """The grammar without the "patterns" of capture entries (rules that match again inside a
    captured group), which the .tmLanguage reader refuses; an entry left empty is dropped."""
    if isinstance(v, list):
        return [remove_capture_patterns(x) for x in v]
    if not isinstance(v, dict):
        return v
    out = {}
    for key, x in v.items():
        if key in CAPTURE_KEYS and isinstance(x, dict):
            kept = {}
            for group, entry in x.items():
                if isinstance(entry, dict):
                    entry = {k: e for k, e in entry.items() if k != "patterns"}
                    if not entry:
                        continue
                kept[group] = entry
            out[key] = kept
        else:
            out[key] = remove_capture_patterns(x)
    return out


def load_grammar(path, capture_patterns=True):
    """A grammar of GRAMMAR_DIR as the converter writes it: nulls dropped, and optionally the
    capture "patterns" removed."""
    grammar = without_nulls(json.loads(lzma.decompress(open(path, "rb").read())))
    return grammar if capture_patterns else remove_capture_patterns(grammar)


def convert(args):
    """Writes one grammar as JSON and as an XML property list, the same content in both."""
    keep = "--remove-capture-patterns" not in args
    source, json_path, plist_path = [a for a in args if not a.startswith("--")]
    grammar = load_grammar(source, keep)
    with open(json_path, "w", encoding="utf-8") as f:
        json.dump(grammar, f, ensure_ascii=False, sort_keys=True)
    with open(plist_path, "wb") as f:
        f.write(plistlib.dumps(grammar, fmt=plistlib.FMT_XML))
    return 0


def main():
    if sys.argv[1] == "--convert":
        return convert(sys.argv[2:])
    tool, folder = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(folder) if n.endswith(".json.xz"))
    failures = 0
    counts = {"equal": 0, "predicted failure": 0, "too deep for YAML": 0,
              "not representable as XML": 0, "while rules (one reader)": 0}
    cases = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, n in enumerate(names):
            grammar = without_nulls(
                json.loads(lzma.decompress(open(os.path.join(folder, n), "rb").read())))
            if not representable(grammar):
                counts["not representable as XML"] += 1
                continue
            pred, top, repository = predict(grammar)
            tm_path = os.path.join(tmp, "%d.tmLanguage" % i)
            with open(tm_path, "wb") as f:
                f.write(plistlib.dumps(grammar, fmt=plistlib.FMT_XML))
            yaml_path = None
            if not pred.errors and pred.textmate_only:
                # Still read, cached and resolved through the .tmLanguage reader below; only the
                # comparison with a second reader is out of reach.
                counts["while rules (one reader)"] += 1
            elif not pred.errors:
                doc, text = to_yaml(grammar, top, repository)
                if depth_of(doc) > YAML_DEPTH:
                    counts["too deep for YAML"] += 1
                else:
                    yaml_path = os.path.join(tmp, "%d.lumarin-syntax" % i)
                    with open(yaml_path, "w", encoding="utf-8") as f:
                        f.write(text)
            cases.append((n, pred, tm_path, yaml_path))
        jobs = [("--tm", c[2]) for c in cases] + [("--yaml", c[3]) for c in cases if c[3]]
        lines = run(tool, jobs)
        tm_lines = lines[:len(cases)]
        yaml_lines = iter(lines[len(cases):])
        for (n, pred, _, yaml_path), tm in zip(cases, tm_lines):
            ly = next(yaml_lines) if yaml_path else None
            if pred.errors:
                counts["predicted failure"] += 1
                if not tm.startswith("error: ") or tm[len("error: "):] not in pred.errors:
                    failures += 1
                    print("MISMATCH %s: predicted one of %s, got %s" % (n, sorted(pred.errors),
                                                                       tm[:300]))
                continue
            if tm.startswith("error: "):
                failures += 1
                print("MISMATCH %s: predicted success, got %s" % (n, tm[:300]))
                continue
            if ly is None:
                continue
            if ly != tm:
                failures += 1
                i = next((k for k in range(min(len(tm), len(ly))) if tm[k] != ly[k]),
                         min(len(tm), len(ly)))
                print("MISMATCH %s: the readers differ at byte %d:\n  tm:   %s\n  yaml: %s" %
                      (n, i, tm[max(0, i - 100):i + 200], ly[max(0, i - 100):i + 200]))
                continue
            counts["equal"] += 1
    print("checked %d grammars: %s; %d mismatches" % (len(names), counts, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
