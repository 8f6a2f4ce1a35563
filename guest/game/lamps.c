/* The lamp row (see lamps.h). Post k stands at 256 (k + 1) units: nearer posts are taller
   and further right, so the row runs to the screen's centre as the distance grows. */
#include "lamps.h"

#include "display.h"

#define GP0_FLAT_RECT 0x60000000u
#define POLE_COLOUR RGB(40, 36, 48)
#define LAMPS_DEPTH (OT_LENGTH - 4) /* in front of the wall and the hills */
#define HORIZON_Y 158 /* the field's far edge, below the hills */

uint32_t lamps_draw_distance = 4096;

extern const uint32_t lamps_code[], lamps_code_end[];
typedef void (*lamps_fn)(uint32_t distance, uint32_t *plan);

static uint32_t rgb_of(uint32_t c15) {
  return RGB((c15 & 31) << 3, (c15 >> 5 & 31) << 3, (c15 >> 10 & 31) << 3);
}

static void rect(uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  uint32_t *p = display_packet(3, LAMPS_DEPTH);
  if (!p) return;
  p[0] = GP0_FLAT_RECT | colour;
  p[1] = XY(x, y);
  p[2] = XY(w, h);
}

void lamps_draw(void) {
  uint32_t plan[2] = {0, 0};
  /* The routine's address is first read as data (its first word must be in place): no
     translated function is made of code reached so, and it runs in the interpreter. */
  const uint32_t *code = lamps_code;
  __asm__("" : "+r"(code)); /* an address the game holds, not one it calls by name */
  if (!*(const volatile uint32_t *)code) return;
  ((lamps_fn)code)(lamps_draw_distance, plan);
  const uint32_t lamp = rgb_of(plan[1]);
  /* The farthest first: within one depth slot the last linked is drawn first. */
  for (int32_t k = 0; k < (int32_t)plan[0]; k++) {
    const int32_t scale = 48 * 4 / (k + 4); /* 48 at the nearest, 10 at the farthest */
    const int32_t x = 188 + 108 * 4 / (k + 4), h = scale, w = scale / 8 + 1;
    const int32_t top = HORIZON_Y - h;
    rect(POLE_COLOUR, x, top, w, h);
    rect(lamp, x - w, top - w - 1, 3 * w, w + 1);
  }
}
