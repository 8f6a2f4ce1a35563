// The machine as a whole: the count of presented frames that stamps diagnostic records,
// the registered guest context, and the one reset that puts the core and every
// registered device back to power-on.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Presented frames of the current session: the frontend's present path advances it once
// per presented frame (through psx_machine_frame_advance, its one way up); records that
// note "the frame" read it (hot ones keep the slot, fetched once); threads that sample
// it read the slot.
uint32_t psx_machine_frame();
// The same count for the render and present threads, which must not read the variable
// while the emulation thread moves it.
uint32_t psx_machine_frame_shared();
// Counts one presented frame; returns the new count.
uint32_t psx_machine_frame_advance();
// Sets the count: 0 for an in-process run of a number of frames, a snapshot's count when
// the self-check puts the machine back.
void psx_machine_frame_set(uint32_t frames);
// The count's address, for the sampler and the BIOS module's slots, which read it there.
uint32_t *psx_machine_frame_slot();
// The guest context, once the program entry registered it (null before).
CPUState *psx_machine_cpu();
void psx_machine_set_cpu(CPUState *cpu);

// Power-on: the developer switches the core and the devices keep read (a test's override
// takes effect here), guest time 0, the interrupt controller and its delivery state and counters
// cleared, the instruction cache invalid, the idle watch and the scheduler's latches
// clear, no dispatch, call or DMA under way, the frame count 0, then every registered
// device's reset in registration order. Memory and the
// BIOS image are memory_init's; the guest context is its owner's.
void psx_machine_reset();
