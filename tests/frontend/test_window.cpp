// The game window on the virtual X server (1280 x 720): its initial size by display
// aspect, the logical presentation and where frames go in it (the 4:3 box, 224-line and
// overscan frames), the sizes the software presentation allocates by scale, and the
// window modes switched on a real window.
#include <gtest/gtest.h>

#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/test_support.h"

TEST(WindowSize, InitialSizeByAspectAndDesktop) {
  const struct {
    int asked, num, den, uw, uh;
    int w, h;
  } cases[] = {
      {0, 4, 3, 2560, 1440, 1280, 960},  // k = 1440 / 360 = 4
      {0, 4, 3, 1280, 720, 640, 480},    // k = 2
      {0, 4, 3, 1024, 600, 640, 480},    // k below 2 counts as 2
      {0, 16, 9, 1920, 1080, 1280, 720},  // k = 3
      {0, 4, 3, 1000, 1440, 1000, 750},  // kept within the usable width
      {3000, 4, 3, 1920, 1080, 1440, 1080},  // and within the usable height
      {500, 4, 3, 1920, 1080, 640, 480},     // raised to 640
      {0, 4, 3, 0, 0, 640, 480},             // no bounds: num x 480 / den
      {0, 16, 9, 0, 0, 853, 479},
      {900, 4, 3, 0, 0, 900, 675},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked << " " << c.num << ":" << c.den << " in " << c.uw << "x" << c.uh);
    int w = c.asked, h = 0;
    plat_window_size_for_aspect(&w, &h, c.num, c.den, c.uw, c.uh);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(WindowSize, FramesInTheLogicalPresentation) {
  EXPECT_EQ(sw_logical_width(1, 4, 3), 640);
  EXPECT_EQ(sw_logical_width(3, 16, 9), 2560);
  EXPECT_EQ(sw_logical_width(2, 21, 9), 2240);
  EXPECT_EQ(sw_logical_width(2, 0, 0), 1280);
  const struct {
    const char *what;
    int logical_w, scale;
    bool box;
    int lines;
    PsxRect r;
  } cases[] = {
      {"224 lines in the 4:3 box at scale 2", 1280, 2, true, 224, {0, 32, 1280, 896}},
      {"240 lines fill the box", 1280, 2, true, 240, {0, 0, 1280, 960}},
      {"overscan (256 PAL lines) fills it too", 1280, 2, true, 256, {0, 0, 1280, 960}},
      {"288 lines", 640, 1, true, 288, {0, 0, 640, 480}},
      {"one line", 640, 1, true, 1, {0, 239, 640, 2}},
      {"no line count", 640, 1, true, 0, {0, 0, 640, 480}},
      {"a frame outside the box takes the whole presentation", 640, 1, false, 224, {0, 0, 640, 480}},
      {"the box centred in 16:9", 2560, 3, true, 240, {320, 0, 1920, 1440}},
      {"16:9 without the box", 2560, 3, false, 240, {0, 0, 2560, 1440}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const PsxRect r = sw_present_dest_rect(c.logical_w, c.scale, c.box, c.lines);
    EXPECT_EQ(r.x, c.r.x);
    EXPECT_EQ(r.y, c.r.y);
    EXPECT_EQ(r.w, c.r.w);
    EXPECT_EQ(r.h, c.r.h);
  }
}

// A real hidden window for each case; the presentation's allocations follow the scale.
TEST(WindowSize, PresentationSizesByScaleAndAspect) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_hidden_window(true);
  const struct {
    int scale, num, den;
    int logical_w, tex_w, tex_h;
    size_t buffer;
  } cases[] = {
      {1, 4, 3, 640, 640, 576, 640 * 576},
      {3, 16, 9, 2560, 1920, 1728, 9 * 640 * 576},
      {2, 4, 3, 1280, 1280, 1152, 4 * 640 * 576},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scale);
    host_window_set_video_scale(c.scale);
    host_window_set_video_aspect_num(c.num);
    host_window_set_video_aspect_den(c.den);
    ASSERT_EQ(host_set_up(HostSetup()), 1);
    ASSERT_NE(host_window(), nullptr);
    EXPECT_TRUE(plat_sdl_window_flags(host_window()) & PLAT_WINDOW_HIDDEN);
    EXPECT_EQ(g_logical_w, c.logical_w);
    int tw = 0, th = 0;
    size_t pixels = 0;
    sw_present_sizes(&tw, &th, &pixels);
    EXPECT_EQ(tw, c.tex_w);
    EXPECT_EQ(th, c.tex_h);
    EXPECT_EQ(pixels, c.buffer);
    session_run_teardown_keep_lobby();
    EXPECT_EQ(host_window(), nullptr);
    EXPECT_EQ(sw_present_renderer(), nullptr);
  }
  host_window_set_video_scale(1);
  host_window_set_video_aspect_num(4);
  host_window_set_video_aspect_den(3);
  launch_set_hidden_window(false);
  plat_sdl_quit();
}

