/* The ROM library's GPU calls: commands and their words written to GP0 or GP1, images
   sent to VRAM by the CPU or by DMA channel 2, an ordering table sent as a linked list,
   and the waits for the GPU to take more. */
#include "kernel.h"
#include "psx_hw.h"

#define STAT_READY_COMMAND (1u << 26)
#define STAT_READY_DMA (1u << 28)
#define GP0_COPY_TO_VRAM 0xA0000000u
#define GP1_DMA_DIRECTION 0x04000000u
#define DMA_DIRECTION_CPU_TO_GPU 2u
#define DMA_CHCR_BLOCKS_FROM_RAM 0x01000201u

static void wait_command_ready(void) {
  while (!(GPU_STAT & STAT_READY_COMMAND)) {
  }
}

static void wait_dma_idle(void) {
  while (DMA_GPU_CHCR & DMA_CHCR_START) {
  }
}

void lib_gpu_gp1(uint32_t command) { GPU_GP1 = command; }

void lib_gpu_cw(uint32_t command) {
  wait_command_ready();
  GPU_GP0 = command;
}

void lib_gpu_cwp(const uint32_t *src, uint32_t count) {
  wait_command_ready();
  for (uint32_t i = 0; i < count; i++) GPU_GP0 = src[i];
}

static void copy_header(int x, int y, int w, int h) {
  wait_command_ready();
  GPU_GP0 = GP0_COPY_TO_VRAM;
  GPU_GP0 = ((uint32_t)y & 0xFFFF) << 16 | ((uint32_t)x & 0xFFFF);
  GPU_GP0 = ((uint32_t)h & 0xFFFF) << 16 | ((uint32_t)w & 0xFFFF);
}

/* GPU_dw: an image of w x h halfwords written to VRAM at (x, y) by the CPU. */
void lib_gpu_dw(int x, int y, int w, int h, const uint32_t *src) {
  copy_header(x, y, w, h);
  for (uint32_t n = ((uint32_t)w * (uint32_t)h + 1) / 2; n; n--) GPU_GP0 = *src++;
}

/* gpu_send_dma: the same by DMA, in blocks of 16 words (the size must fill them). */
void lib_gpu_send_dma(int x, int y, int w, int h, const uint32_t *src) {
  uint32_t words = ((uint32_t)w * (uint32_t)h + 1) / 2;
  wait_dma_idle();
  copy_header(x, y, w, h);
  GPU_GP1 = GP1_DMA_DIRECTION | DMA_DIRECTION_CPU_TO_GPU;
  DMA_DPCR |= DMA_DPCR_GPU_ENABLE;
  DMA_GPU_MADR = (uint32_t)src & 0x00FFFFFFu;
  DMA_GPU_BCR = (words / 16) << 16 | 16;
  DMA_GPU_CHCR = DMA_CHCR_BLOCKS_FROM_RAM;
}

void lib_gpu_send_linked_list(const uint32_t *list) {
  wait_dma_idle();
  GPU_GP1 = GP1_DMA_DIRECTION | DMA_DIRECTION_CPU_TO_GPU;
  DMA_DPCR |= DMA_DPCR_GPU_ENABLE;
  DMA_GPU_MADR = (uint32_t)list & 0x00FFFFFFu;
  DMA_GPU_BCR = 0;
  DMA_GPU_CHCR = DMA_CHCR_LINKED_LIST_FROM_RAM;
}

void lib_gpu_abort_dma(void) {
  DMA_GPU_CHCR = 0x00000401u;  /* the channel stopped, its direction kept */
  GPU_GP1 = GP1_DMA_DIRECTION;
  GPU_GP1 = 0x01000000u;  /* reset the command buffer */
}

uint32_t lib_gpu_get_status(void) { return GPU_STAT; }

/* gpu_sync: waits until a transfer under way has ended and the GPU takes commands. */
int lib_gpu_sync(void) {
  wait_dma_idle();
  wait_command_ready();
  return 0;
}
