// Idle skip: detection of guest loops that only wait for a device event.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// The switch (read at its first query).
int psx_idle_skip_is_enabled();
// The detector, at an interrupt check for guest address `pc`; it may advance guest time.
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
// Forgets the watched loop (after a state restore).
void psx_idle_skip_reset_watch();
