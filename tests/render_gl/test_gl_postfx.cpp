// Post effects on the window picture: bloom glows only over pixels the drawing code
// marked (additive primitives; an opaque draw over a mark ends it), generated frames
// reuse the bloom's reduced passes, too small a rectangle runs nothing, a user preset
// runs its shader from its own folder, and the settings' ranges.
#include <GL/gl.h>

#include <fstream>
#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"
#include "tests/support/test_support.h"

enum { WIN_W = 320, WIN_H = 240 };

class GlPostfx : public testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_NEED_DISPLAY();
    window_ = gl_test_open_reading(&host_, WIN_W, WIN_H);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    gl_renderer_set_bloom(0.0f);
    gl_renderer_set_post_aa(0);
    gl_renderer_set_post_shader(nullptr);
    gl_test_stop();
    gl_renderer_set_host(nullptr);
    if (window_) plat_sdl_destroy_window(window_);
  }
  // The display area 320 x 240 at VRAM (0, 0) shown 1:1.
  std::vector<uint32_t> present() {
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, WIN_W, WIN_H, 0, 1);
    return gl_test_shown();
  }
  SDL_Window *window_ = nullptr;
  PlatGlHost host_ = {};
};

static bool inside(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

TEST_F(GlPostfx, BloomOnlyOnMarkedPixels) {
  gl_renderer_set_bloom(2.0f);  // marking is on from here
  ASSERT_EQ(gl_bloom_marking(), 1);
  raster_gp0({0xE1000020});                             // semi-transparency mode 1: B + F
  raster_gp0({0x60C0C0C0, xy(20, 20), xy(100, 100)});   // opaque: unmarked
  raster_gp0({0x62C0C0C0, xy(180, 20), xy(100, 100)});  // additive: marked
  raster_gp0({0x62C0C0C0, xy(20, 140), xy(100, 80)});   // marked ...
  raster_gp0({0x60C0C0C0, xy(20, 140), xy(100, 80)});   // ... then drawn over opaquely
  BloomDebugStats before, stats;
  gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &before);
  const std::vector<uint32_t> bloomed = present();  // draws while marking
  gl_renderer_set_bloom(0.0f);
  const std::vector<uint32_t> plain = present();
  ASSERT_EQ(plain.size(), bloomed.size());
  EXPECT_GT(plain[70 * WIN_W + 230] & 0xFF, 0xB0u);
  EXPECT_GT(bloomed[70 * WIN_W + 230] & 0xFF, (plain[70 * WIN_W + 230] & 0xFF) + 8) << "the marked rectangle glows";
  for (int y = 0; y < WIN_H; y++)
    for (int x = 0; x < WIN_W; x++) {
      if (inside(x, y, 180, 20, 280, 120)) continue;
      ASSERT_EQ(bloomed[(size_t)y * WIN_W + x], plain[(size_t)y * WIN_W + x]) << x << "," << y;
    }
  gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &stats);
  EXPECT_EQ(stats.passes - before.passes, 1u);
  EXPECT_FLOAT_EQ(stats.strength, 0.0f);
  EXPECT_FLOAT_EQ(stats.threshold, 0.55f);
}

// A wide picture: an additive quad in the left margin (marked where the wide draw lands)
// glows, an opaque one in the right margin does not, and a batch wholly inside the 4:3
// centre is left to the fast path's copy from VRAM (counted, drawn once).
TEST_F(GlPostfx, WideMarginsGlowWhereTheirDrawsMarkedThem) {
  gl_renderer_set_display_aspect(16, 9);
  gr_wide_configure(426, 53);
  gr_wide_set_target(0);
  auto present_wide = [] {
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, WIN_H, 0), 1);
    return gl_test_shown();
  };
  auto scene = [] {
    gr_fill_rect(0, 0, 320, 240, 0);
    gr_wide_clear(0, 0, 240, 0);
    raster_gp0({0xE1000020});                                                          // mode 1: B + F
    raster_gp0({0x2AC0C0C0, xy(-40, 60), xy(10, 60), xy(-40, 120), xy(10, 120)});    // additive, into the left margin
    raster_gp0({0x28C0C0C0, xy(100, 60), xy(200, 60), xy(100, 120), xy(200, 120)});  // opaque, centre
    gr_fill_rect(0, 500, 8, 8, 0);                                                     // a batch of its own
    raster_gp0({0x28C0C0C0, xy(300, 60), xy(360, 60), xy(300, 120), xy(360, 120)});  // opaque, into the right margin
  };
  GlWideStats before{}, after{};
  gl_renderer_set_bloom(2.0f);
  gl_wide_stats(&before);
  scene();
  const std::vector<uint32_t> bloomed = present_wide();
  gl_wide_stats(&after);
  EXPECT_EQ(after.centre_skips - before.centre_skips, 1u) << "the centre quad";
  EXPECT_EQ(after.passes - before.passes, 2u) << "the two margin quads";
  gl_renderer_set_bloom(0.0f);
  scene();
  const std::vector<uint32_t> plain = present_wide();
  ASSERT_EQ(plain.size(), bloomed.size());
  int left = 0, right = 0;
  for (int y = 0; y < WIN_H; y++)
    for (int x = 0; x < WIN_W; x++) {
      const size_t i = (size_t)y * WIN_W + x;
      const bool differs = (bloomed[i] & 0xFF) > (plain[i] & 0xFF) + 3;
      if (x < WIN_W * 53 / 426) left += differs;
      if (x >= WIN_W * 373 / 426) right += differs;
    }
  EXPECT_GT(left, 50) << "the marked quad glows in the left margin";
  EXPECT_EQ(right, 0) << "the opaque one does not";
}

