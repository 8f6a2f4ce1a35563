// Code-modification tracking. Owns the dirty-page bitmap and code generation, the game
// text reference image with its modified and diverged page bits, the kernel-bless
// verdicts per BIOS kernel body, and the overlay-watch pages with their generations.
// The store hooks run for every RAM store, so each is a bit test on a 64-word bitmap.
#include "runtime/core/dirty_ram_tracking.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/support/psx_switch.h"

enum : uint32_t { kPages = 2048, kBitmapWords = 64, kPageShift = 12, kMaxBodies = 4096, kRomBytes = 0x80000 };

uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_overlay_region_floor = 0x98000;
uint32_t g_text_image_lo = 0x10000;

static uint32_t dirty_ram_bitmap[kBitmapWords];

static std::unique_ptr<uint8_t[]> text_ref_image;
static uint32_t text_ref_lo = 0, text_ref_hi = 0;
static uint32_t text_modified_bitmap[kBitmapWords];
static uint32_t text_diverged_bitmap[kBitmapWords];
static uint64_t g_text_native_blocked = 0, g_text_diverged_pages = 0, g_text_exact_mismatches = 0;
static DirtyRamTextMismatch s_last_mismatch;

static int kbless_enabled = -1;  // -1 not configured, 0 off, 1 on
static uint32_t kbless_win_start = 0, kbless_win_span = 0, kbless_rom_off = 0;
static const PsxKernelBody *kbless_bodies = nullptr;
static uint32_t kbless_body_count = 0, kbless_max_body_len = 0;
static const PsxKernelPatchRange *kbless_patch = nullptr;
static uint32_t kbless_patch_count = 0;
static uint8_t kbless_state[kMaxBodies];  // 0 unknown, 1 blessed, 2 rejected
static uint64_t kbless_native_hits = 0, kbless_verifies = 0, kbless_mismatches = 0, kbless_invalidations = 0,
                kbless_patch_skips = 0;

static uint32_t overlay_watch_bitmap[kBitmapWords];
static uint32_t overlay_page_gen[kPages];

// ---- helpers ---------------------------------------------------------------------------

