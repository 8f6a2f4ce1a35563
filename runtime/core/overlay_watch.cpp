// Overlay watch: the RAM pages that hold overlay code, with a write generation per page
// that overlay validation sums over a range to see whether its code may have changed.
#include "runtime/core/overlay_watch.h"

#include <cstring>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/hooks.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/ram_pages.h"

// The RAM size, read on hot paths: the reference is fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();

static uint32_t overlay_watch_bitmap[kRamBitmapWords];
static uint32_t overlay_page_gen[kRamPages];

int overlay_watch_page_watched(uint32_t page) { return page < kRamPages && ram_page_test(overlay_watch_bitmap, page); }

void overlay_watch_reset_for_boot() {
  std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
  std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
}

void overlay_watch_set_range(uint32_t address, uint32_t length) {
  uint32_t first, last;
  if (!ram_page_span(ram_page_phys(address), length, &first, &last)) return;
  for (uint32_t p = first; p <= last; p++) ram_page_set(overlay_watch_bitmap, p);
  memory_store_hooks_refresh(first, last);
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
  uint32_t first, last;
  if (!ram_page_span(ram_page_phys(address), length, &first, &last)) return;
  for (uint32_t p = first; p <= last; p++) ram_page_clear(overlay_watch_bitmap, p);
  memory_store_hooks_refresh(first, last);
}

void overlay_watch_note_write(uint32_t address, uint32_t width) {
  uint32_t p = ram_page_phys(address);
  if (p >= s_ram_bytes || !ram_page_test(overlay_watch_bitmap, p >> kRamPageShift)) return;
  overlay_page_gen[p >> kRamPageShift]++;
  if (s_native_hooks.note_code_write) s_native_hooks.note_code_write();
  if (s_native_hooks.active_write_check) s_native_hooks.active_write_check(address, width);
}

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
  uint32_t first, last, sum = 0;
  if (ram_page_span(ram_page_phys(address), length, &first, &last))
    for (uint32_t p = first; p <= last; p++) sum += overlay_page_gen[p];
  return sum;
}

void overlay_watch_invalidate_after_ram_restore() {
  for (uint32_t &g : overlay_page_gen) g++;
  if (s_native_hooks.note_code_write) s_native_hooks.note_code_write();
  dirty_ram_text_guard_resync_after_restore();
  psx_kernel_bless_resync_after_restore();
  if (s_native_hooks.resync_validation_after_restore) s_native_hooks.resync_validation_after_restore();
}
