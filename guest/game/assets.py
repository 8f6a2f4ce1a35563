#!/usr/bin/env python3
"""Writes the sample game's data files, which go onto its disc:

  TEX.BIN   "PTEX", width and height (u16), 16 palette entries (15-bit colours), then
            64x64 4-bit texels, two per byte, the left one in the low nibble: a tiled
            stone pattern with a framed border.
  SINE.TBL  "PSIN", the step count 1024 and the value 4096 of 1.0 (u16), then the sine
            of every step of a turn (s16, rounded).
  SIGN.TXT  one line of ASCII text for the notice board, which the game never reads
            itself: a mod that puts it on the board shows it.

Usage: assets.py OUTDIR
"""
import math
import os
import struct
import sys

SIZE = 64
STEPS = 1024
ONE = 4096


def rgb15(r, g, b):
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10


PALETTE = [rgb15(*c) for c in [
    (16, 16, 24), (200, 180, 140), (170, 150, 110), (140, 120, 90), (110, 90, 70), (230, 210, 170),
    (90, 60, 40), (250, 240, 200), (60, 90, 160), (90, 130, 200), (140, 180, 230), (40, 60, 110),
    (180, 60, 50), (220, 120, 60), (250, 200, 80), (255, 255, 255)]]


def texel(x, y):
    if x < 3 or y < 3 or x >= SIZE - 3 or y >= SIZE - 3:
        return 8 + (x + y) // 4 % 4  # a blue frame with a diagonal shimmer
    row = (y - 3) // 10
    shift = 6 if row % 2 else 0
    if (y - 3) % 10 == 9 or (x + shift - 3) % 12 == 11:
        return 6  # mortar
    stone = ((x + shift - 3) // 12 * 7 + row * 3) % 5
    return 1 + stone if (x * 5 + y * 3) % 7 else 5  # speckled stones


def texture():
    out = bytearray(b"PTEX" + struct.pack("<HH", SIZE, SIZE))
    out += struct.pack("<16H", *PALETTE)
    for y in range(SIZE):
        for x in range(0, SIZE, 2):
            out.append(texel(x, y) | texel(x + 1, y) << 4)
    return bytes(out)


def sine():
    values = [int(round(math.sin(2 * math.pi * i / STEPS) * ONE)) for i in range(STEPS)]
    return b"PSIN" + struct.pack("<HH", STEPS, ONE) + struct.pack("<%dh" % STEPS, *values)


SIGN = b"THE LAMPS ARE LIT\n"


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for name, data in (("TEX.BIN", texture()), ("SINE.TBL", sine()), ("SIGN.TXT", SIGN)):
        with open(os.path.join(argv[0], name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
