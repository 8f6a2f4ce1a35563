// The block tier's out-of-line half (interp_blocks.h): the block table, building a
// block, working out its timing from two scratch passes, and its effects-only loop.
#include "runtime/core/interp_blocks.h"

#include <cstddef>

EngineBlock g_interp_blocks[kBlockPlaces];

// A block's charge writes the scoreboard's tail (EngineBlock::keep_tail) as one word.
static_assert(offsetof(CPUState, load_slack_reg) == offsetof(CPUState, load_slack) + 33 &&
              offsetof(CPUState, load_last_reg) == offsetof(CPUState, load_slack) + 34 &&
              offsetof(CPUState, load_pending_reg) == offsetof(CPUState, load_slack) + 35 &&
              offsetof(CPUState, load_pending_latency) == offsetof(CPUState, load_slack) + 36 &&
              sizeof(CPUState::load_pending_latency) == 4);

// The scoreboard pass over the block's instructions on a scratch state with no load
// pending, no credit, and `fill` in every entry it must not read (and as the pending
// latency): *before gets the cycles up to its last load.
static uint32_t engine_block_score(const EngineBlock &b, CPUState &s, uint8_t fill, uint32_t *before, bool *quiet) {
  memset(s.load_slack, fill, sizeof s.load_slack);
  s.load_slack[0] = 0;
  s.load_slack_reg = 0;
  s.load_last_reg = 32;
  s.load_pending_reg = 32;
  s.load_pending_latency = fill;
  EngineTime t{};
  t.retire_quiet = true;
  *before = 0;
  uint32_t target;
  for (uint32_t i = 0, at = b.pc; i < b.count; i++, at += 4) {
    const EngineInsn &d = b.insn[i];
    if (d.kind >= kBranch) engine_transfer<kModeScore>(t, &s, at, d, &target);
    else engine_exec<kModeScore>(t, &s, at, d);
    if (d.kind >= kLb && d.kind <= kLwr) *before = t.batch;
  }
  *quiet = t.retire_quiet;
  return t.batch;
}

// Works out the block's timing (see EngineBlock): two passes whose scratch states differ in
// everything the block should not read must agree; what they leave alike is what it wrote.
static __attribute__((noinline)) void engine_block_time(EngineBlock &b) {
  static CPUState s[2];
  const uint8_t fill[2] = {0xA5, 0x5A};
  uint32_t total[2], before[2];
  bool quiet[2];
  for (int k = 0; k < 2; k++) total[k] = engine_block_score(b, s[k], fill[k], &before[k], &quiet[k]);
  b.timed = b.timed_from_empty = false;
  b.loads = b.memory = false;
  for (uint32_t i = 0; i < b.count; i++) {
    b.loads |= b.insn[i].kind >= kLb && b.insn[i].kind <= kLwr;
    b.memory |= b.insn[i].kind >= kLb && b.insn[i].kind <= kSw;
  }
  if (total[0] != total[1] || before[0] != before[1] || quiet[0] != quiet[1] ||
      s[0].load_last_reg != s[1].load_last_reg || s[0].load_pending_reg != s[1].load_pending_reg)
    return;
  // A block with loads ends with the latency and slack register of its own loads.
  if (b.loads && (s[0].load_pending_latency != s[1].load_pending_latency || s[0].load_slack_reg != s[1].load_slack_reg ||
                  s[0].load_pending_latency > 0xFF))
    return;
  memset(b.keep, 0, sizeof b.keep);
  memset(b.put, 0, sizeof b.put);
  uint8_t keep_tail[8] = {}, put_tail[8] = {};
  for (uint32_t r = 0; r < 33; r++) {
    const uint8_t v0 = s[0].load_slack[r], v1 = s[1].load_slack[r];
    const bool untouched = r != 0 && v0 == fill[0] && v1 == fill[1];
    if (!untouched && v0 != v1) return;
    uint8_t *keep = r == 32 ? keep_tail : &b.keep[r], *put = r == 32 ? put_tail : &b.put[r];
    if (untouched) *keep = 0xFF;
    else *put = v0;
  }
  b.quiet_after = quiet[0];
  b.last_reg = s[0].load_last_reg;
  b.slack_reg = s[0].load_slack_reg;
  b.latency = (uint8_t)s[0].load_pending_latency;
  b.pending_reg = s[0].load_pending_reg;
  // The registers are written; the slack register and latency only by a block's loads.
  put_tail[2] = b.last_reg;
  put_tail[3] = b.pending_reg;
  if (b.loads) {
    const uint32_t latency = b.latency;
    put_tail[1] = b.slack_reg;
    __builtin_memcpy(&put_tail[4], &latency, 4);
  } else {
    keep_tail[1] = 0xFF;
    memset(&keep_tail[4], 0xFF, 4);
  }
  __builtin_memcpy(&b.keep_tail, keep_tail, 8);
  __builtin_memcpy(&b.put_tail, put_tail, 8);
  b.before = (uint16_t)(b.loads ? before[0] : 0);
  b.after = (uint16_t)(total[0] - b.before);
  b.timed = true;
  b.timed_from_empty = b.loads || total[0] < 64;
}

