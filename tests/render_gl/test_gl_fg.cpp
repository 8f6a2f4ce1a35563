// Frame generation's recorder and replay on the renderer alone: two guest frames drawn
// into the two buffers, a triangle whose vertices come from camera sources moving between
// them, and the pictures each present of the newer frame swaps. The in-between picture
// shows the triangle halfway; a vertex without a source, a frame with no frame before it
// and a guest that has not begun its next frame show no in-between picture. On the render
// thread the same pictures come from the ring, and a paced real frame's swap is held.
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/support/psx_switch.h"
#include "tests/render_gl/gl_test_support.h"

namespace {

// Every swapped picture, 0xRRGGBB words with row 0 at the top (the render thread swaps
// in its own tests).
std::mutex s_swapped_mu;
std::vector<std::vector<uint32_t>> s_swapped;
int s_w = 0, s_h = 0;

bool keep_swap(SDL_Window *window) {
  plat_sdl_get_window_size_in_pixels(window, &s_w, &s_h);
  std::vector<uint8_t> rgb((size_t)s_w * s_h * 3);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s_w, s_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<uint32_t> px((size_t)s_w * s_h);
  for (int y = 0; y < s_h; y++)
    for (int x = 0; x < s_w; x++) {
      const uint8_t *p = &rgb[((size_t)(s_h - 1 - y) * s_w + x) * 3];
      px[(size_t)y * s_w + x] = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
  {
    std::lock_guard<std::mutex> lk(s_swapped_mu);
    s_swapped.push_back(std::move(px));
  }
  return plat_sdl_gl_swap_window(window);
}

// The first column of row y whose colour is white.
int first_white(const std::vector<uint32_t> &px, int y) {
  for (int x = 0; x < s_w; x++)
    if (px[(size_t)y * s_w + x] == 0xFFFFFFu) return x;
  return -1;
}

constexpr uint16_t kBlue = 0x7C00, kWhite = 0x7FFF;

// One guest frame in the buffer at `top`: a blue clear, then a white triangle whose left
// vertex is the model vertex 11 at camera x `cam_x` (depth 100, projection 100, so a
// screen x of cam_x), the other two fixed to the screen without sources. `sourced` 0
// draws it without any camera source.
void draw_frame(int top, int cam_x, bool sourced = true) {
  gr_set_draw_area(0, top, 319, top + 239);
  gr_set_draw_offset(0, top);
  gr_fill_rect(0, top, 320, 240, kBlue);
  const int32_t xs[3] = {cam_x, 300, 300}, ys[3] = {top + 120, top + 40, top + 200};
  if (sourced) {
    const uint32_t hashes[3] = {11, 0, 0};
    const int32_t pos[3][3] = {{cam_x, 0, 100}, {0, 0, 0}, {0, 0, 0}};
    const uint32_t h[3] = {100, 0, 0};
    gl_renderer_fg_source(hashes, pos, h, xs, ys);
  }
  gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], kWhite);
}

class GlFrameGeneration : public testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_NEED_DISPLAY();
    window_ = plat_sdl_gl_create_hidden_window("psxvarn frame generation test", 320, 240);
    ASSERT_NE(window_, nullptr);
    host_ = plat_sdl_gl_host();
    host_.swap_window = keep_swap;
    gl_renderer_set_host(&host_);
    ASSERT_EQ(gl_test_start_on(window_, 1), 1);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_frame_generation(1);
    ASSERT_EQ(gl_renderer_frame_generation(), 1);
    s_swapped.clear();
  }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    gl_renderer_frame_gen_configure(0.0, 0.0);
    gl_renderer_set_frame_generation_method(0);
    gl_renderer_set_frame_generation(0);
    gl_test_stop();
    gl_renderer_set_host(nullptr);
    if (window_) plat_sdl_destroy_window(window_);
  }
  // The presents of the buffer at `top`: the pictures they swapped (on the render
  // thread, once it has run the present).
  std::vector<std::vector<uint32_t>> present(int top) {
    taken();
    gl_renderer_present_vram(0, top, 320, 240, 0, 1);
    rt_drain();
    return taken();
  }
  // The same through the wide present of the 426-column surface.
  std::vector<std::vector<uint32_t>> present_wide(int top) {
    taken();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, top, 240, 0), 1);
    rt_drain();
    return taken();
  }
  // Depth reprojection on that surface, direct or on the render thread, with the frames
  // of an earlier pass forgotten.
  static void start_wide_reprojection(bool render_thread) {
    gr_wide_configure(426, 53);
    gl_renderer_set_frame_generation_method(1);
    gl_renderer_set_frame_generation(0);
    gl_renderer_set_frame_generation(1);
    if (render_thread) {
      ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    }
  }
  // The pictures swapped since the last look.
  std::vector<std::vector<uint32_t>> taken() {
    std::lock_guard<std::mutex> lk(s_swapped_mu);
    return std::move(s_swapped);
  }
  SDL_Window *window_ = nullptr;
  PlatGlHost host_ = {};
};

