/* The feedback strip (see feedback.h): where the shown picture is, its two halves'
   packets and their submission function. */
#include "feedback.h"

#include "display.h"
#include "psx_hw.h"

#define GP0_TEXTURED_RECT_RAW 0x65000000u
/* A 15-bit page at (64 * x, 256 * y), dithering and the display area allowed. */
#define GP0_DRAW_MODE_PAGE(x, y) (0xE1000600u | 2u << 7 | (uint32_t)(y) << 4 | (uint32_t)(x))
#define GP1_GET_DRAW_AREA_TOP_LEFT 0x10000003u

/* The top row of the frame buffer on show: the last frame's drawing area, which the GPU
   still holds (this frame's goes in when its list is sent). */
static uint32_t shown_top(void) {
  GPU_GP1 = GP1_GET_DRAW_AREA_TOP_LEFT;
  return GPU_GP0 >> 10 & 0x3FF;
}

static void half(uint32_t *mode, uint32_t *rect, int32_t x, uint32_t row) {
  const uint32_t page_x = (uint32_t)x / 64;
  rect[1] = GP0_TEXTURED_RECT_RAW | 0x808080u;
  rect[2] = XY(x, FEEDBACK_Y);
  rect[3] = ((uint32_t)x - page_x * 64) | (row & 255) << 8;
  rect[4] = XY(SCREEN_W / 2, FEEDBACK_ROWS);
  feedback_add(rect, 4);
  mode[1] = GP0_DRAW_MODE_PAGE(page_x, row >> 8);
  display_link(mode, 1, 0);
}

void feedback_draw(void) {
  uint32_t *p = (uint32_t *)FEEDBACK_PACKETS;
  const uint32_t row = shown_top() + FEEDBACK_SOURCE_Y;
  /* Linked right half first: within the front slot the last linked is drawn first. */
  half(p, p + 2, SCREEN_W / 2, row);
  half(p + 7, p + 9, 0, row);
}

/* A function of its own, as the game's library keeps it: the hook at its entry must see
   every call. */
__attribute__((noipa)) void feedback_add(uint32_t *header, uint32_t words) { display_link(header, words, 0); }
