// The interpreter's block tier: straight runs of engine instructions within a page,
// decoded once (EngineBlock), that run whole when their words, executed-code bits and
// cache hits still hold, with their timing worked out once at build and charged at once
// when it fits. Shared by the chain and fast-run tiers; interp_blocks.cpp builds them.
#pragma once
#include <cstdint>

#include "runtime/core/interp_engine.h"

// A straight run of the engine's instructions decoded once: up to kBlockMax from `pc`
// within its page, ending before the first the engine never takes or with a transfer and
// its slot. It runs whole, with no look-ups or marks of its own, when its words are still
// the ones decoded, every word it would mark as executed already is and every cache
// look-up the run would make there hits (nothing it runs changes any of these).
constexpr uint32_t kBlockMax = 16;
// The kind of the entry after a block's last instruction: where threaded code ends.
constexpr uint8_t kBlockEnd = kJr + 1;

struct EngineBlock {
  uint32_t pc;       // its first instruction (entries are used only for their address)
  uint8_t count;     // instructions
  bool transfer;     // the last two are a transfer and its slot
  uint16_t probes;   // bit i: the run looks up the cache at instruction i
  uint32_t exec[2];  // its executed-code bits: in the bitmap word holding pc, and the next
  uint64_t hits;     // the cache epoch at which every probe hit (none: one that cannot be)
  EngineInsn insn[kBlockMax + 1];  // and kBlockEnd after the last
  uint32_t words[kBlockMax];  // the words decoded, in a row for the compare
  uint64_t ready_in;          // the engine's stretch in which it was found ready (0: none)
  // Whether a cull site may lie in it (PsxCullHooks::site; any instruction while the
  // record has none), asked at build: the answers stand while the cull record's
  // generation is `sites_gen` and, with hooks installed (`sites_asked`), the code
  // generation `code_gen`. A block without one runs without the hooks (but precise
  // geometry's) and may take the quick and repeat tiers.
  bool sites, sites_asked;
  uint32_t sites_gen, code_gen;
  // Its timing, worked out when it is built for an entry with no load pending, the last
  // instruction no load and no credit left (entries 0 and load_slack_reg spent): timing
  // does not depend on register values, and from there on the block reads only scoreboard
  // entries it wrote itself.
  bool timed;           // the figures below hold (the work-out found no other dependence)
  bool loads;           // it has a load: the counter takes the batch and `before`
  bool memory;          // it has a load or a store: its effects read the gate
  bool quiet_after;     // the retire is quiet after it (EngineTime::retire_quiet)
  uint8_t slack_reg, last_reg, pending_reg;  // the scoreboard after it (slack_reg, latency: when `loads`)
  uint8_t latency;
  uint16_t before, after;  // cycles up to its last load (inclusive) and after it; all in `after` without loads
  // timed, and from an empty batch outside a generated function within the batch's limit
  // too (a load takes the batch into the counter; otherwise fewer than 64 cycles)
  bool timed_from_empty;
  // The quick tier's entry data, worked out at build: the cycles it charges (before +
  // after) and whether it has a transfer and is timed from the empty batch (outside a
  // generated function) or at all (inside one).
  uint32_t cycles;
  bool quick_from_empty, quick_in_function;
  // Its charge leaves the next block's fit nothing to look at in the scoreboard: the
  // retire quiet, and entry 0 and that of the slack register (its own load's) clear.
  bool clear_after;
  // The blocks its transfer went on to in one call of the quick tier (`call`), by
  // whether it fell through: the follow's target tests and the block's entry held there,
  // and nothing in that call can change them.
  // `key`: the call above the target's address; `fits`: this block's charge leaves the
  // scoreboard clear and the target is one the quick tier takes (its fit wants no more
  // than guest time).
  struct Link {
    uint64_t key;
    EngineBlock *block;
    bool fits;
  } links[2];
  // What precise geometry's reports of its instructions ask of the summary to change no
  // shadow (psx_pgxp_*_needs), outside CPU mode [0] and in it [1]: registers without
  // data, destinations current and without data; `pgxp_never`: one makes data always (or
  // by a shift amount in a register); `pgxp_stores`: it stores.
  uint64_t pgxp_regs[2], pgxp_dests;
  bool pgxp_never[2], pgxp_stores;
  alignas(16) uint8_t keep[32], put[32];  // load_slack 0-31 after it: (entry & keep) | put
  // The same for the 8 bytes from load_slack[32] on (the slack register, the last and
  // pending registers and the latency follow it in CPUState), a word in host order.
  uint64_t keep_tail, put_tail;
};

// Blocks by start address, direct-mapped (interp_blocks.cpp), so a game's hot code (its
// loops, the geometry between GTE operations the engine leaves to the decoder) does not
// build its blocks again and again. The address's bits from 32 KiB up are folded into
// the place: a game interpreted whole runs the kernel's code and its own from 64 KiB
// apart, which would otherwise share places.
constexpr uint32_t kBlockPlaces = 8192;
extern EngineBlock g_interp_blocks[kBlockPlaces] __attribute__((visibility("hidden")));
static inline __attribute__((always_inline)) EngineBlock *engine_block_at(uint32_t pc) {
  return &g_interp_blocks[((pc >> 2) ^ (pc >> 15)) & (kBlockPlaces - 1)];
}

