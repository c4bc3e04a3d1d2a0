#!/usr/bin/env python3
"""Packs a package folder into a ".lumarin-package" zip archive, reproducibly.

Usage: pack.py FOLDER ARCHIVE

Every regular file under FOLDER goes in, under its path relative to FOLDER with '/' separators,
in byte order of those paths, deflated, with a fixed time (1980-01-01 00:00:00), fixed
permissions and no directory entries, so that the same folder always gives the same bytes
whatever the files' times or the order the file system lists them in. The archive is written
beside its final name and renamed over it, so a reader never sees half an archive.
"""

import os
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def package_files(folder):
    """(path inside the archive, disk path) of every regular file, sorted by archive path."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            disk = os.path.join(root, name)
            if not os.path.isfile(disk):
                continue
            inside = os.path.relpath(disk, folder).replace(os.sep, "/")
            found.append((inside, disk))
    found.sort(key=lambda f: f[0].encode("utf-8"))
    return found


def pack(folder, archive):
    temporary = archive + ".tmp"
    with zipfile.ZipFile(temporary, "w") as z:
        for inside, disk in package_files(folder):
            info = zipfile.ZipInfo(inside, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            with open(disk, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(temporary, archive)


def main():
    if len(sys.argv) != 3:
        print("usage: pack.py FOLDER ARCHIVE", file=sys.stderr)
        return 2
    folder, archive = sys.argv[1:]
    if not os.path.isdir(folder):
        print("pack.py: %s is not a folder" % folder, file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(archive)), exist_ok=True)
    pack(folder, archive)
    return 0


if __name__ == "__main__":
    sys.exit(main())