TEST_F(GlFrameGeneration, TheInBetweenPictureShowsTheTriangleHalfway) {
  draw_frame(0, 100);
  draw_frame(240, 120);  // closes the first frame
  EXPECT_EQ(present(0).size(), 1u) << "no frame before the first: only the real one";
  draw_frame(0, 140);  // closes the second
  const auto shown = present(240);
  ASSERT_EQ(shown.size(), 2u) << "the in-between picture, then the real frame";
  EXPECT_EQ(first_white(shown[0], 120), 110) << "halfway from 100 to 120";
  EXPECT_EQ(first_white(shown[1], 120), 120) << "the real frame";
  EXPECT_EQ(shown[0][(size_t)120 * s_w + 5], 0x0000FFu) << "the clear stays";
  GlFgStats st = {};
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.last_triangles, 1u);
  EXPECT_EQ(st.last_sourced, 1u);
  GlFgMove m[4];
  ASSERT_EQ(gl_renderer_fg_last_moves(m, 4), 1);
  EXPECT_EQ(m[0].source, 11u);
  EXPECT_FLOAT_EQ(m[0].other_x, 100.0f);
  EXPECT_FLOAT_EQ(m[0].base_x, 120.0f);
  EXPECT_FLOAT_EQ(m[0].x, 110.0f);
  EXPECT_FLOAT_EQ(m[0].y, 120.0f);
  // The same buffer again without a flip: nothing new to move towards (and nothing
  // changed, so the real present is skipped too).
  EXPECT_EQ(present(240).size(), 0u);
  GlFgStats again = {};
  gl_renderer_fg_stats(&again);
  EXPECT_EQ(again.generated, st.generated);
  // The frame drawn meanwhile follows with its picture between 120 and 140.
  draw_frame(240, 160);
  const auto next = present(0);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(first_white(next[0], 120), 130);
}

TEST_F(GlFrameGeneration, WithoutSourcesOrANewFrameNothingIsMoved) {
  // No camera source: the in-between picture shows the newer frame as drawn.
  draw_frame(0, 100, false);
  draw_frame(240, 120, false);
  present(0);
  draw_frame(0, 140, false);
  auto shown = present(240);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(first_white(shown[0], 120), 120);
  // The display flips back while the guest still draws into that buffer (it has not
  // begun its next frame): the newest finished frame is elsewhere, no picture is made.
  shown = present(0);
  EXPECT_EQ(shown.size(), 1u);
  // Switched off, every present is the real frame.
  gl_renderer_set_frame_generation(0);
  EXPECT_EQ(gl_renderer_frame_generation(), 0);
  draw_frame(0, 180);
  EXPECT_EQ(present(240).size(), 1u);
}

// The render thread records the frames and their camera sources from the ring and
// shows the same pictures. Paced (a guest frame of 0.9 s here), the real frame's swap is
// held after its in-between picture, the thread going on with later commands, until its
// tick shows it half a frame later; a present that comes first shows it before its own
// pictures, and the render thread's end shows one still held.
TEST_F(GlFrameGeneration, OnTheRenderThreadTheRealFrameIsHeldUntilDue) {
  GlFgStats st0 = {}, st = {};
  gl_renderer_fg_stats(&st0);  // the counters are the process's
  ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
  draw_frame(0, 100);
  draw_frame(240, 120);
  EXPECT_EQ(present(0).size(), 1u);
  draw_frame(0, 140);
  auto shown = present(240);
  ASSERT_EQ(shown.size(), 2u) << "unpaced: the in-between picture, then the real frame";
  EXPECT_EQ(first_white(shown[0], 120), 110);
  EXPECT_EQ(first_white(shown[1], 120), 120);
  RtStats rs;
  rt_get_stats(&rs);
  EXPECT_EQ(rs.acquires, 0u) << "all of it ran on the render thread";
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.sources - st0.sources, 3u) << "each triangle's camera source came through the ring";

  gl_renderer_frame_gen_configure(0.0, 1.0 / 0.9);
  draw_frame(240, 160);
  shown = present(0);
  ASSERT_EQ(shown.size(), 1u) << "the real frame is held";
  EXPECT_EQ(first_white(shown[0], 120), 130);
  for (int i = 0; i < 5000 && shown.size() < 2; i++) {
    psx_host_sleep_ms(1);
    for (auto &p : taken()) shown.push_back(std::move(p));
  }
  ASSERT_EQ(shown.size(), 2u) << "the tick showed it";
  EXPECT_EQ(first_white(shown[1], 120), 140);
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.held_presents - st0.held_presents, 1u);
  EXPECT_EQ(st.held_early - st0.held_early, 0u);

  draw_frame(0, 180);
  shown = present(240);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(first_white(shown[0], 120), 150);
  draw_frame(240, 200);
  shown = present(0);
  ASSERT_EQ(shown.size(), 2u) << "the held frame first, then the next in-between picture";
  EXPECT_EQ(first_white(shown[0], 120), 160);
  EXPECT_EQ(first_white(shown[1], 120), 170);
  gl_renderer_render_thread_stop();
  shown = taken();
  ASSERT_EQ(shown.size(), 1u) << "the end showed the frame still held";
  EXPECT_EQ(first_white(shown[0], 120), 180);
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.held_presents - st0.held_presents, 3u);
  EXPECT_EQ(st.held_early - st0.held_early, 2u);
  EXPECT_EQ(st.generated - st0.generated, 4u);
}

