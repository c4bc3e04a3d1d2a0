#!/usr/bin/env python3
"""Checks the built package archives against their folders.

Usage: packages_check.py PACKAGES_DIR PACKAGE...

- Each archive lists exactly its folder's files (Debian's `unzip -Z1`), and every member's bytes
  equal the file's (`unzip -p`).
- Packing is reproducible: the folder packed twice more, into two fresh folders at different
  times, gives archives with the same SHA-256 (`sha256sum`) as each other and as the built one.
- Every converted grammar (grammars.json) has LICENSE and SOURCE beside it in its archive; the
  licence is one of the allowed ones, as tm-grammars' NOTICE states it, and SOURCE names the
  upstream address and commit; the committed grammars are exactly what convert_grammars.py makes
  of their sources (its --check).
- Every shipped syntax has a syntax test of this project's own (syntax_tests/, named in its
  first line), and every syntax test names a shipped syntax.
- Nothing in a package comes from anywhere else: every file of a package folder is either one the
  converter writes or one of this project's own kinds (syntaxes, preferences, schemes, settings, key maps,
  macros, menus, snippets, themes, command lists), or one of the images drawn for the project (the fold markers of
  the default theme, and the side bar's icons, which must equal what
  scripts/draw_side_bar_icons.py draws).
- The find panel's icons equal what scripts/draw_find_panel_icons.py draws.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pack  # noqa: E402

ALLOWED_LICENCES = ("MIT", "Apache-2.0")
OWN_EXTENSIONS = (".lumarin-syntax", ".tmPreferences", ".lumarin-color-scheme",
                  ".lumarin-settings", ".lumarin-keymap", ".lumarin-mousemap", ".lumarin-macro", ".lumarin-menu",
                  ".lumarin-snippet", ".lumarin-theme", ".lumarin-commands")
# Images drawn for this project (pack.py's member names).
OWN_IMAGES = {("Theme - Default", "common/" + name)
              for name in ("fold.png", "fold@2x.png", "fold_large.png", "fold_large@2x.png")}
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
import draw_find_panel_icons  # noqa: E402
import draw_side_bar_icons  # noqa: E402


def side_bar_icons(tmp):
    """(package, member) -> bytes of every side bar icon, drawn afresh."""
    out_dir = os.path.join(tmp, "side_bar_icons")
    drawn = {}
    for name, layers in draw_side_bar_icons.ICONS.items():
        package, member = name.split("/", 1)
        for size, suffix in ((16, ""), (32, "@2x")):
            path = os.path.join(out_dir, name + suffix + ".png")
            draw_side_bar_icons.write_png(path, size, draw_side_bar_icons.render(size, layers))
            with open(path, "rb") as f:
                drawn[(package, member + suffix + ".png")] = f.read()
    return drawn


def find_panel_icons():
    """(package, member) -> bytes of every find panel icon, drawn afresh."""
    return {("Default", "icons/%s%s.png" % (name, suffix)):
            draw_find_panel_icons.render(shapes, size)
            for name, shapes in draw_find_panel_icons.ICONS.items()
            for suffix, size in (("", 16), ("@2x", 32))}


def unzip_list(archive):
    out = subprocess.run(["unzip", "-Z1", archive], stdout=subprocess.PIPE, check=True)
    return out.stdout.decode("utf-8").splitlines()


def unzip_member(archive, name):
    # unzip reads its member arguments as wildcards: escape them.
    pattern = "".join("\\" + c if c in "*?[]\\" else c for c in name)
    return subprocess.run(["unzip", "-p", archive, pattern], stdout=subprocess.PIPE,
                          check=True).stdout


def sha256(path):
    out = subprocess.run(["sha256sum", path], stdout=subprocess.PIPE, check=True)
    return out.stdout.decode().split()[0]


def main():
    built, packages = sys.argv[1], sys.argv[2:]
    failures = []
    with open(os.path.join(HERE, "grammars.json"), encoding="utf-8") as f:
        table = json.load(f)["grammars"]
    converted = {(e["package"], e["file"]): e for e in table}

    with tempfile.TemporaryDirectory() as tmp:
        drawn_icons = side_bar_icons(tmp)
        drawn_icons.update(find_panel_icons())
        for package in packages:
            folder = os.path.join(HERE, package)
            archive = os.path.join(built, package + ".lumarin-package")
            files = [inside for inside, _ in pack.package_files(folder)]
            listed = unzip_list(archive)
            if sorted(listed) != sorted(files):
                failures.append("%s: archive lists %s, folder has %s" % (package, listed, files))
                continue
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    if unzip_member(archive, name) != f.read():
                        failures.append("%s: member %s differs from its file" % (package, name))
            sums = {sha256(archive)}
            for n in range(2):
                again = os.path.join(tmp, str(n), package + ".lumarin-package")
                os.makedirs(os.path.dirname(again), exist_ok=True)
                pack.pack(folder, again)
                sums.add(sha256(again))
                time.sleep(1.1 if n == 0 and package == packages[0] else 0)
            if len(sums) != 1:
                failures.append("%s: packing twice gives different archives" % package)
            for name in files:
                if (package, name) in converted or name in ("LICENSE", "SOURCE"):
                    continue
                if name == "Plain text.tmLanguage" or name.endswith(OWN_EXTENSIONS):
                    continue
                if (package, name) in OWN_IMAGES:
                    continue
                if (package, name) in drawn_icons:
                    with open(os.path.join(folder, name), "rb") as f:
                        if f.read() != drawn_icons[(package, name)]:
                            failures.append("%s: %s differs from the icon the script draws" %
                                            (package, name))
                    continue
                failures.append("%s: %s is neither converted nor of the project's own kinds" %
                                (package, name))

        for (package, name), entry in sorted(converted.items()):
            if package not in packages:
                failures.append("%s: converted grammar of a package that is not shipped" % name)
                continue
            archive = os.path.join(built, package + ".lumarin-package")
            listed = unzip_list(archive)
            for needed in (name, "LICENSE", "SOURCE"):
                if needed not in listed:
                    failures.append("%s: %s missing" % (package, needed))
            if "LICENSE" not in listed or "SOURCE" not in listed:
                continue
            licence = unzip_member(archive, "LICENSE").decode("utf-8")
            source = unzip_member(archive, "SOURCE").decode("utf-8")
            spdx = [line.split("SPDX: ", 1)[1].rstrip("):") for line in licence.splitlines()
                    if "SPDX: " in line]
            if spdx != [entry["license"]] or entry["license"] not in ALLOWED_LICENCES:
                failures.append("%s: licence %s is not one allowed (%s)" %
                                (package, spdx, ", ".join(ALLOWED_LICENCES)))
            for needed in (entry["source"], entry["commit"], name):
                if needed not in source:
                    failures.append("%s: SOURCE does not name %s" % (package, needed))

    syntaxes = set()
    for package in packages:
        for inside, _ in pack.package_files(os.path.join(HERE, package)):
            if inside.endswith((".tmLanguage", ".lumarin-syntax")):
                syntaxes.add("Packages/%s/%s" % (package, inside))
    tested = set()
    tests = os.path.join(HERE, "syntax_tests")
    for name in sorted(os.listdir(tests)):
        with open(os.path.join(tests, name), encoding="utf-8") as f:
            header = f.readline()
        if "SYNTAX TEST" not in header or header.count('"') < 2:
            failures.append("syntax_tests/%s: no SYNTAX TEST header" % name)
            continue
        tested.add(header.split('"')[1])
    for path in sorted(syntaxes - tested):
        failures.append("%s has no syntax test" % path)
    for path in sorted(tested - syntaxes):
        failures.append("a syntax test names %s, which is not shipped" % path)

    check = subprocess.run([sys.executable, os.path.join(HERE, "convert_grammars.py"), "--check"],
                           stdout=subprocess.PIPE)
    if check.returncode != 0:
        failures.append("converted grammars differ from the converter's output:\n" +
                        check.stdout.decode())

    for f in failures:
        print("FAIL " + f)
    print("%d packages checked, %d failures" % (len(packages), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
