#!/usr/bin/env python3
"""Writes a CD image from a CUE sheet as an uncompressed CHD v5 file (MAME's container).

Usage: mkchd.py SHEET.cue OUT.chd

The sheet's tracks (MODE1/2352, MODE2/2352 and AUDIO in BINARY files; INDEX 00 areas,
PREGAP and POSTGAP) become CHT2 metadata entries; every frame is the sector's 2352 bytes
(audio samples byte-swapped, as CHD stores them) and 96 bytes of empty subchannel data.
Each track starts on a multiple of four frames; hunks hold eight frames. An INDEX 00 area
is stored with its track (pregap type "V..."); a PREGAP is silence that is not stored.
The output is written to a temporary name and moved into place.
"""
import hashlib
import os
import re
import struct
import sys

SECTOR = 2352
SUBCODE = 96
FRAME = SECTOR + SUBCODE
FRAMES_PER_HUNK = 8
HUNK = FRAMES_PER_HUNK * FRAME
HEADER = 124
TYPES = {"MODE1/2352": "MODE1_RAW", "MODE2/2352": "MODE2_RAW", "AUDIO": "AUDIO"}
CHT2 = b"CHT2"
META_CHECKSUM = 0x01


class ChdError(Exception):
    pass


def msf(text, line):
    m = re.fullmatch(r"(\d+):(\d+):(\d+)", text)
    if not m:
        raise ChdError("line %d: bad time %r" % (line, text))
    mm, ss, ff = (int(g) for g in m.groups())
    if ss > 59 or ff > 74:
        raise ChdError("line %d: bad time %r" % (line, text))
    return (mm * 60 + ss) * 75 + ff


def parse_sheet(path):
    """Tracks in sheet order: dicts of file, type, index00, index01, pregap, postgap."""
    folder = os.path.dirname(os.path.abspath(path))
    tracks, current_file = [], None
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        for n, raw in enumerate(f, 1):
            words = raw.strip()
            if not words:
                continue
            m = re.match(r'FILE\s+(?:"([^"]*)"|(\S+))\s+(\S+)$', words, re.I)
            if m:
                if m.group(3).upper() != "BINARY":
                    raise ChdError("line %d: only BINARY files are supported" % n)
                current_file = os.path.join(folder, (m.group(1) or m.group(2)).replace("\\", os.sep))
                continue
            parts = words.split()
            key = parts[0].upper()
            if key == "TRACK":
                if current_file is None or len(parts) != 3 or parts[2].upper() not in TYPES:
                    raise ChdError("line %d: unsupported TRACK line" % n)
                tracks.append({"file": current_file, "type": TYPES[parts[2].upper()], "index00": None,
                               "index01": None, "pregap": 0, "postgap": 0})
            elif key == "INDEX" and tracks and len(parts) == 3:
                number = int(parts[1])
                if number in (0, 1):
                    tracks[-1]["index%02d" % number] = msf(parts[2], n)
            elif key == "PREGAP" and tracks and len(parts) == 2:
                tracks[-1]["pregap"] = msf(parts[1], n)
            elif key == "POSTGAP" and tracks and len(parts) == 2:
                tracks[-1]["postgap"] = msf(parts[1], n)
    if not tracks:
        raise ChdError("the sheet names no tracks")
    for i, t in enumerate(tracks):
        if t["index01"] is None:
            raise ChdError("track %d has no INDEX 01" % (i + 1))
    return tracks


