// High-resolution window tiles: with PSX_GL_HIRES_WINDOW and a small PSX_GL_MAX_DIM the
// base surface stays at 1x and the display columns get tiles; their ranges are aligned
// and merged as the present asks, and a tile holds the same picture as the whole surface
// drawn at that scale.
#include <string>
#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

namespace {

class GlHiw : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override {
    gl_test_stop();
    psx_switch_restore(PSX_SW_GL_MAX_DIM);
    psx_switch_restore(PSX_SW_GL_HIRES_WINDOW);
  }
  void start(const char *max_dim, const char *window, int scale) {
    psx_switch_override(PSX_SW_GL_MAX_DIM, max_dim);
    psx_switch_override(PSX_SW_GL_HIRES_WINDOW, window);
    ASSERT_EQ(gl_test_start(scale), 1);
  }
  static std::string ranges() {
    std::string out;
    for (int i = 0; i < hiw_tile_count(); i++)
      out += "[" + std::to_string(hiw_tile(i)->x0) + "," + std::to_string(hiw_tile(i)->x1) + ")";
    return out;
  }
};

TEST(GlHiwScale, WindowScaleFitsTheLimitAndTheBudget) {
  struct Case {
    int requested, max_dim;
    uint64_t budget_mib;
    int scale;
  } cases[] = {{4, 2048, 2048, 4}, {8, 0, 64, 7}, {8, 3072, 16, 3}, {8, 0, 0, 8}, {2, 1000, 0, 1}, {40, 0, 0, 32}};
  for (const Case &c : cases)
    EXPECT_EQ(hiw_window_scale(c.requested, c.max_dim, c.budget_mib << 20), c.scale) << c.requested << " " << c.max_dim;
}

