/* A disc's program that asks the BIOS for a warm boot once: its first start marks the
   scratchpad (which a boot leaves as it is) and calls WarmBoot; the BIOS boots the disc
   again, and the start after that finds the mark, says so and waits for ever. */
#include <stdint.h>

#include "psx_bios.h"

#define MARK (*(volatile uint32_t *)0x1F800000u)
#define MARKED 0x544F4F42u

int main(void) {
  if (MARK != MARKED) {
    MARK = MARKED;
    bios_printf("warm_boot: first start\n");
    bios_warm_boot();
  }
  MARK = 0;
  bios_printf("warm_boot: started again\n");
  for (;;) {
  }
}
