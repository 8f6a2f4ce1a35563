"""Code spaces: where translatable code lives and under which addresses it runs, is
dispatched and is resumed.

Every function is known by its home address: the virtual address its code runs at.
A game or overlay image runs where it is loaded (KSEG0); its dispatch key, resume
selector and entry mark are the home address itself. A BIOS image runs partly from ROM
(uncached, at 0xBFC00000 + offset) and partly from RAM copies made by the BIOS itself;
each copy has its own run address, is dispatched by its RAM address or by the ROM
address it was copied from, and is always resumed by the ROM address of its bytes.
"""
import struct

from .common import GenError

ROM_PHYS = 0x1FC00000
KSEG1 = 0xA0000000


class ImageSpace:
    """A game executable or an overlay image: code runs where it is loaded."""

    def __init__(self, image, text_size=None):
        self.image = image
        self.text_end = image.end if text_size is None else min(image.end, image.load + text_size)

    def word(self, addr):
        return self.image.word(addr)

    def home(self, addr):
        return addr if self.image.load <= addr < self.image.end and not addr & 3 else None

    def pointer_home(self, value):
        return self.home(value)

    def key(self, home):
        return home

    def selector(self, home):
        return home

    def entry_mark(self, home):
        return home

    def data_words(self):
        img = self.image
        n = len(img.data) // 4
        for i, w in enumerate(struct.unpack_from(f"<{n}I", img.data)):
            yield img.load + 4 * i, w

    def text_words(self):
        for addr, w in self.data_words():
            if addr >= self.text_end:
                break
            yield addr, w


class Copy:
    """A piece of the ROM the BIOS copies to RAM and runs there."""

    def __init__(self, name, rom_lo, rom_hi, ram_lo, runtime_base, dispatch_ram, kernel_bless):
        self.name = name
        self.rom_lo = rom_lo & 0x1FFFFFFF
        self.rom_hi = rom_hi & 0x1FFFFFFF
        self.ram_lo = ram_lo & 0x1FFFFFFF
        self.runtime_base = runtime_base
        self.dispatch_ram = dispatch_ram
        self.kernel_bless = kernel_bless
        self.length = self.rom_hi - self.rom_lo + 1

    def key(self, off):
        return (self.ram_lo if self.dispatch_ram else self.rom_lo) + off


class BiosSpace:
    def __init__(self, rom, copies, text_size=None):
        self.rom = rom
        self.copies = copies
        self.text_size = len(rom) if text_size is None else min(len(rom), text_size)
        for c in copies:
            if c.length <= 0 or c.rom_lo < ROM_PHYS or c.rom_hi >= ROM_PHYS + len(rom):
                raise GenError(f"address_model.copy '{c.name}': ROM range 0x{c.rom_lo:08X}-0x{c.rom_hi:08X} "
                               f"is not inside the {len(rom)}-byte image")
            if c.rom_lo & 3 or c.ram_lo & 3 or c.runtime_base & 3 or c.length & 3:
                raise GenError(f"address_model.copy '{c.name}': addresses and length must be word-aligned")

    def _locate(self, addr):
        """(copy or None, offset) of the code at any address form, or None."""
        if addr & 3:
            return None
        phys = addr & 0x1FFFFFFF
        for c in self.copies:
            if c.ram_lo <= phys < c.ram_lo + c.length:
                return c, phys - c.ram_lo
            base = c.runtime_base
            if base <= addr < base + c.length:
                return c, addr - base
        if ROM_PHYS <= phys < ROM_PHYS + len(self.rom):
            for c in self.copies:
                if c.rom_lo <= phys <= c.rom_hi:
                    return c, phys - c.rom_lo
            return None, phys - ROM_PHYS
        return None

    def rom_offset(self, home):
        loc = self._locate(home)
        if loc is None:
            return None
        c, off = loc
        return (c.rom_lo - ROM_PHYS + off) if c else off

    def word(self, addr):
        off = self.rom_offset(addr)
        if off is None:
            return None
        return struct.unpack_from("<I", self.rom, off)[0]

    def home(self, addr):
        loc = self._locate(addr)
        if loc is None:
            return None
        c, off = loc
        return c.runtime_base + off if c else KSEG1 | (ROM_PHYS + off)

    def pointer_home(self, value):
        # Only segment-qualified values count as code pointers: small integers in the
        # ROM's data would otherwise all look like kernel addresses.
        return self.home(value) if value & 0x80000000 else None

    def key(self, home):
        c, off = self._locate(home)
        return c.key(off) if c else ROM_PHYS + off

    def selector(self, home):
        return KSEG1 | (ROM_PHYS + self.rom_offset(home))

    def entry_mark(self, home):
        return self.key(home)

    def copy_of(self, home):
        return self._locate(home)[0]

    def data_words(self):
        n = len(self.rom) // 4
        for i, w in enumerate(struct.unpack_from(f"<{n}I", self.rom)):
            yield self.home(KSEG1 | (ROM_PHYS + 4 * i)), w

    def text_words(self):
        for i, (addr, w) in enumerate(self.data_words()):
            if 4 * i >= self.text_size:
                break
            yield addr, w
