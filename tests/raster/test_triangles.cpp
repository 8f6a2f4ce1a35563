// Software rasteriser triangles: fill rules, Gouraud and textured interpolation, texture
// depths, degenerate triangles and the per-triangle inputs.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/sw_backend.h"
#include "tests/raster/raster_golden_scenes.h"
#include "tests/raster/raster_scene.h"

TEST(RasterTriangle, RightTriangleCoversTenPixelsWithoutTheHypotenuse) {
  raster_reset();
  gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
  std::set<std::pair<int, int>> drawn;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (px(x, y)) drawn.insert({x, y});
  std::set<std::pair<int, int>> expected;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4 - y; x++) expected.insert({x, y});
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(raster_nonzero_count(), 10);
}

// A jittered mesh drawn with additive blending: a pixel written twice would show 2.
TEST(RasterTriangle, SharedEdgesAreDrawnOnceAndLeaveNoGaps) {
  raster_reset();
  raster_gp0({0xE1000020});  // additive blending
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> jitter(-3, 3);
  const int n = 6, cell = 12, origin = 20;
  int vx[n + 1][n + 1], vy[n + 1][n + 1];
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) {
      int inner = i > 0 && i < n && j > 0 && j < n;
      vx[j][i] = origin + i * cell + (inner ? jitter(rng) : 0);
      vy[j][i] = origin + j * cell + (inner ? jitter(rng) : 0);
    }
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      raster_gp0({0x22080808, xy(vx[j][i], vy[j][i]), xy(vx[j][i + 1], vy[j][i + 1]), xy(vx[j + 1][i], vy[j + 1][i])});
      raster_gp0({0x22080808, xy(vx[j][i + 1], vy[j][i + 1]), xy(vx[j + 1][i + 1], vy[j + 1][i + 1]),
                  xy(vx[j + 1][i], vy[j + 1][i])});
    }
  const uint16_t once = rgb15(1, 1, 1);
  for (int y = 0; y < 120; y++)
    for (int x = 0; x < 120; x++) {
      bool inside = x >= origin && x < origin + n * cell && y >= origin && y < origin + n * cell;
      ASSERT_EQ(px(x, y), inside ? once : 0) << x << "," << y;
    }
}

TEST(RasterTriangle, DegenerateTrianglesDrawNothing) {
  raster_reset();
  raster_load_textures();
  int before = raster_nonzero_count();
  gr_draw_flat_triangle(10, 10, 50, 10, 30, 10, 0x7FFF);                       // all y equal
  gr_draw_gouraud_triangle(10, 10, 0x1F, 20, 20, 0x3E0, 30, 30, 0x7C00);        // collinear
  gr_draw_textured_triangle(10, 10, 0, 0, 20, 20, 15, 0, 40, 40, 0, 15, CLUT8_X, CLUT8_Y, PAGE_8BIT);
  EXPECT_EQ(raster_nonzero_count(), before);
}

TEST(RasterTriangle, GouraudWithEqualColoursIsExactlyThatColour) {
  raster_reset();
  gr_draw_gouraud_triangle(3, 2, rgb15(9, 20, 30), 60, 9, rgb15(9, 20, 30), 20, 50, rgb15(9, 20, 30));
  int count = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      if (px(x, y)) {
        ASSERT_EQ(px(x, y), rgb15(9, 20, 30));
        count++;
      }
  EXPECT_GT(count, 900);
}

// A vertical gradient: both edges of every row carry the same colour, so each row is one
// colour, the top colour plus the truncated share of the way down (negative steps too).
TEST(RasterTriangle, GouraudVerticalGradientRowsAreOneColour) {
  raster_reset();
  const int h = 37, top[3] = {2, 30, 17}, bottom[3] = {29, 3, 17};
  gr_draw_gouraud_triangle(5, 4, rgb15(2, 30, 17), 70, 4, rgb15(2, 30, 17), 5, 4 + h, rgb15(29, 3, 17));
  for (int y = 0; y < h; y++) {
    int c[3];
    for (int i = 0; i < 3; i++) c[i] = top[i] + (int)((float)y / (float)h * (float)(bottom[i] - top[i]));
    int drawn = 0;
    for (int x = 0; x < 80; x++)
      if (px(x, 4 + y)) {
        ASSERT_EQ(px(x, 4 + y), rgb15(c[0], c[1], c[2])) << x << "," << y;
        drawn++;
      }
    EXPECT_GE(drawn, 64 - 65 * y / h) << y;  // the row reaches the hypotenuse
  }
}