static inline bool bit_test(const uint32_t *bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1; }
static inline void bit_set(uint32_t *bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
static inline void bit_clear(uint32_t *bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// Physical RAM offset of a guest address (folded below 0x800000); >= RAM size when none.
static inline uint32_t ram_phys(uint32_t address) {
  uint32_t p = address & 0x1FFFFFFF;
  return p < 0x800000 ? p & g_psx_ram_mask : p;
}

// The pages a range touches; false for an empty range or one starting beyond RAM.
static bool page_span(uint32_t address, uint32_t length, uint32_t *first, uint32_t *last) {
  if (length == 0 || address >= g_psx_ram_size) return false;
  uint64_t end = std::min<uint64_t>((uint64_t)address + length - 1, g_psx_ram_size - 1);
  *first = address >> kPageShift;
  *last = (uint32_t)(end >> kPageShift);
  return true;
}

// The developer switches, read by dirty_ram_tracking_read_switches.
static bool s_force_interp = false;     // "PSX_FORCE_INTERP"
static bool s_shellwin_interp = false;  // "PSX_SHELLWIN_INTERP"
static bool s_kbless_switch = true;     // "PSX_KERNEL_BLESS"
static bool s_kbless_patches = true;    // "PSX_KERNEL_PATCH_RANGES"

void dirty_ram_tracking_read_switches() {
  s_force_interp = psx_switch_on(PSX_SW_FORCE_INTERP);
  s_shellwin_interp = psx_switch_on(PSX_SW_SHELLWIN_INTERP);
  s_kbless_switch = psx_switch_on(PSX_SW_KERNEL_BLESS);
  s_kbless_patches = psx_switch_on(PSX_SW_KERNEL_PATCH_RANGES);
  psx_kernel_bless_reset_for_boot();  // configured again with these, its verdicts made anew
}

int dirty_ram_force_interp() { return s_force_interp; }

// ---- store hooks ---------------------------------------------------------------------------

int dirty_ram_page_store_hook(uint32_t page) {
  if (page >= kPages) return 0;
  // A text page's stores are compared with the image until the page is known modified.
  const uint32_t lo = page << kPageShift;
  if (page < (0x10000 >> kPageShift) || bit_test(overlay_watch_bitmap, page) ||
      (text_ref_image && lo < text_ref_hi && lo + (1u << kPageShift) > text_ref_lo &&
       !bit_test(text_modified_bitmap, page)))
    return kStoreHookWatched;
  return bit_test(g_dirty_ram_exec_page_bitmap, page) ? kStoreHookExecuted : 0;
}

static void store_hooks_refresh_all() { memory_store_hooks_refresh(0, kPages - 1); }

// ---- dirty pages -------------------------------------------------------------------------

static void drop_all_verdicts() {
  if (kbless_enabled != 1) return;
  for (uint32_t i = 0; i < kbless_body_count; i++)
    if (kbless_state[i]) {
      kbless_state[i] = 0;
      kbless_invalidations++;
    }
}

static bool overlaps_kernel_window(uint32_t address, uint32_t length) {
  uint64_t a = address, e = (uint64_t)address + length;
  return length && a < (uint64_t)kbless_win_start + kbless_win_span && e > kbless_win_start;
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
  uint32_t first, last;
  if (!page_span(address, length, &first, &last)) return;
  if (kbless_enabled == 1 && overlaps_kernel_window(address, length)) drop_all_verdicts();
  for (uint32_t p = first; p <= last; p++) bit_set(dirty_ram_bitmap, p);
  g_dirty_ram_code_gen++;
}

void dirty_ram_clear_image_baseline() {
  if (g_overlay_region_floor <= 0x10000) return;
  uint32_t lo = std::max<uint32_t>(g_text_image_lo, 0x10000);
  uint32_t hi = std::min(g_overlay_region_floor, g_psx_ram_size);
  for (uint32_t p = lo >> kPageShift; (p << kPageShift) < hi; p++) bit_clear(dirty_ram_bitmap, p);
  g_dirty_ram_code_gen++;
}

const uint32_t *dirty_ram_get_bitmap() { return dirty_ram_bitmap; }

uint32_t dirty_ram_get_bitmap_word_count() { return ((g_psx_ram_size >> kPageShift) + 31) >> 5; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) { return index < kBitmapWords ? dirty_ram_bitmap[index] : 0; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count) {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  if (words) std::memcpy(dirty_ram_bitmap, words, std::min(count, dirty_ram_get_bitmap_word_count()) * 4);
  g_dirty_ram_code_gen++;
}

void dirty_ram_reset_for_boot() {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
  std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
  g_text_diverged_pages = 0;
  dirty_ram_exec_bitmaps_reset();
  g_dirty_ram_code_gen++;
  store_hooks_refresh_all();
}

int dirty_ram_is_dirty(uint32_t address) {
  uint32_t p = ram_phys(address);
  if (p >= g_psx_ram_size) return 0;
  if (s_force_interp && p > 0xFFFF) return 1;
  if (s_shellwin_interp && p >= 0x30000 && p < 0x5B000) return 1;
  if (p < g_overlay_region_floor && (p < 0x10000 || p >= g_text_image_lo))
    return bit_test(dirty_ram_bitmap, p >> kPageShift);
  return 1;
}

// ---- game text reference image -------------------------------------------------------------

void dirty_ram_register_text_image(uint32_t address, uint8_t *buffer, uint32_t length) {
  std::unique_ptr<uint8_t[]> owned(buffer);
  uint32_t p = ram_phys(address);
  if (!buffer || length == 0 || p >= g_psx_ram_size) return;
  text_ref_image = std::move(owned);
  text_ref_lo = p;
  text_ref_hi = p + std::min(length, g_psx_ram_size - p);
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_native_blocked = g_text_diverged_pages = g_text_exact_mismatches = 0;
  s_last_mismatch = DirtyRamTextMismatch{};
  store_hooks_refresh_all();
}

int dirty_ram_text_image_registered() { return text_ref_image != nullptr; }

static const uint8_t *image_at(uint32_t p) { return text_ref_image.get() + (p - text_ref_lo); }

// The store's bytes differ from the image: the page counts as modified.
static void text_guard_note_write(uint32_t p, uint32_t value, uint32_t width) {
  if (!text_ref_image || p < text_ref_lo || p + width > text_ref_hi) return;
  const uint8_t *img = image_at(p);
  for (uint32_t i = 0; i < width; i++)
    if (img[i] != (uint8_t)(value >> (8 * i))) {
      if (!bit_test(text_modified_bitmap, p >> kPageShift)) {
        bit_set(text_modified_bitmap, p >> kPageShift);
        memory_store_hooks_refresh(p >> kPageShift, p >> kPageShift);
      }
      return;
    }
}

int dirty_ram_text_native_ok(uint32_t phys) {
  if (s_force_interp && phys > 0xFFFF) return 0;
  uint32_t p = ram_phys(phys);
  if (!text_ref_image || p < text_ref_lo || p >= text_ref_hi) return !dirty_ram_is_dirty(p);
  uint32_t page = p >> kPageShift;
  if (bit_test(text_diverged_bitmap, page)) {
    g_text_native_blocked++;
    return 0;
  }
  if (!bit_test(text_modified_bitmap, page) && !bit_test(dirty_ram_bitmap, page)) return 1;
  uint32_t n = std::min<uint32_t>(text_ref_hi - p, 256);
  if (std::memcmp(memory_get_ram_ptr() + p, image_at(p), n) == 0) return 1;
  bit_set(text_diverged_bitmap, page);
  g_text_diverged_pages++;
  g_text_native_blocked++;
  return 0;
}

// RAM equals the image over [p, p + n); on a difference records the mismatch.
static bool range_matches_image(uint32_t p, uint32_t n) {
  const uint8_t *ram = memory_get_ram_ptr() + p, *img = image_at(p);
  for (uint32_t i = 0; i < n; i++)
    if (ram[i] != img[i]) {
      g_text_exact_mismatches++;
      s_last_mismatch = DirtyRamTextMismatch{p, n, p + i, ram[i], img[i]};
      return false;
    }
  return true;
}

static bool range_native_ok(const PsxCodeRange &r) {
  if (r.length == 0) return false;
  uint32_t p = ram_phys(r.address);
  if (p < text_ref_lo || p >= text_ref_hi || r.length > text_ref_hi - p) return false;
  for (uint32_t page = p >> kPageShift; page <= (p + r.length - 1) >> kPageShift; page++)
    if (bit_test(text_modified_bitmap, page) || bit_test(dirty_ram_bitmap, page))
      return range_matches_image(p, r.length);
  return true;
}

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count) {
  if (!ranges || count == 0 || !text_ref_image || s_force_interp) return 0;
  for (uint32_t i = 0; i < count; i++)
    if (!range_native_ok(ranges[i])) {
      g_text_native_blocked++;
      return 0;
    }
  return 1;
}

void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length) {
  if (!text_ref_image || !bytes || length == 0) return;
  uint64_t lo = std::max<uint64_t>(ram_phys(address), text_ref_lo);
  uint64_t hi = std::min<uint64_t>((uint64_t)ram_phys(address) + length, text_ref_hi);
  if (lo >= hi) return;
  const uint8_t *src = bytes + (lo - ram_phys(address));
  uint8_t *img = text_ref_image.get() + (lo - text_ref_lo);
  if (std::memcmp(img, src, hi - lo) == 0) return;
  std::memcpy(img, src, hi - lo);
  for (uint64_t page = lo >> kPageShift; page <= (hi - 1) >> kPageShift; page++)
    bit_clear(text_diverged_bitmap, (uint32_t)page);
}

