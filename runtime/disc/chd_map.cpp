// The hunk map of a CHD v5 image: decoding the compressed form (Huffman-coded hunk types
// with run lengths, then packed lengths, offsets and CRCs, all under one CRC-16) and
// checking every entry of either form against the file before any hunk is read.
#include <cstring>

#include "runtime/disc/chd_internal.h"

namespace {

// Hunk types as the compressed map codes them; 0-6 are also the decoded types.
enum : uint8_t {
  CODE_RLE_SMALL = 7,    // repeat the last type 2 + n more times
  CODE_RLE_LARGE = 8,    // repeat the last type 2 + 16 + 16 * n + m more times
  CODE_SELF_0 = 9,       // same self reference as the last one
  CODE_SELF_1 = 10,      // the hunk after the last self reference
  CODE_PARENT_SELF = 11, // the parent's hunk at this same position
  CODE_PARENT_0 = 12,    // same parent unit as the last one
  CODE_PARENT_1 = 13,    // the parent unit one hunk after the last one
};

// Most significant bit first; reads past the end give zero bits and mark an overflow.
class BitReader {
 public:
  BitReader(const uint8_t *data, size_t len) : data_(data), len_(len) {}

  uint32_t peek(unsigned n) const {  // n <= 32
    if (n == 0) return 0;
    uint64_t window = 0;
    const uint64_t byte = pos_ >> 3;
    for (uint64_t i = 0; i < 5; i++) window = (window << 8) | (byte + i < len_ ? data_[byte + i] : 0);
    window = (window << (pos_ & 7)) & ((uint64_t(1) << 40) - 1);
    return uint32_t(window >> (40 - n));
  }
  void skip(unsigned n) { pos_ += n; }
  uint64_t read(unsigned n) {  // n <= 64
    uint64_t v = 0;
    while (n > 0) {
      const unsigned take = n > 32 ? 32 : n;
      v = (v << take) | peek(take);
      skip(take);
      n -= take;
    }
    return v;
  }
  bool overflow() const { return pos_ > uint64_t(len_) * 8; }

 private:
  const uint8_t *data_;
  size_t len_;
  uint64_t pos_ = 0;
};

// The map's Huffman code: 16 symbols, codes of at most 8 bits, canonical codes rebuilt
// from the code lengths that the map sends run-length coded in 4-bit fields.
class TypeDecoder {
 public:
  static constexpr unsigned kSymbols = 16, kMaxBits = 8;

  bool import(BitReader &in, std::string *why) {
    uint8_t len[kSymbols] = {};
    unsigned cur = 0;
    while (cur < kSymbols) {
      unsigned bits = unsigned(in.read(4));
      if (bits != 1) {
        len[cur++] = uint8_t(bits);
        continue;
      }
      bits = unsigned(in.read(4));
      if (bits == 1) {
        len[cur++] = 1;
        continue;
      }
      unsigned repeat = unsigned(in.read(4)) + 3;
      if (cur + repeat > kSymbols) return fail(why, "its code-length runs overrun the 16 hunk types");
      while (repeat--) len[cur++] = uint8_t(bits);
    }
    // Canonical codes: longest codes take the lowest values.
    uint32_t start[kMaxBits + 1] = {};
    for (unsigned s = 0; s < kSymbols; s++) {
      if (len[s] > kMaxBits) return fail(why, "a hunk-type code is longer than 8 bits");
      if (len[s]) start[len[s]]++;
    }
    uint32_t cursor = 0;
    for (unsigned bits = kMaxBits; bits >= 1; bits--) {
      const uint32_t next = (cursor + start[bits]) >> 1;
      if (bits != 1 && next * 2 != cursor + start[bits]) return fail(why, "its hunk-type code is not a prefix code");
      start[bits] = cursor;
      cursor = next;
    }
    std::memset(lookup_, 0, sizeof lookup_);
    for (unsigned s = 0; s < kSymbols; s++) {
      if (!len[s]) continue;
      const uint32_t code = start[len[s]]++;
      const unsigned shift = kMaxBits - len[s];
      if (((code + 1) << shift) > (1u << kMaxBits)) return fail(why, "its hunk-type code is not a prefix code");
      for (uint32_t i = code << shift; i < ((code + 1) << shift); i++) lookup_[i] = uint16_t((s << 4) | len[s]);
    }
    return true;
  }

