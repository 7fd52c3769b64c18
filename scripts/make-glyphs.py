#!/usr/bin/env python3
"""Draws the two 24 x 24 button glyphs as 32-bit bottom-up BMP files (2358 bytes each)."""
import struct
import sys

W = H = 24


def rgb(h):
    return (int(h[1:3], 16), int(h[3:5], 16), int(h[5:7], 16))


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def blank():
    return [[rgb('#FFFFFF')] * W for _ in range(H)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def disk():
    img = blank()
    # body, shading from light to mid blue downwards
    for y in range(1, 23):
        c = mix(rgb('#A6D7EF'), rgb('#3C74C4'), (y - 1) / 21)
        rect(img, 1, y, 22, y, c)
    # outline: darker on the right
    for y in range(1, 23):
        img[y][1] = rgb('#2D4993')
        img[y][22] = rgb('#203468')
    rect(img, 1, 1, 22, 1, rgb('#2D4993'))
    rect(img, 1, 22, 22, 22, rgb('#203468'))
    # label: upper two thirds, dark red top edge, red bands, light blue at its foot
    rect(img, 4, 2, 19, 14, rgb('#FFFFFF'))
    rect(img, 4, 2, 19, 2, rgb('#550C0C'))
    for y in (5, 8, 11):
        rect(img, 5, y, 18, y, rgb('#A91919'))
    rect(img, 4, 14, 19, 14, rgb('#A6D7EF'))
    # metal shutter with a black slot, beside a dark blue square
    rect(img, 7, 16, 16, 21, rgb('#5D5D5D'))
    for y in range(17, 21):
        rect(img, 8, y, 15, y, mix(rgb('#C4C8C9'), rgb('#FFFFFF'), (y - 17) / 3))
    rect(img, 13, 17, 14, 20, rgb('#000000'))
    rect(img, 18, 17, 20, 19, rgb('#233973'))
    return img


def clipboard():
    img = blank()
    # board edge
    rect(img, 2, 2, 19, 22, rgb('#9E6748'))
    for y in range(2, 23):
        img[y][19] = rgb('#3B2C22')
    # paper shading from pale to golden
    for y in range(4, 21):
        rect(img, 4, y, 17, y, mix(rgb('#FFFCD9'), rgb('#FDC428'), (y - 4) / 16))
    # clip at the top
    rect(img, 7, 0, 14, 4, rgb('#838383'))
    rect(img, 8, 1, 13, 1, rgb('#D2D5D6'))
    rect(img, 8, 3, 13, 3, rgb('#B5B9BA'))
    rect(img, 10, 2, 11, 2, rgb('#000000'))
    # small picture in a dark blue frame, lower right, with a red wave on white
    for y in range(12, 23):
        for x in range(12, 24):
            img[y][x] = mix(rgb('#006699'), rgb('#003672'), (x - 12 + y - 12) / 21)
    rect(img, 13, 13, 22, 21, rgb('#FFFFFF'))
    wave = [17, 16, 15, 15, 16, 17, 18, 18, 17, 16]
    for i, y in enumerate(wave):
        img[y][13 + i] = rgb('#FF0000')
    # crimson arrow pointing left into the clipboard
    rect(img, 7, 17, 12, 17, rgb('#CC0033'))
    for d in range(1, 3):
        img[17 - d][7 + d] = rgb('#CC0033')
        img[17 + d][7 + d] = rgb('#CC0033')
    return img


def bmp(img):
    pixels = b''.join(bytes((b, g, r, 255)) for row in reversed(img) for (r, g, b) in row)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 32, 0, len(pixels), 100, 100, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 54)
    return header + info + pixels


if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else 'resources/glyphs'
    for name, img in (('save.bmp', disk()), ('clipboard.bmp', clipboard())):
        with open(f'{out}/{name}', 'wb') as f:
            f.write(bmp(img))
