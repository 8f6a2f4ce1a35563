/* The ROM's boot from the disc in the drive. */
#ifndef DISC_BOOT_H
#define DISC_BOOT_H

/* Starts the drive, reads SYSTEM.CNF and runs the executable it names; returns only
   when that cannot be done (or the program returns), after saying why on the TTY. */
void disc_boot(void);

#endif
