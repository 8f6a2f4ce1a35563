/* The shell: what the BIOS runs from RAM at 0x80030000 before it boots a program (the
   console's start-up screen lives here). Ours announces itself and returns. */
#include "psx_bios.h"

__attribute__((section(".shell.entry"))) int shell_main(void) {
  bios_puts("psxvarn BIOS shell: booting the disc");
  return 0;
}
