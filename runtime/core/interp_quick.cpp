// The interpreter's quick tier: the chain of blocks from a follow on with guest time, the
// counts and the interrupt checks' counts all in locals, for blocks that end with a
// transfer and whose timing fits from the empty batch each follow leaves.
#include <algorithm>

#include "runtime/core/interp_chain.h"
#include "runtime/core/interp_threaded.h"

// The quick tier's calls, counted: a block's links (EngineBlock::links) hold in the call
// that made them. When the count wraps every link is forgotten.
static struct {
  uint32_t call;
} s_quick;

static __attribute__((noinline)) void interp_quick_links_forget() {
  for (EngineBlock &b : g_interp_blocks) b.links[0] = b.links[1] = EngineBlock::Link{};
}

// The chain from a follow on, while each block ends with a transfer and its timing fits from
// the empty batch every follow leaves (the limit of a batch started then is at most 64
// cycles, and above the block's while the deadline is further away), it runs whole with
// its slot and its transfer is followed: what engine_block_run, engine_block_charge and
// chain_follow do for such a block, with guest time, the counts and the interrupt checks'
// counts in locals and the batch flushed with each charge, as the follow flushes it. The
// licence's clear part holds and the interrupt checks' tests but their count pass (the
// caller found them so, and nothing here calls out). A block it does not take is left as
// it found it. The blocks' effects are threaded code (interp_threaded.h); what their
// entries and the follows test is worked out once per block, per call or per link.
// kThreadedQuiet: precise geometry's reports alone follow; a block whose needs are not met
// (engine_block_pgxp_quiet) is not taken.
template <bool kInFunction, bool kThreadedQuiet>
__attribute__((noinline)) QuickEnd engine_block_quick(EngineTime &t, CPUState *cpu, const PageFacts &f,
                                                      const uint8_t *code, uint32_t stop, const InterpChain &c,
                                                      RunPos &p, uint64_t *budget, EngineBlock **bp, uint32_t *ran,
                                                      uint32_t *target, bool *done) {
  PSX_THREADED_TABLE;
  EngineBlock *b = *bp;
  if (!++s_quick.call) {
    interp_quick_links_forget();
    s_quick.call = 1;
  }
  const uint64_t call = (uint64_t)s_quick.call << 32;
  // What the blocks' fits and the follows test, worked out once: a fit fails once guest
  // time and its cycles reach time_stop (8 cycles short of the deadline; none: at once),
  // a follow declines at the poll's interrupt check (checks_stop), the cycle of the last
  // check, and a count that is a multiple of 4096 or within 1024 of the guard; below
  // count_stop (the next of those bounds) the count needs no closer look, and follows
  // before the `safe`-th interrupt check need neither that nor the poll's (each adds at
  // most kBlockMax - 1 to the count).
  const uint64_t deadline = psx_next_service_cycle, checked = c.checked_cycle;
  const uint64_t time_stop = deadline > 8 ? deadline - 8 : 0;
  const uint64_t guard_stop = c.guard > 1024 ? c.guard - 1024 : 0;
  const uint64_t stretch = g_interp_engine_stretch;
  const uint64_t count0 = *c.count, checks0 = g_psx_irq_fast_checks, checks_stop = checks0 + psx_tf_polls();
  uint64_t now = psx_cycle_count, count = count0, checks = checks0;
  uint64_t count_stop = std::min((count | 0xFFF) + 1, guard_stop);
  const auto safe_from = [&]() __attribute__((always_inline)) {
    return checks + std::min(checks_stop - checks, (count_stop - count - 1) / (kBlockMax - 1));
  };
  uint64_t safe = count_stop > count ? safe_from() : checks;
  // The last word a block may hold (run_last's bound within this page; none: ~0), for
  // blocks that start at or before it.
  const uint32_t stop_last = stop && ((stop - 4) >> 12) == (p.at >> 12) ? stop - 4 : ~0u;
  // The effects and the scoreboard's charge in a local (held in registers), its gate known.
  EngineTime e{};
  e.gate = engine_gate(t, cpu);
  e.retire_quiet = t.retire_quiet;
  uint32_t to = *target, at = b->pc, counted = 0, i = 0;
  bool clear = false;  // the last block's charge left the scoreboard as the fit wants it
  QuickEnd result;
  for (;;) {
    if (!(kInFunction ? b->quick_in_function : b->quick_from_empty) ||
        (!clear && (!e.retire_quiet || cpu->load_slack[cpu->load_slack_reg] || cpu->load_slack[0]))) {
      result = kQuickBlock;
      break;
    }
  fits:  // a link that fits (EngineBlock::Link::fits) comes here
    if (!e.gate) __builtin_unreachable();
    if (now + b->cycles >= time_stop || (kThreadedQuiet && !engine_block_pgxp_quiet(*b))) {
      result = kQuickBlock;
      break;
    }
    {
      const uint32_t base = b->pc, body = b->count - 2u;
      const EngineInsn *const first = b->insn;
      const EngineInsn *d = first;
      at = base + 4 * body;
      PSX_THREADED_BODY
    threaded_left:
      // The body's instruction or the transfer declined (their count), or the slot (the
      // whole block, the slot not done).
      i = (uint32_t)(d - first);
      if (i == body + 1u) i = b->count;
      goto left;
    threaded_end:
      engine_block_charge_scoreboard(e, cpu, *b);
      clear = b->clear_after;
      now += b->cycles;
      EngineBlock::Link &link = b->links[to == at + 8];
      const bool linked = link.key == (call | to);
      const uint64_t next = count + body + 1u;
      if ((!linked && (c.owned_at(to) != to || ((to ^ at) >> 12))) || now == checked ||
          (checks >= safe &&
           (checks == checks_stop || (next >= count_stop && (!(next & 0xFFF) || next >= guard_stop))))) {
        counted = body + 1u;
        p.n = counted;
        result = kQuickTransfer;
        break;
      }
      const bool recount = checks >= safe;
      if (next >= count_stop) count_stop = std::min((next | 0xFFF) + 1, guard_stop);
      count = next;
      checks++;
      if (recount) safe = safe_from();
      at = to;
      if (to == b->pc) {
        result = kQuickAgain;
        break;
      }
      if (linked) {
        const bool fit = link.fits;
        b = link.block;
        if (fit) goto fits;
        continue;
      }
      EngineBlock *n = engine_block_at(to);
      if (n->pc != to || !n->count || (to <= stop_last && n->pc + 4u * (n->count - 1u) > stop_last) ||
          (n->ready_in != stretch && !engine_block_ready(*n, f, code))) {
        b = n;
        result = kQuickOn;
        break;
      }
      link = EngineBlock::Link{call | to, n, clear && (kInFunction ? n->quick_in_function : n->quick_from_empty)};
      b = n;
      continue;
    }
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
  // interrupt check and the pump mark at the new total; the program counter stands
  // where the last block that ran whole went (the block a follow reached starts there).
  const uint64_t follows = checks - checks0, total = g_dirty_ram_insns_run + (count - count0) + follows;
  if (result == kQuickTransfer) cpu->pc = to;
  else if (follows) cpu->pc = at;
  // Whether the engine ran the slot: the left block's when it was left at its slot, else
  // the last block's that ran whole (every one did).
  if (result == kQuickLeft && i == b->count) *done = false;
  else if (result != kQuickBlock || follows) *done = true;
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
  return result;
}

#define PSX_QUICK_INSTANCE(kInFunction, kQuiet)                                                                  \
  template QuickEnd engine_block_quick<kInFunction, kQuiet>(EngineTime &, CPUState *, const PageFacts &,             \
                                                            const uint8_t *, uint32_t, const InterpChain &, RunPos &, \
                                                            uint64_t *, EngineBlock **, uint32_t *, uint32_t *, bool *);
PSX_QUICK_INSTANCE(true, false)
PSX_QUICK_INSTANCE(false, false)
PSX_QUICK_INSTANCE(true, true)
PSX_QUICK_INSTANCE(false, true)
