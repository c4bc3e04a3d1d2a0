"""The first match of each word search, by python3's re: reads cases from argv[1] (one a line:
separators, text and search text as lists of code points, and whether whole words only), writes
"a b" (code-point offsets) or "-" per case to argv[2]."""
import json
import re
import sys

out = []
with open(sys.argv[1]) as f:
    for line in f:
        sep, text, needle, whole = json.loads(line)
        sep, text, needle = ("".join(map(chr, x)) for x in (sep, text, needle))
        pattern = re.escape(needle)
        if whole:
            boundary = "[^" + "".join(re.escape(c) for c in sep) + "]"
            pattern = "(?<!" + boundary + ")" + pattern + "(?!" + boundary + ")"
        m = re.search(pattern, text)
        out.append(f"{m.start()} {m.end()}" if m else "-")
with open(sys.argv[2], "w") as f:
    f.write("\n".join(out) + "\n")