// Decodes the block at `pc` in the page `code` and works out its timing.
void engine_block_build(EngineBlock &b, uint32_t pc, const uint8_t *code);

// Whether the block's words in the page `code` are still the ones decoded, two at a time.
static inline __attribute__((always_inline)) bool engine_block_words_match(const EngineBlock &b,
                                                                          const uint8_t *code) {
  const uint8_t *at = code + (b.pc & 0xFFC);
  uint32_t i = 0;
  for (; i + 2 <= b.count; i += 2) {
    uint64_t have, want;
    __builtin_memcpy(&have, at + 4 * i, 8);
    __builtin_memcpy(&want, &b.words[i], 8);
    if (have != want) return false;
  }
  if (i == b.count) return true;
  uint32_t have;
  __builtin_memcpy(&have, at + 4 * i, 4);
  return have == b.words[i];
}

// Whether the block may run whole now (see EngineBlock); a block whose words changed (a
// host write no store hook sees) is dropped. Once found ready it stays so while the engine
// is not left: nothing the engine runs writes code, clears executed-code bits or changes
// cache tags.
static inline __attribute__((always_inline)) bool engine_block_ready(EngineBlock &b, const PageFacts &f,
                                                                    const uint8_t *code) {
  if (b.ready_in == g_interp_engine_stretch) return true;
  if (b.sites_gen != g_interp_reads.cull_generation || (b.sites_asked && b.code_gen != g_interp_reads.code_gen)) {
    b.pc = 0;  // its cull sites' answers are stale: built again
    return false;
  }
  if (f.in_ram) {
    const uint32_t *bits = &g_dirty_ram_exec_pc_bitmap[(b.pc & 0x1FFFFFFF) >> 7];
    if ((bits[0] & b.exec[0]) != b.exec[0] || (b.exec[1] && (bits[1] & b.exec[1]) != b.exec[1])) return false;
  }
  if (!engine_block_words_match(b, code)) {
    b.pc = 0;
    return false;
  }
  if (f.icache && b.hits != g_interp_reads.icache_epoch) {
    for (uint32_t m = b.probes; m; m &= m - 1) {
      const uint32_t pc = b.pc + 4 * psx_ctz32(m);
      if (g_psx_icache_tv[(pc & 0xFFC) >> 2] != pc) return false;
    }
    b.hits = g_interp_reads.icache_epoch;
  }
  b.ready_in = g_interp_engine_stretch;
  return true;
}

// Whether the block's instructions may run without precise geometry's reports: their
// needs are met now, and engine_exec's kQuiet looks at what depends on values (a bitwise
// result, the word a load or store reaches). Nothing a quiet pass runs changes the summary.
static inline __attribute__((always_inline)) bool engine_block_pgxp_quiet(const EngineBlock &b) {
  const int mode = g_pgxp.cpu_mode != 0;
  if (b.pgxp_never[mode] || (b.pgxp_stores && g_pgxp.store_trace)) return false;
  return !((g_pgxp.reg_data | g_pgxp.reg_stale) & b.pgxp_dests) && !(g_pgxp.reg_data & b.pgxp_regs[mode]);
}

// The pass block b's instructions take: bare while no hook follows them; quiet while
// only precise geometry's do and its needs are met (engine_block_pgxp_quiet); hooked
// while a cull site may lie in the block (EngineBlock::sites) or precise geometry needs
// its reports.
enum EnginePass : uint8_t { kPassBare, kPassQuiet, kPassHooked };
static inline __attribute__((always_inline)) EnginePass engine_block_pass_for(const EngineTime &t, const EngineBlock &b) {
  if (b.sites) return kPassHooked;
  if (!t.precise) return kPassBare;
  return engine_block_pgxp_quiet(b) ? kPassQuiet : kPassHooked;
}

// Whether the block's timing (see EngineBlock) may stand for its instructions' steps
// from here: its entry is the one it was worked out for, and the steps one by one would
// reach no deadline, leave no batch at its limit and flush nothing the block does not.
static inline __attribute__((always_inline)) bool engine_block_timing_fits(EngineTime &t, const CPUState *cpu,
                                                                          const EngineBlock &b) {
  if (!b.timed || !t.retire_quiet || cpu->load_slack[cpu->load_slack_reg] || cpu->load_slack[0]) return false;
  const uint32_t cycles = b.before + b.after;
  if (psx_next_service_cycle == 0 || psx_cycle_count + t.batch + cycles + 8 >= psx_next_service_cycle ||
      (uint64_t)t.batch + cycles >= 0xFFFFFFFFu)
    return false;
  if (t.in_function || b.loads) return true;
  if (t.batch == 0) t.limit = psx_cyc_batch_limit_now();
  return t.batch + cycles < t.limit;
}

