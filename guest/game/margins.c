/* The edge elements (see margins.h): their packets, in a fixed buffer, and their
   submission functions. The tiles use the top bar's 15-bit tile (hud_bar.h); their page
   is set by a node linked after them, so drawn before them. */
#include "margins.h"

#include "display.h"
#include "hud_bar.h"

#define GP0_FLAT_QUAD 0x28000000u
#define GP0_TEXTURED_RECT_RAW 0x65000000u
#define GP0_DRAW_MODE_TILE (0xE1000600u | 2u << 7 | 1u << 4 | HUD_BAR_TEX_X / 64)

static void tile(uint32_t *header, int32_t x, int32_t y) {
  header[1] = GP0_TEXTURED_RECT_RAW | 0x808080u;
  header[2] = XY(x, y);
  header[3] = 0;
  header[4] = XY(HUD_BAR_TILE, HUD_BAR_HEIGHT);
}

void margins_draw(void) {
  uint32_t *band = (uint32_t *)MARGINS_PACKETS;
  band[1] = GP0_FLAT_QUAD | MARGINS_BAND_COLOUR;
  band[2] = XY(0, MARGINS_BAND_Y);
  band[3] = XY(SCREEN_W, MARGINS_BAND_Y);
  band[4] = XY(0, SCREEN_H);
  band[5] = XY(SCREEN_W, SCREEN_H);
  margins_mask_add(band, 5);
  uint32_t *left = band + 6, *right = left + 5, *reveal = right + 5, *mode = reveal + 5;
  tile(left, 0, MARGINS_REPEAT_Y);
  margins_repeat_add(left, 4);
  tile(right, SCREEN_W - HUD_BAR_TILE, MARGINS_REPEAT_Y);
  margins_repeat_add(right, 4);
  tile(reveal, MARGINS_REVEAL_X, MARGINS_REVEAL_Y);
  margins_reveal_add(reveal, 4);
  mode[1] = GP0_DRAW_MODE_TILE;
  display_link(mode, 1, 0);
}

/* Functions of their own, as the game's library keeps them: the hooks at their entries
   must see every call. */
__attribute__((noipa)) void margins_mask_add(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
__attribute__((noipa)) void margins_repeat_add(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
__attribute__((noipa)) void margins_reveal_add(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
