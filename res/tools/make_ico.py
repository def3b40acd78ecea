#!/usr/bin/env python3
"""Writes res/velmor-config.ico (the Windows icon resource 128) from icon32.xpm and icon16.xpm:
the same two images as on Linux, 32 x 32 and 16 x 16, as 16-colour (4 bits per pixel) images
with a palette and a transparency mask."""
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


def palette_of(images):
    """The colours of both images in one 16-entry palette (index 0, black, also under the
    transparent pixels)."""
    palette = [(0, 0, 0)]
    for _, _, pixels in images:
        for row in pixels:
            for p in row:
                if p is not None and p not in palette:
                    palette.append(p)
    if len(palette) > 16:
        raise SystemExit(f"the icon has {len(palette)} colours; a 16-colour icon holds 16")
    return palette + [(0, 0, 0)] * (16 - len(palette))


def icon_image(width, height, pixels, palette):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    stride = ((width * 4 + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            index = 0 if p is None else palette.index(p)
            bits[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += bits
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colours + bytes(xor) + bytes(mask)


def main():
    here = Path(__file__).resolve().parent.parent
    images = [read_xpm(here / name) for name in ("icon32.xpm", "icon16.xpm")]
    palette = palette_of(images)
    blobs = [icon_image(*image, palette) for image in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(blobs)))
    offset = 6 + 16 * len(blobs)
    for (width, height, _), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else here / "velmor-config.ico"
    target.write_bytes(bytes(out))


if __name__ == "__main__":
    main()
