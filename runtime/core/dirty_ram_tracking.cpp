// Code-modification tracking. Owns the dirty-page bitmap and code generation and the game
// text reference image with its modified and diverged page bits, and runs the store hooks
// (its own, kernel bless's and the overlay watch's) for every RAM store, so each is a bit
// test on a 64-word bitmap.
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
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/core/ram_pages.h"
#include "runtime/support/psx_switch.h"

// The RAM size and the interpreter's executed pages, read on hot paths: fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();
static const uint32_t *const s_exec_page_bitmap = interp_exec_page_bitmap();

static uint32_t s_code_gen = 1;
const uint32_t &dirty_ram_code_gen() { return s_code_gen; }
static uint32_t g_overlay_region_floor = 0x98000;
static uint32_t g_text_image_lo = 0x10000;

uint32_t dirty_ram_overlay_region_floor() { return g_overlay_region_floor; }
uint32_t dirty_ram_text_image_lo() { return g_text_image_lo; }
void dirty_ram_set_overlay_region_floor(uint32_t phys) { g_overlay_region_floor = phys; }
void dirty_ram_set_text_image_lo(uint32_t phys) { g_text_image_lo = phys; }

static uint32_t dirty_ram_bitmap[kRamBitmapWords];

static std::unique_ptr<uint8_t[]> text_ref_image;
static uint32_t text_ref_lo = 0, text_ref_hi = 0;
static uint32_t text_modified_bitmap[kRamBitmapWords];
static uint32_t text_diverged_bitmap[kRamBitmapWords];
static uint64_t g_text_native_blocked = 0, g_text_diverged_pages = 0, g_text_exact_mismatches = 0;
static DirtyRamTextMismatch s_last_mismatch;

// The developer switches, read by dirty_ram_tracking_read_switches.
static bool s_force_interp = false;     // "PSX_FORCE_INTERP"
static bool s_shellwin_interp = false;  // "PSX_SHELLWIN_INTERP"

void dirty_ram_tracking_read_switches() {
  const bool force = psx_switch_on(PSX_SW_FORCE_INTERP), shellwin = psx_switch_on(PSX_SW_SHELLWIN_INTERP);
  // Either changes which code counts as dirty: answers kept by generation no longer hold.
  if (force != s_force_interp || shellwin != s_shellwin_interp) s_code_gen++;
  s_force_interp = force;
  s_shellwin_interp = shellwin;
  psx_kernel_bless_read_switches();
}

int dirty_ram_force_interp() { return s_force_interp; }

// ---- store hooks ---------------------------------------------------------------------------

int dirty_ram_page_store_hook(uint32_t page) {
  if (page >= kRamPages) return 0;
  // A text page's stores are compared with the image until the page is known modified.
  const uint32_t lo = page << kRamPageShift;
  if (page < (0x10000 >> kRamPageShift) || overlay_watch_page_watched(page) ||
      (text_ref_image && lo < text_ref_hi && lo + (1u << kRamPageShift) > text_ref_lo &&
       !ram_page_test(text_modified_bitmap, page)))
    return kStoreHookWatched;
  return ram_page_test(s_exec_page_bitmap, page) ? kStoreHookExecuted : 0;
}

static void store_hooks_refresh_all() { memory_store_hooks_refresh(0, kRamPages - 1); }

// ---- dirty pages -------------------------------------------------------------------------

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
  uint32_t first, last;
  if (!ram_page_span(address, length, &first, &last)) return;
  psx_kernel_bless_note_rewrite(address, length);
  for (uint32_t p = first; p <= last; p++) ram_page_set(dirty_ram_bitmap, p);
  s_code_gen++;
}

void dirty_ram_clear_image_baseline() {
  if (g_overlay_region_floor <= 0x10000) return;
  uint32_t lo = std::max<uint32_t>(g_text_image_lo, 0x10000);
  uint32_t hi = std::min(g_overlay_region_floor, s_ram_bytes);
  for (uint32_t p = lo >> kRamPageShift; (p << kRamPageShift) < hi; p++) ram_page_clear(dirty_ram_bitmap, p);
  s_code_gen++;
}

const uint32_t *dirty_ram_get_bitmap() { return dirty_ram_bitmap; }

