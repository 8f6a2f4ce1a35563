// Presentation of the OpenGL renderer read back from the window at each swap: CPU frames
// letterboxed, cropped and on a short screen, the display area against the software
// picture (also when the frame was flushed before the pacer's wait), a wide surface shown
// whole, the skip of unchanged presents and what forces them, the hold image, the
// overlays, present shots (names confined to the screenshots folder, new files only,
// bursts), the present log and the picture settings, each of which reaches the window.
#include <GL/gl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"
#include "tests/support/test_support.h"

// The back buffer at each swap, rows bottom-up.
static std::vector<uint8_t> s_frame;
static int s_frame_w = 0, s_frame_h = 0, s_swaps = 0;

static bool capture_swap(SDL_Window *window) {
  plat_sdl_get_window_size_in_pixels(window, &s_frame_w, &s_frame_h);
  s_frame.assign((size_t)s_frame_w * s_frame_h * 3, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s_frame_w, s_frame_h, GL_RGB, GL_UNSIGNED_BYTE, s_frame.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  s_swaps++;
  return plat_sdl_gl_swap_window(window);
}

// The swapped window's pixel (x, y from the top) as 0xRRGGBB.
static uint32_t window_rgb(int x, int y) {
  const uint8_t *p = &s_frame[((size_t)(s_frame_h - 1 - y) * s_frame_w + x) * 3];
  return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}

class GlPresent : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override {
    gl_test_stop();
    gl_renderer_set_host(nullptr);
    gl_renderer_set_host_hooks(nullptr);
    if (window_) plat_sdl_destroy_window(window_);
  }
  void open(int w, int h, int scale = 1) {
    window_ = plat_sdl_gl_create_hidden_window("psxvarn present test", w, h);
    ASSERT_NE(window_, nullptr);
    host_ = plat_sdl_gl_host();
    host_.swap_window = capture_swap;
    gl_renderer_set_host(&host_);
    ASSERT_EQ(gl_test_start_on(window_, scale), 1);
    int dw = 0, dh = 0;
    plat_sdl_get_window_size_in_pixels(window_, &dw, &dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_invalidate_present();
    gl_renderer_present_probe_reset();
  }
  SDL_Window *window_ = nullptr;
  PlatGlHost host_ = {};
};

// A 320 x 240 display area of random words from `seed` (each up to `top`) at the origin.
static void upload_random_area(unsigned seed, int top) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> word(0, top);
  std::vector<uint16_t> vram(320 * 240);
  for (auto &p : vram) p = (uint16_t)word(rng);
  gr_vram_transfer_in(0, 0, 320, 240, vram.data());
}

// The software picture of the display area at the origin.
static std::vector<uint32_t> software_area() {
  std::vector<uint32_t> soft(320 * 240);
  gr_render_display(soft.data(), 320 * 4, 0, 0, 320, 240);
  return soft;
}

// A w x h BGRA frame from a function of the pixel.
template <class F>
static std::vector<uint32_t> frame(int w, int h, F &&f) {
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = 0xFF000000u | f(x, y);
  return px;
}

TEST(GlPresentFit, LetterboxShortFramesAndOverlayScale) {
  struct L {
    int w, h, num, den;
    GlRect want;
  } boxes[] = {{1280, 960, 4, 3, {0, 0, 1280, 960}},  {1280, 720, 4, 3, {160, 0, 960, 720}},
               {400, 200, 4, 3, {67, 0, 266, 200}},   {300, 400, 4, 3, {0, 87, 300, 225}},
               {1280, 720, 16, 9, {0, 0, 1280, 720}}, {1920, 1080, 4, 3, {240, 0, 1440, 1080}}};
  for (const L &b : boxes) {
    GlRect r = gl_letterbox(b.w, b.h, b.num, b.den);
    EXPECT_EQ(r.x, b.want.x) << b.w << "x" << b.h;
    EXPECT_EQ(r.y, b.want.y) << b.w << "x" << b.h;
    EXPECT_EQ(r.w, b.want.w) << b.w << "x" << b.h;
    EXPECT_EQ(r.h, b.want.h) << b.w << "x" << b.h;
  }
  // One threshold: every frame of fewer than 240 lines takes its share of 240 lines.
  struct S {
    int height, h, y;
  } shorts[] = {{224, 896, 32}, {191, 764, 98}, {1, 4, 478}, {239, 956, 2}, {240, 960, 0}, {480, 960, 0}, {0, 960, 0}};
  for (const S &c : shorts) {
    GlRect r = gl_short_frame_rect(GlRect{0, 0, 1280, 960}, c.height);
    EXPECT_EQ(r.h, c.h) << c.height;
    EXPECT_EQ(r.y, c.y) << c.height;
    EXPECT_EQ(r.w, 1280);
  }
  struct O {
    int h, scale, margin;
  } overlays[] = {{479, 1, 8}, {1080, 2, 16}, {4320, 8, 64}, {10000, 8, 64}, {0, 1, 8}};
  for (const O &o : overlays) {
    EXPECT_EQ(gl_overlay_layout(o.h).scale, o.scale) << o.h;
    EXPECT_EQ(gl_overlay_layout(o.h).margin, o.margin) << o.h;
  }
}

