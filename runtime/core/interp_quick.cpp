// The interpreter's quick tier: the chain of blocks from a follow on with guest time, the
// counts and the interrupt checks' counts all in locals, for blocks that end with a
// transfer and whose timing fits from the empty batch each follow leaves.
#include <algorithm>

#include "runtime/core/interp_chain.h"
#include "runtime/core/interp_threaded.h"

// The chain from a follow on, while each block ends with a transfer and its timing fits from
// the empty batch every follow leaves (the limit of a batch started then is at most 64
// cycles, and above the block's while the deadline is further away), it runs whole with
// its slot and its transfer is followed: what engine_block_run, engine_block_charge and
// chain_follow do for such a block, with guest time, the counts and the interrupt checks'
// counts in locals and the batch flushed with each charge, as the follow flushes it. The
// licence's clear part holds and the interrupt checks' tests but their count pass (the
// caller found them so, and nothing here calls out). A block it does not take is left as
// it found it. The blocks' effects are threaded code (interp_threaded.h), and what their
// entries and the follows test is worked out once per block or once per call.
template <bool kInFunction>
__attribute__((noinline)) QuickEnd engine_block_quick(EngineTime &t, CPUState *cpu, const PageFacts &f,
                                                      const uint8_t *code, uint32_t stop, const InterpChain &c,
                                                      RunPos &p, uint64_t *budget, EngineBlock **bp, uint32_t *ran,
                                                      uint32_t *target, bool *done) {
  PSX_THREADED_TABLE;
  EngineBlock *b = *bp;
  // What the blocks' fits and the follows test, worked out once: a fit fails once guest
  // time and its cycles reach time_stop (8 cycles short of the deadline; none: at once),
  // a follow declines at the poll's interrupt check (checks_stop), the cycle of the last
  // check, and a count that is a multiple of 4096 or within 1024 of the guard; below
  // count_stop (the next of those bounds) the count needs no closer look.
  const uint64_t deadline = psx_next_service_cycle, checked = c.checked_cycle;
  const uint64_t time_stop = deadline > 8 ? deadline - 8 : 0;
  const uint64_t guard_stop = c.guard > 1024 ? c.guard - 1024 : 0;
  const uint64_t stretch = g_interp_engine_stretch;
  const uint64_t count0 = *c.count, checks0 = g_psx_irq_fast_checks, checks_stop = checks0 + psx_tf_polls();
  uint64_t now = psx_cycle_count, count = count0, checks = checks0;
  uint64_t count_stop = std::min((count | 0xFFF) + 1, guard_stop);
  // The last word a block may hold (run_last's bound within this page; none: ~0), for
  // blocks that start at or before it.
  const uint32_t stop_last = stop && ((stop - 4) >> 12) == (p.at >> 12) ? stop - 4 : ~0u;
  // The effects and the scoreboard's charge in a local (held in registers), its gate known.
  EngineTime e{};
  e.gate = engine_gate(t, cpu);
  e.retire_quiet = t.retire_quiet;
  uint32_t to = *target, at = b->pc, counted = 0;
  bool slot = *done;
  QuickEnd result;
  for (;;) {
    if (!e.gate) __builtin_unreachable();
    const uint32_t cycles = b->cycles;
    const uint8_t *slack = cpu->load_slack;
    if (!(kInFunction ? b->quick_in_function : b->quick_from_empty) || !e.retire_quiet ||
        slack[cpu->load_slack_reg] || slack[0] || now + cycles >= time_stop) {
      result = kQuickBlock;
      break;
    }
    const uint32_t base = b->pc, body = b->count - 2u;
    const EngineInsn *const first = b->insn;
    const EngineInsn *d = first;
    uint32_t i;
    at = base + 4 * body;
    PSX_THREADED_BODY
  threaded_left:
    // The body's instruction or the transfer declined (their count), or the slot (the
    // whole block, the slot not done).
    i = (uint32_t)(d - first);
    if (i == body + 1u) {
      slot = false;
      i = b->count;
    }
    goto left;
  threaded_end:
    slot = true;
    engine_block_charge_scoreboard(e, cpu, *b);
    now += cycles;
    cpu->pc = to;
    {
      const uint64_t next = count + body + 1u;
      if (c.owned_at(to) != to || ((to ^ at) >> 12) || now == checked || checks == checks_stop ||
          (next >= count_stop && (!(next & 0xFFF) || next >= guard_stop))) {
        counted = body + 1u;
        p.n = counted;
        result = kQuickTransfer;
        break;
      }
      if (next >= count_stop) count_stop = std::min((next | 0xFFF) + 1, guard_stop);
      count = next;
    }
    checks++;
    at = to;
    if (to == b->pc) {
      result = kQuickAgain;
      break;
    }
    b = engine_block_at(to);
    if (b->pc != to || !b->count || (to <= stop_last && b->pc + 4u * (b->count - 1u) > stop_last) ||
        (b->ready_in != stretch && !engine_block_ready(*b, f, code))) {
      result = kQuickOn;
      break;
    }
    continue;
  left:
    // As engine_block_run leaves a block its fit took whole and that was left early.
    at = b->pc;
    t.gate = e.gate;
    t.retire_quiet = e.retire_quiet;
    psx_cycle_count = now;
    t.in_function = kInFunction;
    if (!kInFunction && !b->loads) t.limit = psx_cyc_batch_limit_now();
    engine_block_replay(t, cpu, *b, i, &to);
    e.retire_quiet = t.retire_quiet;
    now = psx_cycle_count;
    *ran = i;
    result = kQuickLeft;
    break;
  }
  // The follows each counted the block's body and transfer, then its slot, the quiet
  // interrupt check and the pump mark at the new total.
  const uint64_t follows = checks - checks0, total = g_dirty_ram_insns_run + (count - count0) + follows;
  t.gate = e.gate;
  t.retire_quiet = e.retire_quiet;
  psx_cycle_count = now;
  g_dirty_ram_insns_run = total + counted;
  g_psx_irq_fast_checks = checks;
  g_psx_irq_quiet_checks += follows;
  *c.count = count;
  if (follows) *c.pump_mark = total;
  *budget = c.guard - count;
  p.at = at;
  p.last = run_last(at, stop);
  *bp = b;
  *target = to;
  *done = slot;
  return result;
}

template QuickEnd engine_block_quick<true>(EngineTime &, CPUState *, const PageFacts &, const uint8_t *, uint32_t,
                                           const InterpChain &, RunPos &, uint64_t *, EngineBlock **, uint32_t *,
                                           uint32_t *, bool *);
template QuickEnd engine_block_quick<false>(EngineTime &, CPUState *, const PageFacts &, const uint8_t *, uint32_t,
                                            const InterpChain &, RunPos &, uint64_t *, EngineBlock **, uint32_t *,
                                            uint32_t *, bool *);
