// Widescreen surfaces of the OpenGL renderer, driven through the backend table with the
// configurations the widescreen layer gives: the fast centre equals the VRAM display,
// geometry beyond the 4:3 picture lands in the margins, slots, clears and dumps, and the
// aspect fit to GPU limits.
#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

namespace {

// A surface's texels under a rectangle as BGRA words, row 0 first.
void draw_display_scene() {
  gr_fill_rect(0, 0, 320, 240, rgb15(2, 4, 8));
  gr_draw_flat_triangle(10, 10, 300, 40, 60, 220, rgb15(31, 0, 0));
  gr_draw_gouraud_triangle(100, 200, rgb15(0, 31, 0), 310, 100, rgb15(0, 0, 31), 200, 20, rgb15(31, 31, 0));
  gr_draw_flat_rect(150, 150, 40, 30, rgb15(5, 25, 5));
}

class GlWide : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override {
    gl_renderer_set_ws_ablate(0);
    gl_renderer_set_wide_fast(1);
    gl_test_stop();
  }
  void start(int scale) {
    ASSERT_EQ(gl_test_start(scale), 1);
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
  }
  int slots() {
    GlWideStats st;
    gl_wide_stats(&st);
    return st.slots;
  }
};

TEST_F(GlWide, CentreEqualsTheVramDisplayAtEachScale) {
  for (int scale : {1, 2, 3}) {
    start(scale);
    draw_display_scene();
    const int w = 426 * scale, h = 240 * scale;
    std::vector<uint32_t> wide((size_t)w * h);
    ASSERT_EQ(gr_render_wide_display(wide.data(), w * 4, 0, 0, 240), w * h) << scale;
    std::vector<uint32_t> vram = gl_test_read_fbo(g_gl.hr_fbo, 0, 0, 320 * scale, h);
    int differ = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < 320 * scale; x++)
        differ += (wide[(size_t)y * w + 53 * scale + x] & 0xFFFFFF) != (vram[(size_t)y * 320 * scale + x] & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "at " << scale << "x";
    gl_test_stop();
  }
}

// The wide pass draws what lies left of the display into the left margin.
TEST_F(GlWide, GeometryBeyondThePictureLandsInTheMargin) {
  start(2);
  gr_draw_flat_triangle(-40, 10, 20, 10, -40, 60, rgb15(31, 31, 31));
  std::vector<uint32_t> dump(426 * 2 * 1024);
  int w = 0, h = 0;
  ASSERT_GT(gr_wide_dump_full(dump.data(), (int)dump.size(), &w, &h, 0), 0);
  ASSERT_EQ(w, 852);
  ASSERT_EQ(h, 1024);
  // Wide column 53 - 30 = 23 of row 20 is VRAM column -30: in the margin, drawn.
  EXPECT_EQ(dump[(size_t)(20 * 2) * w + 23 * 2] & 0xFFFFFF, 0xF8F8F8u);
  // Column 5 (VRAM -48) stays clear.
  EXPECT_EQ(dump[(size_t)(20 * 2) * w + 5 * 2] & 0xFFFFFF, 0u);
}

TEST_F(GlWide, DumpCapacityLimitsRowsAndNothingFitsNothing) {
  start(1);
  std::vector<uint32_t> dump(426 * 512, 0xDEADBEEF);
  int w = -1, h = -1;
  EXPECT_EQ(gr_wide_dump_full(dump.data(), 0, &w, &h, 0), 0);
  EXPECT_EQ(gr_wide_dump_full(dump.data(), -5, &w, &h, 0), 0);
  EXPECT_EQ(gr_wide_dump_full(dump.data(), 425, &w, &h, 0), 0);  // not one row
  EXPECT_EQ(w, -1);
  EXPECT_EQ(dump[0], 0xDEADBEEFu);
  EXPECT_EQ(gr_wide_dump_full(dump.data(), 426 * 10 + 7, &w, &h, 0), 426 * 10);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(dump[426 * 10], 0xDEADBEEFu);
  EXPECT_EQ(gr_wide_dump_full(dump.data(), 426 * 10, &w, &h, 999), 0);  // no such base
}

