/* A guest program that lives through a change of disc: it reads the volume identifier of
   the disc in the drive, then asks the drive's status (Getstat) over and over, recording
   every distinct interrupt and response, until the lid has opened and the drive reports
   a disc again; then it reads the volume identifier of the disc now in the drive. It
   talks to the drive's registers directly, with interrupts off, as a game's CD library
   does from its handler.

   Results at fixed RAM addresses (words): */
#include "psx_hw.h"

#define PHASE PSX_REG32(0x80180000)      /* 1 polling Getstat, 2 done, 0xDEAD gave up */
#define LOG_COUNT PSX_REG32(0x80180004)  /* entries in LOG */
#define LOG ((volatile uint32_t *)0x80180008) /* irq | bytes << 8 | first << 16 | second << 24 */
#define VOLUME_BEFORE ((volatile uint8_t *)0x80180100) /* 8 bytes each */
#define VOLUME_AFTER ((volatile uint8_t *)0x80180108)
#define LOG_MAX 32
#define WAIT_LIMIT 100000000u

static uint32_t irq_flag(void) {
  CD_INDEX = 1;
  return CD_REG3 & 7;
}

static uint32_t wait_irq(void) {
  for (uint32_t n = 0; n < WAIT_LIMIT; n++) {
    const uint32_t flag = irq_flag();
    if (flag) return flag;
  }
  return 0;
}

static void ack(void) {
  CD_INDEX = 1;
  CD_REG3 = 0x1F;
}

/* Response bytes (at most 16) into out; their count. */
static uint32_t response(uint8_t *out) {
  uint32_t n = 0;
  while ((CD_INDEX & CD_STATUS_RESPONSE_READY) && n < 16) out[n++] = CD_REG1;
  return n;
}

/* A command written while an interrupt is unacknowledged waits behind it; the callers
   take what is pending first so that answers pair with their commands. */
static void command(uint8_t cmd, const uint8_t *params, uint32_t count) {
  CD_INDEX = 0;
  for (uint32_t i = 0; i < count; i++) CD_REG2 = params[i];
  CD_REG1 = cmd;
}

/* A command and the interrupt it waits for; data-ready interrupts of a read still
   running are acknowledged on the way. 0 when it never came. */
static uint32_t command_wait(uint8_t cmd, const uint8_t *params, uint32_t count, uint32_t irq) {
  uint8_t stale[16];
  while (irq_flag()) {
    response(stale);
    ack();
  }
  command(cmd, params, count);
  for (;;) {
    const uint32_t flag = wait_irq();
    uint8_t bytes[16];
    response(bytes);
    ack();
    if (flag == irq) return 1;
    if (flag != 1) return 0;
  }
}

/* Sector 16 (the primary volume descriptor): its volume identifier's first 8 bytes. */
static uint32_t read_volume_id(volatile uint8_t *out) {
  const uint8_t sector16[3] = {0x00, 0x02, 0x16};
  if (!command_wait(0x02, sector16, 3, 3) || !command_wait(0x06, 0, 0, 3)) return 0;
  if (wait_irq() != 1) return 0;
  CD_INDEX = 0;
  CD_REG3 = CD_REQUEST_DATA;
  for (uint32_t i = 0; i < 48; i++) {
    const uint8_t b = CD_REG2;
    if (i >= 40) out[i - 40] = b;
  }
  uint8_t bytes[16];
  response(bytes);
  ack();
  /* Pause: its first response, then the second once the drive has stopped. */
  return command_wait(0x09, 0, 0, 3) && wait_irq() == 2 ? (ack(), 1) : 0;
}

static void log_answer(uint32_t irq, const uint8_t *bytes, uint32_t n) {
  const uint32_t entry = irq | n << 8 | (n > 0 ? bytes[0] : 0) << 16 | (n > 1 ? bytes[1] : 0) << 24;
  const uint32_t count = LOG_COUNT;
  if ((count && LOG[count - 1] == entry) || count >= LOG_MAX) return;
  LOG[count] = entry;
  LOG_COUNT = count + 1;
}

__attribute__((section(".text.start"))) uint32_t _start(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr &= ~SR_IEC;
  __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
  PHASE = 0;
  LOG_COUNT = 0;
  if (!read_volume_id(VOLUME_BEFORE)) return PHASE = 0xDEAD;
  PHASE = 1;
  uint32_t lid_opened = 0;
  for (uint32_t polls = 0; polls < WAIT_LIMIT; polls++) {
    /* An interrupt the drive raised by itself (the lid) is taken before asking again. */
    uint32_t flag = irq_flag();
    if (!flag) {
      command(0x01, 0, 0);
      flag = wait_irq();
    }
    uint8_t bytes[16];
    const uint32_t n = response(bytes);
    ack();
    if (!flag) break;
    log_answer(flag, bytes, n);
    if (flag == 5 && n == 2 && bytes[0] == 0x11 && bytes[1] == 0x08) lid_opened = 1;
    /* A disc again once the lid bit is gone and the motor runs. */
    if (lid_opened && flag == 3 && n == 1 && bytes[0] == 0x02) {
      if (!read_volume_id(VOLUME_AFTER)) break;
      return PHASE = 2;
    }
  }
  return PHASE = 0xDEAD;
}
