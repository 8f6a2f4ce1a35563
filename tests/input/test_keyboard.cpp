// The keyboard as player 1's device: real key presses synthesised on the virtual X
// display (the XTest extension) reach SDL's keyboard state, then the pad sample through
// the keyboard binds, and the serial port's pad.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/config/keybinds.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/player_input.h"
#include "runtime/platform/sdl/sdl_gamepad.h"
#include "runtime/platform/sdl/sdl_window.h"
#include "tests/sio/sio_test_util.h"
#include "tests/support/test_support.h"

// SDL's window-system record brings Xlib's headers, whose macros clash with GoogleTest's
// names; it comes last and they go.
#include <SDL2/SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace {

// The few Xlib and XTest calls the test makes, looked up at run time (the XTest headers
// are not installed; its library is).
struct X11 {
  void *xlib = nullptr, *xtst = nullptr;
  unsigned long (*string_to_keysym)(const char *) = nullptr;
  unsigned char (*keysym_to_keycode)(void *, unsigned long) = nullptr;
  int (*set_input_focus)(void *, unsigned long, int, unsigned long) = nullptr;
  int (*sync)(void *, int) = nullptr;
  int (*fake_key)(void *, unsigned, int, unsigned long) = nullptr;
  bool load() {
    xlib = dlopen("libX11.so.6", RTLD_NOW);
    xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!xlib || !xtst) return false;
    string_to_keysym = (decltype(string_to_keysym))dlsym(xlib, "XStringToKeysym");
    keysym_to_keycode = (decltype(keysym_to_keycode))dlsym(xlib, "XKeysymToKeycode");
    set_input_focus = (decltype(set_input_focus))dlsym(xlib, "XSetInputFocus");
    sync = (decltype(sync))dlsym(xlib, "XSync");
    fake_key = (decltype(fake_key))dlsym(xtst, "XTestFakeKeyEvent");
    return string_to_keysym && keysym_to_keycode && set_input_focus && sync && fake_key;
  }
};

class Keyboard : public ::testing::Test {
 protected:
  X11 x;
  SDL_Window *window = nullptr;
  void *display = nullptr;
  void SetUp() override {
    ASSERT_TRUE(x.load()) << "libX11 and libXtst are needed";
    ASSERT_TRUE(plat_sdl_init(true));
    window = plat_sdl_create_window("keyboard test", 320, 240, 0);
    ASSERT_NE(window, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    display = info.info.x11.display;
    // Focus on the game window, as a player's click would give it.
    for (int i = 0; i < 50 && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS); i++) {
      x.set_input_focus(display, info.info.x11.window, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
      x.sync(display, 0);
      SDL_Delay(10);
      SDL_PumpEvents();
    }
    ASSERT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
    TempDir fresh;
    psx_keybinds_init(fresh.path().c_str());  // the default binds
    sio_test_reset();
    player_configure(0, "keyboard", 1, 3277);
    refresh_player_devices();
  }
  void TearDown() override {
    if (window) SDL_DestroyWindow(window);
    plat_sdl_quit();
  }
  // Presses or releases a key (an X key symbol name) and lets SDL see it.
  void key(const char *keysym, bool down) {
    x.fake_key(display, x.keysym_to_keycode(display, x.string_to_keysym(keysym)), down, 0);
    x.sync(display, 0);
    const SDL_Scancode sc = SDL_GetScancodeFromKey(SDL_GetKeyFromName(keysym));
    for (int i = 0; i < 100; i++) {
      SDL_PumpEvents();
      if ((SDL_GetKeyboardState(nullptr)[sc] != 0) == down) break;
      SDL_Delay(5);
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
};

}  // namespace

TEST_F(Keyboard, KeysPressThePadsButtons) {
  key("x", true);       // cross
  key("Return", true);  // start
  PsxNetPad pad{};
  ASSERT_EQ(capture_pad_slot_view(0, &pad, 0, 0), 1);
  EXPECT_EQ(pad.buttons, 0xFFFF & ~0x4000 & ~0x0008);
  EXPECT_EQ(pad.type, PSX_PAD_ANALOG);
  sample_pad_into_sio(0);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000 & ~0x0008);
  key("x", false);
  key("Return", false);
  sample_pad_into_sio(0);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
}
