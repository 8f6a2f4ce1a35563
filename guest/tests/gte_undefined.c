/* A disc's program that gives the GTE a command number it does not have (0x00): the
   console has no such command, so the run cannot go on; the program says so first and
   would say so again after the command if it came back. */
#include <stdint.h>

#include "psx_bios.h"

int main(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr |= 1u << 30; /* coprocessor 2 usable */
  __asm__ volatile("mtc0 %0, $12" : : "r"(sr) : "memory");
  bios_printf("gte_undefined: command 0x00\n");
  __asm__ volatile(".word 0x4A000000" ::: "memory"); /* COP2 command 0x00 */
  bios_printf("gte_undefined: the command came back\n");
  for (;;) {
  }
}