uint32_t dirty_ram_get_bitmap_word_count() { return ((s_ram_bytes >> kRamPageShift) + 31) >> 5; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) { return index < kRamBitmapWords ? dirty_ram_bitmap[index] : 0; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count) {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  if (words) std::memcpy(dirty_ram_bitmap, words, std::min(count, dirty_ram_get_bitmap_word_count()) * 4);
  s_code_gen++;
}

void dirty_ram_reset_for_boot() {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  overlay_watch_reset_for_boot();
  g_text_diverged_pages = 0;
  dirty_ram_exec_bitmaps_reset();
  s_code_gen++;
  store_hooks_refresh_all();
}

int dirty_ram_is_dirty(uint32_t address) {
  uint32_t p = ram_page_phys(address);
  if (p >= s_ram_bytes) return 0;
  if (s_force_interp && p > 0xFFFF) return 1;
  if (s_shellwin_interp && p >= 0x30000 && p < 0x5B000) return 1;
  if (p < g_overlay_region_floor && (p < 0x10000 || p >= g_text_image_lo))
    return ram_page_test(dirty_ram_bitmap, p >> kRamPageShift);
  return 1;
}

// ---- game text reference image -------------------------------------------------------------

void dirty_ram_register_text_image(uint32_t address, uint8_t *buffer, uint32_t length) {
  std::unique_ptr<uint8_t[]> owned(buffer);
  uint32_t p = ram_page_phys(address);
  if (!buffer || length == 0 || p >= s_ram_bytes) return;
  text_ref_image = std::move(owned);
  text_ref_lo = p;
  text_ref_hi = p + std::min(length, s_ram_bytes - p);
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_native_blocked = g_text_diverged_pages = g_text_exact_mismatches = 0;
  s_last_mismatch = DirtyRamTextMismatch{};
  s_code_gen++;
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
      if (!ram_page_test(text_modified_bitmap, p >> kRamPageShift)) {
        ram_page_set(text_modified_bitmap, p >> kRamPageShift);
        s_code_gen++;
        memory_store_hooks_refresh(p >> kRamPageShift, p >> kRamPageShift);
      }
      return;
    }
}

int dirty_ram_text_native_ok(uint32_t phys) {
  if (s_force_interp && phys > 0xFFFF) return 0;
  uint32_t p = ram_page_phys(phys);
  if (!text_ref_image || p < text_ref_lo || p >= text_ref_hi) return !dirty_ram_is_dirty(p);
  uint32_t page = p >> kRamPageShift;
  if (ram_page_test(text_diverged_bitmap, page)) {
    g_text_native_blocked++;
    return 0;
  }
  if (!ram_page_test(text_modified_bitmap, page) && !ram_page_test(dirty_ram_bitmap, page)) return 1;
  uint32_t n = std::min<uint32_t>(text_ref_hi - p, 256);
  if (std::memcmp(memory_get_ram_ptr() + p, image_at(p), n) == 0) return 1;
  ram_page_set(text_diverged_bitmap, page);
  g_text_diverged_pages++;
  g_text_native_blocked++;
  return 0;
}

// RAM equals the image over [p, p + n); on a difference records the mismatch.
static bool range_matches_image(uint32_t p, uint32_t n) {
  const uint8_t *ram = memory_get_ram_ptr() + p, *img = image_at(p);
  // Every dispatch of a function in a page with data stores asks: the whole-range compare
  // first, the byte walk only to name the difference.
  if (std::memcmp(ram, img, n) == 0) return true;
  for (uint32_t i = 0; i < n; i++)
    if (ram[i] != img[i]) {
      g_text_exact_mismatches++;
      s_last_mismatch = DirtyRamTextMismatch{p, n, p + i, ram[i], img[i]};
      return false;
    }
  return true;
}

// *compared is set when a page of the range was modified or dirty, so that RAM itself
// had to be compared with the image.
static bool range_native_ok(const PsxCodeRange &r, bool *compared) {
  if (r.length == 0) return false;
  uint32_t p = ram_page_phys(r.address);
  if (p < text_ref_lo || p >= text_ref_hi || r.length > text_ref_hi - p) return false;
  for (uint32_t page = p >> kRamPageShift; page <= (p + r.length - 1) >> kRamPageShift; page++)
    if (ram_page_test(text_modified_bitmap, page) || ram_page_test(dirty_ram_bitmap, page)) {
      *compared = true;
      return range_matches_image(p, r.length);
    }
  return true;
}

