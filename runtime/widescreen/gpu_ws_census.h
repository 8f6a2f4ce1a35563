// Widescreen primitive census: one record per drawing command while it is switched on, in
// a ring of the newest 2,097,152, written out as CSV on request.
#pragma once
#include <cstdint>

// Switches recording (the ring is allocated on first use; allocation failure leaves it
// off); returns the flag.
int gpu_ws_census_set(int on);
int gpu_ws_census_on();
uint64_t gpu_ws_census_seq();
// The GPU command path's note of the command being drawn.
void gpu_ws_census_note(uint32_t opcode);
// Writes the retained records of frames first..last, oldest first, to `path` (through a
// temporary name): the rows written, 0 when nothing was ever recorded (no file), -1 when
// the file cannot be created.
int64_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char *path);
