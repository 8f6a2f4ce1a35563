/* The cloud layer (see tiles.h): its map, tiles and layer record, the streaming of
   columns into the ring, and the drawing of the columns shown. */
#include "tiles.h"

#include "display.h"
#include "psx_bios.h"
#include "terrain.h"

#define GP0_FLAT_RECT16 0x78000000u
/* The clouds move 4 pixels each time the hills' scroll moves one: every 10 frames, as
   the hills' camera steps 8 of the 80 that make one pixel of their scroll; both start
   over after 1500 frames. */
#define FRAMES_PER_STEP 10
#define FRAMES_PER_PASS 1500
#define TILE_MAP_PTR 0x1F800004u
#define TILE_PIXELS_PTR 0x1F800008u

extern const uint32_t tiles_code[], tiles_code_end[];
extern const uint32_t tiles_budget_code[], tiles_budget_code_end[];
typedef void (*engine_fn)(int32_t camera, int32_t *out);
typedef volatile uint16_t *(*ring_base_fn)(void);
typedef int (*room_fn)(int32_t drawn);
#define tiles_ring_base ((ring_base_fn)TILES_BUDGET_ADDRESS)
#define tiles_room ((room_fn)(TILES_BUDGET_ADDRESS + 0x10))

static const uint16_t kCloud[3] = {
    (31 - 2) | (31 - 2) << 5 | 31 << 10, /* white */
    22 | 24 << 5 | 28 << 10,             /* grey */
    16 | 18 << 5 | 26 << 10,             /* dark grey */
};

static int s_ready;
static int32_t s_frames;
static volatile uint16_t *s_ring; /* where the engine's code says the ring starts */

static volatile int16_t *layer_half(uint32_t offset) { return (volatile int16_t *)(TILES_LAYER + offset); }
static volatile uint8_t *layer_byte(uint32_t offset) { return (volatile uint8_t *)(TILES_LAYER + offset); }

/* Copies map column x / 16 into the ring (the rows the screen shows and more, as the
   engine's ring keeps 18 rows below a layer at y 0); columns outside the layer stay. */
static void stream_column(int32_t x) {
  if (x < 0 || x >= TILES_LAYER_WIDTH) return;
  const uint8_t *map = (const uint8_t *)TILES_MAP;
  const uint8_t width = *(volatile uint8_t *)TILES_MAP_SIZE;
  for (int row = 0; row < 18; row++) {
    const uint8_t tile = map[x / 16 + row * width];
    const uint16_t *pixels = (const uint16_t *)(TILES_PIXELS + tile * 512u);
    s_ring[(x / 16) % TILES_RING_COLS + TILES_RING_COLS * row] = pixels[x % 16];
  }
}

static void tiles_install(void) {
  uint32_t *to = (uint32_t *)TILES_CODE_ADDRESS;
  for (const uint32_t *w = tiles_code; w != tiles_code_end; w++) *to++ = *w;
  to = (uint32_t *)TILES_BUDGET_ADDRESS;
  for (const uint32_t *w = tiles_budget_code; w != tiles_budget_code_end; w++) *to++ = *w;
  bios_flush_cache();
  s_ring = tiles_ring_base();
  uint16_t *pixels = (uint16_t *)TILES_PIXELS;
  for (int i = 0; i < 512 / 2; i++) pixels[i] = 0; /* tile 0: no cloud */
  for (int t = 1; t <= 3; t++)
    for (int i = 0; i < 512 / 2; i++) pixels[t * 256 + i] = kCloud[t - 1];
  uint8_t *map = (uint8_t *)TILES_MAP;
  uint32_t seed = 777;
  for (int row = 0; row < 18; row++)
    for (int col = 0; col < 64; col++) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = (seed >> 16) % 4;
      map[row * 64 + col] = row < TILES_ROWS ? (uint8_t)r : 0;
    }
  *(volatile uint8_t *)TILES_MAP_SIZE = 64;
  *(volatile uint16_t *)TILES_MAP_STRIDE = 0;
  *layer_half(14) = 0;
  *layer_byte(77) = 0;
  *layer_byte(78) = TILES_LAYER_WIDTH / 256 - 1;
  *layer_byte(82) = 0x80;
  *(volatile int16_t *)TILES_VIEW_MIN = 0;
  *(volatile int16_t *)TILES_VIEW_MAX = TILES_LAYER_WIDTH - SCREEN_W;
  *(volatile uint8_t *)TILES_VIEW_ACTIVE = 1;
  *(volatile uint32_t *)TILE_MAP_PTR = TILES_MAP;
  *(volatile uint32_t *)TILE_PIXELS_PTR = TILES_PIXELS;
  for (int32_t x = 0; x < SCREEN_W + 16; x += 16) stream_column(x);
}

void tiles_draw(void) {
  if (!s_ready) {
    tiles_install();
    s_ready = 1;
  }
  const int32_t camera = s_frames / FRAMES_PER_STEP * 4;
  *layer_half(10) = (int16_t)camera;
  int32_t engine[5]; /* count, ring column, screen x, left and right stream positions */
  ((engine_fn)TILES_CODE_ADDRESS)(camera, engine);
  stream_column(engine[3]);
  stream_column(engine[4]);
  s_ring = tiles_ring_base();
  /* The engine draws no more columns than its budget allows. */
  for (int32_t i = 0; i < engine[0] && tiles_room(i); i++) {
    /* The layer ends at its first and last page: nothing is drawn past them. */
    const int32_t map_x = camera + engine[2] + i * 16;
    if (map_x < 0 || map_x >= TILES_LAYER_WIDTH) continue;
    for (int row = 0; row < TILES_ROWS; row++) {
      const uint16_t cell = s_ring[(engine[1] + i) % TILES_RING_COLS + TILES_RING_COLS * row];
      if (!cell) continue;
      uint32_t *p = display_packet(2, OT_LENGTH - 3);
      if (!p) break;
      p[0] = GP0_FLAT_RECT16 | RGB((cell & 31) << 3, (cell >> 5 & 31) << 3, (cell >> 10 & 31) << 3);
      p[1] = XY(engine[2] + i * 16, row * 16);
    }
  }
  /* The ground below, in the same depth slot (drawn before the layers above it); its
     camera steps with the clouds'. */
  terrain_draw((uint32_t)(s_frames / FRAMES_PER_STEP));
  s_frames = s_frames + 1 == FRAMES_PER_PASS ? 0 : s_frames + 1;
}