// Ranges found good from the page bits alone, by the code generation they were found in:
// every dispatch of a translated function asks, and the answer holds until a dirty or
// modified bit or the image changes (each steps the generation). A verdict that needed
// RAM compared with the image is not kept: stores into a modified page pass no hook.
enum : uint32_t { kVerdictSlots = 512 };
struct RangesVerdict {
  const PsxCodeRange *ranges;
  uint32_t count, gen;
};
static RangesVerdict s_verdicts[kVerdictSlots];

static RangesVerdict &verdict_slot(const PsxCodeRange *ranges) {
  return s_verdicts[((uintptr_t)ranges / sizeof *ranges) & (kVerdictSlots - 1)];
}

static __attribute__((noinline)) int ranges_native_ok_checked(const PsxCodeRange *ranges, uint32_t count) {
  bool compared = false;
  for (uint32_t i = 0; i < count; i++)
    if (!range_native_ok(ranges[i], &compared)) {
      g_text_native_blocked++;
      return 0;
    }
  if (compared) return 1;
  verdict_slot(ranges) = RangesVerdict{ranges, count, s_code_gen};
  return 2;
}

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count) {
  if (!ranges || count == 0 || !text_ref_image || s_force_interp) return 0;
  const RangesVerdict &v = verdict_slot(ranges);
  if (v.ranges == ranges && v.count == count && v.gen == s_code_gen) return 2;
  return ranges_native_ok_checked(ranges, count);
}

void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length) {
  if (!text_ref_image || !bytes || length == 0) return;
  uint64_t lo = std::max<uint64_t>(ram_page_phys(address), text_ref_lo);
  uint64_t hi = std::min<uint64_t>((uint64_t)ram_page_phys(address) + length, text_ref_hi);
  if (lo >= hi) return;
  const uint8_t *src = bytes + (lo - ram_page_phys(address));
  uint8_t *img = text_ref_image.get() + (lo - text_ref_lo);
  if (std::memcmp(img, src, hi - lo) == 0) return;
  std::memcpy(img, src, hi - lo);
  for (uint64_t page = lo >> kRamPageShift; page <= (hi - 1) >> kRamPageShift; page++)
    ram_page_clear(text_diverged_bitmap, (uint32_t)page);
}

void dirty_ram_text_guard_resync_after_restore() {
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_diverged_pages = 0;
  s_code_gen++;
  if (!text_ref_image) return;
  uint32_t hi = std::min(text_ref_hi, s_ram_bytes);
  for (uint32_t p = text_ref_lo; p < hi;) {
    uint32_t end = std::min(((p >> kRamPageShift) + 1) << kRamPageShift, hi);
    if (std::memcmp(memory_get_ram_ptr() + p, image_at(p), end - p) != 0)
      ram_page_set(text_modified_bitmap, p >> kRamPageShift);
    p = end;
  }
  store_hooks_refresh_all();
}

uint64_t dirty_ram_text_native_blocked() { return g_text_native_blocked; }
uint64_t dirty_ram_text_diverged_pages() { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < kRamBitmapWords ? text_modified_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < kRamBitmapWords ? text_diverged_bitmap[i] : 0; }

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamTextMismatch *last) {
  if (count) *count = g_text_exact_mismatches;
  if (last) *last = s_last_mismatch;
}

// ---- store hooks ---------------------------------------------------------------------------

void dirty_ram_note_store(uint32_t phys, uint32_t value, uint32_t width) {
  if (phys >= s_ram_bytes) return;
  uint32_t page = phys >> kRamPageShift;
  if (phys <= 0xFFFF) {
    if (!ram_page_test(dirty_ram_bitmap, page)) {
      ram_page_set(dirty_ram_bitmap, page);
      s_code_gen++;
    }
    psx_kernel_bless_note_store(phys);
  }
  text_guard_note_write(phys, value, width);
  dirty_ram_exec_bitmaps_note_store(phys);
  if (overlay_watch_page_watched(page)) overlay_watch_note_write(phys, width);
}
