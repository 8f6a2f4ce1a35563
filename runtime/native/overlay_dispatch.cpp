// Native overlay dispatch: for a guest address the linked code does not serve, the
// candidate (by exact entry through the entry hash, or, with the continuation form, by a
// range that covers the address, through the range page index and its lookup cache)
// whose code bytes are still in RAM, validated cheaply by page generations and fully by
// CRC and the delay-slot rule; lazy loading when nothing fits, remembered as a miss until
// a generation moves; the native run with its bookkeeping (the ring, the hot table, the
// active stack, the pending cycle flush); the guard that blacklists code that overwrites
// itself while it runs; the bad-entry report; the CRC check with its cache that the
// linked overlay variants use, and the resident CRC the RAM dispatcher asks for.
#include "runtime/native/overlay_dispatch.h"

#include <cstring>

#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/core/psx_exec_phase.h"
#include "runtime/native/overlay_internal.h"
#include "runtime/native/overlay_steering.h"
#include "runtime/support/log.h"

// Raised by psx_native_bad_entry and consumed by native_run once the generated function has
// returned. Owner and address describe the latest report only, while the count keeps growing.
int g_native_bad_entry = 0;
uint32_t g_native_bad_entry_owner = 0, g_native_bad_entry_address = 0;
uint64_t g_native_bad_entry_count = 0;

// Only records the report and unwinds nothing: native code goes on until its function returns, and
// native_run then reads the flag and answers that the candidate did not run.
void psx_native_bad_entry(CPUState *cpu, uint32_t entry, uint32_t address) {
  (void)cpu;
  g_native_bad_entry = 1;
  g_native_bad_entry_owner = entry;
  g_native_bad_entry_address = address;
  g_native_bad_entry_count++;
}

