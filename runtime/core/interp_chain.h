// The interpreter's chain tier: taken transfers between blocks followed inside the run
// under the transfer callback's licence (InterpChain), the callback's bookkeeping and the
// interrupt check's quiet path done on the run's locals. What the chain, quick and
// fast-run tiers share.
#pragma once
#include <cstdint>

#include "runtime/core/interp_blocks.h"

// The parts of the transfer callback's licence (see InterpChain) that only a call can
// change: once they hold, they hold for every transfer the engine makes until it calls
// anything.
static inline __attribute__((always_inline)) bool chain_clear(const InterpChain &c) {
  uint32_t gates;
  __builtin_memcpy(&gates, g_psx_irq_gates, 4);
  return c.gen == g_interp_reads.code_gen && !gates && !g_interp_reads.call_bail && !g_psx_mod_function_entry_hooks &&
         !g_interp_reads.native.is_candidate && !g_psx_guest_time_frozen;
}

// A taken transfer at `at` to `target` that the engine ran whole (slot included), `ran`
// instructions since the run began or last went on, with chain_clear holding: the
// transfer callback's bookkeeping done here under its licence (see InterpChain), the
// interrupt check's flush and quiet path on the run's locals. `idle`: the check's tests
// but its count pass (psx_check_interrupts_idle, which nothing the engine runs changes);
// `charged`: the block's timing was taken whole, which stops short of the deadline.
// False when the licence does not cover it: the callback then takes it, and finds the
// flush already made (the check from there is the same).
static inline __attribute__((always_inline)) bool chain_follow(const InterpChain &c, EngineTime &t, uint32_t at,
                                                               uint32_t target, uint64_t ran, uint64_t *budget,
                                                               bool idle, bool charged) {
  const uint64_t count = *c.count + ran;
  if (c.owned_at(target) != target || ((target ^ at) >> 12) || !(count & 0xFFF) || count + 1024 >= c.guard ||
      psx_cycle_count + t.batch == c.checked_cycle)
    return false;
  psx_cycle_count += t.batch;
  t.batch = 0;
  t.limit = 0;
  if ((!charged && psx_cyc_deadline_reached()) || !idle || !psx_check_interrupts_quiet_count()) return false;
  *c.count = count;
  g_dirty_ram_insns_run++;
  *c.pump_mark = g_dirty_ram_insns_run;
  *budget = c.guard - count;
  return true;
}

// Whether block `b` runs whole from `at` now: it starts there (a lone transfer and its
// slot too: a loop's tail often is one), ends before `stop` (run_last; a block never
// leaves its page) and is ready (engine_block_ready).
static inline __attribute__((always_inline)) bool engine_block_enters(EngineBlock &b, uint32_t at, uint32_t stop,
                                                                      const PageFacts &f, const uint8_t *code) {
  return b.pc == at && b.count && (!stop || at + 4 * (b.count - 1u) <= run_last(at, stop)) &&
         engine_block_ready(b, f, code);
}

// The transfer callback's licence as the fast run holds it: none, granted, or granted
// with chain_clear found to hold (it then holds until the run calls anything).
enum Licence : uint8_t { kLicenceNone, kLicenceGranted, kLicenceClear };

static inline __attribute__((always_inline)) bool licence_clear(Licence &l, const InterpChain *chain) {
  if (l == kLicenceGranted) l = chain_clear(*chain) ? kLicenceClear : kLicenceNone;
  return l == kLicenceClear;
}

// Where the fast run stands: the next instruction, the last it may run in the page and
// the instructions run since it began or last went on.
struct RunPos {
  uint32_t at, last;
  uint64_t n;
};

// What engine_block_chain leaves to the fast run.
enum ChainEnd {
  kChainLeft,      // *bp ran *ran instructions from p.at and is not whole with its slot
  kChainTransfer,  // *bp ran whole with its slot, the transfer (at p.at, counted) went on to no block
  kChainOn,        // the run goes on at p.at, where no block enters
};

// What engine_block_quick leaves to engine_block_chain.
enum QuickEnd {
  kQuickBlock,     // *bp enters at p.at, nothing of it run
  kQuickAgain,     // as kQuickBlock, *bp having gone on to itself with its timing taken whole
  kQuickLeft,      // as kChainLeft (its steps replayed)
  kQuickTransfer,  // as kChainTransfer
  kQuickOn,        // as kChainOn
};

// The chain tier (interp_chain.cpp): runs block *bp (it enters at p.at) and, while each
// runs whole with its transfer's slot and the transfer goes on under the licence
// (chain_follow), the block at its target.
template <bool kInFunction>
ChainEnd engine_block_chain(EngineTime &time, CPUState *cpu, const PageFacts &f, const uint8_t *code, uint32_t stop,
                            const InterpChain *chain, Licence &licence, RunPos &p, uint64_t *budget, EngineBlock **bp,
                            uint32_t *ran, uint32_t *target, bool *done);

// The quick tier (interp_quick.cpp): the chain from a follow on with everything in locals,
// while each block ends with a transfer whose timing fits from the empty batch. kQuiet: as
// engine_exec's, each block's needs looked at as it is entered.
template <bool kInFunction, bool kQuiet>
QuickEnd engine_block_quick(EngineTime &t, CPUState *cpu, const PageFacts &f, const uint8_t *code, uint32_t stop,
                            const InterpChain &c, RunPos &p, uint64_t *budget, EngineBlock **bp, uint32_t *ran,
                            uint32_t *target, bool *done);
