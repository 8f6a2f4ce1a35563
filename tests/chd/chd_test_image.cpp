// Writer of small CHD v5 images for the CHD reader's tests.
#include "tests/chd/chd_test_image.h"

#include <zstd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "runtime/disc/chd.h"
#include "runtime/disc/chd_internal.h"
#include "runtime/disc/chd_sector.h"

namespace {

// Appends the low `bytes` bytes of v, most significant first: 0x1234 in three bytes becomes 00 12
// 34. Higher bits are dropped silently, so the caller picks a width that fits.
void put_be(std::vector<uint8_t> &out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out.push_back(uint8_t(v >> (8 * i)));
}

// Fills a field that already exists, from its last byte backwards; the caller must have made room
// for it.
void set_be(uint8_t *p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--, v >>= 8) p[i] = uint8_t(v);
}

// Packs values most significant bit first with no gaps between them: put(5, 4) followed by put(1,
// 4) gives the byte 0x51. The unused low bits of the last byte stay 0.
class BitWriter {
 public:
  void put(uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (bits_ % 8 == 0) out_.push_back(0);
      if ((v >> i) & 1) out_.back() |= uint8_t(0x80 >> (bits_ % 8));
      bits_++;
    }
  }
  const std::vector<uint8_t> &bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
  uint64_t bits_ = 0;
};

// The field widths in the packed map. The same constants are written into the map's header, so
// that a reader takes fields of the size put here; 24 bits also matches the three-byte length of a
// map entry.
constexpr unsigned kLengthBits = 24, kSelfBits = 32, kParentBits = 32;

// A codec hunk's type is its slot number, the index into the header's compression list.
uint8_t map_type(const TestHunk &h) {
  switch (h.kind) {
    case TestHunk::kCodec: return h.slot;
    case TestHunk::kNone: return CHD_HUNK_NONE;
    case TestHunk::kSelf: return CHD_HUNK_SELF;
    case TestHunk::kParent: return CHD_HUNK_PARENT;
  }
  return 0xFF;
}

std::vector<uint8_t> zstd_pack(const uint8_t *data, size_t len) {
  std::vector<uint8_t> out(ZSTD_compressBound(len));
  const size_t n = ZSTD_compress(out.data(), out.size(), data, len, 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd compression failed");
  out.resize(n);
  return out;
}

}  // namespace

