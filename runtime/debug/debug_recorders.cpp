// Diagnostic recorders of the debug server's unit: owns the read-watch window and the
// 400,000-record memory-access buffer, the unknown-dispatch and BIOS-call rings with
// their tables of distinct keys, the cycle watch, the dirty-RAM break and the
// movie-quiet flag. Full tables lose only the distinct count; the rings keep every
// occurrence.
#include "runtime/debug/debug_recorders.h"

#include <cstdio>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"
#include "runtime/support/psx_switch.h"

uint32_t debug_guest_ra() { return psx_machine_cpu() ? psx_machine_cpu()->gpr[31] : 0; }
uint32_t debug_guest_sp() { return psx_machine_cpu() ? psx_machine_cpu()->gpr[29] : 0; }

// ---- RAM read watch and the one-frame memory-access record -----------------------------

static uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;
static int64_t s_rec_frame = -1;
static uint32_t s_rec_count = 0, s_rec_overflow = 0;
static MemRecord s_rec_buf[kMemRecordCapacity];

void debug_read_watch_set(uint32_t lo, uint32_t hi) {
  s_rwatch_lo = lo;
  s_rwatch_hi = hi;
  // The core's watch is only on or off; the window itself is checked for each read in
  // debug_server_trace_ram_read_watch.
  memory_set_read_watch(lo < hi);
}

// Arming resets the counts but not the buffer; debug_record_get refuses indices at or past the
// count, so old records can't be seen.
void debug_record_frame_arm(int64_t frame) {
  s_rec_frame = frame;
  s_rec_count = 0;
  s_rec_overflow = 0;
}

void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value) {
  if (address < s_rwatch_lo || address >= s_rwatch_hi) return;
  // Only reads made while the presented frame equals the armed one are kept, so arming a frame
  // already past records nothing. A negative frame never matches.
  if (s_rec_frame < 0 || (int64_t)diag_frame() != s_rec_frame) return;
  // A full buffer keeps the first 400,000 reads and only counts later ones. The pc and ra of these
  // records are 0.
  if (s_rec_count < kMemRecordCapacity)
    s_rec_buf[s_rec_count++] = MemRecord{MEMREC_RAMR, address, value, 0, 0, psx_get_cycle_count()};
  else
    s_rec_overflow++;
}

int64_t debug_record_armed_frame() { return s_rec_frame; }
uint32_t debug_record_count() { return s_rec_count; }
uint32_t debug_record_overflow() { return s_rec_overflow; }
const MemRecord *debug_record_get(uint32_t i) { return i < s_rec_count ? &s_rec_buf[i] : nullptr; }

// ---- unknown dispatch targets ----------------------------------------------------------

struct UniqueAddress {
  uint32_t phys;  // 0 = empty
  uint64_t count;
};
static PsxRing<UnknownDispatch, kUnknownRingSize> s_unknown;
static UniqueAddress s_unknown_unique[kUnknownUniqueSlots];
static uint32_t s_unknown_unique_count = 0;

// The slot holding phys, or the first empty one on its probe path (pairs of slots from
// its home); null when the path is full of other addresses.
static UniqueAddress *unknown_slot(uint32_t phys) {
  // Dropping the two low bits gives neighbouring words neighbouring homes: 0x80010 starts at slot
  // 4 and 0x80014 at slot 5. Addresses 0x1000 apart share a home, so 0x81010 also starts at 4 and
  // probes on. The 512 rounds of two slots visit each of the 1,024 slots once, wrapping at the
  // end.
  const uint32_t home = (phys >> 2) % kUnknownUniqueSlots;
  for (uint32_t round = 0; round < kUnknownUniqueSlots / 2; round++)
    for (uint32_t k = 0; k < 2; k++) {
      UniqueAddress &u = s_unknown_unique[(home + 2 * round + k) % kUnknownUniqueSlots];
      if (u.phys == phys || u.phys == 0) return &u;
    }
  return nullptr;
}

