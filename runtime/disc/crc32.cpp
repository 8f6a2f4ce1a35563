// CRC-32 as used by disc identification, BIOS images and overlay code checks:
// table-driven, reflected polynomial 0xEDB88320.
#include "runtime/disc/crc32.h"

#include <array>

static constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
static constexpr std::array<uint32_t, 256> kTable = make_table();

uint32_t crc32_update(uint32_t crc, const uint8_t *bytes, size_t length) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; i++) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t crc32_compute(const uint8_t *bytes, size_t length) { return crc32_update(0, bytes, length); }
