// Kernel bless: whether a translated BIOS kernel body may run from RAM. Owns one verdict per
// body of the active BIOS (its RAM copy still equals the ROM outside the patch ranges),
// dropped by stores into the body and by wholesale rewrites of the kernel window.
#include "runtime/core/kernel_bless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/core/memory.h"
#include "runtime/support/psx_switch.h"

// Decides whether a translated kernel body may stand in for its RAM copy, by comparing that copy
// with the ROM once and caching the result. The first query configures the tables from the active
// BIOS. A binary search then finds the body by its entry address, and an unknown verdict triggers
// the comparison. Stores and rewrites only set verdicts back to unknown, so the cost of comparing
// again falls on the next query. Verdicts are indexed like the body table, whose entries must
// ascend.
enum : uint32_t { kMaxBodies = 4096, kRomBytes = 0x80000 };

static bool s_kbless_switch = true;   // "PSX_KERNEL_BLESS"
static bool s_kbless_patches = true;  // "PSX_KERNEL_PATCH_RANGES"
// While this is -1 no verdict exists, so the store and rewrite notes can ignore everything but 1.
static int kbless_enabled = -1;       // -1 not configured, 0 off, 1 on
static uint32_t kbless_win_start = 0, kbless_win_span = 0, kbless_rom_off = 0;
static const PsxKernelBody *kbless_bodies = nullptr;
static uint32_t kbless_body_count = 0, kbless_max_body_len = 0;
static const PsxKernelPatchRange *kbless_patch = nullptr;
static uint32_t kbless_patch_count = 0;
static uint8_t kbless_state[kMaxBodies];  // 0 unknown, 1 blessed, 2 rejected
// These counters run on across a reset for boot; only the verdicts and the configuration start
// over.
static uint64_t kbless_native_hits = 0, kbless_verifies = 0, kbless_mismatches = 0, kbless_invalidations = 0,
                kbless_patch_skips = 0;

void psx_kernel_bless_read_switches() {
  s_kbless_switch = psx_switch_on(PSX_SW_KERNEL_BLESS);
  s_kbless_patches = psx_switch_on(PSX_SW_KERNEL_PATCH_RANGES);
  psx_kernel_bless_reset_for_boot();  // configured again with these, its verdicts made anew
}

static void kbless_configure() {
  const PsxBiosKernelTables tables = psx_bios_kernel_tables();
  const PsxBiosImage &image = psx_bios_active_image();
  kbless_bodies = tables.bodies;
  kbless_body_count = kbless_bodies ? tables.body_count : 0;
  // A table with more bodies than kbless_state has slots turns the feature off, so a body index
  // always fits the array.
  kbless_enabled = s_kbless_switch && kbless_body_count <= kMaxBodies;
  kbless_win_start = image.kbless_ram_lo;
  // An inverted or empty window becomes span 0, which switches the feature off below.
  kbless_win_span = image.kbless_ram_hi > kbless_win_start ? image.kbless_ram_hi - kbless_win_start : 0;
  kbless_rom_off = image.kbless_rom_off;
  bool patches = s_kbless_patches && tables.patch_ranges;
  kbless_patch = patches ? tables.patch_ranges : nullptr;
  kbless_patch_count = patches ? tables.patch_range_count : 0;
  // The longest body bounds how far from a stored address a store has to look for affected
  // entries.
  kbless_max_body_len = 0;
  for (uint32_t i = 0; i < kbless_body_count; i++)
    if (kbless_bodies[i].end > kbless_bodies[i].start)
      kbless_max_body_len = std::max(kbless_max_body_len, kbless_bodies[i].end - kbless_bodies[i].start);
  if (kbless_win_span == 0) kbless_enabled = 0;
  // The sum is taken in 64 bits so it cannot wrap past the check. Offset 0x70000 with span 0x10000
  // ends exactly at 0x80000 and passes; one byte more ends the program.
  if (kbless_enabled && (uint64_t)kbless_rom_off + kbless_win_span > kRomBytes) {
    std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", kbless_rom_off,
                 kbless_win_span, (unsigned)kRomBytes);
    std::exit(1);
  }
}