namespace ovl {

// The loader's record, bound once at start: the hot paths reach it without a call.
static Loader &s_loader = overlay_state();

// Returns 1 when each branch in the ranges has its delay slot inside one of the ranges and that
// slot holds no branch. The CRC covers only the listed bytes, but a branch in the last word also
// executes the word after it. With a single range at 0x10000 of length 8, a jr at 0x10004 has its
// slot at 0x10008, which nothing hashed, so the answer is 0; a second range starting at 0x10008
// would cover it.
int ranges_delay_slots_hashed(const uint32_t *addresses, const uint32_t *lengths, int count) {
  if (count < 1 || count > 16 || !g_psx_ram) return 0;
  auto inside = [&](uint32_t a) {
    for (int i = 0; i < count; i++)
      if (a >= phys(addresses[i]) && a < phys(addresses[i]) + lengths[i]) return true;
    return false;
  };
  // Sorts a MIPS word by its top six bits. Opcode 0 is a branch only for jr and jalr, opcode 1
  // only for the four bltz/bgez forms with or without link, and 2 to 7 are j, jal, beq, bne, blez
  // and bgtz. For example 0x03E00008, jr ra, has opcode 0 and low bits 8, giving 1. Branch-likely
  // opcodes 0x14 to 0x17 give -1, which refuses the whole candidate.
  auto branch_kind = [](uint32_t w) {  // 0 none, 1 branch, -1 refused
    const uint32_t op = w >> 26;
    if (op == 0) return ((w & 0x3F) == 8 || (w & 0x3F) == 9) ? 1 : 0;
    if (op == 1) {
      const uint32_t rt = (w >> 16) & 0x1F;
      return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? 1 : -1;
    }
    if (op >= 2 && op <= 7) return 1;
    if (op >= 0x14 && op <= 0x17) return -1;
    // The mask matches opcodes 0x10 to 0x13, the four coprocessors; 8 in the rs field marks a
    // branch on a coprocessor condition.
    if ((op & 0x3C) == 0x10 && ((w >> 21) & 0x1F) == 8) return -1;
    return 0;
  };
  for (int i = 0; i < count; i++) {
    const uint32_t a0 = phys(addresses[i]), n = lengths[i];
    // Alignment and bounds are settled before the walk, so the four-byte reads below stay within
    // RAM.
    if ((a0 & 3) || n < 4 || (n & 3) || !in_ram(a0, n)) return 0;
    for (uint32_t a = a0; a < a0 + n; a += 4) {
      uint32_t w;
      memcpy(&w, g_psx_ram + a, 4);
      const int k = branch_kind(w);
      if (k < 0) return 0;
      if (k == 0) continue;
      const uint32_t slot = a + 4;
      // The slot is looked for in all ranges, not just the current one, so a branch may end one
      // range when its slot begins another.
      if (slot > 0x7FFFFCu || !inside(slot)) return 0;
      uint32_t sw;
      memcpy(&sw, g_psx_ram + slot, 4);
      if (branch_kind(sw) != 0) return 0;
    }
  }
  return 1;
}

// Validates by page generations, else CRC and the delay-slot rule. The exact path moves
// the state both ways and counts a refusal; the range path only revalidates (and keeps
// the generations that proved nothing, so that the next look computes again).
static bool validate(Candidate &c, bool exact) {
  // State 0 means the last full check passed, 1 that it failed, and 2 that the candidate is
  // blacklisted. No path here leads out of 2, whereas 0 and 1 can change into each other as RAM
  // changes.
  Loader &s = s_loader;
  if (c.state == 2) return false;
  // The sum moves when any page under the ranges is written, even outside the candidate's own
  // bytes. A moved sum therefore proves nothing by itself and only leads to the CRC below.
  const uint32_t sum = ranges_pagegen(c.range_addr, c.range_len, c.range_count);
  if (c.state == 0 && sum == c.validation_sum) {
    s.gen_fastpath++;
    return true;
  }
  // The same sum that went with the failed check means the bytes have not been written since, so
  // hashing them again would fail again.
  if (c.state == 1 && sum == c.validation_sum) {
    if (exact) s.stale_blocked++;
    return false;
  }
  bool inside = false;
  const uint32_t crc = ranges_crc(c.range_addr, c.range_len, c.range_count, &inside);
  s.rehashes++;
  s.last_crc = crc;
  // The delay-slot walk comes last because it reads every word; it runs only for bytes whose CRC
  // already matches.
  const bool ok =
      inside && crc == c.expected_crc && ranges_delay_slots_hashed(c.range_addr, c.range_len, c.range_count);
  if (ok) {
    c.validation_sum = sum;
    if (c.state == 1) {
      c.state = 0;
      s.valid_count++;
      s.revalidations++;
    }
    return true;
  }
  // A range lookup never demotes a candidate. One in state 0 keeps its old sum, so the next look
  // hashes again and an exact dispatch can still do the demotion with its counters. One already in
  // state 1 takes the new sum, which lets the next look refuse it without hashing.
  if (!exact) {
    if (c.state == 1) c.validation_sum = sum;
    return false;
  }
  c.validation_sum = sum;
  s.rehash_miss++;
  // valid_count follows the number of candidates in state 0, so it has to change together with
  // each move into or out of that state.
  if (c.state == 0) {
    c.state = 1;
    s.valid_count--;
    s.invalidations++;
  }
  s.stale_blocked++;
  return false;
}

// Runs the exact form, so it can change the candidate's state. Whether the generations alone were
// enough is read from the gen_fastpath counter, which moves only on that route.
bool cand_validate(Candidate &c, bool *fast) {
  const uint64_t before = s_loader.gen_fastpath;
  const bool ok = validate(c, true);
  if (fast) *fast = s_loader.gen_fastpath != before;
  return ok;
}

void range_cache_invalidate() {
  for (RangeCacheSlot &slot : s_loader.range_cache) slot = RangeCacheSlot{};
}

// The unsigned subtraction tests both ends of a range with one compare. For a range at 0x20000 of
// length 0x100, offset 0x200FC gives 0xFC and is covered, while 0x1FFFC wraps to 0xFFFFFFFC and is
// not. Candidates whose entry is not their lowest address are left out of range lookup.
static bool range_covers(const Candidate &c, uint32_t segment, uint32_t offset) {
  if (c.state == 2 || c.segment != segment || c.lowest != c.entry) return false;
  for (int r = 0; r < c.range_count; r++)
    if (offset - c.range_addr[r] < c.range_len[r]) return true;
  return false;
}

// Coverage is tested first because it reads no guest memory, while validation may hash the whole
// candidate.
int range_candidate_matches(int index, uint32_t segment, uint32_t offset) {
  Candidate &c = s_loader.cand[(size_t)index];
  return range_covers(c, segment, offset) && validate(c, false);
}

// Returns a candidate index or -1. A cached hit is validated again on each use, as RAM may have
// changed under it; a cached -1 is returned as it is for as long as range_generation stays the
// same.
int overlay_find_by_range(uint32_t segment, uint32_t offset) {
  Loader &s = s_loader;
  if (!s.active || offset >= kRamWindow) return -1;
  const uint32_t key = segment | offset;
  // The mask works as a modulo only while kRangeCacheSlots is a power of two. The slot stores the
  // whole key, so a colliding address is noticed and replaces the entry.
  RangeCacheSlot &slot = s.range_cache[(key * 14769u) & (kRangeCacheSlots - 1)];
  if (slot.key == key && slot.gen == s.range_generation &&
      (slot.cand < 0 || range_candidate_matches(slot.cand, segment, offset)))
    return slot.cand;
  int best = -1;
  // The highest tier wins, and within a tier the highest index. Among matching candidates 3 (tier
  // 1), 7 (tier 2) and 9 (tier 2) the answer is 9. The result does not depend on the visiting
  // order, so the page lists and the full scan can share this test.
  auto consider = [&](int i) {
    if (!range_candidate_matches(i, segment, offset)) return;
    if (best < 0 || s.cand[(size_t)i].tier > s.cand[(size_t)best].tier ||
        (s.cand[(size_t)i].tier == s.cand[(size_t)best].tier && i > best))
      best = i;
  };
  // Once the page index has overflowed its lists may be incomplete, so the scan goes over all
  // candidates instead.
  if (s.range_pages.overflow) {
    for (int i = 0; i < (int)s.cand.size(); i++) consider(i);
  } else {
    for (int l = s.range_pages.head[offset >> 12]; l >= 0; l = s.range_pages.links[(size_t)l].next)
      consider(s.range_pages.links[(size_t)l].item);
  }
  slot = RangeCacheSlot{key, s.range_generation, best};
  return best;
}

// Common exit for addresses left to the interpreter: it counts the refusal and returns 0, so
// callers can return its result directly.
static int fallback(uint32_t segment) {
  Loader &s = s_loader;
  s.disp_interp++;
  if (segment != 0x80000000u) s.segment_alias_interp++;
  return 0;
}

// A pc of 0 means a run from the exact entry and leaves cpu->pc alone; any other value is a
// continuation address, handed to the generated function through cpu->pc. Returns 1 when the run
// counts as native and 0 after a bad entry. Everything saved on the way in (outer entry, flush,
// phase, depth) is put back on the way out, since runs can nest.
int native_run(CPUState *cpu, int index, uint32_t pc) {
  Loader &s = s_loader;
  Candidate &c = s.cand[(size_t)index];
  if (!c.ran_native && !s.in_shadow) {
    c.ran_native = 1;
    psx_log("overlay loader: 0x%08X runs natively\n", c.entry);
  }
  const uint64_t ring_seq = overlay_steer_ring_begin(pc ? phys(pc) : c.entry, c.expected_crc);
  const uint32_t outer = s.native_inprogress;
  s.native_inprogress = c.entry;
  if (!s.hot.empty()) {
    // One slot per hash value: a different entry landing here evicts the old one and starts again
    // at 1, so counts are approximate.
    HotSlot &h = s.hot[((c.entry / 4) * 177u) & (kHotSlots - 1)];
    if (h.entry == c.entry)
      h.count++;
    else
      h = HotSlot{c.entry, 1};
  }
  // Runs nested deeper than kActiveDepth are counted but not recorded. The depth still rises for
  // them so that the decrement after the call stays balanced, which is why readers of the stack
  // bound their index by both limits.
  if (s.active_depth < kActiveDepth) {
    s.active_stack[s.active_depth] = index;
    s.active_epoch[s.active_depth] = psx_exception_setjmp_epoch();
  }
  s.active_depth++;
  s.disp_native++;
  if (pc) cpu->pc = pc;
  // The outer module's pending cycles are flushed before the inner one starts, so the inner code
  // sees an up-to-date cycle count. The inner owner's flush then takes its place, runs after the
  // call, and the outer one is restored. A candidate without a valid owner gets no flush.
  FlushFn prev = s.pending_flush;
  if (prev) prev();
  s.pending_flush = c.owner >= 0 && c.owner < (int)s.owners.size() ? s.owners[(size_t)c.owner].flush : nullptr;
  const int phase = psx_exec_phase_exchange(kExecPhaseNativeModule);
  // A generated function's nesting, as the linked code keeps it: the runtime's own batch
  // then takes the charges of the services native code calls without a limit.
  g_psx_cyc_bb_defer++;
  c.function(cpu);
  if (s.pending_flush) s.pending_flush();
  s.pending_flush = prev;
  psx_fn_epilogue();
  psx_exec_phase_exchange(phase);
  if (s.irq_post_pump && !s.in_shadow) {
    const int64_t now = (int64_t)psx_cycle_count;
    // A zero budget checks after every run, and a negative last check means none has happened yet.
    // With a budget of 500 and a last check at cycle 1000, a return at 1400 is suppressed and one
    // at 1500 checks.
    if (!s.irq_budget || s.irq_last_check < 0 || now - s.irq_last_check >= (int64_t)s.irq_budget) {
      // Stored before the check, so a native run nested inside it measures its budget from this
      // point.
      s.irq_last_check = now;
      if (cpu->pc)
        psx_check_interrupts_at(cpu, cpu->pc);
      else
        psx_check_interrupts(cpu);
    } else {
      s.irq_suppressed++;
    }
  }
  s.active_depth--;
  overlay_steer_ring_returned(ring_seq);
  s.native_inprogress = outer;
  // The flag is cleared here so that an enclosing native run does not take the report for its own.
  // The run moves from the native count to the interpreted one, and 0 tells the caller that the
  // address still has to be served.
  if (g_native_bad_entry) {
    g_native_bad_entry = 0;
    s.disp_native--;
    fallback(c.segment);
    return 0;
  }
  if (c.segment != 0x80000000u) s.segment_native++;
  return 1;
}

// Whether the exact run of candidate `index` goes to the shadow diff.
static bool shadowed(int index, uint32_t offset) {
  const Loader &s = s_loader;
  // A shadow run must not start another one, so nested dispatches during a replay are never
  // diffed.
  if (!s.diff_mode || s.in_shadow || offset < 0x10000) return false;
  // With no address selected, each candidate is diffed until it has passed kDiffPasses times and
  // then runs natively.
  if (!s.diff_addr) return s.cand[(size_t)index].diff_passes < kDiffPasses;
  return diff_related(index, offset);
}

// For a continuation, a block on either the function's entry or the resume address is enough. When
// both are the same address the list is asked once.
static bool native_refused(const Candidate &c, uint32_t pc) {
  if (!s_loader.native_exec) return true;
  return overlay_native_blocked(c.entry) || (phys(pc) != c.entry && overlay_native_blocked(pc));
}

// Returns 1 if the address was served and 0 if the interpreter must take it. Candidates at the
// exact entry come first; the range lookup is used only when this segment has none there, not when
// those present fail validation. A successful load restarts the search from the top.
static int dispatch_candidate(CPUState *cpu, uint32_t pc) {
  Loader &s = s_loader;
  if (!s.active) return 0;
  const uint32_t seg = pc & 0xE0000000u, off = phys(pc);
  if (!segment_considered(seg)) return fallback(seg);
  // Such an address can still run a candidate that is already present, but it triggers no load and
  // neither reads nor writes the miss table.
  const bool clean_static = off >= 0x10000 && off < dirty_ram_overlay_region_floor() && !dirty_ram_is_dirty(pc);
  MissSlot &miss = s.miss[(pc >> 2) & (kMissSlots - 1)];
  // All three generations must be unchanged, because a code write, a watched write or a change in
  // the loader could each make a candidate fit.
  if (!clean_static && miss.pc == pc && miss.dirty_gen == dirty_ram_code_gen() &&
      miss.watched_gen == s.watched_code_gen && miss.loader_gen == s.loader_gen)
    return fallback(seg);
  const bool probed = overlay_steer_probe_armed(pc);
  // Cleared after a successful load, which limits the loop to two passes even if the loaded code
  // does not fit the address.
  bool may_load = true;
  for (;;) {
    // Exact entry: the chain of this segment, in tier order.
    int i = idx_first(off);
    while (i >= 0 && s.cand[(size_t)i].segment != seg) i = s.cand[(size_t)i].next;
    if (i >= 0) {
      for (; i >= 0; i = s.cand[(size_t)i].next) {
        Candidate &c = s.cand[(size_t)i];
        if (c.segment != seg || c.state == 2 || !validate(c, true)) continue;
        // A valid candidate that touches devices ends the search: the interpreter runs this code
        // and no lower tier is tried.
        if (c.device_touch) return fallback(seg);
        if (shadowed(i, off)) {
          const int r = shadow_run(cpu, i, pc);
          return r ? 1 : fallback(seg);
        }
        if (native_refused(c, pc)) {
          overlay_steer_would_run();
          return fallback(seg);
        }
        return native_run(cpu, i, 0);
      }
    } else {
      // -2 means the range lookup has not been made, -1 that it found nothing. The difference
      // saves a second lookup further down.
      int range = -2;
      bool needs_load = false;
      if (!clean_static) {
        bool lazy_exact = false;
        for (int l = s.lazy_head[(off * 31153u) & 0xFFFFu]; l >= 0 && !lazy_exact; l = s.lazy[(size_t)l].next_chain)
          lazy_exact = s.lazy[(size_t)l].f.entry == pc;
        if (g_psx_cps_mode) range = overlay_find_by_range(seg, off);
        // A range hit that can run makes loading unnecessary. If the hit touches devices, and so
        // would only be interpreted, an unloaded module with this exact entry is worth loading
        // instead.
        needs_load = lazy_exact && !(range >= 0 && !s.cand[(size_t)range].device_touch);
        if (may_load && (range < 0 || needs_load) && try_load_region(seg, off)) {
          may_load = false;
          continue;
        }
      }
      if (g_psx_cps_mode) {
        if (range == -2) range = overlay_find_by_range(seg, off);
        if (probed) {
          // Counts for the probe how many candidates cover the offset, whatever their segment and
          // without checking their bytes. The number can therefore be above zero when the lookup
          // found nothing.
          int in_range = 0;
          for (const Candidate &c : s.cand) {
            bool covers = false;
            for (int r = 0; r < c.range_count && !covers; r++) covers = off - c.range_addr[r] < c.range_len[r];
            in_range += c.state != 2 && covers;
          }
          const Candidate *c = range >= 0 ? &s.cand[(size_t)range] : nullptr;
          overlay_steer_probe_found(c ? c->entry : 0, range, c ? c->range_count : -1, in_range);
        }
        if (range >= 0) {
          Candidate &c = s.cand[(size_t)range];
          if (probed) overlay_steer_probe_outcome(1, -1);
          if (c.device_touch) {
            if (probed) overlay_steer_probe_outcome(1, 3);
            return fallback(seg);
          }
          // While a candidate is being replayed in the shadow, its own continuations must stay
          // native; sending them to the interpreter would leave the diff comparing the interpreter
          // with itself.
          const bool own_shadow = s.in_shadow && s.shadow_cand == range;
          if (!own_shadow && s.diff_mode && off >= 0x10000 &&
              ((!s.diff_addr && c.diff_passes < kDiffPasses) || (s.diff_addr && diff_related(range, off)))) {
            // Diffs start only from an exact entry, so a continuation that still needs diffing is
            // interpreted rather than run unchecked.
            s.diffgate_interp++;
            if (probed) overlay_steer_probe_outcome(1, 5);
            return fallback(seg);
          }
          if (native_refused(c, pc)) {
            if (probed && s.native_exec) overlay_steer_probe_outcome(1, 4);
            overlay_steer_would_run();
            return fallback(seg);
          }
          if (probed) overlay_steer_probe_outcome(1, 2);
          return native_run(cpu, range, pc);
        }
      }
    }
    if (may_load && !clean_static && try_load_region(seg, off)) {
      may_load = false;
      continue;
    }
    // The generations are read here rather than at the top, so a load made during this search does
    // not void the miss at once.
    if (!clean_static) miss = MissSlot{pc, dirty_ram_code_gen(), s.watched_code_gen, s.loader_gen};
    return fallback(seg);
  }
}

void static_cache_clear() {
  for (StaticWay &w : s_loader.static_cache) w = StaticWay{};
  std::fill(s_loader.static_victim.begin(), s_loader.static_victim.end(), 0u);
}

}  // namespace ovl