  // -1 for bits that are no code.
  int decode(BitReader &in) const {
    const uint16_t e = lookup_[in.peek(kMaxBits)];
    if ((e & 15) == 0) return -1;
    in.skip(e & 15);
    return e >> 4;
  }

 private:
  static bool fail(std::string *why, const char *text) {
    *why = text;
    return false;
  }
  uint16_t lookup_[1u << kMaxBits] = {};
};

chd_error map_error(std::string *detail, chd_error err, const std::string &text) {
  if (detail) *detail = text;
  return err;
}

void put_be(uint8_t *p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--, v >>= 8) p[i] = uint8_t(v);
}

}  // namespace

chd_error chd_map_decode(const chd_header &h, const uint8_t head[16], const uint8_t *bits, size_t len,
                         std::vector<uint8_t> *map, std::string *detail) {
  const uint64_t first_offset = chd_be(head + 4, 6);
  const uint16_t map_crc = uint16_t(chd_be(head + 10, 2));
  const unsigned length_bits = head[12], self_bits = head[13], parent_bits = head[14];
  if (length_bits > 24 || self_bits > 32 || parent_bits > 48)
    return map_error(detail, CHDERR_INVALID_FILE, "the hunk map header gives impossible field widths");

  // Every hunk type costs at least one bit, and one run (three codes) covers at most
  // 274 hunks: a map too short for the hunk count is refused before allocating for it.
  if (h.hunkcount > (uint64_t(len) * 8 / 3 + 1) * 274)
    return map_error(detail, CHDERR_INVALID_FILE, "the hunk map is too short for the image's hunks (truncated image?)");

  BitReader in(bits, len);
  TypeDecoder types;
  std::string why;
  if (!types.import(in, &why)) return map_error(detail, CHDERR_DECOMPRESSION_ERROR, "the hunk map is corrupt: " + why);

  map->assign(size_t(h.hunkcount) * CHD_MAP_ENTRY_BYTES, 0);
  uint8_t last = CHD_HUNK_CODEC0;
  uint32_t repeat = 0;
  for (uint32_t i = 0; i < h.hunkcount; i++) {
    uint8_t &type = (*map)[size_t(i) * CHD_MAP_ENTRY_BYTES];
    if (repeat > 0) {
      type = last;
      repeat--;
      continue;
    }
    const int v = types.decode(in);
    if (v == CODE_RLE_SMALL || v == CODE_RLE_LARGE) {
      const int a = types.decode(in);
      const int b = v == CODE_RLE_LARGE ? types.decode(in) : 0;
      if (a < 0 || b < 0) return map_error(detail, CHDERR_DECOMPRESSION_ERROR, "the hunk map is corrupt: bad hunk-type code");
      type = last;
      repeat = v == CODE_RLE_SMALL ? 2 + uint32_t(a) : 2 + 16 + (uint32_t(a) << 4) + uint32_t(b);
    } else if (v < 0) {
      return map_error(detail, CHDERR_DECOMPRESSION_ERROR, "the hunk map is corrupt: bad hunk-type code");
    } else {
      type = last = uint8_t(v);
    }
    if (in.overflow()) break;
  }

  uint64_t offset_cursor = first_offset, last_self = 0, last_parent = 0;
  const uint64_t units_per_hunk = h.hunkbytes / h.unitbytes;
  for (uint32_t i = 0; i < h.hunkcount && !in.overflow(); i++) {
    uint8_t *e = &(*map)[size_t(i) * CHD_MAP_ENTRY_BYTES];
    uint8_t type = e[0];
    uint64_t length = 0, offset = 0, crc = 0;
    switch (type) {
      case CHD_HUNK_CODEC0: case CHD_HUNK_CODEC0 + 1: case CHD_HUNK_CODEC0 + 2: case CHD_HUNK_CODEC0 + 3:
      case CHD_HUNK_NONE:
        length = type == CHD_HUNK_NONE ? h.hunkbytes : in.read(length_bits);
        offset = offset_cursor;
        offset_cursor += length;
        crc = in.read(16);
        break;
      case CHD_HUNK_SELF: offset = last_self = in.read(self_bits); break;
      case CHD_HUNK_PARENT: offset = last_parent = in.read(parent_bits); break;
      case CODE_SELF_1: last_self++; [[fallthrough]];
      case CODE_SELF_0: type = CHD_HUNK_SELF; offset = last_self; break;
      case CODE_PARENT_SELF: type = CHD_HUNK_PARENT; offset = last_parent = uint64_t(i) * h.hunkbytes / h.unitbytes; break;
      case CODE_PARENT_1: last_parent += units_per_hunk; [[fallthrough]];
      case CODE_PARENT_0: type = CHD_HUNK_PARENT; offset = last_parent; break;
      default:
        return map_error(detail, CHDERR_DECOMPRESSION_ERROR,
                         "the hunk map is corrupt: hunk " + std::to_string(i) + " has unknown type " + std::to_string(type));
    }
    e[0] = type;
    put_be(e + 1, length, 3);
    put_be(e + 4, offset, 6);
    put_be(e + 10, crc, 2);
  }
  if (in.overflow()) return map_error(detail, CHDERR_DECOMPRESSION_ERROR, "the hunk map is corrupt: it ends early");
  if (chd_crc16(map->data(), map->size()) != map_crc)
    return map_error(detail, CHDERR_DECOMPRESSION_ERROR, "the hunk map is corrupt: CRC mismatch");
  return CHDERR_NONE;
}