void debug_unknown_dispatch_record(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  uint64_t seq;
  UnknownDispatch &r = s_unknown.push(&seq);
  r = UnknownDispatch{seq, address, phys, ra, a0, a1, diag_frame()};
  UniqueAddress *u = unknown_slot(phys);
  if (!u) return;
  // A slot returned with another address is an empty one, so it is claimed for phys and counted as
  // a new distinct address.
  if (u->phys != phys) {
    *u = UniqueAddress{phys, 0};
    s_unknown_unique_count++;
  }
  u->count++;
}

void debug_crash_trace_unknown_get(UnknownDispatch *out, uint64_t index) { *out = s_unknown.at(index); }
uint64_t debug_crash_trace_unknown_seq_get() { return s_unknown.total(); }
uint32_t debug_unknown_unique_count() { return s_unknown_unique_count; }

uint64_t debug_unknown_unique_hits(uint32_t phys) {
  const UniqueAddress *u = unknown_slot(phys);
  // For an address never counted the search can return an empty slot, so the address is compared
  // before its count is used.
  return u && u->phys == phys ? u->count : 0;
}

// Picks the highest count, zeroes it so the next round passes over it, and repeats up to max
// times. That destroys the counts, which is why the table is rebuilt from the ring afterwards.
// Calling this therefore changes what debug_unknown_unique_hits and debug_unknown_unique_count
// report.
uint32_t debug_unknown_summary(uint32_t max, uint32_t *phys, uint64_t *counts) {
  uint32_t n = 0;
  for (; n < max; n++) {
    UniqueAddress *best = nullptr;
    for (UniqueAddress &u : s_unknown_unique)
      if (u.count && (!best || u.count > best->count)) best = &u;
    if (!best) break;
    phys[n] = best->phys, counts[n] = best->count;
    best->count = 0;
  }
  // The table then counts only what the ring still holds.
  for (UniqueAddress &u : s_unknown_unique) u = UniqueAddress{0, 0};
  // The whole table is emptied before recounting because a search stops at the first empty slot;
  // clearing single slots could hide addresses stored further along the probe path.
  s_unknown_unique_count = 0;
  const uint64_t total = s_unknown.total();
  // Starts at the oldest record still held: with 70,000 recorded, sequences 4,464 to 69,999 are
  // counted again.
  for (uint64_t seq = total > kUnknownRingSize ? total - kUnknownRingSize : 0; seq < total; seq++) {
    const uint32_t p = s_unknown.at(seq).phys;
    UniqueAddress *u = unknown_slot(p);
    if (!u) continue;
    if (u->phys != p || u->count == 0) {
      *u = UniqueAddress{p, 0};
      s_unknown_unique_count++;
    }
    u->count++;
  }
  return n;
}

// ---- BIOS calls --------------------------------------------------------------------------

struct UniqueCall {
  uint32_t table, index;
  // The count rather than the key marks an empty slot, so a call with table 0 and index 0 can be
  // stored too.
  uint64_t count;  // 0 = empty
};
static PsxRing<BiosCallRecord, kBiosCallRingSize> s_bioscalls;
static UniqueCall s_bioscall_unique[kBiosCallUniqueSlots];
static uint32_t s_bioscall_unique_count = 0;

static UniqueCall *bioscall_slot(uint32_t table, uint32_t index) {
  // Mixes both keys so that consecutive indices start far apart: table 0xA0, index 3 gives 40 ^
  // 1299 = 1339. A collision moves on one slot at a time.
  const uint32_t home = (uint16_t)((table >> 2) ^ (index * 433u)) % kBiosCallUniqueSlots;
  for (uint32_t i = 0; i < kBiosCallUniqueSlots; i++) {
    UniqueCall &u = s_bioscall_unique[(home + i) % kBiosCallUniqueSlots];
    // Slots are never released, so reaching an empty one proves that the call isn't in the table.
    if (u.count == 0 || (u.table == table && u.index == index)) return &u;
  }
  return nullptr;
}

