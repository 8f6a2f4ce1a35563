// Precise slicing: translated blocks inside which a device event or a deliverable
// interrupt falls run through the interpreter instead, so the interrupt is taken at the
// exact instruction where it becomes due.
#pragma once
#include <cstdint>

// 1 while a slice runs (hot readers keep the reference); a render pass puts its own back.
const int &psx_precise_mode();
void psx_precise_set_mode(int mode);
// The slices run and the interrupts they took, and how the last one ended: its exit
// reason (0 none, 1 dispatch boundary, 2 unsupported, 3 call bail, 4 cap) and address, the instructions it ran, whether it wanted a dispatch there, and
// whether that address is a dispatch boundary, dirty RAM, inside the game's text.
struct PreciseSliceExit {
  uint64_t fired, irq_taken;
  uint32_t reason, pc, iter, want;
  uint32_t dispatchable, dirty, in_text;
};
PreciseSliceExit psx_precise_slice_exit();

// Reads "PSX_PRECISE_SLICE" (its gate, PSX_TFG_SLICE, tells other modules), and "PSX_PRECISE_ALWAYS" and
// "PSX_PRECISE_MARGIN" (the machine reset does); returns the first one's text (or null).
const char *psx_precise_slice_init_from_env();