using namespace ovl;

// With the fingerprint log on, each dispatch of a candidate address records the registers
// it began and ended with.
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc) {
  if (!overlay_fp_enabled() || !overlay_loader_is_candidate(pc)) return dispatch_candidate(cpu, pc);
  OverlayRegs in;
  overlay_regs_snap(&in, cpu);
  const int ran = dispatch_candidate(cpu, pc);
  overlay_fp_log(pc, &in, cpu, ran);
  return ran;
}

// Serves only targets with an exact candidate or a lazy entry in their own segment. The check
// comes before any change to the CPU, so a 0 from it leaves cpu->pc as it was.
int overlay_loader_call_native(CPUState *cpu, uint32_t target) {
  Loader &s = s_loader;
  if (!s.active || !s.native_exec || !segment_considered(target & 0xE0000000u)) return 0;
  const uint32_t off = phys(target);
  int i = idx_first(off);
  while (i >= 0 && s.cand[(size_t)i].segment != (target & 0xE0000000u)) i = s.cand[(size_t)i].next;
  bool lazy = false;
  if (i < 0)
    for (int l = s.lazy_head[(off * 31153u) & 0xFFFFu]; l >= 0 && !lazy; l = s.lazy[(size_t)l].next_chain)
      lazy = s.lazy[(size_t)l].f.entry == target;
  if (i < 0 && !lazy) return 0;
  const bool unit = overlay_unit_defer_enabled() != 0;
  OverlayRegs in;
  const bool fp = overlay_fp_enabled();
  if (fp) overlay_regs_snap(&in, cpu);
  if (unit) psx_dispatch_set_call_unit_depth(psx_dispatch_call_unit_depth() + 1);
  // native_run does not set cpu->pc for an exact entry, so an old value would reach the generated
  // function and look like a continuation address.
  cpu->pc = 0;
  const int ran = dispatch_candidate(cpu, target);
  if (unit) psx_dispatch_set_call_unit_depth(psx_dispatch_call_unit_depth() - 1);
  if (fp) overlay_fp_log(target, &in, cpu, ran);
  return ran;
}

