// SHA-256 over buffers and whole files (read in 1 MiB blocks).
#include "runtime/support/sha256.h"

#include <cstring>
#include <memory>
#include <string>

#include "runtime/platform/plat_files.h"

// Hashing runs as init, then updates, then one final, with the running state, the byte count and a
// partial block carried in the caller's context. Update and final both hand 64-byte blocks to
// compress, which folds each into the eight state words. The one-shot and whole-file functions
// wrap that same sequence, so how the input is split between updates does not change the digest.
static const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must stay within 1 to 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
static inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void compress(uint32_t h[8], const uint8_t *p) {
  uint32_t w[64];
  // Built byte by byte, so host byte order and the alignment of `p` do not matter: 61 62 63 80
  // becomes 0x61626380.
  for (int i = 0; i < 16; i++)
    w[i] = ((uint32_t)p[4 * i] << 24) | ((uint32_t)p[4 * i + 1] << 16) | ((uint32_t)p[4 * i + 2] << 8) | p[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added to the old state, not stored over it, which chains each block to those before; the sums
  // wrap at 32 bits.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

extern "C" void psx_sha256_init(PsxSha256Ctx *ctx) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->h, kInit, sizeof kInit);
  ctx->total = 0;
  ctx->block_len = 0;
}

extern "C" void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, uint64_t length) {
  const uint8_t *p = (const uint8_t *)data;
  ctx->total += length;
  // A waiting partial block is topped up first: with 60 bytes waiting and 10 given, 4 complete it
  // and the other 6 become the new remainder.
  if (ctx->block_len > 0) {
    uint64_t take = 64 - ctx->block_len < length ? 64 - ctx->block_len : length;
    std::memcpy(ctx->block + ctx->block_len, p, (size_t)take);
    ctx->block_len += take;
    p += take;
    length -= take;
    // The input ran out before the block filled. Going on would reach the last line with `length`
    // 0 and drop the waiting bytes.
    if (ctx->block_len < 64) return;
    compress(ctx->h, ctx->block);
    ctx->block_len = 0;
  }
  for (; length >= 64; p += 64, length -= 64) compress(ctx->h, p);
  if (length) std::memcpy(ctx->block, p, (size_t)length);
  ctx->block_len = length;
}

extern "C" void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t digest[32]) {
  uint64_t bits = ctx->total * 8;
  uint8_t *b = ctx->block;
  size_t n = (size_t)ctx->block_len;
  b[n++] = 0x80;
  // The bit count needs the last 8 bytes. A remainder of 55 gives n = 56 and still fits; 56 gives
  // 57, so this block is zero-filled and hashed, and the count goes into another.
  if (n > 56) {
    std::memset(b + n, 0, 64 - n);
    compress(ctx->h, b);
    n = 0;
  }
  std::memset(b + n, 0, 56 - n);
  // Most significant byte first: a 3-byte message has 24 bits, so b[63] is 0x18 and the seven
  // before it are 0.
  for (int i = 0; i < 8; i++) b[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
  compress(ctx->h, b);
  for (int i = 0; i < 8; i++) {
    digest[4 * i] = (uint8_t)(ctx->h[i] >> 24);
    digest[4 * i + 1] = (uint8_t)(ctx->h[i] >> 16);
    digest[4 * i + 2] = (uint8_t)(ctx->h[i] >> 8);
    digest[4 * i + 3] = (uint8_t)ctx->h[i];
  }
}

extern "C" void psx_sha256_compute(const void *data, uint64_t length, uint8_t digest[32]) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, length);
  psx_sha256_final(&ctx, digest);
}

int psx_sha256_file(const char *path, uint8_t digest[32]) {
  if (!path) return 1;
  std::string err;
  std::unique_ptr<PlatFile, void (*)(PlatFile *)> f(plat_file_open_read(path, nullptr, &err), plat_file_close);
  if (!f) return 1;
  constexpr size_t kBlock = 0x100000;
  const std::unique_ptr<uint8_t[]> buf(new uint8_t[kBlock]);  // every byte hashed is read into it first
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  uint64_t offset = 0;
  for (;;) {
    // A short read is fine, since the offset moves by what was actually read; only 0 ends the
    // loop.
    int64_t got = plat_file_read_at(f.get(), offset, buf.get(), kBlock);
    if (got < 0) return 2;
    if (got == 0) break;
    psx_sha256_update(&ctx, buf.get(), (uint64_t)got);
    offset += (uint64_t)got;
  }
  psx_sha256_final(&ctx, digest);
  return 0;
}
