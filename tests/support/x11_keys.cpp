// Real key presses through XTest (see x11_keys.h).
#include "tests/support/x11_keys.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

// SDL's window-system record brings Xlib's headers, whose macros clash with GoogleTest's
// names; it comes last and they go.
#include <SDL2/SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace {

// The few Xlib and XTest calls made, looked up at run time (the XTest headers are not
// installed; its library is).
struct X11 {
  void *xlib = nullptr, *xtst = nullptr;
  unsigned long (*string_to_keysym)(const char *) = nullptr;
  unsigned char (*keysym_to_keycode)(void *, unsigned long) = nullptr;
  int (*set_input_focus)(void *, unsigned long, int, unsigned long) = nullptr;
  int (*sync)(void *, int) = nullptr;
  int (*fake_key)(void *, unsigned, int, unsigned long) = nullptr;
  bool load() {
    if (fake_key) return true;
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
X11 x;

}  // namespace

bool X11Keys::focus(SDL_Window *window) {
  if (!window || !x.load()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display_ = info.info.x11.display;
  for (int i = 0; i < 50 && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS); i++) {
    x.set_input_focus(display_, info.info.x11.window, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
    x.sync(display_, 0);
    SDL_Delay(10);
    SDL_PumpEvents();
  }
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void X11Keys::key(const char *keysym, bool down, bool flush) {
  x.fake_key(display_, x.keysym_to_keycode(display_, x.string_to_keysym(keysym)), down, 0);
  x.sync(display_, 0);
  const SDL_Scancode sc = SDL_GetScancodeFromKey(SDL_GetKeyFromName(keysym));
  for (int i = 0; i < 100; i++) {
    SDL_PumpEvents();
    if ((SDL_GetKeyboardState(nullptr)[sc] != 0) == down) break;
    SDL_Delay(5);
  }
  if (flush) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
