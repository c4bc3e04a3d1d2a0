#!/usr/bin/env python3
"""Cache files read and written with Python's own struct and zlib.

  cache_file_check.py decode FILE...   prints one line per file:
      NAME MAGIC VERSION ID1 ID2 TAG RAW COMPRESSED SHA256-OF-BODY
      (exit status 1, and a line starting "bad", when a file breaks the layout)
  cache_file_check.py write FOLDER MAGIC VERSION ID1 ID2 TAG
      writes accept-*.cache and refuse-*.cache files: a good file and the damaged or stale cases,
      whose body is "python cache body " * 50

Layout: u32 magic, u32 maker version, u64 identity 1, u64 identity 2, u64 content tag, u32 raw
length, u32 compressed length, then one zlib stream of exactly compressed length bytes,
little-endian.
"""

import hashlib
import os
import struct
import sys
import zlib

HEADER = struct.Struct("<IIQQQII")
# The header before the content tag was added, for files of older builds.
OLD_HEADER = struct.Struct("<IIQQII")


def decode(path):
    data = open(path, "rb").read()
    magic, version, id1, id2, tag, raw, compressed = HEADER.unpack_from(data, 0)
    body = data[HEADER.size:]
    if len(body) != compressed:
        return "bad length %s" % path
    inflated = zlib.decompress(body)
    if len(inflated) != raw:
        return "bad raw length %s" % path
    return "%s %d %d %d %d %d %d %d %s" % (os.path.basename(path), magic, version, id1, id2, tag,
                                           raw, compressed, hashlib.sha256(inflated).hexdigest())


def write(folder, magic, version, id1, id2, tag):
    body = b"python cache body " * 50
    packed = zlib.compress(body)

    def header(m=magic, v=version, raw=len(body), comp=len(packed), t=tag):
        return HEADER.pack(m, v, id1, id2, t, raw, comp)

    cases = {
        "accept-good": header() + packed,
        "accept-empty-body": HEADER.pack(magic, version, id1, id2, tag, 0,
                                         len(zlib.compress(b""))) + zlib.compress(b""),
        "refuse-other-version": header(v=version + 1) + packed,
        "refuse-other-tag": header(t=tag ^ 1) + packed,
        "refuse-old-header": OLD_HEADER.pack(magic, 0, id1, id2, len(body), len(packed)) + packed,
        "refuse-byte-more": header() + packed + b"\0",
        "refuse-byte-less": header() + packed[:-1],
        "refuse-other-magic": header(m=magic ^ 1) + packed,
        "refuse-raw-too-large": header(raw=len(body) + 1) + packed,
        "refuse-raw-too-small": header(raw=len(body) - 1) + packed,
        "refuse-raw-beyond-ratio": header(raw=len(packed) * 1032 + 1) + packed,
        "refuse-raw-over-1gib": header(raw=0x40000001) + packed,
        "refuse-short": struct.pack("<I", magic)[:3],
        "refuse-header-only": header(comp=0),
        "refuse-corrupt-stream": header() + packed[:5] + bytes([packed[5] ^ 0xFF]) + packed[6:],
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name + ".cache"), "wb") as f:
            f.write(data)


def main():
    if sys.argv[1] == "decode":
        status = 0
        for path in sys.argv[2:]:
            line = decode(path)
            status |= line.startswith("bad")
            print(line)
        return status
    write(sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]),
          int(sys.argv[7]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