def track_frames(tracks):
    """Each track's stored sectors (its INDEX 00 area included) and its CHT2 text."""
    sizes = {}
    out = []
    for i, t in enumerate(tracks):
        if t["file"] not in sizes:
            try:
                size = os.path.getsize(t["file"])
            except OSError as e:
                raise ChdError("%s: %s" % (t["file"], e.strerror or e))
            if size % SECTOR:
                raise ChdError("%s is not a whole number of 2352-byte sectors" % t["file"])
            sizes[t["file"]] = size // SECTOR
        first = t["index00"] if t["index00"] is not None else t["index01"]
        nxt = tracks[i + 1] if i + 1 < len(tracks) and tracks[i + 1]["file"] == t["file"] else None
        end = (nxt["index00"] if nxt["index00"] is not None else nxt["index01"]) if nxt else sizes[t["file"]]
        if end <= t["index01"] or first > t["index01"]:
            raise ChdError("track %d holds no sectors" % (i + 1))
        stored_pregap = t["index01"] - first
        if stored_pregap and t["pregap"]:
            raise ChdError("track %d has both an INDEX 00 area and a PREGAP" % (i + 1))
        pregap = stored_pregap or t["pregap"]
        pgtype = ("V" + t["type"]) if stored_pregap else t["type"]
        text = "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE POSTGAP:%d" % (
            i + 1, t["type"], end - first, pregap, pgtype, t["postgap"])
        out.append((t, first, end, text))
    return out


def frames_of(layout):
    """Every stored frame in CHD order, tracks padded to a multiple of four frames."""
    for t, first, end, _ in layout:
        with open(t["file"], "rb") as f:
            f.seek(first * SECTOR)
            for _ in range(end - first):
                sector = f.read(SECTOR)
                if len(sector) != SECTOR:
                    raise ChdError("%s ends early" % t["file"])
                if t["type"] == "AUDIO":
                    swapped = bytearray(sector)
                    swapped[0::2], swapped[1::2] = sector[1::2], sector[0::2]
                    sector = bytes(swapped)
                yield sector + bytes(SUBCODE)
        for _ in range((-(end - first)) % 4):
            yield bytes(FRAME)


def build(sheet, out_path):
    layout = track_frames(parse_sheet(sheet))
    total_frames = sum(end - first + (-(end - first)) % 4 for _, first, end, _ in layout)
    hunks = (total_frames + FRAMES_PER_HUNK - 1) // FRAMES_PER_HUNK
    logical = total_frames * FRAME

    metas = [text.encode("ascii") + b"\0" for _, _, _, text in layout]
    map_offset = HEADER
    meta_offset = map_offset + 4 * hunks
    meta_blob = bytearray()
    offset = meta_offset
    for k, m in enumerate(metas):
        nxt = offset + 16 + len(m) if k + 1 < len(metas) else 0
        meta_blob += CHT2 + struct.pack(">I", META_CHECKSUM << 24 | len(m)) + struct.pack(">Q", nxt) + m
        offset += 16 + len(m)
    first_hunk = (meta_offset + len(meta_blob) + HUNK - 1) // HUNK
    hunk_map = b"".join(struct.pack(">I", first_hunk + i) for i in range(hunks))

    tmp = out_path + ".tmp"
    raw_sha = hashlib.sha1()
    try:
        with open(tmp, "wb") as f:
            f.write(bytes(HEADER))
            f.write(hunk_map)
            f.write(meta_blob)
            f.write(bytes(first_hunk * HUNK - f.tell()))
            hunk = bytearray()
            for frame in frames_of(layout):
                hunk += frame
                if len(hunk) == HUNK:
                    raw_sha.update(hunk)
                    f.write(hunk)
                    hunk = bytearray()
            if hunk:
                raw_sha.update(hunk[:logical % HUNK or HUNK])
                f.write(hunk + bytes(HUNK - len(hunk)))
            # The overall digest covers the data and the checksummed metadata (tag and
            # digest of each entry, sorted).
            entries = sorted(CHT2 + hashlib.sha1(m).digest() for m in metas)
            overall = hashlib.sha1(raw_sha.digest() + b"".join(entries)).digest()
            header = b"MComprHD" + struct.pack(">II", HEADER, 5) + bytes(16)
            header += struct.pack(">QQQII", logical, map_offset, meta_offset, HUNK, FRAME)
            header += raw_sha.digest() + overall + bytes(20)
            f.seek(0)
            f.write(header)
        os.replace(tmp, out_path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        build(argv[0], argv[1])
    except (ChdError, OSError, ValueError) as e:
        sys.stderr.write("mkchd: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