chd_error chd_map_validate(const chd_header &h, bool compressed, const std::vector<uint8_t> &map, uint64_t file_size,
                           std::string *detail) {
  auto beyond = [&](uint32_t i) {
    return map_error(detail, CHDERR_INVALID_FILE,
                     "hunk " + std::to_string(i) + " lies beyond the end of the file (truncated image?)");
  };
  for (uint32_t i = 0; i < h.hunkcount; i++) {
    if (!compressed) {
      const uint64_t offset = chd_be(&map[size_t(i) * 4], 4) * h.hunkbytes;
      if (offset != 0 && offset + h.hunkbytes > file_size) return beyond(i);
      continue;
    }
    const uint8_t *e = &map[size_t(i) * CHD_MAP_ENTRY_BYTES];
    const uint64_t length = chd_be(e + 1, 3), offset = chd_be(e + 4, 6);
    switch (e[0]) {
      case CHD_HUNK_SELF:
        if (offset >= i)
          return map_error(detail, CHDERR_INVALID_DATA,
                           "hunk " + std::to_string(i) + " refers to hunk " + std::to_string(offset) +
                               ", which does not come before it");
        break;
      case CHD_HUNK_PARENT:
        return map_error(detail, CHDERR_REQUIRES_PARENT,
                         "hunk " + std::to_string(i) + " takes its data from a parent image, which is not supported");
      case CHD_HUNK_NONE:
        if (offset + h.hunkbytes > file_size) return beyond(i);
        break;
      default:  // codec slots 0-3
        if (h.compression[e[0]] == 0)
          return map_error(detail, CHDERR_INVALID_DATA,
                           "hunk " + std::to_string(i) + " uses codec slot " + std::to_string(e[0]) + ", which names no codec");
        if (offset + length > file_size) return beyond(i);
        break;
    }
  }
  return CHDERR_NONE;
}
