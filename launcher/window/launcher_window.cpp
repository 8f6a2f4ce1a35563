// The launcher window on SDL: a GL 3.3 core window whose first size fits the display's
// usable area, placed centred within it (maximised when even that does not fit), its
// metrics kept current each frame, the icon, presenting and closing.
#include "launcher/window/launcher_window.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher/ui/launcher_art.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/support/launcher_boot_timing.h"

// Opens, measures, presents and closes the launcher's SDL window, with its state held in the
// caller's LauncherPlatform. Opening picks a size before the window exists, then measures the
// window and sizes and places it again on the display it landed on. Every other call does nothing
// to a missing window, so opening comes first. One flag, read by both the failure path and the
// close, decides whether SDL itself is shut down; set it before either can run.
static bool s_quit_sdl = true;

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

void launcher_window_fit_size(int w, int h, int bw, int bh, int *out_w, int *out_h) {
  *out_w = w;
  *out_h = h;
  // The outputs already hold the request, so each early return leaves it unchanged. Areas of 64 or
  // less are refused to keep aw and ah positive.
  if (w <= 0 || h <= 0 || bw <= 64 || bh <= 64) return;
  const int aw = bw - 64, ah = bh - 64;
  if (w <= aw && h <= ah) return;
  const float f = std::min((float)aw / (float)w, (float)ah / (float)h);
  if (f <= 0.0f || f >= 1.0f) return;
  int nw = (int)((float)w * f), nh = (int)((float)h * f);
  // The floors can break the aspect: 1600 x 900 on 1000 x 700 gives f = 0.585 and a height of 526,
  // raised to 600. The limits 884 and 664 are the floors plus the 64 margin, so a raised side
  // still fits.
  if (nw < 820 && bw >= 884) nw = 820;
  if (nh < 600 && bh >= 664) nh = 600;
  nw = std::min(nw, aw);
  nh = std::min(nh, ah);
  *out_w = nw > 0 ? nw : w;
  *out_h = nh > 0 ? nh : h;
}

bool launcher_forced_usable_bounds(int *w, int *h) {
  const char *v = SDL_getenv("QLX_FORCE_USABLE_BOUNDS");
  int bw = 0, bh = 0;
  if (!v || !*v || std::sscanf(v, "%dx%d", &bw, &bh) != 2 || bw <= 0 || bh <= 0) return false;
  *w = bw;
  *h = bh;
  return true;
}

float launcher_forced_scale() {
  const char *v = SDL_getenv("QLX_FORCE_SCALE");
  if (!v || !*v) return 0.0f;
  const float s = std::strtof(v, nullptr);
  // Unparsable text reads as 0 and also ends up as "not forced", as does exactly 1.
  return s > 1.0f && s <= 4.0f ? s : 0.0f;
}

// The usable area for the window: forced, else the given display's.
static bool usable_bounds(int display, SDL_Rect *r) {
  *r = SDL_Rect{};
  // Forced bounds carry only a size, so the origin stays at 0,0 from the reset above.
  if (launcher_forced_usable_bounds(&r->w, &r->h)) return true;
  return display >= 0 && SDL_GetDisplayUsableBounds(display, r) == 0 && r->w > 0 && r->h > 0;
}

static void fail_after_sdl(const char *what) {
  std::fprintf(stderr, "[launcher] %s failed: %s\n", what, SDL_GetError());
  if (s_quit_sdl) SDL_Quit();
}

