// Real key presses on the virtual X display (see x11_keys.h).
#include "tests/support/x11_keys.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>

// SDL's window-system record brings Xlib's headers; it comes last.
#include <SDL2/SDL_syswm.h>

// The few Xlib and XTest calls, looked up at run time (the XTest headers are not
// installed; its library is).
bool X11Keys::load() {
  xlib_ = dlopen("libX11.so.6", RTLD_NOW);
  xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xlib_ || !xtst_) return false;
  string_to_keysym_ = (decltype(string_to_keysym_))dlsym(xlib_, "XStringToKeysym");
  keysym_to_keycode_ = (decltype(keysym_to_keycode_))dlsym(xlib_, "XKeysymToKeycode");
  set_input_focus_ = (decltype(set_input_focus_))dlsym(xlib_, "XSetInputFocus");
  sync_ = (decltype(sync_))dlsym(xlib_, "XSync");
  fake_key_ = (decltype(fake_key_))dlsym(xtst_, "XTestFakeKeyEvent");
  return string_to_keysym_ && keysym_to_keycode_ && set_input_focus_ && sync_ && fake_key_;
}

bool X11Keys::attach(SDL_Window *window) {
  if (!window || !load()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display_ = info.info.x11.display;
  window_ = window;
  x_window_ = info.info.x11.window;
  return focus();
}

X11Keys::~X11Keys() {
  if (!own_display_) return;
  reinterpret_cast<int (*)(void *)>(dlsym(xlib_, "XCloseDisplay"))(own_display_);
  using Handler = int (*)(void *, void *);
  if (auto set_handler = (Handler(*)(Handler))dlsym(xlib_, "XSetErrorHandler")) set_handler((Handler)old_handler_);
}

// A top-level window (or one below it) whose WM_NAME is `title`; 0 when none.
unsigned long X11Keys::find_named(const char *title) {
  using QueryTree = int (*)(void *, unsigned long, unsigned long *, unsigned long *, unsigned long **, unsigned *);
  using FetchName = int (*)(void *, unsigned long, char **);
  auto query = (QueryTree)dlsym(xlib_, "XQueryTree");
  auto fetch = (FetchName)dlsym(xlib_, "XFetchName");
  auto xfree = (int (*)(void *))dlsym(xlib_, "XFree");
  auto root_of = (unsigned long (*)(void *))dlsym(xlib_, "XDefaultRootWindow");
  auto attributes = (int (*)(void *, unsigned long, XWindowAttributes *))dlsym(xlib_, "XGetWindowAttributes");
  if (!query || !fetch || !xfree || !root_of || !attributes) return 0;
  // Only a shown window takes the focus (a program may keep others of the same title).
  auto shown = [&](unsigned long w) {
    XWindowAttributes a;
    return attributes(own_display_, w, &a) && a.map_state == IsViewable;
  };
  unsigned long found = 0;
  std::function<void(unsigned long, int)> walk = [&](unsigned long w, int depth) {
    unsigned long root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!query(own_display_, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n && !found; i++) {
      char *name = nullptr;
      if (fetch(own_display_, kids[i], &name) && name) {
        if (std::strcmp(name, title) == 0 && shown(kids[i])) found = kids[i];
        xfree(name);
      }
      if (!found && depth < 2) walk(kids[i], depth + 1);
    }
    if (kids) xfree(kids);
  };
  walk(root_of(own_display_), 0);
  return found;
}

// Another program's window may go away between a look-up and a use (its program starts
// again, or replaces the window): Xlib's default handler would end this process then.
static int ignore_x_error(void *, void *) { return 0; }

bool X11Keys::attach_named(const char *title, int wait_ms) {
  if (!load()) return false;
  auto open = (void *(*)(const char *))dlsym(xlib_, "XOpenDisplay");
  if (!open || !(own_display_ = open(nullptr))) return false;
  using Handler = int (*)(void *, void *);
  auto set_handler = (Handler(*)(Handler))dlsym(xlib_, "XSetErrorHandler");
  if (set_handler) old_handler_ = (void *)set_handler(ignore_x_error);
  title_ = title;
  display_ = own_display_;
  for (int waited = 0; waited <= wait_ms && !x_window_; waited += 50) {
    x_window_ = find_named(title);
    if (!x_window_) SDL_Delay(50);
  }
  return x_window_ != 0 && focus();
}

// Focuses the window, as a player's click would. Tests run side by side on one X server,
// so another test's new window can take the focus at any time: every key asks again.
bool X11Keys::focus() {
  if (!window_) {  // another program's window: X tells where the focus is
    auto get_focus = (int (*)(void *, unsigned long *, int *))dlsym(xlib_, "XGetInputFocus");
    unsigned long now = 0;
    int revert = 0;
    for (int i = 0; i < 500; i++) {
      if (i % 50 == 49) x_window_ = find_named(title_.c_str());  // the window may have been replaced
      set_input_focus_(display_, x_window_, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
      sync_(display_, 0);
      get_focus(display_, &now, &revert);
      if (now == x_window_) return true;
      SDL_Delay(10);
    }
    return false;
  }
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
  if (!window_) return;
  const SDL_Scancode sc = SDL_GetScancodeFromKey(SDL_GetKeyFromName(keysym));
  // Up to five seconds: a loaded X server can take that long to deliver a fake event.
  for (int i = 0; i < 1000; i++) {
    SDL_PumpEvents();
    if ((SDL_GetKeyboardState(nullptr)[sc] != 0) == down) break;
    SDL_Delay(5);
  }
  if (flush) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
