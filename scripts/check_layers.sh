#!/usr/bin/env bash
# Fails when a library includes a header of a library above it. Foundation's four layers stack
# base < sys < resources < config, and every other library folder stands above all four. (The
# other folders do not yet follow the overview's order among themselves: text links regex and
# toolkit links render, so only foundation's layering is checked.)
#
# Headers are included by bare name ("substring.h"), so a name is resolved to the folder of the
# tracked header that has it; no two tracked headers share a name. Test files and test-support
# headers are checked like the code beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' | python3 -c '
import os, re, sys

# Rank of each checked folder; a file may include headers of its own rank or lower.
ranks = {"foundation/base": 0, "foundation/sys": 1, "foundation/resources": 2,
         "foundation/config": 3}
above_foundation = 4
libraries = ["text", "regex", "syntax", "editing", "toolkit", "render", "widgets", "text_view",
             "workspace", "find", "index", "build", "plugin_bridge", "app"]
for name in libraries:
    ranks[name] = above_foundation

def folder_of(path):
    for folder in ranks:
        if path.startswith(folder + "/"):
            return folder
    return None

files = sys.stdin.read().split()
header_folder = {}
for path in files:
    folder = folder_of(path)
    if folder and path.endswith((".h", ".hpp")):
        header_folder.setdefault(os.path.basename(path), set()).add(folder)

include = re.compile(r"\s*#\s*include\s+\"([^\"]+)\"")
faults = 0
for path in files:
    folder = folder_of(path)
    if folder is None:
        continue
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = include.match(line)
            if not m:
                continue
            for other in sorted(header_folder.get(os.path.basename(m.group(1)), ())):
                if ranks[other] > ranks[folder]:
                    print(f"{path}:{number}: {folder} includes {m.group(1)} of {other}, a "
                          "higher layer", file=sys.stderr)
                    faults += 1
if faults:
    print(f"{faults} include(s) against the layering", file=sys.stderr)
    sys.exit(1)
'
