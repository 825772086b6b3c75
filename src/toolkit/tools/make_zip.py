#!/usr/bin/env python3
"""Packs the files of a folder into a zip archive for embedding as a resource.

Usage: make_zip.py OUTPUT.zip FOLDER [--store]
Names are relative to FOLDER with '/' separators, sorted, with a fixed
timestamp so that the same folder always gives the same archive.
"""
import os
import sys
import zipfile


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, folder = argv[1], argv[2]
    method = zipfile.ZIP_STORED if "--store" in argv[3:] else zipfile.ZIP_DEFLATED
    names = []
    for root, _dirs, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    names.sort()
    tmp = output + ".tmp"
    with zipfile.ZipFile(tmp, "w", method) as z:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(info, f.read())
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
