/* An old program's frame loop on the kernel's pad service: it starts the pads with the
   old single call (B0:15), then every frame clears the call's word and waits for it to
   change, which the kernel does at each vertical blank (the pads' bits are active low,
   so the word is never 0 once written). A VBlank event's handler counts the blanks the
   program takes. It never acknowledges the vertical blank itself; the kernel does. */
#include <stdint.h>

#include "kernel_programs.h"
#include "psx_bios.h"

#define R ((volatile struct kernel_program_results *)KERNEL_PROGRAM_RESULTS)

static volatile uint32_t s_pad_word;

static void count_vblank(void) { R->vblanks++; }

int main(void) {
  R->frames = R->vblanks = 0;
  const uint32_t ev = bios_open_event(EVCLASS_VBLANK, EVSPEC_INTERRUPT, EVMODE_CALL, count_vblank);
  R->checks = 3;
  R->failed = (ev == BIOS_FAILED) + (bios_enable_event(ev) != 1) +
              (bios_pad_init_and_start(0x20000001u, (uint32_t *)&s_pad_word) != 2);
  bios_printf("pad_vsync: waiting on the pad word\n");
  R->ready = KERNEL_PROGRAM_READY;
  for (;;) {
    s_pad_word = 0;
    while (!s_pad_word) {
    }
    R->pad_word = s_pad_word;
    R->frames++;
  }
}
