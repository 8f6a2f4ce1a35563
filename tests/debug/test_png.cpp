// The PNG writer: its stream layout at the stored-block edges, and stb reading every
// picture back as written.
#include <stb_image.h>

#include <vector>

#include "runtime/support/crc32.h"
#include "runtime/support/png.h"
#include "tests/support/test_support.h"

// PNG integers are big-endian. The first byte is widened before its shift because 128 << 24 does
// not fit a signed int.
static uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// One parsed chunk; crc is the value stored in the stream, not one computed here.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  uint32_t crc;
};

// The chunks after the signature.
static std::vector<Chunk> chunks_of(const std::vector<uint8_t> &png) {
  std::vector<Chunk> out;
  // Parsing starts after the 8-byte signature. Each chunk adds 12 bytes to its data: length, type
  // and CRC of 4 each, so even an empty one needs that much left.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = be32(&png[at]);
    Chunk c{std::string((const char *)&png[at + 4], 4), {}, 0};
    c.data.assign(png.begin() + (ptrdiff_t)at + 8, png.begin() + (ptrdiff_t)(at + 8 + len));
    c.crc = be32(&png[at + 8 + len]);
    out.push_back(c);
    at += 12 + len;
  }
  return out;
}

static std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  // Neighbouring bytes differ by 7 or 8 modulo 256, so swapped channels or a shift by one byte
  // fail the comparison.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 7 + i / 3);
  return rgb;
}

TEST(PngWriter, StoredBlocksAtTheirEdgesDecodeWithStb) {
  struct Case {
    uint32_t w, h;
    size_t raw;  // height * (1 + width * 3)
    int blocks;
  };
  // A stored block holds at most 65,535 bytes. 1456 pixels make rows of 4,369 bytes and 15 of them
  // fill one block exactly; 256 rows of 256 bytes go one over; 230,640 bytes need four.
  const Case cases[] = {{1, 1, 4, 1}, {1456, 15, 65535, 1}, {85, 256, 65536, 2}, {320, 240, 230640, 4}};
  for (const Case &c : cases) {
    const std::vector<uint8_t> rgb = pattern(c.w, c.h);
    std::vector<uint8_t> png;
    ASSERT_TRUE(png_encode_rgb(rgb.data(), c.w, c.h, &png));
    const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    ASSERT_TRUE(std::equal(sig, sig + 8, png.begin()));
    const std::vector<Chunk> chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height are followed by bit depth 8, colour type 2 (RGB), and zero for compression,
    // filter and interlace.
    EXPECT_EQ(chunks[0].data, std::vector<uint8_t>({(uint8_t)(c.w >> 24), (uint8_t)(c.w >> 16), (uint8_t)(c.w >> 8),
                                                    (uint8_t)c.w, (uint8_t)(c.h >> 24), (uint8_t)(c.h >> 16),
                                                    (uint8_t)(c.h >> 8), (uint8_t)c.h, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // The zlib stream adds a 2-byte header, 5 bytes per stored block and a 4-byte Adler-32. For
    // 1x1 that is 2 + 4 + 5 + 4 = 15.
    EXPECT_EQ(chunks[1].data.size(), 2 + c.raw + 5 * (size_t)c.blocks + 4) << c.w << "x" << c.h;
    EXPECT_EQ(chunks[2].type, "IEND");
    // IEND carries no data, so its CRC covers just the four type letters and is the same in every
    // PNG.
    EXPECT_EQ(chunks[2].crc, 0xAE426082u);
    for (const Chunk &k : chunks) {
      // A chunk's CRC runs over its type and data, but not its length.
      std::vector<uint8_t> typed(k.type.begin(), k.type.end());
      typed.insert(typed.end(), k.data.begin(), k.data.end());
      EXPECT_EQ(k.crc, crc32_compute(typed.data(), typed.size())) << k.type;
    }
    // The last block carries BFINAL; with two blocks the second holds the one byte left.
    const std::vector<uint8_t> &z = chunks[1].data;
    if (c.blocks == 2) {
      EXPECT_EQ(z[2], 0);
      EXPECT_EQ(z[3] | z[4] << 8, 65535);
      // Skips the zlib header, the first block's 5-byte header and its full payload.
      const size_t second = 2 + 5 + 65535;
      EXPECT_EQ(z[second], 1);
      EXPECT_EQ(z[second + 1] | z[second + 2] << 8, 1);
      // After the length comes its one's complement: 1 becomes 0xFFFE.
      EXPECT_EQ(z[second + 3] | z[second + 4] << 8, 0xFFFE);
    } else if (c.blocks == 1) {
      EXPECT_EQ(z[2], 1);
    }
    int w = 0, h = 0, n = 0;
    // The final 3 asks stb for RGB output, while n reports the channels in the file itself, so
    // checking n shows that no alpha was stored.
    uint8_t *back = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &n, 3);
    ASSERT_NE(back, nullptr) << stbi_failure_reason();
    EXPECT_EQ((uint32_t)w, c.w);
    EXPECT_EQ((uint32_t)h, c.h);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), back)) << c.w << "x" << c.h;
    stbi_image_free(back);
  }
}

TEST(PngWriter, SavesWholeFilesOrReportsWhy) {
  TempDir t;
  const std::vector<uint8_t> rgb = pattern(3, 2);
  std::string err;
  ASSERT_EQ(png_save_rgb(t.file("shot.png"), rgb.data(), 3, 2, &err), 1) << err;
  int w = 0, h = 0, n = 0;
  uint8_t *back = stbi_load(t.file("shot.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), back));
  stbi_image_free(back);
  EXPECT_EQ(png_save_rgb(t.file("missing/shot.png"), rgb.data(), 3, 2, &err), 0);
  EXPECT_FALSE(err.empty());
  // A picture whose stream would not fit one chunk is refused, not written.
  err.clear();
  // The buffer holds 18 bytes, so the refusal has to come before any pixel is read. The raw size
  // is 16 * (1 + 3 * 0x40000000) = 51,539,607,568 bytes; in 32-bit arithmetic it would wrap to 16
  // and look acceptable.
  EXPECT_EQ(png_save_rgb(t.file("huge.png"), rgb.data(), 0x40000000u, 0x10u, &err), 0);
  EXPECT_EQ(err, "png encode failed");
  EXPECT_FALSE(std::filesystem::exists(t.file("huge.png")));
}