// A quick filter on the physical address that looks at neither the segment nor the bytes in RAM,
// so a yes can still end in the interpreter.
int overlay_loader_is_candidate(uint32_t address) { return s_loader.active && exact_bit(phys(address)); }

// Answers from the cache while the page generations match, otherwise hashes. Failures are cached
// like successes, so a variant that does not match costs one CRC until its pages move. The cache
// keeps the ranges pointer, both as part of the key and to read through later, so the array must
// outlive its entry.
int psx_overlay_static_code_matches(const PsxCodeRange *ranges, uint32_t count, uint32_t expected_crc) {
  Loader &s = s_loader;
  if (!ranges || count < 1 || count > 4096 || !g_psx_ram) {
    s.static_crc_misses++;
    return 0;
  }
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (ranges[i].length == 0 || !in_ram(ranges[i].address, ranges[i].length)) {
      s.static_crc_misses++;
      return 0;
    }
    sum += overlay_watch_pagegen_sum(phys(ranges[i].address), ranges[i].length);
  }
  const uint32_t low = (uint32_t)(uintptr_t)ranges;
  const uint32_t set = (expected_crc ^ (low >> 19) ^ (low >> 4) ^ (count * 0x9B9u)) & (kStaticSets - 1);
  StaticWay *ways = &s.static_cache[(size_t)set * kStaticWays];
  StaticWay *way = nullptr;
  for (int k = 0; k < kStaticWays && !way; k++)
    if (ways[k].ranges == ranges && ways[k].count == count && ways[k].crc == expected_crc) {
      if (ways[k].sum == sum) {
        s.static_gen_fastpath++;
        return ways[k].result;
      }
      // A known key whose pages have moved reuses its own way, so one variant never fills two ways
      // of a set. Otherwise an empty way is taken, and after that the set's ways are replaced in
      // turn.
      way = &ways[k];
    }
  for (int k = 0; k < kStaticWays && !way; k++)
    if (!ways[k].ranges) way = &ways[k];
  if (!way) way = &ways[s.static_victim[set]++ % kStaticWays];
  // One span around all ranges, gaps included: 0x20000 of length 0x100 and 0x30000 of length 0x40
  // give 0x20000 to 0x30040. The resident lookup uses it to skip entries quickly.
  uint32_t lo = 0xFFFFFFFFu, hi = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t a = phys(ranges[i].address), n = ranges[i].length;
    overlay_watch_set_range(a, n);
    if (a < lo) lo = a;
    if (a + n > hi) hi = a + n;
  }
  int inside = 0;
  const uint32_t crc = psx_overlay_static_ranges_crc(ranges, count, &inside);
  s.static_rehashes++;
  s.last_crc = crc;
  const int result = inside && crc == expected_crc;
  if (!result) s.static_crc_misses++;
  *way = StaticWay{ranges, count, expected_crc, sum, result, lo, hi};
  return result;
}

