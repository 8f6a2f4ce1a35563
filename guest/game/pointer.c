/* The pointer (see pointer.h): two one-pixel bars crossing at the stick's place. */
#include "pointer.h"

#include "display.h"

#define GP0_FLAT_RECT 0x60000000u
#define DEAD 4 /* the stick's rest: no pointer */

static void bar(int32_t x, int32_t y, int32_t w, int32_t h) {
  uint32_t *p = display_packet(3, 0);
  if (!p) return;
  p[0] = GP0_FLAT_RECT | POINTER_COLOUR;
  p[1] = XY(x, y);
  p[2] = XY(w, h);
}

void pointer_draw(uint8_t right_x, uint8_t right_y) {
  const int32_t dx = (int32_t)right_x - 128, dy = (int32_t)right_y - 128;
  if (dx >= -DEAD && dx <= DEAD && dy >= -DEAD && dy <= DEAD) return;
  const int32_t x = (int32_t)right_x * SCREEN_W / 256, y = (int32_t)right_y * SCREEN_H / 256;
  bar(x - POINTER_ARM, y, 2 * POINTER_ARM + 1, 1);
  bar(x, y - POINTER_ARM, 1, 2 * POINTER_ARM + 1);
}
