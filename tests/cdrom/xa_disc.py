#!/usr/bin/env python3
"""Builds the XA test image of the CD-ROM tests with the disc fixture tool's encoders.

  xa_disc.py OUTFILE

OUTFILE is a single raw image whose file XA/MIX.XA interleaves real-time XA-ADPCM sectors
of several files, channels and codings (and one Form 1 data sector), the way movies and
music streams lie on a disc. Prints one line per sector of XA/MIX.XA:

  xa LBA FILE CHANNEL SUBMODE CODING
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import mkdisc  # noqa: E402

MONO_37800, STEREO_37800, MONO_18900, STEREO_18900, EIGHT_BIT = 0x00, 0x01, 0x04, 0x05, 0x10


def loud_groups():
    """Sound groups at the largest step (range 0) with every filter and extreme nibbles, so
    that the decoder saturates."""
    out = bytearray()
    for g in range(18):
        head = bytes([(f << 4) | 0 for f in (g % 4, (g + 1) % 4, (g + 2) % 4, (g + 3) % 4)])
        nibbles = bytes([0x77 if g % 2 else 0x88]) * 56 + bytes([0x7F, 0x80]) * 28
        out += head * 4 + nibbles
    return bytes(out)


# (file, channel, coding, payload, end of file); None as coding marks a Form 1 data sector.
PLAN = [
    (1, 0, STEREO_37800, mkdisc.xa_sound_groups("a0"), False),
    (1, 1, MONO_37800, mkdisc.xa_sound_groups("b0"), False),
    (1, 2, MONO_18900, mkdisc.xa_sound_groups("c0"), False),
    (1, 3, STEREO_18900, mkdisc.xa_sound_groups("d0"), False),
    (1, 0, STEREO_37800, loud_groups(), False),
    (1, 1, MONO_37800, mkdisc.xa_sound_groups("b1"), False),
    (1, 4, EIGHT_BIT, mkdisc.xa_sound_groups("e0"), False),
    (2, 1, MONO_37800, mkdisc.xa_sound_groups("f0"), False),
    (1, 1, None, mkdisc.pattern("video", mkdisc.USER), False),
    (1, 1, MONO_37800, mkdisc.xa_sound_groups("b2"), True),
    (1, 0, STEREO_37800, mkdisc.xa_sound_groups("a1"), True),
]


def main(argv):
    if len(argv) != 1:
        sys.stderr.write("usage: xa_disc.py OUTFILE\n")
        return 2
    out = argv[0]
    iso = mkdisc.Iso9660()
    iso.add_file("SYSTEM.CNF", mkdisc.DEFAULT_SYSTEM_CNF.encode("ascii"))
    iso.add_xa_file("XA/MIX.XA", [bytes(18 * 128)] * len(PLAN))  # reserves the extent
    disc = mkdisc.Disc(raw=True)
    disc.add_data_track(iso)
    disc.write_image(out)
    first = disc.iso_table["XA/MIX.XA"][0]
    with open(out, "r+b") as f:
        for i, (file_no, channel, coding, payload, last) in enumerate(PLAN):
            lba = first + i
            if coding is None:
                sector = mkdisc.mode2_form1_sector(lba, payload, file_no, channel, mkdisc.SM_DATA)
            else:
                sector = mkdisc.xa_audio_sector(lba, payload, file_no, channel, coding, last)
            f.seek(lba * mkdisc.SECTOR)
            f.write(sector)
            print("xa %d %d %d %d %d" % (lba, file_no, channel, sector[18], sector[19]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
