/* The ROM's boot from the disc in the drive. */
#ifndef DISC_BOOT_H
#define DISC_BOOT_H

#include <stdint.h>

#include "psx_bios.h"

#define EXE_HEADER_BYTES 0x800u

/* Starts the drive, reads SYSTEM.CNF and runs the executable it names; returns only
   when that cannot be done (or the program returns), after saying why on the TTY. */
void disc_boot(void);

/* Checks a PS-X EXE header against the file of `file_size` bytes it heads and copies its
   execution part into *info; the reason when it cannot run, else 0. */
const char *disc_check_exe(const uint8_t *header, uint32_t file_size, struct exec_info *info);

#endif
