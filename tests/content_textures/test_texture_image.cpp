// The image front end: format by signature, the fixed limits checked from the header
// alone, and decoding of PNG, JPEG and WebP (still and animated, made here) to RGBA8.
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "runtime/content/texture_image.h"
#include "tests/content_textures/texture_fixture.h"

namespace {

void put_be32(std::vector<uint8_t> *b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b->push_back((uint8_t)(v >> (8 * i)));
}

// The PNG signature and an RGBA IHDR chunk of the given size: enough for the probe.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  put_be32(&b, 13);
  const size_t type_at = b.size();
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  put_be32(&b, w);
  put_be32(&b, h);
  b.insert(b.end(), {8, 6, 0, 0, 0});
  put_be32(&b, (uint32_t)crc32(0, b.data() + type_at, (uInt)(b.size() - type_at)));
  return b;
}

std::vector<uint8_t> still_webp(int w, int h, const std::vector<uint8_t> &rgba) {
  uint8_t *out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

std::vector<uint8_t> animated_webp(int w, int h) {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(w, h, &options);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  int timestamp = 0;
  for (uint32_t frame = 0; frame < 2; frame++, timestamp += 100) {
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    const std::vector<uint8_t> rgba = image_pixels(w, h, frame);
    EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), w * 4));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

std::vector<uint8_t> jpeg_bytes(int w, int h) {
  const std::vector<uint8_t> rgba = image_pixels(w, h, 1);
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(
      [](void *context, void *data, int size) {
        auto *bytes = (std::vector<uint8_t> *)context;
        bytes->insert(bytes->end(), (uint8_t *)data, (uint8_t *)data + size);
      },
      &out, w, h, 4, rgba.data(), 90);
  return out;
}

// A JPEG whose first Huffman table declares `codes` codes (lengths 8 and up) ahead of an
// otherwise valid stream, which defines its own tables again.
std::vector<uint8_t> jpeg_with_table_of(unsigned codes) {
  const std::vector<uint8_t> valid = jpeg_bytes(8, 8);
  std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xC4};
  const unsigned length = 2 + 17 + codes;
  b.insert(b.end(), {(uint8_t)(length >> 8), (uint8_t)length, 0x00});
  unsigned left = codes;
  for (int i = 0; i < 16; i++) {
    const unsigned count = i < 7 ? 0 : std::min(left, 255u);
    b.push_back((uint8_t)count);
    left -= count;
  }
  b.insert(b.end(), codes, 0);
  b.insert(b.end(), valid.begin() + 2, valid.end());
  return b;
}

// A valid JPEG whose DHT redefines its DC table 0 where it defined AC table 0, so its scan
// decodes through a table no DHT defined.
std::vector<uint8_t> jpeg_without_ac_table() {
  std::vector<uint8_t> b = jpeg_bytes(8, 8);
  for (size_t i = 2; i + 4 < b.size();) {
    const size_t length = (size_t)b[i + 2] << 8 | b[i + 3];
    if (b[i + 1] == 0xC4) {
      for (size_t p = i + 4; p + 17 <= i + 2 + length;) {
        size_t codes = 0;
        for (size_t k = 1; k <= 16; k++) codes += b[p + k];
        if (b[p] == 0x10) b[p] = 0x00;
        p += 17 + codes;
      }
    }
    if (b[i + 1] == 0xDA) break;
    i += 2 + length;
  }
  return b;
}

// The segments of a JPEG up to its first scan's header, each as marker and whole bytes
// (the entropy-coded data and what follows stay with the scan).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> jpeg_segments(const std::vector<uint8_t> &b) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (size_t i = 2; i + 4 < b.size();) {
    const size_t length = (size_t)b[i + 2] << 8 | b[i + 3];
    const size_t end = b[i + 1] == 0xDA ? b.size() : i + 2 + length;
    out.push_back({b[i + 1], std::vector<uint8_t>(b.begin() + (long)i, b.begin() + (long)end)});
    if (b[i + 1] == 0xDA) break;
    i = end;
  }
  return out;
}

// A valid JPEG rebuilt with `edit` applied to its segments.
std::vector<uint8_t> jpeg_edited(
    const std::vector<uint8_t> &valid,
    const std::function<void(std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &)> &edit) {
  auto segments = jpeg_segments(valid);
  edit(segments);
  std::vector<uint8_t> b = {0xFF, 0xD8};
  for (const auto &s : segments) b.insert(b.end(), s.second.begin(), s.second.end());
  return b;
}

