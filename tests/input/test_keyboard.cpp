// The keyboard as player 1's device: real key presses synthesised on the virtual X
// display (the XTest extension) reach SDL's keyboard state, then the pad sample through
// the keyboard binds, and the serial port's pad.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "runtime/config/keybinds.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/player_input.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_keys.h"

namespace {

class Keyboard : public ::testing::Test {
 protected:
  X11Keys x;
  SDL_Window *window = nullptr;
  void SetUp() override {
    PSX_TEST_NEED_DISPLAY();
    ASSERT_TRUE(plat_sdl_init(true));
    window = plat_sdl_create_window("keyboard test", 320, 240, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(x.attach(window)) << "libX11 and libXtst and the window's focus are needed";
    TempDir fresh;
    psx_keybinds_init(fresh.path().c_str());  // the default binds
    sio_test_reset();
    player_configure(0, "keyboard", 1, 3277);
    player_input_refresh_devices();
  }
  void TearDown() override {
    if (window) SDL_DestroyWindow(window);
    plat_sdl_quit();
  }
  void key(const char *keysym, bool down) { x.key(keysym, down); }
};

}  // namespace

TEST_F(Keyboard, KeysPressThePadsButtons) {
  key("x", true);       // cross
  key("Return", true);  // start
  PsxNetPad pad{};
  ASSERT_EQ(player_input_capture_pad_slot_view(0, &pad, 0, 0), 1);
  EXPECT_EQ(pad.buttons, 0xFFFF & ~0x4000 & ~0x0008);
  EXPECT_EQ(pad.type, PSX_PAD_ANALOG);
  player_input_sample_pad_into_sio(0);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000 & ~0x0008);
  key("x", false);
  key("Return", false);
  player_input_sample_pad_into_sio(0);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
}
