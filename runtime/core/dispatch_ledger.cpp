// Dispatch-miss ledger and game-start tracking: a ring of the latest segment misses, a
// table of distinct missed addresses with counts, and the once-per-boot game-start flag.
#include "runtime/core/dispatch_ledger.h"

static SegmentMissRecord s_ring[4096];
static uint64_t s_seq = 0;
struct UniqueMiss {
  uint32_t pc, home, kind;  // pc 0 = free
  uint64_t count;
};
static UniqueMiss s_unique[1024];
static uint32_t s_unique_count = 0;
static bool s_game_started = false;

// Counts pc in the distinct-address table: probe pairs of slots from its home; a full
// neighbourhood drops the address from the table (the ring still has it).
static void count_unique(uint32_t pc, uint32_t home, uint32_t kind) {
  for (uint32_t i = 0; i < 512; i++) {
    uint32_t slot = ((pc >> 2) + 2 * i) & 0x3FF;
    for (uint32_t k = 0; k < 2; k++) {
      UniqueMiss &u = s_unique[(slot + k) & 0x3FF];
      if (u.pc == pc) {
        u.count++;
        return;
      }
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
  if (pc != 0) count_unique(pc, home, kind);
}

uint64_t psx_segment_miss_total() { return s_seq; }

uint32_t psx_segment_miss_unique() { return s_unique_count; }

void psx_segment_miss_get(SegmentMissRecord *out, uint64_t n) {
  if (out) *out = s_ring[n & 0xFFF];
}

int fntrace_is_game_started() { return s_game_started; }

int fntrace_restore_game_started(int flag) {
  s_game_started = flag != 0;
  return s_game_started;
}
