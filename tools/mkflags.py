#!/usr/bin/env python3
"""Writes the launcher's flag sheet (assets/img/flags.png): 26 x 26 cells of 24 x 16
pixels, row = first letter and column = second letter of a country code, a transparent
cell where the sheet has no flag. The flags are simple stripe and cross drawings of a few
countries, enough for the lobby's country column; any other code shows as its letters."""
import os
import struct
import sys
import zlib

CW, CH = 24, 16

RED, WHITE, BLUE, GREEN = (206, 17, 38), (255, 255, 255), (0, 56, 147), (0, 146, 70)
BLACK, GOLD, ORANGE, SKY, YELLOW = (0, 0, 0), (255, 206, 0), (255, 136, 62), (0, 91, 187), (255, 213, 0)

# Country code -> (kind, colours): "v" vertical stripes, "h" horizontal stripes,
# "x" a Nordic cross (field, cross), "d" a disc on a field (field, disc).
FLAGS = {
    "FR": ("v", [BLUE, WHITE, RED]),
    "IT": ("v", [GREEN, WHITE, RED]),
    "IE": ("v", [GREEN, WHITE, ORANGE]),
    "BE": ("v", [BLACK, GOLD, RED]),
    "DE": ("h", [BLACK, RED, GOLD]),
    "NL": ("h", [RED, WHITE, BLUE]),
    "RU": ("h", [WHITE, BLUE, RED]),
    "AT": ("h", [RED, WHITE, RED]),
    "HU": ("h", [RED, WHITE, GREEN]),
    "PL": ("h", [WHITE, RED]),
    "UA": ("h", [SKY, YELLOW]),
    "SE": ("x", [(0, 106, 167), (254, 204, 0)]),
    "DK": ("x", [RED, WHITE]),
    "FI": ("x", [WHITE, (0, 47, 108)]),
    "NO": ("x", [RED, WHITE]),
    "JP": ("d", [WHITE, (188, 0, 45)]),
    "BD": ("d", [(0, 106, 78), (244, 42, 65)]),
}


def cell(kind, colours):
    px = []
    for y in range(CH):
        for x in range(CW):
            if kind == "v":
                c = colours[x * len(colours) // CW]
            elif kind == "h":
                c = colours[y * len(colours) // CH]
            elif kind == "x":
                c = colours[1] if (7 <= x < 10 or 6 <= y < 10) else colours[0]
            else:
                dx, dy = x - CW / 2 + 0.5, y - CH / 2 + 0.5
                c = colours[1] if dx * dx + dy * dy <= 22 else colours[0]
            px.append(c + (255,))
    return px


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(out):
    w, h = CW * 26, CH * 26
    rows = [[(0, 0, 0, 0)] * w for _ in range(h)]
    for code, (kind, colours) in FLAGS.items():
        r, c = ord(code[0]) - 65, ord(code[1]) - 65
        px = cell(kind, colours)
        for y in range(CH):
            rows[r * CH + y][c * CW:(c + 1) * CW] = px[y * CW:(y + 1) * CW]
    data = png(w, h, rows)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv[1])