// Hand-computed Gouraud values: a 4-pixel span from red 0 to red 31 along one row pair.
TEST(RasterTriangle, GouraudSpanTruncatesWithoutDither) {
  raster_reset();
  // Long edge x = 0 (red 0 at the top, 0 at the bottom); short edges to (8, 4) red 31.
  gr_draw_gouraud_triangle(0, 0, 0, 8, 4, 31, 0, 8, 0);
  // Row 4: the long edge colour is 0, the right edge (middle vertex row) is 31 at x 8;
  // pixel x: trunc(x / 8 * 31).
  for (int x = 0; x < 8; x++) EXPECT_EQ(px(x, 4), (uint16_t)(x * 31 / 8)) << x;
  // Row 2: right edge x = floor(2^32 * 4 + ...) = 4, colour 0 + trunc(2/4 * 31) = 15.
  for (int x = 0; x < 4; x++) EXPECT_EQ(px(x, 2), (uint16_t)(int)((float)x / 4.0f * 15.0f)) << x;
}

TEST(RasterTriangle, FlatAndGouraudScene) {
  EXPECT_EQ(raster_draw_golden("tri_flat_gouraud"), "");
}

TEST(RasterTriangle, TexturedDepthsScene) {
  EXPECT_EQ(raster_draw_golden("tri_textured_depths"), "");
}

TEST(RasterTriangle, TexturedTriangleSamplesTruncatedCoordinates) {
  raster_reset();
  raster_load_textures();
  // A 16 x 16 right triangle mapped one texel per pixel: pixel (x, y) shows texel (x, y).
  gr_draw_textured_triangle(100, 100, 0, 0, 116, 100, 16, 0, 100, 116, 0, 16, 0, 0, PAGE_15BIT);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16 - y; x++) {
      uint16_t texel = px(640 + x, y);
      ASSERT_EQ(px(100 + x, 100 + y), texel) << x << "," << y;
    }
  EXPECT_EQ(px(100 + 16, 100), 0);
}

TEST(RasterTriangle, PerspectiveInputsRules) {
  raster_reset();
  uint64_t before = sw_perspective_triangle_count();
  gr_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);  // one weight 0: refused
  EXPECT_EQ(sw_perspective_triangle_count(), before);
  sw_set_faithful_authority(1);
  gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);  // counted, but not used
  EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
  sw_set_faithful_authority(0);
  gr_draw_flat_triangle(0, 0, 1, 0, 0, 1, 1);
}

// Perspective weights make the texture follow 1/q: with q 1 on the left and 4 on the right
// the middle of the span samples nearer the right-hand texels.
TEST(RasterTriangle, PerspectiveWeightsBendTheMapping) {
  raster_reset();
  raster_load_textures();
  gr_set_perspective_triangle(1, 1.0f, 4.0f, 1.0f);
  gr_draw_textured_triangle(0, 200, 0, 0, 64, 200, 16, 0, 0, 264, 0, 16, 0, 0, PAGE_15BIT);
  // Row 200, x = 16: t = 0.25: u = (0 + 0.25 x 64) / (1 + 0.25 x 3) = 9.14 -> texel 9.
  EXPECT_EQ(px(16, 200), px(640 + 9, 0));
  gr_draw_textured_triangle(100, 200, 0, 0, 164, 200, 16, 0, 100, 264, 0, 16, 0, 0, PAGE_15BIT);
  EXPECT_EQ(px(116, 200), px(640 + 4, 0));  // inputs were disarmed: affine u = 4
}
