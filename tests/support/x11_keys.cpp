// Real key presses on the virtual X display (see x11_keys.h).
#include "tests/support/x11_keys.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

// SDL's window-system record brings Xlib's headers; it comes last.
#include <SDL2/SDL_syswm.h>

bool X11Keys::attach(SDL_Window *window) {
  // The few Xlib and XTest calls, looked up at run time (the XTest headers are not
  // installed; its library is).
  xlib_ = dlopen("libX11.so.6", RTLD_NOW);
  xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xlib_ || !xtst_ || !window) return false;
  string_to_keysym_ = (decltype(string_to_keysym_))dlsym(xlib_, "XStringToKeysym");
  keysym_to_keycode_ = (decltype(keysym_to_keycode_))dlsym(xlib_, "XKeysymToKeycode");
  set_input_focus_ = (decltype(set_input_focus_))dlsym(xlib_, "XSetInputFocus");
  sync_ = (decltype(sync_))dlsym(xlib_, "XSync");
  fake_key_ = (decltype(fake_key_))dlsym(xtst_, "XTestFakeKeyEvent");
  if (!string_to_keysym_ || !keysym_to_keycode_ || !set_input_focus_ || !sync_ || !fake_key_) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display_ = info.info.x11.display;
  window_ = window;
  x_window_ = info.info.x11.window;
  return focus();
}

// Focuses the window, as a player's click would. Tests run side by side on one X server,
// so another test's new window can take the focus at any time: every key asks again.
bool X11Keys::focus() {
  for (int i = 0; i < 500 && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS); i++) {
    set_input_focus_(display_, x_window_, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
    sync_(display_, 0);
    SDL_Delay(10);
    SDL_PumpEvents();
  }
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void X11Keys::key(const char *keysym, bool down, bool flush) {
  focus();
  fake_key_(display_, keysym_to_keycode_(display_, string_to_keysym_(keysym)), down, 0);
  sync_(display_, 0);
  const SDL_Scancode sc = SDL_GetScancodeFromKey(SDL_GetKeyFromName(keysym));
  // Up to five seconds: a loaded X server can take that long to deliver a fake event.
  for (int i = 0; i < 1000; i++) {
    SDL_PumpEvents();
    if ((SDL_GetKeyboardState(nullptr)[sc] != 0) == down) break;
    SDL_Delay(5);
  }
  if (flush) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