// Returns 1 only with the CRC of a cached variant that matched and whose pages have not moved
// since. On 0 the output is still written, but only as a hint: the first cached variant spanning
// the address, or else the last CRC computed.
int psx_overlay_resident_crc_at(uint32_t address, uint32_t *crc) {
  Loader &s = s_loader;
  const uint32_t a = phys(address);
  const StaticWay *first = nullptr;
  if (in_ram(a, 1))
    for (const StaticWay &w : s.static_cache) {
      if (!w.ranges || a < w.lo || a >= w.hi) continue;
      if (!first) first = &w;
      if (w.result != 1) continue;
      // The stored result was true when it was computed; the sum is taken again to show that it
      // still holds.
      uint32_t sum = 0;
      const auto *r = static_cast<const PsxCodeRange *>(w.ranges);
      for (uint32_t i = 0; i < w.count; i++) sum += overlay_watch_pagegen_sum(phys(r[i].address), r[i].length);
      if (sum != w.sum) continue;
      *crc = w.crc;
      return 1;
    }
  *crc = first ? first->crc : s.last_crc;
  return 0;
}

// Called for a write while native code may be active. It does not stop the run in progress, but
// state 2 keeps the candidate from being dispatched again. Returns the nesting depth, zero when no
// native code runs.
int overlay_loader_active_write_check(uint32_t address, uint32_t size) {
  Loader &s = s_loader;
  const uint32_t a = phys(address);
  for (int d = 0; d < s.active_depth && d < kActiveDepth; d++) {
    Candidate &c = s.cand[(size_t)s.active_stack[d]];
    if (c.state == 2) continue;
    for (int r = 0; r < c.range_count; r++) {
      // Overlap of two half-open spans. For a range from 0x20000 to 0x20100, a 4-byte write at
      // 0x200FE hits although it ends past the range.
      if (a < c.range_addr[r] + c.range_len[r] && c.range_addr[r] < a + size) {
        // A candidate in state 1 left the count when it was demoted, so only state 0 is taken off
        // here.
        if (c.state == 0) s.valid_count--;
        c.state = 2;
        s.selfmod++;
        s.selfmod_pc = g_debug_last_store_pc;
        s.selfmod_address = address;
        s.selfmod_size = size;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, address);
        break;
      }
    }
  }
  return s.active_depth;
}

