// Data shards: capture and replay of guest calls by their memory effects. Dormant: no
// capture is ever armed yet, so the bus hooks have nothing to note.
#include "runtime/core/data_shards.h"

int g_ds_recording = 0;

void ds_note_read(uint32_t address, uint32_t width) {
  (void)address;
  (void)width;
}

void ds_note_write(uint32_t address, uint32_t width) {
  (void)address;
  (void)width;
}

void ds_note_dma_write() {}

void ds_note_thread_switch() {}
