// The virtual X display as another process's user meets it: a window found by its title
// and asked to close as a window manager's close button asks (WM_DELETE_WINDOW), and
// whether the server has the fonts a message box draws with.
#pragma once
#include <string>

// Whether the X display serves the "fixed" font, which SDL's message boxes need to open
// (without any font they fail at once instead of waiting for a click).
bool x11_has_fonts();
// Waits up to `timeout_ms` for a top-level window titled `title` and sends it the close
// request; false when there is no display or no such window appeared.
bool x11_close_window_titled(const std::string &title, int timeout_ms);
