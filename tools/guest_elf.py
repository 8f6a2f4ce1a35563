"""Reads the 32-bit little-endian MIPS ELF files the guest toolchain links: the entry,
the loadable segments with their run (virtual) and load (physical) addresses, and the
symbol table, with the addresses of function symbols kept apart."""
import struct


class ElfError(Exception):
    pass


class Segment:
    def __init__(self, vaddr, paddr, data, memsz):
        self.vaddr = vaddr
        self.paddr = paddr
        self.data = data
        self.memsz = memsz


class Elf:
    def __init__(self, entry, segments, symbols, functions):
        self.entry = entry
        self.segments = segments    # loadable, ascending by run address
        self.symbols = symbols      # name -> value
        self.functions = functions  # name -> value, function symbols only


def _unpack(fmt, data, off, what):
    if off < 0 or off + struct.calcsize(fmt) > len(data):
        raise ElfError(f"{what} past the end of the file")
    return struct.unpack_from(fmt, data, off)


def _string(data, off):
    end = data.find(b"\0", off)
    if off >= len(data) or end < 0:
        raise ElfError("symbol name past the end of the file")
    return data[off:end].decode("ascii", "replace")


def read_elf(data):
    if len(data) < 52 or data[:4] != b"\x7fELF":
        raise ElfError("not an ELF file")
    if data[4] != 1 or data[5] != 1:
        raise ElfError("not a 32-bit little-endian ELF")
    (_e_type, e_machine, _ver, e_entry, e_phoff, e_shoff, _flags, _ehsize, e_phentsize, e_phnum,
     e_shentsize, e_shnum, _shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if e_machine != 8:
        raise ElfError("not a MIPS ELF")
    segments = []
    for i in range(e_phnum):
        p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, _pflags, _align = _unpack(
            "<IIIIIIII", data, e_phoff + i * e_phentsize, "program header")
        if p_type == 1 and p_memsz > 0:
            if p_offset + p_filesz > len(data):
                raise ElfError("segment past the end of the file")
            segments.append(Segment(p_vaddr, p_paddr, data[p_offset:p_offset + p_filesz], p_memsz))
    if not segments:
        raise ElfError("no loadable segment")
    segments.sort(key=lambda s: s.vaddr)
    symbols, functions = {}, {}
    for i in range(e_shnum):
        (_name, sh_type, _f, _a, sh_offset, sh_size, sh_link, _info, _al, sh_entsize) = _unpack(
            "<IIIIIIIIII", data, e_shoff + i * e_shentsize, "section header")
        if sh_type != 2 or sh_entsize == 0:  # SHT_SYMTAB
            continue
        stroff = _unpack("<I", data, e_shoff + sh_link * e_shentsize + 16, "string table header")[0]
        for j in range(sh_size // sh_entsize):
            st_name, st_value, _size, st_info = _unpack("<IIIB", data, sh_offset + j * sh_entsize, "symbol")
            name = _string(data, stroff + st_name)
            if not name:
                continue
            symbols[name] = st_value
            if st_info & 0xF == 2:  # STT_FUNC
                functions[name] = st_value
    return Elf(e_entry, segments, symbols, functions)
