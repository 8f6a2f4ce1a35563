// Host OpenGL through SDL: GL 3.3 core contexts on SDL windows, a hidden window for a
// context of its own, making a context current, swapping, the swap interval, the
// drawable size and GL entry points. The calls have SDL3's shape (names, true on
// success) on SDL2. The renderer reaches them only through a PlatGlHost record, so a
// caller can bring its own context or wrap entry points.
#pragma once

struct SDL_Window;  // SDL's window handle, passed through untouched
typedef void *PlatGlContext;

// Asks for a double-buffered GL 3.3 core context with an 8-bit stencil; applies to
// windows and contexts created afterwards.
void plat_sdl_gl_request_core_context();
// A context on the window (attributes as above); null on failure (see plat_sdl_get_error).
PlatGlContext plat_sdl_gl_create_context(SDL_Window *window);
// A second context on the window sharing objects (textures, fences) with the one current
// on the calling thread; null on failure.
PlatGlContext plat_sdl_gl_create_shared_context(SDL_Window *window);
bool plat_sdl_gl_make_current(SDL_Window *window, PlatGlContext context);
// The context current on this thread, or null.
PlatGlContext plat_sdl_gl_current_context();
void plat_sdl_gl_destroy_context(PlatGlContext context);
// A negative interval asks for adaptive sync.
bool plat_sdl_gl_set_swap_interval(int interval);
bool plat_sdl_gl_get_swap_interval(int *interval);
bool plat_sdl_gl_swap_window(SDL_Window *window);
bool plat_sdl_get_window_size_in_pixels(SDL_Window *window, int *w, int *h);
void *plat_sdl_gl_get_proc_address(const char *name);
const char *plat_sdl_get_error();

// A hidden OpenGL window of w x h pixels for a context of its own (off-screen work and
// tests); starts SDL's video subsystem when needed. Null on failure.
SDL_Window *plat_sdl_gl_create_hidden_window(const char *title, int w, int h);
// The same as a window the user sees, resizable.
SDL_Window *plat_sdl_gl_create_window(const char *title, int w, int h);
void plat_sdl_destroy_window(SDL_Window *window);
// Takes the window events waiting; true when the user asked to close a window or quit.
bool plat_sdl_poll_quit();

// What a GL user calls the host through. plat_sdl_gl_host() fills it with the calls
// above; a caller may substitute any of them.
struct PlatGlHost {
  PlatGlContext (*create_context)(SDL_Window *window);
  bool (*make_current)(SDL_Window *window, PlatGlContext context);
  void (*destroy_context)(PlatGlContext context);
  bool (*set_swap_interval)(int interval);
  bool (*get_swap_interval)(int *interval);
  bool (*swap_window)(SDL_Window *window);
  bool (*window_size_in_pixels)(SDL_Window *window, int *w, int *h);
  void *(*get_proc_address)(const char *name);
  const char *(*get_error)();
  PlatGlContext (*create_shared_context)(SDL_Window *window);
  SDL_Window *(*create_hidden_window)(const char *title, int w, int h);
  void (*destroy_window)(SDL_Window *window);
};
const PlatGlHost &plat_sdl_gl_host();
