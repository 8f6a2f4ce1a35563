// The interpreter's engine tier (engine_exec): game code's computations, loads, stores
// and transfers decoded once (EngineInsn) and run with guest time held in locals
// (EngineTime), each taking the inline path of every helper or declining before it
// changes anything, so the decoder runs it instead. Shared by the block, chain and fast-run
// tiers; interp_engine.cpp holds its state.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/core/interp_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"

// What the engine answers for one instruction: completed, or declined before it changed
// anything (the decoder then runs it).
enum EngineResult { kEngineDone, kEngineDecline };

// Guest time while game code runs in the engine: the batch and its limit in locals
// (written back whenever the decoder or anything else may look), and whether the next
// retire would change nothing (no load pending, the last instruction was no load,
// scoreboard entry 32 already holds the pending latency). The engine runs while time is
// plain (psx_cyc_time_plain) and no delayed load is pending.
struct EngineTime {
  uint32_t batch, limit;
  bool in_function;  // inside a generated function: the batch has no limit
  bool retire_quiet;
  bool active;       // these hold guest time; leave() gives it back
  bool hooks;        // precise geometry or a cull site follows the instructions (interpreter_*_hooks)
  bool precise;      // precise geometry follows the instructions (engine_block_pass_for)
  uint8_t gate;      // kGate* bits (engine_gate), worked out once after enter: 0 not yet
};

// Steps each time the engine is entered: anything outside it may have happened since.
extern uint64_t g_interp_engine_stretch __attribute__((visibility("hidden")));

static inline __attribute__((always_inline)) void engine_enter(EngineTime &t, const CPUState *cpu) {
  if (t.active) return;
  t.active = !g_interp_ld.armed && timing_fast_forms() && psx_cyc_time_plain();
  if (!t.active) return;
  const PsxCullHooks &cull = g_interp_reads.cull;
  t.precise = g_pgxp.active;
  t.hooks = t.precise || cull.alu || cull.branch || cull.load || cull.store;
  g_interp_engine_stretch++;
  t.batch = g_psx_cyc_batch;
  t.limit = g_psx_cyc_batch_limit;
  t.in_function = g_psx_cyc_bb_defer > 0;
  const uint32_t latency = cpu->load_pending_latency;
  t.retire_quiet = cpu->load_pending_reg == 32 && cpu->load_last_reg == 32 &&
                   cpu->load_slack[32] == (latency > 0xFF ? 0xFF : latency);
}

static inline __attribute__((always_inline)) void engine_leave(EngineTime &t) {
  t.gate = 0;
  if (!t.active) return;
  g_psx_cyc_batch = t.batch;
  g_psx_cyc_batch_limit = t.limit;
  t.active = false;
}

// The clock side of a charged step: one cycle into the batch; false, with nothing
// changed, when it would reach the deadline.
static inline __attribute__((always_inline)) bool engine_clock(EngineTime &t) {
  if (t.in_function) {
    if (t.batch == 0xFFFFFFFFu) return false;
    t.batch++;
    return true;
  }
  if (t.batch == 0) t.limit = psx_cyc_batch_limit_now();
  if (t.batch + 1 < t.limit) {
    t.batch++;
    return true;
  }
  // psx_cyc_charge_slow: the batch and the cycle go into the counter, short of the deadline
  if (psx_next_service_cycle == 0 || psx_cycle_count + t.batch + 1 >= psx_next_service_cycle) return false;
  psx_cycle_count += t.batch + 1;
  t.batch = 0;
  return true;
}

// The scoreboard side of a step with the registers a, b and c: the credit taken, the
// drains and the retire (skipped while *quiet: it would change nothing). 1 when the
// cycle is charged.
static inline __attribute__((always_inline)) uint32_t engine_score(CPUState *cpu, uint32_t a, uint32_t b, uint32_t c,
                                                                   bool *quiet) {
  const uint32_t charged = psx_cyc_credit_take(cpu);
  drain_regs(cpu, a, b, c);
  if (!*quiet) {
    const uint32_t p = cpu->load_pending_reg;
    psx_cyc_retire(cpu, p);
    *quiet = p == 32;
  }
  return charged;
}

