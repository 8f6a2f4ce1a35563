// SHA-256 (FIPS 180-4) for table-of-contents fingerprints, mod payloads, resident packs
// and diagnostics sessions, and whole-file digests.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct PsxSha256Ctx {
  uint32_t h[8];
  uint64_t total;        // bytes fed
  uint8_t block[64];
  uint64_t block_len;    // bytes waiting in `block`
};

void psx_sha256_init(PsxSha256Ctx *ctx);
void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, uint64_t length);
// Pads and writes the digest; the context is used up.
void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t digest[32]);
void psx_sha256_compute(const void *data, uint64_t length, uint8_t digest[32]);
}

// The digest of a whole file: 0 on success, 1 when the file cannot be opened (also a
// folder or device), 2 when reading fails. The digest is untouched unless 0.
int psx_sha256_file(const char *path, uint8_t digest[32]);
