#!/usr/bin/env python3
"""Turns a MIPS little-endian ELF of a guest program into a PS-X EXE file.

The EXE is a 2048-byte header followed by the program's loaded image (text and data
as one block, padded to a multiple of 2048 bytes). The header carries the initial pc
(the ELF entry), gp (the _gp symbol when present), the load address and size, the BSS
range to clear and the initial stack.
"""
import argparse
import struct
import sys

from guest_elf import ElfError, read_elf

MARKER = b"Sony Computer Entertainment Inc. for North America area"


def build_exe(elf_bytes, stack):
    elf = read_elf(elf_bytes)
    entry, symbols = elf.entry, elf.symbols
    segs = [(s.vaddr, s.data, s.memsz) for s in elf.segments]
    base = segs[0][0]
    file_end = max(v + len(b) for v, b, _ in segs)
    image = bytearray(file_end - base)
    for v, b, _ in segs:
        image[v - base:v - base + len(b)] = b
    mem_end = max(v + m for v, _, m in segs)
    bss_addr, bss_size = file_end, mem_end - file_end
    if "__bss_start" in symbols and "_end" in symbols:
        bss_addr, bss_size = symbols["__bss_start"], symbols["_end"] - symbols["__bss_start"]
        image = image[:max(0, bss_addr - base)] if bss_addr >= base else image
    if len(image) % 2048:
        image += bytes(2048 - len(image) % 2048)
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIIIIIIIII", header, 0x10, entry, symbols.get("_gp", 0), base, len(image),
                     0, 0, bss_addr, bss_size, stack, 0)
    header[0x4C:0x4C + len(MARKER)] = MARKER
    return bytes(header) + bytes(image)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("elf")
    ap.add_argument("exe")
    ap.add_argument("--stack", type=lambda s: int(s, 0), default=0x801FFF00,
                    help="initial stack pointer (0 keeps the loader's)")
    args = ap.parse_args()
    try:
        with open(args.elf, "rb") as f:
            exe = build_exe(f.read(), args.stack)
    except (OSError, ElfError, struct.error, ValueError) as e:
        print(f"psxexe: {args.elf}: {e}", file=sys.stderr)
        return 1
    with open(args.exe, "wb") as f:
        f.write(exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
