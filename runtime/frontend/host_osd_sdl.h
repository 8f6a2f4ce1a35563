// Drawing the on-screen layers on the software presentation's SDL renderer: the notice
// image, the volume gauge and the in-game menu images, each through a cached streaming
// texture, scaled with the presentation's height. Emulation thread.
#pragma once

#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;

// A texture cached for one image: re-made when the size or the renderer changes.
struct OsdTexture {
  SDL_Texture *texture = nullptr;
  SDL_Renderer *renderer = nullptr;
  int w = 0, h = 0;
};

// Where the layers go in a W x H presentation: scale s = H / 480 in 1..8, margin 8 s;
// the notice at (m, m); the 32 x 240 gauge at the right edge, centred vertically.
struct OsdLayout {
  int scale, margin, gauge_x, gauge_y;
};
OsdLayout host_osd_layout(int width, int height);

// The rewind strip in a presentation `height` high: its top row (raised by slide x its height
// from the bottom) and its height (scaled with height / 480 unless under 8 rows).
struct RewindStripPlace {
  int y, height;
};
RewindStripPlace host_osd_rewind_strip_place(int height, int strip_h, float slide);

// Draws the notices, the gauge, the rewind strip and the in-game menu image (the disc
// menu, else the save-state menu) over the picture, before the present.
void host_osd_draw_sdl(SDL_Renderer *renderer);
// The software menus' image: the disc menu when open, else the save-state menu; 0 when
// neither shows.
int psx_host_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
