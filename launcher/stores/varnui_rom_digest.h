// The launcher's fingerprints of cartridge images, patches and patched images: CRC-32
// (zlib's), SHA-256 (the project's one implementation) and SHA-1, over a buffer in memory.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 as zlib and PNG compute it; 0 for an empty buffer.
uint32_t varnui_crc32_compute(const void *data, size_t len);
// The 32-byte SHA-256 digest in the standard byte order.
void varnui_sha256_compute(const void *data, size_t len, uint8_t out[32]);
// The 20-byte SHA-1 digest.
void varnui_sha1_compute(const void *data, size_t len, uint8_t out[20]);
// 40 lowercase hexadecimal digits and a NUL into `out` (at least 41 bytes).
void varnui_sha1_hex(const uint8_t digest[20], char *out);
