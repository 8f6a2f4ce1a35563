// Real key presses for tests on the virtual X display: the XTest extension presses and
// releases keys as a keyboard would, so they reach SDL's keyboard state as well as its
// event queue (pushed SDL events reach only the queue).
#pragma once

struct SDL_Window;

class X11Keys {
 public:
  // Loads libX11 and libXtst and gives the window the input focus, as a player's click
  // would; false when either fails.
  bool focus(SDL_Window *window);
  // Presses or releases a key (an X key symbol name such as "Return" or "F7") and waits
  // until SDL's keyboard state shows it. With `flush` the events it made are dropped.
  void key(const char *keysym, bool down, bool flush = true);

 private:
  void *display_ = nullptr;
};