// The scoreboard side of a RAM load into rt based on rs: the cycles it charges (its
// step and its wait).
static inline __attribute__((always_inline)) uint32_t engine_load_score(CPUState *cpu, uint32_t rt, uint32_t rs) {
  const uint32_t cycle = psx_cyc_credit_take(cpu);
  const uint32_t wait = psx_cyc_ram_load_score(cpu, rt, 1u << rs);
  cpu->load_pending_reg = (uint8_t)rt;
  return cycle + wait;
}

// psx_cyc_step with the registers a, b and c (step_regs); false, with nothing changed,
// when the cycle would reach the deadline.
static inline __attribute__((always_inline)) bool engine_step(EngineTime &t, CPUState *cpu, uint32_t a, uint32_t b,
                                                              uint32_t c) {
  if (!cpu->load_slack[cpu->load_slack_reg] && !engine_clock(t)) return false;
  engine_score(cpu, a, b, c, &t.retire_quiet);
  return true;
}

// What one pass of the engine over an instruction does. Run: its timing and effect (the
// one-by-one engine). Effect: the effect alone, the timing being the block's (see
// EngineBlock). Time: the timing alone, replayed for the part of a block that ran.
// Score: the scoreboard alone on a scratch state, the cycles charged summed in the batch.
enum EngineMode { kModeTime = 1, kModeEffect = 2, kModeRun = 3, kModeScore = 4 };

template <int kMode>
static inline __attribute__((always_inline)) bool engine_step_as(EngineTime &t, CPUState *cpu, uint32_t a, uint32_t b,
                                                                 uint32_t c) {
  if constexpr (kMode == kModeEffect) return true;
  if constexpr (kMode == kModeScore) {
    t.batch += engine_score(cpu, a, b, c, &t.retire_quiet);
    return true;
  }
  return engine_step(t, cpu, a, b, c);
}

// The engine's instructions, decoded once: a kind and its register fields.
enum EngineKind : uint8_t {
  kEngineNone,  // not the engine's: declined
  kAdd, kSub, kAnd, kOr, kXor, kNor, kSlt, kSltu,  // rd := rs op rt
  kSll, kSrl, kSra,                                // rd := rt shifted by sa
  kSllv, kSrlv, kSrav,                             // rd := rt shifted by rs
  kAddi, kSlti, kSltiu, kAndi, kOri, kXori, kLui,  // rt := rs op immediate
  kNop,                                            // one of the above writing r0: its step alone
  kLb, kLbu, kLh, kLhu, kLw, kLwl, kLwr,           // rt := load from rs + imm
  kSb, kSh, kSw,                                   // store rt at rs + imm
  kBranch,                                         // BLTZ(AL), BGEZ(AL)
  kBeq, kBne, kBlez, kBgtz,                        // each with its condition fixed
  kJ, kJr,
};

struct EngineInsn {
  uint32_t word;  // what it was decoded from
  uint8_t kind, rs, rt, rd;
};

// The engine's decoding of `w` (kEngineNone for what it never takes).
EngineInsn interp_engine_decode(uint32_t w);

// Decoded instructions by address, direct-mapped; an entry is used only while its
// address and word match.
struct EngineEntry {
  uint32_t pc;
  EngineInsn d;
};

extern EngineEntry g_interp_engine_insns[4096] __attribute__((visibility("hidden")));

// Decodes `w` at `pc` into `e` (out of line: the look-up's miss).
void interp_engine_fill(EngineEntry &e, uint32_t pc, uint32_t w);
static inline __attribute__((always_inline)) const EngineInsn &engine_insn(uint32_t pc, uint32_t w) {
  EngineEntry &e = g_interp_engine_insns[(pc >> 2) & 4095];
  if (__builtin_expect(e.pc != pc || e.d.word != w, 0)) interp_engine_fill(e, pc, w);
  return e.d;
}

// What the engine's loads and stores may do without a call: RAM loads inline (bytes too),
// stores direct (engine_store_at). Only a call can change it, so it holds from the
// first look after the engine is entered until it is left.
enum : uint8_t { kGateKnown = 1, kGateLoads = 2, kGateByteLoads = 4, kGateStores = 8 };

// The gate as it stands now (out of line: worked out once per entry).
uint8_t interp_engine_gate_now(const CPUState *cpu);

