// VRAM dirty-row tracking: a 512-bit record of the VRAM rows written since a clean
// baseline. Owns the bitmap and the "bitmap is complete" flag.
#include "runtime/gpu/gpu_vram_dirty.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gr_queue.h"
#include "runtime/support/psx_switch.h"

static uint32_t s_tracking = 0;
const uint32_t &gpu_vram_dirty_tracking_word() { return s_tracking; }

static uint64_t s_mask[8];
static uint8_t s_all = 1;  // 1 while the bitmap holds every change since a clean baseline

static void dirty_fill(uint64_t word) {
  for (uint64_t &w : s_mask) w = word;
}

// The rasteriser's worker marks rows only while tracking is off (it runs synchronously
// while tracking is on), so it must be idle when the switch turns.
void gpu_vram_dirty_set_tracking(int on) {
  gr_sync();
  s_tracking = on != 0;
  dirty_fill(on ? ~0ull : 0);
  s_all = on == 0;
}

int gpu_vram_dirty_tracking() { return s_tracking != 0; }

void gpu_vram_dirty_mark_row_impl(uint32_t row) { s_mask[(row >> 6) & 7] |= 1ull << (row & 63); }

void gpu_vram_dirty_mark_all() {
  if (!s_tracking) return;
  dirty_fill(~0ull);
  s_all = 0;
}

void gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count) {
  if (count == 0 || !s_tracking) return;
  if (count >= 512) {
    gpu_vram_dirty_mark_all();
    return;
  }
  for (uint32_t i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl((y + i) & 511);
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
  (void)x;
  if (w <= 0 || h <= 0) return;
  gpu_vram_dirty_mark_rows((uint32_t)y, (uint32_t)h);
}

void gpu_vram_dirty_clear() {
  if (!s_tracking) return;
  dirty_fill(0);
  s_all = 1;
}

int gpu_vram_dirty_any() {
  if (!s_tracking || !s_all) return 1;
  for (uint64_t w : s_mask)
    if (w) return 1;
  return 0;
}

int gpu_vram_dirty_row_count() {
  if (!s_tracking || !(s_all & 1)) return 512;
  int n = 0;
  for (uint64_t w : s_mask) n += std::popcount(w);
  return n;
}

const uint64_t *gpu_vram_dirty_mask() { return s_mask; }

int gpu_vram_dirty_verify_enabled() { return psx_switch_on(PSX_SW_NET_VRAM_DIRTY_VERIFY); }
