// Software rasteriser texels, texture windows, blend modes and mask bits.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/sw_internal.h"
#include "tests/raster/raster_golden_scenes.h"
#include "tests/raster/raster_scene.h"

TEST(RasterTexel, FourBitIndexComesFromTheMatchingNibble) {
  raster_reset();
  raster_upload(0, 100, 2, 1, {0x0000, 0x00A0});  // u = 5: word at base x + 1, bits 4-7 = 10
  raster_upload(300, 101, 16, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x1234, 12, 13, 14, 15, 16});
  // Page y 0 covers rows 0-255: row v = 100.
  EXPECT_EQ(sw_texel_fetch(5, 100, 0, 300, 101), 0x1234);
}

TEST(RasterTexel, EightBitPaletteWrapsAtColumn1024) {
  raster_reset();
  raster_upload(64, 0, 1, 1, {0x000A});  // index 10 at u = 0 of page 1
  raster_upload(6, 300, 1, 1, {0x4321});
  EXPECT_EQ(sw_texel_fetch(0, 0, 1 | 1 << 7, 1020, 300), 0x4321);
}

TEST(RasterTexel, FifteenBitPageYSelectsTheLowerHalf) {
  raster_reset();
  raster_upload(128 + 3, 256 + 4, 1, 1, {0x7ABC});
  EXPECT_EQ(sw_texel_fetch(3, 4, 2 | 0x10 | 2 << 7, 0, 0), 0x7ABC);
}

TEST(RasterTexel, TextureWindowFoldsCoordinates) {
  raster_reset();
  raster_upload(13, 0, 1, 1, {0x1111});
  raster_upload(29, 0, 1, 1, {0x2222});
  gr_set_texture_window(3 | 1 << 10);  // mask x 3, offset x 1
  EXPECT_EQ(sw_texel_fetch(29, 0, 2 << 7, 0, 0), 0x1111);
  gr_set_texture_window(0);
  EXPECT_EQ(sw_texel_fetch(29, 0, 2 << 7, 0, 0), 0x2222);
}

TEST(RasterTexel, TextureWindowScene) {
  EXPECT_EQ(raster_draw_golden("texture_window"), "");
}

TEST(RasterBlend, ModesPerChannel) {
  const uint16_t b = rgb15(20, 10, 3), f = rgb15(16, 31, 31);
  EXPECT_EQ(sw_blend(b, f, 0), rgb15(18, 20, 17));
  EXPECT_EQ(sw_blend(b, f, 1), rgb15(31, 31, 31));
  EXPECT_EQ(sw_blend(b, f, 2), rgb15(4, 0, 0));
  EXPECT_EQ(sw_blend(b, f, 3), rgb15(24, 17, 10));
  EXPECT_EQ(sw_blend(rgb15(5, 5, 5), rgb15(3, 3, 3), 3), rgb15(5, 5, 5));  // 3 >> 2 adds 0
  EXPECT_EQ(sw_blend(rgb15(5, 5, 5), rgb15(31, 31, 31), 3), rgb15(12, 12, 12));
}

TEST(RasterBlend, ModesAndMaskScene) {
  EXPECT_EQ(raster_draw_golden("blend_mask"), "");
}

TEST(RasterBlend, SemiTexelWithoutColourDarkensNothingButSetsBit15) {
  raster_reset();
  raster_upload(0, 0, 2, 1, {0x8000, 0x0001});
  raster_upload(200, 0, 2, 1, {rgb15(10, 10, 10), rgb15(10, 10, 10)});
  raster_gp0({0xE1000000 | 2 << 7 | 2 << 5});  // 15-bit page 0, subtractive
  raster_gp0({0x67000000, xy(200, 0), uvw(0, 0, 0), xy(2, 1)});
  EXPECT_EQ(px(200, 0), rgb15(10, 10, 10) | 0x8000);  // 0x8000 blends B - 0
  EXPECT_EQ(px(201, 0), 0x0001);                       // bit 15 clear: opaque
}

TEST(RasterBlend, TransparentTexelIsSkippedEvenWithMaskSet) {
  raster_reset();
  raster_upload(0, 0, 2, 1, {0x0000, 0x0001});
  raster_upload(200, 0, 2, 1, {0x1234, 0x1234});
  raster_gp0({0xE6000001, 0xE1000000 | 2 << 7});
  raster_gp0({0x65000000, xy(200, 0), uvw(0, 0, 0), xy(2, 1)});
  EXPECT_EQ(px(200, 0), 0x1234);
  EXPECT_EQ(px(201, 0), 0x8001);
}

TEST(RasterBlend, MaskCheckProtectsFromPrimitivesAndCopiesButNotFillsOrTransfers) {
  raster_reset();
  raster_upload(10, 10, 1, 1, {0x8000});
  raster_upload(0, 0, 1, 1, {0x1234});
  raster_gp0({0xE6000002});
  raster_gp0({0x60001F1F, xy(8, 8), xy(4, 4)});                 // tile
  raster_gp0({0x62001F1F, xy(8, 8), xy(4, 4)});                 // blended tile
  raster_gp0({0x20FFFFFF, xy(0, 0), xy(30, 10), xy(0, 30)});    // triangle (not over 0, 0: drawn)
  raster_gp0({0x80000000, xy(0, 0), xy(10, 10), xy(1, 1)});      // copy
  EXPECT_EQ(px(10, 10), 0x8000);
  EXPECT_NE(px(9, 9), 0);
  raster_gp0({0x02123456, xy(0, 10), xy(16, 1)});  // fill ignores the mask
  EXPECT_EQ(px(10, 10), rgb15(0x56 >> 3, 0x34 >> 3, 0x12 >> 3));
  gr_vram_write(10, 10, 0x8000);
  const uint16_t value = 0x0777;
  gr_vram_transfer_in(10, 10, 1, 1, &value);  // transfers into VRAM ignore it too
  EXPECT_EQ(px(10, 10), 0x0777);
}

