// Data shards: recorded guest calls replayed from their memory effects.
#pragma once
#include <cstdint>

extern int g_ds_recording;  // a capture is armed; the bus notes accesses only then

// Bus hooks (word and half accesses).
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
// A DMA store into an armed capture: it cannot be reproduced.
void ds_note_dma_write();
// A guest thread switch during an armed capture: it cannot be reproduced either.
void ds_note_thread_switch();
