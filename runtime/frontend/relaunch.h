// Small host services: starting the program again with its own command line (the
// in-game menu's restart for settings that need one, and its return to the launcher), the Windows command-line quoting
// that launchers and logs use and the window icon's file.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/platform/sdl/plat_sdl_window.h"

// Quotes one argument for a Windows command line; the length the quoted form needs.
// With `dst`, writes at most size - 1 characters and a NUL; null `dst` only measures.
size_t relaunch_win_cmdline_quote(const char *arg, char *dst, size_t size);
// The quoted arguments joined by spaces, malloc'ed (the caller frees it); "" for argc <= 0.
char *relaunch_win_cmdline_join(int argc, const char *const *argv);
// Replaces this process with a new run of the program's own image and arguments, with
// `extra` after them unless it is among them already; returns only when that fails (the
// caller reports it and exits 1).
void psx_relaunch_self(int argc, char **argv, const char *extra = nullptr);
// The icon file (assets/psxvarn.png beside the program, or beside the AppImage or argv0,
// or one folder up); empty when there is none. Resolved once.
const std::string &relaunch_window_icon_path(const char *argv0);
// Sets the window's icon from that file: 1 when it was set, 0 when a missing or unreadable
// file leaves SDL's own.
int relaunch_apply_window_icon(SDL_Window *window, const char *argv0);
// The same from a named picture file.
int relaunch_apply_window_icon_file(SDL_Window *window, const std::string &path);
