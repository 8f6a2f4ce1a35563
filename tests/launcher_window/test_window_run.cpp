// The launcher visit under the X server, as the program's entry makes it: a few smoke
// frames close it; a script's settings view lands in its screenshot; the footer's focus
// key and Space play; a virtual gamepad's Start and A play; the disc button opens the
// built-in browser, at the disc shown, when no dialog program is on PATH.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/window/launcher_window.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/test_support.h"

namespace {

int32_t g_disc_status = 1;

int32_t verify(const char *, VarnLauncherCDiscVerify *out) {
  std::snprintf(out->serial, sizeof out->serial, "PLCT-00001");
  out->status = g_disc_status;
  out->recognized = 1;
  return 1;
}

struct LauncherVisit : ::testing::Test {
  TempDir dir;
  std::string disc, config, out_path;
  VarnLauncherCGameInfo game{};
  VarnLauncherCSettings settings{};
  std::vector<std::string> set;
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
    disc = dir.file("game.cue");
    config = dir.file("config.ini");
    psx_test_write_file(disc, "FILE \"game.bin\" BINARY\n");
    game.title = "Pellacort";
    game.system_name = "PLAYSTATION";
    game.media_noun = "Disc";
    game.config_path = config.c_str();
    game.disc_verify = verify;
    g_disc_status = 1;
    env("QLX_TEST_HIDDEN", "1");
    env("QLX_FORCE_USABLE_BOUNDS", "1920x1200");
  }
  void TearDown() override {
    for (const auto &name : set) ::unsetenv(name.c_str());
    launcher_backend_set_frame_hook(nullptr, nullptr);
  }
  void env(const char *name, const std::string &value) {
    ::setenv(name, value.c_str(), 1);
    set.push_back(name);
  }
  int visit(const std::string &script) {
    env("QLX_SCRIPT", script);
    char out[1024] = {};
    const int r = varn_launcher_run_window("Pellacort", &settings, &game, nullptr, disc.c_str(), out, sizeof out);
    out_path = out;
    return r;
  }
  static uint32_t pixel(const std::vector<uint8_t> &rgba, int w, int x, int y) {
    const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  }
};

}  // namespace

TEST_F(LauncherVisit, SmokeFramesCloseIt) {
  env("QLX_SMOKE_FRAMES", "3");
  ::unsetenv("QLX_SCRIPT");
  char out[64] = "untouched";
  EXPECT_EQ(varn_launcher_run_window("Pellacort", &settings, &game, nullptr, disc.c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(psx_test_read_text(dir.file("launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

// The settings view's cards stop where the dashboard's game card still runs: below them
// the body shows the window's background (one colour across each row).
TEST_F(LauncherVisit, ScriptedSettingsViewIsInTheShot) {
  const std::string dash = dir.file("dash.png"), set = dir.file("settings.png");
  EXPECT_EQ(visit("wait:2;shot:" + dash + ";view:settings;shot:" + set + ";quit"), 1);
  std::vector<uint8_t> a, b;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  ASSERT_TRUE(psx_test_read_png(dash, &a, &w, &h));
  ASSERT_TRUE(psx_test_read_png(set, &b, &w2, &h2));
  ASSERT_EQ(w, 1100);
  ASSERT_EQ(h, 880);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(pixel(a, w, 200, 500), 0x18202Bu);  // inside the game card
  EXPECT_EQ(pixel(b, w, 200, 500), pixel(b, w, 6, 500));  // under the video card
  EXPECT_NE(pixel(b, w, 200, 500), 0x18202Bu);
}

TEST_F(LauncherVisit, FocusKeyAndSpacePlay) {
  EXPECT_EQ(visit("wait:2;key:backspace;wait:1;key:space;wait:5"), 0);
  EXPECT_EQ(out_path, disc);
}

// A script presses a button by its label, wherever the window's size puts it; a disabled
// button takes the click and does nothing, and a label never drawn is reported and passed.
TEST_F(LauncherVisit, PressClicksAButtonByItsLabel) {
  for (const char *size : {"", "size:1100x688;wait:3;", "size:900x640;wait:3;"}) {
    out_path.clear();
    EXPECT_EQ(visit(std::string(size) + "wait:2;press:PLAY;wait:5"), 0) << size;
    EXPECT_EQ(out_path, disc) << size;
  }
  g_disc_status = 3;
  EXPECT_EQ(visit("wait:2;press:PLAY;wait:5"), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(visit("press:No such button;quit"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] press: no button \"No such button\" in 120 frames"),
            std::string::npos);
}

namespace {

// A virtual gamepad attached on the first frame: Start pressed on frame 4 and released
// on frame 6, then A (south) pressed on frame 8 and released on frame 11.
void pad_hook(int frame, void *) {
  static SDL_Joystick *joy;
  if (frame == 0) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    joy = SDL_JoystickOpen(index);
  }
  if (!joy) return;
  if (frame == 4 || frame == 6) SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, frame == 4);
  if (frame == 8 || frame == 11) SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, frame == 8);
  if (frame == 30) {
    SDL_JoystickClose(joy);
    joy = nullptr;
    SDL_JoystickDetachVirtual(0);
  }
}

}  // namespace

TEST_F(LauncherVisit, VirtualGamepadNavigatesToPlay) {
  launcher_backend_set_frame_hook(pad_hook, nullptr);
  env("QLX_SMOKE_FRAMES", "40");
  // The hidden window never has the keyboard focus, without which SDL drops pad input.
  env("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  EXPECT_EQ(visit(""), 0);
  EXPECT_EQ(out_path, disc);
  // A disc that is not accepted: the same presses do not play; the smoke frames close it.
  g_disc_status = 3;
  EXPECT_EQ(visit(""), 1);
}

TEST_F(LauncherVisit, WithoutADialogProgramTheDiscButtonOpensTheBrowser) {
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.path().c_str(), 1);
  const std::string shot = dir.file("browser.png");
  const int r = visit("wait:2;press:Browse For Disc;wait:2;shot:" + shot + ";quit");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.title, "Select Disc");
  // It starts at the disc shown, in its folder.
  EXPECT_EQ(g_picker.dir, dir.path());
  EXPECT_EQ(g_picker.name, disc);
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.car", "*.chd"}));
  builtin_picker_finish(nullptr);
}
