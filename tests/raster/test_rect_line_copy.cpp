// Software rasteriser rectangles, lines, drawing-area clipping, fills, copies and
// transfers.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "tests/raster/raster_scene.h"

TEST(RasterLine, EndPointsAreBothDrawn) {
  raster_reset();
  gr_draw_line(5, 5, 5, 5, 0x7FFF);
  EXPECT_EQ(raster_nonzero_count(), 1);
  EXPECT_EQ(px(5, 5), 0x7FFF);
  raster_reset();
  gr_draw_line(0, 0, 3, 1, 0x001F);
  EXPECT_EQ(raster_nonzero_count(), 4);
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}}) EXPECT_EQ(px(x, y), 0x001F) << x << "," << y;
  raster_reset();
  gr_draw_line(3, 1, 0, 0, 0x001F);  // reversed: both ends again
  EXPECT_EQ(raster_nonzero_count(), 4);
  EXPECT_EQ(px(3, 1), 0x001F);
  EXPECT_EQ(px(0, 0), 0x001F);
}

TEST(RasterLine, ShadedLineStepsOneRedPerPoint) {
  raster_reset();
  gr_draw_shaded_line(0, 0, 0, 31, 0, 31);
  for (int x = 0; x <= 31; x++) EXPECT_EQ(px(x, 0), x) << x;
}

TEST(RasterLine, LinesScene) {
  raster_reset();
  const int cx = 32, cy = 32;
  const int ends[][2] = {{62, 32}, {62, 48}, {62, 62}, {48, 62}, {32, 62}, {16, 62}, {2, 62}, {2, 48},
                         {2, 32},  {2, 16},  {2, 2},   {16, 2},  {32, 2},  {48, 2},  {62, 2},  {62, 16}};
  int i = 0;
  for (auto &e : ends) {
    if (i++ % 2)
      raster_gp0({0x40000000u | rgb24(255, i * 16, 0), xy(cx, cy), xy(e[0], e[1])});
    else
      raster_gp0({0x500000FF, xy(cx, cy), 0x00FF0000u | (uint32_t)(i * 16) << 8, xy(e[0], e[1])});
  }
  raster_gp0({0x4800FFFF, xy(66, 4), xy(96, 10), xy(70, 30), xy(100, 60), 0x55555555});
  EXPECT_EQ(raster_golden("lines", 0, 0, 104, 64), "");
}

TEST(RasterRect, SpritesAndTilesScene) {
  raster_reset();
  raster_load_textures();
  const uint32_t cl4 = clut_field(CLUT4_X, CLUT4_Y), cl8 = clut_field(CLUT8_X, CLUT8_Y);
  raster_gp0({0x60FF8040, xy(1, 1), xy(20, 10)});  // tiles of each size
  raster_gp0({0x6840FF40, xy(24, 1)});
  raster_gp0({0x704040FF, xy(28, 1)});
  raster_gp0({0x78FFFF40, xy(38, 1)});
  raster_gp0({0xE1000000 | PAGE_4BIT, 0x7C808080, xy(1, 20), uvw(0, 0, cl4)});  // 16 x 16, 4-bit
  raster_gp0({0xE1000000 | PAGE_8BIT, 0x74808080, xy(20, 20), uvw(4, 4, cl8)});  // 8 x 8, 8-bit
  raster_gp0({0xE1000000 | PAGE_15BIT, 0x64FF8040, xy(30, 20), uvw(2, 0, 0), xy(20, 16)});  // modulated
  raster_gp0({0x6D000000, xy(52, 20), uvw(15, 15, 0)});  // 1 x 1 raw
  EXPECT_EQ(raster_golden("rects", 0, 0, 56, 40), "");
}

TEST(RasterRect, ZeroWidthDrawsNothing) {
  raster_reset();
  gr_draw_flat_rect(10, 10, 0, 5, 0x7FFF);
  gr_draw_textured_rect_scaled(10, 10, 5, 0, 0, 0, 4, 4, 0, 0, 2 << 7);
  EXPECT_EQ(raster_nonzero_count(), 0);
}

TEST(RasterRect, StretchedTextureRepeatsEachColumnTwice) {
  raster_reset();
  raster_load_textures();
  gr_draw_textured_rect_scaled(100, 100, 32, 1, 0, 0, 16, 1, 0, 0, PAGE_15BIT);
  for (int j = 0; j < 32; j++) EXPECT_EQ(px(100 + j, 100), px(640 + j / 2, 0)) << j;
}

