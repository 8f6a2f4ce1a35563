#!/usr/bin/env python3
"""Writes the launcher's artwork into a folder (assets/img/ beside the program): the
PlayStation pad in its plain, analog and digital forms, the header's brand mark and the
memory card, as PNG images with a transparent background. The drawings are flat
shapes of the project's own; each is drawn at twice its size and averaged down, so the
edges are smooth."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mkflags import png  # noqa: E402  the one PNG writer of the tools

SS = 2  # samples per pixel along each axis

BODY, BODY_EDGE = (200, 204, 212), (120, 126, 138)
DPAD, STICK, STICK_TOP = (72, 78, 90), (48, 52, 60), (92, 98, 110)
FACE = [(64, 200, 140), (230, 80, 96), (232, 128, 200), (96, 150, 240)]
SELECT = (110, 116, 128)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(width, height, shapes):
    """shapes: list of (test(x, y) -> bool, rgb), later shapes drawn over earlier ones."""
    px = bytearray()
    for row in range(height):
        for col in range(width):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    x = col + (sx + 0.5) / SS
                    y = row + (sy + 0.5) / SS
                    colour = None
                    for test, rgb in shapes:
                        if test(x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = SS * SS
            covered = acc[3] // 255
            if covered:
                px += bytes((acc[0] // covered, acc[1] // covered, acc[2] // covered, acc[3] // n))
            else:
                px += bytes((0, 0, 0, 0))
    return px


def write_png(path, width, height, rgba):
    rows = [[tuple(rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)] for y in range(height)]
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png(width, height, rows))
    os.replace(tmp, path)


def pad(sticks):
    w, h = 240, 156
    s = []
    # Body: a bar with two grips hanging from its ends.
    s.append((lambda x, y: inside_round_rect(x, y, 14, 22, 226, 96, 34), BODY_EDGE))
    s.append((lambda x, y: inside_circle(x, y, 52, 108, 40) or inside_circle(x, y, 188, 108, 40), BODY_EDGE))
    s.append((lambda x, y: inside_round_rect(x, y, 17, 25, 223, 93, 31), BODY))
    s.append((lambda x, y: inside_circle(x, y, 52, 108, 37) or inside_circle(x, y, 188, 108, 37), BODY))
    # D-pad.
    s.append((lambda x, y: inside_round_rect(x, y, 36, 52, 76, 66, 3) or inside_round_rect(x, y, 49, 39, 63, 79, 3),
              DPAD))
    # Face buttons: top, right, bottom, left.
    for (cx, cy), colour in zip([(188, 40), (206, 58), (188, 76), (170, 58)], FACE):
        s.append((lambda x, y, cx=cx, cy=cy: inside_circle(x, y, cx, cy, 9), colour))
    # Select and Start.
    s.append((lambda x, y: inside_round_rect(x, y, 98, 52, 114, 58, 3), SELECT))
    s.append((lambda x, y: inside_round_rect(x, y, 126, 52, 142, 58, 3), SELECT))
    if sticks:
        for cx in (90, 150):
            s.append((lambda x, y, cx=cx: inside_circle(x, y, cx, 96, 19), STICK))
            s.append((lambda x, y, cx=cx: inside_circle(x, y, cx, 96, 11), STICK_TOP))
    return w, h, render(w, h, s)


def brand():
    # Four interlocking tiles in the theme's accent colours.
    w, h = 64, 32
    colours = [(224, 69, 123), (92, 200, 255), (255, 210, 74), (76, 195, 138)]
    s = []
    for i, colour in enumerate(colours):
        x0 = 2 + i * 15
        s.append((lambda x, y, x0=x0, i=i: inside_round_rect(x, y, x0, 4 + (i % 2) * 6, x0 + 16, 22 + (i % 2) * 6, 4),
                  colour))
    return w, h, render(w, h, s)


def memcard():
    w, h = 82, 91
    s = [
        (lambda x, y: inside_round_rect(x, y, 2, 2, 80, 89, 6), (58, 64, 78)),
        (lambda x, y: inside_round_rect(x, y, 8, 8, 74, 52, 4), (200, 204, 212)),
        (lambda x, y: inside_round_rect(x, y, 12, 66, 70, 84, 2), (176, 142, 60)),
    ]
    for i in range(6):
        s.append((lambda x, y, i=i: inside_round_rect(x, y, 15 + i * 9, 70, 20 + i * 9, 84, 1), (228, 190, 90)))
    return w, h, render(w, h, s)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: mkart.py OUTPUT_FOLDER")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    analog = pad(True)
    images = {
        "pad.png": analog,
        "pad_analog.png": analog,
        "pad_digital.png": pad(False),
        "brand_psx.png": brand(),
        "memcard.png": memcard(),
    }
    for name, (w, h, rgba) in images.items():
        write_png(os.path.join(out, name), w, h, rgba)


if __name__ == "__main__":
    main()
