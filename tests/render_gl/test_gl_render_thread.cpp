// Render-thread mode of the OpenGL renderer: scenes recorded through the ring draw the
// same surfaces as direct drawing, the hand-over of the context and its refusals, and
// fenced swaps on the present thread.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_golden_scenes.h"
#include "tests/raster/raster_scene.h"
#include "tests/raster/raster_support.h"
#include "tests/render_gl/gl_test_support.h"
#include "tests/support/test_support.h"

namespace {

RtStats ring_stats() {
  RtStats s;
  rt_get_stats(&s);
  return s;
}

std::string json() {
  std::vector<char> buf(8192);
  gl_renderer_render_thread_json(buf.data(), buf.size());
  return buf.data();
}

// The high-resolution surface under the whole of VRAM.
std::vector<uint32_t> surface(int scale) {
  std::vector<uint32_t> px((size_t)1024 * 512 * scale * scale);
  int w = 0, h = 0;
  EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 1024, 512, px.data(), px.size(), &w, &h), (int)px.size());
  return px;
}

class GlRenderThread : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    gl_renderer_set_present_thread(0, 3);
    gl_test_stop();
  }
};

// Every golden scene, drawn directly and then recorded and replayed on the render thread,
// leaves the same VRAM and the same 2x surface.
TEST_F(GlRenderThread, RecordedScenesDrawTheSameSurfaces) {
  for (int i = 0; i < kRasterGoldenSceneCount; i++) {
    const RasterGoldenScene &s = kRasterGoldenScenes[i];
    SCOPED_TRACE(s.name);
    ASSERT_EQ(gl_test_start(2), 1);
    s.draw();
    const Vram direct_vram = gl_test_read_vram();
    const std::vector<uint32_t> direct = surface(2);
    gl_test_stop();

    ASSERT_EQ(gl_test_start(2), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    s.draw();
    gl_renderer_render_thread_frame_boundary();
    const uint64_t records = ring_stats().records;
    EXPECT_GT(records, 0u) << "the scene went through the ring";
    const Vram recorded_vram = gl_test_read_vram();  // takes the context
    EXPECT_EQ(ring_stats().held, 1);
    EXPECT_EQ(gl_test_vram_diff(direct_vram, recorded_vram), "");
    EXPECT_TRUE(surface(2) == direct) << "surfaces differ";
    gl_renderer_render_thread_stop();
    gl_test_stop();
  }
}

// The widescreen operations and projected triangles go through the ring as well: a scene
// drawn into a wide surface, recorded and replayed, leaves the same wide surface and VRAM
// as drawn directly, and only the read-back takes the context.
TEST_F(GlRenderThread, RecordedWideSceneDrawsTheSameWideSurface) {
  auto scene = [] {
    std::vector<uint16_t> texels(64 * 64, rgb15(4, 20, 28));
    gr_vram_transfer_in(512, 0, 64, 64, texels.data());
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1) << "draws go to a wide surface";
    gr_wide_clear(0, 0, 240, rgb15(1, 2, 3));
    gr_draw_flat_triangle(-40, 10, 20, 10, -40, 60, rgb15(31, 31, 31));  // reaches the left margin
    auto v = [](double x, double y, double w, double u, double t) {
      return GlProjectedVertex{x * w, y * w, w, u, t, 0.5, 0.5, 0.5};
    };
    const GlProjectedVertex tri[3] = {v(10, 10, 2, 0, 0), v(100, 10, 3, 60, 0), v(10, 100, 2, 0, 60)};
    gl_renderer_draw_projected_triangle(tri, (512 / 64) | (2 << 7), 0, 0, 1, -1, 1);
    gr_wide_clear_margins(0, 200, 20, rgb15(0, 31, 0), 3);
    gr_wide_set_view(1, 4, 0, 0);
    gr_draw_gouraud_triangle(300, 100, rgb15(31, 0, 0), 380, 120, rgb15(0, 0, 31), 310, 180, rgb15(0, 31, 0));
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    gr_draw_flat_rect(400, 300, 20, 20, rgb15(9, 9, 9));  // VRAM only
  };
  auto dump = [] {
    std::vector<uint32_t> px(426 * 2 * 1024);
    int w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), 0);
    EXPECT_EQ(w, 852);
    return px;
  };
  ASSERT_EQ(gl_test_start(2), 1);
  scene();
  const std::vector<uint32_t> direct = dump();
  const Vram direct_vram = gl_test_read_vram();
  gl_test_stop();

  ASSERT_EQ(gl_test_start(2), 1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  scene();
  EXPECT_EQ(rt_held(), 0) << "nothing in the scene needed the context";
  EXPECT_GE(ring_stats().records, 12u);
  EXPECT_TRUE(dump() == direct) << "wide surfaces differ";
  RtAcquireEvent ev[4];
  ASSERT_EQ(rt_acquire_events(ev, 4), 1);
  EXPECT_STREQ(ev[0].reason, "wide_dump_full");
  EXPECT_EQ(gl_test_vram_diff(direct_vram, gl_test_read_vram()), "");
}