// A display that refreshes four times per guest frame (10 Hz here, a guest frame of 0.4 s)
// gets three in-between pictures per new frame, a refresh apart, at a quarter, half and
// three quarters of the way, then the real frame: once the first pictures have measured
// what one costs (until then a run is a single picture that measures it). On the
// emulation thread the present waits for each; on the render thread its tick shows the
// later pictures over the held real frame and then puts the real frame back.
TEST_F(GlFrameGeneration, AFasterDisplayGetsMorePicturesPerFrame) {
  for (const bool render_thread : {false, true}) {
    SCOPED_TRACE(render_thread ? "render thread" : "direct");
    gl_renderer_set_frame_generation(0);
    gl_renderer_set_frame_generation(1);
    if (render_thread) {
      ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    }
    gl_renderer_frame_gen_configure(10.0, 2.5);
    // All a present shows until its real frame (the triangle at real_x), the render
    // thread's held frame and its tick's pictures too.
    auto shown_by = [&](int top, int real_x) {
      auto shown = present(top);
      for (int i = 0; i < 5000 && (shown.empty() || first_white(shown.back(), 120) != real_x); i++) {
        psx_host_sleep_ms(1);
        for (auto &p : taken()) shown.push_back(std::move(p));
      }
      return shown;
    };
    draw_frame(0, 100);
    draw_frame(240, 120);
    EXPECT_EQ(shown_by(0, 100).size(), 1u);
    int x = 140, top = 240;
    std::vector<std::vector<uint32_t>> shown;
    for (int i = 0; i < 8 && shown.size() != 4; i++, x += 20, top ^= 240) {
      draw_frame(top ^ 240, x);
      shown = shown_by(top, x - 20);
      if (i < 2) {
        EXPECT_EQ(shown.size(), 2u) << "frame " << i << ": one picture while its cost is not known";
      }
    }
    ASSERT_EQ(shown.size(), 4u);
    const int from = x - 60;  // the frame shown before the last shown one
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(first_white(shown[(size_t)k], 120), from + 5 * (k + 1)) << "picture " << k;
    }
    EXPECT_EQ(first_white(shown[3], 120), from + 20) << "the real frame";
    GlFgStats st = {};
    gl_renderer_fg_stats(&st);
    EXPECT_EQ(st.last_n, 3);
    EXPECT_EQ(st.slots, 4);
    EXPECT_EQ(st.ceiling, 15);
    char json[4096];
    ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"last_n\":3,\"slots\":4,\"refresh_hz\":10.0,\"ceiling\":15"), std::string::npos)
        << json;
    EXPECT_GT(st.gpu_measured, 0u) << "the pictures' GPU time was measured";
    EXPECT_GT(st.flips, 4u);
    gl_renderer_render_thread_stop();
  }
}

// The replay draws into the high-resolution surface alone: a frame drawn while wide
// surfaces or window tiles are in use gets no in-between picture, only its real frame,
// and the refusal is counted by its reason in the status report. A frame shown whole by
// the wide present is refused with the replay method, and with depth reprojection when
// its fit is rejected (here too few pairs: the one sourced vertex): the wide picture has
// no replay to fall back to.
TEST_F(GlFrameGeneration, WideSurfacesAndWindowTilesAreRefusedAndCounted) {
  struct Case {
    const char *what;
    uint64_t GlFgStats::*counter;
    void (*set_up)(SDL_Window *);
    bool wide_present;
    int method;
  } cases[] = {
      {"wide surfaces", &GlFgStats::refused_wide, [](SDL_Window *) { gr_wide_configure(426, 53); }, false, 0},
      {"wide surfaces, reprojection", &GlFgStats::refused_wide, [](SDL_Window *) { gr_wide_configure(426, 53); },
       false, 1},
      {"wide present", &GlFgStats::refused_wide,
       [](SDL_Window *) {
         gr_wide_configure(426, 53);
         gr_wide_set_target(0);  // the wide surface of display base 0
         gr_wide_disable_target();
       },
       true, 0},
      {"wide present, reprojection without a fit", &GlFgStats::refused_wide,
       [](SDL_Window *) {
         gr_wide_configure(426, 53);
         gr_wide_set_target(0);
         gr_wide_disable_target();
       },
       true, 1},
      {"window tiles", &GlFgStats::refused_tiles,
       [](SDL_Window *w) {
         gl_test_stop();
         psx_switch_override(PSX_SW_GL_MAX_DIM, "1024");
         psx_switch_override(PSX_SW_GL_HIRES_WINDOW, "1");
         ASSERT_EQ(gl_test_start_on(w, 2), 1);
         ASSERT_TRUE(hiw_on());
       },
       false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up(window_);
    gl_renderer_set_frame_generation_method(c.method);
    gl_renderer_set_frame_generation(0);  // the frames of the case before are not these
    gl_renderer_set_frame_generation(1);
    GlFgStats st0 = {}, st = {};
    gl_renderer_fg_stats(&st0);
    auto shown = [&](int top) { return c.wide_present ? present_wide(top) : present(top); };
    draw_frame(0, 100);
    draw_frame(240, 120);
    shown(0);
    draw_frame(0, 140);
    EXPECT_EQ(shown(240).size(), 1u) << "the real frame only";
    gl_renderer_fg_stats(&st);
    EXPECT_EQ(st.*c.counter - st0.*c.counter, 1u);
    EXPECT_EQ(st.refused - st0.refused, 1u);
    EXPECT_EQ(st.generated, st0.generated);
    char json[2048];
    ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
    EXPECT_NE(
        std::string(json).find(c.counter == &GlFgStats::refused_wide ? "\"refused_wide\":" : "\"refused_tiles\":"),
        std::string::npos)
        << json;
  }
  psx_switch_restore(PSX_SW_GL_MAX_DIM);
  psx_switch_restore(PSX_SW_GL_HIRES_WINDOW);
}

// A dynamic-resolution step holds the pictures back: while the hold lasts a new frame is
// shown alone and counted; a later, shorter hold keeps the longer one; switching frame
// generation off ends it.
TEST_F(GlFrameGeneration, AHoldAfterAResolutionStepSkipsPictures) {
  GlFgStats st0 = {}, st = {};
  gl_renderer_fg_stats(&st0);
  gl_renderer_frame_gen_hold(0, 30.0);
  gl_renderer_frame_gen_hold(1, 0.001);
  draw_frame(0, 100);
  draw_frame(240, 120);
  present(0);
  draw_frame(0, 140);
  EXPECT_EQ(present(240).size(), 1u) << "held: the real frame only";
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.not_planned_held - st0.not_planned_held, 1u);
  char json[2048];
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"last_hold\":\"dynres over budget\""), std::string::npos) << json;
  EXPECT_EQ(std::string(json).find("\"held_s\":0.00,"), std::string::npos) << "the 30 s hold stays" << json;

  gl_renderer_set_frame_generation(0);
  gl_renderer_set_frame_generation(1);
  draw_frame(0, 100);
  draw_frame(240, 120);
  present(0);
  draw_frame(0, 140);
  EXPECT_EQ(present(240).size(), 2u) << "the hold ended with frame generation off";
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"held_s\":0.00,"), std::string::npos) << json;
}

