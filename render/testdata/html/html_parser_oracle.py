#!/usr/bin/python3
"""Generates well-formed documents of the mini-HTML subset and prints, for each, the document
(hex) and the events Python's html.parser sees in it, one document per line:

    <hex of the document> TAB <events>

Events are joined by '|': "+tag name=value ..." for a start tag (attributes sorted), "-tag" for
an end tag, and each run of text as a quoted string whose bytes below 0x20, from 0x7F, '"' and
'\\' are written as \\xHH. Void elements get their end event right after the start event.

Usage: html_parser_oracle.py SEED COUNT
"""
import random
import sys
from html.parser import HTMLParser

VOID = {"br", "hr", "img", "input", "wbr"}
CONTAINERS = ["p", "b", "i", "a", "span", "code", "ul", "li", "div", "em", "h1"]
WORDS = ["word", "two words", "x", " ", "caf\u00e9", "\u65e5\u672c", "tab\there", "line\n"]
REFS = ["&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;", "&apos;", "&#39;", "&#x27;", "&#233;",
        "&#x1F600;"]
ATTRS = ["class", "id", "href", "src", "style", "title", "data-x"]
VALUES = ["", "v", "two words", "a.png", "color: red; margin: 0", "res://x/y.png", "#top"]


def quote(data):
    out = ['"']
    for b in data.encode("utf-8"):
        if b < 0x20 or b >= 0x7F or b in (0x22, 0x5C):
            out.append("\\x%02X" % b)
        else:
            out.append(chr(b))
    out.append('"')
    return "".join(out)


def attributes(rng):
    names = rng.sample(ATTRS, rng.randrange(0, 3))
    out = ""
    for name in names:
        value = rng.choice(VALUES)
        form = rng.randrange(3)
        if form == 0 or " " in value or value == "" or ";" in value:
            out += ' %s="%s"' % (name, value)
        elif form == 1:
            out += " %s='%s'" % (name, value)
        else:
            out += " %s=%s" % (name, value)
    return out


def content(rng, depth):
    out = ""
    for _ in range(rng.randrange(1, 5)):
        kind = rng.randrange(6)
        if kind == 0 and depth < 6:
            tag = rng.choice(CONTAINERS)
            open_tag = tag.upper() if rng.randrange(5) == 0 else tag
            if rng.randrange(8) == 0:
                # After an unquoted value a '/' would belong to the value.
                attrs = attributes(rng)
                out += "<%s%s%s/>" % (open_tag, attrs, " " if attrs[-1:] not in ("", '"', "'") else "")
            else:
                out += "<%s%s>%s</%s>" % (open_tag, attributes(rng), content(rng, depth + 1), tag)
        elif kind == 1:
            tag = rng.choice(sorted(VOID))
            attrs = attributes(rng)
            slash = rng.choice(["", "/", " /"])
            if slash == "/" and attrs[-1:] not in ("", '"', "'"):
                slash = " /"
            out += "<%s%s%s>" % (tag, attrs, slash)
        elif kind == 2:
            out += rng.choice(REFS)
        else:
            out += rng.choice(WORDS)
    return out


class Events(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events = []
        self.text = None

    def flush(self):
        if self.text is not None:
            self.events.append(quote(self.text))
            self.text = None

    def handle_starttag(self, tag, attrs):
        self.flush()
        shown = sorted("%s=%s" % (n, quote(v or "")) for n, v in attrs)
        self.events.append(" ".join(["+" + tag] + shown))
        if tag in VOID:
            self.events.append("-" + tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.events.append("-" + tag)

    def handle_endtag(self, tag):
        self.flush()
        self.events.append("-" + tag)

    def handle_data(self, data):
        self.text = (self.text or "") + data


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        doc = "<html><body>%s</body></html>" % content(rng, 0)
        parser = Events()
        parser.feed(doc)
        parser.close()
        parser.flush()
        print(doc.encode("utf-8").hex() + "\t" + "|".join(parser.events))


main()
