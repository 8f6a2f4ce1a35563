"""Reading the boot executable from a disc image: the data track of a CUE sheet or of a
single-file image (raw 2352-byte or 2048-byte sectors), its ISO9660 file system,
SYSTEM.CNF and the file its BOOT line names."""
import os
import re
import struct

from .common import GenError, open_regular

RAW = 2352
COOKED = 2048
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
LIMIT_FILE = 8 << 20
LIMIT_DIR = 1 << 20


class DataTrack:
    def __init__(self, path, offset, sector_size):
        self.path = path
        self.offset = offset
        self.sector_size = sector_size
        self.file = open_regular(path, "disc image")
        self.size = os.fstat(self.file.fileno()).st_size

    def close(self):
        self.file.close()

    def sector(self, lba):
        pos = self.offset + lba * self.sector_size
        if lba < 0 or pos + self.sector_size > self.size:
            raise GenError(f"{self.path}: sector {lba} lies past the end of the data track")
        self.file.seek(pos)
        raw = self.file.read(self.sector_size)
        if self.sector_size == COOKED:
            return raw
        mode = raw[15]
        if mode == 1:
            return raw[16:16 + COOKED]
        if mode == 2:
            return raw[24:24 + COOKED]
        raise GenError(f"{self.path}: sector {lba} has mode {mode}, not a data sector")

    def read(self, lba, size):
        out = bytearray()
        n = (size + COOKED - 1) // COOKED
        for i in range(n):
            out += self.sector(lba + i)
        return bytes(out[:size])


def _msf_sectors(text, path):
    """The sector count of a CUE time mm:ss:ff (frames below 75, seconds below 60)."""
    m = re.fullmatch(r"(\d{1,3}):(\d{1,2}):(\d{1,2})", text)
    if not m or int(m.group(2)) >= 60 or int(m.group(3)) >= 75:
        raise GenError(f"{path}: '{text[:40]}' is not a CUE time (mm:ss:ff)")
    return (int(m.group(1)) * 60 + int(m.group(2))) * 75 + int(m.group(3))


def _parse_cue(path):
    """The first data track of a CUE sheet: (file, byte offset, sector size)."""
    with open_regular(path, "CUE sheet") as f:
        try:
            text = f.read(1 << 20).decode("utf-8", errors="replace")
        except OSError as e:
            raise GenError(f"cannot read CUE sheet {path}: {e.strerror or e}") from None
    folder = os.path.dirname(os.path.abspath(path))
    current, mode = None, None
    for raw in text.splitlines():
        words = raw.strip()
        m = re.match(r'FILE\s+"([^"]+)"|FILE\s+(\S+)', words, re.I)
        if m:
            name = m.group(1) or m.group(2)
            current = name if os.path.isabs(name) else os.path.join(folder, name)
            mode = None
            continue
        m = re.match(r"TRACK\s+\d+\s+(\S+)", words, re.I)
        if m:
            mode = m.group(1).upper()
            continue
        m = re.match(r"INDEX\s+0*1\s+(\S+)", words, re.I)
        if m and mode and mode != "AUDIO" and current:
            size = COOKED if mode.endswith("/2048") else RAW
            return current, _msf_sectors(m.group(1), path) * size, size
    raise GenError(f"{path}: the CUE sheet has no data track")


def open_disc(path):
    lower = path.lower()
    if lower.endswith(".chd"):
        raise GenError(f"{path}: CHD images cannot be read by the generator; use the CUE/BIN or ISO dump")
    if lower.endswith(".cue"):
        file, offset, size = _parse_cue(path)
        return DataTrack(file, offset, size)
    with open_regular(path, "disc image") as f:
        try:
            head = f.read(16)
        except OSError as e:
            raise GenError(f"cannot read disc image {path}: {e.strerror or e}") from None
        total = os.fstat(f.fileno()).st_size
    if head[:12] == SYNC and total % RAW == 0:
        return DataTrack(path, 0, RAW)
    if total % COOKED == 0 and total > 0:
        return DataTrack(path, 0, COOKED)
    raise GenError(f"{path}: not a disc image this generator can read (size {total})")


def _records(block):
    pos = 0
    while pos < len(block):
        n = block[pos]
        if n == 0:
            pos = (pos // COOKED + 1) * COOKED
            continue
        if n < 34 or pos + n > len(block):
            break
        extent, size = struct.unpack_from("<I", block, pos + 2)[0], struct.unpack_from("<I", block, pos + 10)[0]
        flags, name_len = block[pos + 25], block[pos + 32]
        name = block[pos + 33:pos + 33 + name_len].decode("ascii", "replace")
        yield name.split(";")[0].upper(), extent, size, bool(flags & 2)
        pos += n


def _find(track, path_parts):
    pvd = track.sector(16)
    if pvd[0] != 1 or pvd[1:6] != b"CD001":
        raise GenError(f"{track.path}: no ISO9660 volume descriptor")
    extent, size = struct.unpack_from("<I", pvd, 156 + 2)[0], struct.unpack_from("<I", pvd, 156 + 10)[0]
    for i, part in enumerate(path_parts):
        if size > LIMIT_DIR:
            raise GenError(f"{track.path}: directory of {size} bytes is too large")
        block = track.read(extent, size)
        for name, ext, sz, is_dir in _records(block):
            if name == part.upper() and is_dir == (i < len(path_parts) - 1):
                extent, size = ext, sz
                break
        else:
            raise GenError(f"{track.path}: {'/'.join(path_parts)} is not on the disc")
    return extent, size


def read_file(track, path):
    parts = [p for p in re.split(r"[\\/]", path.split(";")[0]) if p]
    extent, size = _find(track, parts)
    if size > LIMIT_FILE:
        raise GenError(f"{track.path}: {path} is {size} bytes, more than an executable can be")
    return track.read(extent, size)


def boot_executable(path):
    """(boot file name, its bytes) of the disc at `path`."""
    track = open_disc(path)
    try:
        cnf = read_file(track, "SYSTEM.CNF").decode("ascii", "replace")
        m = re.search(r"BOOT\s*=\s*cdrom:\\?([^\s;]+)", cnf, re.I)
        if not m:
            raise GenError(f"{path}: SYSTEM.CNF has no BOOT line")
        name = m.group(1)
        return name.replace("\\", "/").split("/")[-1], read_file(track, name)
    finally:
        track.close()
