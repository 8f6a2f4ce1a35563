// GPU timeline ring: cycle-stamped GPU and display-list events for diagnostics.
#pragma once
#include <cstdint>

// Appends (cycle, frame, a, b, kind) unless the ring is frozen.
void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
