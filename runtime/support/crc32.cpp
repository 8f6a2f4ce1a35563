// CRC-32 over zlib's, which folds several words per step (about half again as fast as
// a table per byte over the megabytes of VRAM and disc the callers sum).
#include "runtime/support/crc32.h"

#include <zlib.h>

#include <algorithm>

extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length) {
  // zlib inverts on entry and exit; this continues the raw register.
  const Bytef *p = (const Bytef *)data;
  uLong c = ~crc & 0xFFFFFFFFu;
  while (length) {
    const uint64_t n = std::min<uint64_t>(length, 1u << 30);
    c = crc32_z(c, p, (z_size_t)n);
    p += n;
    length -= n;
  }
  return ~(uint32_t)c;
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
