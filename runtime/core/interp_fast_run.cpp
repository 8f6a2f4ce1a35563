// The interpreter's fast run: game code in one RAM page, each instruction offered to the
// tiers from the top (a block, its chain, the engine one by one) and what they decline
// run by the decoder, with the caller's transfer bookkeeping in between.
#include "runtime/core/interp_chain.h"

// The fast run: game code in a RAM page, a budget no page can use up, time plain and no
// delayed load pending. Each instruction goes to the engine first: in a block (see
// EngineBlock) when one runs whole from there, else one by one (engine_exec; branches, J
// and JR here, their delay slots like any other instruction) with the bookkeeping the
// general part below does; the general part (the decoder) takes what the engine declines.
// Transfers within the page that the caller's bookkeeping lets go on are followed.
int interp_run_fast(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
                    uint32_t *next_pc_out, uint64_t *count, PageFacts f, const uint8_t *code, uint32_t last,
                    InterpTransferFn on_transfer, void *ctx, const InterpChain *chain) {
  uint32_t at = *pc, w = 0, next = at + 4;
  uint64_t n = 0;
  int r;
  // Plain instructions are marked as executed in stretches, and the cache is looked up
  // only where a hit is not certain: the run's first word, each new line, and after an
  // instruction that may have changed the tags.
  uint32_t mark_from = at, mark_to = at - 4;
  bool look_up = true;
  bool try_block = true;  // `at` may start a block
  EngineTime t{};
  engine_enter(t, cpu);
  uint32_t target = 0;
  bool done = false;      // the engine ran the transfer's slot
  Licence licence = kLicenceNone;  // the callback granted `chain` and the run has called nothing since
  // One instruction in the engine, with the hooks when they follow (t.hooks).
  const auto run = [&](uint32_t pc, const EngineInsn &d) __attribute__((always_inline)) {
    return t.hooks ? engine_exec<kModeRun, true>(t, cpu, pc, d) : engine_exec<kModeRun>(t, cpu, pc, d);
  };
  const auto transfer = [&](uint32_t pc, const EngineInsn &d) __attribute__((always_inline)) {
    return t.hooks ? engine_transfer<kModeRun, true>(t, cpu, pc, d, &target)
                   : engine_transfer<kModeRun>(t, cpu, pc, d, &target);
  };
  // The run goes on at `to`, in its page, as from its start.
  const auto go_on = [&](uint32_t to) __attribute__((always_inline)) {
    at = to;
    last = run_last(at, stop);
    n = 0;
    mark_from = at;
    mark_to = at - 4;
    look_up = true;
  };
  for (;;) {
    next = at + 4;
    if (t.active && try_block) {
      EngineBlock *b = engine_block_at(at);
      if (b->pc != at && (!f.in_ram || executed_before(at))) engine_block_build(*b, at, code);
      if (engine_block_enters(*b, at, stop, f, code)) {
        if (f.in_ram) mark_range(mark_from, mark_to);
        RunPos p{at, last, n};
        uint32_t ran = 0;
        const ChainEnd end = t.in_function ? engine_block_chain<true>(t, cpu, f, code, stop, chain, licence, p, &budget,
                                                                      &b, &ran, &target, &done)
                                           : engine_block_chain<false>(t, cpu, f, code, stop, chain, licence, p,
                                                                       &budget, &b, &ran, &target, &done);
        at = p.at;
        last = p.last;
        n = p.n;
        mark_from = at;
        mark_to = at - 4;
        look_up = true;
        if (end == kChainOn) continue;
        const uint32_t body = b->count - (b->transfer ? 2u : 0u);
        if (end == kChainTransfer) {
          next = at + 4;
          w = b->insn[body].word;
          r = 1;
          goto transfer;
        }
        const uint32_t plain = ran < body ? ran : body;
        n += plain;
        g_dirty_ram_insns_run += plain;  // less the run's last, below
        at += 4 * plain;
        next = at + 4;
        mark_from = at;
        mark_to = at - 4;
        if (ran < body || (b->transfer && ran == body)) {  // one by one from here
          try_block = false;
          continue;
        }
        if (b->transfer) {
          w = b->insn[body].word;
          goto slot_ran;
        }
        if (at - 4 == last) {
          g_dirty_ram_insns_run--;
          at -= 4;
          w = b->insn[body - 1].word;
          next = at + 4;
          r = 0;
          break;
        }
        continue;
      }
    }
    try_block = true;
    __builtin_memcpy(&w, code + (at & 0xFFC), 4);
    if (t.active) {
      const EngineInsn &d = engine_insn(at, w);
      const uint8_t kind = d.kind;
      if (kind == kEngineNone) goto general;
      if (kind < kSb) {  // plain
        if ((f.icache && (look_up || (at & 0xF) == 0) && g_psx_icache_tv[(at & 0xFFC) >> 2] != at) ||
            run(at, d) == kEngineDecline)
          goto general;
        look_up = false;
        mark_to = at;
        n++;
        if (at == last) {
          r = 0;
          break;
        }
        g_dirty_ram_insns_run++;  // the caller counts the last one
        at = next;
        continue;
      }
      // Stores and transfers are marked and looked up one by one, as the decoder does.
      if (f.in_ram) mark_range(mark_from, mark_to);
      mark_from = at + 4;
      look_up = true;
      if (f.icache && g_psx_icache_tv[(at & 0xFFC) >> 2] != at) goto general;
      if (f.in_ram) mark_executed(at);
      if (kind < kBranch) {
        if (run(at, d) == kEngineDecline) goto general;
        n++;
        if (at == last) {
          r = 0;
          break;
        }
        g_dirty_ram_insns_run++;
        at = next;
        continue;
      }
      // A transfer: its step, then the delay slot here when the engine takes it (marked and
      // looked up as the decoder does), else by the decoder.
      if (!transfer(at, d)) goto general;
      const uint32_t slot_pc = at + 4;
      done = false;
      if (slot_pc & 0xFFF) {
        uint32_t sw;
        __builtin_memcpy(&sw, code + (slot_pc & 0xFFC), 4);
        if (!is_control_transfer(sw) && !(f.icache && g_psx_icache_tv[(slot_pc & 0xFFC) >> 2] != slot_pc)) {
          if (f.in_ram) mark_executed(slot_pc);
          done = run(slot_pc, engine_insn(slot_pc, sw)) == kEngineDone;
        }
      }
      goto slot_ran;
    }
    goto general;
  slot_ran:
    n++;
    r = 1;
    if (done) {
      g_dirty_ram_insns_run++;
      cpu->pc = target;
      if (licence_clear(licence, chain) &&
          chain_follow(*chain, t, at, target, n, &budget, psx_check_interrupts_idle(cpu), false)) {
        go_on(target);
        continue;
      }
    } else {
      engine_leave(t);
      if (delay_slot(cpu, at, f)) slot_fault(cpu, at);
      else cpu->pc = target;
    }
    goto transfer;
  general:
    n++;
    licence = kLicenceNone;
    if (is_plain(w)) {
      if (f.icache && (look_up || (at & 0xF) == 0) && g_psx_icache_tv[(at & 0xFFC) >> 2] != at) {
        engine_leave(t);
        psx_icache_fetch_miss(cpu, at);
        engine_enter(t, cpu);
      }
      look_up = false;
      mark_to = at;
      engine_leave(t);
      uint32_t plain_next;  // always at + 4
      r = interp_decode_game<true>(cpu, at, w, &plain_next, f);
      engine_enter(t, cpu);
      if (r || at == last) break;
      g_dirty_ram_insns_run++;
      at = next;
      continue;
    }
    if (f.in_ram) mark_range(mark_from, mark_to);
    mark_from = at + 4;
    look_up = true;
    engine_leave(t);
    r = interp_decode_game<false>(cpu, at, w, &next, f);
  transfer:
    if (r == 1 && on_transfer) {
      engine_leave(t);
      licence = kLicenceNone;
      const InterpTransfer outcome = on_transfer(ctx, cpu, n, w, &budget);
      if (outcome == kInterpTransferEnd) {
        r = kInterpRunHandled;
        break;
      }
      if (outcome == kInterpTransferGoOn) {
        // Within the page (and still fast) the run goes on at the target; anywhere else
        // the caller takes it from there.
        const uint32_t to = cpu->pc;
        if (((to ^ at) >> 12) || (to & 3) || budget <= 1024) {
          r = kInterpRunHandled;
          break;
        }
        refresh_facts(f);  // the page is the same
        if (f.mods) {
          r = kInterpRunHandled;
          break;
        }
        go_on(to);
        engine_enter(t, cpu);
        licence = chain ? kLicenceGranted : kLicenceNone;
        continue;
      }
    }
    engine_enter(t, cpu);
    // Unsupported instructions always answer 1, so a 0 needs no further look.
    if (r || (w & 0xFFE0F000u) == 0x40806000u || next == stop || ((next ^ at) >> 12) || n >= budget) break;
    g_dirty_ram_insns_run++;  // the caller counts the last one
    at = next;
  }
  engine_leave(t);
  if (f.in_ram) mark_range(mark_from, mark_to);
  *pc = at;
  *word = w;
  *next_pc_out = next;
  *count = n;
  return r;
}
