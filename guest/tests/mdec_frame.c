/* Decodes one movie frame the way a game does: the quantisation and scale tables and the
   frame's run-length stream go into the MDEC by DMA channel 0, the decoded pixels come
   back by DMA channel 1, and the processor copies each 16-line macroblock into VRAM
   through GP0. The test harness leaves the streams and a job record in RAM; the program
   notes the MDEC status it saw at each stage in the job. Macroblocks come column by
   column, as in the console's movie files. */
#include "psx_hw.h"

struct MdecJob {
  uint32_t quant_address, quant_words;
  uint32_t scale_address, scale_words;
  uint32_t frame_address, frame_words;
  uint32_t out_address;
  uint32_t columns, rows;        /* macroblocks */
  uint32_t depth24;              /* 0: 15-bit pixels, 1: 24-bit */
  uint32_t vram_x, vram_y;
  uint32_t status_reset, status_tables, status_frame; /* written by the program */
  uint32_t done;
};

#define JOB ((volatile struct MdecJob *)0x80180000)

static void dma_start(int ch, uint32_t address, uint32_t words, uint32_t chcr) {
  DMA_MADR(ch) = address;
  DMA_BCR(ch) = 0x00010000u | words; /* one block of all the words */
  DMA_CHCR(ch) = chcr;
}

static void dma_wait(int ch) {
  while (DMA_CHCR(ch) & DMA_CHCR_START) {
  }
}

int main(void) {
  volatile struct MdecJob *job = JOB;
  MDEC_CONTROL = MDEC_CONTROL_RESET;
  job->status_reset = MDEC_STATUS;
  MDEC_CONTROL = MDEC_CONTROL_DMA_IN_OUT;
  DMA_DPCR |= DMA_DPCR_ENABLE(0) | DMA_DPCR_ENABLE(1);

  dma_start(0, job->quant_address, job->quant_words, DMA_CHCR_BLOCK_FROM_RAM);
  dma_wait(0);
  dma_start(0, job->scale_address, job->scale_words, DMA_CHCR_BLOCK_FROM_RAM);
  dma_wait(0);
  job->status_tables = MDEC_STATUS;

  /* The output channel waits for pixels while the input channel feeds the stream. */
  const uint32_t width = job->depth24 ? 24 : 16; /* VRAM halfwords per macroblock line */
  const uint32_t mb_words = width * 16 / 2;
  const uint32_t count = job->columns * job->rows;
  dma_start(1, job->out_address, count * mb_words, DMA_CHCR_BLOCK_TO_RAM);
  dma_start(0, job->frame_address, job->frame_words, DMA_CHCR_BLOCK_FROM_RAM);
  dma_wait(0);
  dma_wait(1);
  job->status_frame = MDEC_STATUS;

  const volatile uint32_t *pixels = (const volatile uint32_t *)job->out_address;
  for (uint32_t n = 0; n < count; n++) {
    const uint32_t x = job->vram_x + (n / job->rows) * width, y = job->vram_y + (n % job->rows) * 16;
    GPU_GP0 = 0xA0000000u;
    GPU_GP0 = y << 16 | x;
    GPU_GP0 = 16u << 16 | width;
    for (uint32_t i = 0; i < mb_words; i++) GPU_GP0 = *pixels++;
  }
  job->done = 1;
  return 0;
}
