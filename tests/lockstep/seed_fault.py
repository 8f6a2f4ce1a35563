#!/usr/bin/env python3
"""Seeds one wrong instruction into a copy of the sample game's executable, for the
lockstep test: the game's store of its drawing-mode command (the GP0 word 0xE1000600,
built by LUI 0xE100 and ADDIU/ORI 0x600) is made to store register zero instead. The
text the runtime checks translated code against stays the real one, so the unit
translated from the copy runs a wrong instruction at that address while the interpreter
runs the right one. Writes the copy and a header naming the address and both words.

Usage: seed_fault.py GAME_EXE OUT_EXE OUT_HEADER
"""
import struct
import sys

HEADER_BYTES = 0x800
VALUE = 0xE1000600  # GP0 draw mode: dithering, drawing to the displayed area


def find_store(text, load):
    """The address and word of the first SW storing VALUE, and its offset in `text`: a LUI
    of the upper half, the lower half added to the same register within a few words, and
    a store of that register soon after."""
    words = struct.unpack_from(f"<{len(text) // 4}I", text)
    for i, hi in enumerate(words):
        if hi >> 26 != 0x0F or hi & 0xFFFF != VALUE >> 16:  # LUI rt, upper half
            continue
        reg = (hi >> 16) & 31
        for k in range(i + 1, min(i + 6, len(words))):
            lo = words[k]
            if lo >> 26 in (0x09, 0x0D) and (lo >> 21) & 31 == reg and (lo >> 16) & 31 == reg and \
                    lo & 0xFFFF == VALUE & 0xFFFF:
                for j in range(k + 1, min(k + 8, len(words))):
                    w = words[j]
                    if w >> 26 == 0x2B and (w >> 16) & 31 == reg:  # SW reg, off(base)
                        return load + 4 * j, w, j * 4
    raise SystemExit("seed_fault.py: the game has no store of 0x%08X" % VALUE)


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
        h.write("// Written by seed_fault.py: the game's instruction the faulty unit translates wrongly.\n"
                "#pragma once\n"
                f"#define GAME_FAULT_PC 0x{address:08X}u\n"
                f"#define GAME_FAULT_RIGHT_WORD 0x{word:08X}u\n"
                f"#define GAME_FAULT_WRONG_WORD 0x{wrong:08X}u\n"
                f"#define GAME_FAULT_STORED_VALUE 0x{VALUE:08X}u\n")


if __name__ == "__main__":
    main()
