// Replacement texture images in memory: a probe that names the format (PNG, JPEG or
// WebP) from the first bytes and checks the size against fixed limits before any pixel is
// decoded, and a decoder to RGBA8. Failures are fixed texts; nothing is printed and
// nothing partial is left in the outputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TextureImageFormat : uint32_t { TEXTURE_IMAGE_PNG = 0, TEXTURE_IMAGE_JPEG = 1, TEXTURE_IMAGE_WEBP = 2 };

struct TextureImageProbe {
  uint32_t width;
  uint32_t height;
  uint32_t format;  // TextureImageFormat
};

// RGBA8 pixels, rows top first, exactly width x height x 4 bytes.
struct DecodedTextureImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Limits: at most 64 MiB encoded, 1 to 8192 pixels a side, at most 16,777,216 pixels and
// width x height x 4 at most `budget`. True with `out` filled; false with `out` zeroed and
// the reason in `error`.
bool texture_image_probe(const uint8_t *bytes, size_t count, uint64_t budget, TextureImageProbe &out,
                         std::string &error);
bool texture_image_decode(const uint8_t *bytes, size_t count, uint64_t budget, DecodedTextureImage &out,
                          std::string &error);
// Any image stb_image reads, forced to RGBA8, without the limits above: only an image of
// more than `max_bytes` RGBA bytes is refused, before its pixels are decoded. False with
// `out` emptied when it does not decode.
bool texture_image_decode_any(const uint8_t *bytes, size_t count, uint64_t max_bytes, DecodedTextureImage &out);
// A whole PNG or JPEG file (the window icon, bezel artwork) under the same limits and
// `budget`; false with the reason in `error`.
bool texture_image_load_file(const std::string &path, uint64_t budget, DecodedTextureImage &out, std::string &error);
