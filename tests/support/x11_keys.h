// Real key presses on the virtual X display (the XTest extension), for tests of what
// reaches SDL's keyboard state: the window is given the input focus before each press or
// release, which is then waited for until SDL sees it.
#pragma once
#include <string>

struct SDL_Window;

class X11Keys {
 public:
  // Loads libX11 and libXtst and focuses `window`; false when either is missing or the
  // window never gets the focus.
  bool attach(SDL_Window *window);
  // The same for another program's top-level window, found by its title (waiting up to
  // `wait_ms` for it to appear). Keys are then not waited for: that program's own state
  // tells when they arrived.
  bool attach_named(const char *title, int wait_ms = 20000);
  ~X11Keys();
  // Presses or releases a key (an X key symbol name such as "Return" or "F8") and waits
  // until SDL's keyboard state shows it. Queued events are kept unless `flush`.
  void key(const char *keysym, bool down, bool flush = true);

 private:
  bool focus();

  SDL_Window *window_ = nullptr;
  unsigned long x_window_ = 0;
  void *xlib_ = nullptr, *xtst_ = nullptr, *display_ = nullptr;
  unsigned long (*string_to_keysym_)(const char *) = nullptr;
  unsigned char (*keysym_to_keycode_)(void *, unsigned long) = nullptr;
  int (*set_input_focus_)(void *, unsigned long, int, unsigned long) = nullptr;
  int (*sync_)(void *, int) = nullptr;
  int (*fake_key_)(void *, unsigned, int, unsigned long) = nullptr;
  bool load();
  unsigned long find_named(const char *title);
  void *own_display_ = nullptr;  // opened here for another program's window
  void *old_handler_ = nullptr;
  std::string title_;
};
