// Software rasteriser rectangles, lines, drawing-area clipping, fills, copies and
// transfers.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "tests/raster/raster_golden_scenes.h"
#include "tests/raster/raster_scene.h"

TEST(RasterLine, EndPointsAreBothDrawn) {
  raster_reset();
  // Both ends are the same point, so exactly one pixel is stored rather than none.
  gr_draw_line(5, 5, 5, 5, 0x7FFF);
  EXPECT_EQ(raster_nonzero_count(), 1);
  EXPECT_EQ(px(5, 5), 0x7FFF);
  raster_reset();
  gr_draw_line(0, 0, 3, 1, 0x001F);
  EXPECT_EQ(raster_nonzero_count(), 4);
  // Rows round to the nearest: at x 1 the line is at y 1/3 and stays on row 0, at x 2 it is at 2/3
  // and moves to row 1.
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}}) EXPECT_EQ(px(x, y), 0x001F) << x << "," << y;
  // Without clearing first, pixels left by the forward line would satisfy the reversed one.
  raster_reset();
  gr_draw_line(3, 1, 0, 0, 0x001F);  // reversed: both ends again
  EXPECT_EQ(raster_nonzero_count(), 4);
  EXPECT_EQ(px(3, 1), 0x001F);
  EXPECT_EQ(px(0, 0), 0x001F);
}

TEST(RasterLine, ShadedLineStepsOneRedPerPoint) {
  raster_reset();
  // Red is the low five bits, and 31 steps separate the ends, so the pixel at x holds exactly x.
  gr_draw_shaded_line(0, 0, 0, 31, 0, 31);
  for (int x = 0; x <= 31; x++) EXPECT_EQ(px(x, 0), x) << x;
}

TEST(RasterLine, LinesScene) {
  EXPECT_EQ(raster_draw_golden("lines"), "");
}

TEST(RasterRect, SpritesAndTilesScene) {
  EXPECT_EQ(raster_draw_golden("rects"), "");
}

TEST(RasterRect, ZeroWidthDrawsNothing) {
  raster_reset();
  gr_draw_flat_rect(10, 10, 0, 5, 0x7FFF);
  // Here the height is 0 and the width is 5, so both empty dimensions are covered.
  gr_draw_textured_rect_scaled(10, 10, 5, 0, 0, 0, 4, 4, 0, 0, 2 << 7);
  EXPECT_EQ(raster_nonzero_count(), 0);
}

TEST(RasterRect, StretchedTextureRepeatsEachColumnTwice) {
  raster_reset();
  raster_load_textures();
  gr_draw_textured_rect_scaled(100, 100, 32, 1, 0, 0, 16, 1, 0, 0, PAGE_15BIT);
  // 32 pixels span 16 texels: pixels 6 and 7 both read texel 3.
  for (int j = 0; j < 32; j++) EXPECT_EQ(px(100 + j, 100), px(640 + j / 2, 0)) << j;
}

TEST(RasterClip, DrawingAreaBoundsEveryPrimitive) {
  raster_reset();
  const RasterGoldenScene &scene = raster_golden_scene("clip");
  scene.draw();
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++)
      if (x < 10 || x > 20 || y < 10 || y > 20) {
        ASSERT_EQ(px(x, y), 0) << x << "," << y;
      }
  // The area's limits are inclusive, so both of its corner pixels must be drawn.
  EXPECT_NE(px(10, 10), 0);
  EXPECT_NE(px(20, 20), 0);
  EXPECT_EQ(raster_golden(scene.name, scene.x, scene.y, scene.w, scene.h), "");
}

TEST(RasterFill, WrapsAndIgnoresClipAndMask) {
  raster_reset();
  gr_set_draw_area(100, 100, 200, 200);
  gr_set_mask_bits(0, 1);
  // This pixel has bit 15 set and lies in the wrapped part of the fill; the mask test would
  // protect it from a drawn primitive.
  gr_vram_write(1, 5, 0x8000);
  // Columns 1020 to 1027 wrap to 1020-1023 and 0-3, all outside the drawing area set above.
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
  // The four-pixel source overlaps its destination by two. Copying pixel by pixel would read back
  // the A and B just written at x 2 and 3, and end in A, B instead of C, D.
  raster_gp0({0x80000000, xy(0, 0), xy(2, 0), xy(4, 1)});
  const uint16_t expected[6] = {0xA, 0xB, 0xA, 0xB, 0xC, 0xD};
  for (int x = 0; x < 6; x++) EXPECT_EQ(px(x, 0), expected[x]) << x;
}

TEST(RasterCopy, DownwardOverlapRepeatsTheFirstRow) {
  raster_reset();
  raster_upload(0, 0, 2, 3, {1, 2, 3, 4, 5, 6});
  // Only one row is buffered, not the whole block: row 0 lands on row 1 before row 1 is read, so 3
  // and 4 are lost and row 2 also gets 1, 2.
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
  // The low two bits of the 0xE6 command turn on mask setting and mask testing together.
  raster_gp0({0xE6000003, 0x80000000, xy(0, 0), xy(0, 1), xy(2, 1)});
  EXPECT_EQ(px(0, 1), 0x8000);  // protected
  EXPECT_EQ(px(1, 1), 0x8022);  // copied with bit 15
}

TEST(RasterCopy, OverlapScene) {
  EXPECT_EQ(raster_draw_golden("copy_overlap"), "");
}

TEST(RasterTransfer, RoundTripWrapsAtTheEdges) {
  raster_reset();
  std::vector<uint16_t> in(4 * 3), out(4 * 3);
  for (int i = 0; i < 12; i++) in[i] = (uint16_t)(0x100 + i);
  // Columns run 1022, 1023, 0, 1 and rows 510, 511, 0, so the third value lands at (0, 510) and
  // the twelfth at (1, 0).
  gr_vram_transfer_in(1022, 510, 4, 3, in.data());
  EXPECT_EQ(px(1022, 510), 0x100);
  EXPECT_EQ(px(0, 510), 0x102);
  EXPECT_EQ(px(1, 0), 0x10B);
  gr_vram_transfer_out(1022, 510, 4, 3, out.data());
  EXPECT_EQ(in, out);
  // Single reads wrap too: (1025, 512) is (1, 0).
  EXPECT_EQ(gr_vram_read(1024 + 1, 512), px(1, 0));
}