TEST_F(GlPostfx, GeneratedFramesReuseTheReducedPassesAndSmallRectsRunNothing) {
  gl_renderer_set_bloom(1.0f);
  raster_gp0({0xE1000020, 0x62C0C0C0, xy(100, 60), xy(80, 80)});
  present();
  BloomDebugStats before, after;
  gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &before);
  postfx_present(0, 0, 0, 0, WIN_W, WIN_H);  // a generated frame: only the composite runs
  gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &after);
  EXPECT_EQ(after.reused - before.reused, 7u);
  EXPECT_EQ(after.passes - before.passes, 1u);
  gl_renderer_set_bloom(0.0f);
  gl_renderer_set_post_aa(1);
  const uint64_t aa = gl_renderer_post_aa_passes();
  postfx_present(1, 1, 0, 0, 7, WIN_H);  // 7 pixels wide: nothing
  EXPECT_EQ(gl_renderer_post_aa_passes(), aa);
  postfx_present(1, 1, WIN_W - 20, 0, 100, WIN_H);  // clipped to 20 x 240: runs
  EXPECT_EQ(gl_renderer_post_aa_passes(), aa + 1);
  postfx_present(1, 0, 0, 0, WIN_W, WIN_H);  // anti-aliasing skips generated frames
  EXPECT_EQ(gl_renderer_post_aa_passes(), aa + 1);
}

TEST_F(GlPostfx, UserPresetRunsItsShaderFromItsFolder) {
  TempDir dir;
  std::ofstream(dir.file("invert.glsl")) << "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n";
  std::ofstream(dir.file("invert.pfx")) << "pfx 1\npass inv\nshader invert.glsl\ninput u_tex source\n";
  std::ofstream(dir.file("escape.pfx")) << "pfx 1\npass inv\nshader ../invert.glsl\ninput u_tex source\n";
  raster_gp0({0x60204080, xy(0, 0), xy(WIN_W, WIN_H)});
  const uint32_t plain = present()[1000];
  EXPECT_NE(plain, 0u);
  gl_renderer_set_post_shader(dir.file("invert.pfx").c_str());
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
  EXPECT_EQ(gl_bloom_marking(), 0);  // the preset reads no mask
  EXPECT_EQ(present()[1000], 0xFFFFFFu - plain);
  gl_renderer_set_post_shader(dir.file("escape.pfx").c_str());
  EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
  EXPECT_EQ(present()[1000], plain);  // refused: the picture as it is
}

TEST(GlPostfxSettings, RangesAndTheEnvironment) {
  struct {
    int mode, stored;
  } aa[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  for (auto c : aa) {
    EXPECT_EQ(gl_renderer_set_post_aa(c.mode), 1);
    EXPECT_EQ(gl_renderer_post_aa(), c.stored) << c.mode;
  }
  gl_renderer_set_post_aa(0);
  struct {
    const char *env;
    float arg, stored;
  } bloom[] = {{nullptr, 0.5f, 0.5f}, {nullptr, 3.0f, 2.0f}, {nullptr, -1.0f, 0.0f},
               {"5", 0.5f, 2.0f},     {"0.25", 1.0f, 0.25f}, {"", 0.75f, 0.75f}};
  for (auto c : bloom) {
    ScopedSwitch env(PSX_SW_BLOOM, c.env);
    gl_renderer_set_bloom(c.arg);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), c.stored) << (c.env ? c.env : "unset") << " " << c.arg;
    EXPECT_EQ(gl_bloom_marking(), c.stored > 0.0f);
  }
  gl_renderer_set_bloom(0.0f);
}
