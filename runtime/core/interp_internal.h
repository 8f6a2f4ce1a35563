// Shared by the interpreter's tier files (interp_decode.cpp, interp_engine, interp_blocks,
// interp_chain, interp_repeat, interp_quick, interp_fast_run): what every tier needs of
// the decoder tier (page facts, the executed-code marks, the cycle step, the instruction
// effects) and the calls between tiers. Not for use outside the interpreter.
#pragma once
#include <cstdint>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timing.h"

// The decoder tier's state the other tiers share (interp_decode.cpp; interpreter.h
// gives other modules its functions).
extern uint32_t g_insn_log_frozen __attribute__((visibility("hidden")));
extern uint8_t g_unsupported_seen __attribute__((visibility("hidden")));
extern uint32_t g_unsupported_pc __attribute__((visibility("hidden")));
extern uint32_t g_unsupported_insn __attribute__((visibility("hidden")));
extern const char *g_unsupported_reason __attribute__((visibility("hidden")));
extern uint64_t g_dirty_ram_insns_run __attribute__((visibility("hidden")));
extern uint64_t g_dirty_ram_aborts __attribute__((visibility("hidden")));
// Runs of the engine's blocks (each one block or more; interp_chain.cpp): the game tests
// read it.
extern uint64_t g_interp_block_chains __attribute__((visibility("hidden")));
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536] __attribute__((visibility("hidden")));
extern uint32_t g_dirty_ram_exec_page_bitmap[64] __attribute__((visibility("hidden")));

// What the tiers read of other core modules on hot paths (per instruction, block or
// follow): references to the owners' state, fetched once at start-up (interp_decode.cpp).
struct InterpReads {
  const PsxCullHooks &cull;
  const uint32_t &cull_generation;
  const PsxModHooks &mod;
  const PsxNativeHooks &native;
  const uint32_t &mod_instruction_hooks;
  const bool &mod_immediate_live, &draw_distance_clamp_live;
  const uint64_t &icache_epoch;
  const uint32_t *store_hook_executed_pages;
  const uint32_t &code_gen;
  const int &call_bail, &precise_mode;
  const uint32_t &ram_bytes;
};
extern const InterpReads g_interp_reads __attribute__((visibility("hidden")));

// The kernel-area load delay (interp_decode.cpp): a pending value for register rt, armed;
// age 0 when the load was the previous instruction. The engine tiers run only while
// none is armed.
struct InterpLoadDelay {
  int armed, age;
  uint32_t rt, val;
};
extern InterpLoadDelay g_interp_ld __attribute__((visibility("hidden")));

// The RAM window (KUSEG, KSEG0, KSEG1 below 8 MiB), read directly; false for the rest.
static inline bool fetch_ram(uint32_t addr, uint32_t *word) {
  if (addr >= 0xC0000000u || (addr & 0x1FFFFFFF) >= 0x800000 || (addr & 3)) return false;
  __builtin_memcpy(word, g_psx_ram + (addr & 0x1FFFFFFF & g_psx_ram_mask), 4);
  return true;
}

static inline bool is_control_transfer(uint32_t w) {
  uint32_t op = w >> 26;
  return (op >= 1 && op <= 7) || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
}

// What holds for every instruction of a page during one run: worked out once per run
// by the interpretation loop, per instruction otherwise.
struct PageFacts {
  bool mods;          // a mod hook or patch site is live
  bool icache;        // the cache model is consulted (on, no lockstep replay)
  bool delayed_area;  // kernel area or BIOS ROM: loads keep their delay
  bool in_ram;        // the page lies below the RAM size (executed-code bitmaps)
};

// The facts that do not depend on the page (mods and cache model), worked out anew.
static inline void refresh_facts(PageFacts &f) {
  if (g_psx_icache_active < 0) psx_icache_reset();
  const InterpReads &r = g_interp_reads;
  f.mods = r.mod_instruction_hooks || r.mod_immediate_live || r.draw_distance_clamp_live;
  f.icache = (!g_ls_replay_active || psx_icache_shadow_replaying()) && g_psx_icache_active > 0;
}