TEST_F(GlPresent, CpuFrameIsLetterboxed) {
  open(400, 200);
  auto px = frame(320, 240, [](int x, int) { return x < 160 ? 0xFF0000u : 0x0000FFu; });
  gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
  ASSERT_EQ(s_frame_w, 400);
  for (int y : {0, 100, 199}) {
    EXPECT_EQ(window_rgb(66, y), 0u) << y;
    EXPECT_EQ(window_rgb(67, y), 0xFF0000u) << y;
    EXPECT_EQ(window_rgb(190, y), 0xFF0000u) << y;
    EXPECT_EQ(window_rgb(210, y), 0x0000FFu) << y;
    EXPECT_EQ(window_rgb(332, y), 0x0000FFu) << y;
    EXPECT_EQ(window_rgb(333, y), 0u) << y;
  }
  GlPresentEntry e;
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
  EXPECT_EQ(e.path, GL_PRESENT_CPU);
  EXPECT_EQ(e.src_w, 320);
  EXPECT_EQ(e.src_h, 240);
  EXPECT_EQ(e.dst_x, 67);
  EXPECT_EQ(e.dst_w, 266);
  EXPECT_EQ(e.dst_h, 200);
}

TEST_F(GlPresent, CpuFrameIsCropped) {
  open(400, 300);
  auto px = frame(320, 240, [](int x, int) { return x < 256 ? 0x00FF00u : 0xFFFFFFu; });
  gl_renderer_present(px.data(), 320, 240, 0, 1, 256);
  for (int y : {0, 150, 299}) {
    EXPECT_EQ(window_rgb(0, y), 0x00FF00u);
    EXPECT_EQ(window_rgb(319, y), 0x00FF00u);
    EXPECT_EQ(window_rgb(320, y), 0u);
    EXPECT_EQ(window_rgb(399, y), 0u);
  }
  for (size_t i = 0; i < s_frame.size(); i += 3) ASSERT_FALSE(s_frame[i] == 255 && s_frame[i + 2] == 255) << i / 3;
  // A crop of 0 or of the whole width is none.
  for (int crop : {0, 320, 400}) {
    gl_renderer_present(px.data(), 320, 240, 0, 1, crop);
    EXPECT_EQ(window_rgb(399, 150), 0xFFFFFFu) << crop;
  }
}

// A 224-line frame keeps its share of a 240-line screen, pixel for pixel in a window of
// the frame's width.
TEST_F(GlPresent, ShortFrameTakesItsShareOfTheScreen) {
  open(320, 240);
  std::mt19937 rng(4);
  std::uniform_int_distribution<uint32_t> rgb(0, 0xFFFFFF);
  auto px = frame(320, 224, [&](int, int) { return rgb(rng); });
  gl_renderer_present(px.data(), 320, 224, 0, 1, 0);
  for (int x = 0; x < 320; x += 7) {
    for (int y = 0; y < 8; y++) ASSERT_EQ(window_rgb(x, y), 0u) << x << "," << y;
    for (int y = 232; y < 240; y++) ASSERT_EQ(window_rgb(x, y), 0u) << x << "," << y;
  }
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(window_rgb(x, y + 8), px[(size_t)y * 320 + x] & 0xFFFFFF) << x << "," << y;
}

// The display area presented at 1x in a window of its size is the software picture.
TEST_F(GlPresent, DisplayAreaIsTheSoftwarePicture) {
  open(320, 240);
  upload_random_area(6, 0xFFFF);
  raster_gp0({0xE1000020, 0x627F0000 | 0x001010, xy(20, 20), xy(100, 80)});  // GL drawing over it
  const std::vector<uint32_t> soft = software_area();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(window_rgb(x, y), soft[(size_t)y * 320 + x] & 0xFFFFFF) << x << "," << y;
}

