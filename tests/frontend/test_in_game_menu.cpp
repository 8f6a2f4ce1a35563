// The in-game menu in the running program: psxvarn windowed on the virtual X display with
// a two-disc game, driven by real key presses sent to its window, watched through its
// debug server (the menu host's state, the frame counter, present shots). With OpenGL the
// game's own menu ("varn-ui") opens over the game and pauses it, a live setting shows in
// the next frames, a restart setting is saved and the program starts again when the menu
// closes, and quitting from the menu ends with 0 and the memory cards written; the Disc
// section changes the disc; return to the launcher ends the session. With the software
// renderer the OpenLauncher key opens the software Game menu over the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"
#include "tests/support/x11_keys.h"
#include "tests/support/test_support.h"

namespace {

// Sanitizer builds run the program several times slower.
#ifdef PSX_SANITIZE
constexpr int kWaitMs = 90000;
#else
constexpr int kWaitMs = 20000;
#endif

bool wait_for(const std::function<bool()> &done, int ms = kWaitMs) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

struct Picture {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// The next presented picture, through the debug server's present shot.
Picture shot(RunningGame &game, const std::string &name) {
  Picture p;
  const std::string reply = game.ask("\"cmd\":\"present_shot\",\"id\":1,\"path\":\"" + name + "\"");
  const long long seq = number_of(reply, "seq");
  EXPECT_GE(seq, 0) << reply;
  EXPECT_TRUE(wait_for([&] { return number_of(game.ask("\"cmd\":\"present_shot_seq\",\"id\":2"), "seq") > seq; }))
      << "no present took the shot";
  EXPECT_TRUE(psx_test_read_png(game.tree().file("diagnostics/" + name), &p.rgba, &p.w, &p.h)) << name;
  return p;
}

long long frame(RunningGame &game) { return number_of(game.ask("\"cmd\":\"frame\",\"id\":3"), "frame"); }
long long menu(RunningGame &game, const char *key) { return number_of(game.ask("\"cmd\":\"menu_host\",\"id\":4"), key); }

// Pixels near a colour (each channel within 10).
size_t count_near(const Picture &p, int r, int g, int b) {
  size_t n = 0;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) {
      const uint8_t *c = p.at(x, y);
      n += std::abs(c[0] - r) <= 10 && std::abs(c[1] - g) <= 10 && std::abs(c[2] - b) <= 10;
    }
  return n;
}

// Of the horizontally neighbouring pixel pairs (2i, 2i + 1) of the picture's middle, the
// share that differ: a 2x nearest-neighbour picture has none, a filtered one many.
double pair_differences(const Picture &p) {
  size_t pairs = 0, differ = 0;
  for (int y = p.h / 4; y < 3 * p.h / 4; y++)
    for (int x = p.w / 4; x + 1 < 3 * p.w / 4; x += 2) {
      pairs++;
      differ += std::memcmp(p.at(x, y), p.at(x + 1, y), 3) != 0;
    }
  return pairs ? (double)differ / (double)pairs : 0.0;
}

// The value after "key =" in settings.toml ("" when the key is not there).
std::string setting(const RunningGame &game, const std::string &key) {
  for (const std::string &line : psx_test_lines(text_of(game.tree().file("settings.toml")))) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, key.size(), key) != 0 || line.find_first_not_of(' ', key.size()) != eq)
      continue;
    const size_t v = line.find_first_not_of(' ', eq + 1);
    return v == std::string::npos ? "" : line.substr(v);
  }
  return "";
}

void press(X11Keys &keys, const char *key) {
  keys.key(key, true);
  keys.key(key, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the menu takes it at the next turn
}

void presses(X11Keys &keys, std::initializer_list<const char *> list) {
  for (const char *k : list) press(keys, k);
}

std::vector<std::string> two_discs() { return {psx_test_sample_disc(), psx_test_sample_disc()}; }

}  // namespace

