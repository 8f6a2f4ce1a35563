/* CD-ROM drive commands and sector reads, polled. A drive that stops answering is given
   up on after a bounded wait rather than hanging the caller. */
#include "cdrom.h"

#include "psx_hw.h"

/* Polls before an answer counts as missing: far more than the drive's slowest answer
   used here (a long seek, about two million cycles). */
#define CD_ANSWER_SPINS 4000000u

static int pending_irq(void) {
  CD_INDEX = 1;
  return CD_REG3 & 7;
}

static void acknowledge(void) {
  CD_INDEX = 1;
  CD_REG3 = 0x1F;
}

/* Waits for an answer and reads it, leaving it unacknowledged. */
static int take(struct cd_answer *a) {
  int irq = 0;
  for (uint32_t spins = 0; !(irq = pending_irq()); spins++)
    if (spins >= CD_ANSWER_SPINS) return 0;
  a->irq = irq;
  a->count = 0;
  while ((CD_INDEX & CD_STATUS_RESPONSE_READY) && a->count < (int)sizeof a->bytes) a->bytes[a->count++] = CD_REG1;
  return irq;
}

int cd_wait(struct cd_answer *answer) {
  int irq = take(answer);
  if (irq) acknowledge();
  return irq;
}

int cd_command(uint8_t command, const uint8_t *params, int count, struct cd_answer *first) {
  CD_INDEX = 0;
  for (int i = 0; i < count; i++) CD_REG2 = params[i];
  CD_REG1 = command;
  return cd_wait(first);
}

/* A command with a second answer: 2 when both came, else the failing interrupt. */
static int command_completed(uint8_t command, const uint8_t *params, int count, struct cd_answer *second) {
  int irq = cd_command(command, params, count, second);
  if (irq != 3) return irq;
  return cd_wait(second);
}

int cd_init(char licence[5]) {
  struct cd_answer a;
  licence[0] = 0;
  CD_INDEX = 1;
  CD_REG3 = 0x5F; /* drop a stale answer and parameters */
  CD_REG2 = 0x1F; /* every interrupt source on (the controller still masks the line) */
  if (command_completed(CD_INIT, 0, 0, &a) != 2) return CD_DRIVE_FAILED;
  if (cd_command(CD_DEMUTE, 0, 0, &a) != 3) return CD_DRIVE_FAILED;
  const uint8_t mode = CD_MODE_DOUBLE_SPEED;
  if (cd_command(CD_SETMODE, &mode, 1, &a) != 3) return CD_DRIVE_FAILED;
  int irq = command_completed(CD_GETID, 0, 0, &a);
  if (irq == 5) return CD_NO_DISC;
  if (irq != 2 || a.count < 8) return CD_DRIVE_FAILED;
  for (int i = 0; i < 4; i++) licence[i] = (char)a.bytes[4 + i];
  licence[4] = 0;
  return CD_DISC_READY;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | v % 10); }

/* DMA channel 3 moves one sector from the data FIFO; the call returns when it is in RAM. */
static void sector_to_ram(uint32_t *dst) {
  DMA_DPCR |= DMA_DPCR_CDROM_ENABLE;
  DMA_CDROM_MADR = (uint32_t)dst & 0xFFFFFF;
  DMA_CDROM_BCR = 0x00010000u | CD_SECTOR_BYTES / 4;
  DMA_CDROM_CHCR = DMA_CHCR_START | DMA_CHCR_TRIGGER;
  while (DMA_CDROM_CHCR & DMA_CHCR_START) {
  }
}

/* Pause, then its completion; a data-ready answer that came before the Pause is dropped. */
static int pause_drive(void) {
  struct cd_answer a;
  int irq;
  CD_INDEX = 0;
  CD_REG1 = CD_PAUSE;
  while ((irq = cd_wait(&a)) == 1) {
  }
  return irq == 3 && cd_wait(&a) == 2;
}

int cd_read_sectors(uint32_t lba, uint32_t count, void *dst) {
  struct cd_answer a;
  const uint32_t t = lba + 150; /* sector 0 lies two seconds into the disc */
  const uint8_t where[3] = {bcd(t / 4500), bcd(t / 75 % 60), bcd(t % 75)};
  if (cd_command(CD_SETLOC, where, 3, &a) != 3) return 0;
  if (cd_command(CD_READN, 0, 0, &a) != 3) return 0;
  uint32_t *out = (uint32_t *)dst;
  int ok = 1;
  for (uint32_t i = 0; i < count && ok; i++) {
    /* The sector is fetched before the answer is acknowledged, so a newer one cannot
       take its place in the FIFO. */
    ok = take(&a) == 1;
    if (ok) {
      CD_INDEX = 0;
      CD_REG3 = CD_REQUEST_DATA;
      sector_to_ram(out);
      CD_INDEX = 0;
      CD_REG3 = 0;
      out += CD_SECTOR_BYTES / 4;
    }
    acknowledge();
  }
  return pause_drive() && ok;
}