// Before the pacer's wait the frame's queued drawing goes to the GL (nothing shown yet,
// no batch left queued), and the present after it shows the software picture.
TEST_F(GlPresent, FrameFlushedBeforeTheWaitIsPresentedWhole) {
  const struct {
    const char *what;
    void (*draw)();
  } cases[] = {
      {"flat triangle", [] { gr_draw_flat_triangle(30, 30, 200, 40, 60, 190, 0x7C1F); }},
      {"textured sprite", [] {
         gr_set_color_modulation(128, 128, 128, 1);
         gr_draw_textured_rect(40, 50, 64, 64, 0, 0, 0, 0, 2 << 7);
       }},
  };
  for (const auto &c : cases) {
    open(320, 240);
    upload_random_area(9, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    c.draw();
    ASSERT_GT(gl_flat_batch_info().n + gl_tex_batch_count(), 0) << c.what;
    const int swaps = s_swaps;
    gl_renderer_flush_frame();
    EXPECT_EQ(gl_flat_batch_info().n + gl_tex_batch_count(), 0) << c.what;
    EXPECT_EQ(s_swaps, swaps) << c.what;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_swaps, swaps + 1) << c.what;
    const std::vector<uint32_t> soft = software_area();  // reading VRAM draws what is queued
    int differ = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) differ += window_rgb(x, y) != (soft[(size_t)y * 320 + x] & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << c.what;
    TearDown();
    window_ = nullptr;
  }
}

// A surface at 2x shown in a window twice the display's size: every window pixel is its
// VRAM pixel's colour. At 4x in the same window the picture is shrunk by 2 and resolved
// over each block (all one colour here), so it is the same picture.
TEST_F(GlPresent, DisplayAreaAtHigherScalesFillsTheWindow) {
  for (int scale : {2, 4}) {
    open(640, 480, scale);
    upload_random_area(8, 0x7FFF);
    const std::vector<uint32_t> soft = software_area();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    for (int y = 0; y < 480; y += 3)
      for (int x = 0; x < 640; x += 3)
        ASSERT_EQ(window_rgb(x, y), soft[(size_t)(y / 2) * 320 + x / 2] & 0xFFFFFF) << scale << ": " << x << "," << y;
    gl_test_stop();
    plat_sdl_destroy_window(window_);
    window_ = nullptr;
  }
}

// A surface shown much smaller than it is (4x in a window of 2/5 the display's size) is
// resolved over each window pixel's area: every pixel is near the mean of the VRAM pixels
// under it, where one filtered sample at its centre would take two or four of them.
TEST_F(GlPresent, ShrunkSurfaceIsResolvedOverEachWindowPixelsArea) {
  open(128, 96, 4);
  upload_random_area(9, 0x7FFF);
  const std::vector<uint32_t> soft = software_area();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  int near = 0;
  for (int y = 0; y < 96; y++)
    for (int x = 0; x < 128; x++) {
      // The window pixel covers VRAM [2.5x, 2.5x + 2.5) x [2.5y, 2.5y + 2.5): whole and half pixels.
      double sum[3] = {}, area = 0;
      for (int v = (5 * y) / 2; v < (5 * y + 5 + 1) / 2; v++)
        for (int u = (5 * x) / 2; u < (5 * x + 5 + 1) / 2; u++) {
          const double wu = std::min(u + 1.0, 2.5 * x + 2.5) - std::max((double)u, 2.5 * x);
          const double wv = std::min(v + 1.0, 2.5 * y + 2.5) - std::max((double)v, 2.5 * y);
          const uint32_t c = soft[(size_t)v * 320 + u];
          for (int k = 0; k < 3; k++) sum[k] += wu * wv * (double)(c >> (8 * k) & 0xFF);
          area += wu * wv;
        }
      const uint32_t got = window_rgb(x, y);
      bool close = true;
      for (int k = 0; k < 3; k++) close = close && std::fabs((double)(got >> (8 * k) & 0xFF) - sum[k] / area) <= 24.0;
      near += close;
    }
  EXPECT_GT(near, 128 * 96 * 9 / 10);
}