// A guest frame that comes late (here past two periods of a 1 ms pace) while an in-between
// picture was just shown trips the breaker: the next new frame is shown alone, the status
// report names the trip, and the ceiling on pictures per frame falls below that run's one
// (to its least, one).
TEST_F(GlFrameGeneration, ALateGuestAfterAPictureTripsTheBreaker) {
  GlFgStats st0 = {}, st = {};
  gl_renderer_fg_stats(&st0);
  ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
  draw_frame(0, 100);
  draw_frame(240, 120);
  present(0);
  draw_frame(0, 140);
  ASSERT_EQ(present(240).size(), 2u);
  gl_renderer_frame_gen_configure(0.0, 1000.0);
  gl_renderer_render_thread_frame_boundary();
  psx_host_sleep_ms(10);
  gl_renderer_render_thread_frame_boundary();
  draw_frame(240, 160);
  EXPECT_EQ(present(0).size(), 1u) << "the breaker is closed";
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.trips_late - st0.trips_late, 1u);
  EXPECT_EQ(st.not_planned_breaker - st0.not_planned_breaker, 1u);
  char json[2048];
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"last_trip\":\"guest late\""), std::string::npos) << json;
  EXPECT_EQ(std::string(json).find("\"breaker_s\":0.00,"), std::string::npos) << json;
  EXPECT_NE(std::string(json).find("\"ceiling\":1,"), std::string::npos) << "lowered below the run of one" << json;
}


// The last column of row y whose colour is white.
int last_white(const std::vector<uint32_t> &px, int y) {
  for (int x = s_w - 1; x >= 0; x--)
    if (px[(size_t)y * s_w + x] == 0xFFFFFFu) return x;
  return -1;
}

// The first column from x on whose colour differs from column x's in row y.
int run_end(const std::vector<uint32_t> &px, int y, int x) {
  for (int e = x; e < s_w; e++)
    if (px[(size_t)y * s_w + e] != px[(size_t)y * s_w + x]) return e;
  return s_w;
}

// Two triangles per cell of a `cells` x `rows` grid, each vertex's camera source,
// camera-space position and screen point from `vertex`, the cells' columns white and red
// in turn.
template <typename Vertex>
void draw_cells(int cells, const Vertex &vertex, int rows = 6) {
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cells; i++) {
      const int tris[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (const auto &t : tris) {
        uint32_t src[3], h[3] = {200, 200, 200};
        int32_t pos[3][3], xs[3], ys[3];
        for (int k = 0; k < 3; k++) vertex(t[k][0], t[k][1], &src[k], pos[k], &xs[k], &ys[k]);
        gl_renderer_fg_source(src, pos, h, xs, ys);
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], i & 1 ? 0x001F : kWhite);
      }
    }
}

// A guest frame of a mesh on blue: 9 x 7 camera-space points at depth 400 (projection
// 200, so a screen x of X / 2 + 160), two triangles per cell, each vertex with its camera
// source, the cells' columns white and red in turn (20 pixels wide); the camera has
// moved by cam_x. `squash` eighths of X / Z * 200 make the screen x (4: as drawn at 4:3;
// 3: squashed as the projection mode fits a 16:9 picture into the 4:3 one).
void draw_mesh(int top, int cam_x, int squash = 4) {
  gr_set_draw_area(0, top, 319, top + 239);
  gr_set_draw_offset(0, top);
  gr_fill_rect(0, top, 320, 240, kBlue);
  auto vertex = [&](int i, int j, uint32_t *src, int32_t pos[3], int32_t *x, int32_t *y) {
    *src = 1000u + (uint32_t)(j * 9 + i);
    pos[0] = -160 + 40 * i + cam_x, pos[1] = -90 + 30 * j, pos[2] = 400;
    *x = pos[0] * squash / 8 + 160, *y = top + pos[1] / 2 + 120;
  };
  draw_cells(8, vertex);
}

