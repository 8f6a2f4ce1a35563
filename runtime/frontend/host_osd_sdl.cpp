// The on-screen layers on SDL's 2D renderer: one cached texture per layer, the layout by
// the presentation's height, and the software menus' image.
#include "runtime/frontend/host_osd_sdl.h"

#include <cmath>

#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/platform/sdl/plat_sdl_render.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/savestate_menu.h"

// Draws a w x h ARGB image at (x, y), dw x dh large (the image's size when these are not
// positive). A texture that cannot be made skips the image.
static void sdl_blit_argb(SDL_Renderer *renderer, OsdTexture *t, const uint32_t *pixels, int w, int h, int x, int y, int dw,
                          int dh) {
  if (!renderer || !pixels || w <= 0 || h <= 0) return;
  if (!t->texture || t->renderer != renderer || t->w != w || t->h != h) {
    // The old texture belongs to the renderer it was made on, which may be gone already.
    if (t->texture && t->renderer == renderer) plat_sdl_destroy_texture(t->texture);
    *t = OsdTexture{};
    SDL_Texture *made = plat_sdl_create_streaming_texture(renderer, w, h);
    if (!made) return;
    plat_sdl_set_texture_blend_alpha(made);
    *t = OsdTexture{made, renderer, w, h};
  }
  if (!plat_sdl_update_texture(t->texture, 0, 0, w, h, pixels, w * 4)) return;
  const PlatFRect dst = {(float)x, (float)y, (float)(dw > 0 ? dw : w), (float)(dh > 0 ? dh : h)};
  plat_sdl_render_texture(renderer, t->texture, nullptr, &dst);
}

OsdLayout host_osd_layout(int width, int height) {
  OsdLayout l;
  l.scale = height / 480;
  if (l.scale < 1) l.scale = 1;
  if (l.scale > 8) l.scale = 8;
  l.margin = 8 * l.scale;
  l.gauge_x = l.margin + 32 * l.scale < width ? width - l.margin - 32 * l.scale : l.margin;
  l.gauge_y = 240 * l.scale < height ? (height - 240 * l.scale) / 2 : l.margin;
  return l;
}

RewindStripPlace host_osd_rewind_strip_place(int height, int strip_h, float slide) {
  // Scaled with the presentation's height, unless that would leave fewer than 8 rows.
  const int t = height * strip_h < 3840 ? strip_h : height * strip_h / 480;
  return {height - (int)std::floor(slide * (float)t + 0.5f), t};
}

int psx_host_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
  return psx_savestate_menu_overlay_image(pixels, width, height);
}

void host_osd_draw_sdl(SDL_Renderer *renderer) {
  static OsdTexture notice, gauge, strip, menu;
  if (!renderer) return;
  int W = 0, H = 0;
  plat_sdl_get_render_logical_presentation(renderer, &W, &H);
  if (W <= 0 || H <= 0) plat_sdl_get_render_output_size(renderer, &W, &H);
  if (W <= 0) W = 640;
  if (H <= 0) H = 480;
  const OsdLayout l = host_osd_layout(W, H);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (host_osd_image(&px, &w, &h)) sdl_blit_argb(renderer, &notice, px, w, h, l.margin, l.margin, w * l.scale, h * l.scale);
  if (host_osd_volume_image(&px, &w, &h))
    sdl_blit_argb(renderer, &gauge, px, w, h, l.gauge_x, l.gauge_y, w * l.scale, h * l.scale);
  host_osd_present_done();
  if (psx_rewind_overlay_image(&px, &w, &h)) {
    const RewindStripPlace p = host_osd_rewind_strip_place(H, h, psx_rewind_slide());
    sdl_blit_argb(renderer, &strip, px, w, h, 0, p.y, W, p.height);
  }
  if (psx_host_menu_overlay_image(&px, &w, &h)) sdl_blit_argb(renderer, &menu, px, w, h, 0, 0, W, H);
}
