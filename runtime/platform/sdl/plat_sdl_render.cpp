// SDL's 2D renderer on SDL2 under SDL3-shaped calls.
#include "runtime/platform/sdl/plat_sdl_render.h"

#include <SDL2/SDL.h>

// Puts SDL2's 2D renderer behind calls that check their handles and turn SDL's zero status into
// true. A frame runs from a streaming texture through plat_sdl_update_texture and
// plat_sdl_render_texture to plat_sdl_render_present. Reading pixels back belongs before the
// present, while the drawn frame is still in the render target.
SDL_Renderer *plat_sdl_create_renderer(SDL_Window *window) {
  if (!window) {
    SDL_SetError("no window");
    return nullptr;
  }
  // Index -1 lets SDL pick the driver, and flags 0 ask for no particular feature; VSync is set
  // separately.
  return SDL_CreateRenderer(window, -1, 0);
}

void plat_sdl_destroy_renderer(SDL_Renderer *renderer) {
  if (renderer) SDL_DestroyRenderer(renderer);
}

bool plat_sdl_set_render_vsync(SDL_Renderer *renderer, int vsync) {
  // Any non-zero value becomes 1, because SDL2 accepts only 0 or 1 here.
  return renderer && SDL_RenderSetVSync(renderer, vsync ? 1 : 0) == 0;
}

bool plat_sdl_set_render_logical_presentation(SDL_Renderer *renderer, int w, int h) {
  return renderer && SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

bool plat_sdl_get_render_logical_presentation(SDL_Renderer *renderer, int *w, int *h) {
  if (!renderer) return false;
  SDL_RenderGetLogicalSize(renderer, w, h);
  return true;
}

bool plat_sdl_set_texture_blend_alpha(SDL_Texture *texture) {
  return texture && SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) == 0;
}

bool plat_sdl_get_render_output_size(SDL_Renderer *renderer, int *w, int *h) {
  return renderer && SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

SDL_Texture *plat_sdl_create_streaming_texture(SDL_Renderer *renderer, int w, int h) {
  if (!renderer) {
    SDL_SetError("no renderer");
    return nullptr;
  }
  // ARGB8888 is a packed 32-bit format, so a pixel held in a uint32_t reads 0xAARRGGBB on either
  // byte order.
  return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

void plat_sdl_destroy_texture(SDL_Texture *texture) {
  if (texture) SDL_DestroyTexture(texture);
}

bool plat_sdl_set_texture_scale_nearest(SDL_Texture *texture, bool nearest) {
  return texture && SDL_SetTextureScaleMode(texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) == 0;
}

bool plat_sdl_update_texture(SDL_Texture *texture, int x, int y, int w, int h, const void *pixels, int pitch) {
  const SDL_Rect r = {x, y, w, h};
  return texture && SDL_UpdateTexture(texture, &r, pixels, pitch) == 0;
}

bool plat_sdl_set_render_draw_color(SDL_Renderer *renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return renderer && SDL_SetRenderDrawColor(renderer, r, g, b, a) == 0;
}

bool plat_sdl_render_clear(SDL_Renderer *renderer) { return renderer && SDL_RenderClear(renderer) == 0; }

bool plat_sdl_render_texture(SDL_Renderer *renderer, SDL_Texture *texture, const PlatFRect *src,
                             const PlatFRect *dst) {
  if (!renderer || !texture) return false;
  // SDL2 takes the source in whole texels.
  SDL_Rect s;
  // The casts drop fractions: a source x of 10.7 becomes 10.
  if (src) s = {(int)src->x, (int)src->y, (int)src->w, (int)src->h};
  SDL_FRect d;
  if (dst) d = {dst->x, dst->y, dst->w, dst->h};
  // s and d are filled only when the caller gave a rectangle, so null is passed on in the other
  // case.
  return SDL_RenderCopyF(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr) == 0;
}

bool plat_sdl_render_present(SDL_Renderer *renderer) {
  if (!renderer) return false;
  SDL_RenderPresent(renderer);
  return true;
}

bool plat_sdl_render_read_pixels(SDL_Renderer *renderer, uint32_t *out, int w, int h) {
  if (!renderer || !out || w <= 0 || h <= 0) return false;
  // SDL2 reads the logical viewport; the whole output needs the logical size lifted.
  int lw = 0, lh = 0;
  // The logical size and viewport are saved before both are lifted, since they are renderer state
  // that later drawing depends on.
  SDL_RenderGetLogicalSize(renderer, &lw, &lh);
  SDL_Rect viewport;
  SDL_RenderGetViewport(renderer, &viewport);
  SDL_RenderSetLogicalSize(renderer, 0, 0);
  SDL_RenderSetViewport(renderer, nullptr);
  const SDL_Rect all = {0, 0, w, h};
  // Rows are packed without padding, so out needs room for w * h values: 320 x 240 means a pitch
  // of 1280 bytes and 76800 values.
  const bool ok = SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_ARGB8888, out, w * 4) == 0;
  SDL_RenderSetLogicalSize(renderer, lw, lh);
  // Setting a logical size computes its own viewport, so the saved one is put back only when no
  // logical size was in force.
  if (!lw) SDL_RenderSetViewport(renderer, &viewport);
  return ok;
}