// Depth reprojection: the camera moved 20 units (10 pixels) between the two real frames;
// the in-between picture is the newer real picture warped halfway back, so the edge
// between the mesh's first two columns lies halfway between where the two frames have
// it, while the mesh's outline stays the real frame's (the background around it is put
// back from the real picture, and what the warp uncovers shows it too). The status
// report names the method and the fit. A frame with nothing to fit (no camera sources) is
// replayed instead, its rejection counted with its reason; back on the replay method
// the same motion is redrawn, not warped.
TEST_F(GlFrameGeneration, DepthReprojectionWarpsTheRealPictureByTheCameraMotion) {
  gl_renderer_set_frame_generation_method(1);
  ASSERT_EQ(gl_renderer_frame_generation_method(), 1);
  const RpStats rp0 = gl_fg_rp_stats();
  GlFgStats st0 = {};
  gl_renderer_fg_stats(&st0);
  uint64_t cost0 = 0, cost = 0, made0 = 0, made = 0;
  gl_renderer_frame_gen_costs(&made0, nullptr, &cost0);
  draw_mesh(0, 0);
  draw_mesh(240, 20);
  ASSERT_EQ(present(0).size(), 1u);
  draw_mesh(0, 40);
  const auto shown = present(240);
  ASSERT_EQ(shown.size(), 2u) << "the in-between picture, then the real frame";
  EXPECT_EQ(first_white(shown[1], 120), 90) << "the real frame";
  EXPECT_EQ(run_end(shown[1], 120, 90), 110);
  EXPECT_EQ(first_white(shown[0], 120), 90) << "the outline stays";
  EXPECT_EQ(run_end(shown[0], 120, 90), 105) << "halfway from 100 to 110";
  EXPECT_EQ(last_white(shown[0], 120), 224) << "the last white column moved too";
  EXPECT_EQ(run_end(shown[0], 120, 225), 250) << "the last, red, up to the outline: uncovered, the real picture";
  EXPECT_EQ(shown[0][(size_t)120 * s_w + 5], 0x0000FFu) << "the clear stays";
  EXPECT_EQ(gl_fg_rp_stats().frames - rp0.frames, 1u);
  char json[4096];
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  const std::string j = json;
  EXPECT_NE(j.find("\"reproject\":1,"), std::string::npos) << j;
  EXPECT_NE(j.find("\"method\":\"reprojection\","), std::string::npos) << j;
  EXPECT_NE(j.find("\"verdict_ok\":1,"), std::string::npos) << j;
  EXPECT_NE(j.find("\"views\":1,\"pairs\":63,\"inliers\":63,\"cam_angle_deg\":0.000,\"cam_shift\":20.0,"),
            std::string::npos)
      << j;

  // The next frame (moved 20 more) is reprojected as well; then one without camera
  // sources has nothing to fit and the replay draws its picture.
  draw_frame(240, 100, false);
  const auto next = present(0);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(run_end(next[0], 120, 100), 115);
  EXPECT_EQ(gl_fg_rp_stats().frames - rp0.frames, 2u);
  draw_frame(0, 120, false);
  const auto replayed = present(240);
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_EQ(first_white(replayed[0], 120), 100);
  GlFgStats st = {};
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.fits_rejected - st0.fits_rejected, 1u);
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"reject_why\":\"no projections\""), std::string::npos) << json;
  EXPECT_EQ(gl_fg_rp_stats().frames - rp0.frames, 2u);

  // Back to the replay: the same motion is drawn again, the trailing edge moving too.
  gl_renderer_set_frame_generation_method(0);
  draw_mesh(240, 0);
  present(0);
  draw_mesh(0, 20);
  present(240);
  draw_mesh(240, 40);
  const auto redrawn = present(0);
  ASSERT_EQ(redrawn.size(), 2u);
  EXPECT_EQ(first_white(redrawn[0], 120), 85);
  EXPECT_EQ(run_end(redrawn[0], 120, 85), 105);
  EXPECT_EQ(gl_fg_rp_stats().frames - rp0.frames, 2u);
  // The pictures' costs (taken when their time queries are done, at a later plan) are
  // summed for the render-cost samples.
  gl_renderer_frame_gen_costs(&made, nullptr, &cost);
  EXPECT_EQ(made - made0, 4u);
  EXPECT_GT(cost, cost0);
}

// In the projection mode the picture is squashed across (the GTE's x at 3/4 for 16:9):
// the warp moves a pixel by the camera's motion at the squash its view's vertices show.
// The camera moved 32 units a frame (12 squashed pixels, 16 unsquashed): the in-between
// edge lies 6 pixels back from the real frame's, not 8.
TEST_F(GlFrameGeneration, DepthReprojectionOfASquashedPictureMovesAtItsSquash) {
  gl_renderer_set_frame_generation_method(1);
  draw_mesh(0, 0, 3);
  draw_mesh(240, 32, 3);
  ASSERT_EQ(present(0).size(), 1u);
  draw_mesh(0, 64, 3);
  const auto shown = present(240);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(first_white(shown[1], 120), 112) << "the real frame";
  EXPECT_EQ(run_end(shown[1], 120, 112), 127);
  EXPECT_EQ(run_end(shown[0], 120, 112), 121) << "halfway from 115 to 127";
}

// A small green square in front of the mesh (depth 200, projection 200: a screen x of
// X + 160), its own camera sources, two textured triangles sampling a green texture at
// VRAM (640, 0); its centre at camera x `obj_x`.
void draw_object(int top, int obj_x) {
  const int32_t c[4][2] = {{obj_x - 20, -20}, {obj_x + 20, -20}, {obj_x - 20, 20}, {obj_x + 20, 20}};
  const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
  for (const auto &t : tris) {
    uint32_t src[3], h[3] = {200, 200, 200};
    int32_t pos[3][3], xs[3], ys[3];
    for (int k = 0; k < 3; k++) {
      src[k] = 5000u + (uint32_t)t[k];
      pos[k][0] = c[t[k]][0], pos[k][1] = c[t[k]][1], pos[k][2] = 200;
      xs[k] = pos[k][0] + 160, ys[k] = top + pos[k][1] + 120;
    }
    gl_renderer_fg_source(src, pos, h, xs, ys);
    gr_draw_textured_triangle(xs[0], ys[0], 0, 0, xs[1], ys[1], 32, 0, xs[2], ys[2], 0, 32, 0, 0, 10 | 2 << 7);
  }
}

