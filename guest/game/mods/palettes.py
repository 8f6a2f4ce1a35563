#!/usr/bin/env python3
"""Writes the sample game's bundled mod package, "pellacort-palettes": one feature, off
until the user enables it, that recolours the cube's texture by replacing palette
entries of DATA/TEX.BIN on the disc. Two options choose what changes:

  stone      "gold" or "moss": the colours of the stones (palette entries 1 to 7)
  red_frame  true or false: a red frame instead of the blue one (entries 8 to 11)

Each choice is a disc overlay of the palette bytes it replaces, addressed in the disc's
2048-byte user-data blocks. The manifest pins the disc it was made for by the SHA-256 of
its data track, so the build writes it beside the disc it belongs to.

Usage: palettes.py DISC_MANIFEST TEX_BIN DISC_BIN OUTDIR
"""
import hashlib
import os
import struct
import sys

PACKAGE = "pellacort-palettes"
VERSION = "1.0.0"
PALETTE_AT = 8  # after "PTEX" and the two u16 sizes


def rgb15(r, g, b):
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10


def entries(colours):
    return struct.pack("<%dH" % len(colours), *[rgb15(*c) for c in colours])


STONES = {
    "gold": entries([(230, 190, 60), (200, 160, 40), (170, 130, 30), (140, 100, 20), (250, 220, 110),
                     (110, 70, 10), (255, 240, 160)]),
    "moss": entries([(120, 170, 90), (90, 140, 70), (70, 110, 50), (50, 80, 40), (160, 200, 120),
                     (30, 60, 20), (200, 230, 170)]),
}
RED_FRAME = entries([(160, 30, 30), (200, 50, 40), (240, 90, 70), (110, 20, 20)])
FIRST_STONE, FIRST_FRAME = 1, 8


def sha(data):
    return hashlib.sha256(data).hexdigest()


def file_lba(manifest, name):
    with open(manifest) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "file" and parts[1] == name:
                return int(parts[2])
    sys.exit("palettes.py: %s is not on the disc" % name)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    disc_manifest, tex_path, disc_bin, outdir = sys.argv[1:]
    with open(tex_path, "rb") as f:
        tex = f.read()
    with open(disc_bin, "rb") as f:
        disc_sha = sha(f.read())
    base = file_lba(disc_manifest, "DATA/TEX.BIN") * 2048
    folder = os.path.join(outdir, PACKAGE, VERSION)
    os.makedirs(folder, exist_ok=True)

    overlays = []

    def overlay(name, first, payload, condition):
        at = PALETTE_AT + 2 * first
        stock = tex[at:at + len(payload)]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(payload)
        overlays.append(
            '[[overlay]]\nfeature = "palettes"\ntarget = "disc_user"\noffset = %d\nfile = "%s"\n'
            'sha256 = "%s"\nexpected_sha256 = "%s"\n%s\n' % (base + at, name, sha(payload), sha(stock), condition))

    for stone, payload in STONES.items():
        overlay("stone-%s.bin" % stone, FIRST_STONE, payload, 'when = { stone = "%s" }' % stone)
    overlay("red-frame.bin", FIRST_FRAME, RED_FRAME, 'when = { red_frame = "true" }')

    manifest = """# Written by the build (guest/game/mods/palettes.py) for the disc beside it.
format_version = 7
id = "%s"
version = "%s"
name = "Pellacort palettes"
author = "psxvarn"
description = "Recolours the cube's stones and frame."
license = "MIT"

[[target]]
game_id = "PLCT_000.01"
disc_sha256 = "%s"

[[feature]]
id = "palettes"
name = "Stone and frame colours"
description = "Replaces colours of the cube's texture on the disc."
default_enabled = false

[[option]]
feature = "palettes"
id = "stone"
label = "Stone colour"
type = "choice"
default = "gold"
[[option.choice]]
value = "gold"
label = "Gold"
[[option.choice]]
value = "moss"
label = "Moss"

[[option]]
feature = "palettes"
id = "red_frame"
label = "Red frame"
type = "boolean"
default = "false"

""" % (PACKAGE, VERSION, disc_sha)
    text = manifest + "".join(overlays)
    path = os.path.join(folder, "manifest.toml")
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
