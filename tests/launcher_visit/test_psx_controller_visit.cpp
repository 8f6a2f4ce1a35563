// The PlayStation controller view in a whole launcher visit (hidden window, virtual X
// server) with a real SDL virtual gamepad: the player's gamepad is attached on the first
// poll, the script starts a capture of Cross and the pad's extra (misc) button answers it; the
// game's reader then maps that button to Cross for this pad, and the pad pressing it
// gives the game Cross. A hotkey captured the same way is written where the game reads it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/window/launcher_window.h"
#include "runtime/config/input_config.h"
#include "runtime/frontend/player_input.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "tests/input/virtual_pad.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

VirtualPad *s_pad;

// Presses the pad's extra (misc) button a few frames after the capture started, then lets go.
void press_misc(int frame, void *) {
  if (frame != 11 && frame != 14) return;
  s_pad->button(SDL_CONTROLLER_BUTTON_MISC1, frame == 11);
  s_pad->update();
}

}  // namespace

TEST(PsxControllerVisit, VirtualPadButtonCapturedForCrossIsTheGamesCross) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
  // The hidden window never has the keyboard focus, without which SDL drops pad input.
  ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  TempDir dir;
  const std::string keybinds = dir.file("keybinds.ini"), shot = dir.file("controller.png");
  VirtualPad pad(0x5151, "visit pad");
  ASSERT_TRUE(pad.attached());
  s_pad = &pad;
  varn_launcher_set_preserve_sdl(1);
  ::setenv("QLX_TEST_HIDDEN", "1", 1);
  ::setenv(
      "QLX_SCRIPT",
      ("wait:2;view:controller;wait:3;cappad:6;wait:6;shot:" + shot + ";caphk:14;wait:1;key:F5;wait:2;quit").c_str(),
      1);
  launcher_backend_set_frame_hook(press_misc, nullptr);
  VarnLauncherCGameInfo game{};
  game.system_name = "PLAYSTATION";
  game.keybinds_path = keybinds.c_str();
  const std::string config = dir.file("config.ini");
  game.config_path = config.c_str();
  game.max_players = 2;
  game.pad_modes_offered = game.pad_mode_choice_offered = 1;
  VarnLauncherCSettings settings{};
  settings.source[0] = 2;
  settings.deadzone[0] = 20;
  char out[1024] = {};
  EXPECT_EQ(varn_launcher_run_window("Visit", &settings, &game, nullptr, "", out, sizeof out), 1);
  launcher_backend_set_frame_hook(nullptr, nullptr);
  ::unsetenv("QLX_SCRIPT");
  ::unsetenv("QLX_TEST_HIDDEN");
  ::unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
  const std::string guid = settings.gamepad_guid[0];
  ASSERT_EQ(guid.size(), 32u) << "the pad was attached to player 1";
  const std::string ini = psx_test_read_text(dir.file("input.ini"));
  EXPECT_NE(ini.find("[mapping." + guid + "]\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find(guid + " = visit pad\n"), std::string::npos) << ini;
  EXPECT_TRUE(std::filesystem::exists(shot));
  // A hotkey captured by the script's key lands in section KeyMap, where the game reads it.
  EXPECT_EQ(psx_test_read_text(config), "[KeyMap]\nRewind = F5\n");

  input_config_load((dir.path() + "/").c_str());
  const ButtonMap &map = input_config_map_for(guid.c_str());
  EXPECT_EQ(map[4].sources, (std::vector<ControllerSource>{{kSourceButton, SDL_CONTROLLER_BUTTON_MISC1}}));
  int index = -1;
  for (int i = 0; i < plat_sdl_joystick_count(); i++)
    if (plat_sdl_joystick_guid(i) == guid) index = i;
  ASSERT_GE(index, 0);
  PlatGamepad *held = plat_sdl_gamepad_open(index);
  ASSERT_NE(held, nullptr);
  pad.button(SDL_CONTROLLER_BUTTON_MISC1, true);
  pad.update();
  EXPECT_EQ(player_input_pad_buttons(map, held, true, 0, 0), 0xFFFF & ~0x4000);
  EXPECT_EQ(player_input_pad_buttons(controller_map, held, true, 0, 0), 0xFFFF) << "other pads: nothing";
  plat_sdl_gamepad_close(held);
  varn_launcher_set_preserve_sdl(0);
}