// Its scan header cut to the first component only: the other two are never decoded.
void scan_first_component_only(std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &segments) {
  std::vector<uint8_t> &sos = segments.back().second;
  const size_t ns = sos[4];
  sos.erase(sos.begin() + 7, sos.begin() + 5 + 2 * (long)ns);
  sos[3] = 8;
  sos[4] = 1;
}

// Without its quantization tables.
void without_quantization(std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &segments) {
  std::erase_if(segments, [](const auto &s) { return s.first == 0xDB; });
}

// A restart interval of one MCU, but no restart marker in the data.
void restart_every_mcu(std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &segments) {
  segments.insert(segments.end() - 1, {0xDD, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01}});
}

constexpr uint64_t kBudget = 64ull << 20;

std::string probe_error(const std::vector<uint8_t> &bytes, uint64_t budget = kBudget) {
  TextureImageProbe probe{1, 2, 3};
  std::string error = "stale";
  const bool ok = texture_image_probe(bytes.data(), bytes.size(), budget, probe, error);
  EXPECT_EQ(ok, error.empty());
  if (!ok) {
    EXPECT_EQ(probe.width + probe.height + probe.format, 0u);
  }
  return error;
}

std::string decode_error(const std::vector<uint8_t> &bytes, DecodedTextureImage *image, uint64_t budget = kBudget) {
  image->width = 9;
  image->pixels.assign(4, 1);
  std::string error = "stale";
  const bool ok = texture_image_decode(bytes.data(), bytes.size(), budget, *image, error);
  EXPECT_EQ(ok, error.empty());
  if (!ok) {
    EXPECT_TRUE(image->width == 0 && image->height == 0 && image->pixels.empty());
  }
  return error;
}

}  // namespace

