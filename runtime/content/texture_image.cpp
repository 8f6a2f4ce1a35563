// Replacement texture images: PNG and JPEG through stb_image, WebP through libwebp's
// decoder (its header's API, so the library's own ABI version is used). The probe checks
// signature and size before any pixel is decoded; the decoder runs the probe first.
#include "runtime/content/texture_image.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/platform/plat_files.h"

// Only the two formats replacement images come in: every other reader of stb_image is
// code an outside file could reach for nothing.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Zeroed: memory a malformed stream leaves unwritten never shows what it held before.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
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

// stb_image 2.27 (Debian's) trusts a JPEG stream further than it checks it: it writes
// past its Huffman size table when a DHT table declares more than 256 codes; it decodes a
// scan through a Huffman table no DHT defined, and dequantizes through a table no DQT
// defined; and it leaves what no scan reached as the memory was: a component no scan
// covers (for a progressive image: no first DC scan), and the rest of a scan whose restart
// interval runs out where no restart marker stands (it stops there, "so we get corrupt
// data rather than no data"). The stream is walked the way it reads it (segments by their
// length, entropy-coded data up to the next marker that is not a restart) and refused when
// it would do any of that; files it does not take for a JPEG pass untouched (it refuses
// them itself). Its allocations are zeroed besides (STBI_MALLOC above), so nothing it
// still leaves unset can show old memory.
bool jpeg_stream_sound(const uint8_t *b, size_t n) {
  struct Component {
    unsigned id, h, v, tq;
    bool covered;
  };
  Component comp[4] = {};
  unsigned huffman = 0, quant = 0;  // tables defined: Huffman bit class * 4 + id, quantization bit id
  unsigned ncomp = 0, width = 0, height = 0, hmax = 1, vmax = 1, restart = 0;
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
    if (m >= n) return true;
    const uint8_t marker = b[m];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i = m + 1;  // stuffing, TEM and restarts carry no length
      continue;
    }
    if (marker == 0xD9) {
      for (unsigned c = 0; c < ncomp; c++)
        if (!comp[c].covered || (progressive && !(quant >> comp[c].tq & 1))) return false;
      return true;
    }
    if (m + 2 >= n) return true;
    const size_t length = (size_t)b[m + 1] << 8 | b[m + 2], body = m + 3, end = m + 1 + length;
    auto at = [&](size_t k) -> unsigned { return k < n ? b[k] : 0; };  // past the end stb_image reads zeros
    if (marker == 0xDD) restart = at(body) << 8 | at(body + 1);
    if (marker == 0xDB)
      for (size_t p = body; p < end && p < n; p += (b[p] >> 4 ? 129 : 65)) quant |= 1u << (b[p] & 3);
    if (marker >= 0xC0 && marker <= 0xC2 && !ncomp) {
      progressive = marker == 0xC2;
      height = at(body + 1) << 8 | at(body + 2);
      width = at(body + 3) << 8 | at(body + 4);
      ncomp = std::min(at(body + 5), 4u);
      for (unsigned c = 0; c < ncomp; c++) {
        comp[c] = {at(body + 6 + 3 * c), at(body + 7 + 3 * c) >> 4, at(body + 7 + 3 * c) & 15, at(body + 8 + 3 * c) & 3,
                   false};
        hmax = std::max(hmax, std::max(comp[c].h, 1u));
        vmax = std::max(vmax, std::max(comp[c].v, 1u));
      }
    }
    if (marker == 0xC4) {
      size_t p = body;
      for (long left = (long)length - 2; left > 0;) {
        if (at(p) >> 4 <= 1 && (at(p) & 15) <= 3) huffman |= 1u << ((at(p) >> 4) * 4 + (at(p) & 15));
        unsigned codes = 0;
        for (size_t k = p + 1; k < p + 17; k++) codes += at(k);
        if (codes > 256) return false;
        p += 17 + codes;
        left -= 17 + (long)codes;
      }
    }
    i = end;
    if (marker != 0xDA) continue;
    const unsigned ns = at(body);
    const size_t tail = body + 1 + 2 * ns;
    const unsigned ss = at(tail), ah = at(tail + 2) >> 4;
    Component *single = nullptr;
    for (unsigned s = 0; s < ns; s++) {
      Component *c = nullptr;
      for (unsigned k = 0; k < ncomp && !c; k++)
        if (comp[k].id == at(body + 1 + 2 * s)) c = &comp[k];
      if (!c) return true;  // no frame component of that id: stb_image refuses the scan
      single = c;
      const unsigned dc = at(body + 2 + 2 * s) >> 4, ac = at(body + 2 + 2 * s) & 15;
      const bool uses_dc = progressive ? ss == 0 && ah == 0 : true, uses_ac = progressive ? ss != 0 : true;
      if (uses_dc && (dc > 3 || !(huffman >> dc & 1))) return false;
      if (uses_ac && (ac > 3 || !(huffman >> (4 + ac) & 1))) return false;
      if (!progressive && !(quant >> c->tq & 1)) return false;
      if (!progressive || (ss == 0 && ah == 0)) c->covered = true;
    }
    // The restart markers the scan's entropy-coded data holds, up to the next other marker.
    size_t restarts = 0, p = i;
    for (; p + 1 < n; p++) {
      if (b[p] != 0xFF || b[p + 1] == 0x00 || b[p + 1] == 0xFF) continue;
      if (b[p + 1] < 0xD0 || b[p + 1] > 0xD7) break;
      restarts++;
    }
    i = p;
    if (restart && ns >= 1) {
      uint64_t units;
      if (ns == 1) {
        const uint64_t cx = ((uint64_t)width * single->h + hmax - 1) / hmax;
        const uint64_t cy = ((uint64_t)height * single->v + vmax - 1) / vmax;
        units = ((cx + 7) / 8) * ((cy + 7) / 8);
      } else {
        units = (((uint64_t)width + 8 * hmax - 1) / (8 * hmax)) * (((uint64_t)height + 8 * vmax - 1) / (8 * vmax));
      }
      if (units && restarts < (units + restart - 1) / restart - 1) return false;
    }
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
  return jpeg_stream_sound(bytes, count) && stbi_info_from_memory(bytes, (int)count, w, h, &channels);
}

stbi_uc *stb_load_rgba(const uint8_t *bytes, size_t count, int *w, int *h) {
  int channels = 0;
  if (!jpeg_stream_sound(bytes, count) || !png_chunks_inside(bytes, count)) return nullptr;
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
