#!/usr/bin/env python3
"""Writes damaged and hostile zip packages into the folder given as the only argument.

Each archive has one expected outcome, checked by the zip catalogue tests:
  unsafe_names.zip   only "ok.txt" and "dir/" survive; every escaping or odd name is left out
  bad_crc.zip        "good.txt" reads; "bad.txt" (one data byte flipped) fails its CRC check
  cut_directory.zip  the sixth central-directory record is broken: the first five members remain
  lying_count.zip    zip64 entry counts of 2^32 over a three-member directory: three members
  zip64_past_end.zip the zip64 locator points past the end of the file: no members
  huge_size.zip      "big.bin" claims 0xfffffff0 bytes: a read under a small maximum fails
  duplicate_names.zip "same.txt" stored twice (then "SAME.txt"): one member, the first, for
                     listing, stat and reading alike
"""
import os
import struct
import subprocess
import sys
import warnings
import zipfile

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def patch_all(data, old, new):
    assert len(old) == len(new)
    assert old in data, old
    return data.replace(old, new)


# Unsafe names. Python's zipfile stops a name at NUL, so that one is patched in afterwards.
with zipfile.ZipFile(path("unsafe_names.zip"), "w") as z:
    z.writestr("ok.txt", "fine")
    z.writestr("dir/", "")
    for name in ["../evil.txt", "/abs.txt", "a\\b.txt", "nulXmark.txt", "x/./y.txt",
                 "x//y.txt", "x/../../y.txt", "."]:
        z.writestr(name, "bad")
data = open(path("unsafe_names.zip"), "rb").read()
data = patch_all(data, b"nulXmark.txt", b"nul\0mark.txt")
open(path("unsafe_names.zip"), "wb").write(data)

# CRC mismatch in a stored member.
with zipfile.ZipFile(path("bad_crc.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("good.txt", "good content")
    z.writestr("bad.txt", "BAD CONTENT HERE")
data = open(path("bad_crc.zip"), "rb").read()
data = patch_all(data, b"BAD CONTENT HERE", b"BAD CONTENT HERX")
open(path("bad_crc.zip"), "wb").write(data)

# A central directory broken at its sixth record.
with zipfile.ZipFile(path("cut_directory.zip"), "w") as z:
    for i in range(10):
        z.writestr("m%d.txt" % i, "member %d" % i)
data = bytearray(open(path("cut_directory.zip"), "rb").read())
pos = -1
for _ in range(6):
    pos = data.index(b"PK\x01\x02", pos + 1)
data[pos:pos + 4] = b"XX\x01\x02"
open(path("cut_directory.zip"), "wb").write(bytes(data))

# zip64 entry counts of 2^32 over three members (built with zip -fz for the zip64 records).
src = path("lying_src")
os.makedirs(src, exist_ok=True)
for i in range(3):
    open(os.path.join(src, "f%d.txt" % i), "w").write("file %d" % i)
subprocess.run(["zip", "-q", "-fz", "-j", path("lying_count.zip")] +
               [os.path.join(src, "f%d.txt" % i) for i in range(3)], check=True)
data = bytearray(open(path("lying_count.zip"), "rb").read())
eocd64 = data.rindex(b"PK\x06\x06")
# Entries on this disk and in total, 8 bytes each, at offsets 24 and 32 of the record.
data[eocd64 + 24:eocd64 + 40] = struct.pack("<QQ", 1 << 32, 1 << 32)
open(path("lying_count.zip"), "wb").write(bytes(data))

# The zip64 locator's offset of the zip64 end record points past the end.
data = bytearray(open(path("lying_count.zip"), "rb").read())
locator = data.rindex(b"PK\x06\x07")
data[locator + 8:locator + 16] = struct.pack("<Q", len(data) + 1000)
open(path("zip64_past_end.zip"), "wb").write(bytes(data))

# A member whose directory record claims almost 4 GiB.
with zipfile.ZipFile(path("huge_size.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("big.bin", "small really")
    z.writestr("small.txt", "ok")
data = bytearray(open(path("huge_size.zip"), "rb").read())
central = data.index(b"PK\x01\x02")
data[central + 24:central + 28] = struct.pack("<I", 0xFFFFFFF0)
open(path("huge_size.zip"), "wb").write(bytes(data))

# One name stored twice, and once more in other letter case; zipfile warns and writes them all.
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    with zipfile.ZipFile(path("duplicate_names.zip"), "w") as z:
        z.writestr("same.txt", "first")
        z.writestr("other.txt", "other")
        z.writestr("same.txt", "the second copy")
        z.writestr("SAME.txt", "third")
