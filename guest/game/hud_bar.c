/* The HUD's top bar (see hud_bar.h): the tile's upload, the bar's three nodes and its
   submission function. Within the front slot the last linked is drawn first, so the
   texture window goes back off last. */
#include "hud_bar.h"

#include "display.h"

#define GP0_TEXTURED_RECT_RAW 0x65000000u
/* The bar's page: 15-bit texels at (960, 256), dithering and the display area allowed. */
#define GP0_DRAW_MODE_BAR (0xE1000600u | 2u << 7 | 1u << 4 | HUD_BAR_TEX_X / 64)
/* Texture u repeats every 16 texels (window mask 0xF0 in 8-texel steps). */
#define GP0_WINDOW_BAR (0xE2000000u | 0x1Eu)
#define GP0_WINDOW_OFF 0xE2000000u

#define GP0_COPY_TO_VRAM 0xA0000000u
#define TILE_WORDS (HUD_BAR_TILE * HUD_BAR_HEIGHT / 2)
#define EDGES (HUD_BAR_EDGE_COLOUR | HUD_BAR_EDGE_COLOUR << 16)
#define BODY (HUD_BAR_BODY_COLOUR | HUD_BAR_BODY_COLOUR << 16)

/* The tile goes up with the frame's drawing, at the back slot: its first HUD_BAR_EDGE
   columns dark, the rest the body, two texels a word. */
static void link_tile(uint32_t *header) {
  header[1] = GP0_COPY_TO_VRAM;
  header[2] = XY(HUD_BAR_TEX_X, HUD_BAR_TEX_Y);
  header[3] = XY(HUD_BAR_TILE, HUD_BAR_HEIGHT);
  for (int i = 0; i < TILE_WORDS; i++) header[4 + i] = i % (HUD_BAR_TILE / 2) < HUD_BAR_EDGE / 2 ? EDGES : BODY;
  display_link(header, 3 + TILE_WORDS, OT_LENGTH - 1);
}

void hud_bar_draw(void) {
  uint32_t *off = (uint32_t *)HUD_BAR_PACKETS;
  uint32_t *rect = off + 2;
  uint32_t *mode = rect + 5;
  link_tile(mode + 3);
  off[1] = GP0_WINDOW_OFF;
  display_link(off, 1, 0);
  rect[1] = GP0_TEXTURED_RECT_RAW | 0x808080u;
  rect[2] = XY(0, HUD_BAR_Y);
  rect[3] = 0; /* u 0, v 0 (the page's top row); no palette for 15-bit texels */
  rect[4] = XY(SCREEN_W, HUD_BAR_HEIGHT);
  hud_bar_add(rect, 4);
  mode[1] = GP0_DRAW_MODE_BAR;
  mode[2] = GP0_WINDOW_BAR;
  display_link(mode, 2, 0);
}

/* A function of its own, as the game's library keeps it: the hook at its entry must see
   every call. */
__attribute__((noipa)) void hud_bar_add(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