void dirty_ram_text_guard_resync_after_restore() {
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_diverged_pages = 0;
  if (!text_ref_image) return;
  uint32_t hi = std::min(text_ref_hi, g_psx_ram_size);
  for (uint32_t p = text_ref_lo; p < hi;) {
    uint32_t end = std::min(((p >> kPageShift) + 1) << kPageShift, hi);
    if (std::memcmp(memory_get_ram_ptr() + p, image_at(p), end - p) != 0) bit_set(text_modified_bitmap, p >> kPageShift);
    p = end;
  }
  store_hooks_refresh_all();
}

uint64_t dirty_ram_text_native_blocked() { return g_text_native_blocked; }
uint64_t dirty_ram_text_diverged_pages() { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < kBitmapWords ? text_modified_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < kBitmapWords ? text_diverged_bitmap[i] : 0; }

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamTextMismatch *last) {
  if (count) *count = g_text_exact_mismatches;
  if (last) *last = s_last_mismatch;
}

// ---- kernel bless ----------------------------------------------------------------------------

static void kbless_configure() {
  const PsxBiosKernelTables tables = psx_bios_kernel_tables();
  const PsxBiosImage &image = psx_bios_active_image();
  kbless_bodies = tables.bodies;
  kbless_body_count = kbless_bodies ? tables.body_count : 0;
  kbless_enabled = s_kbless_switch && kbless_body_count <= kMaxBodies;
  kbless_win_start = image.kbless_ram_lo;
  kbless_win_span = image.kbless_ram_hi > kbless_win_start ? image.kbless_ram_hi - kbless_win_start : 0;
  kbless_rom_off = image.kbless_rom_off;
  bool patches = s_kbless_patches && tables.patch_ranges;
  kbless_patch = patches ? tables.patch_ranges : nullptr;
  kbless_patch_count = patches ? tables.patch_range_count : 0;
  kbless_max_body_len = 0;
  for (uint32_t i = 0; i < kbless_body_count; i++)
    if (kbless_bodies[i].end > kbless_bodies[i].start)
      kbless_max_body_len = std::max(kbless_max_body_len, kbless_bodies[i].end - kbless_bodies[i].start);
  if (kbless_win_span == 0) kbless_enabled = 0;
  if (kbless_enabled && (uint64_t)kbless_rom_off + kbless_win_span > kRomBytes) {
    std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", kbless_rom_off,
                 kbless_win_span, (unsigned)kRomBytes);
    std::exit(1);
  }
}