// Each picture setting changes what the window shows, on the display area's path and on
// a CPU frame's: the plain present program (none of them) stands in only while all are
// off.
TEST_F(GlPresent, EachPictureSettingChangesTheWindow) {
  open(640, 480);
  std::vector<uint16_t> stripes(320 * 240);
  for (size_t i = 0; i < stripes.size(); i++) stripes[i] = i & 1 ? 0x2010 : 0x3DEF;  // mid colours: gamma moves them
  gr_vram_transfer_in(0, 0, 320, 240, stripes.data());
  const auto px = frame(320, 240, [](int x, int) { return x & 1 ? 0x204080u : 0x808080u; });
  struct Setting {
    const char *what;
    bool cpu;
    void (*set)(int on);
  } settings[] = {
      {"scanlines", false, [](int on) { gl_renderer_set_scanlines(on, 1.0f); }},
      {"gamma", false, [](int on) { gl_renderer_set_post_gamma(on ? 2.2f : 1.0f); }},
      {"scanlines", true, [](int on) { gl_renderer_set_scanlines(on, 1.0f); }},
      {"gamma", true, [](int on) { gl_renderer_set_post_gamma(on ? 2.2f : 1.0f); }},
      {"bicubic", true, [](int on) { gl_renderer_set_fmv_filter(on ? 3 : 1); }},  // against bilinear
      {"chroma smoothing", true,
       [](int on) {
         gl_renderer_set_fmv_chroma_smoothing(on);
         gl_renderer_note_present_depth24(on);
       }},
  };
  for (const Setting &c : settings) {
    auto shown = [&](int on) {
      c.set(on);
      gl_renderer_invalidate_present();
      if (c.cpu)
        gl_renderer_present(px.data(), 320, 240, 1, 1, 0);
      else
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
      return s_frame;
    };
    const std::vector<uint8_t> off = shown(0);
    EXPECT_TRUE(shown(1) != off) << c.what << (c.cpu ? " on a CPU frame" : "");
    EXPECT_TRUE(shown(0) == off) << c.what << (c.cpu ? " on a CPU frame" : "");
  }
  gl_renderer_set_fmv_filter(0);
}

TEST_F(GlPresent, UnchangedPresentsAreSkipped) {
  open(320, 240);
  uint64_t skips = 0, swaps = 0, marks = 0;
  int forced = 0;
  for (int i = 0; i < 8; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // forced after invalidation
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  EXPECT_EQ(skips, 0u);
  EXPECT_EQ(swaps, 8u);
  EXPECT_EQ(forced, 0);
  const int swaps_before = s_swaps;
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before);                           // nothing changed: skipped
  gr_draw_flat_triangle(400, 400, 410, 400, 400, 410, 0x1F);  // outside the display area
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before);
  gr_draw_flat_triangle(10, 10, 20, 10, 10, 20, 0x1F);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before + 1);
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);
  EXPECT_EQ(gl_renderer_present_rect_dirty(400, 400, 1, 1), 1);
  gl_renderer_present_vram(0, 2, 320, 240, 0, 1);  // another rectangle
  EXPECT_EQ(s_swaps, swaps_before + 2);
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  EXPECT_EQ(skips, 2u);
  EXPECT_EQ(swaps, 2u);
  EXPECT_GE(marks, 2u);
  // The overlays and vsync each ask for every present.
  static int needs = 0, owns = 0;
  GlHostHooks hooks = {};
  hooks.osd_needs_present = [] { return needs; };
  hooks.vsync_owns_cadence = [] { return owns; };
  gl_renderer_set_host_hooks(&hooks);
  gl_renderer_present_vram(0, 2, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before + 2);
  needs = 1;
  gl_renderer_present_vram(0, 2, 320, 240, 0, 1);
  needs = 0, owns = 1;
  gl_renderer_present_vram(0, 2, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before + 4);
  owns = 0;
  // Invalidation and a gamma change force presents.
  gl_renderer_invalidate_present();
  for (int i = 0; i < 9; i++) gl_renderer_present_vram(0, 2, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before + 12);
  gl_renderer_set_post_gamma(1.5f);
  for (int i = 0; i < 3; i++) gl_renderer_present_vram(0, 2, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before + 14);
  gl_renderer_set_post_gamma(1.5f);  // the gamma in force: nothing forced
  gl_renderer_present_vram(0, 2, 320, 240, 0, 1);
  EXPECT_EQ(s_swaps, swaps_before + 14);
  gl_renderer_set_post_gamma(1.0f);
}