bool green(uint32_t px) { return (px >> 8 & 0xFF) > 0x80 && (px >> 16) < 0x80 && (px & 0xFF) < 0x80; }

// The first green column of row y, -1 none.
int first_green(const std::vector<uint32_t> &px, int y) {
  for (int x = 0; x < s_w; x++)
    if (green(px[(size_t)y * s_w + x])) return x;
  return -1;
}

// After a reprojection what moves by itself is drawn again over the warped picture: the
// camera moves the mesh 10 pixels a frame while the square in front of it slides 40
// pixels on its own. The in-between picture has the square's left edge halfway between
// where the two real frames have it (the warp alone would keep it at the newer one), the
// mesh still warped halfway; the report counts the objects' replays.
TEST_F(GlFrameGeneration, DepthReprojectionDrawsMovingObjectsAtTheirMidpoint) {
  gl_renderer_set_frame_generation_method(1);
  GlFgStats st0 = {};
  gl_renderer_fg_stats(&st0);
  draw_mesh(0, 0);
  gr_fill_rect(640, 0, 64, 64, 0x03E0);
  draw_object(0, -80);
  draw_mesh(240, 20);
  draw_object(240, -40);
  ASSERT_EQ(present(0).size(), 1u);
  draw_mesh(0, 40);
  draw_object(0, 0);
  const auto shown = present(240);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(first_green(shown[1], 130), 100) << "the real frame";
  EXPECT_EQ(first_white(shown[0], 90), 90) << "the outline stays";
  EXPECT_EQ(run_end(shown[0], 90, 90), 105) << "the mesh warped halfway from 100 to 110";
  EXPECT_EQ(first_green(shown[0], 130), 80) << "the square halfway from 60 to 100";
  GlFgStats st = {};
  gl_renderer_fg_stats(&st);
  EXPECT_EQ(st.objects_replayed - st0.objects_replayed, 1u);
  EXPECT_EQ(st.object_triangles - st0.object_triangles, 2u);
  GlFgMove m[8];
  ASSERT_EQ(gl_renderer_fg_last_moves(m, 8), 6);
  EXPECT_EQ(m[0].source, 5000u);
  EXPECT_NEAR(m[0].other_x, 60.0f, 0.01f);
  EXPECT_FLOAT_EQ(m[0].base_x, 100.0f);
  EXPECT_NEAR(m[0].x, 80.0f, 0.01f);
  char json[4096];
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"objects_replayed\":" + std::to_string(st.objects_replayed) + ","),
            std::string::npos)
      << json;
}

// Two walls of columns reaching the screen's right edge, the upper at depth 200 and the
// lower at 400 (so the camera's 20 units a frame move them 20 and 10 pixels), coloured
// white and red in turn per column of cells.
void draw_walls(int top, int cam_x) {
  gr_set_draw_area(0, top, 319, top + 239);
  gr_set_draw_offset(0, top);
  gr_fill_rect(0, top, 320, 240, kBlue);
  for (int layer = 0; layer < 2; layer++) {
    const int z = layer ? 400 : 200, step = layer ? 80 : 40;
    auto vertex = [&](int i, int j, uint32_t *src, int32_t pos[3], int32_t *x, int32_t *y) {
      *src = 2000u + 100u * (uint32_t)layer + (uint32_t)(j * 9 + i);
      pos[0] = -4 * step + step * i + cam_x - 20, pos[1] = layer ? 30 * j : -120 + 30 * j, pos[2] = z;
      *x = 200 * pos[0] / z + 160, *y = top + 200 * pos[1] / z + 120;
    };
    draw_cells(8, vertex, 4);
  }
}

// The border the camera motion uncovers is put back from the real picture, as wide as
// the furthest its edge geometry moved in (and a pixel more), over the whole edge: with
// the warp's cells marked by the debug pattern, the near wall's 10 pixels make the right
// strip 10 columns wide on both walls, though the far wall moved only 5.
TEST_F(GlFrameGeneration, DepthReprojectionFillsTheUncoveredEdgeFromTheRealPicture) {
  psx_switch_override(PSX_SW_RP_DEBUG, "1");
  gl_renderer_set_frame_generation_method(1);
  const RpStats rp0 = gl_fg_rp_stats();
  draw_walls(0, 0);
  draw_walls(240, 20);
  ASSERT_EQ(present(0).size(), 1u);
  draw_walls(0, 40);
  const auto shown = present(240);
  psx_switch_restore(PSX_SW_RP_DEBUG);
  ASSERT_EQ(shown.size(), 2u);
  const auto patterned = [&](int x, int y) {
    const uint32_t b = shown[0][(size_t)y * s_w + x] & 0xFF;
    return b > 0x60 && b < 0xA0;
  };
  for (int y : {60, 150}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(patterned(300, y)) << "warped";
    EXPECT_TRUE(patterned(309, y)) << "warped";
    for (int x = 310; x < 320; x++) EXPECT_EQ(shown[0][(size_t)y * s_w + x], shown[1][(size_t)y * s_w + x]) << x;
  }
  EXPECT_EQ(gl_fg_rp_stats().edge_strips - rp0.edge_strips, 1u) << "the right one only";
}

