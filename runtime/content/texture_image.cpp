// Replacement texture images: PNG and JPEG through stb_image, WebP through libwebp's
// decoder (its header's API, so the library's own ABI version is used). The probe checks
// signature and size before any pixel is decoded; the decoder runs the probe first.
#include "runtime/content/texture_image.h"

#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/platform/plat_files.h"

// Only the two formats replacement images come in: every other reader of stb_image is
// code an outside file could reach for nothing.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint64_t kMaxEncodedBytes = 0x4000000;
constexpr uint64_t kMaxDecodedBytes = 0x4000000;  // 16,777,216 pixels of 4 bytes
constexpr uint32_t kMaxSide = 8192;
constexpr uint64_t kMaxPixels = 0x1000000;

// stb_image 2.27 (Debian's) writes past its Huffman size table when a DHT table declares
// more than 256 codes, and decodes a scan through a table no DHT defined from memory it
// never set. JPEG streams are walked the way it reads them (segments by their length,
// entropy-coded data up to the next marker) and refused when any table that it could
// read declares too many or a scan uses a table not defined before it; files it does not
// take for a JPEG pass untouched.
bool jpeg_huffman_tables_sound(const uint8_t *b, size_t n) {
  unsigned defined = 0;  // bit class * 4 + id
  bool progressive = false;
  size_t i = 0;
  while (i < n && b[i] == 0xFF) i++;
  if (i == 0 || i >= n || b[i] != 0xD8) return true;
  for (i++; i < n;) {
    if (b[i] != 0xFF) {
      i++;
      continue;
    }
    size_t m = i + 1;
    while (m < n && b[m] == 0xFF) m++;
    if (m + 2 >= n) return true;
    const uint8_t marker = b[m];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i = m + 1;  // stuffing, TEM and restarts carry no length
      continue;
    }
    if (marker == 0xD9) return true;
    const size_t length = (size_t)b[m + 1] << 8 | b[m + 2];
    if (marker >= 0xC0 && marker <= 0xC2) progressive = marker == 0xC2;
    if (marker == 0xDA && m + 3 < n) {
      const size_t ns = b[m + 3], tail = m + 4 + 2 * ns;
      const unsigned ss = tail < n ? b[tail] : 0, ah = tail + 2 < n ? b[tail + 2] >> 4 : 0;
      for (size_t c = 0; c < ns && m + 5 + 2 * c < n; c++) {
        const unsigned dc = b[m + 5 + 2 * c] >> 4, ac = b[m + 5 + 2 * c] & 15;
        const bool uses_dc = progressive ? ss == 0 && ah == 0 : true, uses_ac = progressive ? ss != 0 : true;
        if (uses_dc && (dc > 3 || !(defined >> dc & 1))) return false;
        if (uses_ac && (ac > 3 || !(defined >> (4 + ac) & 1))) return false;
      }
    }
    if (marker == 0xC4) {
      // Past the end stb_image reads zeros, which count nothing.
      size_t p = m + 3;
      for (long left = (long)length - 2; left > 0;) {
        if (p < n && (b[p] >> 4) <= 1 && (b[p] & 15) <= 3) defined |= 1u << ((b[p] >> 4) * 4 + (b[p] & 15));
        unsigned codes = 0;
        for (size_t k = p + 1; k < p + 17 && k < n; k++) codes += b[k];
        if (codes > 256) return false;
        p += 17 + codes;
        left -= 17 + (long)codes;
      }
    }
    i = m + 1 + length;
  }
  return true;
}

// stb_image allocates an IDAT chunk's declared length before it reads the chunk, so a
// few bytes can claim gigabytes. A PNG whose chunks up to IEND do not all lie inside the
// file cannot decode anyway; it is refused before stb_image allocates anything.
bool png_chunks_inside(const uint8_t *b, size_t n) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n < 8 || std::memcmp(b, kPng, 8) != 0) return true;
  for (size_t at = 8;;) {
    if (n - at < 8) return false;
    if (std::memcmp(b + at + 4, "IEND", 4) == 0) return true;
    const uint64_t length = (uint64_t)b[at] << 24 | (uint64_t)b[at + 1] << 16 | (uint64_t)b[at + 2] << 8 | b[at + 3];
    if (length > n - at - 8) return false;
    at += 8 + (size_t)length;
    at = n - at < 4 ? n : at + 4;  // its CRC
  }
}

bool stb_info(const uint8_t *bytes, size_t count, int *w, int *h) {
  int channels = 0;
  return jpeg_huffman_tables_sound(bytes, count) && stbi_info_from_memory(bytes, (int)count, w, h, &channels);
}

stbi_uc *stb_load_rgba(const uint8_t *bytes, size_t count, int *w, int *h) {
  int channels = 0;
  if (!jpeg_huffman_tables_sound(bytes, count) || !png_chunks_inside(bytes, count)) return nullptr;
  return stbi_load_from_memory(bytes, (int)count, w, h, &channels, 4);
}

// The byte limit that held: the caller's budget or the pixel limit's, whichever is lower.
std::string budget_text(uint64_t budget) {
  const uint64_t limit = budget < kMaxDecodedBytes ? budget : kMaxDecodedBytes;
  const uint64_t mib = 1024 * 1024;
  const std::string amount =
      limit % mib == 0 ? std::to_string(limit / mib) + " MiB" : std::to_string(limit) + " bytes";
  return "texture image exceeds decoded RGBA budget (maximum " + amount + ")";
}

