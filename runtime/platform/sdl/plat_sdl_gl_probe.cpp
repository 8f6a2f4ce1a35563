// OpenGL renderer probe on SDL2: a throwaway hidden window and context.
#include "runtime/platform/sdl/plat_sdl_gl_probe.h"

#include <SDL2/SDL.h>

#include "runtime/platform/sdl/plat_sdl_window.h"

// Reports, starts and stops SDL's video subsystem, and reads the OpenGL renderer string through a
// short-lived window and context. The reader does not start video itself, so plat_sdl_video_init
// or an equivalent has to come first.
int plat_sdl_video_active() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

int plat_sdl_video_init() { return plat_sdl_init(false) ? 1 : 0; }

void plat_sdl_video_quit() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

std::string plat_sdl_gl_renderer(const char *title) {
  // Creating a context also makes it current, so the caller's pair is noted here and put back
  // last; with no earlier context there is nothing to restore.
  SDL_Window *prev_win = SDL_GL_GetCurrentWindow();
  SDL_GLContext prev_ctx = SDL_GL_GetCurrentContext();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  std::string text;
  SDL_Window *win = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (win) {
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (ctx) {
      using GetString = const unsigned char *(*)(unsigned int);
      auto get_string = (GetString)SDL_GL_GetProcAddress("glGetString");
      const unsigned int kGlRenderer = 0x1F01;
      const unsigned char *r = get_string ? get_string(kGlRenderer) : nullptr;
      // The driver owns these bytes, so they are copied while the context still exists.
      if (r) text = (const char *)r;
      SDL_GL_MakeCurrent(win, nullptr);
      SDL_GL_DeleteContext(ctx);
    }
    SDL_DestroyWindow(win);
  }
  if (prev_ctx) SDL_GL_MakeCurrent(prev_win, prev_ctx);
  return text;
}
