/* The HUD's top bar: a row of 16-column tiles across the screen's top edge, drawn as one
   textured rectangle over a repeating texture window, as a game draws a status bar. In a
   projected wide picture it must go on as one strip across the whole width, its tiles at
   their own size (game.toml names its submission function as a tiled strip). */
#ifndef HUD_BAR_INCLUDED
#define HUD_BAR_INCLUDED

#include <stdint.h>

/* The bar's packets and its tile's upload, at a fixed place in RAM as the HUD keeps them
   (up to 0x8013D200). */
#define HUD_BAR_PACKETS 0x8013D000u
/* Its tile's texels in VRAM (15-bit): 16 x 8, a dark edge of 4 columns then the body. */
#define HUD_BAR_TEX_X 960
#define HUD_BAR_TEX_Y 256
#define HUD_BAR_TILE 16
#define HUD_BAR_EDGE 4
#define HUD_BAR_Y 24
#define HUD_BAR_HEIGHT 8
#define HUD_BAR_EDGE_COLOUR (6 | 4 << 5 | 2 << 10)   /* 15-bit */
#define HUD_BAR_BODY_COLOUR (28 | 22 << 5 | 8 << 10) /* 15-bit */

/* Links the bar in front of everything for this frame (the tile goes up first time). */
void hud_bar_draw(void);
/* Submits the bar's rectangle (its node header and word count) at the front depth slot;
   called once the packet is filled. */
void hud_bar_add(uint32_t *header, uint32_t words);

#endif