TEST_F(GlHiw, ModeKeepsTheBaseAtOneAndTheScaleForTiles) {
  testing::internal::CaptureStdout();
  start("1024", nullptr, 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxvarn: GL internal scale 2x: the full-VRAM surface stops at 1x here (GPU max texture 1024, "
                     "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 2x (high-resolution window)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("psxvarn: GL GPU pipeline ready (internal scale 2x windowed, mask-bit stencil"), std::string::npos)
      << out;
  EXPECT_TRUE(hiw_on());
  EXPECT_EQ(g_gl.hr_scale, 1);
  EXPECT_EQ(g_gl.out_scale, 2);
  gl_test_stop();
  start("1024", "0", 2);  // forbidden: the whole surface at the scale that fits
  EXPECT_FALSE(hiw_on());
  EXPECT_EQ(g_gl.out_scale, 1);
  EXPECT_EQ(hiw_ensure(0, 320), nullptr);
}

TEST_F(GlHiw, RangesAlignAndMerge) {
  start("4096", "1", 2);
  ASSERT_TRUE(hiw_on());
  const GlHiwTile *t = hiw_ensure(100, 420);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ranges(), "[64,448)");
  EXPECT_EQ(hiw_ensure(96, 400), t);
  EXPECT_EQ(hiw_tile_count(), 1);
  ASSERT_NE(hiw_ensure(600, 640), nullptr);  // beside it: everything merged
  EXPECT_EQ(ranges(), "[64,640)");
  ASSERT_NE(hiw_ensure(0, 1000), nullptr);
  EXPECT_EQ(ranges(), "[0,1024)");
  EXPECT_EQ(hiw_ensure(-5, 0), nullptr);
}

// At 2x with a 1024 limit a tile holds at most 512 columns: a union too wide merges only
// the overlapping tiles, and with four tiles a disjoint fifth fails.
TEST_F(GlHiw, TooWideUnionsMergeOnlyTheOverlapping) {
  start("1024", "1", 2);
  ASSERT_TRUE(hiw_on());
  for (int x : {0, 448})
    ASSERT_NE(hiw_ensure(x, x + 64), nullptr);
  EXPECT_EQ(ranges(), "[0,512)");
  ASSERT_NE(hiw_ensure(640, 700), nullptr);  // [0,704) too wide: a tile alone
  ASSERT_NE(hiw_ensure(800, 820), nullptr);
  ASSERT_NE(hiw_ensure(960, 1000), nullptr);
  EXPECT_EQ(ranges(), "[0,512)[640,704)[768,832)[960,1024)");
  ASSERT_NE(hiw_ensure(700, 780), nullptr);  // overlaps two: they merge
  EXPECT_EQ(ranges(), "[0,512)[960,1024)[640,832)");
  ASSERT_NE(hiw_ensure(900, 910), nullptr);
  EXPECT_EQ(hiw_tile_count(), 4);
  EXPECT_EQ(hiw_ensure(590, 600), nullptr);  // [576,640) touches none: no room
  EXPECT_EQ(hiw_tile_count(), 4);
}

void tile_scene() {
  std::vector<uint16_t> texels(32 * 32);
  for (int i = 0; i < 32 * 32; i++) texels[i] = rgb15(i % 32, (i / 32) % 32, 12);
  gr_vram_transfer_in(640, 0, 32, 32, texels.data());
  gr_fill_rect(0, 0, 320, 240, rgb15(3, 6, 9));
  gr_draw_flat_triangle(10, 10, 300, 40, 60, 220, rgb15(31, 0, 0));
  gr_draw_gouraud_triangle(100, 200, rgb15(0, 31, 0), 310, 100, rgb15(0, 0, 31), 200, 20, rgb15(31, 31, 0));
  gr_set_semi_transparency(1, 1);
  gr_draw_flat_rect(150, 150, 40, 30, rgb15(5, 25, 5));
  gr_set_semi_transparency(0, 0);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(200, 60, 32, 32, 0, 0, 0, 0, (640 / 64) | (2 << 7));
  gr_fill_rect(250, 200, 20, 10, rgb15(31, 31, 31));
  gr_vram_transfer_in(260, 100, 32, 32, texels.data());  // under the tile after it was made
  gr_copy_rect(260, 100, 100, 240, 32, 16);
  gr_set_mask_bits(0, 1);
  gr_draw_flat_rect(255, 95, 20, 20, rgb15(0, 0, 31));
  gr_set_mask_bits(0, 0);
}

TEST_F(GlHiw, ATileEqualsTheWholeSurfaceAtItsScale) {
  start("0", "0", 2);
  tile_scene();
  gl_renderer_sync_cpu();
  const std::vector<uint32_t> whole = gl_test_read_fbo(g_gl.hr_fbo, 0, 0, 640, 480);
  gl_test_stop();

  start("1024", "1", 2);
  ASSERT_TRUE(hiw_on());
  const GlHiwTile *t = hiw_ensure(0, 320);
  ASSERT_NE(t, nullptr);
  tile_scene();
  gl_flush_batches(GL_SITE_PRESENT);
  const std::vector<uint32_t> tile = gl_test_read_fbo(hiw_tile(0)->fbo, 0, 0, 640, 480);
  int differ = 0, first = -1;
  for (size_t i = 0; i < whole.size(); i++)
    if ((whole[i] & 0xFFFFFF) != (tile[i] & 0xFFFFFF)) {
      if (first < 0) first = (int)i;
      differ++;
    }
  EXPECT_EQ(differ, 0) << "first at (" << first % 640 << "," << first / 640 << ")";
}

// Batches drawn while tiles exist wait in the queue, each with its state, until an
// operation needs the tiles; one replay draws them all, and a batch whose drawing area
// misses every tile leaves the tiles as they were.
TEST_F(GlHiw, BatchesWaitInTheQueueUntilTheTilesAreNeeded) {
  start("1024", "1", 2);
  ASSERT_NE(hiw_ensure(0, 320), nullptr);
  auto stats = [] {
    GlHiwStats st;
    hiw_stats(&st);
    return st;
  };
  const GlHiwStats before = stats();
  gr_draw_flat_triangle(10, 10, 300, 40, 60, 220, rgb15(31, 0, 0));
  gr_set_semi_transparency(1, 1);
  gr_draw_flat_rect(150, 150, 40, 30, rgb15(5, 25, 5));  // another blend: another batch
  gr_set_semi_transparency(0, 0);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(200, 60, 32, 32, 0, 0, 0, 0, (640 / 64) | (2 << 7));
  gr_draw_flat_triangle(20, 20, 200, 20, 20, 200, rgb15(0, 31, 0));
  EXPECT_EQ(stats().queued - before.queued, 3u) << "three batches flushed so far";
  EXPECT_EQ(stats().replays, before.replays);
  const std::vector<uint32_t> waiting = gl_test_read_fbo(hiw_tile(0)->fbo, 0, 0, 640, 480);
  gl_flush_batches(GL_SITE_PRESENT);
  EXPECT_EQ(stats().queued - before.queued, 4u);
  EXPECT_EQ(stats().replays, before.replays + 1);
  const std::vector<uint32_t> drawn = gl_test_read_fbo(hiw_tile(0)->fbo, 0, 0, 640, 480);
  EXPECT_NE(waiting, drawn);
  EXPECT_EQ(drawn[(size_t)(30 * 2) * 640 + 30 * 2] & 0xFFFFFF, 0x00F800u) << "the last batch on top";

  gr_set_draw_area(640, 0, 1023, 511);  // outside the tile
  gr_draw_flat_triangle(650, 10, 900, 40, 700, 220, rgb15(31, 31, 31));
  gr_set_draw_area(0, 0, 1023, 511);
  EXPECT_EQ(gl_test_read_fbo(hiw_tile(0)->fbo, 0, 0, 640, 480), drawn);
}

// A VRAM copy inside the displayed columns at 4x keeps its detail: the tile holds the
// copied triangle edges as finely as the whole surface drawn at 4x does, including a copy
// whose source overlaps its destination and one under check-mask.
TEST_F(GlHiw, ACopyInsideATileKeepsItsDetail) {
  auto scene = [] {
    gr_fill_rect(0, 0, 320, 512, rgb15(3, 6, 9));
    gr_draw_flat_triangle(10, 10, 150, 17, 30, 110, rgb15(31, 0, 0));
    gr_draw_gouraud_triangle(60, 100, rgb15(0, 31, 0), 155, 50, rgb15(0, 0, 31), 100, 10, rgb15(31, 31, 0));
    gr_copy_rect(0, 0, 160, 260, 160, 120);
    gr_copy_rect(160, 260, 170, 268, 100, 60);  // overlapping, downwards
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(20, 300, 30, 30, rgb15(9, 9, 31));
    gr_set_mask_bits(0, 1);
    gr_copy_rect(10, 10, 10, 290, 100, 60);  // the masked square is kept
    gr_set_mask_bits(0, 0);
  };
  start("0", "0", 4);
  scene();
  gl_renderer_sync_cpu();
  const std::vector<uint32_t> whole = gl_test_read_fbo(g_gl.hr_fbo, 0, 0, 1280, 2048);
  gl_test_stop();

  start("2048", "1", 4);
  ASSERT_TRUE(hiw_on());
  ASSERT_NE(hiw_ensure(0, 320), nullptr);
  scene();
  gl_flush_batches(GL_SITE_PRESENT);
  const std::vector<uint32_t> tile = gl_test_read_fbo(hiw_tile(0)->fbo, 0, 0, 1280, 2048);
  int differ = 0, first = -1;
  for (size_t i = 0; i < whole.size(); i++)
    if ((whole[i] & 0xFFFFFF) != (tile[i] & 0xFFFFFF)) {
      if (first < 0) first = (int)i;
      differ++;
    }
  EXPECT_EQ(differ, 0) << "first at (" << first % 1280 << "," << first / 1280 << ")";
  // The copied edge is finer than a native pixel: a 4x4 block there holds two colours.
  bool mixed = false;
  for (int y = 264 * 4; y < 360 * 4 && !mixed; y += 4)
    for (int x = 170 * 4; x < 300 * 4 && !mixed; x += 4) {
      const uint32_t c = tile[(size_t)y * 1280 + x] & 0xFFFFFF;
      for (int k = 1; k < 16 && !mixed; k++) mixed = (tile[(size_t)(y + k / 4) * 1280 + x + k % 4] & 0xFFFFFF) != c;
    }
  EXPECT_TRUE(mixed) << "the copy kept sub-pixel detail";
}

}  // namespace

// With tiles the 1x base surface draws a batch's lines as lines and the tiles their thin
// quads: a batch of a triangle, two lines, a triangle and a line lands whole in both, each
// line on its row.
TEST_F(GlHiw, TheBaseSurfaceDrawsLinesAsLines) {
  start("1024", "1", 2);
  ASSERT_NE(hiw_ensure(0, 320), nullptr);
  gr_draw_flat_triangle(10, 10, 100, 10, 10, 60, rgb15(31, 0, 0));
  gr_draw_line(20, 100, 200, 100, rgb15(0, 31, 0));
  gr_draw_line(20, 120, 200, 120, rgb15(0, 31, 0));
  gr_draw_flat_triangle(200, 10, 300, 10, 300, 60, rgb15(31, 0, 0));
  gr_draw_line(20, 140, 200, 140, rgb15(0, 31, 0));
  gl_flush_batches(GL_SITE_PRESENT);
  const std::vector<uint32_t> base = gl_test_read_fbo(g_gl.hr_fbo, 0, 0, 320, 240);
  const std::vector<uint32_t> tile = gl_test_read_fbo(hiw_tile(0)->fbo, 0, 0, 640, 480);
  auto green = [](uint32_t c) { return (c & 0xFFFFFF) == 0x00F800u; };
  auto red = [](uint32_t c) { return (c & 0xFFFFFF) == 0xF80000u; };
  for (int row : {100, 120, 140}) {
    SCOPED_TRACE(row);
    int on_base = 0, on_tile = 0, off = 0;
    for (int x = 0; x < 320; x++) {
      on_base += green(base[(size_t)row * 320 + x]);
      off += green(base[(size_t)(row - 2) * 320 + x]) + green(base[(size_t)(row + 2) * 320 + x]);
      on_tile += green(tile[(size_t)(2 * row) * 640 + 2 * x]);
    }
    EXPECT_GE(on_base, 175) << "the line along its row of the base surface";
    EXPECT_EQ(off, 0) << "and nowhere else";
    EXPECT_GE(on_tile, 175) << "the quad in the tile";
  }
  EXPECT_TRUE(red(base[(size_t)20 * 320 + 20])) << "the triangle before the lines";
  EXPECT_TRUE(red(base[(size_t)20 * 320 + 290])) << "and the one between them";
}
