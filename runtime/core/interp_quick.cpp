// The interpreter's quick tier: the chain of blocks from a follow on with guest time, the
// counts and the interrupt checks' counts all in locals, for blocks that end with a
// transfer and whose timing fits from the empty batch each follow leaves.
#include "runtime/core/interp_chain.h"

// the empty batch every follow leaves (the limit of a batch started then is at most 64
// cycles, and above the block's while the deadline is further away), it runs whole with
// its slot and its transfer is followed: what engine_block_run, engine_block_charge and
// chain_follow do for such a block, with guest time, the counts and the interrupt checks'
// counts in locals and the batch flushed with each charge, as the follow flushes it. The
// licence's clear part holds and the interrupt checks' tests but their count pass (the
// caller found them so, and nothing here calls out). A block it does not take is left as
// it found it.
template <bool kInFunction>
__attribute__((noinline)) QuickEnd engine_block_quick(EngineTime &t, CPUState *cpu, const PageFacts &f,
                                                             const uint8_t *code, uint32_t stop, const InterpChain &c,
                                                             RunPos &p, uint64_t *budget, EngineBlock **bp,
                                                             uint32_t *ran, uint32_t *target, bool *done) {
  EngineBlock *b = *bp;
  const uint64_t deadline = psx_next_service_cycle, guard = c.guard, checked = c.checked_cycle;
  uint64_t now = psx_cycle_count, count = *c.count, insns = g_dirty_ram_insns_run, mark = *c.pump_mark;
  uint64_t checks = g_psx_irq_fast_checks, quiet = g_psx_irq_quiet_checks;
  uint32_t to = *target, at = p.at;
  bool slot = *done;
  QuickEnd end;
  for (;;) {
    const uint32_t cycles = b->before + b->after;
    const uint8_t *slack = cpu->load_slack;
    if (!b->transfer || !(kInFunction ? b->timed : b->timed_from_empty) || !t.retire_quiet ||
        slack[cpu->load_slack_reg] || slack[0] || now + cycles + 8 >= deadline) {
      end = kQuickBlock;
      break;
    }
    const uint32_t i = engine_block_pass<kModeEffect>(t, cpu, *b, &to, &slot);
    if (i != b->count || !slot) {
      // As engine_block_run leaves a block its fit took whole and that was left early.
      psx_cycle_count = now;
      t.in_function = kInFunction;
      if (!kInFunction && !b->loads) t.limit = psx_cyc_batch_limit_now();
      engine_block_replay(t, cpu, *b, i, &to);
      now = psx_cycle_count;
      *ran = i;
      end = kQuickLeft;
      break;
    }
    engine_block_charge_scoreboard(t, cpu, *b);
    now += cycles;
    const uint32_t body = b->count - 2u;
    insns += body + 1u;
    at += 4 * body;
    cpu->pc = to;
    const uint64_t next = count + body + 1u;
    if (c.owned_at(to) != to || ((to ^ at) >> 12) || !(next & 0xFFF) || next + 1024 >= guard || now == checked ||
        psx_check_interrupts_poll_due(checks)) {
      p.n = body + 1u;
      end = kQuickTransfer;
      break;
    }
    count = next;
    mark = ++insns;
    checks++;
    quiet++;
    at = to;
    if (to == b->pc) {
      end = kQuickAgain;
      break;
    }
    b = engine_block_at(to);
    if (!engine_block_enters(*b, to, stop, f, code)) {
      end = kQuickOn;
      break;
    }
  }
  psx_cycle_count = now;
  g_dirty_ram_insns_run = insns;
  g_psx_irq_fast_checks = checks;
  g_psx_irq_quiet_checks = quiet;
  *c.count = count;
  *c.pump_mark = mark;
  *budget = guard - count;
  p.at = at;
  p.last = run_last(at, stop);
  *bp = b;
  *target = to;
  *done = slot;
  return end;
}

template QuickEnd engine_block_quick<true>(EngineTime &, CPUState *, const PageFacts &, const uint8_t *, uint32_t,
                                           const InterpChain &, RunPos &, uint64_t *, EngineBlock **, uint32_t *,
                                           uint32_t *, bool *);
template QuickEnd engine_block_quick<false>(EngineTime &, CPUState *, const PageFacts &, const uint8_t *, uint32_t,
                                            const InterpChain &, RunPos &, uint64_t *, EngineBlock **, uint32_t *,
                                            uint32_t *, bool *);
