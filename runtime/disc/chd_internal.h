// Pieces of the CHD reader shared between its files (not for other modules): big-endian
// fields, the CRC-16 of hunks and maps, the map decoder and the hunk codecs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/chd.h"

inline uint64_t chd_be(const uint8_t *p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
  return v;
}

// CRC-16/CCITT (polynomial 0x1021, initial value 0xFFFF, most significant bit first).
uint16_t chd_crc16(const uint8_t *data, size_t len);

// One decoded entry of a compressed map, as the map stores it in 12 bytes.
enum : uint8_t {
  CHD_HUNK_CODEC0 = 0,  // ... CHD_HUNK_CODEC0 + 3: compressed with header.compression[type]
  CHD_HUNK_NONE = 4,    // stored uncompressed
  CHD_HUNK_SELF = 5,    // same data as an earlier hunk of this file
  CHD_HUNK_PARENT = 6,  // data of the parent image
};
constexpr size_t CHD_MAP_ENTRY_BYTES = 12;  // type, 24-bit length, 48-bit offset, CRC-16

// Decodes the compressed map whose 16-byte header is `head` and whose coded bits are
// `bits` into hunkcount 12-byte entries, checking the map CRC.
chd_error chd_map_decode(const chd_header &h, const uint8_t head[16], const uint8_t *bits, size_t len,
                         std::vector<uint8_t> *map, std::string *detail);

// Checks that every map entry can be served from this file alone: stored data inside the
// file, codec slots that name a codec, self references to earlier hunks, no parent.
chd_error chd_map_validate(const chd_header &h, bool compressed, const std::vector<uint8_t> &map,
                           uint64_t file_size, std::string *detail);

// Decoders of the hunk codecs, one set per open file (they keep their working buffers).
struct chd_codecs;
chd_codecs *chd_codecs_create();
void chd_codecs_destroy(chd_codecs *c);
// Whether codec `tag` is known and can serve hunks of this size; why not in *why.
chd_error chd_codec_check(uint32_t tag, uint32_t hunkbytes, std::string *why);
chd_error chd_codec_decompress(chd_codecs *c, uint32_t tag, const uint8_t *src, uint32_t srclen, uint8_t *dest,
                               uint32_t destlen, std::string *detail);