void overlay_loader_resync_validation_after_restore() {
  for (Candidate &c : s_loader.cand) c.validation_sum ^= 0x80000000u;
  static_cache_clear();
}

// Precise geometry leaves its values alone while a shadow run replays a module.
static int shadow_diff_active_hook() { return overlay_state().in_shadow; }

// Fits the check to the hook's signature, dropping the returned depth.
static void active_write_check_hook(uint32_t address, uint32_t width) {
  overlay_loader_active_write_check(address, width);
}

void overlay_loader_install_hooks() {
  // Zero-initialised, so a hook that is not set below stays null.
  PsxNativeHooks h{};
  h.is_candidate = overlay_loader_is_candidate;
  h.dispatch = overlay_loader_dispatch;
  h.call_native = overlay_loader_call_native;
  h.note_code_write = overlay_loader_note_code_write;
  h.active_write_check = active_write_check_hook;
  h.resync_validation_after_restore = overlay_loader_resync_validation_after_restore;
  h.resident_crc_at = psx_overlay_resident_crc_at;
  h.static_code_matches = psx_overlay_static_code_matches;
  h.shadow_escape_fixup = overlay_loader_shadow_escape_fixup;
  h.shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
  h.shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
  h.native_nesting = overlay_loader_native_nesting;
  h.set_native_nesting = overlay_loader_set_native_nesting;
  h.clear_lazy_miss = overlay_loader_clear_lazy_miss;
  h.set_load_freeze = overlay_loader_set_load_freeze;
  h.shadow_diff_active = shadow_diff_active_hook;
  psx_hooks_set_native(&h);
}

// Each output may be null. Reading resets nothing, so owner and pc remain those of the latest
// report.
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count) {
  if (owner) *owner = g_native_bad_entry_owner;
  if (pc) *pc = g_native_bad_entry_address;
  if (count) *count = g_native_bad_entry_count;
}
