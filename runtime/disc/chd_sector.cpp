// CD-ROM sector check fields: sync, address header, EDC and the Reed-Solomon P/Q parity
// over GF(2^8) (polynomial x^8+x^4+x^3+x^2+1) as ECMA-130 lays them out.
#include "runtime/disc/chd_sector.h"

#include <array>
#include <cstring>

const uint8_t cd_sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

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

// One parity set: major_count code words of minor_count symbols each, read from the
// 2064 bytes at `src` (taken as 1032 16-bit words, both halves interleaved) with the
// given stride; the two parity bytes of word n land at dest[n] and dest[n + major_count].
void ecc_block(const uint8_t *src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
               uint32_t minor_inc, uint8_t *dest) {
  const uint32_t size = major_count * minor_count;
  for (uint32_t major = 0; major < major_count; major++) {
    uint32_t index = (major >> 1) * major_mult + (major & 1);
    uint8_t a = 0, b = 0;
    for (uint32_t minor = 0; minor < minor_count; minor++) {
      uint8_t v = src[index];
      index += minor_inc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = kTables.f[a];
    }
    a = kTables.b[kTables.f[a] ^ b];
    dest[major] = a;
    dest[major + major_count] = a ^ b;
  }
}

uint8_t bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void cd_sector_write_header(uint8_t *sector, uint32_t lba, uint8_t mode) {
  std::memcpy(sector, cd_sync_pattern, sizeof cd_sync_pattern);
  const uint32_t t = lba + 150;
  sector[12] = bcd(t / 4500);
  sector[13] = bcd((t / 75) % 60);
  sector[14] = bcd(t % 75);
  sector[15] = mode;
}

uint32_t cd_edc(const uint8_t *data, uint32_t len) {
  uint32_t e = 0;
  for (uint32_t i = 0; i < len; i++) e = (e >> 8) ^ kTables.edc[(e ^ data[i]) & 0xFF];
  return e;
}

void cd_ecc_generate(uint8_t *sector) {
  // Mode 2 Form 1 parity leaves the address out (it is taken as zero), so that a sector
  // keeps its parity wherever it is written.
  const bool mode2 = sector[0x0F] == 2;
  uint8_t header[4];
  std::memcpy(header, sector + 0x0C, 4);
  if (mode2) std::memset(sector + 0x0C, 0, 4);
  ecc_block(sector + 0x0C, 86, 24, 2, 86, sector + 0x81C);
  ecc_block(sector + 0x0C, 52, 43, 86, 88, sector + 0x8C8);
  std::memcpy(sector + 0x0C, header, 4);
}

void cd_sector_finish_mode1(uint8_t *sector) {
  put_le32(sector + 0x810, cd_edc(sector, 0x810));
  std::memset(sector + 0x814, 0, 8);
  cd_ecc_generate(sector);
}

void cd_sector_finish_mode2_form1(uint8_t *sector) {
  put_le32(sector + 0x818, cd_edc(sector + 0x10, 0x808));
  cd_ecc_generate(sector);
}

void cd_sector_finish_mode2_form2(uint8_t *sector) { put_le32(sector + 0x92C, cd_edc(sector + 0x10, 0x91C)); }
