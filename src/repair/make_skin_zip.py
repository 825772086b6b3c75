#!/usr/bin/env python3
"""Packs the repair tool's skin folder (layouts, fonts, defaults, images) into
the zip archive the program embeds as its "ZIPRES"/"SKINDATA" resource.

Usage: make_skin_zip.py SKIN_FOLDER OUT_ZIP
"""
import os
import sys
import zipfile


def main(argv):
    folder, out = argv[1], argv[2]
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith((".xml", ".png")))
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(info, f.read())
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