bool probe_impl(const uint8_t *bytes, size_t count, uint64_t budget, TextureImageProbe &out, std::string &error) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!bytes || count == 0) {
    error = "texture image is empty";
    return false;
  }
  if (count > kMaxEncodedBytes) {
    error = "texture image exceeds 64 MiB encoded limit";
    return false;
  }
  uint32_t format;
  if (count >= 8 && std::memcmp(bytes, kPng, 8) == 0) {
    format = TEXTURE_IMAGE_PNG;
  } else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    format = TEXTURE_IMAGE_JPEG;
  } else if (count > 11 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) {
    format = TEXTURE_IMAGE_WEBP;
  } else {
    error = "texture image must be PNG, JPEG, or WebP";
    return false;
  }
  int w = 0, h = 0;
  if (format == TEXTURE_IMAGE_WEBP) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, count, &features) != VP8_STATUS_OK) {
      error = "malformed WebP texture image header";
      return false;
    }
    if (features.has_animation) {
      error = "animated WebP texture images are unsupported";
      return false;
    }
    w = features.width;
    h = features.height;
  } else {
    if (!stb_info(bytes, count, &w, &h)) {
      error = format == TEXTURE_IMAGE_PNG ? "malformed PNG texture image header" : "malformed JPEG texture image header";
      return false;
    }
  }
  if (w < 1 || h < 1 || (uint32_t)w > kMaxSide || (uint32_t)h > kMaxSide) {
    error = "texture image dimensions exceed 8192 pixels per side";
    return false;
  }
  const uint64_t pixels = (uint64_t)w * (uint64_t)h;
  if (pixels > kMaxPixels || pixels * 4 > budget) {
    error = budget_text(budget);
    return false;
  }
  out = {(uint32_t)w, (uint32_t)h, format};
  return true;
}

}  // namespace

bool texture_image_probe(const uint8_t *bytes, size_t count, uint64_t budget, TextureImageProbe &out,
                         std::string &error) {
  error.clear();
  out = TextureImageProbe{};
  try {
    if (probe_impl(bytes, count, budget, out, error)) return true;
  } catch (const std::bad_alloc &) {
    error = "texture image allocation failed";
  }
  out = TextureImageProbe{};
  return false;
}

bool texture_image_decode_any(const uint8_t *bytes, size_t count, uint64_t max_bytes, DecodedTextureImage &out) {
  out = DecodedTextureImage{};
  if (!bytes || count == 0 || count > (size_t)INT32_MAX) return false;
  int w = 0, h = 0;
  if (!stb_info(bytes, count, &w, &h) || w < 1 || h < 1 || (uint64_t)w * (uint64_t)h * 4 > max_bytes) return false;
  stbi_uc *data = stb_load_rgba(bytes, count, &w, &h);
  if (!data) return false;
  bool ok = w > 0 && h > 0;
  if (ok) {
    try {
      out.pixels.assign(data, data + (size_t)w * (size_t)h * 4);
      out.width = (uint32_t)w;
      out.height = (uint32_t)h;
    } catch (const std::bad_alloc &) {
      out = DecodedTextureImage{};
      ok = false;
    }
  }
  stbi_image_free(data);
  return ok;
}

bool texture_image_decode(const uint8_t *bytes, size_t count, uint64_t budget, DecodedTextureImage &out,
                          std::string &error) {
  out = DecodedTextureImage{};
  error.clear();
  try {
    TextureImageProbe probe{};
    if (!probe_impl(bytes, count, budget, probe, error)) return false;
    const size_t size = (size_t)probe.width * probe.height * 4;
    std::vector<uint8_t> pixels;
    if (probe.format == TEXTURE_IMAGE_WEBP) {
      pixels.assign(size, 0);
      if (!WebPDecodeRGBAInto(bytes, count, pixels.data(), size, (int)probe.width * 4)) {
        error = "malformed WebP texture image payload";
        return false;
      }
    } else {
      int w = 0, h = 0;
      stbi_uc *data = stb_load_rgba(bytes, count, &w, &h);
      if (!data) {
        error = "malformed PNG/JPEG texture image payload";
        return false;
      }
      if ((uint32_t)w != probe.width || (uint32_t)h != probe.height) {
        stbi_image_free(data);
        error = "texture dimensions changed during decode";
        return false;
      }
      try {
        pixels.assign(data, data + size);
      } catch (...) {
        stbi_image_free(data);
        throw;
      }
      stbi_image_free(data);
    }
    out.width = probe.width;
    out.height = probe.height;
    out.pixels = std::move(pixels);
    return true;
  } catch (const std::bad_alloc &) {
    out = DecodedTextureImage{};
    error = "texture image allocation failed";
    return false;
  }
}

bool texture_image_load_file(const std::string &path, uint64_t budget, DecodedTextureImage &out, std::string &error) {
  std::vector<uint8_t> bytes;
  out = DecodedTextureImage{};
  if (!plat_read_file(path, &bytes, &error, kMaxEncodedBytes)) return false;
  return texture_image_decode(bytes.data(), bytes.size(), budget, out, error);
}
