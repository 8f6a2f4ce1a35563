#!/usr/bin/env python3
"""Builds disc images for tests: ISO9660 data tracks, raw CD sectors, CD-DA tracks, CUE sheets.

Command line
------------
  mkdisc.py disc OUTDIR [content options] [disc options]
      A whole disc in OUTDIR: a data track (track 1), audio tracks, their track files and
      a CUE sheet NAME.cue. Prints the manifest (below).
  mkdisc.py image OUTFILE [content options]
      A single-file image of the data track alone: raw 2352-byte sectors (--format raw,
      the default) or 2048-byte sectors (--format iso). Prints the manifest.
  mkdisc.py selftest
      Checks the sector encoders (EDC, ECC P and Q by their syndromes, BCD headers) and
      the ISO9660 builder on a sample disc. Exit status 0 when everything holds.

Content options (the data track's ISO9660 file system):
  --volume-id ID          volume identifier (default PELLACORT)
  --system-cnf TEXT       SYSTEM.CNF contents (escapes "\\r", "\\n" and "\\\\"); default boots
                          cdrom:\\SLUS_000.01;1
  --system-cnf-file PATH  SYSTEM.CNF contents from a file, byte for byte
  --file DISC=HOST        add the host file HOST as DISC (for example DATA/MAIN.EXE); repeatable
  --no-samples            leave out the sample files (SLUS_000.01, DATA/ with two files,
                          EMPTY.DAT of length 0, and the fill files)
  --root-fill N           fill files in the root (default 40, which makes the root directory
                          span two sectors)
  --xa N                  XA/MUSIC.XA: N interleaved Form 2 XA audio sectors (default 0; raw only)
  --data-mode mode2|mode1 sector mode of the data track (default mode2: Form 1 with subheaders)
  --format raw|iso        storage of the data track: 2352-byte raw or 2048-byte sectors

Disc options:
  --name NAME             stem of the sheet and track files (default game)
  --layout per-track|single
                          one file per track (NAME (Track N).bin) or all tracks in NAME.bin
  --audio N               audio tracks after the data track (default 2)
  --audio-frames F        sectors of each audio track (default 75); comma list per track
  --index0 F              INDEX 00 area (in the file) before each audio track; comma list
  --pregap F              PREGAP (silence not in any file) before each audio track; comma list
  --postgap F             POSTGAP (silence not in any file) after each audio track; comma list
  --data-postgap F        POSTGAP after the data track
  --crlf                  CR LF line ends in the sheet
  --unquoted              FILE names without quotes (names then must not contain blanks)
  --lower-type            "binary" instead of "BINARY"
  --rem                   add REM, CATALOG, CDTEXTFILE, TITLE, PERFORMER and FLAGS lines
  --subdir SUB            track files in OUTDIR/SUB, named "SUB\\file" in the sheet
  --upper-names           FILE names upper-cased in the sheet (differing from the files' case)

Manifest (one record per line, blank-separated):
  track N audio|data PREGAP_LBA START_LBA
  total SECTORS
  cue PATH | image PATH
  trackfile N PATH
  sector LBA RAW_SHA256|- USER_SHA256   (RAW "-" when the image has no raw sectors; silence
                                       hashes 2352 or 2048 zero bytes)
  q LBA HEX24                          the subchannel Q record the runtime synthesises
  file DISCPATH LBA SIZE SHA256        files of the ISO9660 file system (directories: DIR)

Python API (import mkdisc): bcd, msf, edc, encode_ecc, mode1_sector, mode2_form1_sector,
mode2_form2_sector, xa_audio_sector, cdda_sector, subchannel_q, verify_sector,
Iso9660 (add_dir, add_file, add_xa_file, build), Disc (add_data_track, add_audio_track,
layout, write_cue, write_image, manifest).
"""
import argparse
import hashlib
import os
import re
import struct
import sys

SECTOR = 2352
USER = 2048
FORM2_USER = 2324
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"

SM_EOR, SM_AUDIO, SM_DATA, SM_FORM2, SM_REALTIME, SM_EOF = 0x01, 0x04, 0x08, 0x20, 0x40, 0x80


class DiscError(Exception):
    pass


# ---------------------------------------------------------------------------------------
# Sector encoding