static bool in_window(uint32_t a) { return a >= kbless_win_start && a - kbless_win_start < kbless_win_span; }

static bool bytes_equal(const uint8_t *ram, const uint8_t *rom, uint32_t win_start, uint32_t rom_off, uint32_t from,
                        uint32_t to) {
  return from >= to || std::memcmp(ram + from, rom + rom_off + (from - win_start), to - from) == 0;
}

int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t count, const uint8_t *ram, const uint8_t *rom,
                         uint32_t window_start, uint32_t rom_offset, uint32_t body_start, uint32_t body_end,
                         uint64_t *skips) {
  uint32_t pos = body_start;
  for (uint32_t i = 0; ranges && i < count; i++) {
    const PsxKernelPatchRange &r = ranges[i];
    if (r.end <= pos) continue;
    if (r.start >= body_end) break;
    if (!bytes_equal(ram, rom, window_start, rom_offset, pos, r.start)) return 1;
    if (skips) (*skips)++;
    pos = std::min(r.end, body_end);
  }
  return bytes_equal(ram, rom, window_start, rom_offset, pos, body_end) ? 0 : 1;
}

// The body lies inside the window (so RAM and ROM reads stay inside their arrays).
static bool body_in_window(const PsxKernelBody &b) {
  return b.start <= b.end && b.start >= kbless_win_start && b.end - kbless_win_start <= kbless_win_span;
}

int psx_kernel_bless_dispatchable(uint32_t address) {
  if (kbless_enabled < 0) kbless_configure();
  if (kbless_enabled != 1 || !in_window(address)) return 0;
  uint32_t lo = 0, hi = kbless_body_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (kbless_bodies[mid].entry < address) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= kbless_body_count || kbless_bodies[lo].entry != address) return 0;
  uint8_t &verdict = kbless_state[lo];
  if (verdict == 2) return 0;
  if (verdict == 0) {
    kbless_verifies++;
    const PsxKernelBody &b = kbless_bodies[lo];
    if (!body_in_window(b) || psx_kernel_patch_cmp(kbless_patch, kbless_patch_count, memory_get_ram_ptr(),
                                                   memory_get_bios_ptr(), kbless_win_start, kbless_rom_off, b.start,
                                                   b.end, &kbless_patch_skips)) {
      verdict = 2;
      kbless_mismatches++;
      return 0;
    }
    verdict = 1;
  }
  kbless_native_hits++;
  return 1;
}

// A store into the window drops the verdicts of the bodies that contain it.
static void kbless_note_store(uint32_t p) {
  if (kbless_enabled != 1 || !in_window(p)) return;
  uint32_t from = p > kbless_max_body_len ? p - kbless_max_body_len : 0;
  uint32_t lo = 0, hi = kbless_body_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (kbless_bodies[mid].entry < from) lo = mid + 1;
    else hi = mid;
  }
  for (uint32_t i = lo; i < kbless_body_count && kbless_bodies[i].entry <= (uint64_t)p + kbless_max_body_len; i++)
    if (kbless_state[i] && p >= kbless_bodies[i].start && p < kbless_bodies[i].end) {
      kbless_state[i] = 0;
      kbless_invalidations++;
    }
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
  if (kbless_enabled == 1 && overlaps_kernel_window(address, length)) std::memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_resync_after_restore() { std::memset(kbless_state, 0, sizeof kbless_state); }