// A hidden window never starts fullscreen, whatever the settings asked.
TEST(WindowModes, HiddenWindowStaysWindowed) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_hidden_window(true);
  host_window_set_fullscreen(1);
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  EXPECT_EQ(host_window_fullscreen(), 0);
  EXPECT_EQ(host_window_mode()->mode, 0);
  int w = 0, h = 0;
  plat_sdl_get_window_size(host_window(), &w, &h);
  EXPECT_EQ(w, 640);  // 4:3 on a 720-line desktop
  EXPECT_EQ(h, 480);
  session_run_teardown_keep_lobby();
  launch_set_hidden_window(false);
  plat_sdl_quit();
}

TEST(WindowModes, BorderlessCoversTheDisplayAndWindowedComesBack) {
  PSX_TEST_NEED_DISPLAY();
  ASSERT_TRUE(plat_sdl_init(false)) << plat_sdl_get_error();
  SDL_Window *w = plat_sdl_create_window("modes", 800, 600, PLAT_WINDOW_RESIZABLE);
  ASSERT_NE(w, nullptr) << plat_sdl_get_error();
  PsxWindowFullscreen rec;
  EXPECT_EQ(plat_sdl_window_fullscreen_set(w, &rec, 3), -1);
  EXPECT_EQ(plat_sdl_window_fullscreen_set(nullptr, &rec, 1), -1);
  EXPECT_EQ(plat_sdl_window_fullscreen_set(w, &rec, 0), 0);  // already there
  plat_sdl_set_window_position(w, 40, 30);

  ASSERT_EQ(plat_sdl_window_fullscreen_set(w, &rec, 1), 0);
  EXPECT_EQ(rec.mode, 1);
  EXPECT_EQ(rec.w, 800);
  EXPECT_EQ(rec.h, 600);
  EXPECT_TRUE(rec.bordered);
  EXPECT_TRUE(rec.resizable);
  PlatRect bounds;
  ASSERT_TRUE(plat_sdl_display_bounds(plat_sdl_display_for_window(w), &bounds));
  int cw = 0, ch = 0;
  plat_sdl_get_window_size(w, &cw, &ch);
  EXPECT_EQ(cw, bounds.w);
  EXPECT_EQ(ch, bounds.h);
  const uint32_t flags = plat_sdl_window_flags(w);
  EXPECT_TRUE(flags & PLAT_WINDOW_BORDERLESS);
  EXPECT_FALSE(flags & PLAT_WINDOW_RESIZABLE);
  EXPECT_FALSE(plat_sdl_cursor_visible());

  ASSERT_EQ(plat_sdl_window_fullscreen_set(w, &rec, 0), 0);
  plat_sdl_get_window_size(w, &cw, &ch);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  EXPECT_FALSE(plat_sdl_window_flags(w) & PLAT_WINDOW_BORDERLESS);
  EXPECT_TRUE(plat_sdl_window_flags(w) & PLAT_WINDOW_RESIZABLE);
  EXPECT_TRUE(plat_sdl_cursor_visible());

  // Exclusive fullscreen takes the display's mode; the virtual display offers its own.
  ASSERT_EQ(plat_sdl_window_fullscreen_set(w, &rec, 2), 0) << plat_sdl_get_error();
  EXPECT_TRUE(plat_sdl_window_flags(w) & PLAT_WINDOW_FULLSCREEN);
  ASSERT_EQ(plat_sdl_window_fullscreen_set(w, &rec, 0), 0);
  EXPECT_FALSE(plat_sdl_window_flags(w) & PLAT_WINDOW_FULLSCREEN);
  plat_sdl_get_window_size(w, &cw, &ch);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);

  // The icon hook takes RGBA rows.
  const uint8_t icon[4 * 4 * 4] = {255, 0, 0, 255};
  EXPECT_TRUE(plat_sdl_set_window_icon(w, icon, 4, 4));
  EXPECT_FALSE(plat_sdl_set_window_icon(w, nullptr, 4, 4));
  plat_sdl_destroy_window(w);
  plat_sdl_quit();
}

