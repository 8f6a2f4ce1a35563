/* The CD-ROM drive as guest programs of our own drive it: commands sent through the
   controller's registers with their answers polled (the drive's interrupt stays masked
   at the interrupt controller), and data sectors brought into RAM by DMA channel 3.
   Nothing here keeps state between calls, so the BIOS's ROM code can use it too. */
#ifndef CDROM_H
#define CDROM_H

#include <stdint.h>

#define CD_SECTOR_BYTES 2048u

/* Commands */
#define CD_GETSTAT 0x01
#define CD_SETLOC 0x02
#define CD_READN 0x06
#define CD_PAUSE 0x09
#define CD_INIT 0x0A
#define CD_DEMUTE 0x0C
#define CD_SETMODE 0x0E
#define CD_SEEKL 0x15
#define CD_GETID 0x1A
/* Mode bits */
#define CD_MODE_DOUBLE_SPEED 0x80
#define CD_MODE_WHOLE_SECTOR 0x20

/* One answer of the drive: its interrupt number (1 data ready, 2 complete, 3 first
   answer, 5 error) and the response bytes. */
struct cd_answer {
  int irq;
  int count;
  uint8_t bytes[16];
};

/* What cd_init found in the drive. */
#define CD_DISC_READY 1
#define CD_NO_DISC 0
#define CD_DRIVE_FAILED -1

/* Sends a command with its parameters and waits for its first answer (acknowledged);
   the interrupt number, 0 when the drive did not answer. */
int cd_command(uint8_t command, const uint8_t *params, int count, struct cd_answer *first);
/* Waits for the next answer and acknowledges it; its interrupt number, 0 on time-out. */
int cd_wait(struct cd_answer *answer);
/* Drive start-up as the console's BIOS does it: Init, Demute, double speed, GetID.
   The licence text GetID answers (4 characters and a terminator) goes to `licence`. */
int cd_init(char licence[5]);
/* Reads `count` data sectors from `lba` into `dst` (word aligned, room for whole
   sectors), then pauses the drive; 1 on success. */
int cd_read_sectors(uint32_t lba, uint32_t count, void *dst);

#endif
