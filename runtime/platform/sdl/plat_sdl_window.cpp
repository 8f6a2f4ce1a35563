// The game window on SDL2 under SDL3-shaped calls. SDL2 numbers displays from 0 where
// SDL3 gives ids from 1 (0 meaning none): an id here is the SDL2 index plus one.
#include "runtime/platform/sdl/plat_sdl_window.h"

#include <SDL2/SDL.h>

// Starts SDL video, wraps window and display calls, switches a window between three modes and
// works out its initial size. Display ids are turned into SDL2 indexes here; id 0 becomes -1,
// which SDL rejects, so queries for no display fail. The bool window calls answer false for a null
// window. Mode switching keeps its state in the caller's PsxWindowFullscreen record, filled on
// leaving windowed mode and read on later switches, so the same record has to accompany the window
// throughout.
static int display_index(uint32_t display) { return display ? (int)display - 1 : -1; }

// When the display cannot be reached (an X server refusing a connection for a moment, a
// display not up yet) SDL falls back to its offscreen driver, and the game would run in a
// window nobody sees. That driver and the dummy one are taken only when SDL_VIDEODRIVER
// names them; otherwise the display is tried a few times more, then refused with a
// message saying why.
// llvmpipe starts a thread per core and wakes every one of them for each scene it is
// handed (a frame, a pack, a present); a console frame is small, so past a few threads the
// wake-ups cost more than they draw: at 1x four threads take about a third of the CPU of
// 32, and 4x still holds 60 frames a second (three or fewer do not).
void plat_sdl_soft_gl_threads_default() {
  const char *given = SDL_getenv("LP_NUM_THREADS");
  // A non-empty value already in the environment wins.
  if (given && *given) return;
  // A machine with fewer cores than the cap gets one thread per core.
  const int threads = SDL_min(SDL_GetCPUCount(), (int)kPlatSoftGlThreads);
  if (threads < 1) return;
  char text[16];
  SDL_snprintf(text, sizeof text, "%d", threads);
  SDL_setenv("LP_NUM_THREADS", text, 1);
}

static bool video_init() {
  // SDL counts subsystem starts, so with video already running this only adds a reference, to be
  // matched by one more quit.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  // Set before video starts, so that a software GL driver loaded later finds the variable.
  plat_sdl_soft_gl_threads_default();
  const char *asked = SDL_getenv("SDL_VIDEODRIVER");
  // A driver named by the user is taken as it is, offscreen and dummy included, with a single
  // attempt.
  if (asked && *asked) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  enum { ATTEMPTS = 4, RETRY_MS = 250 };
  const char *chosen = "";
  for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
    // Waits only between attempts: four attempts have three pauses, 750 ms in total.
    if (attempt > 0) SDL_Delay(RETRY_MS);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || (SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0)) return true;
    chosen = SDL_strcmp(driver, "dummy") == 0 ? "dummy" : "offscreen";
    // The fallback driver has to be shut down here; otherwise the next start would only add a
    // reference and keep it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  const char *display = SDL_getenv("DISPLAY");
  // Replaces the error only if a fallback driver was seen; when the starts themselves failed,
  // SDL's own message stands.
  if (*chosen)
    SDL_SetError(
        "no display could be opened (DISPLAY=\"%s\"; tried %d times); SDL offered only its %s driver, which "
        "shows no window (set SDL_VIDEODRIVER=offscreen to run without a display)",
        display ? display : "", (int)ATTEMPTS, chosen);
  return false;
}