// The wide surface of a display base shown whole at the display aspect: its margins as
// cleared, its centre the display area of VRAM. No surface for the base: 0, nothing
// drawn (the caller shows the frame another way). Unchanged rows are not presented again;
// a clear of the margins' rows is.
TEST_F(GlPresent, WideSurfaceIsShownWholeAtTheDisplayAspect) {
  open(640, 360);
  gl_renderer_set_display_aspect(16, 9);
  gl_renderer_invalidate_present();
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "no wide surfaces yet";
  gr_wide_configure(424, 52);
  gr_wide_set_target(0);
  gr_wide_clear(0, 0, 240, 0x001F);  // red over the whole width
  gr_wide_disable_target();
  gr_fill_rect(0, 0, 320, 240, 0x7C00);  // a blue display area
  const int swaps_before = s_swaps;
  EXPECT_EQ(gl_renderer_present_wide_fbo(512, 0, 240, 0), 0) << "no surface for that base";
  EXPECT_EQ(s_swaps, swaps_before);
  ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(s_swaps, swaps_before + 1);
  auto red = [](uint32_t c) { return (c >> 16) >= 0xC0 && (c & 0xFFFF) == 0; };
  auto blue = [](uint32_t c) { return (c & 0xFF) >= 0xC0 && (c >> 8) == 0; };
  for (int y : {2, 180, 357}) {
    EXPECT_TRUE(red(window_rgb(3, y))) << std::hex << window_rgb(3, y);
    EXPECT_TRUE(red(window_rgb(636, y))) << std::hex << window_rgb(636, y);
    EXPECT_TRUE(blue(window_rgb(320, y))) << std::hex << window_rgb(320, y);
    EXPECT_TRUE(blue(window_rgb(90, y))) << "the centre starts 52 of 424 columns in";
    EXPECT_TRUE(red(window_rgb(70, y)));
  }
  GlPresentEntry e;
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
  EXPECT_EQ(e.path, GL_PRESENT_WIDE);
  EXPECT_EQ(e.src_w, 424);
  EXPECT_EQ(e.src_h, 240);
  EXPECT_EQ(e.dst_w, 640);
  EXPECT_EQ(e.dst_h, 360);
  for (int i = 0; i < 8; i++) gl_renderer_present_wide_fbo(0, 0, 240, 0);  // the forced presents
  const int forced_done = s_swaps;
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(s_swaps, forced_done) << "unchanged: skipped";
  gr_wide_clear_margins(0, 100, 10, 0x03E0, 3);
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(s_swaps, forced_done + 1) << "the margins' rows changed";
  EXPECT_TRUE((window_rgb(3, 157) >> 8 & 0xFF) >= 0xC0) << "green margins there: " << std::hex << window_rgb(3, 157);
  EXPECT_TRUE(blue(window_rgb(320, 157))) << "the centre is VRAM's";
}

