#!/usr/bin/env python3
"""Writes the toolkit tests' binary fixtures into OUTDIR: small PNG images with
known colours and the zip archives (good and damaged) the tests read.

Usage: make_fixtures.py OUTDIR MARKUP_FOLDER
"""
import os
import struct
import sys
import zipfile
import zlib


def png(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# Frame colours: normal red, hover green, pressed blue, disabled grey.
FRAMES = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (128, 128, 128, 255)]


def main(argv):
    out, markup = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    images = {
        # 4 frames of 20x10 stacked vertically
        "btn4v.png": png(20, 40, lambda x, y: FRAMES[y // 10]),
        # 3 frames of 10x10 side by side
        "strip3h.png": png(30, 10, lambda x, y: FRAMES[x // 10]),
        # 80x90: three 80x30 button states (normal, hot, pushed), as button images are cut
        "button3.png": png(80, 90, lambda x, y: FRAMES[y // 30]),
        # half transparent white
        "glass.png": png(8, 8, lambda x, y: (255, 255, 255, 128)),
    }
    for name, data in images.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "notapng.png"), "wb") as f:
        f.write(b"this is not an image")

    # The skin archive of the second vocabulary: markup files plus images.
    skin = os.path.join(out, "skin.zip")
    with zipfile.ZipFile(skin, "w", zipfile.ZIP_DEFLATED) as z:
        # First, so that the damaged copy below alters stored bytes: only the checksum can tell.
        z.writestr(zipfile.ZipInfo("stored.txt"), b"stored entry")  # ZipInfo defaults to ZIP_STORED
        for name in sorted(os.listdir(markup)):
            z.write(os.path.join(markup, name), name)
        z.writestr("button3.png", images["button3.png"])
        z.writestr("子目录/中文.txt", "中文内容".encode("utf-8"))

    data = open(skin, "rb").read()
    with open(os.path.join(out, "truncated.zip"), "wb") as f:
        f.write(data[: len(data) // 2])
    # Flip one byte inside the first entry's data: its checksum no longer matches.
    damaged = bytearray(data)
    name_len, extra_len = struct.unpack("<HH", damaged[26:30])
    damaged[30 + name_len + extra_len + 2] ^= 0xFF
    with open(os.path.join(out, "crc.zip"), "wb") as f:
        f.write(bytes(damaged))
    # Directory pointing past the end of the file.
    bad = bytearray(data)
    end = bad.rfind(b"PK\x05\x06")
    bad[end + 16 : end + 20] = struct.pack("<I", len(bad) + 100)
    with open(os.path.join(out, "baddir.zip"), "wb") as f:
        f.write(bytes(bad))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
