// CRC-32 by slicing eight bytes per step. The tables are built at compile time, so
// threads never race on building them.
#include "runtime/support/crc32.h"

#include <array>

namespace {

struct Crc32Tables {
  std::array<uint32_t, 256> s_table{};
  std::array<std::array<uint32_t, 256>, 8> s_table8{};
};

constexpr Crc32Tables make_tables() {
  Crc32Tables t;
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.s_table[n] = c;
  }
  t.s_table8[0] = t.s_table;
  for (int k = 1; k < 8; k++)
    for (uint32_t n = 0; n < 256; n++)
      t.s_table8[k][n] = (t.s_table8[k - 1][n] >> 8) ^ t.s_table[t.s_table8[k - 1][n] & 0xFF];
  return t;
}

constexpr Crc32Tables kTables = make_tables();
static_assert(kTables.s_table[1] == 0x77073096u);

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length) {
  const uint8_t *p = (const uint8_t *)data;
  const auto &T = kTables.s_table8;
  uint32_t c = crc;
  while (length >= 8) {
    c = T[7][p[0] ^ (c & 0xFF)] ^ T[6][p[1] ^ ((c >> 8) & 0xFF)] ^ T[5][p[2] ^ ((c >> 16) & 0xFF)] ^
        T[4][p[3] ^ (c >> 24)] ^ T[3][p[4]] ^ T[2][p[5]] ^ T[1][p[6]] ^ T[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length--) c = (c >> 8) ^ kTables.s_table[(c ^ *p++) & 0xFF];
  return c;
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
