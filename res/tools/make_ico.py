#!/usr/bin/env python3
"""Writes res/velmor-config.ico (the Windows icon resource 128) from icon32.xpm and icon16.xpm:
the same two images as on Linux, as 32-bit images with an alpha channel and a mask."""
import re
import struct
import sys
from pathlib import Path


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', Path(path).read_text())
    width, height, ncolors, cpp = map(int, rows[0].split()[:4])
    colors = {}
    for line in rows[1:1 + ncolors]:
        key, spec = line[:cpp], line[cpp:].split()
        value = spec[spec.index("c") + 1]
        colors[key] = None if value.lower() == "none" else tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))
    pixels = [[colors[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows[1 + ncolors:1 + ncolors + height]]
    return width, height, pixels


def icon_image(width, height, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):
        for p in row:
            colour += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def main():
    here = Path(__file__).resolve().parent.parent
    images = [read_xpm(here / name) for name in ("icon32.xpm", "icon16.xpm")]
    blobs = [icon_image(*image) for image in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(blobs)))
    offset = 6 + 16 * len(blobs)
    for (width, height, _), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else here / "velmor-config.ico"
    target.write_bytes(bytes(out))


if __name__ == "__main__":
    main()