// Asks the cull record whether a site may lie in the block (EngineBlock::sites).
static void engine_block_sites(EngineBlock &b) {
  const PsxCullHooks &cull = g_interp_reads.cull;
  b.sites_gen = g_interp_reads.cull_generation;
  b.code_gen = g_interp_reads.code_gen;
  b.sites_asked = cull.alu || cull.branch || cull.load || cull.store;
  b.sites = b.sites_asked && !cull.site;
  for (uint32_t i = 0; b.sites_asked && !b.sites && i < b.count; i++) b.sites = cull.site(b.pc + 4 * i, b.words[i]) != 0;
}

__attribute__((noinline)) void engine_block_build(EngineBlock &b, uint32_t pc, const uint8_t *code) {
  b.pc = pc;
  b.count = 0;
  b.transfer = false;
  b.probes = 0;
  b.hits = g_interp_reads.icache_epoch - 1;
  b.ready_in = 0;
  bool look_up = true;  // as the run does: the first, each new line, after a store
  for (uint32_t at = pc;; at += 4) {
    uint32_t w;
    __builtin_memcpy(&w, code + (at & 0xFFC), 4);
    const EngineInsn d = interp_engine_decode(w);
    if (d.kind == kEngineNone) break;
    if (d.kind >= kBranch) {
      const uint32_t slot = at + 4;
      if (!(slot & 0xFFF) || b.count + 2u > kBlockMax) break;
      __builtin_memcpy(&w, code + (slot & 0xFFC), 4);
      const EngineInsn s = interp_engine_decode(w);
      if (s.kind == kEngineNone || s.kind >= kBranch) break;
      b.probes |= 3u << b.count;
      b.words[b.count] = d.word;
      b.insn[b.count++] = d;
      b.words[b.count] = s.word;
      b.insn[b.count++] = s;
      b.transfer = true;
      break;
    }
    if (look_up || (at & 0xF) == 0 || d.kind >= kSb) b.probes |= 1u << b.count;
    look_up = d.kind >= kSb;
    b.words[b.count] = d.word;
    b.insn[b.count++] = d;
    if (b.count == kBlockMax || !((at + 4) & 0xFFF)) break;
  }
  b.insn[b.count] = EngineInsn{0, kBlockEnd, 0, 0, 0};
  const uint64_t bits = ((1ull << b.count) - 1) << ((pc >> 2) & 31);
  b.exec[0] = (uint32_t)bits;
  b.exec[1] = (uint32_t)(bits >> 32);
  engine_block_time(b);
  engine_block_sites(b);
  b.cycles = b.timed ? b.before + b.after : 0;
  b.quick_in_function = b.transfer && b.timed && !b.sites;
  b.quick_from_empty = b.transfer && b.timed_from_empty && !b.sites;
  b.clear_after = b.timed && b.loads && b.quiet_after && !b.put[0] && b.slack_reg < 32 && !b.keep[b.slack_reg] &&
                  !b.put[b.slack_reg];
  b.links[0] = b.links[1] = EngineBlock::Link{};
  b.pgxp_regs[0] = b.pgxp_regs[1] = b.pgxp_dests = 0;
  b.pgxp_never[0] = b.pgxp_never[1] = b.pgxp_stores = false;
  for (uint32_t i = 0; i < b.count; i++) {
    const EngineInsn &d = b.insn[i];
    if (d.kind >= kBranch || d.kind == kNop) continue;
    for (int mode = 0; mode < 2; mode++) {
      const PsxPgxpNeeds n = d.kind >= kLb ? psx_pgxp_mem_needs(d.word) : psx_pgxp_alu_needs(d.word, mode);
      b.pgxp_regs[mode] |= n.regs;
      b.pgxp_dests |= n.dest;
      b.pgxp_never[mode] |= n.makes == PSX_PGXP_MAKES_ALWAYS || n.makes == PSX_PGXP_MAKES_BY_AMOUNT;
    }
    b.pgxp_stores |= d.kind >= kSb;
  }
}

__attribute__((noinline)) uint32_t engine_block_effects(EngineTime &t, CPUState *cpu, const EngineBlock &b,
                                                        uint32_t *target, bool *slot_done) {
  EngineTime e{};
  e.gate = b.memory ? engine_gate(t, cpu) : t.gate;
  uint32_t i = 0;
  switch (engine_block_pass_for(t, b)) {
    case kPassBare: i = engine_block_pass<kModeEffect>(e, cpu, b, target, slot_done); break;
    case kPassQuiet: i = engine_block_pass<kModeEffect, false, true>(e, cpu, b, target, slot_done); break;
    case kPassHooked: i = engine_block_pass<kModeEffect, true>(e, cpu, b, target, slot_done); break;
  }
  t.gate = e.gate;
  return i;
}
