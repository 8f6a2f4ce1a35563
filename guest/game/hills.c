/* The distant hills (see hills.h): the strip's heights, its packet table and the camera
   that pans it. */
#include "hills.h"

#include "bunting.h"
#include "display.h"
#include "feedback.h"
#include "hud_bar.h"
#include "margins.h"
#include "psx_bios.h"
#include "tiles.h"

#define GP0_FLAT_RECT 0x60000000u
#define CAMERA_FIRST 20000
#define CAMERA_LAST 32000

extern const uint32_t hills_code[], hills_code_end[];
typedef void (*stretch_fn)(const uint8_t *heights, const uint32_t *table, int32_t count, int32_t *out);

static uint8_t s_heights[HILLS_TILES];
static int s_ready;

static void hills_install(void) {
  uint32_t *to = (uint32_t *)HILLS_CODE_ADDRESS;
  for (const uint32_t *w = hills_code; w != hills_code_end; w++) *to++ = *w;
  bios_flush_cache();
  uint32_t *table = (uint32_t *)HILLS_PACKETS;
  for (uint32_t i = 0; i <= HILLS_TILES; i++) table[i] = (HILLS_TILES + 1) * 4 + i * 16;
  uint32_t seed = 12345;
  for (int i = 0; i < HILLS_TILES; i++) {
    seed = seed * 1103515245u + 12345u;
    s_heights[i] = (uint8_t)(8 + (seed >> 16) % 22);
  }
  *(volatile int16_t *)HILLS_CAMERA = CAMERA_FIRST;
}

static void hills_tile(int32_t index, int32_t x) {
  uint32_t *header = (uint32_t *)(HILLS_PACKETS + ((const uint32_t *)HILLS_PACKETS)[index]);
  header[1] = GP0_FLAT_RECT | HILLS_COLOUR;
  header[2] = XY(x, HILLS_BOTTOM - s_heights[index]);
  header[3] = XY(16, s_heights[index]);
  display_link(header, 3, OT_LENGTH - 3);
}

void hills_draw(void) {
  if (!s_ready) {
    hills_install();
    s_ready = 1;
  }
  int32_t stretch[3]; /* left end, right end, scroll */
  ((stretch_fn)HILLS_CODE_ADDRESS)(s_heights, (const uint32_t *)HILLS_PACKETS, HILLS_TILES, stretch);
  for (int32_t i = 0; i < HILLS_TILES; i++) {
    const int32_t x = i * 16;
    if (x + 16 > stretch[0] && x < stretch[1]) hills_tile(i, x - stretch[2] + SCREEN_W / 2);
  }
  /* The clouds above, whose camera follows the hills', and the bunting before them. */
  bunting_draw();
  volatile int16_t *camera = (volatile int16_t *)HILLS_CAMERA;
  *camera = (int16_t)(*camera >= CAMERA_LAST ? CAMERA_FIRST : *camera + 8);
  /* The top bar, the edge elements and the feedback strip go up with the far scenery's
     pass (they are linked at the front slot, each group after its own draw mode, so the
     order they are linked in does not matter); here they move nothing the HUD's code or
     the game's hooks name. */
  hud_bar_draw();
  margins_draw();
  feedback_draw();
}
