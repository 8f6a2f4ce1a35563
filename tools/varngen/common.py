"""Small shared pieces: the generator's error type, image digests, hexadecimal fields,
output stems and atomic file writes."""
import hashlib
import os
import stat
import struct
import tempfile
import zlib


class GenError(Exception):
    """A failure the command line reports as one readable message."""


class DiscVerifyError(GenError):
    """The disc is not the one the game was built for (exit status 3)."""


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def word_sum(data):
    """Wrapping sum of the little-endian 32-bit words (the memory bus's BIOS checksum)."""
    n = len(data) // 4
    return sum(struct.unpack_from(f"<{n}I", data)) & 0xFFFFFFFF


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def parse_hex(value, field):
    """A configuration value written as hexadecimal text: optional white space, sign and
    0x prefix, digits up to the first other character; at most 32 bits."""
    if isinstance(value, int) and not isinstance(value, bool):
        if 0 <= value <= 0xFFFFFFFF:
            return value
        raise GenError(f"config field '{field}': expected hex string, got '{value}' (out of range)")
    if not isinstance(value, str):
        raise GenError(f"config field '{field}': expected hex string, got '{value}' (not a string)")
    text = value.lstrip()
    negative = False
    if text[:1] in "+-" and text:
        negative = text[0] == "-"
        text = text[1:]
    if text[:2] in ("0x", "0X"):
        text = text[2:]
    digits = ""
    for ch in text:
        if ch not in "0123456789abcdefABCDEF":
            break
        digits += ch
    if not digits:
        raise GenError(f"config field '{field}': expected hex string, got '{value}' (no digits)")
    number = int(digits, 16)
    if number > 0xFFFFFFFF:
        raise GenError(f"config field '{field}': expected hex string, got '{value}' (out of range)")
    return (-number) & 0xFFFFFFFF if negative else number


def derive_out_stem(name):
    if len(name) >= 4 and name[-4:].lower() in (".bin", ".exe"):
        return name[:-4]
    return name


def c_identifier(text):
    """A C identifier made from a stem (SLUS_908.17 -> SLUS_908_17)."""
    ident = "".join(ch if ch.isalnum() or ch == "_" else "_" for ch in text)
    return ident if ident and not ident[0].isdigit() else "_" + ident


def write_atomic(path, data):
    """Writes a file through a temporary name in the same folder, so that a reader never
    sees it half-written."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".varngen-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def open_regular(path, what):
    """Opens a file for reading in binary mode, refusing anything but a regular file
    before a byte is read: a FIFO would block the open (O_NONBLOCK lets it return), a
    device or a folder never ends or is no file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise GenError(f"cannot read {what} {path}: {e.strerror or e}") from None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise GenError(f"cannot read {what} {path}: not a regular file")
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_file(path, what, limit=64 << 20):
    """Reads a whole input file, refusing anything that is not a readable regular file
    of at most `limit` bytes."""
    with open_regular(path, what) as f:
        size = os.fstat(f.fileno()).st_size
        if size > limit:
            raise GenError(f"cannot read {what} {path}: {size} bytes is more than the {limit} allowed")
        try:
            return f.read(limit + 1)[:limit]
        except OSError as e:
            raise GenError(f"cannot read {what} {path}: {e.strerror or e}") from None
