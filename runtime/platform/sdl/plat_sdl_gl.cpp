// Host OpenGL on SDL2 under SDL3-shaped calls: contexts, current context, swaps, swap
// interval, drawable size, entry points and hidden windows.
#include "runtime/platform/sdl/plat_sdl_gl.h"

#include <SDL2/SDL.h>

#include "runtime/platform/sdl/plat_sdl_gl_probe.h"

// Wraps SDL2's OpenGL and window calls behind null checks and bool results, and offers most of
// them as a function table through plat_sdl_gl_host. SDL holds the context attributes globally and
// reads them when a window or context is created, so the creating functions set them again first.
// They ask for a 3.3 core profile with double buffering and 8 stencil bits. The usual order is
// window, context, make current, swap interval, then a swap per frame.
void plat_sdl_gl_request_core_context() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

PlatGlContext plat_sdl_gl_create_context(SDL_Window *window) {
  if (!window) {
    // Leaves a reason for plat_sdl_get_error, which would otherwise return whatever text an
    // earlier failure left.
    SDL_SetError("no window");
    return nullptr;
  }
  plat_sdl_gl_request_core_context();
  return SDL_GL_CreateContext(window);
}

PlatGlContext plat_sdl_gl_create_shared_context(SDL_Window *window) {
  if (!window) {
    SDL_SetError("no window");
    return nullptr;
  }
  plat_sdl_gl_request_core_context();
  // Shares with whichever context is current on the calling thread, so one must be current
  // beforehand. SDL makes the new context current on success; a caller that wants the old one back
  // has to restore it.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext ctx = SDL_GL_CreateContext(window);
  // The attribute stays set until changed, so it is cleared even after a failure; otherwise the
  // next plain context would share as well.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  return ctx;
}

bool plat_sdl_gl_make_current(SDL_Window *window, PlatGlContext context) {
  return SDL_GL_MakeCurrent(window, (SDL_GLContext)context) == 0;
}

void plat_sdl_gl_destroy_context(PlatGlContext context) {
  if (context) SDL_GL_DeleteContext((SDL_GLContext)context);
}

PlatGlContext plat_sdl_gl_current_context() { return (PlatGlContext)SDL_GL_GetCurrentContext(); }

bool plat_sdl_gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

// SDL2 answers 0 both for "no vsync" and for "cannot tell"; only a context makes it an answer.
bool plat_sdl_gl_get_swap_interval(int *interval) {
  if (!interval || !SDL_GL_GetCurrentContext()) return false;
  *interval = SDL_GL_GetSwapInterval();
  return true;
}

bool plat_sdl_gl_swap_window(SDL_Window *window) {
  if (!window) return false;
  SDL_GL_SwapWindow(window);
  // SDL2's swap returns nothing, so true says only that there was a window to swap.
  return true;
}

bool plat_sdl_get_window_size_in_pixels(SDL_Window *window, int *w, int *h) {
  if (!window) return false;
  // Pixels can outnumber window units on a high-density display: an 800x600 window at scale 2
  // gives 1600x1200.
  SDL_GL_GetDrawableSize(window, w, h);
  return true;
}

void *plat_sdl_gl_get_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

const char *plat_sdl_get_error() { return SDL_GetError(); }

static SDL_Window *create_gl_window(const char *title, int w, int h, Uint32 flags) {
  if (!plat_sdl_video_active() && !plat_sdl_video_init()) return nullptr;
  plat_sdl_gl_request_core_context();  // X11 picks the window's visual from these
  return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_OPENGL | flags);
}

SDL_Window *plat_sdl_gl_create_hidden_window(const char *title, int w, int h) {
  return create_gl_window(title, w, h, SDL_WINDOW_HIDDEN);
}

SDL_Window *plat_sdl_gl_create_window(const char *title, int w, int h) {
  return create_gl_window(title, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
}

bool plat_sdl_poll_quit() {
  bool quit = false;
  SDL_Event e;
  // Drains the whole queue without stopping at the first quit, and discards every other event, so
  // input still queued never reaches plat_sdl_poll_event.
  while (SDL_PollEvent(&e))
    quit = quit || e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
  return quit;
}

void plat_sdl_destroy_window(SDL_Window *window) {
  if (window) SDL_DestroyWindow(window);
}

const PlatGlHost &plat_sdl_gl_host() {
  // Filled by position, so the entries must keep the order of PlatGlHost's members. It is built
  // once, and the returned reference stays valid until the program ends.
  static const PlatGlHost host = {
      plat_sdl_gl_create_context,         plat_sdl_gl_make_current,      plat_sdl_gl_destroy_context,
      plat_sdl_gl_set_swap_interval,      plat_sdl_gl_get_swap_interval, plat_sdl_gl_swap_window,
      plat_sdl_get_window_size_in_pixels, plat_sdl_gl_get_proc_address,  plat_sdl_get_error,
      plat_sdl_gl_create_shared_context,  plat_sdl_gl_create_hidden_window, plat_sdl_destroy_window};
  return host;
}
