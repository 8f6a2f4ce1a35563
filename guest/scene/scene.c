/* The sample scene the BIOS boots from its ROM: every frame it draws, through a DMA
   linked list to the GPU, a gouraud background, flat and gouraud polygons, a textured
   sprite (its 4-bit texture and palette uploaded at start) that moves one step per
   frame, and lines; then it waits for the vertical blank through a BIOS event and shows
   the frame it drew. A square in the corner turns red if a frame ever took longer than
   one vertical blank (the interrupt chain counts them). */
#include "psx_bios.h"
#include "psx_hw.h"

#define SCREEN_W 320
#define SCREEN_H 240
#define TEX_X 640  /* texture page 10 */
#define TEX_Y 0
#define TEX_SIZE 32
#define CLUT_X 640
#define CLUT_Y 480

/* GP0 and GP1 words */
#define RGB(r, g, b) ((uint32_t)(r) | (uint32_t)(g) << 8 | (uint32_t)(b) << 16)
#define XY(x, y) (((uint32_t)(y) & 0xFFFF) << 16 | ((uint32_t)(x) & 0xFFFF))
#define GP1_RESET 0x00000000u
#define GP1_DISPLAY_ON 0x03000000u
#define GP1_DMA_TO_GP0 0x04000002u
#define GP1_DISPLAY_START(x, y) (0x05000000u | (x) | (y) << 10)
#define GP1_H_RANGE(x1, x2) (0x06000000u | (x1) | (x2) << 12)
#define GP1_V_RANGE(y1, y2) (0x07000000u | (y1) | (y2) << 10)
#define GP1_MODE_320x240_NTSC_15BIT 0x08000001u
#define GP0_DRAW_MODE(page_x, page_y) (0xE1000400u | (page_x) / 64 | ((page_y) / 256) << 4)
#define GP0_DRAW_TOP_LEFT(x, y) (0xE3000000u | (x) | (y) << 10)
#define GP0_DRAW_BOTTOM_RIGHT(x, y) (0xE4000000u | (x) | (y) << 10)
#define GP0_DRAW_OFFSET(x, y) (0xE5000000u | ((x) & 0x7FF) | ((y) & 0x7FF) << 11)
#define GP0_FLAT_TRIANGLE 0x20000000u
#define GP0_FLAT_QUAD 0x28000000u
#define GP0_GOURAUD_TRIANGLE 0x30000000u
#define GP0_GOURAUD_QUAD 0x38000000u
#define GP0_LINE 0x40000000u
#define GP0_GOURAUD_LINE 0x50000000u
#define GP0_SPRITE 0x64000000u
#define GP0_COPY_TO_VRAM 0xA0000000u
#define CLUT_WORD(x, y) ((uint32_t)((y) << 6 | (x) / 16) << 16)
#define LIST_END 0x00FFFFFFu

/* One buffer of linked GP0 packets: each packet is a header word (word count, next
   packet's address) followed by its words. */
static uint32_t s_list[256];
static uint32_t s_list_used;
static uint32_t *s_last_header;

static volatile uint32_t s_vblanks;  /* counted by the interrupt chain */
static uint32_t s_frames_late;

static uint32_t count_vblank(void) {
  if (I_STAT & I_MASK & IRQ_VBLANK) s_vblanks++;
  return 0;
}

static struct int_chain_entry s_vblank_counter = {0, 0, count_vblank, 0};

static uint32_t *packet(uint32_t words) {
  uint32_t *header = &s_list[s_list_used];
  s_list_used += words + 1;
  *header = words << 24 | LIST_END;
  if (s_last_header) *s_last_header = (*s_last_header & 0xFF000000u) | ((uint32_t)header & 0xFFFFFF);
  s_last_header = header;
  return header + 1;
}

static void list_begin(void) {
  s_list_used = 0;
  s_last_header = 0;
}

static void send_list(void) {
  while (DMA_GPU_CHCR & DMA_CHCR_START) {
  }
  DMA_GPU_MADR = (uint32_t)s_list & 0xFFFFFF;
  DMA_GPU_BCR = 0;
  DMA_GPU_CHCR = DMA_CHCR_LINKED_LIST_FROM_RAM;
  while (DMA_GPU_CHCR & DMA_CHCR_START) {
  }
}

/* A 32x32 4-bit texture: a ring with a cross inside, transparent (index 0) around it. */
static void upload_texture(void) {
  static uint16_t texels[TEX_SIZE * TEX_SIZE / 4];
  static const uint16_t palette[16] = {
      0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7FE0, 0x7C1F,
      0x4210, 0x0010, 0x0200, 0x4000, 0x0210, 0x4200, 0x4010, 0x2108,
  };
  bios_bzero(texels, sizeof texels);
  for (int y = 0; y < TEX_SIZE; y++)
    for (int x = 0; x < TEX_SIZE; x++) {
      int dx = 2 * x - (TEX_SIZE - 1), dy = 2 * y - (TEX_SIZE - 1);
      int r2 = dx * dx + dy * dy;
      uint32_t index = 0;
      if (r2 < 31 * 31 && r2 >= 23 * 23) index = 1 + ((x + y) >> 2) % 7;
      else if (r2 < 23 * 23) index = (dx > -5 && dx < 5) || (dy > -5 && dy < 5) ? 9 + (y >> 3) : 8;
      texels[y * (TEX_SIZE / 4) + x / 4] |= (uint16_t)(index << (4 * (x & 3)));
    }
  GPU_GP0 = GP0_COPY_TO_VRAM;
  GPU_GP0 = XY(TEX_X, TEX_Y);
  GPU_GP0 = XY(TEX_SIZE / 4, TEX_SIZE);
  for (uint32_t i = 0; i < sizeof texels / 4; i++) GPU_GP0 = texels[2 * i] | (uint32_t)texels[2 * i + 1] << 16;
  uint16_t clut[16];
  bios_memcpy(clut, palette, sizeof clut);
  GPU_GP0 = GP0_COPY_TO_VRAM;
  GPU_GP0 = XY(CLUT_X, CLUT_Y);
  GPU_GP0 = XY(16, 1);
  for (int i = 0; i < 16; i += 2) GPU_GP0 = clut[i] | (uint32_t)clut[i + 1] << 16;
}

