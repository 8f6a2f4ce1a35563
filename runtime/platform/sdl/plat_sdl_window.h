// The game window through SDL: starting SDL, hints, creating and destroying windows,
// their flags, size, position, border and fullscreen state, the displays they sit on
// (bounds, usable bounds, modes), the cursor and the icon (host events are in
// plat_sdl_gamepad.h; SDL's error text is plat_sdl_get_error of plat_sdl_gl.h). SDL3-shaped calls
// (display ids, 0 = none; true on success) on SDL2, so the frontend reads like SDL3 code
// and never includes SDL itself.
#pragma once
#include <cstdint>
#include <vector>

struct SDL_Window;  // SDL's window handle, passed through untouched

// ---- SDL itself ----

// Starts SDL's video subsystem, and the gamepad subsystem when `gamepads`; subsystems
// already running are kept. False with plat_sdl_get_error() on failure, also when only
// SDL's windowless drivers (offscreen, dummy) would start and SDL_VIDEODRIVER did not
// ask for them (the display is tried a few times first).
bool plat_sdl_init(bool gamepads);
// Asks a software OpenGL (Mesa's llvmpipe) for at most kPlatSoftGlThreads rasteriser
// threads unless LP_NUM_THREADS says otherwise; before the first window or context, as
// the driver reads it once (plat_sdl_init calls it; so does the launcher's own SDL set-up).
// Other drivers ignore the variable.
enum { kPlatSoftGlThreads = 4 };
void plat_sdl_soft_gl_threads_default();
// Whether the video subsystem (and, when asked, the gamepad subsystem) runs.
bool plat_sdl_was_init(bool gamepads);
// Ends every SDL subsystem.
void plat_sdl_quit();
// A hint; `override_priority` beats the environment's value.
bool plat_sdl_set_hint(const char *name, const char *value, bool override_priority = false);

// ---- Windows ----

enum PlatWindowFlag : uint32_t {
  PLAT_WINDOW_RESIZABLE = 1u << 0,
  PLAT_WINDOW_HIDDEN = 1u << 1,
  PLAT_WINDOW_OPENGL = 1u << 2,
  PLAT_WINDOW_HIGH_PIXEL_DENSITY = 1u << 3,
  PLAT_WINDOW_BORDERLESS = 1u << 4,
  PLAT_WINDOW_MAXIMIZED = 1u << 5,
  PLAT_WINDOW_FULLSCREEN = 1u << 6,
  PLAT_WINDOW_INPUT_FOCUS = 1u << 7,
  PLAT_WINDOW_MINIMIZED = 1u << 8,
};

// A window of w x h at an undefined position; null with plat_sdl_get_error() on failure.
SDL_Window *plat_sdl_create_window(const char *title, int w, int h, uint32_t flags);
uint32_t plat_sdl_window_flags(SDL_Window *window);
bool plat_sdl_get_window_size(SDL_Window *window, int *w, int *h);
bool plat_sdl_set_window_size(SDL_Window *window, int w, int h);
bool plat_sdl_get_window_position(SDL_Window *window, int *x, int *y);
bool plat_sdl_set_window_position(SDL_Window *window, int x, int y);
bool plat_sdl_set_window_bordered(SDL_Window *window, bool bordered);
bool plat_sdl_set_window_resizable(SDL_Window *window, bool resizable);
bool plat_sdl_restore_window(SDL_Window *window);
bool plat_sdl_maximize_window(SDL_Window *window);
// Waits until the window state asked for has been applied as far as the platform tells.
bool plat_sdl_sync_window(SDL_Window *window);
// Exclusive fullscreen on (in the mode set below) or off.
bool plat_sdl_set_window_fullscreen(SDL_Window *window, bool fullscreen);
struct PlatDisplayMode {
  int w = 0, h = 0;
  float refresh_rate = 0.0f;  // Hz; 0 when unknown
};
// The mode exclusive fullscreen uses; null: the window's own size.
bool plat_sdl_set_window_fullscreen_mode(SDL_Window *window, const PlatDisplayMode *mode);
// The window icon from tightly packed RGBA8 rows.
bool plat_sdl_set_window_icon(SDL_Window *window, const uint8_t *rgba, int w, int h);
bool plat_sdl_set_window_title(SDL_Window *window, const char *title);
// The window's title ("" without a window).
const char *plat_sdl_get_window_title(SDL_Window *window);

// ---- Displays ----

struct PlatRect {
  int x = 0, y = 0, w = 0, h = 0;
};
// The display the window is on; 0 when it cannot be told.
uint32_t plat_sdl_display_for_window(SDL_Window *window);
uint32_t plat_sdl_primary_display();
bool plat_sdl_display_bounds(uint32_t display, PlatRect *out);
// The bounds less what the desktop keeps for itself (task bars, docks).
bool plat_sdl_display_usable_bounds(uint32_t display, PlatRect *out);
bool plat_sdl_current_display_mode(uint32_t display, PlatDisplayMode *out);
bool plat_sdl_desktop_display_mode(uint32_t display, PlatDisplayMode *out);
// Every fullscreen mode the display offers.
std::vector<PlatDisplayMode> plat_sdl_fullscreen_display_modes(uint32_t display);
// The offered mode closest to w x h at `refresh` (0: any).
bool plat_sdl_closest_fullscreen_display_mode(uint32_t display, int w, int h, float refresh, PlatDisplayMode *out);
// Physical pixels per window unit of the display (1 where the platform scales nothing).
float plat_sdl_display_pixel_density(uint32_t display);

// ---- Cursor ----

bool plat_sdl_show_cursor(bool show);
bool plat_sdl_cursor_visible();

// ---- Window modes and the initial size ----

// The window's mode and what windowed mode was like before it was left.
struct PsxWindowFullscreen {
  int32_t mode = 0;  // 0 windowed, 1 borderless desktop, 2 exclusive
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool was_maximized = false, bordered = true, resizable = true, cursor_visible = true;
};
// Switches the window to `mode`: 0 on success or when already there, -1 for a mode of 3
// or more, a null window or a failed SDL call. Borderless covers the window's display;
// exclusive takes the display mode closest to its desktop mode; windowed puts back the
// saved border, resizability, size, position, maximisation and cursor.
int plat_sdl_window_fullscreen_set(SDL_Window *window, PsxWindowFullscreen *record, int mode);

// The initial window size for a num:den picture. With usable desktop bounds uw x uh
// (0 when unknown): no width asked for (0) gives num x k x 240 / den with k = uh / 360
// (at least 2), raised to 640; an asked width is raised to 640; the width is then kept
// within uw, and within uh through the aspect. Without bounds: the asked width, or
// num x 480 / den, raised to 640. The height follows from the aspect.
void plat_window_size_for_aspect(int *width, int *height, int num, int den, int uw, int uh);
// The same with the primary display's usable bounds.
void plat_sdl_window_clamp_aspect(int *width, int *height, int num, int den);
// Physical pixel rows of the window's display (the primary one without a window): the
// current mode's height x pixel density, rounded; 0 when unknown.
int plat_sdl_window_display_pixel_height(SDL_Window *window);
