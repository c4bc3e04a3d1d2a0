#!/usr/bin/env python3
"""Decodes test inputs with Python's strict codecs, as the reference for the converters' tests.

Input records:  kind (u8: 0 utf-8, 1 utf-16-le, 2 utf-32-le), length (u32 LE), bytes.
Output records: ok (u8), then
  ok:     length (u32 LE) and the text as UTF-32-LE (kinds 0 and 1) or UTF-8 (kind 2);
  failed: error start and end (u32 LE each) and whether the input merely ended too soon (u8).
"""
import struct
import sys

CODECS = {0: 'utf-8', 1: 'utf-16-le', 2: 'utf-32-le'}


def main(src, dst):
    data = open(src, 'rb').read()
    out = bytearray()
    pos = 0
    while pos < len(data):
        kind, length = struct.unpack_from('<BI', data, pos)
        pos += 5
        raw = data[pos:pos + length]
        pos += length
        try:
            text = raw.decode(CODECS[kind], 'strict')
        except UnicodeDecodeError as e:
            truncated = e.reason in ('unexpected end of data', 'truncated data')
            out += struct.pack('<BIIB', 0, e.start, e.end, 1 if truncated else 0)
            continue
        body = text.encode('utf-8') if kind == 2 else text.encode('utf-32-le')
        out += struct.pack('<BI', 1, len(body)) + body
    open(dst, 'wb').write(out)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
