#!/usr/bin/env python3
"""Writes the 32 x 32 zoom cursor (black on transparent, hot spot 15, 21) as an XPM file."""
import sys

black = set()


def cols(row, *cs):
    for c in cs:
        black.add((c, row))


def span(row, a, b):
    cols(row, *range(a, b + 1))


# "Zoom" above the crosshair
for r in (1, 7):
    span(r, 4, 8)
for r, c in zip(range(2, 7), (8, 7, 6, 5, 4)):
    cols(r, c)
for r in (3, 7):
    cols(r, 12, 13, 18, 19)
for r in range(4, 7):
    cols(r, 11, 14, 17, 20)
cols(3, 24, 25, 27, 28)
for r in range(4, 8):
    cols(r, 23, 26, 29)
# crosshair, leaving the hot spot's 3 x 3 centre clear
for r in list(range(11, 20)) + list(range(23, 32)):
    cols(r, 15)
span(21, 5, 13)
span(21, 17, 25)
# ring of radius 7 around the hot spot
for r in (14, 28):
    span(r, 13, 17)
for r in (15, 27):
    cols(r, 11, 12, 18, 19)
for r in (16, 26):
    cols(r, 10, 20)
for r in (17, 18, 24, 25):
    cols(r, 9, 21)
for r in range(19, 24):
    cols(r, 8, 22)

rows = [''.join('#' if (c, r) in black else '.' for c in range(32)) for r in range(32)]
out = sys.argv[1] if len(sys.argv) > 1 else 'resources/cursors/zoom.xpm'
with open(out, 'w') as f:
    f.write('/* XPM */\nstatic const char* zoom[] = {\n"32 32 2 1 15 21",\n". c None",\n"# c #000000",\n')
    f.write(',\n'.join(f'"{row}"' for row in rows) + '\n};\n')