TEST_F(GlPresent, BlankAndHeldPictures) {
  open(320, 240);
  EXPECT_EQ(gl_renderer_present_hold_last(), 0);  // nothing held
  auto px = frame(320, 240, [](int x, int y) { return (uint32_t)(x * 0x10001 + y * 0x100); });
  gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
  const std::vector<uint8_t> shown = s_frame;
  gl_renderer_present_blank();
  for (uint8_t b : s_frame) ASSERT_EQ(b, 0);
  GlPresentEntry e;
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
  EXPECT_EQ(e.path, GL_PRESENT_BLANK);
  EXPECT_EQ(e.dst_w, 320);
  const uint64_t records = gl_renderer_pres_total();
  gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
  EXPECT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(s_frame, shown);
  EXPECT_EQ(gl_renderer_pres_total(), records + 1);  // re-presenting writes no record
  gl_renderer_invalidate_present();
  EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// Presents make no copy of the window for the held picture: the first re-present draws the
// last picture again and copies it once; a new present takes its place.
TEST_F(GlPresent, HeldPictureIsCopiedOnlyWhenHeld) {
  open(320, 240);
  auto red = [](uint32_t c) { return (c >> 16 & 0xFF) >= 0xC0 && (c & 0xFF) < 0x40; };
  auto blue = [](uint32_t c) { return (c & 0xFF) >= 0xC0 && (c >> 16 & 0xFF) < 0x40; };
  const uint64_t copies = gl_renderer_present_hold_copies();
  gr_fill_rect(0, 0, 320, 240, 0x001F);
  for (int i = 0; i < 10; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  auto px = frame(320, 240, [](int, int) { return 0xFF00FF00u; });
  gl_renderer_present(px.data(), 320, 240, 0, 1, 0);
  gr_fill_rect(0, 0, 320, 240, 0x001F);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(gl_renderer_present_hold_copies(), copies) << "presents copy nothing";
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_TRUE(red(window_rgb(160, 120))) << std::hex << window_rgb(160, 120);
  EXPECT_EQ(gl_renderer_present_hold_copies(), copies + 1);
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_TRUE(red(window_rgb(160, 120)));
  EXPECT_EQ(gl_renderer_present_hold_copies(), copies + 1) << "held once, copied once";
  gr_fill_rect(0, 0, 320, 240, 0x7C00);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_TRUE(blue(window_rgb(160, 120))) << std::hex << window_rgb(160, 120);
  EXPECT_EQ(gl_renderer_present_hold_copies(), copies + 2);
}

// Overlays are drawn over the picture and never into the held image.
TEST_F(GlPresent, OverlaysAreDrawnInTheirPlaces) {
  open(640, 480);
  static std::vector<uint32_t> osd(20 * 10, 0xFF00FF00u), volume(6 * 40, 0xFFFF0000u), menu;
  static std::vector<uint32_t> strip(64 * 16, 0xFF0000FFu);
  static int menu_on = 0, done = 0;
  GlHostHooks hooks = {};
  hooks.osd_image = [](const uint32_t **p, int *w, int *h) {
    *p = osd.data(), *w = 20, *h = 10;
    return 1;
  };
  hooks.volume_image = [](const uint32_t **p, int *w, int *h) {
    *p = volume.data(), *w = 6, *h = 40;
    return 1;
  };
  hooks.rewind_image = [](const uint32_t **p, int *w, int *h) {
    *p = strip.data(), *w = 64, *h = 16;
    return 1;
  };
  hooks.rewind_slide = [] { return 0.5f; };
  hooks.menu_image = [](const uint32_t **p, int *w, int *h) {
    menu.assign(4 * 4, 0xFF808080u);
    *p = menu.data(), *w = 4, *h = 4;
    return menu_on;
  };
  hooks.osd_present_done = [] { done++; };
  gl_renderer_set_host_hooks(&hooks);
  gl_renderer_present_blank();
  EXPECT_EQ(window_rgb(8, 8), 0x00FF00u);
  EXPECT_EQ(window_rgb(27, 17), 0x00FF00u);
  EXPECT_EQ(window_rgb(28, 8), 0u);
  EXPECT_EQ(window_rgb(7, 8), 0u);
  EXPECT_EQ(window_rgb(640 - 8 - 1, 240), 0xFF0000u);  // volume bar: right edge, centred
  EXPECT_EQ(window_rgb(640 - 8 - 6, 220), 0xFF0000u);
  EXPECT_EQ(window_rgb(640 - 8 - 7, 240), 0u);
  EXPECT_EQ(window_rgb(640 - 8 - 1, 199), 0u);
  // The rewind strip (16 rows: 16 x 480 < 3840) half slid in: its top 8 rows from the
  // bottom edge, the whole strip squeezed into them.
  EXPECT_EQ(window_rgb(300, 480 - 8), 0x0000FFu);
  EXPECT_EQ(window_rgb(300, 479), 0x0000FFu);
  EXPECT_EQ(window_rgb(300, 480 - 9), 0u);
  EXPECT_EQ(done, 1);
  menu_on = 1;
  gl_renderer_present_blank();
  EXPECT_EQ(window_rgb(8, 8), 0x808080u);
  EXPECT_EQ(window_rgb(600, 400), 0x808080u);
  menu_on = 0;
  gl_renderer_set_host_hooks(nullptr);
  EXPECT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(window_rgb(8, 8), 0u);  // the held picture has no overlays
}

// ---- Present shots ----

static std::string s_shot_name, s_shot_folder;
static int s_shot_pending = 0, s_shot_results = 0, s_shot_ok = -1;

static void request_shot(const std::string &name) {
  s_shot_name = name;
  s_shot_pending = 1;
}

// Shots go into `dir`, requested and reported through the test's hooks.
static void shot_hooks(const TempDir &dir) {
  gl_renderer_set_screenshot_dir(dir.path().c_str());
  s_shot_folder.clear();
  GlHostHooks hooks = {};
  hooks.shot_take = [](char *folder, int folder_size, char *name, int name_size) {
    if (!s_shot_pending) return 0;
    s_shot_pending = 0;
    std::snprintf(folder, (size_t)folder_size, "%s", s_shot_folder.c_str());
    std::snprintf(name, (size_t)name_size, "%s", s_shot_name.c_str());
    return 1;
  };
  hooks.shot_done = [](int ok) {
    s_shot_results++;
    s_shot_ok = ok;
  };
  gl_renderer_set_host_hooks(&hooks);
  s_shot_results = 0;
  s_shot_ok = -1;
}

// The PNG file as 0xRRGGBB pixels, top row first; empty when it does not decode.
static std::vector<uint32_t> decode_png(const std::string &path, int *w, int *h) {
  int n = 0;
  uint8_t *rgb = stbi_load(path.c_str(), w, h, &n, 3);
  if (!rgb) return {};
  std::vector<uint32_t> out((size_t)*w * *h);
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint32_t)rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
  stbi_image_free(rgb);
  return out;
}

static void expect_shot_is_window(const std::string &path) {
  int w = 0, h = 0;
  std::vector<uint32_t> png = decode_png(path, &w, &h);
  ASSERT_EQ(w, s_frame_w) << path;
  ASSERT_EQ(h, s_frame_h) << path;
  for (int y = 0; y < h; y += 3)
    for (int x = 0; x < w; x += 3) ASSERT_EQ(png[(size_t)y * w + x], window_rgb(x, y)) << x << "," << y;
}

TEST_F(GlPresent, ShotsAreNewPngFilesInTheFolder) {
  for (int size : {1, 2}) {
    const int w = size == 1 ? 1 : 1024, h = size == 1 ? 1 : 768;
    open(w, h);
    TempDir dir;
    shot_hooks(dir);
    auto px = frame(320, 240, [](int x, int y) { return (uint32_t)(x << 16 | y << 8 | (x ^ y)); });
    request_shot("shot.png");
    gl_renderer_present(px.data(), 320, 240, 1, 1, 0);
    EXPECT_EQ(s_shot_results, 1);
    EXPECT_EQ(s_shot_ok, 1);
    expect_shot_is_window(dir.file("shot.png"));
    gl_test_stop();
    plat_sdl_destroy_window(window_);
    window_ = nullptr;
  }
}

TEST_F(GlPresent, ShotsNeverLeaveTheFolderOrReplaceAFile) {
  open(64, 48);
  TempDir dir, outside;
  std::filesystem::create_directory(dir.file("sub"));
  shot_hooks(dir);
  {
    std::ofstream keep(dir.file("taken.png"));
    keep << "kept";
  }
  ASSERT_EQ(::symlink(outside.file("target.png").c_str(), dir.file("link.png").c_str()), 0);
  const std::string absolute = outside.file("abs.png");
  for (const std::string &name :
       {std::string("../escape.png"), absolute, std::string("sub/inner.png"), std::string(".."), std::string(""),
        std::string("taken.png"), std::string("link.png")}) {
    request_shot(name);
    gl_renderer_present_blank();
    EXPECT_EQ(s_shot_ok, 0) << name;
  }
  EXPECT_EQ(s_shot_results, 7);
  EXPECT_FALSE(std::filesystem::exists(dir.file("../escape.png")));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  EXPECT_FALSE(std::filesystem::exists(dir.file("sub/inner.png")));
  EXPECT_FALSE(std::filesystem::exists(outside.file("target.png")));  // the link was not followed
  std::ifstream kept(dir.file("taken.png"));
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  // Nothing half-written is left behind.
  int files = 0;
  for (auto &entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  // Without a folder no shot is written.
  gl_renderer_set_screenshot_dir("");
  request_shot("fine.png");
  gl_renderer_present_blank();
  EXPECT_EQ(s_shot_ok, 0);
}

// A host that names the folder (an incident's session folder) gets its shot there, under
// the same rules: a new file with a bare name.
TEST_F(GlPresent, ShotsGoIntoTheFolderTheHostNames) {
  open(64, 48);
  TempDir screenshots, session;
  shot_hooks(screenshots);
  s_shot_folder = session.path();
  const struct {
    std::string name;
    int ok;
  } cases[] = {{"incident-1.png", 1}, {"incident-1.png", 0}, {"../incident-2.png", 0}};
  for (const auto &c : cases) {
    request_shot(c.name);
    gl_renderer_present_blank();
    EXPECT_EQ(s_shot_ok, c.ok) << c.name;
  }
  EXPECT_EQ(s_shot_results, 3);
  int w = 0, h = 0;
  EXPECT_FALSE(decode_png(session.file("incident-1.png"), &w, &h).empty());
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_TRUE(std::filesystem::is_empty(screenshots.path()));
  s_shot_folder.clear();
}

TEST_F(GlPresent, BurstsCaptureConsecutivePresents) {
  open(64, 48);
  TempDir dir;
  shot_hooks(dir);
  {
    ScopedSwitch burst(PSX_SW_PRESENT_SHOT_BURST, "3");
    request_shot("burst");
    for (uint32_t c : {0x102030u, 0x405060u, 0x708090u, 0xA0B0C0u}) {
      auto px = frame(64, 48, [&](int, int) { return c; });
      gl_renderer_present(px.data(), 64, 48, 0, 1, 0);
    }
  }
  EXPECT_EQ(s_shot_results, 1);
  EXPECT_EQ(s_shot_ok, 1);
  const uint32_t want[3] = {0x102030u, 0x405060u, 0x708090u};
  for (int i = 0; i < 3; i++) {
    int w = 0, h = 0;
    char name[64];
    std::snprintf(name, sizeof name, "burst_%02d_r_f0.png", i);
    std::vector<uint32_t> png = decode_png(dir.file(name), &w, &h);
    ASSERT_EQ(w, 64) << name;
    EXPECT_EQ(png[(size_t)24 * 64 + 32], want[i]) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("burst_03_r_f0.png")));
  // Text, zero and negative lengths are no burst; 300 is 240.
  for (const char *value : {"x", "0", "-4"}) {
    ScopedSwitch burst(PSX_SW_PRESENT_SHOT_BURST, value);
    request_shot(std::string("one_") + (value[0] == '-' ? "neg" : value) + ".png");
    gl_renderer_present_blank();
    EXPECT_EQ(s_shot_ok, 1) << value;
  }
  {
    ScopedSwitch burst(PSX_SW_PRESENT_SHOT_BURST, "300");
    request_shot("long");
    const int results = s_shot_results;
    for (int i = 0; i < 239; i++) gl_renderer_present_blank();
    EXPECT_EQ(s_shot_results, results);
    gl_renderer_present_blank();
    EXPECT_EQ(s_shot_results, results + 1);
    EXPECT_EQ(s_shot_ok, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("long_239_r_f0.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("long_240_r_f0.png")));
  }
}

// A window resized during a burst ends it: the images taken are written and the burst is
// reported as failed.
TEST_F(GlPresent, ResizedWindowEndsABurst) {
  open(64, 48);
  TempDir dir;
  shot_hooks(dir);
  ScopedSwitch burst(PSX_SW_PRESENT_SHOT_BURST, "4");
  request_shot("cut");
  gl_renderer_present_blank();
  gl_renderer_present_blank();
  static int grow = 0;
  host_.window_size_in_pixels = [](SDL_Window *w, int *pw, int *ph) {
    const bool ok = plat_sdl_get_window_size_in_pixels(w, pw, ph);
    *pw += grow;
    return ok;
  };
  grow = 8;
  gl_renderer_present_blank();
  grow = 0;
  EXPECT_EQ(s_shot_results, 1);
  EXPECT_EQ(s_shot_ok, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("cut_00_r_f0.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("cut_01_r_f0.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("cut_02_r_f0.png")));
}

TEST_F(GlPresent, SettingsAndLog) {
  open(64, 48);
  EXPECT_EQ(gl_renderer_set_display_aspect(16, 0), 4);
  EXPECT_EQ(gl_renderer_set_display_aspect(16, 9), 16);
  gl_renderer_set_display_aspect(4, 3);
  struct G {
    float in, out;
  } gammas[] = {{1.004f, 1.0f}, {NAN, 1.0f}, {5.0f, 3.0f}, {0.1f, 0.5f}, {2.2f, 2.2f}};
  for (const G &g : gammas) {
    gl_renderer_set_post_gamma(g.in);
    EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), g.out) << g.in;
  }
  gl_renderer_set_post_gamma(1.0f);
  float strength = 0;
  gl_renderer_set_scanlines(1, 7.0f);
  EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
  EXPECT_FLOAT_EQ(strength, 1.0f);
  gl_renderer_set_scanlines(0, -1.0f);
  EXPECT_EQ(gl_renderer_get_scanlines(&strength), 0);
  EXPECT_FLOAT_EQ(strength, 0.0f);
  gl_renderer_set_fmv_filter(2);
  gl_renderer_set_fmv_filter(9);  // ignored
  EXPECT_EQ(gl_renderer_set_fmv_chroma_smoothing(5), 1);
  gl_renderer_note_present_depth24(1);
  const uint64_t chroma = gl_renderer_fmv_chroma_frames();
  auto px = frame(32, 24, [](int x, int) { return (uint32_t)x * 0x070707u; });
  gl_renderer_present(px.data(), 32, 24, 1, 1, 0);
  EXPECT_EQ(gl_renderer_fmv_chroma_frames(), chroma + 1);
  gl_renderer_note_present_depth24(0);
  gl_renderer_set_fmv_chroma_smoothing(0);
  gl_renderer_set_fmv_filter(0);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
  const uint8_t bezel[4] = {255, 0, 0, 255};
  EXPECT_EQ(gl_renderer_set_bezel(bezel, 1, 1), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 1);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // 64 x 48 is 4:3: the bezel stays hidden
  EXPECT_EQ(window_rgb(0, 0), 0u);
  gl_renderer_set_display_aspect(1, 1);
  const int swaps = s_swaps;
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(s_swaps, swaps + 1);
  EXPECT_EQ(window_rgb(0, 24), 0xFF0000u);  // beside the square picture
  EXPECT_EQ(window_rgb(8, 24), 0u);
  gl_renderer_set_display_aspect(4, 3);
  gl_renderer_set_bezel(nullptr, 0, 0);
  // The log keeps the last 4,096 presents.
  const uint64_t total = gl_renderer_pres_total();
  GlPresentEntry e;
  ASSERT_EQ(gl_renderer_pres_get(total - 1, &e), 1);
  EXPECT_EQ(e.path, GL_PRESENT_VRAM);
  EXPECT_EQ(e.src_w, 320);
  EXPECT_EQ(gl_renderer_pres_get(total, &e), 0);
  host_.swap_window = [](SDL_Window *) { return true; };  // 4,097 presents: no need to see them
  for (int i = 0; i < 4097; i++) gl_renderer_present_blank();
  EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 4097, &e), 0);
  EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 4096, &e), 1);
}
