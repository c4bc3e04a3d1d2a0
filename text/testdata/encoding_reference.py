#!/usr/bin/env python3
"""Python's codecs as the reference for the text encodings' tests (run by text_test).

  decode CASES     CASES holds lines "codec errors hex"; prints per line the decoded text as
                   hex UTF-32-LE, or "!" when the codec refuses the bytes. errors is "strict",
                   "ignore", "samebyte" (a byte the code page leaves undefined reads as the code
                   point of the same value) or "lumarin" (each invalid UTF-8 byte becomes "?", an
                   encoded surrogate or a value above U+10FFFF one U+FFFD).
  repertoire CODEC...
                   prints per codec one line: a hex bitmap of the basic-plane code points the codec
                   can encode (bit cp % 8 of byte cp // 8).
  realfiles DIR    writes real text in every encoding to DIR (translations found on this machine,
                   plus the machine's own legacy-encoded files where present) and prints lines
                   "requested_id expected_id path hex" with Python's reading of each file.
"""
import codecs
import gettext
import glob
import os
import sys
import unicodedata


def lumarin_errors(error):
    data = error.object
    start = error.start
    b = data[start:start + 4]
    cont = lambda x: 0x80 <= x <= 0xBF
    if len(b) >= 3 and b[0] == 0xED and 0xA0 <= b[1] <= 0xBF and cont(b[2]):
        return ("\ufffd", start + 3)
    if (len(b) == 4 and ((b[0] == 0xF4 and 0x90 <= b[1] <= 0xBF) or 0xF5 <= b[0] <= 0xF7)
            and cont(b[1]) and cont(b[2]) and cont(b[3])):
        return ("\ufffd", start + 4)
    return ("?", start + 1)


_taken = {}
_current_codec = [None]  # error.encoding says only "charmap" for the table-driven codecs


def same_byte_errors(error):
    """An undefined byte reads as the code point of its value, or U+0000 when another byte of the
    code page already stands for that code point."""
    codec = _current_codec[0]
    if codec not in _taken:
        taken = set()
        for b in range(256):
            try:
                taken.add(bytes([b]).decode(codec))
            except UnicodeDecodeError:
                pass
        _taken[codec] = taken
    c = chr(error.object[error.start])
    return ("\0" if c in _taken[codec] else c, error.start + 1)


codecs.register_error("lumarin", lumarin_errors)
codecs.register_error("samebyte", same_byte_errors)


def utf32_hex(text):
    return text.encode("utf-32-le", "surrogatepass").hex()


def cmd_decode(case_file):
    out = []
    with open(case_file) as f:
        for line in f:
            parts = line.split()
            codec, errors = parts[0], parts[1]
            data = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
            _current_codec[0] = codec
            try:
                out.append(utf32_hex(data.decode(codec, errors)))
            except UnicodeDecodeError:
                out.append("!")
    print("\n".join(out))


def cmd_repertoire(names):
    for codec in names:
        bits = bytearray(0x10000 // 8)
        for cp in range(0x10000):
            if 0xD800 <= cp <= 0xDFFF:
                continue
            try:
                chr(cp).encode(codec)
            except UnicodeEncodeError:
                continue
            bits[cp // 8] |= 1 << (cp % 8)
        print(bits.hex())


# encoding id -> (codec, languages whose translations fit the code page)
CODE_PAGES = {
    1: ("cp1252", ["fr", "de", "es"]), 2: ("latin_1", ["de", "fr"]), 3: ("iso8859_3", ["eo", "mt"]),
    4: ("iso8859_15", ["fr", "fi"]), 5: ("mac_roman", ["fr", "de"]), 6: ("cp437", ["de", "fr"]),
    7: ("cp1256", ["ar", "fa"]), 8: ("iso8859_6", ["ar"]), 9: ("cp1257", ["lt", "lv"]),
    10: ("iso8859_4", ["lv", "lt"]), 11: ("iso8859_14", ["ga", "cy"]), 12: ("cp1250", ["pl", "cs"]),
    13: ("iso8859_2", ["cs", "hu"]), 14: ("cp1251", ["ru", "bg"]), 15: ("cp866", ["ru"]),
    16: ("iso8859_5", ["ru", "sr"]), 17: ("koi8_r", ["ru"]), 18: ("koi8_u", ["uk"]),
    19: ("iso8859_13", ["lt", "lv"]), 20: ("cp1253", ["el"]), 21: ("iso8859_7", ["el"]),
    22: ("cp1255", ["he"]), 23: ("iso8859_8", ["he"]), 24: ("iso8859_10", ["is", "sv"]),
    25: ("iso8859_16", ["ro"]), 26: ("cp1254", ["tr"]), 27: ("iso8859_9", ["tr"]),
    28: ("cp1258", ["vi"]),
}

# Files that exist on many machines in a legacy encoding, by the encoding their name gives.
LEGACY_SUFFIXES = [
    (".latin1.vim", 2), (".iso_8859-2.vim", 13), (".latin2.vim", 13), (".cp1250.vim", 12),
    (".1250.vim", 12), (".1252.vim", 1), (".koi8-r.vim", 17), (".koi8-u.vim", 18),
    (".cp1251.vim", 14), (".iso_8859-5.vim", 16), (".iso_8859-9.vim", 27), (".cp1254.vim", 26),
    (".utf-8.vim", 34),
]


def translations(languages, limit=60000):
    """Translated messages of the machine's message catalogues, in the given languages."""
    texts = []
    size = 0
    for lang in languages:
        for mo in sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % lang)):
            try:
                with open(mo, "rb") as f:
                    catalog = gettext.GNUTranslations(f)._catalog
            except Exception:
                continue
            for key, message in catalog.items():
                if not key or not isinstance(message, str):
                    continue
                texts.append(message)
                size += len(message)
                if size > limit:
                    return texts
    return texts