static inline PageFacts page_facts(uint32_t pc) {
  PageFacts f{false, false, (pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u,
              (pc & 0x1FFFFFFF) < g_interp_reads.ram_bytes};
  refresh_facts(f);
  return f;
}

// The delay slot word `w` at `slot_pc`, run with its page's facts: 1 when it raised an
// exception.
int interp_run_slot(CPUState *cpu, uint32_t slot_pc, uint32_t w, const PageFacts &f);

// The slot after the control transfer at `pc`, whose page's facts are `f`: a slot in the
// same page shares them.
static inline int delay_slot(CPUState *cpu, uint32_t pc, const PageFacts &f) {
  uint32_t w;
  if (((pc + 4) & 0xFFF) && fetch_ram(pc + 4, &w)) return interp_run_slot(cpu, pc + 4, w, f);
  return exec_delay_slot(cpu, pc + 4);
}

// An exception in a delay slot is taken as the hardware takes it: EPC is the branch and
// CAUSE.BD is set, so the handler's return re-runs the branch.
static inline int slot_fault(CPUState *cpu, uint32_t branch_pc) {
  cpu->cop0[PSX_COP0_EPC] = branch_pc;
  cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
  return 1;
}

static inline __attribute__((always_inline)) uint32_t branch_target(uint32_t pc, uint32_t word, bool taken) {
  return taken ? pc + 4 + ((uint32_t)(int32_t)(int16_t)word << 2) : pc + 8;
}

static inline uint32_t sext16(uint32_t w) { return (uint32_t)(int32_t)(int16_t)w; }

// Executed-code bitmaps: aligned addresses below the RAM size.
// `bits` of the bitmap word of physical address p, and the bit of its page.
static inline void mark_bits(uint32_t p, uint32_t bits) {
  uint32_t &w = g_dirty_ram_exec_pc_bitmap[p >> 7];
  if ((w & bits) == bits) return;
  w |= bits;
  uint32_t &page = g_dirty_ram_exec_page_bitmap[p >> 17];
  const uint32_t page_bit = 1u << ((p >> 12) & 31);
  if (page & page_bit) return;
  page |= page_bit;
  memory_store_hooks_refresh(p >> 12, p >> 12);  // stores there now clear these bits
}

static inline bool executed_before(uint32_t pc) {
  const uint32_t p = pc & 0x1FFFFFFF;
  return (g_dirty_ram_exec_pc_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1;
}

static inline void mark_executed(uint32_t pc) {
  const uint32_t p = pc & 0x1FFFFFFF;
  mark_bits(p, 1u << ((p >> 2) & 31));
}

// Registers a, b and c lose their credit (name one twice for fewer); register 0 keeps
// its own.
static inline __attribute__((always_inline)) void drain_regs(CPUState *cpu, uint32_t a, uint32_t b, uint32_t c) {
  uint8_t *slack = cpu->load_slack;
  const uint8_t r0 = slack[0];
  slack[a] = 0;
  slack[b] = 0;
  slack[c] = 0;
  slack[0] = r0;
}

// The cycle step of an instruction that uses registers a, b and c: psx_cyc_step with the
// mask of the three.
static inline __attribute__((always_inline)) void step_regs(CPUState *cpu, uint32_t a, uint32_t b, uint32_t c) {
  psx_cyc_credit_step(cpu);
  drain_regs(cpu, a, b, c);
  psx_cyc_retire(cpu, cpu->load_pending_reg);
}

// ---- the cull sites' and precise geometry's hooks (the decoder and the engine share them) ----

// A conditional branch's outcome as the cull sites change it (a branch hook is installed).
static inline bool interp_cull_branch(uint32_t pc, uint32_t word, uint32_t rs_value, bool taken) {
  return g_interp_reads.cull.branch(pc, word, rs_value, taken) != 0;
}

// The value LH, LHU or LW (op 21h, 25h, 23h) leaves in rt, as the cull sites change it.
static inline uint32_t interp_cull_load(uint32_t pc, uint32_t word, uint32_t value) {
  if (__builtin_expect(g_interp_reads.cull.load != nullptr, 0)) return g_interp_reads.cull.load(pc, word, value);
  return value;
}

// The value a store writes: SH's as the cull sites change it.
static inline uint32_t interp_store_value(uint32_t pc, uint32_t word, uint32_t value) {
  if (__builtin_expect(g_interp_reads.cull.store != nullptr, 0) && (word >> 26) == 0x29)
    return g_interp_reads.cull.store(pc, word, value);
  return value;
}

// The engine's computations, loads and stores with hooks on (interp_decode.cpp): a
// computation's result after the cull site and precise geometry saw it; the result of a
// computation into r0 (kNop), for them; a load's hooks once rt holds its value.
uint32_t interpreter_alu_hooks(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t v);
uint32_t interpreter_alu_result(const CPUState *cpu, uint32_t word);
void interpreter_load_hooks(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);

// ---- instruction effects (the decoder and the engine share them) -------------------

// SPECIAL 00h-07h: shifts of b by sa (by a register's low five bits for 04h-07h).
static inline uint32_t shift_effect(uint32_t fn, uint32_t b, uint32_t sa) {
  switch (fn & 3) {
    case 0: return b << sa;
    case 2: return b >> sa;
    default: return (uint32_t)((int32_t)b >> sa);
  }
}

// SPECIAL 20h-27h, 2Ah, 2Bh. ADD and SUB never trap here.
static inline uint32_t alu_effect(uint32_t fn, uint32_t a, uint32_t b) {
  switch (fn) {
    case 0x20:
    case 0x21: return a + b;
    case 0x22:
    case 0x23: return a - b;
    case 0x24: return a & b;
    case 0x25: return a | b;
    case 0x26: return a ^ b;
    case 0x27: return ~(a | b);
    case 0x2A: return (int32_t)a < (int32_t)b;
    default: return a < b;
  }
}

// Primary 08h-0Eh: the immediate forms. ADDI never traps here.
static inline uint32_t immediate_effect(uint32_t op, uint32_t a, uint32_t word) {
  switch (op) {
    case 0x08:
    case 0x09: return a + sext16(word);
    case 0x0A: return (int32_t)a < (int32_t)sext16(word);
    case 0x0B: return a < sext16(word);
    case 0x0C: return a & (word & 0xFFFF);
    case 0x0D: return a | (word & 0xFFFF);
    default: return a ^ (word & 0xFFFF);
  }
}

// Conditional branches (REGIMM by rt bit 0, BEQ, BNE, BLEZ, BGTZ) on operands a and b.
static inline __attribute__((always_inline)) bool branch_taken(uint32_t op, uint32_t rt, uint32_t a, uint32_t b) {
  switch (op) {
    case 0x01: return (rt & 1) ? (int32_t)a >= 0 : (int32_t)a < 0;
    case 0x04: return a == b;
    case 0x05: return a != b;
    case 0x06: return (int32_t)a <= 0;
    default: return (int32_t)a > 0;
  }
}

// ALU, shift, multiply/divide and load instructions: they run no other guest code and
// touch neither the cache tags nor code in RAM, so bookkeeping around them can be batched.
// Bit op of the first word for primary opcodes, bit function of the second for SPECIAL.
static constexpr uint64_t kPlainOps = (0xFFull << 0x08) | (0x7Full << 0x20);
static constexpr uint64_t kPlainSpecial = ~((1ull << 0x08) | (1ull << 0x09) | (1ull << 0x0C) | (1ull << 0x0D));

static inline bool is_plain(uint32_t w) {
  const uint32_t op = w >> 26;
  return op ? (kPlainOps >> op) & 1 : (kPlainSpecial >> (w & 63)) & 1;
}

// mark_executed for every word of [from, to] (aligned addresses of one RAM page), a
// bitmap word at a time.
static inline void mark_range(uint32_t from, uint32_t to) {
  if (to < from) return;
  uint32_t p = from & 0x1FFFFFFF;
  const uint32_t end = to & 0x1FFFFFFF;
  while (p <= end) {
    const uint32_t first = (p >> 2) & 31, last = (end >> 7) == (p >> 7) ? (end >> 2) & 31 : 31;
    mark_bits(p, (0xFFFFFFFFu >> (31 - last)) & (0xFFFFFFFFu << first));
    p = (p | 0x7F) + 1;
  }
}

// The last word a run from `at` may execute sequentially: the page's last, or the one
// before `stop`.
static inline __attribute__((always_inline)) uint32_t run_last(uint32_t at, uint32_t stop) {
  const uint32_t last = at | 0xFFC;
  return stop && stop - 4 - at <= last - at ? stop - 4 : last;
}

// The decoder (exec_one) out of line for game code, kPlain as for exec_inner: what the
// engine tiers leave to it.
template <bool kPlain>
int interp_decode_game(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, const PageFacts &f);

// The fast run of interp_run_sequential (interp_fast_run.cpp): game code in the RAM page
// `code`, a budget no page can use up, time plain and no delayed load pending.
int interp_run_fast(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
                    uint32_t *next_pc_out, uint64_t *count, PageFacts f, const uint8_t *code, uint32_t last,
                    InterpTransferFn on_transfer, void *ctx, const InterpChain *chain);
