// The chain tier's run (interp_chain.h): a block, then the blocks its followed transfers
// reach, handing a self-loop to the repeat tier and a quiet stretch to the quick tier.
#include "runtime/core/interp_chain.h"
#include "runtime/core/interp_repeat.h"

uint64_t g_interp_block_chains = 0;

// Runs block *bp (it enters at p.at) and, while each runs whole with its transfer's slot
// and the transfer goes on under the licence (chain_follow), the block at its target:
// the fast run's bookkeeping for the blocks it chains done here, with guest time in
// locals. Nothing here calls out, so the licence's clear part holds throughout.
template <bool kInFunction>
__attribute__((noinline)) ChainEnd engine_block_chain(EngineTime &time, CPUState *cpu, const PageFacts &f,
                                                             const uint8_t *code, uint32_t stop,
                                                             const InterpChain *chain, Licence &licence, RunPos &p,
                                                             uint64_t *budget, EngineBlock **bp, uint32_t *ran,
                                                             uint32_t *target, bool *done) {
  g_interp_block_chains++;
  EngineTime t = time;
  EngineBlock *b = *bp;
  uint32_t to = 0;
  bool slot = false, charged = false, again = false;  // again: b went on to itself, charged whole
  const bool idle = psx_check_interrupts_idle(cpu);   // nothing here calls out: it holds throughout
  // The repeat and quick tiers run effects without the hooks, but for quiet passes (see
  // engine_block_pass_for): a block the hooks follow goes through engine_block_run (the
  // quick tier takes no block with a cull site: EngineBlock::quick_*).
  ChainEnd end;
  for (;;) {
    uint32_t i = kPassNotRun;
    if (again) {
      const EnginePass pass = engine_block_pass_for(t, *b);
      if (pass == kPassBare) i = engine_block_repeat<false>(t, cpu, *chain, *b, budget, &to, &slot, &charged);
      else if (pass == kPassQuiet) i = engine_block_repeat<true>(t, cpu, *chain, *b, budget, &to, &slot, &charged);
    }
    if (i == kPassNotRun) i = engine_block_run<kInFunction>(t, cpu, *b, &to, &slot, &charged);
    if (i != b->count || !b->transfer || !slot) {
      *ran = i;
      end = kChainLeft;
      break;
    }
    // The body and the transfer are counted; the slot as the decoder's would be.
    const uint32_t body = b->count - 2u;
    p.n += body + 1u;
    g_dirty_ram_insns_run += body + 1u;
    p.at += 4 * body;
    cpu->pc = to;
    if (!licence_clear(licence, chain) || !chain_follow(*chain, t, p.at, to, p.n, budget, idle, charged)) {
      end = kChainTransfer;
      break;
    }
    p.n = 0;
    // A block that goes on to itself enters again: its start, its last word's bound and
    // its readiness are the ones it entered with, and nothing here changes them.
    again = to == b->pc && charged;
    if (to == b->pc) {
      p.at = to;
      continue;
    }
    p.at = to;
    p.last = run_last(to, stop);
    b = engine_block_at(to);
    if (!engine_block_enters(*b, to, stop, f, code)) {
      end = kChainOn;
      break;
    }
    if (!idle || (t.precise && !engine_block_pgxp_quiet(*b))) continue;
    const QuickEnd quick =
        !t.precise ? engine_block_quick<kInFunction, false>(t, cpu, f, code, stop, *chain, p, budget, &b, ran, &to, &slot)
                   : engine_block_quick<kInFunction, true>(t, cpu, f, code, stop, *chain, p, budget, &b, ran, &to, &slot);
    if (quick == kQuickBlock || quick == kQuickAgain) {
      again = quick == kQuickAgain;
      continue;
    }
    end = quick == kQuickLeft ? kChainLeft : quick == kQuickTransfer ? kChainTransfer : kChainOn;
    break;
  }
  *bp = b;
  *target = to;
  *done = slot;
  time = t;
  return end;
}

template ChainEnd engine_block_chain<true>(EngineTime &, CPUState *, const PageFacts &, const uint8_t *, uint32_t,
                                           const InterpChain *, Licence &, RunPos &, uint64_t *, EngineBlock **,
                                           uint32_t *, uint32_t *, bool *);
template ChainEnd engine_block_chain<false>(EngineTime &, CPUState *, const PageFacts &, const uint8_t *, uint32_t,
                                            const InterpChain *, Licence &, RunPos &, uint64_t *, EngineBlock **,
                                            uint32_t *, uint32_t *, bool *);