static void setup_display(void) {
  GPU_GP1 = GP1_RESET;
  GPU_GP1 = GP1_DMA_TO_GP0;
  GPU_GP1 = GP1_MODE_320x240_NTSC_15BIT;
  GPU_GP1 = GP1_H_RANGE(0x260, 0x260 + SCREEN_W * 8);
  GPU_GP1 = GP1_V_RANGE(16, 16 + SCREEN_H);
  GPU_GP1 = GP1_DISPLAY_START(0, 0);
  GPU_GP1 = GP1_DISPLAY_ON;
  DMA_DPCR |= DMA_DPCR_GPU_ENABLE;
}

static void draw_scene(uint32_t top, uint32_t frame) {
  list_begin();
  uint32_t *p = packet(5);
  p[0] = GP0_DRAW_MODE(TEX_X, TEX_Y);
  p[1] = GP0_DRAW_TOP_LEFT(0, top);
  p[2] = GP0_DRAW_BOTTOM_RIGHT(SCREEN_W - 1, top + SCREEN_H - 1);
  p[3] = GP0_DRAW_OFFSET(0, top);
  p[4] = 0;  /* GP0 NOP */

  p = packet(8);  /* background: night blue to violet */
  p[0] = GP0_GOURAUD_QUAD | RGB(10, 20, 70);
  p[1] = XY(0, 0);
  p[2] = RGB(10, 20, 70);
  p[3] = XY(SCREEN_W, 0);
  p[4] = RGB(90, 30, 110);
  p[5] = XY(0, SCREEN_H);
  p[6] = RGB(90, 30, 110);
  p[7] = XY(SCREEN_W, SCREEN_H);

  p = packet(5);  /* ground */
  p[0] = GP0_FLAT_QUAD | RGB(30, 120, 50);
  p[1] = XY(0, 180);
  p[2] = XY(SCREEN_W, 170);
  p[3] = XY(0, SCREEN_H);
  p[4] = XY(SCREEN_W, SCREEN_H);

  p = packet(4);  /* mountain */
  p[0] = GP0_FLAT_TRIANGLE | RGB(200, 110, 40);
  p[1] = XY(40, 180);
  p[2] = XY(130, 60);
  p[3] = XY(220, 176);

  p = packet(6);  /* colour wheel triangle */
  p[0] = GP0_GOURAUD_TRIANGLE | RGB(255, 0, 0);
  p[1] = XY(200, 150);
  p[2] = RGB(0, 255, 0);
  p[3] = XY(300, 150);
  p[4] = RGB(0, 0, 255);
  p[5] = XY(250, 70);

  p = packet(4);  /* the sprite walks along the ground */
  p[0] = GP0_SPRITE | RGB(128, 128, 128);
  p[1] = XY(8 + (frame * 5) % (SCREEN_W - TEX_SIZE - 16), 150);
  p[2] = CLUT_WORD(CLUT_X, CLUT_Y) | 0 << 8 | 0;
  p[3] = XY(TEX_SIZE, TEX_SIZE);

  p = packet(3);  /* horizon line */
  p[0] = GP0_LINE | RGB(255, 255, 255);
  p[1] = XY(0, 168);
  p[2] = XY(SCREEN_W - 1, 168);

  p = packet(4);  /* a beam sweeping with the frame count */
  p[0] = GP0_GOURAUD_LINE | RGB(255, 255, 0);
  p[1] = XY(160, 10);
  p[2] = RGB(255, 0, 255);
  p[3] = XY((frame * 7) % SCREEN_W, 100);

  p = packet(5);  /* status: green while every frame made its vertical blank */
  p[0] = GP0_FLAT_QUAD | (s_frames_late ? RGB(255, 0, 0) : RGB(0, 255, 0));
  p[1] = XY(SCREEN_W - 14, 4);
  p[2] = XY(SCREEN_W - 4, 4);
  p[3] = XY(SCREEN_W - 14, 14);
  p[4] = XY(SCREEN_W - 4, 14);
  send_list();
}

int main(void) {
  setup_display();
  upload_texture();

  bios_enter_critical_section();
  uint32_t vsync = bios_open_event(EVCLASS_VBLANK, EVSPEC_INTERRUPT, EVMODE_MARK, 0);
  bios_enable_event(vsync);
  bios_sys_enq_int_rp(2, &s_vblank_counter);
  bios_exit_critical_section();
  bios_printf("scene: %dx%d, texture %dx%d at (%d,%d), vsync event %X\n", SCREEN_W, SCREEN_H, TEX_SIZE, TEX_SIZE,
              TEX_X, TEX_Y, vsync);

  bios_wait_event(vsync);
  uint32_t start = s_vblanks;
  for (uint32_t frame = 0;; frame++) {
    uint32_t top = (frame & 1) ? SCREEN_H : 0;
    if (s_vblanks - start != frame) s_frames_late++;
    draw_scene(top, frame);
    bios_wait_event(vsync);
    GPU_GP1 = GP1_DISPLAY_START(0, top);
  }
}