TEST_F(GlWide, SlotsFollowBasesWidthAndOffset) {
  start(1);
  for (int base : {320, 640, 768}) gr_wide_set_target(base);
  EXPECT_EQ(slots(), 4);
  gr_wide_set_target(900);  // a fifth base: no surface, drawing goes on in VRAM
  EXPECT_EQ(gl_wide_current(), 0u);
  gr_draw_flat_rect(0, 0, 8, 8, rgb15(31, 0, 0));
  EXPECT_EQ(gl_test_read_vram()[0], rgb15(31, 0, 0));
  gr_wide_configure(426, 40);  // the offset alone keeps them
  EXPECT_EQ(slots(), 4);
  gr_wide_configure(480, 40);  // a new width frees them
  EXPECT_EQ(slots(), 0);
  gr_wide_configure(0, 0);
  EXPECT_EQ(gr_render_wide_display(nullptr, 0, 0, 0, 1), 0);
}

TEST_F(GlWide, ClearsWriteColourMaskAndOnlyTheMarginsAsked) {
  start(1);
  gr_wide_clear(0, 0, 512, 0x8000 | rgb15(31, 0, 0));
  std::vector<uint32_t> px = gl_test_read_fbo(gl_wide_current(), 0, 100, 426, 1);
  EXPECT_EQ(px[200], 0xFFF80000u);  // BGRA words: alpha 1 with the mask bit
  gr_wide_clear_margins(0, 0, 512, rgb15(0, 31, 0), 2);
  px = gl_test_read_fbo(gl_wide_current(), 0, 100, 426, 1);
  EXPECT_EQ(px[10], 0xFFF80000u);
  EXPECT_EQ(px[400], 0x0000F800u);
  gr_wide_configure(426, 0);
  gr_wide_set_target(0);
  gr_wide_clear_margins(0, 0, 512, rgb15(0, 0, 31), 3);  // no margins: nothing
  px = gl_test_read_fbo(gl_wide_current(), 0, 100, 426, 1);
  EXPECT_EQ(px[0], 0xFFF80000u);
}

TEST_F(GlWide, AblationOneKeepsTheMarginsUndrawn) {
  start(1);
  gl_renderer_set_ws_ablate(1);
  gr_draw_flat_triangle(-40, 10, 20, 10, -40, 60, rgb15(31, 31, 31));
  gr_wide_clear(0, 0, 512, rgb15(31, 0, 0));
  gr_wide_set_target(0);  // the batch goes out while ablation holds
  gl_renderer_set_ws_ablate(0);
  std::vector<uint32_t> px = gl_test_read_fbo(gl_wide_current(), 0, 20, 60, 1);
  EXPECT_EQ(px[23], 0u);
}

// The previous frame's wide surface, margins included, copied into the current one.
TEST_F(GlWide, FeedbackCopiesAnotherSurfaceIntoTheMargins) {
  start(2);
  gr_wide_clear(320, 0, 512, rgb15(31, 0, 0));
  gr_wide_set_target(0);
  // Source column sx of display 320 lands on target column dx: 267 - 320 = -53 = dx.
  gr_wide_feedback_rect(320, 267, 0, -53, 0, 100, 50, 128, 128, 128, 1, -1);
  std::vector<uint32_t> px = gl_test_read_fbo(gl_wide_current(), 0, 20, 300, 1);
  EXPECT_EQ(px[10] & 0xFFFFFF, 0xF80000u);   // wide column 5, a margin
  EXPECT_EQ(px[250] & 0xFFFFFF, 0u);         // beyond the 100 columns
  gr_wide_feedback_rect(0, 0, 0, 0, 0, 10, 10, 128, 128, 128, 1, -1);  // itself: refused
  // Its own surface elsewhere (frame buffers one above the other): read from a copy.
  gr_wide_clear(0, 0, 8, rgb15(0, 31, 0));
  gr_wide_feedback_rect(0, -53, 0, -53, 300, 100, 8, 128, 128, 128, 1, -1);
  px = gl_test_read_fbo(gl_wide_current(), 0, 2 * 302, 300, 1);
  EXPECT_EQ(px[10] & 0xFFFFFF, 0x00F800u);
  EXPECT_EQ(px[250] & 0xFFFFFF, 0u);
  gr_wide_feedback_rect(999, 0, 0, 0, 0, 10, 10, 128, 128, 128, 1, -1);  // no such surface
}

