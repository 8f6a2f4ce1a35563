// Temporal frame blending on a fake clock: each guest frame's interval is shown in slots
// at the target rate, each the blend of the two newest frames at its scheduled weight;
// flip-aware blending spreads the weights over the VBlanks a guest frame lasts; hold
// mode shows the current frame; the configuration's ranges.
#include <GL/gl.h>

#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/render_gl/gl_test_support.h"

enum { WIN_W = 320, WIN_H = 240 };

// Nanoseconds that move only when asked: a microsecond per reading, and by each sleep.
static uint64_t s_clock;
static uint64_t fake_now() { return s_clock += 1000; }
static void fake_sleep(uint64_t ns) { s_clock += ns; }

struct Shown {
  uint64_t at;
  int level;  // the window centre's red channel
};
static std::vector<Shown> s_shows;
static bool (*s_reading_swap)(SDL_Window *);
static bool note_swap(SDL_Window *window) {
  const bool ok = s_reading_swap(window);
  s_shows.push_back({s_clock, (int)(gl_test_shown()[(WIN_H / 2) * WIN_W + WIN_W / 2] >> 16)});
  return ok;
}

class GlInterp : public testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_NEED_DISPLAY();
    window_ = gl_test_open_reading(&host_, WIN_W, WIN_H);
    ASSERT_NE(window_, nullptr);
    s_reading_swap = host_.swap_window;
    host_.swap_window = note_swap;
    s_clock = 1000000000;
    gl_interp_set_clock(fake_now, fake_sleep);
    s_shows.clear();
  }
  void TearDown() override {
    gl_renderer_set_interpolation(0, 60.0, 0.0, 60.0, 0);
    gl_renderer_set_interpolation_source(0);
    gl_interp_set_clock(nullptr, nullptr);
    gl_test_stop();
    gl_renderer_set_host(nullptr);
    if (window_) plat_sdl_destroy_window(window_);
  }
  // One VBlank showing the display area; `colour` fills it first unless negative.
  static void vblank(int colour) {
    if (colour >= 0) gr_fill_rect(0, 0, WIN_W, WIN_H, (uint16_t)colour);
    gl_renderer_present_vram(0, 0, WIN_W, WIN_H, 0, 1);
  }
  SDL_Window *window_ = nullptr;
  PlatGlHost host_ = {};
};

static const int kWhite = 0x7FFF, kBlack = 0;

// The levels shown from the n-th show on.
static std::vector<int> levels_from(size_t n) {
  std::vector<int> out;
  for (size_t i = n; i < s_shows.size(); i++) out.push_back(s_shows[i].level);
  return out;
}

static void expect_levels(const std::vector<int> &got, const std::vector<int> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 2) << "slot " << i;
}

TEST_F(GlInterp, SlotsAtTheirScheduledWeights) {
  gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);  // linear, two slots per guest frame
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
  vblank(kBlack);
  vblank(kWhite);
  vblank(kBlack);
  ASSERT_EQ(s_shows.size(), 6u);
  // Frame 1 blends with itself; then each frame from the last at 0.5 and 1.0.
  expect_levels(levels_from(2), {128, 255, 128, 0});
  for (size_t i = 1; i < s_shows.size(); i++) {
    const double gap = (double)(s_shows[i].at - s_shows[i - 1].at);
    EXPECT_NEAR(gap, 1e9 / 120.0, 100000.0) << "slot " << i << " is 1/120 s after the one before";
  }
  int enabled = 0, valid = 0;
  uint64_t swaps = 0, captures = 0;
  gl_renderer_interpolation_diag(&enabled, nullptr, &valid, nullptr, nullptr, &swaps);
  gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, nullptr);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(valid, 2);
  EXPECT_GE(swaps, 6u);
  EXPECT_GE(captures, 3u);
}

TEST_F(GlInterp, FlipAwareBlendsAcrossTheFramesVBlanks) {
  gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
  gl_renderer_set_interpolation_source(1);
  uint64_t dups_before = 0, dups = 0;
  gl_renderer_interpolation_source_diag(nullptr, nullptr, nullptr, &dups_before);
  vblank(kBlack), vblank(-1), vblank(kWhite), vblank(-1);  // a 30 fps guest: each frame twice
  const size_t from = s_shows.size();
  vblank(kBlack), vblank(-1);
  // The new frame's VBlank blends 0 -> 0.5, the repeat's 0.5 -> 1.0, in two slots each.
  expect_levels(levels_from(from), {191, 128, 64, 0});
  uint32_t per_frame = 0;
  gl_renderer_interpolation_source_diag(nullptr, &per_frame, nullptr, &dups);
  EXPECT_EQ(per_frame, 2u);
  EXPECT_EQ(dups - dups_before, 3u);
}

TEST_F(GlInterp, HoldShowsTheCurrentFrame) {
  gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 2);
  vblank(kBlack);
  vblank(kWhite);
  expect_levels(levels_from(2), {255, 255});
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);  // re-presenting shows the last blended picture
  EXPECT_EQ(s_shows.back().level, 255);
}

TEST_F(GlInterp, SuspendedBlendingPresentsNormally) {
  gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
  gl_renderer_set_interpolation_suspended(1);
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
  vblank(kWhite);
  ASSERT_EQ(s_shows.size(), 1u);
  EXPECT_EQ(s_shows[0].level, 255);
  gl_renderer_set_interpolation_suspended(0);
}

TEST(GlInterpSettings, RatesDecideWhetherBlendingIsOn) {
  struct {
    int on;
    double host, target, guest;
    int enabled;
    double stored_target, stored_guest;
  } cases[] = {
      {1, 144.0, 0.0, 60.0, 1, 144.0, 60.0}, {1, 144.0, 120.0, 60.0, 1, 120.0, 60.0},
      {1, 60.0, 30.0, 50.0, 1, 50.0, 50.0},  {1, 144.0, 0.0, 0.5, 0, 0.0, 0.0},
      {1, 144.0, 1200.0, 60.0, 0, 0.0, 0.0}, {0, 144.0, 0.0, 60.0, 0, 0.0, 0.0},
  };
  for (auto c : cases) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(c.on, c.host, c.target, c.guest, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    int enabled = -1;
    double target = -1.0;
    gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, &target, nullptr);
    EXPECT_EQ(enabled, c.enabled) << c.host << " " << c.target << " " << c.guest;
    EXPECT_EQ(target, c.stored_target) << c.host << " " << c.target << " " << c.guest;
    if (c.enabled)
      EXPECT_NE(out.find("presents/s from"), std::string::npos) << out;
    else
      EXPECT_NE(out.find("disabled"), std::string::npos) << out;
  }
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(1, 144.0, 0.0, 60.0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "psxvarn: GL temporal frame blending enabled: 144.0 presents/s from 60.000 guest frames/s on the render "
            "thread (linear blend; no motion vectors)\n");
  gl_renderer_set_interpolation(0, 144.0, 0.0, 60.0, 0);
}
