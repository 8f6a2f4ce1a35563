// Dynamic resolution in the OpenGL renderer: steps between scales keep VRAM as the
// display shows it and drawing goes on at the new scale as the rasteriser draws; a grow
// the GPU cannot allocate is refused and changes nothing; levels are clamped to the
// ceiling; pending levels wait for the next present.
#include <GL/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

// Depth-stencil storage wider than s_grow_limit fails as an out-of-memory GPU would: the
// renderbuffer is left empty and its framebuffer incomplete.
static PFNGLRENDERBUFFERSTORAGEPROC s_storage;
static int s_grow_limit = 1 << 30;
static void APIENTRY storage_up_to_limit(GLenum target, GLenum format, GLsizei w, GLsizei h) {
  if (w > s_grow_limit) w = h = 0;
  s_storage(target, format, w, h);
}
static void *proc_address(const char *name) {
  void *p = plat_sdl_gl_get_proc_address(name);
  if (std::strcmp(name, "glRenderbufferStorage") != 0) return p;
  s_storage = (PFNGLRENDERBUFFERSTORAGEPROC)p;
  return (void *)storage_up_to_limit;
}

class GlDynres : public testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_NEED_DISPLAY();
    s_grow_limit = 1 << 30;
    host_ = plat_sdl_gl_host();
    host_.get_proc_address = proc_address;
    gl_renderer_set_host(&host_);
  }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    gl_renderer_set_dynamic_resolution(0);
    gl_test_stop();
    gl_renderer_set_host(nullptr);
  }
  void start(int scale) {
    ASSERT_EQ(gl_test_start(scale), 1);
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), scale);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), scale);
  }
  static GlDynresStats stats() {
    GlDynresStats s;
    gl_renderer_dynres_stats(&s);
    return s;
  }
  // The 426-wide surface of display base 0 at the given scale, bottom row first.
  static std::vector<uint32_t> wide_dump(int scale) {
    std::vector<uint32_t> px((size_t)426 * scale * 512 * scale);
    int w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), 0);
    EXPECT_EQ(w, 426 * scale);
    EXPECT_EQ(h, 512 * scale);
    return px;
  }
  // A white triangle in the left margin and a gouraud one in the centre, at 4x.
  static void wide_scene() {
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    gr_draw_flat_triangle(-40, 10, 20, 13, -37, 61, rgb15(31, 31, 31));  // edges inside native pixels
    gr_draw_gouraud_triangle(250, 30, rgb15(31, 0, 0), 360, 90, rgb15(0, 0, 31), 280, 200, rgb15(0, 31, 0));
  }
  // Pixels of the surface at `scale` that are not the sub-pixel they keep of the one at
  // f times that scale.
  static int subpixels_differ(const std::vector<uint32_t> &small, int scale, const std::vector<uint32_t> &big, int f) {
    const int w = 426 * scale, h = 512 * scale;
    int differ = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        differ += (small[(size_t)y * w + x] & 0xFFFFFF) != (big[(size_t)(f * y) * (w * f) + f * x] & 0xFFFFFF);
    return differ;
  }
  PlatGlHost host_ = {};
};

// Triangles with edges inside native pixels, an additive rectangle and a texture
// upload: detail at every scale.
static void scene_before() {
  raster_gp0({0x20FF2010, xy(3, 5), xy(300, 37), xy(120, 230)});
  raster_gp0({0xE1000020, 0x62406080, xy(200, 100), xy(90, 60)});
  std::vector<uint16_t> block(64 * 32);
  for (size_t i = 0; i < block.size(); i++) block[i] = (uint16_t)(i * 2654435761u >> 7);
  gr_vram_transfer_in(600, 300, 64, 32, block.data());
}
static void scene_after() {
  raster_gp0({0x20A0C040, xy(10, 200), xy(310, 180), xy(160, 20)});
  raster_gp0({0x600020C0, xy(40, 40), xy(16, 16)});
}
static void scene_both() {
  scene_before();
  scene_after();
}

TEST_F(GlDynres, FourToTwoToFourKeepsThePicture) {
  const Vram expected = gl_test_software_vram(scene_both);
  start(4);
  scene_before();
  const Vram at4 = gl_test_read_vram();
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  GlScaleInfo info;
  gl_renderer_scale_info(&info);
  EXPECT_EQ(info.effective_scale, 2);
  EXPECT_EQ(info.fbo_w, 2048) << "the surface is allocated at the level";
  EXPECT_EQ(gl_test_vram_diff(at4, gl_test_read_vram()), "");
  scene_after();  // drawn at 2x
  ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  EXPECT_EQ(gl_test_vram_diff(expected, gl_test_read_vram()), "");
  const GlDynresStats s = stats();
  EXPECT_EQ(s.scale, 4);
  EXPECT_EQ(s.steps, 2u);
  EXPECT_EQ(s.last_from, 2);
  EXPECT_EQ(s.last_to, 4);
  EXPECT_EQ(s.refused, 0u);
}