void debug_bioscall_record(uint32_t table, uint32_t index, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
  uint64_t seq;
  BiosCallRecord &r = s_bioscalls.push(&seq);
  r = BiosCallRecord{seq,          table,
                     index,        function,
                     a0,           a1,
                     a2,           a3,
                     ra,           memory_current_function(),
                     diag_frame(), (uint8_t)(psx_get_in_exception() ? 1 : 0)};
  UniqueCall *u = bioscall_slot(table, index);
  if (!u) return;
  if (u->count == 0) {
    *u = UniqueCall{table, index, 0};
    s_bioscall_unique_count++;
  }
  // A newly claimed slot still counts as empty until this increment, so nothing may search the
  // table between the two steps.
  u->count++;
}

uint64_t debug_bioscall_total() { return s_bioscalls.total(); }

int debug_bioscall_get(uint64_t seq, BiosCallRecord *out) { return s_bioscalls.get(seq, out); }

uint32_t debug_bioscall_unique_count() { return s_bioscall_unique_count; }

int debug_bioscall_slot(uint32_t i, uint32_t *table, uint32_t *index, uint64_t *count) {
  // Used slots are scattered by the hash, so a 0 for one slot doesn't end the list; a caller that
  // wants every call must try all 2,048.
  if (i >= kBiosCallUniqueSlots || s_bioscall_unique[i].count == 0) return 0;
  *table = s_bioscall_unique[i].table, *index = s_bioscall_unique[i].index, *count = s_bioscall_unique[i].count;
  return 1;
}

uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index) {
  const UniqueCall *u = bioscall_slot(table, index);
  // No key comparison is needed here: a slot that doesn't hold the call is empty, and its count is
  // 0.
  return u ? u->count : 0;
}

// ---- cycle watch and dirty-RAM break -----------------------------------------------------

namespace {
struct CycleWatch {
  bool armed = false;
  uint32_t anchor = 0, anchor_phys = 0, end = 0, end_phys = 0;
  bool in_region = false;
  uint64_t region_start = 0;
  uint32_t limit = 16, hits = 0;
  // A masked address can't equal ~0u, so the first dispatch seen after arming is never taken for a
  // repeat.
  uint32_t last_phys = ~0u;
  uint64_t last_cycle = ~0ull;
  CycleWatchHit ring[kCycleWatchHits] = {};
};
}  // namespace

static CycleWatch s_cyc;
static DirtyBreakState s_dirty_break;
static int s_fmv_quiet = 0;

void debug_cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t limit) {
  s_cyc = CycleWatch{};
  s_cyc.armed = true;
  s_cyc.anchor = anchor;
  // The mask removes the top three address bits, so 0x80010000 and 0xA0010000 both compare as
  // 0x00010000.
  s_cyc.anchor_phys = anchor & 0x1FFFFFFF;
  s_cyc.end = end;
  s_cyc.end_phys = end & 0x1FFFFFFF;
  // The limit never exceeds the ring's size, which keeps every hit index within it.
  s_cyc.limit = limit == 0 ? 16 : limit > kCycleWatchHits ? kCycleWatchHits : limit;
}

int debug_cycle_watch_armed() { return s_cyc.armed; }

void debug_cycle_watch_setting(CycleWatchSetting *out) {
  *out = CycleWatchSetting{s_cyc.anchor, s_cyc.anchor_phys, s_cyc.end, s_cyc.end_phys, s_cyc.limit};
}

void debug_cycle_watch_clear() {
  const uint32_t limit = s_cyc.limit;
  s_cyc = CycleWatch{};
  s_cyc.limit = limit;
}
uint32_t debug_cycle_watch_hit_count() { return s_cyc.hits; }
const CycleWatchHit *debug_cycle_watch_hit(uint32_t i) { return i < s_cyc.hits ? &s_cyc.ring[i] : nullptr; }

