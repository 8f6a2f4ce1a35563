/* Where the disc programs that use the kernel as old programs do (pad_vsync.c,
   kernel_faults.c) leave their results: a fixed place in RAM that the tests read. */
#ifndef KERNEL_PROGRAMS_H
#define KERNEL_PROGRAMS_H

#include <stdint.h>

#define KERNEL_PROGRAM_RESULTS 0x800F0000u
#define KERNEL_PROGRAM_READY 0x52454459u /* "READ"Y: the program's own checks are done */

struct kernel_program_results {
  uint32_t ready;
  uint32_t checks, failed, first_failed_line;
  uint32_t frames;   /* pad_vsync: frames its wait on the pad word counted */
  uint32_t vblanks;  /* pad_vsync: calls of its VBlank event's handler */
  uint32_t pad_word; /* pad_vsync: the word the old pad call last wrote */
};

#endif
