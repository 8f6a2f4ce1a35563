// A bind changed in the launcher is the bind the game uses: the real program opens its
// launcher, the launcher's script starts a capture of Cross on the controller view and
// presses a new key, then Play; in the game's window that key, pressed on the virtual X
// display, shows in the pad port's button word as Cross (watched through the debug server).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/frontend/running_game.h"
#include "tests/support/golden_image.h"
#include "tests/support/x11_keys.h"

namespace {

#ifdef PSX_SANITIZE
constexpr int kWaitMs = 90000;
#else
constexpr int kWaitMs = 20000;
#endif

bool wait_for(const std::function<bool()> &done) {
  for (int waited = 0; waited < kWaitMs; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The pad port's active-low button word.
long pad_buttons(const RunningGame &game) {
  const std::string reply = game.ask("\"cmd\":\"sio_state\",\"id\":7");
  const size_t at = reply.find("\"pad_buttons\":\"0x");
  return at == std::string::npos ? -1 : std::strtol(reply.c_str() + at + 17, nullptr, 16);
}

constexpr long kCross = 0x4000;

}  // namespace

TEST(LauncherBinds, CrossMappedInTheLauncherIsCrossInTheGame) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const std::string shot = "controller-view.png";
  RunningGame game({psx_test_sample_disc()}, "--launcher", "",
                   {"--renderer", "software", "--window-title", "varn binds"},
                   {"QLX_SCRIPT=wait:3;view:controller;wait:2;capbtn:6;wait:1;key:k;wait:3;shot:" + shot +
                        ";key:backspace;wait:2;key:space;wait:3",
                    "QLX_TEST_HIDDEN=1", "QLX_FORCE_USABLE_BOUNDS=1920x1200"});
  ASSERT_TRUE(game.ready()) << game.output();
  const std::string keybinds = text_of(game.tree().file("keybinds.ini"));
  EXPECT_NE(keybinds.find("[player1]\n"), std::string::npos) << keybinds;
  EXPECT_NE(keybinds.find("cross     = K\n"), std::string::npos) << keybinds;
  EXPECT_NE(game.output().find("[dbg] shot -> " + shot), std::string::npos) << game.output();
  X11Keys keys;
  if (!keys.attach_named("varn binds")) GTEST_SKIP() << "libX11, libXtst and the window's focus are needed";
  ASSERT_TRUE(wait_for([&] { return pad_buttons(game) == 0xFFFF; })) << pad_buttons(game);
  keys.key("k", true);
  EXPECT_TRUE(wait_for([&] { return pad_buttons(game) == (0xFFFF & ~kCross); })) << std::hex << pad_buttons(game);
  keys.key("k", false);
  EXPECT_TRUE(wait_for([&] { return pad_buttons(game) == 0xFFFF; })) << std::hex << pad_buttons(game);
  // The old Cross key presses nothing any more.
  keys.key("x", true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pad_buttons(game), 0xFFFF);
  keys.key("x", false);
}