// The widescreen layer's answers the render thread must not ask for itself travel with
// command 33: with a background tagged for a full composite at 16:9 the wide present
// leaves the wide surface's own centre (the fast path would refill it from VRAM, where a
// fill covered the triangle), on the render thread as directly; untagged, both refill it.
TEST_F(GlRenderThread, WideStateTellsTheRenderThreadOfAFullBackgroundComposite) {
  struct Reset {
    ~Reset() {
      gpu_ws_configure(4, 3, 0, 0, 0);
      gpu_ws_set_full_2d(0);
      ws_tags_reset();
    }
  } reset;
  auto centre_pixel = [](bool threaded, bool tagged) {
    EXPECT_EQ(gl_test_start(2), 1);
    ws_tags_reset();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    if (tagged) {
      const uint32_t node = 0x80100000u, tile[4] = {0x64808080u, 0, 0x7A400000u, 64 | 64u << 16};
      psx_write_word(node, 4u << 24 | 0xFFFFFF);
      for (int i = 0; i < 4; i++) psx_write_word(node + 4 + 4 * (uint32_t)i, tile[i]);
      ws_tag_background_prim(node);
    }
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), tagged ? 1 : 0);
    if (threaded) {
      EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    }
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    gr_draw_flat_triangle(100, 50, 200, 50, 100, 150, rgb15(31, 31, 31));  // VRAM and the wide surface
    gr_fill_rect(0, 0, 320, 240, rgb15(0, 0, 31));                          // VRAM only
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    if (threaded) {
      EXPECT_EQ(rt_held(), 0) << "the present ran on the render thread";
    }
    std::vector<uint32_t> px(426 * 2 * 1024);
    int w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), 0);
    gl_renderer_render_thread_stop();
    gl_test_stop();
    return px[(size_t)(60 * 2) * 852 + (53 + 120) * 2] & 0xFFFFFF;
  };
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "render thread" : "direct");
    EXPECT_EQ(centre_pixel(threaded, false), 0x0000F8u) << "refilled from VRAM (blue, BGRA)";
    EXPECT_EQ(centre_pixel(threaded, true), 0xF8F8F8u) << "the wide surface's own centre";
  }
}

