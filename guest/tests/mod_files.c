/* A guest program that reads two files of the disc in the drive through the ISO9660 file
   system, as a game's loader does: ADDED.TXT (on a modded disc, a file a mod appended
   after the image and entered in the root directory) and SYSTEM.CNF. It talks to the
   drive's registers directly, with interrupts off.

   Results at fixed RAM addresses: */
#include "cdfs.h"
#include "psx_hw.h"

#define PHASE PSX_REG32(0x80180000)     /* 1 running, 2 done, 0xDEAD no disc, 0xBAD1/2 a file failed */
#define ADDED_LBA PSX_REG32(0x80180004) /* where ADDED.TXT starts and its size */
#define ADDED_SIZE PSX_REG32(0x80180008)
#define ADDED_TEXT ((volatile uint8_t *)0x80180100)  /* its first 256 bytes */
#define CNF_TEXT ((volatile uint8_t *)0x80180200)    /* SYSTEM.CNF's first 32 bytes */

static uint32_t s_sector[CD_SECTOR_BYTES / 4];
static uint32_t s_file[2 * CD_SECTOR_BYTES / 4];

/* The file's first `n` bytes to `out`; 0 when it is missing or too large. */
static int read_file(const char *path, volatile uint8_t *out, uint32_t n, struct cdfs_file *f) {
  if (!cdfs_find(path, f, s_sector) || f->size > sizeof s_file || !cdfs_read(f, s_file)) return 0;
  const uint8_t *bytes = (const uint8_t *)s_file;
  for (uint32_t i = 0; i < n && i < f->size; i++) out[i] = bytes[i];
  return 1;
}

__attribute__((section(".text.start"))) uint32_t _start(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr &= ~SR_IEC;
  __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
  PHASE = 1;
  char licence[5];
  if (cd_init(licence) != CD_DISC_READY) return PHASE = 0xDEAD;
  struct cdfs_file f;
  if (!read_file("ADDED.TXT", ADDED_TEXT, 256, &f)) return PHASE = 0xBAD1;
  ADDED_LBA = f.lba;
  ADDED_SIZE = f.size;
  if (!read_file("SYSTEM.CNF", CNF_TEXT, 32, &f)) return PHASE = 0xBAD2;
  return PHASE = 2;
}
