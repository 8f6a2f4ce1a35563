#!/usr/bin/env python3
"""Writes the mod packages of the program's built-in enhancements into a mods store folder
(OUTDIR/<id>/1.0.0/manifest.toml): each has one feature, off until the user enables it,
that runs the built-in plugin of that name with the options the plugin reads.

Usage: mkenhancements.py OUTDIR
"""
import os
import sys

VERSION = "1.0.0"


def boolean(feature, oid, label, default="false"):
    return ('[[option]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\ntype = "boolean"\ndefault = "%s"\n\n'
            % (feature, oid, label, default))


def integer(feature, oid, label, low, high, default):
    return ('[[option]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\ntype = "integer"\nmin = %d\nmax = %d\n'
            'default = %d\n\n' % (feature, oid, label, low, high, default))


def choice(feature, oid, label, default, values, description=""):
    text = ('[[option]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\ntype = "choice"\ndefault = "%s"\n'
            % (feature, oid, label, default))
    if description:
        text += 'description = "%s"\n' % description
    for value, text_label in values:
        text += '[[option.choice]]\nvalue = "%s"\nlabel = "%s"\n' % (value, text_label)
    return text + "\n"


def resource(feature, rid, label, fmt):
    return '[[resource]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\nformat = "%s"\n\n' % (feature, rid, label, fmt)


# id suffix, feature, plugin, name, description, extra tables
PACKAGES = [
    ("fast-loading", "fast-loading", "psx.fast-loading", "Faster loading",
     "Runs the game faster than real time while it loads.",
     boolean("fast-loading", "uncapped", "Uncapped") + integer("fast-loading", "multiplier", "Speed-up", 2, 16, 4)),
    ("cd-speed", "cd-speed", "psx.cd-speed", "CD-ROM speed", "Reads the disc faster than the console's drive.",
     boolean("cd-speed", "instant", "Instant reads") + integer("cd-speed", "instant_budget", "Sectors per frame", 1,
                                                               256, 32)
     + integer("cd-speed", "multiplier", "Drive speed", 1, 16, 4)),
    ("pgxp", "pgxp", "psx.pgxp", "Precise geometry", "Keeps vertices precise to remove wobble.",
     boolean("pgxp", "cpu_mode", "Track CPU arithmetic") + boolean("pgxp", "culling", "Precise culling")),
    ("bezel", "bezel", "psx.bezel", "Bezel artwork", "Shows an image around the picture.",
     resource("bezel", "artwork", "Artwork", "file")),
    ("8mb-ram", "8mb-ram", "psx.8mb-ram", "8 MiB main RAM", "Gives the console the development units' RAM.", ""),
    ("memory-hold", "memory-hold", "psx.memory-hold", "Memory hold",
     "Keeps one value in the game's memory, as a cheat code does.",
     integer("memory-hold", "address", "Address", 0, 0xFFFFFFFF, 0x80000000)
     + integer("memory-hold", "value", "Value", 0, 0xFFFFFFFF, 0)
     + choice("memory-hold", "width", "Width", "1", [("1", "Byte"), ("2", "Halfword"), ("4", "Word")])),
    ("hd-textures", "hd-textures", "psx.hd-textures", "HD textures", "Replaces textures from a texture pack.",
     boolean("hd-textures", "replacements", "Replace textures", "true") + boolean("hd-textures", "dump", "Dump textures")
     + resource("hd-textures", "pack", "Texture pack", "folder")),
    ("stereo", "stereo", "psx.stereo", "Stereo view",
     "Draws the scene for two eyes each frame and shows the pair side by side.",
     boolean("stereo", "side_by_side", "Side by side", "true") + integer("stereo", "separation", "Eye separation", 1,
                                                                        400, 40)
     + integer("stereo", "pacing", "Frames a pair may take", 1, 8, 8)),
    ("motion-smoothing", "motion-smoothing", "psx.motion-smoothing", "Motion smoothing",
     "Draws in-between frames of the scene with render passes and shows them between the game's frames.",
     choice("motion-smoothing", "rate", "Presents per second", "120",
            [("display", "Display refresh"), ("120", "120"), ("144", "144"), ("240", "240")])),
    ("widescreen", "widescreen", "psx.widescreen", "Wide picture",
     "Shows the game in a wide picture, 16:9 or 21:9, with or without the launcher.",
     choice("widescreen", "aspect", "Aspect ratio", "16:9", [("16:9", "16:9"), ("21:9", "21:9")])),
    ("widescreen-hud", "widescreen-hud", "psx.widescreen-hud", "Widescreen HUD size",
     "Scales the game's HUD with the wider picture, or keeps its original size.",
     choice("widescreen-hud", "size", "HUD size", "original",
            [("original", "Original"), ("proportional", "Proportional")],
            "Proportional shrinks the HUD only in a picture squeezed wider than 16:9. At 16:9, and in a game "
            "drawn natively wide, the HUD keeps its size either way.")),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for suffix, feature, plugin, name, description, extra in PACKAGES:
        pid = "psx.enhancement." + suffix
        folder = os.path.join(sys.argv[1], pid, VERSION)
        os.makedirs(folder, exist_ok=True)
        text = ('# Written by the build (tools/mkenhancements.py).\nformat_version = 7\nid = "%s"\nversion = "%s"\n'
                'name = "%s"\nauthor = "psxvarn"\ndescription = "%s"\nlicense = "MIT"\n\n[[target]]\ngame_id = "*"\n\n'
                '[[feature]]\nid = "%s"\nname = "%s"\ndescription = "%s"\ndefault_enabled = false\n\n%s'
                '[[plugin]]\nfeature = "%s"\nid = "%s"\n'
                % (pid, VERSION, name, description, feature, name, description, extra, feature, plugin))
        path = os.path.join(folder, "manifest.toml")
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
