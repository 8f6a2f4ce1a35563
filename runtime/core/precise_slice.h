// Precise slicing: translated blocks inside which a device event or a deliverable
// interrupt falls run through the interpreter instead, so the interrupt is taken at the
// exact instruction where it becomes due.
#pragma once
#include <cstdint>

extern int g_precise_mode;  // 1 while a slice runs
extern uint64_t g_slice_fired, g_slice_irq_taken;
// The last slice: 0 none, 1 dispatch boundary, 2 unsupported, 3 call bail, 4 cap.
extern uint32_t g_slice_exit_reason, g_slice_exit_pc, g_slice_exit_iter, g_slice_exit_want;
// Of the last slice's exit address: a dispatch boundary, dirty RAM, inside the game's text.
extern uint32_t g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;

// Reads "PSX_PRECISE_SLICE" into g_psx_precise_slice, and "PSX_PRECISE_ALWAYS" and
// "PSX_PRECISE_MARGIN" (the machine reset does); returns the first one's text (or null).
const char *psx_precise_slice_init_from_env();