static inline __attribute__((always_inline)) uint8_t engine_gate(EngineTime &t, const CPUState *cpu) {
  if (__builtin_expect(!t.gate, 0)) t.gate = interp_engine_gate_now(cpu);
  return t.gate;
}

// The gate as a pass of kMode finds it: effects alone run where the gate was worked out
// before the first instruction (the block tiers' passes), so they only read it.
template <int kMode>
static inline __attribute__((always_inline)) uint8_t interp_engine_gate_as(EngineTime &t, const CPUState *cpu) {
  if constexpr (kMode == kModeEffect) return t.gate;
  return engine_gate(t, cpu);
}

// Where the engine stores directly: where psx_store_direct_at would, and beside the code
// it runs: in a page watched only for the executed-code bits, a word that never ran as
// code, whose store the hook would answer by forgetting the whole page (data beside code
// would then have the engine find its blocks unready after every store).
static inline __attribute__((always_inline)) uint8_t *engine_store_at(uint32_t address, uint32_t width) {
  // The engine runs no kernel-area code, so never the one store the bus filters by its pc.
  const uint32_t p = psx_store_direct_offset(address, width, 0);
  if (p == ~0u) return nullptr;
  const uint32_t bit = 1u << ((p >> 12) & 31);
  if ((g_psx_store_hook_pages[p >> 17] & bit) &&
      (!(g_interp_reads.store_hook_executed_pages[p >> 17] & bit) || executed_before(p)))
    return nullptr;
  return g_psx_ram + p;
}