TEST(InGameMenu, OpensOverTheOpenGLGamePausesAppliesRestartsAndQuits) {
  PSX_TEST_NEED_DISPLAY();
  RunningGame game(two_discs(), "--no-launcher", "", {"--renderer", "opengl", "--window-title", "varn menu gl"});
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu gl")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  EXPECT_NE(game.output().find("psxvarn: in-game menu ready (varn-ui)"), std::string::npos) << game.output();
  EXPECT_EQ(menu(game, "default_selection"), 1);
  EXPECT_EQ(menu(game, "present_linear"), 1);
  const Picture before = shot(game, "before.png");
  ASSERT_GT(before.w, 0);

  // F10 opens the menu over the game, which stands still meanwhile.
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1 && menu(game, "pause_depth") == 1; })) << game.output();
  EXPECT_EQ(menu(game, "ui_capture"), 1);
  const long long held = frame(game);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(frame(game), held) << "paused";
  const Picture open = shot(game, "open.png");
  // The menu's panels (the PlayStation palette's panel colour) cover much of the window,
  // its title is drawn in the highlight colour; neither is in the game's picture.
  const size_t panel_open = count_near(open, 18, 24, 38), panel_before = count_near(before, 18, 24, 38);
  const size_t title_open = count_near(open, 46, 125, 255), title_before = count_near(before, 46, 125, 255);
  EXPECT_GT(panel_open, (size_t)open.w * open.h / 5) << panel_before;
  EXPECT_GT(title_open, 40u) << title_before;
  EXPECT_LT(panel_before, (size_t)open.w * open.h / 50);

  // Graphics > Linear filter off: applied at once, the game's next frames are unfiltered.
  const double filtered = pair_differences(before);
  presses(keys, {"Down", "Return", "Return"});
  ASSERT_TRUE(wait_for([&] { return menu(game, "present_linear") == 0; }));
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 0 && frame(game) > held + 5; }));
  EXPECT_EQ(menu(game, "pause_depth"), 0);
  const Picture sharp = shot(game, "sharp.png");
  EXPECT_GT(filtered, 0.02) << "the linear filter blends neighbours";
  EXPECT_LT(pair_differences(sharp), filtered / 4) << "nearest-neighbour pixels come in pairs";
  EXPECT_EQ(setting(game, "antialiasing"), "false") << text_of(game.tree().file("settings.toml"));

  // Ctrl+L opens it too; Render thread is a restart setting: saved, and the program starts
  // again when the menu closes.
  keys.key("Control_L", true);
  press(keys, "l");
  keys.key("Control_L", false);
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Return", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(wait_for([&] { return setting(game, "render_thread") == "true"; }))
      << text_of(game.tree().file("settings.toml"));
  keys.key("Control_L", true);
  press(keys, "l");
  keys.key("Control_L", false);
  game.read_token();
  ASSERT_TRUE(game.ready()) << game.output();
  ASSERT_TRUE(wait_for([&] { return frame(game) > 100; })) << game.output();
  EXPECT_EQ(menu(game, "render_thread"), 1) << "the restarted run took the setting";

  // System > Quit game, pressed twice: exit status 0 and the memory cards on disk.
  X11Keys again;  // the restarted run's window
  ASSERT_TRUE(again.attach_named("varn menu gl"));
  press(again, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(again, {"Down", "Down", "Return", "Down", "Down", "Down", "Return", "Return"});
  EXPECT_EQ(game.wait_exit(), 0) << game.output();
  const std::string out = game.output();
  EXPECT_NE(out.find("psxvarn: in-game menu -> relaunch for restart-only settings"), std::string::npos) << out;
  size_t cards = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(game.tree().file("cards"), ec))
    cards += e.is_regular_file() && e.file_size() == 131072;
  EXPECT_GE(cards, 1u) << "the cards are written at the end";
}

TEST(InGameMenu, ChangesTheDiscAndReturnsToTheLauncher) {
  PSX_TEST_NEED_DISPLAY();
  RunningGame game(two_discs(), "--no-launcher", "", {"--renderer", "opengl", "--window-title", "varn menu disc"});
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu disc")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  EXPECT_EQ(menu(game, "disc_mounted"), 1);
  // Disc: Selected disc 2, Insert disc and resume.
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Down", "Down", "Return", "Right", "Down", "Return"});
  ASSERT_TRUE(wait_for([&] { return menu(game, "disc_mounted") == 2 && menu(game, "open") == 0; })) << game.output();
  // System > Return to launcher, twice: the session ends on the launcher's path.
  press(keys, "F10");
  ASSERT_TRUE(wait_for([&] { return menu(game, "open") == 1; }));
  presses(keys, {"Down", "Down", "Return", "Down", "Down", "Return", "Return"});
  EXPECT_EQ(game.wait_exit(), 0) << game.output();
  const std::string out = game.output();
  EXPECT_NE(out.find("psxvarn: in-game menu disc 2 -> 0"), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: in-game menu -> frontend loop"), std::string::npos) << out;
}

TEST(InGameMenu, TheSoftwarePresentationShowsTheGameMenuByItsKey) {
  PSX_TEST_NEED_DISPLAY();
  RunningGame game(two_discs(), "--no-launcher", "", {"--renderer", "software", "--window-title", "varn menu sw"});
  ASSERT_TRUE(game.ready()) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn menu sw")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  const Picture before = shot(game, "before.png");
  press(keys, "F10");
  long long held = -1;
  ASSERT_TRUE(wait_for([&] {
    const long long a = frame(game);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held = frame(game);
    return a == held;
  })) << "the game stands still under the menu";
  const Picture open = shot(game, "open.png");
  // The software menu's picture: the PlayStation palette's panel over the dimmed game.
  EXPECT_GT(count_near(open, 18, 23, 37), (size_t)open.w * open.h / 5) << count_near(before, 18, 23, 37);
  press(keys, "Escape");
  press(keys, "Escape");
  EXPECT_TRUE(wait_for([&] { return frame(game) > held + 5; })) << "closed, the game goes on";
}
