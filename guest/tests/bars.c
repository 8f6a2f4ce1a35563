/* A program of another game: it sets the display up by itself and fills it with four
   vertical colour bars (red, green, blue, white, 80 pixels each) through the GPU's fill
   command, then waits for ever. Nothing of it is in the sample game's translation, so it
   runs in the interpreter. */
#include "psx_hw.h"

#define GP1_RESET 0x00000000u
#define GP1_DISPLAY_ON 0x03000000u
#define GP1_DISPLAY_START(x, y) (0x05000000u | (x) | (y) << 10)
#define GP1_H_RANGE(x1, x2) (0x06000000u | (x1) | (x2) << 12)
#define GP1_V_RANGE(y1, y2) (0x07000000u | (y1) | (y2) << 10)
#define GP1_MODE_320x240_NTSC_15BIT 0x08000001u
#define GP0_FILL(bgr) (0x02000000u | (bgr))

static void fill(uint32_t bgr, uint32_t x) {
  GPU_GP0 = GP0_FILL(bgr);
  GPU_GP0 = x;                /* y = 0 */
  GPU_GP0 = 240u << 16 | 80u; /* height, width */
}

int main(void) {
  GPU_GP1 = GP1_RESET;
  GPU_GP1 = GP1_MODE_320x240_NTSC_15BIT;
  GPU_GP1 = GP1_H_RANGE(0x260, 0x260 + 320 * 8);
  GPU_GP1 = GP1_V_RANGE(16, 16 + 240);
  GPU_GP1 = GP1_DISPLAY_START(0, 0);
  fill(0x0000FFu, 0);
  fill(0x00FF00u, 80);
  fill(0xFF0000u, 160);
  fill(0xFFFFFFu, 240);
  GPU_GP1 = GP1_DISPLAY_ON;
  for (;;) {
  }
}