// One computation, load or store of game code (no mod hooks: addresses are plain sums),
// where every helper takes its inline path: RAM loads whose charges (step 1 and wait 7
// at most, flushed with the batch) reach no deadline, stores no hook watches (engine_gate).
// kMode: what of it is done (EngineMode); a decline changes nothing. kHooks: the effect
// meets the hooks as the decoder's does (t.hooks held when the caller chose it). kQuiet:
// precise geometry's reports alone follow, and its block's needs are met (see
// engine_block_pgxp_quiet): the instruction declines when its report would change a
// shadow after all, by its result or the word it reaches.
template <int kMode, bool kHooks = false, bool kQuiet = false>
static inline __attribute__((always_inline)) EngineResult engine_exec(EngineTime &t, CPUState *cpu, uint32_t pc,
                                                                      const EngineInsn &d) {
  constexpr bool kEffect = kMode & kModeEffect;
  uint32_t *r = cpu->gpr;
  const uint32_t rs = d.rs, rt = d.rt, rd = d.rd;
  const auto step = [&](uint32_t a, uint32_t b, uint32_t c)
                        __attribute__((always_inline)) { return engine_step_as<kMode>(t, cpu, a, b, c); };
  // A computation's result as the hooks leave it (interpreter_alu_hooks), from the registers
  // before it is written.
  const auto hooked = [&](uint32_t v) __attribute__((always_inline)) {
    if constexpr (kHooks) return interpreter_alu_hooks(cpu, pc, d.word, v);
    return v;
  };
  // The decoder's effects, each with its function or opcode fixed. A computation never
  // writes r0 (the decoding makes those kNop), so r0 stays 0 without a store.
  const auto alu = [&](uint32_t fn) __attribute__((always_inline)) {
    if (kQuiet && fn >= 0x24 && fn <= 0x27 && psx_pgxp_result_makes(alu_effect(fn, r[rs], r[rt])))
      return kEngineDecline;
    if (!step(rs, rt, rd)) return kEngineDecline;
    if constexpr (kEffect) r[rd] = hooked(alu_effect(fn, r[rs], r[rt]));
    return kEngineDone;
  };
  const auto shift = [&](uint32_t fn) __attribute__((always_inline)) {
    if (!(fn & 4 ? step(rs, rt, rd) : step(rt, rd, rd))) return kEngineDecline;
    if constexpr (kEffect) r[rd] = hooked(shift_effect(fn, r[rt], fn & 4 ? r[rs] & 31 : (d.word >> 6) & 31));
    return kEngineDone;
  };
  const auto immediate = [&](uint32_t op) __attribute__((always_inline)) {
    if (kQuiet && op >= 0x0C && op <= 0x0E) {
      const uint32_t v = immediate_effect(op, r[rs], d.word);
      if (op == 0x0D ? psx_pgxp_ori_makes(v, r[rs]) : psx_pgxp_result_makes(v)) return kEngineDecline;
    }
    if (!step(rs, rt, rt)) return kEngineDecline;
    if constexpr (kEffect) r[rt] = hooked(immediate_effect(op, r[rs], d.word));
    return kEngineDone;
  };
  // Each load with its kind fixed, so its width and extension are too.
  const auto load = [&](auto kind_constant) __attribute__((always_inline)) {
    constexpr uint8_t kind = decltype(kind_constant)::value;
    constexpr bool partial = kind == kLwl || kind == kLwr;
    constexpr uint32_t width = kind <= kLbu ? 1 : kind <= kLhu ? 2 : 4;
    const uint32_t address = r[rs] + sext16(d.word);
    const uint32_t at = partial ? address & ~3u : address;
    if constexpr (kQuiet && (kind == kLh || kind == kLhu)) return kEngineDecline;
    if (kQuiet && (kind == kLw || partial) && psx_pgxp_word_data(address)) return kEngineDecline;
    if constexpr (kEffect) {
      const uint8_t g = interp_engine_gate_as<kMode>(t, cpu);
      if ((!partial && (address & (width - 1))) || !(g & kGateLoads) || at >= 0xC0000000u ||
          (at & 0x1FFFFFFFu) >= 0x800000u || (width == 1 && !(g & kGateByteLoads)))
        return kEngineDecline;
    }
    if constexpr (kMode == kModeScore) {
      t.batch += engine_load_score(cpu, rt, rs);
      t.retire_quiet = false;
    } else if constexpr (kMode & kModeTime) {
      if (psx_cycle_count + t.batch + 8 >= psx_next_service_cycle) return kEngineDecline;
      // psx_cyc_ram_load_timing: the step's cycle and the wait go with the batch into the
      // counter, short of the deadline.
      psx_cycle_count += (uint64_t)t.batch + engine_load_score(cpu, rt, rs);
      t.batch = 0;
      t.limit = 0;
      t.retire_quiet = false;
    }
    if constexpr (kEffect) {
      r[rt] = kind == kLb    ? (uint32_t)(int32_t)(int8_t)psx_cyc_ram_byte(at)
              : kind == kLbu ? psx_cyc_ram_byte(at)
              : kind == kLh  ? sext16(psx_cyc_ram_half(at))
              : kind == kLhu ? psx_cyc_ram_half(at)
              : kind == kLwl ? psx_lwl_merge(address, psx_cyc_ram_word(at), r[rt])
              : kind == kLwr ? psx_lwr_merge(address, psx_cyc_ram_word(at), r[rt])
                             : psx_cyc_ram_word(at);
      if constexpr (kHooks) interpreter_load_hooks(cpu, pc, d.word, address);
    }
    r[0] = 0;
    return kEngineDone;
  };
  // Each store with its width fixed.
  const auto store = [&](uint32_t width) __attribute__((always_inline)) {
    const uint32_t address = r[rs] + sext16(d.word);
    uint8_t *host = nullptr;
    if (kQuiet && psx_pgxp_word_data(address)) return kEngineDecline;
    if constexpr (kEffect) {
      if ((address & (width - 1)) || !(interp_engine_gate_as<kMode>(t, cpu) & kGateStores) ||
          !(host = engine_store_at(address, width)))
        return kEngineDecline;
    }
    if (!step(rs, rt, rt)) return kEngineDecline;
    if constexpr (kEffect) {
      g_debug_last_store_pc = pc;
      if constexpr (kHooks) {
        psx_store_direct(host, interp_store_value(pc, d.word, r[rt]), width);
        PSX_PGXP(psx_pgxp_store_report(cpu, d.word, address));
      } else {
        psx_store_direct(host, r[rt], width);
      }
    }
    return kEngineDone;
  };
  switch (d.kind) {
    case kAdd: return alu(0x21);
    case kSub: return alu(0x23);
    case kAnd: return alu(0x24);
    case kOr: return alu(0x25);
    case kXor: return alu(0x26);
    case kNor: return alu(0x27);
    case kSlt: return alu(0x2A);
    case kSltu: return alu(0x2B);
    case kSll: return shift(0x00);
    case kSrl: return shift(0x02);
    case kSra: return shift(0x03);
    case kSllv: return shift(0x04);
    case kSrlv: return shift(0x06);
    case kSrav: return shift(0x07);
    case kAddi: return immediate(0x09);
    case kSlti: return immediate(0x0A);
    case kSltiu: return immediate(0x0B);
    case kAndi: return immediate(0x0C);
    case kOri: return immediate(0x0D);
    case kXori: return immediate(0x0E);
    case kLui:
      if (kQuiet || !step(rt, rt, rt)) return kEngineDecline;
      if constexpr (kEffect) r[rt] = hooked(d.word << 16);
      return kEngineDone;
    case kNop:
      if (!step(rs, rt, rd)) return kEngineDecline;
      if constexpr (kEffect && kHooks) interpreter_alu_hooks(cpu, pc, d.word, interpreter_alu_result(cpu, d.word));
      return kEngineDone;
    case kLb: return load(std::integral_constant<uint8_t, kLb>{});
    case kLbu: return load(std::integral_constant<uint8_t, kLbu>{});
    case kLh: return load(std::integral_constant<uint8_t, kLh>{});
    case kLhu: return load(std::integral_constant<uint8_t, kLhu>{});
    case kLw: return load(std::integral_constant<uint8_t, kLw>{});
    case kLwl: return load(std::integral_constant<uint8_t, kLwl>{});
    case kLwr: return load(std::integral_constant<uint8_t, kLwr>{});
    case kSb: return store(1);
    case kSh: return store(2);
    case kSw: return store(4);
    case kEngineNone:
    case kBranch:
    case kBeq:
    case kBne:
    case kBlez:
    case kBgtz:
    case kJ:
    case kJr:
      return kEngineDecline;
    default:  // every kind is named above: the switch needs no range check
      __builtin_unreachable();
  }
}

