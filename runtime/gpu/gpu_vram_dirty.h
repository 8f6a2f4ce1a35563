// VRAM dirty-row tracking: which VRAM rows were written since a clean baseline.
#pragma once
#include <cstdint>

// Tracking on/off; writers test it before marking single rows.
extern uint32_t g_psx_vram_dirty_tracking;
void gpu_vram_dirty_mark_row_impl(uint32_t row);
void gpu_vram_dirty_mark_all();