def bcd(v):
    return (v // 10) * 16 + v % 10


def msf(lba):
    """Disc time of an LBA (LBA 0 is 00:02:00)."""
    a = lba + 150
    return a // 4500, (a // 75) % 60, a % 75


def _edc_table():
    t = []
    for i in range(256):
        e = i
        for _ in range(8):
            e = (e >> 1) ^ (0xD8018001 if e & 1 else 0)
        t.append(e)
    return t


_EDC = _edc_table()


def edc(data):
    e = 0
    for b in data:
        e = _EDC[(e ^ b) & 0xFF] ^ (e >> 8)
    return e


# GF(2^8) with the CD's polynomial x^8 + x^4 + x^3 + x^2 + 1.
_EXP = [0] * 512
_LOG = [0] * 256
_x = 1
for _i in range(255):
    _EXP[_i] = _x
    _LOG[_x] = _i
    _x <<= 1
    if _x & 0x100:
        _x ^= 0x11D
for _i in range(255, 512):
    _EXP[_i] = _EXP[_i - 255]


def _gmul(a, b):
    if a == 0 or b == 0:
        return 0
    return _EXP[_LOG[a] + _LOG[b]]


def _gdiv(a, b):
    if a == 0:
        return 0
    return _EXP[(_LOG[a] - _LOG[b]) % 255]


# The two Reed-Solomon product codes of a sector, over the bytes from offset 12. Each
# codeword c_0..c_{n-1} (data, then the two parity bytes) satisfies sum c_k = 0 and
# sum c_k alpha^(n-1-k) = 0.
def _p_codewords():
    for major in range(86):
        yield [major + 86 * k for k in range(24)], (0x81C - 12 + major, 0x81C - 12 + major + 86)


def _q_codewords():
    for major in range(52):
        idx = (major >> 1) * 86 + (major & 1)
        positions = []
        for _ in range(43):
            positions.append(idx)
            idx += 88
            if idx >= 2236:
                idx -= 2236
        yield positions, (0x8C8 - 12 + major, 0x8C8 - 12 + major + 52)


def _parity(buf, positions):
    n = len(positions) + 2
    a = b = 0
    for k, pos in enumerate(positions):
        d = buf[pos]
        a ^= d
        b ^= _gmul(d, _EXP[n - 1 - k])
    p0 = _gdiv(a ^ b, 3)  # (1 + alpha) = 3
    return p0, a ^ p0


def encode_ecc(sector, zero_header):
    """Fills P (0x81C) and Q (0x8C8) parity of a 2352-byte bytearray in place."""
    buf = bytearray(sector[12:])
    if zero_header:
        buf[0:4] = b"\0\0\0\0"
    for positions, (i0, i1) in _p_codewords():
        buf[i0], buf[i1] = _parity(buf, positions)
    for positions, (i0, i1) in _q_codewords():
        buf[i0], buf[i1] = _parity(buf, positions)
    sector[0x81C:] = buf[0x81C - 12:]


def _syndromes_zero(buf, positions, parity_pos):
    cw = [buf[p] for p in positions] + [buf[parity_pos[0]], buf[parity_pos[1]]]
    n = len(cw)
    s0 = s1 = 0
    for k, c in enumerate(cw):
        s0 ^= c
        s1 ^= _gmul(c, _EXP[n - 1 - k])
    return s0 == 0 and s1 == 0


def _header(sector, lba, mode):
    m, s, f = msf(lba)
    sector[0:12] = SYNC
    sector[12:16] = bytes([bcd(m), bcd(s), bcd(f), mode])


def mode1_sector(lba, data):
    if len(data) > USER:
        raise DiscError("mode 1 user data is 2048 bytes")
    s = bytearray(SECTOR)
    _header(s, lba, 1)
    s[16:16 + len(data)] = data
    s[2064:2068] = struct.pack("<I", edc(s[0:2064]))
    encode_ecc(s, zero_header=False)
    return bytes(s)


def _mode2_sector(lba, data, limit, subheader):
    """Sync, header and the two subheader copies of a Mode 2 sector, then its data."""
    if len(data) > limit:
        raise DiscError("this sector form holds %d bytes of user data" % limit)
    s = bytearray(SECTOR)
    _header(s, lba, 2)
    s[16:24] = subheader + subheader
    s[24:24 + len(data)] = data
    return s


def mode2_form1_sector(lba, data, file_no=0, channel=0, submode=SM_DATA, coding=0):
    s = _mode2_sector(lba, data, USER, bytes([file_no, channel, submode & ~SM_FORM2, coding]))
    s[2072:2076] = struct.pack("<I", edc(s[16:2072]))
    encode_ecc(s, zero_header=True)
    return bytes(s)


def mode2_form2_sector(lba, data, file_no=0, channel=0, submode=SM_FORM2, coding=0):
    s = _mode2_sector(lba, data, FORM2_USER, bytes([file_no, channel, submode | SM_FORM2, coding]))
    s[2348:2352] = struct.pack("<I", edc(s[16:2348]))
    return bytes(s)


def xa_audio_sector(lba, payload, file_no=1, channel=0, coding=0x01, last=False):
    """A real-time Form 2 XA-ADPCM sector: payload is 18 sound groups of 128 bytes."""
    if len(payload) != 18 * 128:
        raise DiscError("XA audio payload is 18 sound groups of 128 bytes")
    submode = SM_REALTIME | SM_FORM2 | SM_AUDIO | (SM_EOF | SM_EOR if last else 0)
    return mode2_form2_sector(lba, payload, file_no, channel, submode, coding)


def xa_sound_groups(seed, count=18):
    """Deterministic sound groups: shift/filter headers in range, varied nibbles."""
    out = bytearray()
    data = pattern(seed, 112 * count)
    for g in range(count):
        head = bytes([((g + i) % 13) | (((g + i) % 4) << 4) for i in range(4)])
        out += head * 4 + data[g * 112:(g + 1) * 112]
    return bytes(out)


def cdda_sector(pcm):
    if len(pcm) != SECTOR:
        raise DiscError("a CD-DA sector holds 2352 bytes (588 stereo 16-bit frames)")
    return bytes(pcm)


def pcm_pattern(track, index):
    """A sector of 16-bit stereo samples that differs per track and sector."""
    base = (track * 7919 + index * 588) & 0xFFFF
    return b"".join(struct.pack("<hh", ((base + i * 37) & 0xFFFF) - 0x8000, ((base * 3 + i * 11) & 0xFFFF) - 0x8000)
                    for i in range(588))


def _crc16_table():
    t = []
    for i in range(256):
        c = i << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) if c & 0x8000 else (c << 1)
        t.append(c & 0xFFFF)
    return t


