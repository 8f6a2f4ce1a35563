/* The HUD and the distant wall. The HUD's packets are built each frame in its fixed buffer and
   linked at the front depth slot; within a slot the last linked is drawn first, so the
   text goes in first and the font's page last. */
#include "hud.h"

#include "assets.h"
#include "display.h"
#include "font.h"
#include "hills.h"

#define GP0_FLAT_RECT 0x60000000u
#define GP0_SPRITE_8X8 0x74000000u
#define GP0_TEXTURED_QUAD 0x2C000000u
#define HUD_FONT_PAGE (FONT_X / 64 | (FONT_Y / 256) << 4)
#define HUD_FONT_CLUT ((FONT_CLUT_Y) << 6 | (FONT_CLUT_X) / 16)
#define HUD_TEXT_COLOUR RGB(128, 128, 128)

static uint32_t *s_next;

static uint32_t *hud_packet(uint32_t words) {
  uint32_t *header = s_next;
  if ((uint32_t)(header + words + 1) > HUD_PACKETS_END) return 0;
  s_next += words + 1;
  hud_add_prim(header, words);
  return header + 1;
}

/* Letters and digits of the font (glyph 1 is A, 27 is 0). */
static int glyph(char c) {
  if (c >= 'A' && c <= 'Z') return 1 + (c - 'A');
  if (c >= '0' && c <= '9') return 27 + (c - '0');
  return 0;
}

static void text(const char *s, int32_t x, int32_t y) {
  for (; *s; s++, x += 8) {
    const int g = glyph(*s);
    uint32_t *p = g ? hud_packet(3) : 0;
    if (!p) continue;
    p[0] = GP0_SPRITE_8X8 | HUD_TEXT_COLOUR;
    p[1] = XY(x, y);
    p[2] = (uint32_t)HUD_FONT_CLUT << 16 | (uint32_t)(g / 16 * 8) << 8 | (uint32_t)(g % 16 * 8);
  }
}

static void anchor(int32_t x) { *(volatile uint32_t *)HUD_ANCHOR = (uint32_t)x; }

static void backing(int32_t x, int32_t w) {
  uint32_t *p = hud_packet(3);
  if (!p) return;
  p[0] = GP0_FLAT_RECT | HUD_BACKING;
  p[1] = XY(x, HUD_Y);
  p[2] = XY(w, HUD_HEIGHT);
}

void hud_draw(uint32_t score) {
  s_next = (uint32_t *)HUD_PACKETS;
  char line[] = "SCORE 00000";
  for (int i = 10; i > 5; i--, score /= 10) line[i] = (char)('0' + score % 10);
  anchor(0);
  text(line, 8, HUD_Y + 4);
  anchor(SCREEN_W);
  text("LIVES 3", 256, HUD_Y + 4);
  anchor(0);
  backing(4, 96);
  anchor(SCREEN_W);
  backing(252, 64);
  uint32_t *mode = hud_packet(1);
  if (mode) mode[0] = 0xE1000600u | HUD_FONT_PAGE;
}

void backdrop_draw_wall(void) {
  hills_draw();
  uint32_t *p = display_packet(9, OT_LENGTH - 3);
  if (!p) return;
  const uint32_t m = assets_texture_size() - 1;
  p[0] = GP0_TEXTURED_QUAD | RGB(70, 80, 120);
  p[1] = XY(0, 100);
  p[2] = (uint32_t)TEX_CLUT << 16;
  p[3] = XY(SCREEN_W, 100);
  p[4] = (uint32_t)TEX_PAGE << 16 | m;
  p[5] = XY(0, 170);
  p[6] = m << 8;
  p[7] = XY(SCREEN_W, 170);
  p[8] = m << 8 | m;
}