// The scoreboard as the block's timing taken whole leaves it.
static inline __attribute__((always_inline)) void engine_block_charge_scoreboard(EngineTime &t, CPUState *cpu,
                                                                                 const EngineBlock &b) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  uint8_t *slack = cpu->load_slack;
  for (int k = 0; k < 32; k += 16) {
    Bytes16 v, keep, put;
    __builtin_memcpy(&v, slack + k, 16);
    __builtin_memcpy(&keep, b.keep + k, 16);
    __builtin_memcpy(&put, b.put + k, 16);
    v = (v & keep) | put;
    __builtin_memcpy(slack + k, &v, 16);
  }
  uint64_t tail;
  __builtin_memcpy(&tail, slack + 32, 8);
  tail = (tail & b.keep_tail) | b.put_tail;
  __builtin_memcpy(slack + 32, &tail, 8);
  t.retire_quiet = b.quiet_after;
}

// The block's timing taken whole (engine_block_timing_fits held at its entry).
static inline __attribute__((always_inline)) void engine_block_charge(EngineTime &t, CPUState *cpu,
                                                                      const EngineBlock &b) {
  engine_block_charge_scoreboard(t, cpu, b);
  if (!b.loads) {
    t.batch += b.after;
    return;
  }
  // As the last load left it: the counter took the batch, a new batch holds the rest.
  psx_cycle_count += (uint64_t)t.batch + b.before;
  t.batch = b.after;
  t.limit = b.after && !t.in_function ? psx_cyc_batch_limit_now() : 0;
}

// The instructions of block `b` from its first while the engine takes each (kMode as for
// engine_exec): the number run; when the transfer ran too, b.count, with *target where it
// goes and *slot_done whether the engine ran the slot.
template <int kMode, bool kHooks = false, bool kQuiet = false>
static inline __attribute__((always_inline)) uint32_t engine_block_pass(EngineTime &t, CPUState *cpu,
                                                                        const EngineBlock &b, uint32_t *target,
                                                                        bool *slot_done) {
  const uint32_t body = b.count - (b.transfer ? 2u : 0u);
  uint32_t i = 0, at = b.pc;
  for (; i < body; i++, at += 4)
    if (engine_exec<kMode, kHooks, kQuiet>(t, cpu, at, b.insn[i]) == kEngineDecline) break;
  if (i == body && b.transfer) {
    if (engine_transfer<kMode, kHooks>(t, cpu, at, b.insn[i], target)) {
      *slot_done = engine_exec<kMode, kHooks, kQuiet>(t, cpu, at + 4, b.insn[i + 1]) == kEngineDone;
      i = b.count;
    }
  }
  return i;
}

// The effects of block `b`'s instructions alone (engine_block_pass in kModeEffect), out of
// line: a small loop of its own keeps its few values in registers. `t` gives and takes
// the gate (engine_gate, worked out here for a block that reads it) only, and says
// which pass it takes (engine_block_pass_for).
uint32_t engine_block_effects(EngineTime &t, CPUState *cpu, const EngineBlock &b, uint32_t *target, bool *slot_done);

// The steps of the first `ran` instructions of block `b`, whose effects ran with its
// timing fitting at its entry, when it was left before its end.
static inline __attribute__((always_inline)) void engine_block_replay(EngineTime &t, CPUState *cpu,
                                                                      const EngineBlock &b, uint32_t ran,
                                                                      uint32_t *target) {
  const uint32_t stepped = ran == b.count ? ran - 1 : ran;  // a slot the engine left is not stepped
  for (uint32_t k = 0, at = b.pc; k < stepped; k++, at += 4) {
    if (b.insn[k].kind >= kBranch) engine_transfer<kModeTime>(t, cpu, at, b.insn[k], target);
    else engine_exec<kModeTime>(t, cpu, at, b.insn[k]);
  }
}

// Runs block `b` (ready, see engine_block_ready: its words are the ones decoded, and
// nothing it runs can change them: in its page the engine stores only into words that
// never ran as code, engine_store_at) while the engine takes each of its instructions: as
// engine_block_pass. With its timing taken whole when that fits (*charged), else step by
// step; a block left early has the steps of what ran replayed (they depend on no value).
// Guest time is in locals here.
template <bool kInFunction>
static inline __attribute__((always_inline)) uint32_t engine_block_run(EngineTime &time, CPUState *cpu, EngineBlock &b,
                                                                        uint32_t *target, bool *slot_done,
                                                                        bool *charged) {
  EngineTime t = time;
  t.in_function = kInFunction;
  uint32_t i;
  *charged = false;
  if (engine_block_timing_fits(t, cpu, b)) {
    i = engine_block_effects(t, cpu, b, target, slot_done);
    if (i == b.count && (!b.transfer || *slot_done)) {
      engine_block_charge(t, cpu, b);
      *charged = true;
    } else {
      engine_block_replay(t, cpu, b, i, target);
    }
  } else {
    switch (engine_block_pass_for(t, b)) {
      case kPassBare: i = engine_block_pass<kModeRun>(t, cpu, b, target, slot_done); break;
      case kPassQuiet: i = engine_block_pass<kModeRun, false, true>(t, cpu, b, target, slot_done); break;
      case kPassHooked: i = engine_block_pass<kModeRun, true>(t, cpu, b, target, slot_done); break;
    }
  }
  time = t;
  return i;
}