// Builds the file body first and the header last, because the map and metadata offsets are known
// only once those parts are placed; until then zeros hold the header's room. A plain image is laid
// out as map, metadata and aligned hunks, a compressed one as metadata, hunks and map.
std::vector<uint8_t> test_chd_bytes(const TestChdLayout &layout) {
  const bool compressed = layout.compression[0] != 0;
  const uint32_t n = uint32_t(layout.hunks.size());
  std::vector<uint8_t> f(CHD_HEADER_SIZE, 0);

  auto write_meta = [&]() -> uint64_t {
    const uint64_t first = layout.meta.empty() ? 0 : f.size();
    for (size_t i = 0; i < layout.meta.size(); i++) {
      const std::string &text = layout.meta[i].second;
      // Each entry has 16 bytes ahead of its text (tag 4, flags 1, length 3, next 8) and a NUL
      // after it. The link is worked out before anything is appended: an entry at 200 with 50
      // characters points to 267. A link of 0 ends the chain.
      const uint64_t next = i + 1 < layout.meta.size() ? f.size() + 16 + text.size() + 1 : 0;
      put_be(f, layout.meta[i].first, 4);
      f.push_back(1);
      put_be(f, text.size() + 1, 3);
      put_be(f, next, 8);
      f.insert(f.end(), text.begin(), text.end());
      f.push_back(0);
    }
    return first;
  };

  uint64_t map_offset, meta_offset;
  if (!compressed) {
    map_offset = f.size();
    f.resize(f.size() + 4 * size_t(n));
    meta_offset = write_meta();
    // Plain map entries count in whole hunks, so data must start on a multiple of hunkbytes. The
    // header fills the start of the file, so no hunk gets position 0, and that value is left for
    // hunks without data.
    f.resize((f.size() + layout.hunkbytes - 1) / layout.hunkbytes * layout.hunkbytes);
    for (uint32_t i = 0; i < n; i++) {
      const TestHunk &h = layout.hunks[i];
      if (h.data.empty()) continue;
      set_be(&f[map_offset + 4 * i], f.size() / layout.hunkbytes, 4);
      f.insert(f.end(), h.data.begin(), h.data.end());
      f.resize((f.size() + layout.hunkbytes - 1) / layout.hunkbytes * layout.hunkbytes);
    }
  } else {
    meta_offset = write_meta();
    const uint64_t first = f.size();
    // The map in its unpacked form is kept only for its CRC; the file itself gets the packed bits.
    std::vector<uint8_t> entries(size_t(n) * CHD_MAP_ENTRY_BYTES, 0);
    BitWriter bits;
    for (int s = 0; s < 16; s++) bits.put(4, 4);  // every hunk type gets a 4-bit code: its own value
    // The types of all hunks come first in the bit stream, and the lengths, CRCs and references
    // follow in a second pass.
    for (const TestHunk &h : layout.hunks) bits.put(map_type(h), 4);
    for (uint32_t i = 0; i < n; i++) {
      const TestHunk &h = layout.hunks[i];
      uint8_t *e = &entries[size_t(i) * CHD_MAP_ENTRY_BYTES];
      e[0] = map_type(h);
      if (h.kind == TestHunk::kCodec || h.kind == TestHunk::kNone) {
        // Only a codec hunk has its length in the bits, since a stored one is always hunkbytes
        // long. No offsets are packed either: hunks lie one after another from `first`, so their
        // positions follow from the lengths.
        if (h.kind == TestHunk::kCodec) bits.put(h.data.size(), kLengthBits);
        bits.put(h.crc, 16);
        set_be(e + 1, h.kind == TestHunk::kCodec ? h.data.size() : layout.hunkbytes, 3);
        set_be(e + 4, f.size(), 6);
        set_be(e + 10, h.crc, 2);
        f.insert(f.end(), h.data.begin(), h.data.end());
      } else {
        bits.put(h.ref, h.kind == TestHunk::kSelf ? kSelfBits : kParentBits);
        set_be(e + 4, h.ref, 6);
      }
    }
    map_offset = f.size();
    put_be(f, bits.bytes().size(), 4);
    put_be(f, first, 6);
    put_be(f, chd_crc16(entries.data(), entries.size()), 2);
    f.push_back(kLengthBits);
    f.push_back(kSelfBits);
    f.push_back(kParentBits);
    // Pads the map's header to 16 bytes: 4 + 6 + 2 + 3 + 1.
    f.push_back(0);
    f.insert(f.end(), bits.bytes().begin(), bits.bytes().end());
  }

  std::vector<uint8_t> h;
  h.insert(h.end(), {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'});
  put_be(h, CHD_HEADER_SIZE, 4);
  put_be(h, 5, 4);
  for (uint32_t c : layout.compression) put_be(h, c, 4);
  put_be(h, layout.logicalbytes ? layout.logicalbytes : uint64_t(n) * layout.hunkbytes, 8);
  put_be(h, map_offset, 8);
  put_be(h, meta_offset, 8);
  put_be(h, layout.hunkbytes, 4);
  put_be(h, layout.unitbytes, 4);
  h.resize(CHD_HEADER_SIZE, 0);
  // One non-zero byte inside the parent SHA-1 field is enough to name a parent.
  if (layout.parent) h[110] = 0x5A;
  std::memcpy(f.data(), h.data(), CHD_HEADER_SIZE);
  return f;
}

void test_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // One check covers a failed open as well, because the stream then stays in its failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

TestHunk test_hunk_none(const std::vector<uint8_t> &hunk) {
  TestHunk h;
  h.kind = TestHunk::kNone;
  h.data = hunk;
  h.crc = chd_crc16(hunk.data(), hunk.size());
  return h;
}

TestHunk test_hunk_cdzs(const std::vector<uint8_t> &hunk, uint8_t slot) {
  const uint32_t frames = uint32_t(hunk.size() / CD_FRAME_BYTES);
  std::vector<uint8_t> sectors, subcode, bitmap((frames + 7) / 8, 0);
  for (uint32_t f = 0; f < frames; f++) {
    std::vector<uint8_t> s(hunk.begin() + f * CD_FRAME_BYTES, hunk.begin() + f * CD_FRAME_BYTES + CD_SECTOR_BYTES);
    // The ECC is computed anew on a copy, and a frame is stripped only if nothing changes and its
    // sync is standard, since only then can a decoder rebuild the dropped bytes exactly. From
    // 0x81C on, 276 bytes are ECC; the EDC before them is kept. Frame 10 is marked by bit 2 of
    // bitmap byte 1.
    std::vector<uint8_t> check = s;
    chd_sector_ecc_generate(check.data());
    if (std::memcmp(s.data(), chd_sector_sync_pattern, 12) == 0 && check == s) {
      bitmap[f / 8] |= uint8_t(1 << (f % 8));
      std::memset(s.data(), 0, 12);
      std::memset(s.data() + 0x81C, 0, CD_SECTOR_BYTES - 0x81C);
    }
    sectors.insert(sectors.end(), s.begin(), s.end());
    subcode.insert(subcode.end(), hunk.begin() + f * CD_FRAME_BYTES + CD_SECTOR_BYTES,
                   hunk.begin() + (f + 1) * CD_FRAME_BYTES);
  }
  const std::vector<uint8_t> base = zstd_pack(sectors.data(), sectors.size());
  const std::vector<uint8_t> sub = zstd_pack(subcode.data(), subcode.size());
  TestHunk h;
  h.kind = TestHunk::kCodec;
  h.slot = slot;
  h.data = bitmap;
  // The width of the length depends on the decoded hunk size: 26 frames are 63,648 bytes and take
  // two bytes, 27 are 66,096 and take three. The subcode's length is not stored, as it is simply
  // the rest.
  put_be(h.data, base.size(), hunk.size() < 65536 ? 2 : 3);
  h.data.insert(h.data.end(), base.begin(), base.end());
  h.data.insert(h.data.end(), sub.begin(), sub.end());
  // Taken over the original hunk, not over the sectors with their sync and ECC cleared.
  h.crc = chd_crc16(hunk.data(), hunk.size());
  return h;
}

std::string test_cht2(int track, const std::string &type, int frames, int pregap, const std::string &pgtype) {
  return "TRACK:" + std::to_string(track) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
         " PREGAP:" + std::to_string(pregap) + " PGTYPE:" + pgtype + " PGSUB:NONE POSTGAP:0";
}

std::vector<uint8_t> test_mode1_sector(uint32_t lba, uint32_t seed) {
  std::vector<uint8_t> s(CD_SECTOR_BYTES, 0);
  chd_sector_write_header(s.data(), lba, 1);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 16; i < 16 + 2048; i++) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The byte comes
    // from bits 16 to 23, because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    s[i] = uint8_t(x >> 16);
  }
  // Must come last, as the checksums cover the header and the data.
  chd_sector_finish_mode1(s.data());
  return s;
}