_CRC16 = _crc16_table()


def subchannel_q(track, audio, rel, lba):
    """The 12-byte Q record the runtime synthesises: index always 1, CRC-16 (0x1021, start
    0, inverted) stored low byte first."""
    am, as_, af = msf(lba)
    q = bytes([0x01 if audio else 0x41, bcd(track), 1, bcd(rel // 4500), bcd((rel // 75) % 60), bcd(rel % 75),
               bcd(am), bcd(as_), bcd(af), 0])
    crc = 0
    for b in q:
        crc = ((crc << 8) & 0xFFFF) ^ _CRC16[((crc >> 8) ^ b) & 0xFF]
    crc ^= 0xFFFF
    return q + bytes([crc & 0xFF, crc >> 8])


def verify_sector(sector, lba):
    """Reasons a raw data sector is malformed (empty when it is sound)."""
    problems = []
    if sector[0:12] != SYNC:
        return ["no sync pattern"]
    m, s, f = msf(lba)
    if sector[12:15] != bytes([bcd(m), bcd(s), bcd(f)]):
        problems.append("header time is not the sector's")
    mode = sector[15]
    if mode == 1:
        if struct.unpack_from("<I", sector, 2064)[0] != edc(sector[0:2064]):
            problems.append("EDC")
        buf = bytearray(sector[12:])
    elif mode == 2:
        if sector[16:20] != sector[20:24]:
            problems.append("subheader copies differ")
        if sector[18] & SM_FORM2:
            if struct.unpack_from("<I", sector, 2348)[0] != edc(sector[16:2348]):
                problems.append("EDC")
            return problems
        if struct.unpack_from("<I", sector, 2072)[0] != edc(sector[16:2072]):
            problems.append("EDC")
        buf = bytearray(sector[12:])
        buf[0:4] = b"\0\0\0\0"
    else:
        return ["mode byte %d" % mode]
    for gen, name in ((_p_codewords, "ECC P"), (_q_codewords, "ECC Q")):
        if not all(_syndromes_zero(buf, pos, par) for pos, par in gen()):
            problems.append(name)
    return problems


def pattern(seed, size):
    """Deterministic bytes for file contents."""
    out = bytearray()
    i = 0
    while len(out) < size:
        out += hashlib.sha256(("%s/%d" % (seed, i)).encode()).digest()
        i += 1
    return bytes(out[:size])


def sha(data):
    return hashlib.sha256(data).hexdigest()


# ---------------------------------------------------------------------------------------
# ISO9660

def _both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def _both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def _text(s, n):
    b = s.encode("ascii")
    if len(b) > n:
        raise DiscError("text longer than %d bytes: %r" % (n, s))
    return b + b" " * (n - len(b))


_DATE7 = bytes([126, 12, 17, 18, 0, 0, 0])  # 2026-12-17 18:00:00 UTC
_DATE17 = b"2026121718000000\x00"

XA_FILE, XA_DIR, XA_FORM2 = 0x0D55, 0x8D55, 0x3555


class _Node:
    def __init__(self, name, is_dir, data=b"", xa=None):
        self.name = name
        self.is_dir = is_dir
        self.data = data
        self.xa = xa  # list of Form 2 sector builders (lba -> bytes) for XA files
        self.children = {}
        self.lba = 0
        self.size = 0
        self.parent = None
        self.number = 0


class Iso9660:
    """An ISO9660 file system laid out from LBA 0 of its track."""

    def __init__(self, volume_id="PELLACORT", system_id="PLAYSTATION"):
        self.volume_id = volume_id
        self.system_id = system_id
        self.root = _Node("", True)
        self.root.parent = self.root

    def _dir(self, path):
        node = self.root
        for part in [p for p in path.upper().split("/") if p]:
            if part not in node.children:
                child = _Node(part, True)
                child.parent = node
                node.children[part] = child
            node = node.children[part]
            if not node.is_dir:
                raise DiscError("%s is a file" % part)
        return node

    def add_dir(self, path):
        self._dir(path)

    def add_file(self, path, data):
        folder, _, name = path.upper().rpartition("/")
        parent = self._dir(folder)
        node = _Node(name, False, bytes(data))
        node.parent = parent
        parent.children[name] = node

    def add_xa_file(self, path, payloads, file_no=1, channel=0, coding=0x01):
        """An interleaved XA audio file of Form 2 sectors (one per 2304-byte payload)."""
        folder, _, name = path.upper().rpartition("/")
        parent = self._dir(folder)
        count = len(payloads)
        builders = [(lambda lba, p=p, i=i: xa_audio_sector(lba, p, file_no, channel, coding, i == count - 1))
                    for i, p in enumerate(payloads)]
        node = _Node(name, False, b"", xa=builders)
        node.parent = parent
        parent.children[name] = node

    def _dirs(self):
        out, queue = [], [self.root]
        while queue:  # breadth first: the order of the path tables
            d = queue.pop(0)
            out.append(d)
            queue += [c for _, c in sorted(d.children.items()) if c.is_dir]
        return out

    @staticmethod
    def _record(node, ident, xa_attr):
        ident_len = len(ident)
        length = 33 + ident_len + (1 if ident_len % 2 == 0 else 0) + 14
        flags = 0x02 if node.is_dir else 0
        rec = bytes([length, 0]) + _both32(node.lba) + _both32(node.size) + _DATE7 + bytes([flags, 0, 0]) + \
            _both16(1) + bytes([ident_len]) + ident
        if ident_len % 2 == 0:
            rec += b"\0"
        rec += struct.pack(">HH", 0, 0) + struct.pack(">H", xa_attr) + b"XA" + bytes([node.xa and 1 or 0]) + b"\0" * 5
        assert len(rec) == length
        return rec

    def _entries(self, d):
        ents = [(d, b"\x00"), (d.parent, b"\x01")]
        for name, c in sorted(d.children.items()):
            ents.append((c, name.encode("ascii") if c.is_dir else (name + ";1").encode("ascii")))
        return ents

    def _dir_bytes(self, d):
        sectors, cur = [], bytearray()
        for node, ident in self._entries(d):
            attr = XA_DIR if node.is_dir else (XA_FORM2 if node.xa else XA_FILE)
            rec = self._record(node, ident, attr)
            if len(cur) + len(rec) > USER:
                sectors.append(bytes(cur) + b"\0" * (USER - len(cur)))
                cur = bytearray()
            cur += rec
        sectors.append(bytes(cur) + b"\0" * (USER - len(cur)))
        return sectors

    def _dir_sector_count(self, d):
        return len(self._dir_bytes(d))

    def build(self):
        """The track's sectors as (kind, payload, submode) with kind 'form1' or 'xa', and the
        file table {path: (lba, size, is_dir)}."""
        dirs = self._dirs()
        for i, d in enumerate(dirs):
            d.number = i + 1
        path_table_l = self._path_table(dirs, "<")
        pt_sectors = (len(path_table_l) + USER - 1) // USER
        lba = 18 + 2 * pt_sectors
        for d in dirs:  # sizes do not depend on extents, so two passes settle the layout
            d.size = self._dir_sector_count(d) * USER
            d.lba = lba
            lba += d.size // USER
        files = []
        for d in dirs:
            for _, c in sorted(d.children.items()):
                if not c.is_dir:
                    files.append(c)
        for f in files:
            count = len(f.xa) if f.xa else (len(f.data) + USER - 1) // USER
            f.size = count * USER if f.xa else len(f.data)
            f.lba = lba if count else 0
            lba += count
        total = lba
        path_table_l = self._path_table(dirs, "<")
        path_table_m = self._path_table(dirs, ">")
        sectors = [("form1", b"", SM_DATA)] * 16
        sectors.append(("form1", self._pvd(total, len(path_table_l), 18, 18 + pt_sectors), SM_DATA | SM_EOR))
        sectors.append(("form1", b"\xffCD001\x01", SM_DATA | SM_EOF | SM_EOR))
        for table in (path_table_l, path_table_m):
            chunks = [table[i:i + USER] for i in range(0, max(len(table), 1), USER)]
            for i, c in enumerate(chunks):
                sectors.append(("form1", c, SM_DATA | (SM_EOF | SM_EOR if i == len(chunks) - 1 else 0)))
        for d in dirs:
            chunks = self._dir_bytes(d)
            for i, c in enumerate(chunks):
                sectors.append(("form1", c, SM_DATA | (SM_EOF | SM_EOR if i == len(chunks) - 1 else 0)))
        for f in files:
            if f.xa:
                sectors += [("xa", b, 0) for b in f.xa]
                continue
            count = (len(f.data) + USER - 1) // USER
            for i in range(count):
                sectors.append(("form1", f.data[i * USER:(i + 1) * USER],
                                SM_DATA | (SM_EOF | SM_EOR if i == count - 1 else 0)))
        assert len(sectors) == total
        table = {}
        self._collect(self.root, "", table)
        return sectors, table

    def _collect(self, d, prefix, table):
        for name, c in sorted(d.children.items()):
            path = prefix + name
            table[path] = (c.lba, c.size, c.is_dir, c.data if not c.is_dir and not c.xa else None)
            if c.is_dir:
                self._collect(c, path + "/", table)

    def _path_table(self, dirs, endian):
        out = bytearray()
        for d in dirs:
            ident = b"\x00" if d is self.root else d.name.encode("ascii")
            out += bytes([len(ident), 0]) + struct.pack(endian + "I", d.lba) + struct.pack(endian + "H", d.parent.number)
            out += ident + (b"\0" if len(ident) % 2 else b"")
        return bytes(out)

    def _pvd(self, total, pt_size, pt_l, pt_m):
        root_rec = bytes([34, 0]) + _both32(self.root.lba) + _both32(self.root.size) + _DATE7 + \
            bytes([0x02, 0, 0]) + _both16(1) + bytes([1, 0])
        v = bytearray(USER)
        v[0:7] = b"\x01CD001\x01"
        v[8:40] = _text(self.system_id, 32)
        v[40:72] = _text(self.volume_id, 32)
        v[80:88] = _both32(total)
        v[120:124] = _both16(1)
        v[124:128] = _both16(1)
        v[128:132] = _both16(USER)
        v[132:140] = _both32(pt_size)
        v[140:144] = struct.pack("<I", pt_l)
        v[148:152] = struct.pack(">I", pt_m)
        v[156:190] = root_rec
        v[190:318] = _text(self.volume_id, 128)
        v[318:446] = _text("KESTROM", 128)
        v[446:574] = _text("PSXVARN MKDISC", 128)
        v[574:702] = _text("PLAYSTATION", 128)
        v[702:813] = b" " * 111
        for off in (813, 830):
            v[off:off + 17] = _DATE17
        for off in (847, 864):
            v[off:off + 17] = b"0" * 16 + b"\0"
        v[881] = 1
        v[1024:1032] = b"CD-XA001"
        return bytes(v)


# ---------------------------------------------------------------------------------------
# Discs: tracks, their files and CUE sheets

class _Track:
    def __init__(self, number, audio, body, pregap, index0, postgap, mode):
        self.number = number
        self.audio = audio
        self.body = body          # list of payload builders: lba -> raw sector, or 2048-byte data
        self.pregap = pregap      # silence not in any file
        self.index0 = index0      # silent sectors in the file before INDEX 01
        self.postgap = postgap    # silence not in any file
        self.mode = mode          # 'audio', 'mode1', 'mode2'
        self.pregap_lba = self.start_lba = 0


class Disc:
    def __init__(self, raw=True):
        self.raw = raw            # data track stored as 2352-byte sectors (else 2048)
        self.tracks = []
        self.iso_table = {}

    def add_data_track(self, iso, mode="mode2", postgap=0):
        if self.tracks:
            raise DiscError("the data track comes first")
        sectors, self.iso_table = iso.build()
        body = []
        for kind, payload, submode in sectors:
            if kind == "xa":
                if not self.raw:
                    raise DiscError("XA Form 2 sectors need raw storage")
                body.append(payload)
            elif mode == "mode1":
                body.append(lambda lba, p=payload: mode1_sector(lba, p))
            else:
                body.append(lambda lba, p=payload, sm=submode: mode2_form1_sector(lba, p, submode=sm))
        self.tracks.append(_Track(1, False, body, 0, 0, postgap, mode))

    def add_audio_track(self, frames, pregap=0, index0=0, postgap=0):
        number = len(self.tracks) + 1
        body = [(lambda lba, n=number, i=i: cdda_sector(pcm_pattern(n, i))) for i in range(frames)]
        self.tracks.append(_Track(number, True, body, pregap, index0, postgap, "audio"))

    def layout(self):
        """Disc LBA -> sector bytes (None for silence not in any file), in disc order; also
        records each track's pregap and start LBA the way the runtime lays out a sheet."""
        disc, lba = [], 0
        self.file_sectors = {}
        for t in self.tracks:
            t.pregap_lba = lba
            disc += [None] * t.pregap
            lba += t.pregap
            data = []
            for _ in range(t.index0):
                data.append(b"\0" * SECTOR)
            lba += t.index0
            t.start_lba = lba
            for build in t.body:
                data.append(build(lba))
                lba += 1
            disc += data
            self.file_sectors[t.number] = data
            disc += [None] * t.postgap
            lba += t.postgap
        self.disc = disc
        return disc

    def _stored(self, t, sector):
        return sector if t.audio or self.raw else self._user(t, sector)

    def write_cue(self, folder, name="game", layout="per-track", crlf=False, quote=True, lower_type=False,
                  rem=False, subdir=None, upper_names=False):
        self.layout()
        os.makedirs(folder, exist_ok=True)
        files_dir = os.path.join(folder, subdir) if subdir else folder
        os.makedirs(files_dir, exist_ok=True)
        lines = []
        if rem:
            lines += ["REM GENRE Adventure", "REM COMMENT \"mkdisc: not a FILE line\"", "CATALOG 0000000000000",
                      "CDTEXTFILE \"%s.cdt\"" % name, "PERFORMER \"Kestrom\"", "TITLE \"Pellacort\""]
        btype = "binary" if lower_type else "BINARY"
        self.track_files = {}

        def file_line(fname):
            shown = fname.upper() if upper_names else fname
            if subdir:
                shown = subdir + "\\" + shown
            if not quote and " " in shown:
                raise DiscError("unquoted names cannot hold blanks")
            return "FILE %s %s" % ('"%s"' % shown if quote else shown, btype)

        def mode_word(t):
            if t.audio:
                return "AUDIO"
            if not self.raw:
                return "MODE1/2048"
            return "MODE1/2352" if t.mode == "mode1" else "MODE2/2352"

        def time(n):
            return "%02d:%02d:%02d" % (n // 4500, (n // 75) % 60, n % 75)

        def track_lines(t, offset):
            out = ["  TRACK %02d %s" % (t.number, mode_word(t))]
            if rem and t.audio:
                out.append("    FLAGS DCP")
            if t.pregap:
                out.append("    PREGAP " + time(t.pregap))
            if t.index0:
                out.append("    INDEX 00 " + time(offset))
            out.append("    INDEX 01 " + time(offset + t.index0))
            if t.postgap:
                out.append("    POSTGAP " + time(t.postgap))
            return out

        if layout == "single":
            fname = name + ".bin"
            lines.append(file_line(fname))
            blob, offset = bytearray(), 0
            for t in self.tracks:
                if not t.audio and not self.raw and len(self.tracks) > 1:
                    raise DiscError("one file cannot mix 2048- and 2352-byte tracks")
                lines += track_lines(t, offset)
                for s in self.file_sectors[t.number]:
                    blob += self._stored(t, s)
                offset += len(self.file_sectors[t.number])
                self.track_files[t.number] = os.path.join(files_dir, fname)
            with open(os.path.join(files_dir, fname), "wb") as f:
                f.write(blob)
        elif layout == "per-track":
            for t in self.tracks:
                fname = "%s (Track %d).bin" % (name, t.number) if quote else "%s_track%02d.bin" % (name, t.number)
                lines.append(file_line(fname))
                lines += track_lines(t, 0)
                path = os.path.join(files_dir, fname)
                with open(path, "wb") as f:
                    for s in self.file_sectors[t.number]:
                        f.write(self._stored(t, s))
                self.track_files[t.number] = path
        else:
            raise DiscError("unknown layout " + layout)
        cue = os.path.join(folder, name + ".cue")
        with open(cue, "wb") as f:
            f.write(((("\r\n" if crlf else "\n").join(lines)) + ("\r\n" if crlf else "\n")).encode("utf-8"))
        return cue

    def write_image(self, path):
        if len(self.tracks) != 1 or self.tracks[0].postgap:
            raise DiscError("a single-file image holds the data track alone")
        self.layout()
        t = self.tracks[0]
        with open(path, "wb") as f:
            for s in self.file_sectors[t.number]:
                f.write(self._stored(t, s))
        return path

    def _user(self, t, sector):
        if sector is None:
            return b"\0" * USER
        if not t.audio and t.mode == "mode1":
            return sector[16:2064]
        return sector[24:2072]

    def manifest(self):
        out = []
        for t in self.tracks:
            out.append("track %d %s %d %d" % (t.number, "audio" if t.audio else "data", t.pregap_lba, t.start_lba))
        out.append("total %d" % len(self.disc))
        owner = []
        for t in self.tracks:
            span = t.pregap + t.index0 + len(t.body) + t.postgap
            owner += [t] * span
        zeros_raw = sha(b"\0" * SECTOR)
        for lba, s in enumerate(self.disc):
            t = owner[lba]
            stored_raw = t.audio or self.raw
            raw = zeros_raw if s is None else sha(s)
            out.append("sector %d %s %s" % (lba, raw if (stored_raw or s is None) else "-", sha(self._user(t, s))))
        for lba in range(len(self.disc)):
            cur = None
            for t in self.tracks:
                if t.start_lba <= lba:
                    cur = t
                else:
                    break
            cur = cur or self.tracks[0]
            rel = lba - cur.start_lba if lba >= cur.start_lba else 0
            out.append("q %d %s" % (lba, subchannel_q(cur.number, cur.audio, rel, lba).hex()))
        for path, (lba, size, is_dir, data) in sorted(self.iso_table.items()):
            out.append("file %s %d %d %s" % (path, lba, size, "DIR" if is_dir else sha(data) if data is not None else "XA"))
        return out


# ---------------------------------------------------------------------------------------
# Command line

DEFAULT_SYSTEM_CNF = "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"


def unescape(text):
    """Backslash escapes of --system-cnf: \\r, \\n and \\\\ (other backslashes stay)."""
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n", "\\": "\\"}.get(m.group(1), m.group(0)), text)


def build_iso(args):
    iso = Iso9660(volume_id=args.volume_id)
    if args.system_cnf is not None and args.system_cnf_file is not None:
        raise DiscError("give --system-cnf or --system-cnf-file, not both")
    if args.system_cnf_file is not None:
        with open(args.system_cnf_file, "rb") as f:
            iso.add_file("SYSTEM.CNF", f.read())
    else:
        cnf = DEFAULT_SYSTEM_CNF if args.system_cnf is None else unescape(args.system_cnf)
        iso.add_file("SYSTEM.CNF", cnf.encode("ascii"))
    if not args.no_samples:
        iso.add_file("SLUS_000.01", pattern("SLUS_000.01", 6144))
        iso.add_dir("DATA")
        iso.add_file("DATA/FILE.EXE", pattern("DATA/FILE.EXE", 5000))
        iso.add_file("DATA/NESTED.BIN", pattern("DATA/NESTED.BIN", 2048))
        iso.add_file("EMPTY.DAT", b"")
        for i in range(args.root_fill):
            iso.add_file("FILL%02d.DAT" % i, pattern("FILL%02d" % i, 100 + i))
    for entry in args.file:
        disc_path, sep, host = entry.partition("=")
        if not sep:
            raise DiscError("--file wants DISC=HOST, got " + entry)
        with open(host, "rb") as f:
            iso.add_file(disc_path, f.read())
    if args.xa:
        iso.add_xa_file("XA/MUSIC.XA", [xa_sound_groups("xa%d" % i) for i in range(args.xa)])
    return iso


def _per_track(text, count, name):
    vals = [int(v) for v in str(text).split(",")]
    if len(vals) == 1:
        vals *= count
    if len(vals) != count:
        raise DiscError("%s: one value or one per audio track" % name)
    return vals


def content_options(p):
    p.add_argument("--volume-id", default="PELLACORT")
    p.add_argument("--system-cnf")
    p.add_argument("--system-cnf-file")
    p.add_argument("--file", action="append", default=[])
    p.add_argument("--no-samples", action="store_true")
    p.add_argument("--root-fill", type=int, default=40)
    p.add_argument("--xa", type=int, default=0)
    p.add_argument("--data-mode", choices=["mode2", "mode1"], default="mode2")
    p.add_argument("--format", choices=["raw", "iso"], default="raw")


def main(argv):
    ap = argparse.ArgumentParser(description="Builds disc images for tests.")
    sub = ap.add_subparsers(dest="cmd", required=True)
    d = sub.add_parser("disc")
    d.add_argument("outdir")
    content_options(d)
    d.add_argument("--name", default="game")
    d.add_argument("--layout", choices=["per-track", "single"], default="per-track")
    d.add_argument("--audio", type=int, default=2)
    d.add_argument("--audio-frames", default="75")
    d.add_argument("--index0", default="0")
    d.add_argument("--pregap", default="0")
    d.add_argument("--postgap", default="0")
    d.add_argument("--data-postgap", type=int, default=0)
    for flag in ("--crlf", "--unquoted", "--lower-type", "--rem", "--upper-names"):
        d.add_argument(flag, action="store_true")
    d.add_argument("--subdir")
    i = sub.add_parser("image")
    i.add_argument("outfile")
    content_options(i)
    sub.add_parser("selftest")
    args = ap.parse_args(argv)
    try:
        if args.cmd == "selftest":
            return selftest()
        disc = Disc(raw=args.format == "raw")
        disc.add_data_track(build_iso(args), mode=args.data_mode,
                            postgap=args.data_postgap if args.cmd == "disc" else 0)
        if args.cmd == "image":
            where = "image " + disc.write_image(args.outfile)
            files = []
        else:
            n = args.audio
            frames = _per_track(args.audio_frames, n, "--audio-frames")
            idx0 = _per_track(args.index0, n, "--index0")
            pre = _per_track(args.pregap, n, "--pregap")
            post = _per_track(args.postgap, n, "--postgap")
            for k in range(n):
                disc.add_audio_track(frames[k], pregap=pre[k], index0=idx0[k], postgap=post[k])
            cue = disc.write_cue(args.outdir, name=args.name, layout=args.layout, crlf=args.crlf,
                                 quote=not args.unquoted, lower_type=args.lower_type, rem=args.rem,
                                 subdir=args.subdir, upper_names=args.upper_names)
            where = "cue " + cue
            files = ["trackfile %d %s" % (t, p) for t, p in sorted(disc.track_files.items())]
        sys.stdout.write("\n".join(disc.manifest() + [where] + files) + "\n")
        return 0
    except (DiscError, OSError, ValueError) as e:
        sys.stderr.write("mkdisc: %s\n" % e)
        return 1


def selftest():
    failures = []
    for lba in (0, 16, 4499, 333000):
        for s in (mode2_form1_sector(lba, pattern("f1", USER)), mode1_sector(lba, pattern("m1", USER)),
                  mode2_form2_sector(lba, pattern("f2", FORM2_USER)),
                  xa_audio_sector(lba, xa_sound_groups("xa"))):
            problems = verify_sector(s, lba)
            if problems:
                failures.append("lba %d mode %d: %s" % (lba, s[15], ", ".join(problems)))
    # A damaged byte must be caught by EDC and both parities.
    s = bytearray(mode2_form1_sector(100, pattern("d", USER)))
    s[500] ^= 0x40
    if set(verify_sector(bytes(s), 100)) != {"EDC", "ECC P", "ECC Q"}:
        failures.append("a damaged sector was not caught: %s" % verify_sector(bytes(s), 100))
    if subchannel_q(1, False, 0, 0)[:10] != bytes([0x41, 1, 1, 0, 0, 0, 0, 2, 0, 0]):
        failures.append("Q of LBA 0")
    disc = Disc(raw=True)
    iso = Iso9660()
    iso.add_file("SYSTEM.CNF", b"BOOT = cdrom:\\X;1\r\n")
    for k in range(40):
        iso.add_file("F%02d.DAT" % k, pattern("F%d" % k, 10))
    iso.add_xa_file("XA/A.XA", [xa_sound_groups("a"), xa_sound_groups("b")])
    disc.add_data_track(iso)
    for lba, s in enumerate(disc.layout()):
        problems = verify_sector(s, lba)
        if problems:
            failures.append("disc lba %d: %s" % (lba, ", ".join(problems)))
    pvd = disc.disc[16][24:24 + USER]
    if pvd[1:6] != b"CD001" or struct.unpack_from("<I", pvd, 166)[0] != 2 * USER:
        failures.append("root directory of 40 files should span two sectors")
    for f in failures:
        sys.stderr.write("selftest: %s\n" % f)
    print("selftest: %s" % ("FAILED" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
