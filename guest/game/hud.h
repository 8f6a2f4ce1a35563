/* The game's HUD, a score panel at the screen's bottom left and a lives panel at its
   bottom right (dark backings with text sprites in the font), and its 2D backdrop, a
   distant wall across the whole screen behind the scene. */
#ifndef HUD_H
#define HUD_H

#include <stdint.h>

/* The HUD's own primitive buffer, at a fixed place in RAM as the game's HUD code keeps
   it (game.toml names the range so widescreen can place the panels at the wide edges). */
#define HUD_PACKETS 0x80138000u
#define HUD_PACKETS_END 0x80139000u
/* The screen x the packets being submitted belong to (0 the left edge, SCREEN_W the
   right), which the HUD's submission function is called under (game.toml names both). */
#define HUD_ANCHOR 0x80139000u
#define HUD_Y 198
#define HUD_HEIGHT 16
#define HUD_BACKING RGB(16, 24, 72)

/* Links the HUD in front of everything for this frame's score. */
void hud_draw(uint32_t score);
/* Links the distant wall behind the scene and in front of the sky, the hills above it. */
void backdrop_draw_wall(void);
/* Submits one HUD packet (its node header and word count) at the front depth slot. */
void hud_add_prim(uint32_t *header, uint32_t words);

#endif
