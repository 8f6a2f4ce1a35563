"""The images the generator translates: PS-X EXE files, raw program images with a load
address, and 512 KiB BIOS ROM images; and the instruction patches applied to them
before translation."""
import struct

from .common import GenError, read_file

EXE_HEADER = 0x800
BIOS_SIZE = 0x80000
RAM_LIMIT = 0x800000


class ProgramImage:
    """Code and data loaded at `load` (a guest virtual address). `original` keeps the
    bytes as read (the identity of the image); `data` has the patches applied."""

    def __init__(self, path, load, data, entry=None, gp=0, stack=0):
        self.path = path
        self.load = load
        self.original = bytes(data)
        self.data = bytearray(data)
        self.entry = entry
        self.gp = gp
        self.stack = stack

    @property
    def end(self):
        return self.load + len(self.data)

    def word(self, addr):
        off = addr - self.load
        if addr & 3 or off < 0 or off + 4 > len(self.data):
            return None
        return struct.unpack_from("<I", self.data, off)[0]


def _check_ram_window(path, load, size):
    phys = load & 0x1FFFFFFF
    if load & 3:
        raise GenError(f"{path}: load address 0x{load:08X} is not word-aligned")
    if phys >= RAM_LIMIT or phys + size > RAM_LIMIT:
        raise GenError(f"{path}: image of {size} bytes at 0x{load:08X} does not fit guest RAM")


def parse_exe(path, blob):
    if len(blob) < EXE_HEADER or blob[:8] != b"PS-X EXE":
        raise GenError(f"{path}: not a PS-X EXE file (no 'PS-X EXE' header)")
    pc, gp, load, size = struct.unpack_from("<IIII", blob, 0x10)
    stack, stack_size = struct.unpack_from("<II", blob, 0x30)
    if size == 0 or EXE_HEADER + size > len(blob):
        raise GenError(f"{path}: PS-X EXE text size 0x{size:X} does not match the file ({len(blob)} bytes)")
    _check_ram_window(path, load, size)
    return ProgramImage(path, load, blob[EXE_HEADER:EXE_HEADER + size], entry=pc, gp=gp,
                        stack=(stack + stack_size) & 0xFFFFFFFF)


def load_program(path, load=None):
    """A PS-X EXE (its header gives the load address) or, with `load`, a raw image."""
    blob = read_file(path, "program image")
    if blob[:8] == b"PS-X EXE":
        return parse_exe(path, blob)
    if load is None:
        raise GenError(f"{path}: not a PS-X EXE file and no load address given")
    if not blob or len(blob) % 4:
        raise GenError(f"{path}: a raw program image must be a non-empty multiple of 4 bytes")
    _check_ram_window(path, load, len(blob))
    return ProgramImage(path, load, blob)


def load_bios(path):
    blob = read_file(path, "BIOS image", limit=BIOS_SIZE)
    if len(blob) != BIOS_SIZE:
        raise GenError(f"{path}: a BIOS image must be exactly {BIOS_SIZE} bytes, this one has {len(blob)}")
    return blob


def apply_patches(images, patches, strict, warn):
    """Replaces instruction words before translation. Each patch names its address (any
    segment), the word the image must hold there and the replacement."""
    for p in patches:
        phys = p["address"] & 0x1FFFFFFF
        image = next((i for i in images if i.load & 0x1FFFFFFF <= phys < i.end & 0x1FFFFFFF), None)
        cur = image.word((image.load & 0xE0000000) | phys) if image else None
        if cur is None:
            msg = f"patch '{p['id']}': address 0x{p['address']:08X} is in no translated image"
        elif cur != p["expected"]:
            msg = (f"patch '{p['id']}': image holds 0x{cur:08X} at 0x{p['address']:08X}, "
                   f"expected 0x{p['expected']:08X}")
        else:
            struct.pack_into("<I", image.data, phys - (image.load & 0x1FFFFFFF), p["replacement"])
            continue
        if strict:
            raise GenError(msg)
        warn(msg + " (skipped)")