TEST_F(GlRenderThread, HandOverLastsUntilTheFrameBoundary) {
  ASSERT_EQ(gl_test_start(1), 1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  EXPECT_EQ(gl_renderer_render_thread_start(2), 1) << "already on";
  EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
  raster_gp0({0x020000F8, 0x00100010, 0x00100010});  // a red fill: recorded
  const uint64_t r0 = ring_stats().records;
  EXPECT_GT(r0, 0u);
  EXPECT_EQ(rt_held(), 0);

  EXPECT_EQ(gr_vram_read(20, 20), 0x001F) << "the read sees the recorded fill";
  EXPECT_EQ(rt_held(), 1);
  raster_gp0({0x02F80000, 0x00400040, 0x00100010});  // blue, drawn directly while held
  EXPECT_EQ(ring_stats().records, r0);
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(rt_held(), 0) << "the boundary gives the context back";
  raster_gp0({0x0200F800, 0x00800080, 0x00100010});  // green
  EXPECT_GT(ring_stats().records, r0) << "recorded again";
  gl_renderer_render_thread_sync("capture_mark");
  EXPECT_EQ(gr_vram_read(0x40, 0x40), 0x7C00);
  EXPECT_EQ(gr_vram_read(0x80, 0x80), 0x03E0);
  RtAcquireEvent ev[4];
  ASSERT_EQ(rt_acquire_events(ev, 4), 2);
  EXPECT_STREQ(ev[0].reason, "capture_mark");
  EXPECT_STREQ(ev[1].reason, "vram_read");
  const std::string j = json();
  EXPECT_NE(j.find("\"active\":1,\"held\":1,\"max_frames\":2"), std::string::npos) << j;
  EXPECT_NE(j.find("\"reason\":\"vram_read\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"present_thread\":{\"active\":0"), std::string::npos) << j;
}

// The mode refuses to start where the render thread could not own the picture, and leaves
// the backend as it was.
TEST_F(GlRenderThread, StartRefusals) {
  struct Case {
    const char *what;
    void (*before)();
    void (*after)();
  } cases[] = {
      {"24-bit display", [] { gpu_write_gp1(0x08000011); }, [] { gpu_write_gp1(0x08000001); }},
      {"dual CPU authority", [] { gl_renderer_set_cpu_auth_dual(1); }, [] { gl_renderer_set_cpu_auth_dual(0); }},
      {"software backend", [] { gr_set_backend(GR_BACKEND_SOFTWARE); }, [] { gr_set_backend(GR_BACKEND_OPENGL); }},
      {"temporal blending", [] { gl_renderer_set_interpolation(1, 60.0, 120.0, 59.94, 0); },
       [] { gl_renderer_set_interpolation(0, 60.0, 0.0, 59.94, 0); }},
  };
  ASSERT_EQ(gl_test_start(1), 1);
  for (const Case &c : cases) {
    c.before();
    const int backend = gr_backend();
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << c.what;
    EXPECT_EQ(gl_renderer_render_thread_active(), 0) << c.what;
    EXPECT_EQ(gr_backend(), backend) << c.what;
    c.after();
  }
  gl_test_stop();
  EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << "no context";
}

TEST_F(GlRenderThread, FramesAheadIsClamped) {
  ASSERT_EQ(gl_test_start(1), 1);
  for (auto [asked, kept] : {std::pair{0, 1}, {20, 8}, {3, 3}}) {
    ASSERT_EQ(gl_renderer_render_thread_start(asked), 1);
    EXPECT_EQ(ring_stats().max_frames, kept) << asked;
    gl_renderer_render_thread_stop();
  }
}

// A 24-bit display met while recording takes the context ("depth24") and the frame
// boundaries keep it, without an "ineligible" hand-over, until the display leaves 24-bit.
TEST_F(GlRenderThread, DepthTwentyFourTakesTheContextForWholeFrames) {
  ASSERT_EQ(gl_test_start(1), 1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  gpu_write_gp1(0x08000011);
  raster_gp0({0x020000F8, 0x00100010, 0x00100010});
  EXPECT_EQ(rt_held(), 1);
  gl_renderer_render_thread_frame_boundary();
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(rt_held(), 1);
  RtAcquireEvent ev[4];
  ASSERT_EQ(rt_acquire_events(ev, 4), 1);
  EXPECT_STREQ(ev[0].reason, "depth24");
  gpu_write_gp1(0x08000001);
  raster_gp0({0x020000F8, 0x00200020, 0x00100010});  // the next frame's first draw
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(rt_held(), 0);
  EXPECT_EQ(gr_vram_read(20, 20), 0x001F);
}

// Frames presented in render-thread mode with the present thread on: each swap is fenced
// and handed to the present thread, which shows every frame.
TEST_F(GlRenderThread, FencedSwapsOnThePresentThread) {
  ASSERT_EQ(gl_test_start(1), 1);
  gl_renderer_invalidate_present();
  gl_renderer_set_present_thread(1, 3);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  ASSERT_EQ(gl_renderer_present_thread_active(), 1);
  const uint64_t swaps0 = gl_renderer_swaps_total();
  for (int f = 0; f < 12; f++) {
    raster_gp0({0x02000000u | (uint32_t)(f * 2 + 8), 0x00000000, 0x00F00140});  // changes what is shown
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
  }
  gl_renderer_render_thread_stop();
  EXPECT_EQ(gl_renderer_present_thread_active(), 0);
  const std::string j = [] {
    char buf[512];
    gl_renderer_present_thread_json(buf, sizeof buf);
    return std::string(buf);
  }();
  const uint64_t swaps = gl_renderer_swaps_total() - swaps0;
  EXPECT_GT(swaps, 0u);
  EXPECT_NE(j.find("\"submits\":" + std::to_string(swaps) + ",\"presents\":" + std::to_string(swaps)),
            std::string::npos)
      << j;
}

// A window whose slot framebuffer cannot be complete (larger than any texture) is a failed
// start of the present thread: swaps stay on the render thread instead of showing black.
TEST_F(GlRenderThread, IncompleteSlotIsAFailedStart) {
  static PlatGlHost host = plat_sdl_gl_host();
  host.window_size_in_pixels = [](SDL_Window *, int *w, int *h) {
    *w = 1 << 20, *h = 16;
    return true;
  };
  gl_renderer_set_host(&host);
  const int started = gl_test_start(1);
  gl_renderer_set_host(nullptr);
  ASSERT_EQ(started, 1);
  gl_renderer_set_present_thread(1, 2);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  EXPECT_EQ(gl_renderer_present_thread_active(), 0);
  raster_gp0({0x020000F8, 0x00100010, 0x00100010});
  EXPECT_EQ(gr_vram_read(20, 20), 0x001F) << "the render thread still draws";
}

}  // namespace

namespace {

std::array<uint64_t, GL_RTH_COSTS> costs() {
  std::array<uint64_t, GL_RTH_COSTS> c{};
  gl_renderer_render_thread_costs(c.data());
  return c;
}

std::array<uint64_t, GL_RTH_COSTS> grown(const std::array<uint64_t, GL_RTH_COSTS> &from) {
  std::array<uint64_t, GL_RTH_COSTS> c = costs();
  for (int i = 0; i < GL_RTH_COSTS; i++) c[i] -= from[i];
  return c;
}

enum { FRAMES, COST, CPU, GPU, GPU_FRAMES, DROPPED };

// Guest frames of one fill each, closed by the frame boundary and a few milliseconds
// apart as a game's frames are (so a GPU time can arrive before the next close); then
// the ring is drained (every recorded frame has run) and the next boundary gives the
// context back.
void draw_frames(int n) {
  for (int f = 0; f < n; f++) {
    raster_gp0({0x02000000u | (uint32_t)(f * 4 + 8), 0x00000000, 0x01E00280});
    gl_renderer_render_thread_frame_boundary();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  gl_renderer_render_thread_sync("capture_mark");
  gl_renderer_render_thread_frame_boundary();
}

// Measured frames count once each, with their CPU time and (on llvmpipe, which has timer
// queries) a GPU time collected within 8 frames; a frame costs the larger of the two.
// PSX_DYNRES_GPU_TIMER=0 leaves the costs CPU-only.
TEST_F(GlRenderThread, MeasuredFramesCostTheirCpuAndGpuTime) {
  for (const char *timer : {(const char *)nullptr, "0"}) {
    SCOPED_TRACE(timer ? timer : "unset");
    ScopedSwitch sw(PSX_SW_DYNRES_GPU_TIMER, timer);
    ASSERT_EQ(gl_test_start(2), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
    const auto before = costs();
    draw_frames(24);
    // A loaded machine holds llvmpipe's threads back, so the first GPU time may come
    // later than 24 frames: frames go on until one has (never waiting for it is the point).
    uint64_t drawn = 24;
    for (; !timer && grown(before)[GPU_FRAMES] == 0 && drawn < 3000; drawn++) draw_frames(1);
    const auto d = grown(before);
    EXPECT_GE(d[FRAMES] + 8, drawn) << "at most 8 frames wait for their GPU time";
    EXPECT_LE(d[FRAMES], drawn);
    EXPECT_GT(d[CPU], 0u);
    EXPECT_EQ(d[DROPPED], 0u);
    EXPECT_GE(d[COST], d[CPU]);
    EXPECT_GE(d[COST], d[GPU]);
    EXPECT_LE(d[COST], d[CPU] + d[GPU]);
    if (timer) {
      EXPECT_EQ(d[GPU_FRAMES], 0u);
      EXPECT_EQ(d[GPU], 0u);
      EXPECT_EQ(d[COST], d[CPU]);
      EXPECT_EQ(d[FRAMES], drawn) << "nothing waits for a GPU time";
    } else {
      EXPECT_GT(d[GPU_FRAMES], 0u);
      EXPECT_LE(d[GPU_FRAMES], d[FRAMES]);
      EXPECT_GT(d[GPU], 0u);
    }
    EXPECT_EQ(gl_renderer_render_thread_measure(0), 1);
    gl_renderer_render_thread_stop();
    gl_test_stop();
  }
}

// A hand-over inside a measured frame drops that frame, once; without measurement no
// frame is measured at all. (CPU time only, so every frame counts at its close.)
TEST_F(GlRenderThread, HandOverDropsTheFrameAndOffMeasuresNothing) {
  ScopedSwitch cpu_only(PSX_SW_DYNRES_GPU_TIMER, "0");
  ASSERT_EQ(gl_test_start(1), 1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  gl_renderer_render_thread_measure(1);
  draw_frames(2);
  auto before = costs();
  raster_gp0({0x020000F8, 0x00100010, 0x00100010});  // opens a frame on the render thread
  EXPECT_EQ(gr_vram_read(20, 20), 0x001F);           // the hand-over cuts into it
  gl_renderer_render_thread_frame_boundary();
  draw_frames(3);
  auto d = grown(before);
  EXPECT_EQ(d[DROPPED], 1u);
  EXPECT_EQ(d[FRAMES], 3u);

  gl_renderer_render_thread_measure(0);
  before = costs();
  const uint64_t records = ring_stats().records;
  draw_frames(4);
  d = grown(before);
  EXPECT_EQ(d[FRAMES] + d[DROPPED], 0u);
  EXPECT_EQ(ring_stats().records - records, 4u) << "the fills only: no frame-end command";
}

}  // namespace
