// CRC-32 through zlib, SHA-256 through the project's implementation, and SHA-1 here (it
// has no other user): whole 64-byte blocks directly, then the tail padded with 0x80,
// zeros and the bit length in one or two final blocks.
#include "launcher/stores/varnui_rom_digest.h"

#include <zlib.h>

#include <cstring>

#include "runtime/support/sha256.h"

// Computes checksums over a whole buffer in memory, each call independent and without shared
// state. CRC-32 feeds zlib in pieces of at most 1 GiB and carries the running value along, SHA-256
// is passed straight on, and SHA-1 runs sha1_block over the data and then over a padded tail.
uint32_t varnui_crc32_compute(const void *data, size_t len) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef *p = static_cast<const Bytef *>(data);
  // zlib takes a 32-bit length per call.
  while (len > 0) {
    const uInt n = len > 0x40000000u ? 0x40000000u : (uInt)len;
    crc = crc32(crc, p, n);
    p += n;
    len -= n;
  }
  return (uint32_t)crc;
}

void varnui_sha256_compute(const void *data, size_t len, uint8_t out[32]) { psx_sha256_compute(data, len, out); }

// n must lie between 1 and 31, since 0 would shift by the full 32 bits, which is undefined; the
// callers here use 1, 5 and 30.
static uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// SHA-1's compression function over one 64-byte block.
static void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++)
    w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
           block[4 * i + 3];
  for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  // The block's result is added to the old state, not stored over it, which chains the blocks
  // together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void varnui_sha1_compute(const void *data, size_t len, uint8_t out[20]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t whole = len / 64;
  for (size_t i = 0; i < whole; i++) sha1_block(state, p + 64 * i);
  uint8_t tail[128] = {};
  const size_t rest = len % 64;
  // Skipped when nothing is left over, so an empty buffer may come with a null pointer.
  if (rest) std::memcpy(tail, p + 64 * whole, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes: 55 left-over bytes still fit one block (55 +
  // 9 = 64), 56 need a second.
  const size_t blocks = rest > 55 ? 2 : 1;
  const uint64_t bits = (uint64_t)len * 8;
  // The bit length goes big-endian into the last 8 bytes: for 3 bytes of data, bits is 24 and
  // tail[63] becomes 24.
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
  for (size_t i = 0; i < blocks; i++) sha1_block(state, tail + 64 * i);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 4; j++) out[4 * i + j] = (uint8_t)(state[i] >> (24 - 8 * j));
}

void varnui_sha1_hex(const uint8_t digest[20], char *out) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[40] = 0;
}
