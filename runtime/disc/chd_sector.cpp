// CD-ROM sector check fields: sync, address header, EDC and the Reed-Solomon P/Q parity
// over GF(2^8) (polynomial x^8+x^4+x^3+x^2+1) as ECMA-130 lays them out.
#include "runtime/disc/chd_sector.h"

#include <array>
#include <cstring>

const uint8_t chd_sector_sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct EccTables {
  std::array<uint8_t, 256> f{};  // multiply by alpha
  std::array<uint8_t, 256> b{};  // divide (x ^ alpha*x) back to x
  std::array<uint32_t, 256> edc{};
};

constexpr EccTables make_tables() {
  EccTables t;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
    t.f[i] = uint8_t(j);
    t.b[i ^ j] = uint8_t(i);
    uint32_t e = i;
    for (int k = 0; k < 8; k++) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
    t.edc[i] = e;
  }
  return t;
}

constexpr EccTables kTables = make_tables();

typedef uint8_t V16u8 __attribute__((vector_size(16)));
typedef int8_t V16s8 __attribute__((vector_size(16)));

// One parity set over `rows` (minor_count rows of major_count symbols, each row padded to
// a multiple of 16): code word n is column n. Each row is folded into two running sums,
// one of them multiplied by alpha after every row, sixteen columns at a time; the two
// parity bytes of word n land at dest[n] and dest[n + major_count].
void ecc_columns(const uint8_t *rows, uint32_t stride, uint32_t major_count, uint32_t minor_count, uint8_t *dest) {
  V16u8 a[6] = {}, b[6] = {};
  const uint32_t vectors = (major_count + 15) / 16;
  for (uint32_t minor = 0; minor < minor_count; minor++)
    for (uint32_t i = 0; i < vectors; i++) {
      V16u8 v;
      std::memcpy(&v, rows + minor * stride + 16 * i, sizeof v);
      b[i] ^= v;
      const V16u8 x = a[i] ^ v;
      a[i] = (V16u8)((x + x) ^ ((V16u8)((V16s8)x < 0) & 0x1D));  // times alpha
    }
  uint8_t sa[96], sb[96];
  std::memcpy(sa, a, sizeof sa);
  std::memcpy(sb, b, sizeof sb);
  for (uint32_t major = 0; major < major_count; major++) {
    const uint8_t p = kTables.b[kTables.f[sa[major]] ^ sb[major]];
    dest[major] = p;
    dest[major + major_count] = p ^ sb[major];
  }
}

// P parity: 86 words of 24 symbols; word n takes byte n of each 86-byte row of the 2064
// bytes at `src`.
void ecc_p(const uint8_t *src, uint8_t *dest) {
  uint8_t rows[24][96] = {};
  for (uint32_t m = 0; m < 24; m++) std::memcpy(rows[m], src + 86 * m, 86);
  ecc_columns(&rows[0][0], 96, 86, 24, dest);
}

// Q parity: 52 words of 43 symbols over the 2236 bytes at `src` (data and P parity) taken
// as 1118 16-bit words; word pair k runs diagonally from word 43k in steps of 44 words,
// wrapping around. The byte offsets of each row's word pairs come from a table.
struct QOffsets {
  uint16_t at[43][26];
  constexpr QOffsets() : at() {
    for (uint32_t m = 0; m < 43; m++)
      for (uint32_t k = 0; k < 26; k++) at[m][k] = uint16_t((88 * m + 86 * k) % 2236);
  }
};
constexpr QOffsets kQOffsets;

void ecc_q(const uint8_t *src, uint8_t *dest) {
  uint8_t rows[43][64] = {};
  for (uint32_t m = 0; m < 43; m++)
    for (uint32_t k = 0; k < 26; k++) std::memcpy(&rows[m][2 * k], src + kQOffsets.at[m][k], 2);
  ecc_columns(&rows[0][0], 64, 52, 43, dest);
}

uint8_t bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void chd_sector_write_header(uint8_t *sector, uint32_t lba, uint8_t mode) {
  std::memcpy(sector, chd_sector_sync_pattern, sizeof chd_sector_sync_pattern);
  const uint32_t t = lba + 150;
  sector[12] = bcd(t / 4500);
  sector[13] = bcd((t / 75) % 60);
  sector[14] = bcd(t % 75);
  sector[15] = mode;
}

uint32_t chd_sector_edc(const uint8_t *data, uint32_t len) {
  uint32_t e = 0;
  for (uint32_t i = 0; i < len; i++) e = (e >> 8) ^ kTables.edc[(e ^ data[i]) & 0xFF];
  return e;
}

void chd_sector_ecc_generate(uint8_t *sector) {
  // Mode 2 Form 1 parity leaves the address out (it is taken as zero), so that a sector
  // keeps its parity wherever it is written.
  const bool mode2 = sector[0x0F] == 2;
  uint8_t header[4];
  std::memcpy(header, sector + 0x0C, 4);
  if (mode2) std::memset(sector + 0x0C, 0, 4);
  ecc_p(sector + 0x0C, sector + CD_ECC_OFFSET);
  ecc_q(sector + 0x0C, sector + 0x8C8);
  std::memcpy(sector + 0x0C, header, 4);
}

void chd_sector_finish_mode1(uint8_t *sector, bool ecc) {
  put_le32(sector + 0x810, chd_sector_edc(sector, 0x810));
  std::memset(sector + 0x814, 0, 8);
  if (ecc) chd_sector_ecc_generate(sector);
}

void chd_sector_finish_mode2_form1(uint8_t *sector, bool ecc) {
  put_le32(sector + 0x818, chd_sector_edc(sector + 0x10, 0x808));
  if (ecc) chd_sector_ecc_generate(sector);
}

void chd_sector_finish_mode2_form2(uint8_t *sector) { put_le32(sector + 0x92C, chd_sector_edc(sector + 0x10, 0x91C)); }