// The host display's refresh (given through the switch, as the virtual display has none)
// moves the pacing period onto a matching panel and decides the swap interval.
TEST(WindowCadence, PanelRefreshSetsThePacingPeriod) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_hidden_window(true);
  const struct {
    const char *refresh;
    bool pal;
    double period;
    int interval, owns;
  } cases[] = {
      {"60", false, 1000.0 / 60.0, 1, 1},
      {"144", false, kNtscFramePeriodMs, 1, 0},
      {"50", false, kNtscFramePeriodMs, 0, 0},
      {"50", true, kPalFramePeriodMs, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.refresh);
    psx_switch_override(PSX_SW_HOST_REFRESH_HZ, c.refresh);
    cadence_set_frame_period_ms(c.pal ? kPalFramePeriodMs : kNtscFramePeriodMs);
    cadence_set_guest_frame_period_ms(c.pal ? kPalFramePeriodMs : kNtscFramePeriodMs);
    testing::internal::CaptureStdout();
    ASSERT_EQ(host_set_up(HostSetup()), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(cadence_frame_period_ms(), c.period, 1e-9);
    EXPECT_EQ(cadence_present_effective_swap_interval(), c.interval);
    EXPECT_EQ(cadence_present_vsync_owns(), c.owns);
    if (c.owns)
      EXPECT_NE(said.find("present cadence: driver vsync ("), std::string::npos) << said;
    else if (c.interval)
      EXPECT_NE(said.find("synchronized swaps on 144 Hz panel"), std::string::npos) << said;
    else
      EXPECT_NE(said.find("driver vsync off on 50 Hz panel"), std::string::npos) << said;
    session_run_teardown_keep_lobby();
  }
  psx_switch_restore(PSX_SW_HOST_REFRESH_HZ);
  cadence_set_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_guest_frame_period_ms(kNtscFramePeriodMs);
  cadence_set_host_refresh_hz(0.0);
  launch_set_hidden_window(false);
  plat_sdl_quit();
}

// A display that cannot be reached is not replaced by SDL's windowless offscreen driver
// (the game would run in a window nobody sees): after a few tries the program ends with
// an error saying why. Asked for by SDL_VIDEODRIVER, that driver still runs the game.
TEST(WindowDisplay, AnUnreachableDisplayIsRefusedUnlessOffscreenIsAsked) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  EXPECT_EQ(tree.run({"--hidden-window"}, &out, {"DISPLAY=:4242", "PSX_FRAME_LIMIT=5"}), 1) << out;
  EXPECT_NE(out.find("no display could be opened (DISPLAY=\":4242\"; tried 4 times); SDL offered only its offscreen "
                     "driver, which shows no window (set SDL_VIDEODRIVER=offscreen to run without a display)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(text_of(tree.file("frame.png")).empty()) << "no frame was run";
  out.clear();
  EXPECT_EQ(tree.run({"--hidden-window"}, &out, {"DISPLAY=:4242", "SDL_VIDEODRIVER=offscreen", "PSX_FRAME_LIMIT=5"}),
            0)
      << out;
  EXPECT_EQ(out.find("no display could be opened"), std::string::npos) << out;
  EXPECT_FALSE(text_of(tree.file("frame.png")).empty()) << "the game ran its frames";
}
