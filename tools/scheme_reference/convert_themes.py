#!/usr/bin/env python3
"""Converts the MIT-licensed themes of npm tm-themes into both colour scheme formats.

Run after `npm ci` in this folder:  python3 convert_themes.py OUT
OUT (normally syntax/testdata/tm-themes) receives, for every MIT theme N of the package's index:
  tmTheme/N.tmTheme                (property list, written by plistlib)
  json/N.lumarin-color-scheme      (JSON)
and the package's NOTICE and LICENSE.

Globals come from the theme's "colors" (editor.background, editor.foreground, ...), laid under a
tokenColors entry without a scope (the theme's default text colours). Every tokenColors entry with
a scope becomes one rule. Selectors with exclusions (" - ") or the operators "|", "&" and brackets
are left out, since vscode-textmate reads them as plain scope paths; colours other than hexadecimal ones are left out, since
vscode-textmate ignores them. record_styles.mjs gives vscode-textmate exactly these rules.
"""
import json
import os
import plistlib
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "node_modules", "tm-themes")

GLOBALS = [
    ("editor.background", "background"),
    ("editor.foreground", "foreground"),
    ("editorCursor.foreground", "caret"),
    ("editor.selectionBackground", "selection"),
    ("editor.selectionForeground", "selection_foreground"),
    ("editor.inactiveSelectionBackground", "inactive_selection"),
    ("editor.lineHighlightBackground", "line_highlight"),
    ("editorWhitespace.foreground", "invisibles"),
    ("editorIndentGuide.background", "guide"),
    ("editorIndentGuide.activeBackground", "active_guide"),
    ("editorRuler.foreground", "rulers"),
    ("editorGutter.background", "gutter"),
    ("editorLineNumber.foreground", "gutter_foreground"),
    ("editor.findMatchHighlightBackground", "find_highlight"),
    ("focusBorder", "accent"),
    ("widget.shadow", "shadow"),
]

HEX = re.compile(r"^#([0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$")


def mit_theme_names():
    index = open(os.path.join(PACKAGE, "index.js"), encoding="utf-8").read()
    names = []
    for block in re.findall(r"\{\s*byteSize:.*?\n  \}", index, re.S):
        licence = re.search(r"\n    license: '([^']*)'", block)
        name = re.search(r"\n    name: '([^']*)'", block)
        if licence and name and licence.group(1) == "MIT":
            names.append(name.group(1))
    return names


def camel(key):
    parts = key.split("_")
    return parts[0] + "".join(p[:1].upper() + p[1:] for p in parts[1:])


def colour(settings, key):
    v = settings.get(key)
    return v if isinstance(v, str) and HEX.match(v) else None


def convert(name):
    theme = json.load(open(os.path.join(PACKAGE, "themes", name + ".json"), encoding="utf-8"))
    colors = theme.get("colors", {})
    dark = theme.get("type") == "dark"
    globals_ = {}
    for source, key in GLOBALS:
        v = colors.get(source)
        if isinstance(v, str) and HEX.match(v):
            globals_[key] = v
    globals_.setdefault("background", "#1e1e1e" if dark else "#ffffff")
    globals_.setdefault("foreground", "#d4d4d4" if dark else "#000000")
    rules = []
    for entry in theme.get("tokenColors", theme.get("settings", [])):
        settings = entry.get("settings", {})
        if not isinstance(settings, dict):
            continue
        scope = entry.get("scope")
        if scope is None or scope == "":
            for key in ("foreground", "background"):
                if colour(settings, key):
                    globals_[key] = settings[key]
            continue
        if isinstance(scope, str):
            scope = scope.split(",")
        selectors = [s.strip() for s in scope if isinstance(s, str) and s.strip()]
        # Exclusions and the "|", "&" and bracket operators: vscode-textmate reads them as parts
        # of a scope path, so the two engines would be given different rules.
        selectors = [s for s in selectors
                     if " - " not in s and not s.startswith("-") and not re.search(r"[|&()]", s)]
        if not selectors:
            continue
        rule = {"scope": ", ".join(selectors)}
        for key in ("foreground", "background"):
            if colour(settings, key):
                rule[key] = settings[key]
        if isinstance(settings.get("fontStyle"), str):
            rule["font_style"] = settings["fontStyle"]
        if len(rule) > 1:
            rules.append(rule)

    scheme = {"name": theme.get("displayName", name), "globals": globals_, "rules": rules}
    plist = {"name": scheme["name"], "settings": [{"settings": {camel(k): v for k, v in globals_.items()}}]}
    for r in rules:
        s = {}
        if "foreground" in r:
            s["foreground"] = r["foreground"]
        if "background" in r:
            s["background"] = r["background"]
        if "font_style" in r:
            s["fontStyle"] = r["font_style"]
        plist["settings"].append({"scope": r["scope"], "settings": s})
    return scheme, plist


def main():
    out = sys.argv[1]
    for sub in ("tmTheme", "json"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    names = mit_theme_names()
    if not names:
        sys.exit("no MIT themes found in the tm-themes index")
    for name in names:
        scheme, plist = convert(name)
        with open(os.path.join(out, "json", name + ".lumarin-color-scheme"), "w", encoding="utf-8") as f:
            json.dump(scheme, f, indent=1, ensure_ascii=False)
            f.write("\n")
        with open(os.path.join(out, "tmTheme", name + ".tmTheme"), "wb") as f:
            plistlib.dump(plist, f, sort_keys=False)
    with open(os.path.join(out, "themes.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(names) + "\n")
    for keep in ("NOTICE", "LICENSE"):
        shutil.copy(os.path.join(PACKAGE, keep), os.path.join(out, keep))
    print(len(names), "themes")


if __name__ == "__main__":
    main()
