/* The bunting (see bunting.h): its layer record, rope and flags. */
#include "bunting.h"

#include "display.h"
#include "tiles.h"

#define GP0_FLAT_TRIANGLE 0x20000000u
#define GP0_FLAT_RECT 0x60000000u
#define FLAG_SPACING 20
#define FLAG_WIDTH 12

static int s_ready;

static volatile int16_t *layer_half(uint32_t offset) { return (volatile int16_t *)(BUNTING_LAYER + offset); }
static volatile uint8_t *layer_byte(uint32_t offset) { return (volatile uint8_t *)(BUNTING_LAYER + offset); }

static void bunting_install(void) {
  *layer_half(14) = 0;
  *layer_byte(77) = 0;
  *layer_byte(78) = BUNTING_LAYER_WIDTH / 256 - 1;
  *layer_byte(82) = 0x80; /* active, no parent */
}

void bunting_draw(void) {
  tiles_draw();
  if (!s_ready) {
    bunting_install();
    s_ready = 1;
  }
  const int32_t camera = *(volatile int16_t *)(TILES_LAYER + 10) / 2;
  *layer_half(10) = (int16_t)camera;
  /* The rope goes up a flag's spacing at a time: a rectangle across the whole screen
     would be taken for a backdrop and stretched over a wide picture. */
  const uint32_t *first = 0, *end = 0;
  for (int32_t i = 0; (i + 1) * FLAG_SPACING <= BUNTING_ROPE_WIDTH; i++) {
    uint32_t *rope = display_packet(3, OT_LENGTH - 4);
    uint32_t *flag = rope ? display_packet(4, OT_LENGTH - 4) : 0;
    if (!flag) break;
    const int32_t x = i * FLAG_SPACING - camera;
    rope[0] = GP0_FLAT_RECT | RGB(96, 64, 32);
    rope[1] = XY(x, BUNTING_ROPE_Y);
    rope[2] = XY(FLAG_SPACING, 2);
    flag[0] = GP0_FLAT_TRIANGLE | (i & 1 ? RGB(48, 96, 232) : RGB(232, 48, 64));
    flag[1] = XY(x + 3, BUNTING_FLAG_TOP);
    flag[2] = XY(x + 3 + FLAG_WIDTH, BUNTING_FLAG_TOP);
    flag[3] = XY(x + 3 + FLAG_WIDTH / 2, BUNTING_FLAG_BOTTOM);
    if (!first) first = rope;
    end = flag + 4;
  }
  if (!first) return;
  bunting_layer_begin(BUNTING_LAYER_INDEX, first, 1u << BUNTING_LAYER_INDEX);
  bunting_layer_end(BUNTING_LAYER_INDEX, end);
}

/* Functions of their own, as the engine's library keeps them: the hooks at their entry
   must see every call. */
__attribute__((noipa)) void bunting_layer_begin(uint32_t index, const uint32_t *first, uint32_t independent) {
  (void)index, (void)first, (void)independent;
}
__attribute__((noipa)) void bunting_layer_end(uint32_t index, const uint32_t *end) { (void)index, (void)end; }
