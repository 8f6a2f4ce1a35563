/* The two-view mode's halves, divider and shared timer. Each half is an ordering table of
   its own sent under a drawing area of that half; the divider and the timer go into the
   frame's last table, drawn over the whole screen, so the timer is one panel across the
   centre line rather than one per half. */
#include "split.h"

#include "display.h"

#define GP0_FLAT_RECT 0x60000000u
/* The halves leave the divider's columns to it. */
#define LEFT_LAST (SPLIT_DIVIDER_X - 1)
#define RIGHT_FIRST (SPLIT_DIVIDER_X + SPLIT_DIVIDER_W)

void split_set_views(uint32_t views) { *(volatile uint32_t *)SPLIT_VIEWS = views; }
uint32_t split_views(void) { return *(volatile uint32_t *)SPLIT_VIEWS; }

void split_end_view(int view) {
  /* Moved by a quarter of the screen, the world's centre is each half's centre. */
  if (view == 0)
    display_end_area(0, LEFT_LAST, -SCREEN_W / 4);
  else
    display_end_area(RIGHT_FIRST, SCREEN_W - 1, SCREEN_W / 4);
}

void split_draw_shared(uint32_t seconds) {
  /* Behind the front slot, so the timer alone is the shared layer's front. */
  uint32_t *p = display_packet(3, 2);
  if (p) {
    p[0] = GP0_FLAT_RECT;
    p[1] = XY(SPLIT_DIVIDER_X, 0);
    p[2] = XY(SPLIT_DIVIDER_W, SCREEN_H);
  }
  /* The timer's bar grows from the centre line out, a step a second, so that all of the
     panel is drawn across it. Within the front slot the last linked is drawn first. */
  const int32_t half = 2 + (int32_t)(seconds % SPLIT_TIMER_STEPS);
  uint32_t *bar = display_packet(3, 0);
  if (bar) {
    bar[0] = GP0_FLAT_RECT | SPLIT_TIMER_BAR;
    bar[1] = XY(SCREEN_W / 2 - half, SPLIT_TIMER_Y + 4);
    bar[2] = XY(2 * half, SPLIT_TIMER_H - 8);
  }
  uint32_t *b = display_packet(3, 0);
  if (!b) return;
  b[0] = GP0_FLAT_RECT | SPLIT_TIMER_BACKING;
  b[1] = XY(SPLIT_TIMER_X, SPLIT_TIMER_Y);
  b[2] = XY(SPLIT_TIMER_W, SPLIT_TIMER_H);
}
