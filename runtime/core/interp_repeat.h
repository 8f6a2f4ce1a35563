// The interpreter's repeat tier: a block that goes on to its own start, run pass after
// pass with its effects alone and its timing charged whole, the follows' counts and
// checks worked out ahead. Only the chain tier (interp_chain.cpp) runs it.
#pragma once
#include <algorithm>
#include <cstdint>

#include "runtime/core/interp_chain.h"

// What engine_block_repeat leaves to engine_block_run: the pass it would not start.
constexpr uint32_t kPassNotRun = ~0u;

// The passes of engine_block_repeat (interp_repeat.cpp): block `b` (it has a transfer)
// again while fewer than `limit` passes ran, the count after the next (`next`, rising by
// `step`) is no multiple of 4096 and the pass ran whole with its slot and went on to its
// start. Effects alone, in `e` (its gate known). The passes that went on; *last gets the
// last pass's result as engine_block_pass gives it (kPassNotRun: none ran), *target and
// *slot_done its transfer's. kQuiet: as engine_exec's (the block's precise-geometry needs
// met, see engine_block_pgxp_quiet).
template <bool kQuiet>
uint64_t engine_repeat_passes(EngineTime &e, CPUState *cpu, const EngineBlock &b, uint64_t limit, uint64_t next,
                              uint32_t step, uint32_t *last, uint32_t *target, bool *slot_done);

// Block `b`, which goes on to its own start, again and again after chain_follow took
// that transfer with the block's timing taken whole: guest time's batch is then empty
// and the scoreboard as the charge left it, so a pass whose timing fits writes the same
// scoreboard again. Each pass runs the effects alone and charges
// the cycles; while it goes on to its start, the checks of the follow after it are known
// to pass (the target is the one just followed, nothing here can change the licence or
// raise an interrupt, and the fit leaves the deadline unreached) but for the counts and
// the cycle of the last interrupt check, which are worked out ahead (the counts kept in
// locals until the end). Returns, as engine_block_run does, the instructions the last
// pass ran (its timing taken whole when *charged; a pass left early has its steps
// replayed), or kPassNotRun when the next pass is left to engine_block_run (nothing
// changed since the last). kQuiet: as engine_repeat_passes.
template <bool kQuiet>
static inline __attribute__((always_inline)) uint32_t engine_block_repeat(EngineTime &t, CPUState *cpu,
                                                                          const InterpChain &c, const EngineBlock &b,
                                                                          uint64_t *budget, uint32_t *target,
                                                                          bool *slot_done, bool *charged) {
  // Its timing fits now, from the scoreboard its charge left: then the same charge
  // leaves the same again, and only guest time decides whether it fits (the limit).
  const uint32_t batch_limit = t.limit;
  const bool fits = engine_block_timing_fits(t, cpu, b);
  t.limit = batch_limit;
  if (!fits) return kPassNotRun;
  const uint64_t deadline = psx_next_service_cycle, start = psx_cycle_count;
  const uint32_t cycles = b.before + b.after, step = b.count - 1u;  // body and transfer: counted by the follow
  uint64_t count = *c.count, insns = g_dirty_ram_insns_run;
  // The passes whose fit leaves the deadline 8 cycles away, whose follow finds the guard
  // more than 1024 instructions away, and whose quiet check comes before the polls.
  if (deadline == 0 || deadline <= start + 8 + cycles || c.guard <= count + 1024 + step) return kPassNotRun;
  uint64_t limit = psx_tf_polls();
  limit = std::min(limit, (deadline - start - 9) / cycles);
  limit = std::min(limit, (c.guard - count - 1025) / step);
  // A follow declines at the cycle of the last interrupt check; that is behind us unless
  // guest time was set back (a state loaded): then the passes stop short of it.
  if (c.checked_cycle > start) limit = std::min(limit, (c.checked_cycle - start - 1) / cycles);
  uint32_t i = kPassNotRun;
  // The passes keep their few values in locals (`e` too), and so in registers.
  EngineTime e{};
  e.gate = engine_gate(t, cpu);
  const uint64_t passes = engine_repeat_passes<kQuiet>(e, cpu, b, limit, count + step, step, &i, target, slot_done);
  t.gate = e.gate;
  count += passes * step;
  insns += passes * b.count;
  psx_cycle_count = start + passes * cycles;
  g_psx_irq_fast_checks += passes;
  g_psx_irq_quiet_checks += passes;
  *c.count = count;
  g_dirty_ram_insns_run = insns;
  *c.pump_mark = insns;
  *budget = c.guard - count;
  *charged = false;
  if (i == kPassNotRun || (i == b.count && *slot_done && *target == b.pc)) return kPassNotRun;
  // The last pass, as engine_block_run takes it once its timing fits: that holds (see
  // limit), and is asked for what it sets (the batch's limit).
  (void)engine_block_timing_fits(t, cpu, b);
  if (i == b.count && *slot_done) {
    engine_block_charge(t, cpu, b);
    *charged = true;
  } else {
    engine_block_replay(t, cpu, b, i, target);
  }
  return i;
}
