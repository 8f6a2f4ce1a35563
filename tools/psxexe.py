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

MARKER = b"Sony Computer Entertainment Inc. for North America area"


class ElfError(Exception):
    pass


def read_elf(data):
    if len(data) < 52 or data[:4] != b"\x7fELF":
        raise ElfError("not an ELF file")
    if data[4] != 1 or data[5] != 1:
        raise ElfError("not a 32-bit little-endian ELF")
    (e_type, e_machine, _ver, e_entry, e_phoff, e_shoff, _flags, _ehsize, e_phentsize, e_phnum,
     e_shentsize, e_shnum, _shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if e_machine != 8:
        raise ElfError("not a MIPS ELF")
    segs = []
    for i in range(e_phnum):
        off = e_phoff + i * e_phentsize
        if off + 32 > len(data):
            raise ElfError("program header past the end of the file")
        p_type, p_offset, p_vaddr, _paddr, p_filesz, p_memsz, _pflags, _align = struct.unpack_from("<IIIIIIII", data, off)
        if p_type == 1 and p_memsz > 0:
            if p_offset + p_filesz > len(data):
                raise ElfError("segment past the end of the file")
            segs.append((p_vaddr, data[p_offset:p_offset + p_filesz], p_memsz))
    if not segs:
        raise ElfError("no loadable segment")
    symbols = {}
    for i in range(e_shnum):
        off = e_shoff + i * e_shentsize
        if off + 40 > len(data):
            break
        _name, sh_type, _f, _a, sh_offset, sh_size, sh_link, _info, _al, sh_entsize = struct.unpack_from("<IIIIIIIIII", data, off)
        if sh_type != 2 or sh_entsize == 0:
            continue
        stroff = struct.unpack_from("<I", data, e_shoff + sh_link * e_shentsize + 16)[0]
        for j in range(sh_size // sh_entsize):
            st_name, st_value = struct.unpack_from("<II", data, sh_offset + j * sh_entsize)
            end = data.index(b"\0", stroff + st_name)
            symbols[data[stroff + st_name:end].decode("ascii", "replace")] = st_value
    return e_entry, sorted(segs), symbols


def build_exe(elf_bytes, stack):
    entry, segs, symbols = read_elf(elf_bytes)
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
