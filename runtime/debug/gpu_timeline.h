// GPU timeline: a ring of GPU events (VBlank, display start, drawing area, fills ...)
// stamped with guest time, for the diagnostics layer.
#pragma once
#include <cstdint>

// Appends one event; kinds: 1 VBlank, 2 display start, 3 drawing area top-left, 9 fill.
void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b);
