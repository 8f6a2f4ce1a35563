/* The game's panel overlay, loaded from the disc to 0x80130000 when the player first
   presses Select: each frame it shades a grid of cells by how fast a point escapes the
   squaring map z = z^2 + c, the picture drifting with the frame number, then softens the
   grid with a few passes of a neighbour average that wraps at the edges. It is plain
   arithmetic on its arguments and its stack (no globals, no calls out of the overlay), so
   the same bytes run wherever the main program is. Each pass is a call of its own: native
   code then goes on in the middle of the panel function after every pass. */
#include <stdint.h>

#include "panel.h"

#define PANEL_CELLS (PANEL_COLS * PANEL_ROWS)
#define PANEL_PASSES 12

/* One pass: each cell becomes the mean of itself, its right and lower neighbours and the
   cell two to the left (indexes wrap around the grid). */
static __attribute__((noinline)) void soften(uint8_t *grid, uint8_t *scratch) {
  for (int i = 0; i < PANEL_CELLS; i++) {
    const uint32_t sum = grid[i] * 2u + grid[(i + 1) & (PANEL_CELLS - 1)] +
                         grid[(i + PANEL_COLS) & (PANEL_CELLS - 1)] + grid[(i - 2) & (PANEL_CELLS - 1)] +
                         grid[(i + PANEL_CELLS - PANEL_COLS) & (PANEL_CELLS - 1)] + 2u;
    scratch[i] = (uint8_t)((sum >> 2) - (sum >> 4) - (sum >> 5));
  }
  for (int i = 0; i < PANEL_CELLS; i++) grid[i] = scratch[i];
}

__attribute__((section(".text.start"))) void panel_shade(uint8_t *shade, uint32_t frame) {
  const int32_t drift = (int32_t)(frame & 255) - 128;
  for (int cy = 0; cy < PANEL_ROWS; cy++) {
    for (int cx = 0; cx < PANEL_COLS; cx++) {
      /* c in Q12: x from -2.0 to 0.5, y from -1.0 to 1.0, moved a little by the frame. */
      const int32_t cr = -8192 + cx * (10240 / PANEL_COLS) + drift * 4;
      const int32_t ci = -4096 + cy * (8192 / PANEL_ROWS) + drift * 2;
      int32_t zr = 0, zi = 0, n = 0;
      while (n < PANEL_DEPTH) {
        const int32_t rr = (zr * zr) >> 12, ii = (zi * zi) >> 12;
        if (rr + ii > 4 * 4096) break;
        zi = ((zr * zi) >> 11) + ci;
        zr = rr - ii + cr;
        n++;
      }
      shade[cy * PANEL_COLS + cx] = (uint8_t)n;
    }
  }
  uint8_t scratch[PANEL_CELLS];
  for (int p = 0; p < PANEL_PASSES; p++) soften(shade, scratch);
}

/* The image has no start-up code: its entry is the panel function. */
extern void _start(uint8_t *shade, uint32_t frame) __attribute__((alias("panel_shade")));