// With the render thread drawing, the steps are recorded in order with the drawing and
// replayed there: the same picture as the direct path, and the level the frontend sees
// is the recorded one at once.
TEST_F(GlDynres, RenderThreadReplaysTheSteps) {
  const Vram expected = gl_test_software_vram(scene_both);
  start(4);
  const uint64_t steps_before = stats().steps;  // the counts last for the process
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  scene_before();
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(rt_held(), 0) << "recorded, not stepped on this thread";
  EXPECT_EQ(stats().scale, 2);
  EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1) << "the level already recorded";
  scene_after();
  ASSERT_EQ(gl_renderer_request_internal_scale(4), 1);
  EXPECT_EQ(stats().scale, 4);
  EXPECT_EQ(stats().pending, 0);
  EXPECT_EQ(rt_held(), 0);
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(gl_test_vram_diff(expected, gl_test_read_vram()), "");  // takes the context
  const GlDynresStats s = stats();
  EXPECT_EQ(s.scale, 4);
  EXPECT_EQ(s.steps - steps_before, 2u);
  EXPECT_EQ(s.last_from, 2);
  EXPECT_EQ(s.last_to, 4);
  gl_renderer_render_thread_stop();
}

// A step with a wide surface in use carries it over too: at 2x every pixel is the 4x
// pixel its sub-pixels pick, drawing goes on into it at the new scale, and the way back
// to 4x makes it again at that size.
TEST_F(GlDynres, StepsRescaleTheWideSurfaces) {
  const auto dump = wide_dump;
  start(4);
  wide_scene();
  const std::vector<uint32_t> at4 = dump(4);
  const uint64_t reallocs = stats().wide_reallocs;
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(stats().wide_reallocs, reallocs + 1);
  const std::vector<uint32_t> at2 = dump(2);
  EXPECT_EQ(subpixels_differ(at2, 2, at4, 2), 0);
  gr_draw_flat_triangle(-50, 300, -10, 300, -50, 340, rgb15(31, 0, 31));  // the left margin at 2x
  const std::vector<uint32_t> more = dump(2);
  EXPECT_EQ(more[(size_t)(310 * 2) * 852 + 5 * 2] & 0xFFFFFF, 0xF800F8u) << "drawn at the new scale";
  ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  const std::vector<uint32_t> back = dump(4);
  EXPECT_EQ(back[(size_t)(310 * 4) * 1704 + 5 * 4] & 0xFFFFFF, 0xF800F8u);
  EXPECT_EQ(back[(size_t)(20 * 4) * 1704 + 23 * 4] & 0xFFFFFF, 0xF8F8F8u);
}

// A wide surface that cannot be made again at the new scale keeps its larger objects and
// is rescaled where it is, band by band: shrunk to 2x it holds the sub-pixels the 4x one
// picks, grown back to 4x every 2x pixel fills its four sub-pixels, and drawing goes on
// at each scale.
TEST_F(GlDynres, AWideSurfaceThatCannotBeMadeAgainIsRescaledInPlace) {
  start(4);
  wide_scene();
  const std::vector<uint32_t> at4 = wide_dump(4);
  const uint64_t reallocs = stats().wide_reallocs;
  s_grow_limit = 800;  // no wide surface at 2x (852) or 4x, no VRAM surface at 2x either
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  EXPECT_EQ(stats().scale, 2);
  EXPECT_EQ(stats().wide_reallocs, reallocs) << "kept, not made again";
  const std::vector<uint32_t> at2 = wide_dump(2);
  EXPECT_EQ(subpixels_differ(at2, 2, at4, 2), 0);
  EXPECT_EQ(at2[(size_t)(20 * 2) * 852 + 23 * 2] & 0xFFFFFF, 0xF8F8F8u) << "the margin's triangle";
  gr_draw_flat_triangle(-50, 300, -10, 300, -50, 340, rgb15(31, 0, 31));
  EXPECT_EQ(wide_dump(2)[(size_t)(310 * 2) * 852 + 5 * 2] & 0xFFFFFF, 0xF800F8u) << "drawn at the new scale";
  const std::vector<uint32_t> before_grow = wide_dump(2);
  ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
  EXPECT_EQ(stats().wide_reallocs, reallocs);
  const std::vector<uint32_t> back = wide_dump(4);
  int differ = 0;
  for (int y = 0; y < 2048; y++)
    for (int x = 0; x < 1704; x++)
      differ += (back[(size_t)y * 1704 + x] & 0xFFFFFF) != (before_grow[(size_t)(y / 2) * 852 + x / 2] & 0xFFFFFF);
  EXPECT_EQ(differ, 0);
  gr_draw_flat_triangle(-50, 400, -10, 400, -50, 440, rgb15(0, 31, 0));
  EXPECT_EQ(wide_dump(4)[(size_t)(410 * 4) * 1704 + 5 * 4] & 0xFFFFFF, 0x00F800u);
}