// On the render thread the same: the camera sources come through the ring, the
// executor keeps the real picture, fits and warps. The status report is read all the
// while from another thread, as the debug server does (ThreadSanitizer checks it).
TEST_F(GlFrameGeneration, OnTheRenderThreadDepthReprojectionWarpsToo) {
  gl_renderer_set_frame_generation_method(1);
  ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
  const RpStats rp0 = gl_fg_rp_stats();
  std::atomic<bool> done{false};
  std::atomic<int> reports{0};
  std::thread reader([&] {
    char json[4096];
    while (!done.load()) reports += gl_renderer_fg_json(json, sizeof json) > 0;
  });
  draw_mesh(0, 0);
  draw_mesh(240, 20);
  present(0);
  draw_mesh(0, 40);
  const auto shown = present(240);
  done = true;
  reader.join();
  EXPECT_GT(reports.load(), 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(run_end(shown[1], 120, 90), 110) << "the real frame";
  EXPECT_EQ(run_end(shown[0], 120, 90), 105) << "halfway from 100 to 110";
  EXPECT_EQ(gl_fg_rp_stats().frames - rp0.frames, 1u);
  char json[4096];
  ASSERT_GT(gl_renderer_fg_json(json, sizeof json), 0);
  EXPECT_NE(std::string(json).find("\"reprojected\":" + std::to_string(gl_fg_rp_stats().frames) + ","),
            std::string::npos)
      << json;
  gl_renderer_render_thread_stop();
}

// A guest frame of a mesh across a wide surface (426 columns, the 4:3 picture at 53): 22
// (or cells + 1) x 7 camera-space points at depth 400 (projection 200, a screen x of X / 2 + 160) from
// screen x -70, beyond the left wide edge, to 350, in the right margin, the cells' columns
// white and red in turn (20 pixels wide), each vertex with its camera source; the camera
// has moved by cam_x.
// Drawn with the wide target of display base 0 engaged, so the margins hold the mesh.
void draw_wide_mesh(int top, int cam_x, int cells = 21) {
  gr_wide_set_target(0);
  gr_set_draw_area(0, top, 319, top + 239);
  gr_set_draw_offset(0, top);
  gr_fill_rect(0, top, 320, 240, kBlue);
  gr_wide_clear_margins(0, top, 240, kBlue, 3);
  auto vertex = [&](int i, int j, uint32_t *src, int32_t pos[3], int32_t *x, int32_t *y) {
    *src = 3000u + (uint32_t)(j * 22 + i);
    pos[0] = -460 + 40 * i + cam_x, pos[1] = -90 + 30 * j, pos[2] = 400;
    *x = pos[0] / 2 + 160, *y = top + pos[1] / 2 + 120;
  };
  draw_cells(cells, vertex);
}

// Depth reprojection on a wide surface, the window as wide as it (one window column per
// surface column): the camera moved 20 units (10 pixels) between the two real frames, and
// the in-between picture is the newer real wide picture warped halfway back, margins and
// all. The edges between the mesh's first two columns (wide columns 3 and 13 in the real
// frames) and between two columns in the right margin (383 and 393) lie halfway, at 8
// and 388; the centre's too. Directly and on the render thread; nothing is refused.
TEST_F(GlFrameGeneration, DepthReprojectionOnAWideSurfaceWarpsTheMarginsToo) {
  SDL_SetWindowSize(window_, 426, 240);
  gl_renderer_set_display_aspect(426, 240);
  for (const bool render_thread : {false, true}) {
    SCOPED_TRACE(render_thread ? "render thread" : "direct");
    ASSERT_NO_FATAL_FAILURE(start_wide_reprojection(render_thread));
    GlFgStats st0 = {}, st = {};
    gl_renderer_fg_stats(&st0);
    const RpStats rp0 = gl_fg_rp_stats();
    draw_wide_mesh(0, 0);
    draw_wide_mesh(240, 20);
    EXPECT_EQ(present_wide(0).size(), 1u);
    draw_wide_mesh(0, 40);
    const auto pics = present_wide(240);
    ASSERT_EQ(pics.size(), 2u) << "the in-between picture, then the real frame";
    ASSERT_EQ(s_w, 426);
    ASSERT_EQ(s_h, 240);
    EXPECT_EQ(run_end(pics[1], 120, 0), 13) << "the real frame";
    EXPECT_EQ(run_end(pics[0], 120, 0), 8) << "in the left margin, halfway from 3 to 13";
    EXPECT_EQ(run_end(pics[1], 120, 373), 393) << "the real frame's red cell in the right margin";
    EXPECT_EQ(run_end(pics[0], 120, 373), 388) << "in the right margin, halfway from 383 to 393";
    EXPECT_EQ(run_end(pics[0], 120, 163), 168) << "in the centre, halfway from 163 to 173";
    EXPECT_EQ(run_end(pics[0], 120, 358), 368) << "the 4:3 picture's edge is no view's border";
    EXPECT_EQ(run_end(pics[1], 120, 393), 413) << "the real frame's mesh ends in the right margin";
    EXPECT_EQ(run_end(pics[0], 120, 393), 413) << "its outline stays";
    EXPECT_EQ(pics[0][(size_t)120 * s_w + 413], 0x0000FFu);
    EXPECT_EQ(gl_fg_rp_stats().edge_strips - rp0.edge_strips, 0u) << "the mesh reaches past the wide edges";
    EXPECT_EQ(pics[0][(size_t)40 * s_w + 10], 0x0000FFu) << "the margin's clear stays";
    gl_renderer_fg_stats(&st);
    EXPECT_EQ(st.refused_wide - st0.refused_wide, 0u);
    EXPECT_EQ(st.generated - st0.generated, 1u);
    EXPECT_EQ(gl_fg_rp_stats().frames - rp0.frames, 1u);
    gl_renderer_render_thread_stop();
  }
}

// On a wide surface what moves by itself is redrawn where the wide picture has it, and
// the border the camera motion uncovers at the wide edge is put back: the mesh ends in
// the real frame 2 columns past the right wide edge and its camera moves it 10 pixels a
// frame, the square in front slides 40 (from 360 to 400, in the right margin). With the
// warp's cells marked by the debug pattern, the in-between picture has the square's left
// edge at 380 and the right strip of 4 columns (the edge moved 3 pixels in, and a pixel
// more) from the real picture, the columns before it warped.
TEST_F(GlFrameGeneration, DepthReprojectionOnAWideSurfaceRedrawsObjectsAndFillsTheEdge) {
  SDL_SetWindowSize(window_, 426, 240);
  gl_renderer_set_display_aspect(426, 240);
  psx_switch_override(PSX_SW_RP_DEBUG, "1");
  for (const bool render_thread : {false, true}) {
    SCOPED_TRACE(render_thread ? "render thread" : "direct");
    ASSERT_NO_FATAL_FAILURE(start_wide_reprojection(render_thread));
    GlFgStats st0 = {}, st = {};
    gl_renderer_fg_stats(&st0);
    const RpStats rp0 = gl_fg_rp_stats();
    draw_wide_mesh(0, -12, 22);
    gr_fill_rect(640, 0, 64, 64, 0x03E0);
    draw_object(0, 167);
    draw_wide_mesh(240, 8, 22);
    draw_object(240, 207);
    EXPECT_EQ(present_wide(0).size(), 1u);
    draw_wide_mesh(0, 28, 22);
    draw_object(0, 247);
    gr_wide_disable_target();  // the redraw engages the shown frame's wide surface itself
    const auto pics = present_wide(240);
    ASSERT_EQ(pics.size(), 2u);
    ASSERT_EQ(s_w, 426);
    EXPECT_EQ(first_green(pics[1], 130), 400) << "the real frame";
    EXPECT_EQ(first_green(pics[0], 130), 380) << "the square halfway from 360 to 400";
    const auto patterned = [&](int x, int y) {
      const uint32_t b = pics[0][(size_t)y * s_w + x] & 0xFF;
      return b > 0x60 && b < 0xA0;
    };
    for (int x = 360; x < 420; x++) EXPECT_TRUE(patterned(x, 90)) << x;
    for (int x = 422; x < 426; x++) EXPECT_EQ(pics[0][(size_t)90 * s_w + x], pics[1][(size_t)90 * s_w + x]) << x;
    EXPECT_EQ(gl_fg_rp_stats().edge_strips - rp0.edge_strips, 1u) << "the right one only";
    gl_renderer_fg_stats(&st);
    EXPECT_EQ(st.objects_replayed - st0.objects_replayed, 1u);
    EXPECT_EQ(st.object_triangles - st0.object_triangles, 2u);
    EXPECT_EQ(st.refused_wide - st0.refused_wide, 0u);
    gl_renderer_render_thread_stop();
  }
  psx_switch_restore(PSX_SW_RP_DEBUG);
}

// Why a new frame gets no pictures, in the status report: the first frame has none
// before it, a frame of another size than the one before is not paired (the text names
// both), and a frame drawn where another buffer is shown is not the one on screen.
TEST_F(GlFrameGeneration, UnpairedFramesSayWhy) {
  char json[4096];
  auto why = [&] {
    gl_renderer_fg_json(json, sizeof json);
    const std::string j = json;
    const size_t at = j.find("\"noplan_why\":\"");
    return at == std::string::npos ? std::string("(none)") : j.substr(at + 14, j.find('"', at + 14) - at - 14);
  };
  draw_frame(0, 100);
  draw_frame(240, 120);
  EXPECT_EQ(present(0).size(), 1u);
  EXPECT_EQ(why(), "older list invalid");
  draw_frame(0, 140);
  EXPECT_EQ(present(240).size(), 2u);
  EXPECT_EQ(why(), "");
  draw_frame(240, 160);
  EXPECT_EQ(present(0).size(), 2u);
  // The next frame in the upper buffer is 368 pixels wide.
  gr_set_draw_area(0, 0, 367, 239);
  gr_fill_rect(0, 0, 368, 240, kBlue);
  EXPECT_EQ(present(240).size(), 2u);
  draw_frame(240, 180);
  EXPECT_EQ(present(0).size(), 1u);
  EXPECT_EQ(why(), "display size changed 320x240@0,240 -> 368x240@0,0") << json;
  draw_frame(0, 200);
  EXPECT_EQ(present(240).size(), 1u);
  EXPECT_EQ(why(), "display size changed 368x240@0,0 -> 320x240@0,240") << json;
  // Shown again while the guest draws its next frame elsewhere: the same frame, no new one.
  EXPECT_EQ(present(0).size(), 1u);
  EXPECT_EQ(why(), "newer list is another buffer");
}
}  // namespace