void psx_kernel_bless_reset_for_boot() {
  kbless_enabled = -1;
  kbless_win_start = kbless_win_span = kbless_rom_off = 0;
  kbless_bodies = nullptr;
  kbless_body_count = kbless_max_body_len = 0;
  kbless_patch = nullptr;
  kbless_patch_count = 0;
  std::memset(kbless_state, 0, sizeof kbless_state);
}

int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t count, uint32_t address) {
  for (uint32_t i = 0; ranges && i < count; i++)
    if (ranges[i].end == address) return 1;
  return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t address) {
  if (kbless_enabled < 0) kbless_configure();
  return psx_kernel_patch_ends_at(kbless_patch, kbless_patch_count, address);
}

void psx_kernel_bless_stats(PsxKernelBlessStats *out) {
  if (!out) return;
  *out = PsxKernelBlessStats{};
  out->bodies = kbless_body_count;
  for (uint32_t i = 0; i < std::min<uint32_t>(kbless_body_count, kMaxBodies); i++) {
    out->blessed += kbless_state[i] == 1;
    out->rejected += kbless_state[i] == 2;
  }
  out->native_hits = kbless_native_hits;
  out->verifies = kbless_verifies;
  out->mismatches = kbless_mismatches;
  out->invalidations = kbless_invalidations;
  out->patch_ranges = kbless_patch_count;
  out->patch_skips = kbless_patch_skips;
}

// ---- overlay watch ---------------------------------------------------------------------------

void overlay_watch_set_range(uint32_t address, uint32_t length) {
  uint32_t first, last;
  if (!page_span(ram_phys(address), length, &first, &last)) return;
  for (uint32_t p = first; p <= last; p++) bit_set(overlay_watch_bitmap, p);
  memory_store_hooks_refresh(first, last);
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
  uint32_t first, last;
  if (!page_span(ram_phys(address), length, &first, &last)) return;
  for (uint32_t p = first; p <= last; p++) bit_clear(overlay_watch_bitmap, p);
  memory_store_hooks_refresh(first, last);
}

void overlay_watch_note_write(uint32_t address, uint32_t width) {
  uint32_t p = ram_phys(address);
  if (p >= g_psx_ram_size || !bit_test(overlay_watch_bitmap, p >> kPageShift)) return;
  overlay_page_gen[p >> kPageShift]++;
  if (g_psx_native_hooks.note_code_write) g_psx_native_hooks.note_code_write();
  if (g_psx_native_hooks.active_write_check) g_psx_native_hooks.active_write_check(address, width);
}

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
  uint32_t first, last, sum = 0;
  if (page_span(ram_phys(address), length, &first, &last))
    for (uint32_t p = first; p <= last; p++) sum += overlay_page_gen[p];
  return sum;
}

void overlay_watch_invalidate_after_ram_restore() {
  for (uint32_t &g : overlay_page_gen) g++;
  if (g_psx_native_hooks.note_code_write) g_psx_native_hooks.note_code_write();
  dirty_ram_text_guard_resync_after_restore();
  std::memset(kbless_state, 0, sizeof kbless_state);
  if (g_psx_native_hooks.resync_validation_after_restore) g_psx_native_hooks.resync_validation_after_restore();
}

// ---- store hooks ---------------------------------------------------------------------------

void dirty_ram_note_store(uint32_t phys, uint32_t value, uint32_t width) {
  if (phys >= g_psx_ram_size) return;
  uint32_t page = phys >> kPageShift;
  if (phys <= 0xFFFF) {
    if (!bit_test(dirty_ram_bitmap, page)) {
      bit_set(dirty_ram_bitmap, page);
      g_dirty_ram_code_gen++;
    }
    kbless_note_store(phys);
  }
  text_guard_note_write(phys, value, width);
  dirty_ram_exec_bitmaps_note_store(phys);
  if (bit_test(overlay_watch_bitmap, page)) overlay_watch_note_write(phys, width);
}