// Subtracting the start, instead of adding the span to it, keeps the test free of overflow.
static bool in_window(uint32_t a) { return a >= kbless_win_start && a - kbless_win_start < kbless_win_span; }

// RAM is indexed by address, the ROM by distance from the window start: with window 0x500 and ROM
// offset 0x10000, RAM 0x520 is compared with ROM 0x10020. An empty range counts as equal.
static bool bytes_equal(const uint8_t *ram, const uint8_t *rom, uint32_t win_start, uint32_t rom_off, uint32_t from,
                        uint32_t to) {
  return from >= to || std::memcmp(ram + from, rom + rom_off + (from - win_start), to - from) == 0;
}

// Compares only the gaps between patch ranges, which must be in ascending order because the walk
// stops at the first one past the body. For body [0x100,0x200) with ranges [0x120,0x130) and
// [0x1F0,0x210) it compares 0x100-0x120 and 0x130-0x1F0, and adds 2 to the skips.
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
    // Clamped to the body end, so a range reaching beyond the body leaves an empty tail to
    // compare.
    pos = std::min(r.end, body_end);
  }
  return bytes_equal(ram, rom, window_start, rom_offset, pos, body_end) ? 0 : 1;
}

// The body lies inside the window (so RAM and ROM reads stay inside their arrays).
static bool body_in_window(const PsxKernelBody &b) {
  // The order of the tests matters: once start is known to be at or above the window start, the
  // subtraction from end cannot wrap.
  return b.start <= b.end && b.start >= kbless_win_start && b.end - kbless_win_start <= kbless_win_span;
}

int psx_kernel_bless_dispatchable(uint32_t address) {
  if (kbless_enabled < 0) kbless_configure();
  if (kbless_enabled != 1 || !in_window(address)) return 0;
  // Lower bound search: ends on the first entry not below the address. Only an exact entry match
  // counts, so an address in the middle of a body is refused.
  uint32_t lo = 0, hi = kbless_body_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (kbless_bodies[mid].entry < address) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= kbless_body_count || kbless_bodies[lo].entry != address) return 0;
  uint8_t &verdict = kbless_state[lo];
  // A rejection is cached too, so a patched body is not compared again until a store or rewrite
  // drops its verdict.
  if (verdict == 2) return 0;
  if (verdict == 0) {
    kbless_verifies++;
    const PsxKernelBody &b = kbless_bodies[lo];
    // The window test has to come first, because the comparison indexes both arrays without checks
    // of its own.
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

void psx_kernel_bless_note_store(uint32_t p) {
  if (kbless_enabled != 1 || !in_window(p)) return;
  // A body containing p has its entry within one maximum length of p. With p 0x1000 and a longest
  // body of 0x200, entries 0xE00 to 0x1200 are examined.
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

// Half-open ranges compared in 64 bits, so an address plus length beyond 4 GB does not wrap. A
// length of 0 touches nothing.
static bool overlaps_kernel_window(uint32_t address, uint32_t length) {
  uint64_t a = address, e = (uint64_t)address + length;
  return length && a < (uint64_t)kbless_win_start + kbless_win_span && e > kbless_win_start;
}

void psx_kernel_bless_note_rewrite(uint32_t address, uint32_t length) {
  if (kbless_enabled != 1 || !overlaps_kernel_window(address, length)) return;
  for (uint32_t i = 0; i < kbless_body_count; i++)
    if (kbless_state[i]) {
      kbless_state[i] = 0;
      kbless_invalidations++;
    }
}

// Clears the table in one go, without adding to the invalidation count.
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

// The patch table is kept even when the bless itself is off, so this still answers then.
int psx_kernel_patch_range_ends_at(uint32_t address) {
  if (kbless_enabled < 0) kbless_configure();
  return psx_kernel_patch_ends_at(kbless_patch, kbless_patch_count, address);
}

void psx_kernel_bless_stats(PsxKernelBlessStats *out) {
  if (!out) return;
  *out = PsxKernelBlessStats{};
  out->bodies = kbless_body_count;
  // The body count can exceed the verdict array when an oversized table has turned the feature
  // off, hence the limit.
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
