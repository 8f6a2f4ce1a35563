// VRAM dirty-row tracking: which VRAM rows were written since a clean baseline, so the
// state writer can refresh only those rows of its VRAM mirror.
#pragma once
#include <cstdint>

// Tracking on/off; the GPU's own writers test it inline before marking single rows, the
// rasteriser through the reference it fetches once.
const uint32_t &gpu_vram_dirty_tracking_word();

// Switching on reports everything dirty until the first clear; switching off makes every
// query answer "all rows".
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking();
// Sets one row's bit (row taken modulo 512) without testing the tracking flag.
void gpu_vram_dirty_mark_row_impl(uint32_t row);
// Rows y .. y + count - 1, wrapping at 512; 512 or more marks everything.
void gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count);
// The rows of a rectangle (x does not matter); nothing for an empty rectangle.
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all();
// A clean baseline: no row dirty.
void gpu_vram_dirty_clear();
// 1 when any row must be taken as changed.
int gpu_vram_dirty_any();
// Rows to copy: 512 unless the bitmap describes every change since a clean baseline.
int gpu_vram_dirty_row_count();
// The 8-word bitmap; row r is bit (r & 63) of word r >> 6.
const uint64_t *gpu_vram_dirty_mask();
// The state writer checks its mirror against the whole VRAM ("PSX_NET_VRAM_DIRTY_VERIFY",
// asked of the switch table at each state write).
int gpu_vram_dirty_verify_enabled();
