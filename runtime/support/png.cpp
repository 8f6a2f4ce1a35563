// PNG writer: signature, IHDR, one IDAT holding the zlib stream of stored blocks, IEND.
// Stored blocks trade file size for speed and simplicity: one pass over the pixels for
// the blocks and one for Adler-32.
#include "runtime/support/png.h"

#include <cstring>
#include <new>

#include "runtime/platform/plat_files.h"
#include "runtime/support/crc32.h"

static constexpr uint32_t kStoredBlockMax = 65535;
static constexpr uint32_t kAdlerMod = 65521;
static constexpr uint32_t kAdlerRun = 5552;  // bytes summed before the sums must be reduced

static void put_be32(std::vector<uint8_t> *out, uint32_t v) {
  const uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
  out->insert(out->end(), b, b + 4);
}

static uint32_t adler32(const uint8_t *p, size_t n) {
  uint32_t a = 1, b = 0;
  while (n) {
    const size_t run = n < kAdlerRun ? n : kAdlerRun;
    for (size_t i = 0; i < run; i++) {
      a += p[i];
      b += a;
    }
    a %= kAdlerMod;
    b %= kAdlerMod;
    p += run;
    n -= run;
  }
  return b << 16 | a;
}

// One chunk: length, type, data (none when the length is 0), CRC-32 of type and data.
static void append_chunk(std::vector<uint8_t> *out, const char type[4], const uint8_t *data, uint32_t length) {
  put_be32(out, length);
  const size_t at = out->size();
  out->insert(out->end(), type, type + 4);
  if (length) out->insert(out->end(), data, data + length);
  put_be32(out, crc32_compute(out->data() + at, 4 + (uint64_t)length));
}

bool png_encode_rgb(const uint8_t *rgb, uint32_t width, uint32_t height, std::vector<uint8_t> *out) {
  return png_write_channels(rgb, width, height, 3, out);
}

bool png_write_channels(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels,
                        std::vector<uint8_t> *out) {
  if (channels != 3 && channels != 4) return false;
  const uint64_t row = 1 + (uint64_t)width * channels;
  const uint64_t raw_size = row * height;
  const uint64_t blocks = raw_size ? (raw_size + kStoredBlockMax - 1) / kStoredBlockMax : 1;
  const uint64_t z_size = 2 + raw_size + blocks * 5 + 4;
  if (z_size > 0x7FFFFFFFu) return false;  // a chunk's length is below 2^31
  try {
    // The filter byte 0 (none) starts every row.
    std::vector<uint8_t> raw(raw_size);
    for (uint64_t y = 0; y < height; y++) {
      raw[y * row] = 0;
      if (width) std::memcpy(&raw[y * row + 1], pixels + y * (row - 1), row - 1);
    }
    std::vector<uint8_t> z;
    z.reserve(z_size);
    z.push_back(0x78);
    z.push_back(0x01);
    uint64_t at = 0;
    do {
      const uint32_t len = (uint32_t)(raw_size - at < kStoredBlockMax ? raw_size - at : kStoredBlockMax);
      const bool last = at + len == raw_size;
      const uint8_t head[5] = {(uint8_t)last, (uint8_t)len, (uint8_t)(len >> 8), (uint8_t)~len, (uint8_t)(~len >> 8)};
      z.insert(z.end(), head, head + 5);
      z.insert(z.end(), raw.begin() + (ptrdiff_t)at, raw.begin() + (ptrdiff_t)(at + len));
      at += len;
    } while (at < raw_size);
    put_be32(&z, adler32(raw.data(), raw.size()));

    out->clear();
    out->reserve(8 + 25 + 12 + z.size() + 12);
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out->insert(out->end(), kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    put_be32(&ihdr, width);
    put_be32(&ihdr, height);
    // Depth 8, truecolour (2) or truecolour with alpha (6), deflate, no filter set, no interlace.
    const uint8_t rest[5] = {8, (uint8_t)(channels == 4 ? 6 : 2), 0, 0, 0};
    ihdr.insert(ihdr.end(), rest, rest + 5);
    append_chunk(out, "IHDR", ihdr.data(), (uint32_t)ihdr.size());
    append_chunk(out, "IDAT", z.data(), (uint32_t)z.size());
    append_chunk(out, "IEND", nullptr, 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

int png_save_rgb(const std::string &path, const uint8_t *rgb, uint32_t width, uint32_t height, std::string *err) {
  std::vector<uint8_t> png;
  if (!png_encode_rgb(rgb, width, height, &png)) {
    *err = "png encode failed";
    return 0;
  }
  return plat_write_file_atomic(path, png.data(), png.size(), err);
}

int png_save_shot(const std::string &folder, const std::string &name, const uint8_t *rgb, uint32_t width,
                  uint32_t height, std::string *err) {
  if (folder.empty()) {
    *err = "no screenshots folder";
    return 0;
  }
  std::vector<uint8_t> png;
  if (!png_encode_rgb(rgb, width, height, &png)) {
    *err = "png encode failed";
    return 0;
  }
  return plat_write_file_new(folder, name, png.data(), png.size(), err);
}
