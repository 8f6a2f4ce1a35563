#!/usr/bin/env python3
"""Assembles a 512 KiB BIOS ROM image from the linked BIOS (an ELF whose loadable
segments carry their ROM load addresses).

With --seeds it also writes the code generator's seed list: every function symbol of
the BIOS at the address its code runs at (ROM, shell or kernel), so that code reached
only through tables and vectors is translated too.
"""
import argparse
import os
import sys

from guest_elf import ElfError, read_elf

ROM_BASE = 0x1FC00000
ROM_SIZE = 0x80000


class RomError(Exception):
    pass


def rom_offset(address):
    return (address & 0x1FFFFFFF) - ROM_BASE


def place(image, used, offset, data, what):
    end = offset + len(data)
    if offset < 0 or end > ROM_SIZE:
        raise RomError(f"{what} (ROM offset 0x{offset:X}, {len(data)} bytes) lies outside the 512 KiB image")
    for lo, hi, other in used:
        if offset < hi and lo < end:
            raise RomError(f"{what} overlaps {other}")
    image[offset:end] = data
    used.append((offset, end, what))


def build_rom(elf):
    image = bytearray(ROM_SIZE)
    used = []
    for seg in elf.segments:
        if seg.data:
            place(image, used, rom_offset(seg.paddr), seg.data, f"segment at 0x{seg.vaddr:08X}")
    return bytes(image)


def seed_lines(elf):
    spans = [(seg.vaddr, seg.vaddr + len(seg.data)) for seg in elf.segments if seg.data]
    lines = []
    for name, addr in sorted(elf.functions.items(), key=lambda kv: (kv[1], kv[0])):
        if any(lo <= addr < hi for lo, hi in spans) and not addr & 3:
            lines.append(f"{addr:08X} {name}")
    return lines


def write_file(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("elf")
    ap.add_argument("rom")
    ap.add_argument("--seeds", help="write the code generator's seed list here")
    args = ap.parse_args()
    try:
        with open(args.elf, "rb") as f:
            elf = read_elf(f.read())
        rom = build_rom(elf)
        write_file(args.rom, rom)
        if args.seeds:
            text = "# Function entries of the BIOS, from its symbols.\n" + "".join(l + "\n" for l in seed_lines(elf))
            write_file(args.seeds, text.encode())
    except (OSError, ElfError, RomError) as e:
        print(f"mkrom: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