// ---- Bilinear filter (hand-computed weights) ----

class RasterFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    raster_reset();
    sw_rect_uv_limits(0, 0, 256, 256);
  }
  SwTexture page15() { return sw_texture(2 << 7, 0, 0); }
};

TEST_F(RasterFilter, ClampRectangleKeepsSamplesInsideTheSprite) {
  raster_upload(15, 0, 2, 1, {rgb15(31, 0, 0), rgb15(0, 31, 0)});
  raster_upload(15, 1, 2, 1, {rgb15(31, 0, 0), rgb15(0, 31, 0)});
  EXPECT_NE(sw_texel_fetch_bilinear(page15(), 15.9f, 0.5f), rgb15(31, 0, 0));  // reaches u 16
  sw_rect_uv_limits(0, 0, 16, 16);  // a 16-wide sprite from u 0: u 0-15
  EXPECT_EQ(sw_texel_fetch_bilinear(page15(), 15.9f, 0.5f), rgb15(31, 0, 0));
}

TEST_F(RasterFilter, TransparencyRules) {
  raster_upload(2, 0, 2, 1, {rgb15(10, 20, 30), 0x0000});
  EXPECT_EQ(sw_texel_fetch_bilinear(page15(), 3.5f, 0.5f), 0);                  // transparent base
  EXPECT_EQ(sw_texel_fetch_bilinear(page15(), 2.9f, 0.5f), rgb15(10, 20, 30));  // neighbour has no weight
  // Base 0x0001 with three 0x8000 neighbours, a quarter texel off centre: weights 36864
  // (base), 12288, 12288, 4096; red 36864 / 65536 = 0 and bit 15 holds less than half.
  raster_upload(4, 4, 2, 1, {0x8000, 0x8000});
  raster_upload(4, 5, 2, 1, {0x8000, 0x0001});
  EXPECT_EQ(sw_texel_fetch_bilinear(page15(), 5.25f, 5.25f), 0x0000);
}

TEST_F(RasterFilter, WeightsAverageFourTexels) {
  raster_upload(0, 0, 2, 2, {0x8000, rgb15(31, 0, 0), rgb15(0, 31, 0), rgb15(0, 0, 31)});
  // The centre of the four: every weight 128 x 128; channel sums / 65536 truncate.
  EXPECT_EQ(sw_texel_fetch_bilinear(page15(), 1.0f, 1.0f), rgb15(31 / 4, 31 / 4, 31 / 4));
}

TEST(RasterRectStretch, MirroredTextureTruncatesTowardZero) {
  raster_reset();
  std::vector<uint16_t> row(16);
  for (int i = 0; i < 16; i++) row[i] = (uint16_t)(i + 1);
  raster_upload(0, 0, 16, 1, row);
  gr_draw_textured_rect_scaled(100, 100, 16, 1, 15, 0, 0, 1, 0, 0, 2 << 7);
  for (int j = 0; j < 16; j++) EXPECT_EQ(px(100 + j, 100), 15 - (j * 15) / 16 + 1) << j;
}

// The palette cache: a palette rewritten in VRAM is not seen by a draw that names the same
// palette and texture page; another palette or page, GP0(01h) and a restored GPU state
// reload it. One raw 1 x 1 sprite of a 4-bit page whose texels are all index 1.
TEST(RasterTexel, PaletteCacheReloadsOnlyForAnotherPaletteOrPage) {
  raster_reset();
  raster_upload(512, 0, 1, 1, {0x1111});  // page x 8
  raster_upload(576, 0, 1, 1, {0x1111});  // page x 9
  auto palette = [](int x, uint16_t entry1) { raster_upload(x, 300, 2, 1, {0x0001, entry1}); };
  auto draw = [](int clut_x, uint32_t page) {
    raster_gp0({0xE1000000u | page, 0x6D000000u, xy(100, 100), uvw(0, 0, 300 << 6 | clut_x >> 4)});
    return px(100, 100);
  };
  palette(0, 0x1111);
  palette(16, 0x2222);
  EXPECT_EQ(draw(0, 8), 0x1111);
  palette(0, 0x3333);
  EXPECT_EQ(draw(0, 8), 0x1111);  // cached
  EXPECT_EQ(draw(16, 8), 0x2222);
  EXPECT_EQ(draw(0, 8), 0x3333);  // another palette came between
  palette(0, 0x4444);
  raster_gp0({0x01000000});
  EXPECT_EQ(draw(0, 8), 0x4444);  // cache cleared
  palette(0, 0x5555);
  EXPECT_EQ(draw(0, 9), 0x5555);  // another page
  std::vector<uint8_t> saved(gpu_snapshot_bytes());
  gpu_snapshot_write(saved.data());
  palette(0, 0x6666);
  EXPECT_EQ(draw(0, 9), 0x5555);
  ASSERT_EQ(gpu_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
  EXPECT_EQ(draw(0, 9), 0x6666);  // a restored state reads VRAM afresh
  raster_gp0({0xE1000000});
}
