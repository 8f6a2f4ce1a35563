// A window of another process on the virtual X display, found by its title and asked to
// close as a window manager's close button asks (WM_DELETE_WINDOW), for tests of what the
// program does when its user closes the window.
#pragma once
#include <string>

// Waits up to `timeout_ms` for a top-level window titled `title` and sends it the close
// request; false when there is no display or no such window appeared.
bool x11_close_window_titled(const std::string &title, int timeout_ms);