// With the fast path on, a step carries only a wide surface's margins: its centre is
// VRAM's, which the next present or read-back copies in again (read here without the fast
// path, the centre is still empty). Without the fast path the whole width is carried.
TEST_F(GlDynres, WithTheFastPathAStepCarriesOnlyTheWideMargins) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast path" : "no fast path");
    start(4);
    EXPECT_EQ(gl_renderer_set_wide_fast(fast ? 1 : 0), fast ? 1 : 0);
    wide_scene();
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    gl_renderer_set_wide_fast(0);
    const std::vector<uint32_t> at2 = wide_dump(2);
    gl_renderer_set_wide_fast(1);
    EXPECT_EQ(at2[(size_t)(20 * 2) * 852 + 23 * 2] & 0xFFFFFF, 0xF8F8F8u) << "the margin's triangle";
    const uint32_t centre = at2[(size_t)(100 * 2) * 852 + (53 + 290) * 2] & 0xFFFFFF;
    if (fast) {
      EXPECT_EQ(centre, 0u) << "left to VRAM";
    } else {
      EXPECT_NE(centre, 0u) << "the gouraud triangle carried over";
    }
    gl_test_stop();
  }
}

TEST_F(GlDynres, RefusedGrowKeepsTheScale) {
  const Vram expected = gl_test_software_vram(scene_both);
  start(4);
  scene_before();
  ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
  const Vram at2 = gl_test_read_vram();
  const GlDynresStats before = stats();
  s_grow_limit = 2048;  // 3x and 4x no longer fit
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxvarn: dynamic resolution 2x -> 4x refused (the surface could not be allocated)\n"),
            std::string::npos)
      << out;
  const GlDynresStats after = stats();
  EXPECT_EQ(after.scale, 2);
  EXPECT_EQ(after.refused, before.refused + 1);
  EXPECT_EQ(after.steps, before.steps);
  EXPECT_EQ(gl_test_vram_diff(at2, gl_test_read_vram()), "");
  scene_after();  // the kept surface still draws
  EXPECT_EQ(gl_test_vram_diff(expected, gl_test_read_vram()), "");
}

TEST_F(GlDynres, LevelsAreClampedAndSameLevelStepsDoNothing) {
  start(3);
  struct {
    int request, scale;
  } cases[] = {{9, 3}, {0, 1}, {-4, 1}, {2, 2}, {3, 3}};
  for (auto c : cases) {
    EXPECT_EQ(gl_renderer_step_internal_scale_now(c.request), 1) << c.request;
    EXPECT_EQ(stats().scale, c.scale) << c.request;
  }
  const uint64_t steps = stats().steps;
  EXPECT_EQ(gl_renderer_step_internal_scale_now(3), 1);
  EXPECT_EQ(stats().steps, steps) << "a step to the current scale is not a step";
}

TEST_F(GlDynres, PendingLevelsWaitForThePresent) {
  start(2);
  EXPECT_EQ(gl_renderer_request_internal_scale(1), 1);
  EXPECT_EQ(stats().pending, 1);
  EXPECT_EQ(stats().scale, 2);
  gl_renderer_invalidate_present();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(stats().scale, 1);
  EXPECT_EQ(stats().pending, 0);
  EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 2) << "off returns to the ceiling after the next present";
  EXPECT_EQ(stats().pending, 2);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(stats().scale, 2);
  GlHostLedger ledger;
  gl_renderer_host_ledger(&ledger);
  EXPECT_GE(ledger.swaps, 1u);
}

TEST_F(GlDynres, OneTimesHasNoDynamicResolution) {
  ASSERT_EQ(gl_test_start(1), 1);
  EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 0);
  EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
  EXPECT_EQ(gl_renderer_request_internal_scale(1), 0);
  EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 0);
}
