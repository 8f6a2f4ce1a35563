// The mask-bit stencil rebuild: after draws that set the mask bit in alpha only, check-
// mask drawing still spares those pixels at every scale (read back against the
// rasteriser), the stale rectangles of wide surfaces grow as the batches say and are
// rebuilt whole at scale 1 or with PSX_GL_WIDE_STENCIL_FULL.
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

namespace {

// Texels at (512, 0) with every other column holding the mask bit, uploaded and drawn
// by an opaque sprite (which writes their mask bits to alpha only), then check-mask on
// and a flat rectangle and a sprite over them.
void masked_upload_scene() {
  std::vector<uint16_t> texels(64 * 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) texels[y * 64 + x] = (uint16_t)(rgb15(x % 32, y, 9) | ((x / 2) % 2 ? 0x8000 : 0));
  gr_vram_transfer_in(512, 0, 64, 32, texels.data());
  gr_vram_transfer_in(100, 300, 64, 32, texels.data());  // uploaded straight under the later draw
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(16, 16, 64, 32, 0, 0, 0, 0, (512 / 64) | (2 << 7));
  gr_set_mask_bits(0, 1);
  gr_draw_flat_rect(0, 0, 128, 64, rgb15(3, 30, 3));
  gr_draw_flat_rect(90, 290, 90, 50, rgb15(30, 3, 3));
  gr_set_mask_bits(0, 0);
}

using GlStencil = GlSceneTest;

TEST_F(GlStencil, CheckMaskHoldsAfterUploadsAtScalesOneToFour) {
  for (int scale = 1; scale <= 4; scale++) {
    both(masked_upload_scene, scale);
    EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "") << "at " << scale << "x";
    gl_test_stop();
  }
}

class GlWideStencil : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override {
    gl_test_stop();
    psx_switch_restore(PSX_SW_GL_WIDE_STENCIL_FULL);
  }
  void start(int scale) {
    ASSERT_EQ(gl_test_start(scale), 1);
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    slot_ = gl_wide_slot_of(gl_wide_current());
    ASSERT_GE(slot_, 0);
  }
  int slot_ = -1;
};

TEST_F(GlWideStencil, ABatchMarksItsBoundsWidened) {
  start(2);
  const float v[] = {10.2f, 5.5f, 20.7f, 8.0f, 15.0f, 6.0f};
  wst_note_draw(gl_wide_current(), v, 3, 2, 32.0f, 1.0f, 0.0f, false);
  GlStaleRect r = gl_stencil_wst_get(slot_);
  EXPECT_EQ(r.x0, 40);
  EXPECT_EQ(r.x1, 56);
  EXPECT_EQ(r.y0, 3);
  EXPECT_EQ(r.y1, 11);
  gl_stencil_wst_clear(slot_);
  wst_note_draw(gl_wide_current(), v, 3, 2, 32.0f, 1.0f, 0.0f, true);  // check-mask on: stencil kept
  r = gl_stencil_wst_get(slot_);
  EXPECT_GE(r.x0, r.x1);
  wst_note_draw(0, v, 3, 2, 32.0f, 1.0f, 0.0f, false);  // not a wide surface
  EXPECT_GE(gl_stencil_wst_get(slot_).x0, gl_stencil_wst_get(slot_).x1);
}

TEST(GlWideStretch, StretchesOnlyTheMarginsForNegativeScales) {
  g_wide_w = 400;
  // Factor 2 about 200: the 4:3 half width is 100; x 50 lies 50 left of 100.
  EXPECT_FLOAT_EQ(gl_stencil_wide_stretch_x(50.0f, -2.0f, 200.0f), 0.0f);
  EXPECT_FLOAT_EQ(gl_stencil_wide_stretch_x(150.0f, -2.0f, 200.0f), 150.0f);
  EXPECT_FLOAT_EQ(gl_stencil_wide_stretch_x(310.0f, -2.0f, 200.0f), 320.0f);
  EXPECT_FLOAT_EQ(gl_stencil_wide_stretch_x(150.0f, 2.0f, 200.0f), 100.0f);
  EXPECT_FLOAT_EQ(gl_stencil_wide_stretch_x(150.0f, 1.0f, 200.0f), 150.0f);
  g_wide_w = 0;
}

TEST_F(GlWideStencil, ScaleOneRebuildsWholeAndEmptiesEveryRectangle) {
  start(1);
  wst_add(slot_, 10, 10, 50, 50);
  gl_stencil_mark_stale();
  rebuild_mask_stencils();
  EXPECT_GE(gl_stencil_wst_get(slot_).x0, gl_stencil_wst_get(slot_).x1);
  EXPECT_TRUE(gl_stencil_valid());
}

// The wide surfaces keep their own staleness: a valid VRAM stencil does not skip them.
TEST_F(GlWideStencil, WideRectanglesAreRebuiltWhateverTheVramStencil) {
  start(2);
  gl_renderer_set_wide_fast(0);
  wst_add(slot_, 10, 10, 50, 50);
  ASSERT_TRUE(gl_stencil_valid());
  uint64_t before = 0, after = 0;
  gl_stencil_stats(&before, nullptr, nullptr);
  rebuild_mask_stencils();
  gl_stencil_stats(&after, nullptr, nullptr);
  EXPECT_EQ(after, before + 1);
  EXPECT_GE(gl_stencil_wst_get(slot_).x0, gl_stencil_wst_get(slot_).x1);
  gl_renderer_set_wide_fast(1);
}

TEST_F(GlWideStencil, TheFastPathDefersTheCentre) {
  start(2);
  wst_add(slot_, 10, 0, 400, 20);
  uint64_t deferred0 = 0, deferred1 = 0;
  gl_stencil_stats(nullptr, nullptr, &deferred0);
  wst_rebuild(slot_, true);
  gl_stencil_stats(nullptr, nullptr, &deferred1);
  EXPECT_EQ(deferred1, deferred0 + 1);
  GlStaleRect r = gl_stencil_wst_get(slot_);
  EXPECT_EQ(r.x0, 53);
  EXPECT_EQ(r.x1, 373);
}

TEST_F(GlWideStencil, FullSwitchLeavesReadyAloneAndRebuildsWhole) {
  psx_switch_override(PSX_SW_GL_WIDE_STENCIL_FULL, "1");
  start(2);
  ASSERT_TRUE(gl_stencil_full_rebuild());
  gr_set_mask_bits(0, 1);
  wst_add(slot_, 10, 10, 20, 20);
  wide_stencil_ready();
  EXPECT_EQ(gl_stencil_wst_get(slot_).x0, 10);  // left for the full rebuild
  uint64_t px0 = 0, px1 = 0;
  gl_stencil_stats(nullptr, &px0, nullptr);
  gr_set_mask_bits(0, 0);
  gl_stencil_mark_stale();
  rebuild_mask_stencils();
  gl_stencil_stats(nullptr, &px1, nullptr);
  EXPECT_EQ(px1 - px0, 426u * 512u);
}

}  // namespace