bool launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height) {
  if (!p) return false;
  *p = LauncherPlatform{};
  launcher_boot_timing_mark("rui:platform_open:begin");
  SDL_SetMainReady();
  // Hints and the thread default come before SDL_Init, since the controller subsystem starts
  // there.
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  plat_sdl_soft_gl_threads_default();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_version v;
  SDL_GetVersion(&v);
  std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
  // SDL applies these attributes when it creates the window and context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // Both variables must exist; their values are not looked at here, so even an empty one counts.
  if (SDL_getenv("QLX_SCRIPT") && SDL_getenv("QLX_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
  int w = width, h = height;
  if (width > 0 && height > 0) {
    SDL_Rect b;
    // No window exists yet to ask about, so display 0 stands in; the later pass uses the window's
    // own display.
    if (usable_bounds(0, &b)) launcher_window_fit_size(width, height, b.w, b.h, &w, &h);
  }
  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               w > 0 ? w : 1100, h > 0 ? h : 880, flags);
  if (!p->window) {
    fail_after_sdl("SDL_CreateWindow");
    return false;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    fail_after_sdl("SDL_GL_CreateContext");
    return false;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  launcher_platform_refresh_metrics(p);
  if (width > 0 && height > 0) {
    // The request is in logical units. With a window scale of 2, a width of 1100 becomes 2200
    // window units.
    const float s = p->window_scale > 0.0f ? p->window_scale : 1.0f;
    const int tw = (int)((float)width * s), th = (int)((float)height * s);
    SDL_Rect b;
    if (!usable_bounds(SDL_GetWindowDisplayIndex(p->window), &b)) {
      if (s != 1.0f) {
        SDL_SetWindowSize(p->window, tw, th);
        SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        launcher_platform_refresh_metrics(p);
      }
    } else {
      int top = 0, left = 0, bottom = 0, right = 0;
      SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
      const int m = 2 * (int)(16.0f * s);
      // Room left after a 16-unit scaled margin per side and the borders. At scale 1 without
      // borders, 1280 x 720 leaves 1248 x 688, so 1100 x 880 becomes 1100 x 688 at offset 90,16
      // and is then maximised.
      const int rw = b.w - m - left - right, rh = b.h - m - top - bottom;
      const bool shrink = rw > 0 && rh > 0 && (rw < tw || rh < th);
      const int sw = shrink ? std::min(tw, rw) : tw, sh = shrink ? std::min(th, rh) : th;
      SDL_SetWindowSize(p->window, sw, sh);
      // SDL positions the client area, so the left and top borders are added to keep the whole
      // frame centred.
      SDL_SetWindowPosition(p->window, b.x + left + std::max(0, (b.w - sw - left - right) / 2),
                            b.y + top + std::max(0, (b.h - sh - top - bottom) / 2));
      if (shrink) SDL_MaximizeWindow(p->window);
      launcher_platform_refresh_metrics(p);
    }
  }
  launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
  return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform *p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
  // SDL 2 reports no display scale of its own: the drawable's ratio is the one there is.
  const float forced = launcher_forced_scale();
  p->ui_scale = forced > 0.0f ? forced : 1.0f;
  p->window_scale = 1.0f;
  p->logical_width = w;
  p->logical_height = h;
  // Only a drawable as wide as the window is divided by the forced scale: 1650 pixels at 1.5 lay
  // out as 1100 logical units, with a window scale of 1.5. Otherwise logical size equals window
  // size.
  if (p->ui_scale > 1.0f && w > 0 && p->pixel_width == w) {
    p->logical_width = (int)((float)p->pixel_width / p->ui_scale);
    p->logical_height = (int)((float)p->pixel_height / p->ui_scale);
  }
  if (p->logical_width > 0) p->window_scale = (float)w / (float)p->logical_width;
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *path) {
  if (!p || !p->window || !path || !*path) return;
  int w = 0, h = 0;
  uint8_t *rgba = launcher_image_load_rgba(path, &w, &h);
  if (!rgba) return;
  // The surface borrows the pixels instead of copying them, so rgba must outlive it and is freed
  // last.
  if (SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888)) {
    SDL_SetWindowIcon(p->window, s);
    SDL_FreeSurface(s);
  }
  launcher_image_free(rgba);
}

void launcher_platform_present(LauncherPlatform *p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform *p) {
  if (!p) return;
  // The context goes before its window, and SDL after both. Clearing the pointers keeps a second
  // close from destroying them again.
  if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
  if (p->window) SDL_DestroyWindow(p->window);
  p->gl_context = nullptr;
  p->window = nullptr;
  if (s_quit_sdl) SDL_Quit();
}