def vietnamese_for_cp1258(text):
    """Windows-1258 writes Vietnamese as a precomposed base letter plus a combining tone mark."""
    out = []
    for c in text:
        try:
            c.encode("cp1258")
            out.append(c)
            continue
        except UnicodeEncodeError:
            pass
        d = unicodedata.normalize("NFD", c)
        out.append(unicodedata.normalize("NFC", d[:-1]) + d[-1:])
    return "".join(out)


def encodable(messages, codec):
    kept = []
    for m in messages:
        if codec == "cp1258":
            m = vietnamese_for_cp1258(m)
        try:
            m.encode(codec)
        except UnicodeEncodeError:
            continue
        kept.append(m)
    return kept


def report(requested, expected, path, text):
    print("%d %d %s %s" % (requested, expected, path, utf32_hex(text)))


def cmd_realfiles(out_dir):
    for ident, (codec, languages) in sorted(CODE_PAGES.items()):
        messages = encodable(translations(languages), codec)
        text = "\n".join(messages)
        if sum(1 for c in text if ord(c) > 0x7F) < 50:
            continue
        # Windows line endings in every other file, so both kinds cross piece boundaries.
        if ident % 2:
            text = text.replace("\n", "\r\n")
        path = os.path.join(out_dir, "%02d-%s.txt" % (ident, codec))
        with open(path, "wb") as f:
            f.write(text.encode(codec))
        report(ident, ident, path, text)

    multilingual = "\n".join(translations(["ru", "el", "ar", "he", "vi", "ja", "zh_CN", "ko"], 40000))
    multilingual += "\nemoji \U0001F600 \U0001F3FB music \U0001D11E\n"
    for ident, codec, bom in [(34, "utf-8", b""), (35, "utf-8", codecs.BOM_UTF8),
                              (30, "utf-16-be", b""), (31, "utf-16-be", codecs.BOM_UTF16_BE),
                              (32, "utf-16-le", b""), (33, "utf-16-le", codecs.BOM_UTF16_LE)]:
        path = os.path.join(out_dir, "%02d-%s%s.txt" % (ident, codec, "-bom" if bom else ""))
        with open(path, "wb") as f:
            f.write(bom + multilingual.encode(codec))
        # With a mark or as UTF-8 the file is detected; plain UTF-16 must be asked for.
        requested = ident if ident in (30, 32) else 0
        report(requested, ident, path, multilingual)

    for path in sorted(glob.glob("/usr/share/vim/vim*/lang/menu_*.vim")):
        for suffix, ident in LEGACY_SUFFIXES:
            if not path.endswith(suffix):
                continue
            codec = "utf-8" if ident == 34 else CODE_PAGES[ident][0]
            with open(path, "rb") as f:
                data = f.read()
            try:
                text = data.decode(codec)
            except UnicodeDecodeError:
                continue
            if ident == 34 and all(b < 0x80 for b in data):
                continue
            report(ident, ident, path, text)


def main():
    command = sys.argv[1]
    if command == "decode":
        cmd_decode(sys.argv[2])
    elif command == "repertoire":
        cmd_repertoire(sys.argv[2:])
    elif command == "realfiles":
        cmd_realfiles(sys.argv[2])


if __name__ == "__main__":
    main()