bool plat_sdl_init(bool gamepads) {
  if (!video_init()) return false;
  return !gamepads || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

bool plat_sdl_was_init(bool gamepads) {
  const Uint32 want = SDL_INIT_VIDEO | (gamepads ? SDL_INIT_GAMECONTROLLER : 0u);
  // Compares against the whole mask, since a plain non-zero test would also pass with just one of
  // two subsystems running.
  return SDL_WasInit(want) == want;
}

// Shuts down every subsystem whatever its reference count, unlike plat_sdl_video_quit, which drops
// one video reference.
void plat_sdl_quit() { SDL_Quit(); }

bool plat_sdl_set_hint(const char *name, const char *value, bool override_priority) {
  // At normal priority SDL refuses the hint when an environment variable of that name is set, and
  // this answers false; override priority beats the environment.
  return SDL_SetHintWithPriority(name, value, override_priority ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL) == SDL_TRUE;
}

// Flags are translated bit by bit, so callers never depend on SDL2's values. Input focus and
// minimised are states that plat_sdl_window_flags reports; they are ignored here.
SDL_Window *plat_sdl_create_window(const char *title, int w, int h, uint32_t flags) {
  Uint32 f = 0;
  if (flags & PLAT_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
  if (flags & PLAT_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
  if (flags & PLAT_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
  if (flags & PLAT_WINDOW_HIGH_PIXEL_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (flags & PLAT_WINDOW_BORDERLESS) f |= SDL_WINDOW_BORDERLESS;
  if (flags & PLAT_WINDOW_MAXIMIZED) f |= SDL_WINDOW_MAXIMIZED;
  if (flags & PLAT_WINDOW_FULLSCREEN) f |= SDL_WINDOW_FULLSCREEN;
  return SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, f);
}

uint32_t plat_sdl_window_flags(SDL_Window *window) {
  if (!window) return 0;
  const Uint32 f = SDL_GetWindowFlags(window);
  uint32_t out = 0;
  if (f & SDL_WINDOW_RESIZABLE) out |= PLAT_WINDOW_RESIZABLE;
  if (f & SDL_WINDOW_HIDDEN) out |= PLAT_WINDOW_HIDDEN;
  if (f & SDL_WINDOW_OPENGL) out |= PLAT_WINDOW_OPENGL;
  if (f & SDL_WINDOW_ALLOW_HIGHDPI) out |= PLAT_WINDOW_HIGH_PIXEL_DENSITY;
  if (f & SDL_WINDOW_BORDERLESS) out |= PLAT_WINDOW_BORDERLESS;
  if (f & SDL_WINDOW_MAXIMIZED) out |= PLAT_WINDOW_MAXIMIZED;
  if (f & SDL_WINDOW_FULLSCREEN) out |= PLAT_WINDOW_FULLSCREEN;  // exclusive and desktop share the bit
  if (f & SDL_WINDOW_INPUT_FOCUS) out |= PLAT_WINDOW_INPUT_FOCUS;
  if (f & SDL_WINDOW_MINIMIZED) out |= PLAT_WINDOW_MINIMIZED;
  return out;
}

bool plat_sdl_get_window_size(SDL_Window *window, int *w, int *h) {
  if (!window) return false;
  SDL_GetWindowSize(window, w, h);
  return true;
}

bool plat_sdl_set_window_size(SDL_Window *window, int w, int h) {
  if (!window) return false;
  SDL_SetWindowSize(window, w, h);
  return true;
}

bool plat_sdl_get_window_position(SDL_Window *window, int *x, int *y) {
  if (!window) return false;
  SDL_GetWindowPosition(window, x, y);
  return true;
}

bool plat_sdl_set_window_position(SDL_Window *window, int x, int y) {
  if (!window) return false;
  SDL_SetWindowPosition(window, x, y);
  return true;
}

bool plat_sdl_set_window_bordered(SDL_Window *window, bool bordered) {
  if (!window) return false;
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
  return true;
}

bool plat_sdl_set_window_resizable(SDL_Window *window, bool resizable) {
  if (!window) return false;
  SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
  return true;
}

bool plat_sdl_restore_window(SDL_Window *window) {
  if (!window) return false;
  SDL_RestoreWindow(window);
  return true;
}

bool plat_sdl_maximize_window(SDL_Window *window) {
  if (!window) return false;
  SDL_MaximizeWindow(window);
  return true;
}

// SDL2 applies size, position and border at once on its side; what the window manager
// does with them arrives as events, which pumping takes in.
bool plat_sdl_sync_window(SDL_Window *window) {
  if (!window) return false;
  SDL_PumpEvents();
  return true;
}

bool plat_sdl_set_window_fullscreen(SDL_Window *window, bool fullscreen) {
  if (!window) return false;
  // This is exclusive fullscreen, which uses the mode last given to
  // plat_sdl_set_window_fullscreen_mode; choose the mode before entering.
  return SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) == 0;
}

bool plat_sdl_set_window_fullscreen_mode(SDL_Window *window, const PlatDisplayMode *mode) {
  if (!window) return false;
  // Null returns to SDL's default, the window's size at the desktop's refresh rate.
  if (!mode) return SDL_SetWindowDisplayMode(window, nullptr) == 0;
  SDL_DisplayMode m = {};
  m.w = mode->w;
  m.h = mode->h;
  // SDL2 keeps whole hertz, so the rate is rounded: 59.94 becomes 60.
  m.refresh_rate = (int)(mode->refresh_rate + 0.5f);
  return SDL_SetWindowDisplayMode(window, &m) == 0;
}

bool plat_sdl_set_window_icon(SDL_Window *window, const uint8_t *rgba, int w, int h) {
  if (!window || !rgba || w <= 0 || h <= 0) {
    SDL_SetError("no window or icon");
    return false;
  }
  // The surface borrows the caller's pixels instead of copying them, so rgba must hold w * h * 4
  // bytes until the surface is freed below. RGBA32 means bytes in R, G, B, A order on any machine.
  SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(rgba), w, h, 32, w * 4,
                                                      SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  SDL_SetWindowIcon(window, s);  // SDL keeps its own copy
  SDL_FreeSurface(s);
  return true;
}

bool plat_sdl_set_window_title(SDL_Window *window, const char *title) {
  if (!window) return false;
  SDL_SetWindowTitle(window, title ? title : "");
  return true;
}

const char *plat_sdl_get_window_title(SDL_Window *window) { return window ? SDL_GetWindowTitle(window) : ""; }

uint32_t plat_sdl_display_for_window(SDL_Window *window) {
  if (!window) return 0;
  const int i = SDL_GetWindowDisplayIndex(window);
  // Index 0 becomes id 1, which leaves 0 free to mean that no display was found.
  return i < 0 ? 0 : (uint32_t)i + 1;
}

// SDL2 lists the primary display at index 0, hence id 1.
uint32_t plat_sdl_primary_display() { return SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }

// Takes SDL's status together with the rectangle it filled. The rectangle must stay a reference:
// callers run the query inside the argument list, and a copy could be made before the query ran.
// On failure *out is left untouched.
static bool to_rect(int r, const SDL_Rect &in, PlatRect *out) {
  if (r != 0 || !out) return false;
  *out = {in.x, in.y, in.w, in.h};
  return true;
}

bool plat_sdl_display_bounds(uint32_t display, PlatRect *out) {
  SDL_Rect r;
  return to_rect(SDL_GetDisplayBounds(display_index(display), &r), r, out);
}

bool plat_sdl_display_usable_bounds(uint32_t display, PlatRect *out) {
  SDL_Rect r;
  return to_rect(SDL_GetDisplayUsableBounds(display_index(display), &r), r, out);
}

// The same pattern as to_rect, with the same need for a reference; the pixel format is not carried
// over.
static bool to_mode(int r, const SDL_DisplayMode &in, PlatDisplayMode *out) {
  if (r != 0 || !out) return false;
  out->w = in.w;
  out->h = in.h;
  out->refresh_rate = (float)in.refresh_rate;
  return true;
}

bool plat_sdl_current_display_mode(uint32_t display, PlatDisplayMode *out) {
  SDL_DisplayMode m;
  return to_mode(SDL_GetCurrentDisplayMode(display_index(display), &m), m, out);
}

bool plat_sdl_desktop_display_mode(uint32_t display, PlatDisplayMode *out) {
  SDL_DisplayMode m;
  return to_mode(SDL_GetDesktopDisplayMode(display_index(display), &m), m, out);
}

std::vector<PlatDisplayMode> plat_sdl_fullscreen_display_modes(uint32_t display) {
  std::vector<PlatDisplayMode> modes;
  const int index = display_index(display);
  const int n = SDL_GetNumDisplayModes(index);
  // A failed count is negative, so the loop does not run and the list comes back empty.
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    PlatDisplayMode out;
    if (to_mode(SDL_GetDisplayMode(index, i, &m), m, &out)) modes.push_back(out);
  }
  return modes;
}

bool plat_sdl_closest_fullscreen_display_mode(uint32_t display, int w, int h, float refresh, PlatDisplayMode *out) {
  SDL_DisplayMode want = {};
  want.w = w;
  want.h = h;
  want.refresh_rate = (int)(refresh + 0.5f);
  SDL_DisplayMode got;
  // SDL answers null when no mode is large enough for the request.
  if (!SDL_GetClosestDisplayMode(display_index(display), &want, &got)) return false;
  return to_mode(0, got, out);
}

float plat_sdl_display_pixel_density(uint32_t) { return 1.0f; }

// SDL_ShowCursor returns the cursor state, 0 or 1, and a negative number on error, so hiding
// successfully also counts as true.
bool plat_sdl_show_cursor(bool show) { return SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) >= 0; }

bool plat_sdl_cursor_visible() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

// ---- Window modes and the initial size ----

// Leaves exclusive fullscreen and un-maximises, so the saved geometry is the window's own.
static void leave_fullscreen(SDL_Window *window, const PlatDisplayMode *mode) {
  // Fullscreen is left first, so the mode set next is only stored for the next entry; set on a
  // fullscreen window it would switch the display at once.
  plat_sdl_set_window_fullscreen(window, false);
  plat_sdl_set_window_fullscreen_mode(window, mode);
  plat_sdl_restore_window(window);
  plat_sdl_sync_window(window);
}

static void put_back_windowed(SDL_Window *window, const PsxWindowFullscreen &r) {
  plat_sdl_set_window_bordered(window, r.bordered);
  plat_sdl_set_window_resizable(window, r.resizable);
  // A record without a size leaves the window's geometry alone.
  if (r.w > 0 && r.h > 0) {
    plat_sdl_set_window_size(window, r.w, r.h);
    plat_sdl_set_window_position(window, r.x, r.y);
  }
}

// Mode 0 is windowed, 1 a borderless window covering its display, 2 exclusive fullscreen. Answers
// 0 when the mode is reached or already set, -1 otherwise; record->mode changes only at the very
// end, so it never names a mode that was not reached.
int plat_sdl_window_fullscreen_set(SDL_Window *window, PsxWindowFullscreen *record, int mode) {
  if (!window || !record || mode < 0 || mode >= 3) return -1;
  if (mode == record->mode) return 0;
  // Windowed state is saved only when leaving mode 0. Saving it on a switch from 1 to 2 would
  // replace the user's geometry with the display-sized borderless one.
  if (record->mode == 0) {
    const uint32_t flags = plat_sdl_window_flags(window);
    record->bordered = !(flags & PLAT_WINDOW_BORDERLESS);
    record->was_maximized = (flags & PLAT_WINDOW_MAXIMIZED) != 0;
    record->resizable = (flags & PLAT_WINDOW_RESIZABLE) != 0;
    // Un-maximised before reading the geometry, so the record holds the size the window has when
    // not maximised; was_maximized brings the rest back later.
    if (record->was_maximized) {
      plat_sdl_restore_window(window);
      plat_sdl_sync_window(window);
    }
    plat_sdl_get_window_position(window, &record->x, &record->y);
    plat_sdl_get_window_size(window, &record->w, &record->h);
    record->cursor_visible = plat_sdl_cursor_visible();
  }
  if (mode == 1) {
    const uint32_t display = plat_sdl_display_for_window(window);
    PlatRect bounds;
    // These are the full display bounds, not the usable ones, so the window also covers panels and
    // taskbars.
    if (!display || !plat_sdl_display_bounds(display, &bounds)) return -1;
    leave_fullscreen(window, nullptr);
    plat_sdl_set_window_bordered(window, false);
    plat_sdl_set_window_resizable(window, false);
    plat_sdl_set_window_position(window, bounds.x, bounds.y);
    plat_sdl_set_window_size(window, bounds.w, bounds.h);
    plat_sdl_sync_window(window);
    plat_sdl_show_cursor(false);
  } else if (mode == 2) {
    const uint32_t display = plat_sdl_display_for_window(window);
    PlatDisplayMode desktop, closest;
    // Asks for the mode nearest the desktop's own, which keeps the resolution change small or
    // absent.
    if (!display || !plat_sdl_desktop_display_mode(display, &desktop) ||
        !plat_sdl_closest_fullscreen_display_mode(display, desktop.w, desktop.h, desktop.refresh_rate, &closest))
      return -1;
    leave_fullscreen(window, &closest);
    // Coming from mode 1 the window is borderless and display-sized; its windowed shape is put
    // back first, so that is what lies beneath the exclusive mode.
    put_back_windowed(window, *record);
    if (!plat_sdl_set_window_fullscreen(window, true)) return -1;
    plat_sdl_show_cursor(false);
  } else {
    leave_fullscreen(window, nullptr);
    put_back_windowed(window, *record);
    // Maximising comes after the size is put back, so un-maximising later returns to the recorded
    // geometry.
    if (record->was_maximized) plat_sdl_maximize_window(window);
    // Modes 1 and 2 hide the cursor; it reappears only if it was visible before.
    if (record->cursor_visible) plat_sdl_show_cursor(true);
  }
  record->mode = mode;
  return 0;
}

// Reads *width as the wish (0 or less for none) and writes both results; the incoming *height is
// ignored. uw and uh are the usable display area, not positive when unknown. With no wish, 4:3 and
// 2560 x 1440 give k = 4, so 1280 x 960.
void plat_window_size_for_aspect(int *width, int *height, int num, int den, int uw, int uh) {
  if (num <= 0 || den <= 0) num = 4, den = 3;
  int w = *width;
  if (uw > 0 && uh > 0) {
    if (w <= 0) {
      // The height becomes k * 240 with k at most uh / 360, so it stays within two thirds of the
      // usable height unless the minimum of 2 raises it.
      int k = uh / 360;
      if (k < 2) k = 2;
      w = num * k * 240 / den;
    }
    // The minimum comes before the display limits, so a small display wins over it: at 4:3 in 600
    // x 400, 640 drops to 600, whose height of 450 is too tall, giving 533 x 399.
    if (w < 640) w = 640;
    if (w > uw) w = uw;
    if ((int64_t)den * w / num > uh) w = num * uh / den;
  } else {
    // Without a known display the height aims at 480: 4:3 gives 640 wide and 16:9 gives 853.
    if (w <= 0) w = num * 480 / den;
    if (w < 640) w = 640;
  }
  *width = w;
  *height = (int)((int64_t)den * w / num);
}

void plat_sdl_window_clamp_aspect(int *width, int *height, int num, int den) {
  PlatRect usable;
  // A failed query leaves a zero area, which selects the branch that knows no display limits.
  if (!plat_sdl_display_usable_bounds(plat_sdl_primary_display(), &usable)) usable = {};
  plat_window_size_for_aspect(width, height, num, den, usable.w, usable.h);
}

int plat_sdl_window_display_pixel_height(SDL_Window *window) {
  uint32_t display = window ? plat_sdl_display_for_window(window) : 0;
  // Falls back to the primary display for a null window or one whose display is unknown; with no
  // display at all the answer is 0.
  if (!display) display = plat_sdl_primary_display();
  PlatDisplayMode mode;
  if (!display || !plat_sdl_current_display_mode(display, &mode)) return 0;
  float density = plat_sdl_display_pixel_density(display);
  if (density <= 0.0f) density = 1.0f;
  return (int)(mode.h * density + 0.5f);
}
