/* The ROM library's CD-ROM calls beyond files: the "asynchronous" seek, read, status and
   mode calls (the drive code here polls, so each has finished when it returns), the last
   error answer, and the drive's entry in the interrupt chains with its hooks. */
#include "cdrom.h"
#include "kernel.h"

static uint32_t s_location;     /* the sector CdAsyncSeekL went to; reads go on from it */
static uint8_t s_int5[2];       /* the status and error bytes of the last error answer */
static struct int_chain_entry s_cd_entry;  /* the drive's entry in the interrupt chains */

/* A command and, for `completes`, its second answer; 1 when all came as they should. */
static int command(uint8_t code, const uint8_t *params, int count, int completes, uint8_t *status) {
  struct cd_answer a;
  int irq = cd_command(code, params, count, &a);
  if (irq == 3 && status) *status = a.count ? a.bytes[0] : 0;
  if (irq == 3 && completes) irq = cd_wait(&a) == 2 ? 3 : 5;
  if (irq == 5) {
    s_int5[0] = a.count > 0 ? a.bytes[0] : 0;
    s_int5[1] = a.count > 1 ? a.bytes[1] : 0;
  }
  return irq == 3;
}

static uint32_t from_bcd(uint8_t v) { return (v >> 4) * 10u + (v & 15u); }

/* CdAsyncSeekL: to the minute, second and sector (BCD) at `msf`; 1 when there. */
int lib_cd_async_seek_l(const uint8_t *msf) {
  const uint32_t lba = (from_bcd(msf[0]) * 60u + from_bcd(msf[1])) * 75u + from_bcd(msf[2]);
  if (lba < 150 || !command(CD_SETLOC, msf, 3, 0, 0) || !command(CD_SEEKL, 0, 0, 1, 0)) return 0;
  s_location = lba - 150;
  return 1;
}

int lib_cd_async_get_status(uint8_t *status) { return command(CD_GETSTAT, 0, 0, 0, status); }

int lib_cd_async_set_mode(uint32_t mode) {
  const uint8_t byte = (uint8_t)mode;
  return command(CD_SETMODE, &byte, 1, 0, 0);
}

/* CdAsyncReadSector: `count` data sectors from where the last seek or read left off; whole
   raw sectors are not what this drive code reads, so that mode fails. */
int lib_cd_async_read_sector(uint32_t count, void *dst, uint32_t mode) {
  if ((mode & CD_MODE_WHOLE_SECTOR) || ((uint32_t)dst & 3) || !cd_read_sectors(s_location, count, dst)) return 0;
  s_location += count;
  return 1;
}

void lib_cd_get_int5_err_code(uint8_t *status, uint8_t *error) {
  *status = s_int5[0];
  *error = s_int5[1];
}

/* SetCdromIrqAutoAbort: the polled drive code never waits on an interrupt, so it has no
   wait to abort whatever the setting. */
void lib_set_cdrom_irq_auto_abort(uint32_t type, uint32_t flag) { (void)type, (void)flag; }

/* The drive's interrupt and DMA hooks: its interrupt stays masked while the code above
   polls, so none of them ever has an interrupt of the drive to take (0). */
uint32_t lib_cd_irq_func(void) { return 0; }

/* EnqueueCdIntr and DequeueCdIntr: the drive's entry in the chain of priority 0. */
int lib_enqueue_cd_intr(void) {
  s_cd_entry.verify = lib_cd_irq_func;
  return k_sys_enq_int_rp(0, &s_cd_entry);
}

int lib_dequeue_cd_intr(void) { return k_sys_deq_int_rp(0, &s_cd_entry); }