static void cycle_watch_observe(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFF;
  const uint64_t c = psx_get_cycle_count();
  // The same address seen again at the same cycle counts as one visit. Without this, a repeat
  // could add a second hit or, when anchor and end are equal, close a region of length 0.
  if (p == s_cyc.last_phys && c == s_cyc.last_cycle) return;
  s_cyc.last_phys = p;
  s_cyc.last_cycle = c;
  if (s_cyc.end) {
    // Inside a region further anchor visits are ignored, so the length runs from the first one:
    // anchor at cycles 100 and 150, then end at 400, records 300. If both addresses are the same,
    // visits alternately open and close a region.
    if (!s_cyc.in_region) {
      if (p == s_cyc.anchor_phys) {
        s_cyc.in_region = true;
        s_cyc.region_start = c;
      }
    } else if (p == s_cyc.end_phys) {
      // No limit check is needed before this write: reaching the limit disarms the watch, and the
      // caller observes only while it is armed.
      s_cyc.ring[s_cyc.hits] = CycleWatchHit{s_cyc.hits, p, c - s_cyc.region_start};
      s_cyc.hits++;
      s_cyc.in_region = false;
      if (s_cyc.hits >= s_cyc.limit) s_cyc.armed = false;
    }
  } else if (p == s_cyc.anchor_phys) {
    if (s_cyc.hits < s_cyc.limit) {
      s_cyc.ring[s_cyc.hits] = CycleWatchHit{s_cyc.hits, p, c};
      s_cyc.hits++;
    }
    if (s_cyc.hits >= s_cyc.limit) s_cyc.armed = false;
  }
}

void debug_dirty_break_set(uint32_t lo, uint32_t hi) {
  // A window with lo not below hi is stored but left inactive.
  s_dirty_break = DirtyBreakState{lo < hi, lo, hi, s_dirty_break.hits, 0, 0, 0, 0, 0, 0, 0, 0};
}

void debug_dirty_break_clear() { s_dirty_break.active = 0; }

void debug_dirty_break_state(DirtyBreakState *out) { *out = s_dirty_break; }

int debug_server_dirty_break_maybe_pause(uint32_t address, CPUState *cpu) {
  // The cycle watch looks first, so it sees dispatches that the break's window then rejects.
  if (s_cyc.armed) cycle_watch_observe(address);
  DirtyBreakState &b = s_dirty_break;
  // The address is compared as given, without the cycle watch's mask, so lo and hi must use the
  // same address form as the dispatches: a window around 0x00010000 doesn't match 0x80010000.
  if (!b.active || address < b.lo || address >= b.hi) return 0;
  // Disarming on the hit keeps later dispatches from overwriting its registers until the break is
  // set again.
  b.active = 0;
  b.hits++;
  b.target = address;
  b.ra = cpu ? cpu->gpr[31] : 0;
  b.a0 = cpu ? cpu->gpr[4] : 0;
  b.a1 = cpu ? cpu->gpr[5] : 0;
  b.a2 = cpu ? cpu->gpr[6] : 0;
  b.a3 = cpu ? cpu->gpr[7] : 0;
  b.sp = cpu ? cpu->gpr[29] : 0;
  b.frame = diag_frame();
  return 1;
}

// ---- movie quiet, last function entered --------------------------------------------------

int debug_server_set_fmv_quiet(int on) {
  // The switch is consulted only here, so changing it later has no effect on the stored flag until
  // the next call.
  s_fmv_quiet = on && psx_switch_on(PSX_SW_DEBUG_FMV_QUIET);
  return s_fmv_quiet;
}

int debug_server_fmv_quiet() { return s_fmv_quiet != 0; }
int debug_server_check_watchpoints() { return s_fmv_quiet; }
void debug_server_log_call_entry_fn(uint32_t address) { psx_note_fn_entry(address); }

int debug_ce_profile_json(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  const int n = std::snprintf(buf, (size_t)size,
                              "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                              "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                              4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
  // snprintf returns the length the full text needs, even when it was cut. The result is limited
  // to what the buffer holds before the terminator: a 64-byte buffer gives 63, and the cut text is
  // not complete JSON.
  return n < 0 ? 0 : n < size ? n : size - 1;
}
