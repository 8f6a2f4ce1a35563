#!/usr/bin/env python3
"""Seeds one wrong instruction into a copy of the sample scene's executable, for the
lockstep test: the scene's store of the mountain's top vertex (the word XY(130, 60),
built by LUI 0x3C and ADDIU/ORI 0x82) is made to store register zero instead. The text
the runtime checks translated code against stays the real one, so the unit translated
from the copy runs a wrong instruction at that address while the interpreter runs the
right one. Writes the copy and a header naming the address and both words.

Usage: seed_fault.py SCENE_EXE OUT_EXE OUT_HEADER
"""
import struct
import sys

HEADER_BYTES = 0x800
VALUE = 0x003C0082  # XY(130, 60)


def find_store(text, load):
    """The address and word of the first SW storing VALUE, and its offset in `text`."""
    words = struct.unpack_from(f"<{len(text) // 4}I", text)
    for i in range(len(words) - 1):
        hi = words[i]
        if hi >> 26 != 0x0F or hi & 0xFFFF != VALUE >> 16:  # LUI rt, 0x3C
            continue
        reg = (hi >> 16) & 31
        lo = words[i + 1]
        if lo >> 26 not in (0x09, 0x0D) or (lo >> 21) & 31 != reg or (lo >> 16) & 31 != reg or lo & 0xFFFF != VALUE & 0xFFFF:
            continue
        for j in range(i + 2, min(i + 8, len(words))):
            w = words[j]
            if w >> 26 == 0x2B and (w >> 16) & 31 == reg:  # SW reg, off(base)
                return load + 4 * j, w, j * 4
    raise SystemExit("seed_fault.py: the scene has no store of XY(130, 60)")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    exe = bytearray(open(sys.argv[1], "rb").read())
    load = struct.unpack_from("<I", exe, 0x18)[0]
    address, word, offset = find_store(bytes(exe[HEADER_BYTES:]), load)
    wrong = word & ~(31 << 16)  # the same store, of register zero
    struct.pack_into("<I", exe, HEADER_BYTES + offset, wrong)
    open(sys.argv[2], "wb").write(exe)
    with open(sys.argv[3], "w") as h:
        h.write("// Written by seed_fault.py: the scene's instruction the faulty unit translates wrongly.\n"
                "#pragma once\n"
                f"#define SCENE_FAULT_PC 0x{address:08X}u\n"
                f"#define SCENE_FAULT_RIGHT_WORD 0x{word:08X}u\n"
                f"#define SCENE_FAULT_WRONG_WORD 0x{wrong:08X}u\n"
                f"#define SCENE_FAULT_STORED_VALUE 0x{VALUE:08X}u\n")


if __name__ == "__main__":
    main()
