// The machine as a whole: the count of presented frames that stamps diagnostic records,
// the registered guest context, and the one reset that puts the core and every
// registered device back to power-on.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Presented frames of the current session: the frontend's present path advances it once
// per presented frame; records that note "the frame" read it.
extern uint32_t s_frame_count;
// The guest context, once the program entry registered it (null before).
extern CPUState *debug_cpu_ptr;

// Power-on: the developer switches the core and the devices keep read (a test's override
// takes effect here), guest time 0, the interrupt controller and its delivery state and counters
// cleared, the instruction cache invalid, the idle watch and the scheduler's latches
// clear, no dispatch, call or DMA under way, the frame count 0, then every registered
// device's reset in registration order. Memory and the
// BIOS image are memory_init's; the guest context is its owner's.
void psx_machine_reset();
