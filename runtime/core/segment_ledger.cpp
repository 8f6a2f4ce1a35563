// Dispatch-miss ledger and game-start tracking: a ring of the latest segment misses, a
// table of distinct missed addresses with counts, and the once-per-boot game-start flag.
#include "runtime/core/segment_ledger.h"

#include <cstring>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/device.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"

// Misses enter through psx_segment_miss_record_kind, which numbers each one with s_seq, puts it in
// the ring and counts its address in the table. The ring wraps after 4096 records, while the table
// keeps its counts until psx_segment_miss_reset. The game-start half shares none of that state:
// setting the entry clears the flag and sets a dispatch watch, and the first matching pc then
// latches the flag and runs the start actions.
static SegmentMissRecord s_ring[4096];
static uint64_t s_seq = 0;
struct UniqueMiss {
  uint32_t pc, home, kind;  // pc 0 = free
  uint64_t count;
};
static UniqueMiss s_unique[1024];
static uint32_t s_unique_count = 0;
static bool s_game_started = false;
static uint32_t s_game_entry_phys = 0;

// Counts pc in the distinct-address table: probe pairs of slots from its home; a full
// neighbourhood drops the address from the table (the ring still has it).
static void count_unique(uint32_t pc, uint32_t home, uint32_t kind) {
  // 512 pairs cover all 1024 slots, so an address is dropped only when every slot holds another.
  // For pc 0x80010008 the home slot is 2: slots 2 and 3 are tried, then 4 and 5.
  for (uint32_t i = 0; i < 512; i++) {
    uint32_t slot = ((pc >> 2) + 2 * i) & 0x3FF;
    for (uint32_t k = 0; k < 2; k++) {
      UniqueMiss &u = s_unique[(slot + k) & 0x3FF];
      if (u.pc == pc) {
        u.count++;
        return;
      }
      // Entries are never removed singly, so the first free slot proves pc is absent. Home and
      // kind stay those of the first miss.
      if (u.pc == 0) {
        u = UniqueMiss{pc, home, kind, 1};
        s_unique_count++;
        return;
      }
    }
  }
}

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
  uint64_t seq = s_seq++;
  s_ring[seq & 0xFFF] = SegmentMissRecord{seq, pc, home, ra, sp, frame, kind};
  // A pc of 0 would look like a free slot, so it goes to the ring alone.
  if (pc != 0) count_unique(pc, home, kind);
}

uint64_t psx_segment_miss_total() { return s_seq; }

uint32_t psx_segment_miss_unique() { return s_unique_count; }

void psx_segment_miss_get(SegmentMissRecord *out, uint64_t n) {
  // n is a sequence number, good for the latest 4096 misses: after 5000 of them, n = 100 yields
  // record 4196, which the record's seq reveals.
  if (out) *out = s_ring[n & 0xFFF];
}

int fntrace_is_game_started() { return s_game_started; }

int segment_ledger_restore_game_started(int flag) {
  s_game_started = flag != 0;
  if (!s_game_started) psx_dispatch_watch_set(PSX_WATCH_GAME_START);
  return s_game_started;
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
  psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

// Looks for code at the same physical address in the other segments, skipping the address's own:
// 0xA0010000 tries 0x00010000, then 0x80010000.
uint32_t psx_segment_miss_home(uint32_t address, int (*has_code)(uint32_t)) {
  if (!has_code) return 0;
  uint32_t p = address & 0x1FFFFFFF;
  if (address >= 0x20000000u && has_code(p)) return p;
  if ((address & 0xE0000000u) != 0x80000000u && has_code(p | 0x80000000u)) return p | 0x80000000u;
  if ((address & 0xE0000000u) != 0xA0000000u && has_code(p + 0xA0000000u)) return p + 0xA0000000u;
  return 0;
}

uint32_t psx_segment_miss_note(uint32_t address, int (*has_code)(uint32_t), uint32_t ra, uint32_t sp,
                               uint32_t frame) {
  if (!has_code || has_code(address)) return 0;
  uint32_t home = psx_segment_miss_home(address, has_code);
  if (home) psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
  return home;
}

const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

// Entry a ranks before entry b: count descending, then pc ascending.
static bool ranks_before(const UniqueMiss &a, const UniqueMiss &b) {
  return a.count != b.count ? a.count > b.count : a.pc < b.pc;
}

uint32_t psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, uint32_t n) {
  const UniqueMiss *prev = nullptr;
  uint32_t written = 0;
  for (; written < n; written++) {
    const UniqueMiss *best = nullptr;
    for (const UniqueMiss &u : s_unique) {
      // Each pass takes the best entry ranking strictly after the previous pick, so the table
      // needs no sorting. Addresses are distinct, so equal counts neither repeat nor lose an
      // entry.
      if (u.pc == 0 || (prev && !ranks_before(*prev, u))) continue;
      if (!best || ranks_before(u, *best)) best = &u;
    }
    if (!best) break;
    if (pcs) pcs[written] = best->pc;
    if (homes) homes[written] = best->home;
    if (counts) counts[written] = best->count;
    if (kinds) kinds[written] = best->kind;
    prev = best;
  }
  return written;
}

void psx_segment_miss_reset() {
  std::memset(s_ring, 0, sizeof s_ring);
  std::memset(s_unique, 0, sizeof s_unique);
  s_seq = 0;
  s_unique_count = 0;
}

void segment_ledger_set_game_range(uint32_t entry, uint32_t range) {
  (void)range;
  s_game_entry_phys = entry & 0x1FFFFFFF;
  s_game_started = false;
  psx_dispatch_watch_set(PSX_WATCH_GAME_START);
}

void segment_ledger_mark_game_started(CPUState *cpu) {
  if (s_game_started) return;
  // Set before the calls below, so a nested call returns at the guard.
  s_game_started = true;
  dirty_ram_clear_image_baseline();
  memory_clear_low_boot_scratch();
  psx_device_game_started_all();
  if (psx_hooks_state().boot_state_trigger_capture) psx_hooks_state().boot_state_trigger_capture(cpu);
}

void segment_ledger_maybe_mark_game_started(CPUState *cpu, uint32_t pc) {
  if (s_game_started || s_game_entry_phys == 0) return;
  // Compared without segment bits, so the entry matches through any mirror.
  if ((pc & 0x1FFFFFFF) == s_game_entry_phys ||
      (dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc)))
    segment_ledger_mark_game_started(cpu);
}
