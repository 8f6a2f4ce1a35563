/* The start-up chime: a single 16-byte ADPCM block holding one period of a sine
   (28 samples, shift 0, filter 0) that loops onto itself, so voice 0 at pitch 0x1000
   (44,100 samples a second) sounds 44,100 / 28 = 1,575 Hz. The SPU is programmed
   directly: manual transfer into sound RAM, then the voice's registers and key-on. */
#include "sound.h"

#define SPU_REG16(offset) (*(volatile uint16_t *)(0x1F801C00u + (offset)))
#define SPU_VOICE0 0x000u
#define SPU_MAIN_VOL_L 0x180u
#define SPU_MAIN_VOL_R 0x182u
#define SPU_KEY_ON 0x188u
#define SPU_KEY_OFF 0x18Cu
#define SPU_TRANSFER_ADDR 0x1A6u
#define SPU_TRANSFER_FIFO 0x1A8u
#define SPU_CTRL 0x1AAu
#define SPU_TRANSFER_CTRL 0x1ACu

#define TONE_ADDRESS 0x1000u /* past the capture buffers */
#define KEY_OFF_FRAME 30u

/* Flags 0x07: loop start, repeat and end, so the block plays forever until key-off. */
static const uint8_t tone_block[16] = {0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45,
                                       0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED};

void sound_start(void) {
  SPU_REG16(SPU_CTRL) = 0xC000u | (1u << 4); /* on, unmuted, manual transfer */
  SPU_REG16(SPU_TRANSFER_CTRL) = 0x0004u;
  SPU_REG16(SPU_TRANSFER_ADDR) = TONE_ADDRESS / 8;
  for (int i = 0; i < 16; i += 2)
    SPU_REG16(SPU_TRANSFER_FIFO) = (uint16_t)(tone_block[i] | tone_block[i + 1] << 8);
  SPU_REG16(SPU_CTRL) = 0xC000u;
  SPU_REG16(SPU_MAIN_VOL_L) = 0x3FFF;
  SPU_REG16(SPU_MAIN_VOL_R) = 0x3FFF;
  SPU_REG16(SPU_VOICE0 + 0x0) = 0x2000; /* volume left, right */
  SPU_REG16(SPU_VOICE0 + 0x2) = 0x2000;
  SPU_REG16(SPU_VOICE0 + 0x4) = 0x1000; /* pitch: one sample per output sample */
  SPU_REG16(SPU_VOICE0 + 0x6) = TONE_ADDRESS / 8;
  SPU_REG16(SPU_VOICE0 + 0x8) = 0x000F; /* fastest attack, sustain at the top */
  SPU_REG16(SPU_VOICE0 + 0xA) = 0x1FCA; /* sustain held, release over ~46 ms */
  SPU_REG16(SPU_KEY_ON) = 1;
}

void sound_tick(uint32_t frame) {
  if (frame == KEY_OFF_FRAME) SPU_REG16(SPU_KEY_OFF) = 1;
}