// A rectangle over the whole 4:3 centre is a backdrop: it fills the margins of its rows.
TEST_F(GlWide, BackdropRectanglesSpanTheWholeWidth) {
  start(1);
  gr_draw_flat_rect(0, 100, 320, 20, rgb15(0, 0, 31));
  gr_draw_flat_rect(10, 200, 300, 20, rgb15(0, 31, 0));  // not the whole centre
  gr_wide_set_target(0);
  std::vector<uint32_t> px = gl_test_read_fbo(gl_wide_current(), 0, 110, 426, 1);
  EXPECT_EQ(px[2] & 0xFFFFFF, 0x0000F8u);
  EXPECT_EQ(px[423] & 0xFFFFFF, 0x0000F8u);
  px = gl_test_read_fbo(gl_wide_current(), 0, 210, 426, 1);
  EXPECT_EQ(px[2] & 0xFFFFFF, 0u);
  EXPECT_EQ(gl_test_read_vram()[110 * 1024 + 5], rgb15(0, 0, 31));
}

// A textured backdrop is stretched into the margins through the plane of its texels,
// whether its wide draw is queued (and replayed) or made at once with its batch's program.
TEST_F(GlWide, TexturedBackdropsStretchTheSameQueuedOrAtOnce) {
  std::vector<uint32_t> rows[2];
  for (const bool queued : {false, true}) {
    psx_switch_override(PSX_SW_GL_WIDE_QUEUE, queued ? "1" : "0");
    start(2);
    psx_switch_restore(PSX_SW_GL_WIDE_QUEUE);
    std::vector<uint16_t> page(256 * 32);
    for (size_t i = 0; i < page.size(); i++) page[i] = (uint16_t)(1 + (i * 2654435761u >> 7) % 0x7FFF);
    gr_vram_transfer_in(640, 256, 256, 32, page.data());
    gr_set_prim_class(1 | 16 | 1 << 2, 0, 0);  // a backdrop, stretched over the whole width
    gr_set_color_modulation(128, 128, 128, 0);
    gr_draw_textured_rect(0, 100, 320, 20, 0, 0, 0, 0, 10 | 0x10 | 2 << 7);
    gr_set_prim_class(0, 0, 0);
    gr_wide_set_target(0);
    rows[queued] = gl_test_read_fbo(gl_wide_current(), 0, 200, 426 * 2, 40);
    int margin_drawn = 0;
    for (int y = 0; y < 40; y++) margin_drawn += (rows[queued][(size_t)y * 852 + 4] & 0xFFFFFF) != 0;
    EXPECT_EQ(margin_drawn, 40) << (queued ? "queued" : "at once");
    gl_test_stop();
  }
  EXPECT_TRUE(rows[0] == rows[1]);
}

TEST(GlWideAspect, FitsTheGpuLimit) {
  struct Case {
    int base, num, den, max_dim, scale, changed, out_num, out_den;
  } cases[] = {
      {320, 16, 9, 16384, 1, 0, 16, 9},    // 426 columns fit
      {320, 16, 9, 16384, 32, 0, 16, 9},   // g = 512 >= 426
      {320, 32, 9, 16384, 24, 1, 227, 80}, // g = 682 < 854
      {320, 32, 9, 16384, 40, 1, 4, 3},    // 512 x 40 > limit: g = 1
      {320, 32, 9, 0, 1, 0, 32, 9},        // no limit known
      {0, 32, 9, 16384, 24, 0, 32, 9},
  };
  for (const Case &c : cases) {
    int num = c.num, den = c.den;
    EXPECT_EQ(gl_wide_fit_aspect(c.base, &num, &den, c.max_dim, c.scale), c.changed) << c.scale;
    EXPECT_EQ(num, c.out_num) << c.scale;
    EXPECT_EQ(den, c.out_den) << c.scale;
  }
  EXPECT_EQ(gl_wide_fit_aspect(320, nullptr, nullptr, 16384, 24), 0);
}

TEST(GlWideSettings, AblationOutOfRangeStoresZero) {
  EXPECT_EQ(gl_renderer_set_ws_ablate(3), 3);
  EXPECT_EQ(gl_renderer_set_ws_ablate(5), 0);
  EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
  EXPECT_EQ(gl_renderer_set_ws_ablate(-1), 0);
}

}  // namespace
