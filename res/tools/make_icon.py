#!/usr/bin/env python3
"""Draws the application icon (a 4-channel analog module: a signal trace over four input bars)
as 16-colour XPM images, 32x32 and 16x16, and as PNG images for the desktop at 48, 64, 128 and
256 pixels (icons/). Run from res/: python3 tools/make_icon.py"""
import math
import os
import struct
import zlib

PALETTE = {
    ' ': 'None',      # transparent
    '.': '#10204A',   # dark outline
    'b': '#1F4FA8',   # module body
    'l': '#3E7BD6',   # body highlight
    'w': '#F2F5FA',   # screen
    'o': '#F08A1C',   # signal trace
    'g': '#2DB35A',   # input bars
    'k': '#22303F',   # terminals
}


def draw(size):
    s = size
    px = [[' '] * s for _ in range(s)]
    r = max(2, s // 8)
    for y in range(s):
        for x in range(s):
            # rounded square body
            cx = min(max(x, r), s - 1 - r)
            cy = min(max(y, r), s - 1 - r)
            d = math.hypot(x - cx, y - cy)
            if d <= r:
                px[y][x] = '.' if d > r - 1 else ('l' if y < s // 6 else 'b')
    # screen
    m = max(2, s // 8)
    top, bottom = m + 1, s // 2 + s // 8
    for y in range(top, bottom):
        for x in range(m, s - m):
            px[y][x] = 'w'
    # signal trace on the screen
    for x in range(m, s - m):
        t = (x - m) / (s - 2 * m)
        y = int(round((top + bottom - 1) / 2 - (bottom - top - 3) / 2 * math.sin(2 * math.pi * t)))
        px[y][x] = 'o'
        thick = 1 if s < 32 else max(2, s // 16)
        for d in range(1, thick):
            if y + d < bottom:
                px[y + d][x] = 'o'
    # four input bars of rising height, then terminals
    base = s - m - 1
    width = max(1, (s - 2 * m) // 8)
    for i in range(4):
        x0 = m + i * 2 * width + width // 2 + (1 if s >= 32 else 0)
        h = (i + 1) * max(1, (base - bottom - 1) // 4)
        for y in range(base - h, base):
            for x in range(x0, min(x0 + width, s - m)):
                px[y][x] = 'g'
        for x in range(x0, min(x0 + width, s - m)):
            px[base][x] = 'k'
    return [''.join(row) for row in px]


def write(name, size):
    rows = draw(size)
    with open(name, 'w') as f:
        f.write('/* XPM */\n')
        f.write('static const char* icon%d_xpm[] = {\n' % size)
        f.write('"%d %d %d 1",\n' % (size, size, len(PALETTE)))
        for k, v in PALETTE.items():
            f.write('"%s c %s",\n' % (k, v))
        f.write(',\n'.join('"%s"' % r for r in rows))
        f.write('};\n')


def write_png(name, size):
    rows = draw(size)
    raw = b''
    for row in rows:
        raw += b'\0'
        for c in row:
            colour = PALETTE[c]
            if colour == 'None':
                raw += b'\0\0\0\0'
            else:
                raw += bytes.fromhex(colour[1:]) + b'\xff'

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(name, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


write('icon32.xpm', 32)
write('icon16.xpm', 16)
os.makedirs('icons', exist_ok=True)
for size in (16, 32, 48, 64, 128, 256):
    write_png('icons/velmor-config-%d.png' % size, size)
