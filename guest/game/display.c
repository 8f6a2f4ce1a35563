/* Display set-up, the ordering table (cleared by DMA channel 6) and the primitive buffer
   of the frame being drawn, sent as one linked list by DMA channel 2. */
#include "display.h"

#include "psx_hw.h"

#define GP1_RESET 0x00000000u
#define GP1_DISPLAY_ON 0x03000000u
#define GP1_DMA_TO_GP0 0x04000002u
#define GP1_DISPLAY_START(x, y) (0x05000000u | (x) | (y) << 10)
#define GP1_H_RANGE(x1, x2) (0x06000000u | (x1) | (x2) << 12)
#define GP1_V_RANGE(y1, y2) (0x07000000u | (y1) | (y2) << 10)
#define GP1_MODE_320x240_NTSC_15BIT 0x08000001u
#define GP0_DRAW_MODE_DITHERED 0xE1000600u /* dithering, drawing to the displayed area allowed */
#define GP0_DRAW_TOP_LEFT(x, y) (0xE3000000u | (x) | (y) << 10)
#define GP0_DRAW_BOTTOM_RIGHT(x, y) (0xE4000000u | (x) | (y) << 10)
/* Both offsets are signed 11-bit fields: the mask turns -1 into 0x7FF and keeps its sign bits out
   of the command byte. */
#define GP0_DRAW_OFFSET(x, y) (0xE5000000u | ((x) & 0x7FF) | ((y) & 0x7FF) << 11)
#define GP0_COPY_TO_VRAM 0xA0000000u
#define LIST_END 0x00FFFFFFu
#define PRIMITIVE_WORDS 8192

static uint32_t s_ot[OT_LENGTH];
static uint32_t s_primitives[PRIMITIVE_WORDS];
/* Words of s_primitives handed out this frame, header words included. */
static uint32_t s_used;
static int s_buffer;

static void wait_dma(volatile uint32_t *chcr) {
  while (*chcr & DMA_CHCR_START) {
  }
}

void display_init(void) {
  GPU_GP1 = GP1_RESET;
  GPU_GP1 = GP1_DMA_TO_GP0;
  GPU_GP1 = GP1_MODE_320x240_NTSC_15BIT;
  /* The range counts GPU clocks, not pixels: at this width a pixel lasts 8 of them, so 320 pixels
     span 2560. */
  GPU_GP1 = GP1_H_RANGE(0x260, 0x260 + SCREEN_W * 8);
  GPU_GP1 = GP1_V_RANGE(16, 16 + SCREEN_H);
  GPU_GP1 = GP1_DISPLAY_START(0, 0);
  GPU_GP1 = GP1_DISPLAY_ON;
  DMA_DPCR |= DMA_DPCR_GPU_ENABLE | DMA_DPCR_OTC_ENABLE;
}

/* The clear runs downwards from the last slot, pointing each slot at the one below it, with the
   end mark in slot 0. It must finish before anything is linked, or it would wipe those links. */
void display_begin(int buffer) {
  s_buffer = buffer;
  s_used = 0;
  DMA_OTC_MADR = (uint32_t)&s_ot[OT_LENGTH - 1] & 0xFFFFFF;
  DMA_OTC_BCR = OT_LENGTH;
  DMA_OTC_CHCR = DMA_CHCR_OTC_CLEAR;
  wait_dma(&DMA_OTC_CHCR);
}

/* The header takes over the slot's old link before the slot points at the header, so nothing
   already there is lost. Within one slot the last primitive linked is therefore drawn first. */
void display_link(uint32_t *header, uint32_t words, int32_t depth) {
  if (depth < 0) depth = 0;
  if (depth >= OT_LENGTH) depth = OT_LENGTH - 1;
  *header = words << 24 | (s_ot[depth] & 0xFFFFFF);
  s_ot[depth] = (s_ot[depth] & 0xFF000000u) | ((uint32_t)header & 0xFFFFFF);
}

/* A 4-word primitive uses 5 words, the first being its header. It is linked before the caller has
   filled it, so its words must be written before display_end sends the list. */
uint32_t *display_packet(uint32_t words, int32_t depth) {
  if (s_used + words + 1 > PRIMITIVE_WORDS) return 0;
  uint32_t *header = &s_primitives[s_used];
  s_used += words + 1;
  display_link(header, words, depth);
  return header + 1;
}

void display_end(void) { display_end_area(0, SCREEN_W - 1, 0); }

void display_end_area(int32_t left, int32_t right, int32_t offset_x) {
  /* The drawing environment goes in last at the back, so the GPU takes it first. */
  uint32_t top = s_buffer ? SCREEN_H : 0;
  uint32_t *p = display_packet(4, OT_LENGTH - 1);
  if (p) {
    p[0] = GP0_DRAW_MODE_DITHERED;
    p[1] = GP0_DRAW_TOP_LEFT((uint32_t)left, top);
    p[2] = GP0_DRAW_BOTTOM_RIGHT((uint32_t)right, top + SCREEN_H - 1);
    p[3] = GP0_DRAW_OFFSET((uint32_t)offset_x, top);
  }
  wait_dma(&DMA_GPU_CHCR);
  /* The list is entered at the deepest slot and followed down to slot 0, which gives back-to-front
     drawing. */
  DMA_GPU_MADR = (uint32_t)&s_ot[OT_LENGTH - 1] & 0xFFFFFF;
  DMA_GPU_BCR = 0;
  DMA_GPU_CHCR = DMA_CHCR_LINKED_LIST_FROM_RAM;
  wait_dma(&DMA_GPU_CHCR);
}

void display_show(int buffer) { GPU_GP1 = GP1_DISPLAY_START(0, buffer ? SCREEN_H : 0); }

void display_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t *pixels) {
  GPU_GP0 = GP0_COPY_TO_VRAM;
  GPU_GP0 = XY(x, y);
  GPU_GP0 = XY(w, h);
  /* Each GP0 word carries two pixels, the left one in the low half. */
  for (uint32_t i = 0; i < w * h; i += 2) GPU_GP0 = pixels[i] | (uint32_t)pixels[i + 1] << 16;
}