TEST(RasterClip, DrawingAreaBoundsEveryPrimitive) {
  raster_reset();
  raster_load_textures();
  raster_gp0({0xE3000000 | 10 << 10 | 10, 0xE4000000 | 20 << 10 | 20});
  raster_gp0({0x20FFFFFF, xy(0, 0), xy(40, 0), xy(0, 40)});
  raster_gp0({0x600000FF, xy(15, 5), xy(20, 20)});
  raster_gp0({0x4000FF00, xy(0, 30), xy(30, 0)});
  raster_gp0({0xE1000000 | PAGE_15BIT, 0x7C808080, xy(5, 14), uvw(0, 0, 0)});
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++)
      if (x < 10 || x > 20 || y < 10 || y > 20) {
        ASSERT_EQ(px(x, y), 0) << x << "," << y;
      }
  EXPECT_NE(px(10, 10), 0);
  EXPECT_NE(px(20, 20), 0);
  raster_gp0({0xE3000000, 0xE407FFFF});
  EXPECT_EQ(raster_golden("clip", 0, 0, 32, 32), "");
}

TEST(RasterFill, WrapsAndIgnoresClipAndMask) {
  raster_reset();
  gr_set_draw_area(100, 100, 200, 200);
  gr_set_mask_bits(0, 1);
  gr_vram_write(1, 5, 0x8000);
  gr_fill_rect(1020, 5, 8, 2, 0x1234);
  for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3}) {
    EXPECT_EQ(px(x, 5), 0x1234) << x;
    EXPECT_EQ(px(x, 6), 0x1234) << x;
  }
  EXPECT_EQ(px(4, 5), 0);
  EXPECT_EQ(px(1019, 5), 0);
}

TEST(RasterCopy, RowIsBufferedBeforeItIsWritten) {
  raster_reset();
  raster_upload(0, 0, 4, 1, {0xA, 0xB, 0xC, 0xD});
  raster_gp0({0x80000000, xy(0, 0), xy(2, 0), xy(4, 1)});
  const uint16_t expected[6] = {0xA, 0xB, 0xA, 0xB, 0xC, 0xD};
  for (int x = 0; x < 6; x++) EXPECT_EQ(px(x, 0), expected[x]) << x;
}

TEST(RasterCopy, DownwardOverlapRepeatsTheFirstRow) {
  raster_reset();
  raster_upload(0, 0, 2, 3, {1, 2, 3, 4, 5, 6});
  raster_gp0({0x80000000, xy(0, 0), xy(0, 1), xy(2, 2)});
  for (int y = 0; y < 3; y++) {
    EXPECT_EQ(px(0, y), 1) << y;
    EXPECT_EQ(px(1, y), 2) << y;
  }
}

TEST(RasterCopy, MaskSetAndCheck) {
  raster_reset();
  raster_upload(0, 0, 2, 1, {0x0011, 0x0022});
  raster_upload(0, 1, 2, 1, {0x8000, 0x0000});
  raster_gp0({0xE6000003, 0x80000000, xy(0, 0), xy(0, 1), xy(2, 1)});
  EXPECT_EQ(px(0, 1), 0x8000);  // protected
  EXPECT_EQ(px(1, 1), 0x8022);  // copied with bit 15
}

// Overlapping copies in each direction over a pattern.
TEST(RasterCopy, OverlapScene) {
  raster_reset();
  raster_load_textures();
  raster_gp0({0x80000000, xy(640, 0), xy(0, 0), xy(16, 16)});
  raster_gp0({0x80000000, xy(640, 0), xy(24, 0), xy(16, 16)});
  raster_gp0({0x80000000, xy(640, 0), xy(48, 0), xy(16, 16)});
  raster_gp0({0x80000000, xy(0, 0), xy(4, 3), xy(16, 16)});      // right and down over itself
  raster_gp0({0x80000000, xy(24, 0), xy(20, 0), xy(16, 16)});    // left within the rows
  raster_gp0({0x80000000, xy(48, 4), xy(48, 0), xy(16, 12)});    // upward
  EXPECT_EQ(raster_golden("copy_overlap", 0, 0, 64, 20), "");
}

TEST(RasterTransfer, RoundTripWrapsAtTheEdges) {
  raster_reset();
  std::vector<uint16_t> in(4 * 3), out(4 * 3);
  for (int i = 0; i < 12; i++) in[i] = (uint16_t)(0x100 + i);
  gr_vram_transfer_in(1022, 510, 4, 3, in.data());
  EXPECT_EQ(px(1022, 510), 0x100);
  EXPECT_EQ(px(0, 510), 0x102);
  EXPECT_EQ(px(1, 0), 0x10B);
  gr_vram_transfer_out(1022, 510, 4, 3, out.data());
  EXPECT_EQ(in, out);
  EXPECT_EQ(gr_vram_read(1024 + 1, 512), px(1, 0));
}