// A transfer's step and where it goes (a link written; kMode as for engine_exec); false,
// with nothing changed, when the step would reach the deadline or the target is not aligned.
template <int kMode, bool kHooks = false>
static inline __attribute__((always_inline)) bool engine_transfer(EngineTime &t, CPUState *cpu, uint32_t at,
                                                                  const EngineInsn &d, uint32_t *target) {
  constexpr bool kEffect = kMode & kModeEffect;
  uint32_t *g = cpu->gpr;
  const uint32_t w = d.word, rs = d.rs, rt = d.rt;
  // The conditional branches, each with its condition fixed by its kind.
  const auto branch = [&](uint32_t second, bool links, auto taken) __attribute__((always_inline)) {
    if (!engine_step_as<kMode>(t, cpu, rs, second, second)) return false;
    if constexpr (kEffect) {
      const bool go = kHooks && g_interp_reads.cull.branch ? interp_cull_branch(at, w, g[rs], taken()) : taken();
      *target = branch_target(at, w, go);
      if (links) g[31] = at + 8;
    }
    return true;
  };
  switch (d.kind) {
    case kBeq: return branch(rt, false, [&] { return g[rs] == g[rt]; });
    case kBne: return branch(rt, false, [&] { return g[rs] != g[rt]; });
    case kBlez: return branch(rs, false, [&] { return (int32_t)g[rs] <= 0; });
    case kBgtz: return branch(rs, false, [&] { return (int32_t)g[rs] > 0; });
    case kBranch: {
      const bool links = (rt & 0x1E) == 0x10;
      return branch(links ? 31 : rs, links, [&] { return branch_taken(0x01, rt, g[rs], g[rt]); });
    }
    default: break;
  }
  if (d.kind == kJ) {
    if (!engine_step_as<kMode>(t, cpu, 0, 0, 0)) return false;
    if constexpr (kEffect) *target = ((at + 4) & 0xF0000000u) | ((w & 0x3FFFFFF) << 2);
  } else {
    const uint32_t to = g[rs];
    if ((kEffect && (to & 3)) || !engine_step_as<kMode>(t, cpu, rs, d.rd, d.rd)) return false;
    if constexpr (kEffect) *target = to;
  }
  return true;
}