TEST(TextureImage, ProbeTexts) {
  std::vector<uint8_t> cut = png_bytes(64, 64, 1);
  cut.resize(cut.size() - 40);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    uint64_t budget;
    std::string error;
  } cases[] = {
      {"empty", {}, kBudget, "texture image is empty"},
      {"one byte", {0x89}, kBudget, "texture image must be PNG, JPEG, or WebP"},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, kBudget, "texture image must be PNG, JPEG, or WebP"},
      {"bare JPEG marker", {0xFF, 0xD8}, kBudget, "malformed JPEG texture image header"},
      {"broken PNG header",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0},
       kBudget,
       "malformed PNG texture image header"},
      {"broken WebP",
       {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '},
       kBudget,
       "malformed WebP texture image header"},
      {"8193 x 1", png_header(8193, 1), kBudget, "texture image dimensions exceed 8192 pixels per side"},
      {"1 x 8193", png_header(1, 8193), kBudget, "texture image dimensions exceed 8192 pixels per side"},
      {"8192 x 8192", png_header(8192, 8192), 1ull << 40, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
      {"4096 x 4096", png_header(4096, 4096), kBudget, ""},
      // The text names the budget that was applied.
      {"4096 x 4096 over 32 MiB", png_header(4096, 4096), 32ull << 20,
       "texture image exceeds decoded RGBA budget (maximum 32 MiB)"},
      {"over an odd budget", png_header(16, 16), 1000,
       "texture image exceeds decoded RGBA budget (maximum 1000 bytes)"},
      {"animated WebP", animated_webp(16, 16), kBudget, "animated WebP texture images are unsupported"},
      // A Huffman table of 512 codes, which stb_image would write past its table for.
      {"JPEG table of 512 codes", jpeg_with_table_of(512), kBudget, "malformed JPEG texture image header"},
      // A scan through a table never defined, which stb_image would read unset memory for.
      {"JPEG scan without its AC table", jpeg_without_ac_table(), kBudget, "malformed JPEG texture image header"},
      {"truncated PNG", cut, kBudget, ""},
      // Streams stb_image would decode from memory it never set, each from a valid one.
      {"JPEG scan of one of three components", jpeg_edited(jpeg_bytes(8, 8), scan_first_component_only), kBudget,
       "malformed JPEG texture image header"},
      {"JPEG without quantization tables", jpeg_edited(jpeg_bytes(8, 8), without_quantization), kBudget,
       "malformed JPEG texture image header"},
      {"JPEG restart interval without markers", jpeg_edited(jpeg_bytes(64, 64), restart_every_mcu), kBudget,
       "malformed JPEG texture image header"},
      // One MCU needs no restart marker.
      {"JPEG restart interval of a one-MCU image", jpeg_edited(jpeg_bytes(8, 8), restart_every_mcu), kBudget, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(probe_error(c.bytes, c.budget), c.error) << c.name;
  std::vector<uint8_t> huge((64u << 20) + 1, 0);
  EXPECT_EQ(probe_error(huge), "texture image exceeds 64 MiB encoded limit");
  TextureImageProbe probe{};
  std::string error;
  EXPECT_FALSE(texture_image_probe(nullptr, 10, kBudget, probe, error));
  EXPECT_EQ(error, "texture image is empty");
}

TEST(TextureImage, ProbeNamesFormatAndSize) {
  const std::vector<uint8_t> rgba = image_pixels(5, 3, 0);
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t format;
  } cases[] = {{png_bytes(5, 3, 0), TEXTURE_IMAGE_PNG}, {jpeg_bytes(5, 3), TEXTURE_IMAGE_JPEG},
               {still_webp(5, 3, rgba), TEXTURE_IMAGE_WEBP}};
  for (const Case &c : cases) {
    TextureImageProbe probe{};
    std::string error;
    ASSERT_TRUE(texture_image_probe(c.bytes.data(), c.bytes.size(), kBudget, probe, error)) << error;
    EXPECT_EQ(probe.width, 5u);
    EXPECT_EQ(probe.height, 3u);
    EXPECT_EQ(probe.format, c.format);
  }
}

TEST(TextureImage, DecodesToRgba) {
  DecodedTextureImage image;
  // A still WebP keeps its alpha exactly (lossless; the encoder blanks the colour of a
  // fully transparent pixel).
  std::vector<uint8_t> rgba = image_pixels(7, 5, 3);
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  rgba[7] = 128;
  ASSERT_EQ(decode_error(still_webp(7, 5, rgba), &image), "");
  EXPECT_EQ(image.width, 7u);
  EXPECT_EQ(image.height, 5u);
  EXPECT_EQ(image.pixels, rgba);
  // PNG of four channels, grey and RGB: always four channels out.
  ASSERT_EQ(decode_error(png_bytes(6, 4, 2), &image), "");
  EXPECT_EQ(image.pixels, image_pixels(6, 4, 2));
  ASSERT_EQ(decode_error(png_bytes(6, 4, 2, 1), &image), "");
  ASSERT_EQ(image.pixels.size(), 6u * 4 * 4);
  const std::vector<uint8_t> source = image_pixels(6, 4, 2);
  for (size_t i = 0; i < 24; i++) {
    EXPECT_EQ(image.pixels[4 * i], source[4 * i]);
    EXPECT_EQ(image.pixels[4 * i + 1], source[4 * i]);
    EXPECT_EQ(image.pixels[4 * i + 3], 255);
  }
  ASSERT_EQ(decode_error(jpeg_bytes(8, 8), &image), "");
  EXPECT_EQ(image.pixels.size(), 8u * 8 * 4);
  EXPECT_EQ(image.pixels[3], 255);
  // A table of 256 codes is sound and read as stb_image reads it.
  ASSERT_EQ(decode_error(jpeg_with_table_of(256), &image), "");
  EXPECT_EQ(image.width, 8u);
  // Progressive scans and restart markers, as libjpeg writes them (the fuzz seeds).
  for (const char *name : {"progressive-restarts.jpg", "grey-restarts.jpg"}) {
    const std::vector<uint8_t> bytes =
        psx_test_read_file(psx_test_source_dir() + "/tests/fuzz/seeds/texture_image/" + name);
    EXPECT_EQ(decode_error(bytes, &image), "") << name;
  }
  EXPECT_EQ(image.width, 33u);
  EXPECT_EQ(image.height, 17u);
}

TEST(TextureImage, DecodeFailuresLeaveNothing) {
  DecodedTextureImage image;
  std::vector<uint8_t> cut = png_bytes(64, 64, 1);
  cut.resize(cut.size() - 40);
  EXPECT_EQ(decode_error(cut, &image), "malformed PNG/JPEG texture image payload");
  std::vector<uint8_t> webp = still_webp(16, 16, image_pixels(16, 16, 1));
  webp.resize(webp.size() - 10);
  EXPECT_EQ(decode_error(webp, &image), "malformed WebP texture image payload");
  EXPECT_EQ(decode_error(png_header(4096, 4096), &image, 32ull << 20),
            "texture image exceeds decoded RGBA budget (maximum 32 MiB)");
  EXPECT_EQ(decode_error({}, &image), "texture image is empty");
  EXPECT_EQ(decode_error(animated_webp(8, 8), &image), "animated WebP texture images are unsupported");
}
