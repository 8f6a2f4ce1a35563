// The MIPS interpreter. Owns the kernel-area load delay, the unsupported-instruction
// marker, the interpreted-instruction counters and the executed-code bitmaps. Decoding
// is one switch on the primary opcode; state lives in CPUState and file-level scalars,
// and nothing is allocated per instruction.
#include "runtime/core/interpreter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "runtime/core/code_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"

PsxRelaxed<int> g_exec_phase{0};
uint32_t g_insn_log_frozen = 0;
uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0, g_unsupported_insn = 0;
const char *g_unsupported_reason = nullptr;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_aborts = 0;
uint32_t g_dirty_ram_exec_pc_bitmap[65536];
uint32_t g_dirty_ram_exec_page_bitmap[64];

static int s_ld_pend_armed = 0;
static int s_ld_pend_age = 0;  // 0: the load was the previous instruction
static uint32_t s_ld_pend_rt = 0;
static uint32_t s_ld_pend_val = 0;
static int s_slot_fault = 0;  // the delay slot being run raised an exception

// Register roles per instruction: bit 0 rs, 1 rt, 2 rd, 3 r31.
static const uint8_t op_roles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,  // 00-0F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10-1F
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0,  // 20-2F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30-3F
};
static const uint8_t special_roles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,  // 00-0F
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,  // 10-1F
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,  // 20-2F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30-3F
};

static inline uint32_t role_mask(uint32_t word) {
  uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  uint32_t role = op == 0 ? special_roles[word & 63] : op_roles[op];
  uint32_t mask = 0;
  if (role & 1) mask |= 1u << rs;
  if (role & 2) mask |= 1u << rt;
  if (role & 4) mask |= 1u << rd;
  if ((role & 8) || (op == 1 && (rt & 0x1E) == 0x10)) mask |= 0x80000000u;
  return mask & ~1u;
}

uint32_t psx_cyc_dep_res_mask(uint32_t word) { return role_mask(word); }

// ---- fetch ----------------------------------------------------------------------------------

// The RAM window (KUSEG, KSEG0, KSEG1 below 8 MiB), read directly; false for the rest.
static inline bool fetch_ram(uint32_t addr, uint32_t *word) {
  if (addr >= 0xC0000000u || (addr & 0x1FFFFFFF) >= 0x800000 || (addr & 3)) return false;
  __builtin_memcpy(word, g_psx_ram + (addr & 0x1FFFFFFF & g_psx_ram_mask), 4);
  return true;
}

uint32_t fetch_word(uint32_t addr) {
  uint32_t w = 0;
  if (fetch_ram(addr, &w)) return w;
  return psx_peek_word(addr, &w) ? w : 0;
}

static void mark_unsupported(uint32_t pc, uint32_t word, const char *reason) {
  g_unsupported_seen = 1;
  g_unsupported_pc = pc;
  g_unsupported_insn = word;
  g_unsupported_reason = reason;
  g_dirty_ram_aborts++;
}

static inline bool in_scratchpad(uint32_t addr) {
  return addr < 0xC0000000u && (addr & 0x1FFFFC00u) == 0x1F800000u;
}

int interp_fetch(uint32_t addr, uint32_t *word) {
  if (fetch_ram(addr, word) || (!in_scratchpad(addr) && psx_peek_word(addr, word))) return 1;
  // The bus answers a fetch from the device registers as it answers a load there: the
  // register's value (with whatever its read does) is the instruction.
  if (!(addr & 3) && psx_in_register_window(addr)) {
    *word = psx_read_word(addr);
    return 1;
  }
  mark_unsupported(addr, 0, "instruction fetch");
  return 0;
}

// ---- load delay -------------------------------------------------------------------------------

static inline void ld_delay_write(CPUState *cpu) {
  s_ld_pend_armed = 0;
  if (s_ld_pend_rt) cpu->gpr[s_ld_pend_rt & 31] = s_ld_pend_val;
  cpu->gpr[0] = 0;
}

void dirty_ram_ld_delay_flush(CPUState *cpu) {
  if (s_ld_pend_armed) ld_delay_write(cpu);
}

void dirty_ram_ld_delay_discard() { s_ld_pend_armed = s_ld_pend_age = 0, s_ld_pend_rt = s_ld_pend_val = 0; }

void dirty_ram_ld_delay_save(uint32_t record[4]) {
  if (!record) return;
  record[0] = s_ld_pend_rt;
  record[1] = s_ld_pend_val;
  record[2] = (uint32_t)s_ld_pend_age;
  record[3] = (uint32_t)s_ld_pend_armed;
}

void dirty_ram_ld_delay_restore(const uint32_t record[4]) {
  if (!record) return;
  s_ld_pend_rt = record[0] & 31;
  s_ld_pend_val = record[1];
  s_ld_pend_age = (int)record[2];
  s_ld_pend_armed = (int)record[3];
}

int dirty_ram_ld_delay_pending() { return s_ld_pend_armed; }

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }

int psx_exec_phase() { return g_exec_phase; }

int psx_exec_phase_exchange(int phase) {
  const int old = g_exec_phase;
  g_exec_phase = phase;
  return old;
}

// ---- exceptions -----------------------------------------------------------------------------

// The exceptions an instruction raises itself (address errors, an absent coprocessor, a
// reserved COP0 operation): CAUSE's code and coprocessor number (BD cleared), the SR mode
// push, EPC and the vector.
static int raise_exception(CPUState *cpu, uint32_t pc, uint32_t code, uint32_t coprocessor = 0) {
  uint32_t *c0 = cpu->cop0;
  c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & 0x4FFFFF83u) | (code << 2) | (coprocessor << 28);
  uint32_t sr = c0[PSX_COP0_SR];
  c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
  c0[PSX_COP0_EPC] = pc;
  cpu->pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
  s_slot_fault = 1;
  return 1;
}

enum : uint32_t { kExcAdEL = 4, kExcAdES = 5, kExcIBE = 6, kExcRI = 10, kExcCpU = 11 };

// The scratchpad is data memory only: fetching an instruction there is a bus error.
int interp_fetch_fault(CPUState *cpu, uint32_t addr) {
  return in_scratchpad(addr) ? raise_exception(cpu, addr, kExcIBE) : 0;
}

// The word at `pc` for execution; 0 when there is none, with the fetch's bus error
// raised or the address reported unsupported.
static int fetch_or_fault(CPUState *cpu, uint32_t pc, uint32_t *word) {
  return !interp_fetch_fault(cpu, pc) && interp_fetch(pc, word);
}

static int address_error(CPUState *cpu, uint32_t pc, uint32_t address, bool store) {
  cpu->cop0[PSX_COP0_BADVADDR] = address;
  return raise_exception(cpu, pc, store ? kExcAdES : kExcAdEL);
}

// COP1 and COP3 (and their loads and stores): the console has neither coprocessor. With
// its SR usable bit clear the processor raises Coprocessor Unusable; with it set nothing
// answers and the instruction does nothing.
static int absent_coprocessor(CPUState *cpu, uint32_t pc, uint32_t op) {
  const uint32_t n = op & 3;
  if (cpu->cop0[PSX_COP0_SR] & (1u << (28 + n))) return 0;
  return raise_exception(cpu, pc, kExcCpU, n);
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
  f.mods = g_psx_mod_instruction_hooks || g_psx_mod_immediate_live || g_psx_draw_distance_clamp_live;
  f.icache = !g_ls_replay_active && g_psx_icache_active > 0;
}

static inline PageFacts page_facts(uint32_t pc) {
  PageFacts f{false, false, (pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u,
              (pc & 0x1FFFFFFF) < g_psx_ram_size};
  refresh_facts(f);
  return f;
}

static int exec_with_facts(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, const PageFacts &f);

// The delay slot word `w` at `slot_pc`, run with its page's facts.
static int run_slot(CPUState *cpu, uint32_t slot_pc, uint32_t w, const PageFacts &f) {
  if (is_control_transfer(w)) {
    mark_unsupported(slot_pc, w, "control-transfer in delay slot");
    return 0;
  }
  uint32_t next;
  int outer = s_slot_fault;
  s_slot_fault = 0;
  exec_with_facts(cpu, slot_pc, w, &next, f);
  g_dirty_ram_insns_run++;
  int faulted = s_slot_fault;
  s_slot_fault = outer;
  return faulted;
}

int exec_delay_slot(CPUState *cpu, uint32_t slot_pc) {
  uint32_t w;
  if (interp_fetch_fault(cpu, slot_pc)) return 1;
  if (!interp_fetch(slot_pc, &w)) return 0;
  return run_slot(cpu, slot_pc, w, page_facts(slot_pc));
}

// The slot after the control transfer at `pc`, whose page's facts are `f`: a slot in the
// same page shares them.
static inline int delay_slot(CPUState *cpu, uint32_t pc, const PageFacts &f) {
  uint32_t w;
  if (((pc + 4) & 0xFFF) && fetch_ram(pc + 4, &w)) return run_slot(cpu, pc + 4, w, f);
  return exec_delay_slot(cpu, pc + 4);
}

// An exception in a delay slot is taken as the hardware takes it: EPC is the branch and
// CAUSE.BD is set, so the handler's return re-runs the branch.
static int slot_fault(CPUState *cpu, uint32_t branch_pc) {
  cpu->cop0[PSX_COP0_EPC] = branch_pc;
  cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
  return 1;
}

static inline __attribute__((always_inline)) uint32_t branch_target(uint32_t pc, uint32_t word, bool taken) {
  return taken ? pc + 4 + ((uint32_t)(int32_t)(int16_t)word << 2) : pc + 8;
}

static inline int branch(CPUState *cpu, uint32_t pc, uint32_t word, bool taken, const PageFacts &f) {
  if (delay_slot(cpu, pc, f)) return slot_fault(cpu, pc);
  cpu->pc = branch_target(pc, word, taken);
  return 1;
}

// ---- calls ----------------------------------------------------------------------------------

// JAL and linking JALR after their delay slot: the callee runs natively as a nested host
// call when it can, else is interpreted in place or dispatched as a nonlocal call.
static int call(CPUState *cpu, uint32_t pc, uint32_t target, bool jalr, bool links, uint32_t *next_pc_out) {
  int ticket = jalr ? callret_begin(cpu, pc, target) : -1;
  uint32_t outcome = 14, ret = pc + 8, sp = cpu->gpr[29];
  int r;
  if (g_ls_replay_active || g_precise_mode || dirty_ram_in_span(pc)) {
    cpu->pc = target;
    outcome = 1;
    r = 1;
  } else if (!links) {
    cpu->pc = target;
    r = 1;
  } else {
    cpu->pc = 0;
    uint32_t base = 2;
    int ran = interp_enter_compiled(cpu, target);
    if (!ran) {
      cpu->pc = 0;
      base = 7;
      ran = g_psx_native_hooks.call_native ? g_psx_native_hooks.call_native(cpu, target) : 0;
    }
    if (ran) {
      if (g_psx_call_bail) outcome = base, r = 1;
      else if (cpu->pc) outcome = base + 1, r = 1;
      else if (psx_call_contract(cpu, ret, sp)) outcome = base + 2, r = 1;
      else {
        r = dirty_ram_finish_call_return(cpu, ret, next_pc_out);
        outcome = ((uint32_t)r << 8) + base + 3;
      }
    } else if (is_local_dirty_target(target) &&
               (jalr || dirty_ram_word_looks_decodable(fetch_word(target & 0x1FFFFFFCu)))) {
      cpu->pc = target;
      r = 1;
    } else {
      r = dispatch_nonlocal_call(cpu, target, ret, next_pc_out);
      outcome = (uint32_t)g_nl_exit_code + (g_nl_exit_code == 13 && r ? 256 : 0);
    }
  }
  if (ticket >= 0) callret_end(ticket, cpu, outcome);
  return r;
}

// ---- execution ----------------------------------------------------------------------------

// Primary opcodes the interpreter executes: 00h-13h, 20h-26h, 28h-2Bh, 2Eh, 31h-33h,
// 39h-3Bh (COP1, COP3 and their loads and stores raise the console's exception).
static constexpr uint64_t kPrimaryOps = 0xFFFFFull | (0x7Full << 0x20) | (0xFull << 0x28) | (1ull << 0x2E) |
                                        (7ull << 0x31) | (7ull << 0x39);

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

static inline uint32_t mem_address(CPUState *cpu, uint32_t pc, uint32_t fetched, uint32_t address) {
  return g_psx_mod_instruction_hooks && g_psx_mod_hooks.memory_address
             ? g_psx_mod_hooks.memory_address(cpu, pc, fetched, address)
             : address;
}

static int cop0(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t sampled) {
  uint32_t *r = cpu->gpr, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  uint32_t *c0 = cpu->cop0;
  switch (rs) {
    case 0:
    case 2:  // MFC0, CFC0: the value behaves as a load for the scoreboard
      r[rt] = sampled;
      r[0] = 0;
      cpu->load_pending_reg = (uint8_t)rt;
      cpu->load_pending_latency = 0;
      return 0;
    case 4:
    case 6: {  // MTC0, CTC0
      uint32_t v = r[rt];
      if (rd == PSX_COP0_CAUSE) c0[rd] = (c0[rd] & ~0x300u) | (v & 0x300u);
      else c0[rd] = v;
      if ((rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) && (c0[PSX_COP0_SR] & c0[PSX_COP0_CAUSE] & 0x300) &&
          (c0[PSX_COP0_SR] & 1)) {
        g_dirty_safe_resume_pc = pc + 4;
        cpu->pc = pc + 4;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = 0;
        return cpu->pc != pc + 4;
      }
      return 0;
    }
    case 0x10:
      if ((word & 63) == 0x10) {  // RFE pops the mode stack; bits 5-4 stay
        uint32_t sr = c0[PSX_COP0_SR];
        c0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return 0;
      }
      break;
    default: break;
  }
  // The TLB operations and the other encodings have nothing behind them on this
  // processor: a reserved instruction.
  return raise_exception(cpu, pc, kExcRI);
}

static int cop2(CPUState *cpu, uint32_t pc, uint32_t word) {
  uint32_t *r = cpu->gpr, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  switch (rs) {
    case 0:
    case 2: {
      psx_gte_read(cpu, rt);
      const uint32_t v = rs == 0 ? gte_read_data(cpu, rd) : gte_read_ctrl(cpu, rd);
      r[rt] = v;
      r[0] = 0;
      PSX_PGXP(psx_geometry_cop2(word, v, 0));
      return 0;
    }
    case 4:
      psx_gte_stall(cpu);
      gte_write_data(cpu, rd, r[rt]);
      PSX_PGXP(psx_geometry_cop2(word, r[rt], 0));
      return 0;
    case 6:
      psx_gte_stall(cpu);
      gte_write_ctrl(cpu, rd, r[rt]);
      PSX_PGXP(psx_geometry_cop2(word, r[rt], 0));
      return 0;
    default:
      if (rs >= 0x10) {
        gte_execute(cpu, word & 0x1FFFFFF);
        return 0;
      }
      mark_unsupported(pc, word, "COP2 op");
      return 1;
  }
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
// Precise geometry's view of an ALU instruction (psx_cpu.h), before its result is
// written: the result and the operands as the hook takes them, from the registers.
void psx_geometry_alu_insn(const CPUState *cpu, uint32_t word) {
  const uint32_t *r = cpu->gpr, op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  if (op == 0x0F) {
    psx_geometry_alu(word, word << 16, 0, 0);
  } else if (op != 0) {
    psx_geometry_alu(word, immediate_effect(op, r[rs], word), r[rs], 0);
  } else {
    const uint32_t fn = word & 63;
    switch (fn) {
      case 0x00:
      case 0x02:
      case 0x03: psx_geometry_alu(word, shift_effect(fn, r[rt], (word >> 6) & 31), r[rt], (word >> 6) & 31); break;
      case 0x04:
      case 0x06:
      case 0x07: psx_geometry_alu(word, shift_effect(fn, r[rt], r[rs] & 31), r[rt], r[rs]); break;
      case 0x10: psx_geometry_alu(word, cpu->hi, 0, 0); break;
      case 0x12: psx_geometry_alu(word, cpu->lo, 0, 0); break;
      case 0x11:
      case 0x13: psx_geometry_alu(word, r[rs], r[rs], 0); break;
      default: psx_geometry_alu(word, alu_effect(fn, r[rs], r[rt]), r[rs], r[rt]); break;
    }
  }
}

// A load's or store's report: the value is rt's, after the load or as stored.
void psx_geometry_load_insn(const CPUState *cpu, uint32_t word, uint32_t address) {
  psx_geometry_load(word, address, cpu->gpr[(word >> 16) & 31]);
}

void psx_geometry_store_insn(const CPUState *cpu, uint32_t word, uint32_t address) {
  psx_geometry_store(word, address, cpu->gpr[(word >> 16) & 31]);
}

static inline __attribute__((always_inline)) bool branch_taken(uint32_t op, uint32_t rt, uint32_t a, uint32_t b) {
  switch (op) {
    case 0x01: return (rt & 1) ? (int32_t)a >= 0 : (int32_t)a < 0;
    case 0x04: return a == b;
    case 0x05: return a != b;
    case 0x06: return (int32_t)a <= 0;
    default: return (int32_t)a > 0;
  }
}

// A branch's outcome as the widescreen cull sites may change it.
static inline bool cull_branch(uint32_t pc, uint32_t word, uint32_t rs_value, bool taken) {
  if (__builtin_expect(g_psx_cull_hooks.branch == nullptr, 1)) return taken;
  return g_psx_cull_hooks.branch(pc, word, rs_value, taken) != 0;
}

// ---- the decoder -------------------------------------------------------------------------

// Every instruction's cycle step (with the registers the role tables give it) comes
// before its effect; loads step inside their timing. kPlain: the caller already marked
// the instruction as executed and looked up the cache, and it is no COP0 access.
template <bool kPlain>
static inline __attribute__((always_inline)) int exec_inner(CPUState *cpu, uint32_t pc, uint32_t word,
                                                            uint32_t *next_pc_out, uint32_t fetched,
                                                            const PageFacts &f) {
  uint32_t *r = cpu->gpr;
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  if (!((kPrimaryOps >> op) & 1)) {  // refused before anything is charged or marked
    mark_unsupported(pc, word, "primary opcode");
    return 1;
  }
  uint32_t sampled = 0;
  if constexpr (!kPlain) {
    if (f.in_ram) mark_executed(pc);
    if (op == 0x10 && (rs == 0 || rs == 2)) sampled = cpu->cop0[rd];
    if (f.icache && g_psx_icache_tv[(pc & 0xFFC) >> 2] != pc) psx_icache_fetch_miss(cpu, pc);
  }

  switch (op) {
    case 0x00: {
      const uint32_t fn = word & 63;
      uint32_t v;
      switch (fn) {
        case 0x00:
        case 0x02:
        case 0x03:
          step_regs(cpu, rt, rd, rd);
          v = shift_effect(fn, r[rt], (word >> 6) & 31);
          PSX_PGXP(psx_geometry_alu_insn(cpu, word));
          break;
        case 0x04:
        case 0x06:
        case 0x07:
          step_regs(cpu, rs, rt, rd);
          v = shift_effect(fn, r[rt], r[rs] & 31);
          PSX_PGXP(psx_geometry_alu_insn(cpu, word));
          break;
        case 0x08: {  // JR: target read before the slot
          step_regs(cpu, rs, rd, rd);
          const uint32_t a = r[rs];
          if (a & 3) return address_error(cpu, pc, a, false);
          if (delay_slot(cpu, pc, f)) return slot_fault(cpu, pc);
          cpu->pc = a;
          return 1;
        }
        case 0x09: {  // JALR
          step_regs(cpu, rs, rd, rd);
          const uint32_t a = r[rs];
          if (a & 3) return address_error(cpu, pc, a, false);
          if (rd) r[rd] = pc + 8;
          if (delay_slot(cpu, pc, f)) return slot_fault(cpu, pc);
          return call(cpu, pc, a, true, rd == 31, next_pc_out);
        }
        case 0x0C:  // SYSCALL
          step_regs(cpu, 0, 0, 0);
          cpu->pc = pc;
          psx_syscall(cpu, (word >> 6) & 0xFFFFF);
          return cpu->pc != 0;
        case 0x0D:  // BREAK
          step_regs(cpu, 0, 0, 0);
          psx_break(cpu, (word >> 6) & 0xFFFFF, pc);
          return 0;
        case 0x10:
        case 0x12:
          step_regs(cpu, rd, rd, rd);
          psx_muldiv_stall(cpu);
          v = fn == 0x10 ? cpu->hi : cpu->lo;
          PSX_PGXP(psx_geometry_alu_insn(cpu, word));
          break;
        case 0x11:
        case 0x13:
          step_regs(cpu, rs, rs, rs);
          PSX_PGXP(psx_geometry_alu_insn(cpu, word));
          (fn == 0x11 ? cpu->hi : cpu->lo) = r[rs];
          return 0;
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B: {
          step_regs(cpu, rs, rt, rt);
          const uint32_t a = r[rs], b = r[rt];
          if (fn == 0x18) psx_mult(cpu, a, b);
          else if (fn == 0x19) psx_multu(cpu, a, b);
          else if (fn == 0x1A) psx_div(cpu, a, b);
          else psx_divu(cpu, a, b);
          PSX_PGXP(psx_geometry_muldiv(word, cpu->hi, cpu->lo, a, b));
          return 0;
        }
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x2A:
        case 0x2B:
          step_regs(cpu, rs, rt, rd);
          v = alu_effect(fn, r[rs], r[rt]);
          if (__builtin_expect(g_psx_cull_hooks.alu != nullptr, 0)) v = g_psx_cull_hooks.alu(cpu, pc, word, v);
          PSX_PGXP(psx_geometry_alu_insn(cpu, word));
          break;
        default:  // reserved functions do nothing
          step_regs(cpu, 0, 0, 0);
          return 0;
      }
      r[rd] = v;
      r[0] = 0;
      return 0;
    }
    case 0x01: {
      const bool links = (rt & 0x1E) == 0x10;
      step_regs(cpu, rs, links ? 31 : rs, rs);
      if (rt != 0x00 && rt != 0x01 && !links) {
        mark_unsupported(pc, word, "REGIMM rt");
        return 1;
      }
      const bool taken = cull_branch(pc, word, r[rs], branch_taken(op, rt, r[rs], 0));
      if (links) r[31] = pc + 8;
      return branch(cpu, pc, word, taken, f);
    }
    case 0x02:
    case 0x03: {
      step_regs(cpu, 0, op == 0x03 ? 31 : 0, 0);
      const uint32_t target = ((pc + 4) & 0xF0000000u) | ((word & 0x3FFFFFF) << 2);
      if (op == 0x03) r[31] = pc + 8;
      if (delay_slot(cpu, pc, f)) return slot_fault(cpu, pc);
      if (op == 0x02 || g_unsupported_seen) {
        cpu->pc = target;
        return 1;
      }
      return call(cpu, pc, target, false, true, next_pc_out);
    }
    case 0x04:
    case 0x05:
      step_regs(cpu, rs, rt, rt);
      return branch(cpu, pc, word, cull_branch(pc, word, r[rs], branch_taken(op, rt, r[rs], r[rt])), f);
    case 0x06:
    case 0x07:
      step_regs(cpu, rs, rs, rs);
      return branch(cpu, pc, word, cull_branch(pc, word, r[rs], branch_taken(op, rt, r[rs], 0)), f);
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    {
      step_regs(cpu, rs, rt, rt);
      PSX_PGXP(psx_geometry_alu_insn(cpu, word));
      uint32_t v = immediate_effect(op, r[rs], word);
      if (__builtin_expect(g_psx_cull_hooks.alu != nullptr, 0)) v = g_psx_cull_hooks.alu(cpu, pc, word, v);
      r[rt] = v;
      break;
    }
    case 0x0F:
      step_regs(cpu, rt, rt, rt);
      PSX_PGXP(psx_geometry_alu_insn(cpu, word));
      r[rt] = __builtin_expect(g_psx_cull_hooks.alu != nullptr, 0) ? g_psx_cull_hooks.alu(cpu, pc, word, word << 16)
                                                                     : word << 16;
      break;
    case 0x10:
      step_regs(cpu, 0, 0, 0);
      return cop0(cpu, pc, word, sampled);
    case 0x12:
      step_regs(cpu, 0, 0, 0);
      return cop2(cpu, pc, word);
    case 0x11:
    case 0x13:
    case 0x31:
    case 0x33:
    case 0x39:
    case 0x3B:
      step_regs(cpu, 0, 0, 0);
      return absent_coprocessor(cpu, pc, op);
    case 0x20:
    case 0x24: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      uint32_t v = psx_cyc_load_byte(cpu, address, rt, 1u << rs) & 0xFF;
      r[rt] = op == 0x20 ? (uint32_t)(int32_t)(int8_t)v : v;
      PSX_PGXP(psx_geometry_load_insn(cpu, word, address));
      break;
    }
    case 0x21:
    case 0x25: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      if (address & 1) return address_error(cpu, pc, address, false);
      uint32_t v = psx_cyc_load_half(cpu, address, rt, 1u << rs) & 0xFFFF;
      r[rt] = op == 0x21 ? sext16(v) : v;
      if (__builtin_expect(g_psx_cull_hooks.load != nullptr, 0)) r[rt] = g_psx_cull_hooks.load(pc, word, r[rt]);
      PSX_PGXP(psx_geometry_load_insn(cpu, word, address));
      break;
    }
    case 0x22:
    case 0x26: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      uint32_t w = psx_cyc_load_word(cpu, address & ~3u, rt, 1u << rs);
      r[rt] = op == 0x22 ? psx_lwl_merge(address, w, r[rt]) : psx_lwr_merge(address, w, r[rt]);
      PSX_PGXP(psx_geometry_load_insn(cpu, word, address));
      break;
    }
    case 0x23: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      if (address & 3) return address_error(cpu, pc, address, false);
      r[rt] = psx_cyc_load_word(cpu, address, rt, 1u << rs);
      if (__builtin_expect(g_psx_cull_hooks.load != nullptr, 0)) r[rt] = g_psx_cull_hooks.load(pc, word, r[rt]);
      PSX_PGXP(psx_geometry_load_insn(cpu, word, address));
      break;
    }
    case 0x28:
    case 0x29:
    case 0x2B: {
      const uint32_t width = op == 0x28 ? 1 : op == 0x29 ? 2 : 4;
      step_regs(cpu, rs, rt, rt);
      const uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      if (address & (width - 1)) return address_error(cpu, pc, address, true);
      g_debug_last_store_pc = pc;
      uint32_t value = r[rt];
      if (__builtin_expect(g_psx_cull_hooks.store != nullptr, 0) && op == 0x29)
        value = g_psx_cull_hooks.store(pc, word, value);
      psx_store(cpu, address, value, width);
      PSX_PGXP(psx_geometry_store_insn(cpu, word, address));
      return 0;
    }
    case 0x2A:
    case 0x2E: {
      step_regs(cpu, rs, rt, rt);
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      g_debug_last_store_pc = pc;
      if (op == 0x2A) psx_swl(cpu, address, r[rt]);
      else psx_swr(cpu, address, r[rt]);
      PSX_PGXP(psx_geometry_store_insn(cpu, word, address));
      return 0;
    }
    case 0x32: {
      step_regs(cpu, 0, 0, 0);
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      psx_gte_stall(cpu);
      const uint32_t v = psx_cyc_lwc2_read(cpu, address);
      gte_write_data(cpu, rt, v);
      PSX_PGXP(psx_geometry_cop2(word, v, address));
      return 0;
    }
    default: {  // 0x3A
      step_regs(cpu, 0, 0, 0);
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      psx_gte_stall(cpu);
      g_debug_last_store_pc = pc;
      const uint32_t v = gte_read_data(cpu, rt);
      psx_store_word(cpu, address, v);
      gte_precision_store_word(address, rt);
      PSX_PGXP(psx_geometry_cop2(word, v, address));
      return 0;
    }
  }
  r[0] = 0;
  return 0;
}

int exec_one_fetched_inner(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, uint32_t fetched_word) {
  return exec_inner<false>(cpu, pc, word, next_pc_out, fetched_word, page_facts(pc));
}

// The decoder out of line, for the rare paths that wrap it.
template <bool kPlain>
static __attribute__((noinline)) int exec_call_inner(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out,
                                                     uint32_t fetched, const PageFacts &f) {
  return exec_inner<kPlain>(cpu, pc, word, next_pc_out, fetched, f);
}

// Loads in kernel-area and ROM code keep the R3000's load delay: the next instruction
// still sees the old register value.
static inline bool is_delayed_load(const PageFacts &f, uint32_t word) {
  uint32_t op = word >> 26;
  return f.delayed_area && op >= 0x20 && op <= 0x26 && ((word >> 16) & 31);
}

// Mod hooks and patch sites, consulted only while one is registered: the word to execute.
static __attribute__((noinline, cold)) uint32_t apply_mod_sites(CPUState *cpu, uint32_t pc, uint32_t word) {
  if (g_psx_mod_instruction_hooks && g_psx_mod_hooks.instruction) g_psx_mod_hooks.instruction(cpu, pc, word);
  if (g_psx_mod_immediate_live) word = psx_mod_immediate_patch(pc, word);
  if (g_psx_draw_distance_clamp_live) {
    const PsxDrawDistanceClampSite *site = psx_draw_distance_clamp_find(pc, word);
    if (site && psx_game_address_in_text(pc)) {
      uint32_t &reg = cpu->gpr[site->reg & 31];
      if ((int32_t)reg > site->max) reg = (uint32_t)site->max;
      cpu->gpr[0] = 0;
    }
  }
  return word;
}

// A delayed load's result goes pending; the register keeps its old value one more
// instruction. Any older pending load to another register lands now.
static __attribute__((noinline)) void delay_load_result(CPUState *cpu, uint32_t rt, uint32_t old) {
  const uint32_t loaded = cpu->gpr[rt];
  if (loaded == old) return;
  if (s_ld_pend_armed && s_ld_pend_rt != rt && s_ld_pend_rt) cpu->gpr[s_ld_pend_rt] = s_ld_pend_val;
  cpu->gpr[rt] = old;
  s_ld_pend_rt = rt;
  s_ld_pend_val = loaded;
  s_ld_pend_age = 0;
  s_ld_pend_armed = 1;
  cpu->gpr[0] = 0;
}

// kGameCode: no mod site is live and the page is outside the kernel area and the ROM,
// so neither the mod hooks nor the load delay apply.
template <bool kPlain, bool kGameCode>
static inline __attribute__((always_inline)) int exec_one(CPUState *cpu, uint32_t pc, uint32_t word,
                                                          uint32_t *next_pc_out, const PageFacts &f) {
  *next_pc_out = pc + 4;
  if (__builtin_expect(s_ld_pend_armed, 0)) {
    if (s_ld_pend_age == 1) ld_delay_write(cpu);
    else if ((word & 0xEC000000u) == 0x88000000u && ((word >> 16) & 31) == s_ld_pend_rt) ld_delay_write(cpu);
    else s_ld_pend_age = 1;
  }
  if constexpr (kGameCode) return exec_inner<kPlain>(cpu, pc, word, next_pc_out, word, f);
  const uint32_t fetched = word;
  if (__builtin_expect(f.mods, 0)) word = apply_mod_sites(cpu, pc, word);
  if (__builtin_expect(!is_delayed_load(f, word), 1)) return exec_inner<kPlain>(cpu, pc, word, next_pc_out, fetched, f);
  const uint32_t rt = (word >> 16) & 31, old = cpu->gpr[rt];
  int r = exec_call_inner<kPlain>(cpu, pc, word, next_pc_out, fetched, f);
  delay_load_result(cpu, rt, old);
  return r;
}

static int exec_with_facts(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, const PageFacts &f) {
  return exec_one<false, false>(cpu, pc, word, next_pc_out, f);
}

int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out) {
  return exec_with_facts(cpu, pc, word, next_pc_out, page_facts(pc));
}

int interp_step(CPUState *cpu, uint32_t pc, uint32_t *word, uint32_t *next_pc_out) {
  *next_pc_out = pc + 4;
  if (__builtin_expect(!fetch_ram(pc, word), 0) && !fetch_or_fault(cpu, pc, word)) return 1;
  return exec_with_facts(cpu, pc, *word, next_pc_out, page_facts(pc));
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

// ---- the engine ------------------------------------------------------------------------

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
  uint8_t gate;      // kGate* bits (engine_gate), worked out once after enter: 0 not yet
};

// Steps each time the engine is entered: anything outside it may have happened since.
static uint64_t s_engine_stretch = 0;

static inline __attribute__((always_inline)) void engine_enter(EngineTime &t, const CPUState *cpu) {
  if (t.active) return;
  t.active = !s_ld_pend_armed && g_psx_fast_forms && !g_pgxp_active && !g_psx_cull_hooks.alu && psx_cyc_time_plain();
  if (!t.active) return;
  s_engine_stretch++;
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
  kBranch,                                         // BEQ, BNE, BLEZ, BGTZ, BLTZ(AL), BGEZ(AL)
  kJ, kJr,
};

struct EngineInsn {
  uint32_t word;  // what it was decoded from
  uint8_t kind, rs, rt, rd;
};

static EngineInsn engine_decode(uint32_t w) {
  static const uint8_t special[64] = {
      kSll, kEngineNone, kSrl, kSra, kSllv, kEngineNone, kSrlv, kSrav, kJr,  // 00-08
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      kAdd, kAdd, kSub, kSub, kAnd, kOr, kXor, kNor, 0, 0, kSlt, kSltu,  // 20-2B
  };
  static const uint8_t primary[64] = {
      0,     kBranch, kJ,   0,     kBranch, kBranch, kBranch, kBranch, kAddi, kAddi, kSlti, kSltiu, kAndi, kOri,
      kXori, kLui,
      0,     0,      0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      0,     0,    0,     0,
      kLb,   kLh,    kLwl,  kLw,   kLbu,  kLhu,  kLwr,  0,     kSb,   kSh,   0,     kSw,
  };
  const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  uint8_t kind = op == 0 ? special[w & 63] : primary[op];
  if (op == 0x01 && rt > 1 && (rt & 0x1E) != 0x10) kind = kEngineNone;  // no such REGIMM
  // A computation into r0 changes nothing but the scoreboard: its step's registers are
  // kept (the shifts by sa use rt alone, the immediate forms rs alone).
  if (kind >= kAdd && kind <= kLui && (kind <= kSrav ? rd : rt) == 0) {
    const bool by_sa = kind >= kSll && kind <= kSra, immediate = kind >= kAddi;
    const uint32_t first = kind == kLui ? 0 : by_sa ? rt : rs, second = by_sa || immediate ? 0 : rt;
    return EngineInsn{w, kNop, (uint8_t)first, (uint8_t)second, 0};
  }
  return EngineInsn{w, kind, (uint8_t)rs, (uint8_t)rt, (uint8_t)rd};
}

// Decoded instructions by address, direct-mapped; an entry is used only while its
// address and word match.
struct EngineEntry {
  uint32_t pc;
  EngineInsn d;
};
static EngineEntry s_engine_insns[4096];

static __attribute__((noinline)) void engine_fill(EngineEntry &e, uint32_t pc, uint32_t w) {
  e = EngineEntry{pc, engine_decode(w)};
}

static inline __attribute__((always_inline)) const EngineInsn &engine_insn(uint32_t pc, uint32_t w) {
  EngineEntry &e = s_engine_insns[(pc >> 2) & 4095];
  if (__builtin_expect(e.pc != pc || e.d.word != w, 0)) engine_fill(e, pc, w);
  return e.d;
}

// What the engine's loads and stores may do without a call: RAM loads inline (bytes too),
// stores direct (engine_store_at). Only a call can change it, so it holds from the
// first look after the engine is entered until it is left.
enum : uint8_t { kGateKnown = 1, kGateLoads = 2, kGateByteLoads = 4, kGateStores = 8 };

static __attribute__((noinline)) uint8_t engine_gate_now(const CPUState *cpu) {
  uint8_t gate = kGateKnown;
  if (g_psx_load_fast && !g_ls_mode && !g_ds_recording && psx_next_service_cycle != 0) gate |= kGateLoads;
  if (!g_ram_read_watch_active && g_dma_exec_depth <= 0) gate |= kGateByteLoads;
  if (psx_store_direct_quiet() && psx_store_slot_plain(cpu, 4) && psx_store_slot_plain(cpu, 2) &&
      psx_store_slot_plain(cpu, 1))
    gate |= kGateStores;
  return gate;
}

static inline __attribute__((always_inline)) uint8_t engine_gate(EngineTime &t, const CPUState *cpu) {
  if (__builtin_expect(!t.gate, 0)) t.gate = engine_gate_now(cpu);
  return t.gate;
}

// Where the engine stores directly: where psx_store_direct_at would, and beside the code
// it runs: in a page watched only for the executed-code bits, a word that never ran as
// code, whose store the hook would answer by forgetting the whole page (data beside code
// would then have the engine find its blocks unready after every store).
static inline __attribute__((always_inline)) uint8_t *engine_store_at(uint32_t address, uint32_t width, uint32_t pc) {
  const uint32_t p = psx_store_direct_offset(address, width, pc);
  if (p == ~0u) return nullptr;
  const uint32_t bit = 1u << ((p >> 12) & 31);
  if ((g_psx_store_hook_pages[p >> 17] & bit) &&
      (!(g_psx_store_hook_executed_pages[p >> 17] & bit) || executed_before(p)))
    return nullptr;
  return g_psx_ram + p;
}

// One computation, load or store of game code (no mod hooks: addresses are plain sums),
// where every helper takes its inline path: RAM loads whose charges (step 1 and wait 7
// at most, flushed with the batch) reach no deadline, stores no hook watches (engine_gate).
// kMode: what of it is done (EngineMode); a decline changes nothing.
template <int kMode>
static inline __attribute__((always_inline)) EngineResult engine_exec(EngineTime &t, CPUState *cpu, uint32_t pc,
                                                                      const EngineInsn &d) {
  constexpr bool kEffect = kMode & kModeEffect;
  uint32_t *r = cpu->gpr;
  const uint32_t rs = d.rs, rt = d.rt, rd = d.rd;
  const auto step = [&](uint32_t a, uint32_t b, uint32_t c)
                        __attribute__((always_inline)) { return engine_step_as<kMode>(t, cpu, a, b, c); };
  // The decoder's effects, each with its function or opcode fixed.
  const auto alu = [&](uint32_t fn) __attribute__((always_inline)) {
    if (!step(rs, rt, rd)) return kEngineDecline;
    if constexpr (kEffect) r[rd] = alu_effect(fn, r[rs], r[rt]);
    r[0] = 0;
    return kEngineDone;
  };
  const auto shift = [&](uint32_t fn) __attribute__((always_inline)) {
    if (!(fn & 4 ? step(rs, rt, rd) : step(rt, rd, rd))) return kEngineDecline;
    if constexpr (kEffect) r[rd] = shift_effect(fn, r[rt], fn & 4 ? r[rs] & 31 : (d.word >> 6) & 31);
    r[0] = 0;
    return kEngineDone;
  };
  const auto immediate = [&](uint32_t op) __attribute__((always_inline)) {
    if (!step(rs, rt, rt)) return kEngineDecline;
    if constexpr (kEffect) r[rt] = immediate_effect(op, r[rs], d.word);
    r[0] = 0;
    return kEngineDone;
  };
  // Each load with its kind fixed, so its width and extension are too.
  const auto load = [&](auto kind_constant) __attribute__((always_inline)) {
    constexpr uint8_t kind = decltype(kind_constant)::value;
    constexpr bool partial = kind == kLwl || kind == kLwr;
    constexpr uint32_t width = kind <= kLbu ? 1 : kind <= kLhu ? 2 : 4;
    const uint32_t address = r[rs] + sext16(d.word);
    const uint32_t at = partial ? address & ~3u : address;
    if constexpr (kEffect) {
      const uint8_t g = engine_gate(t, cpu);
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
    }
    r[0] = 0;
    return kEngineDone;
  };
  // Each store with its width fixed.
  const auto store = [&](uint32_t width) __attribute__((always_inline)) {
    const uint32_t address = r[rs] + sext16(d.word);
    uint8_t *host = nullptr;
    if constexpr (kEffect) {
      if ((address & (width - 1)) || !(engine_gate(t, cpu) & kGateStores) ||
          !(host = engine_store_at(address, width, pc)))
        return kEngineDecline;
    }
    if (!step(rs, rt, rt)) return kEngineDecline;
    if constexpr (kEffect) {
      g_debug_last_store_pc = pc;
      psx_store_direct(host, r[rt], width);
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
      if (!step(rt, rt, rt)) return kEngineDecline;
      if constexpr (kEffect) r[rt] = d.word << 16;
      break;
    case kNop: return step(rs, rt, rd) ? kEngineDone : kEngineDecline;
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
    case kJ:
    case kJr:
      return kEngineDecline;
    default:  // every kind is named above: the switch needs no range check
      __builtin_unreachable();
  }
  r[0] = 0;
  return kEngineDone;
}

// A transfer's step and where it goes (a link written; kMode as for engine_exec); false,
// with nothing changed, when the step would reach the deadline or the target is not aligned.
template <int kMode>
static inline __attribute__((always_inline)) bool engine_transfer(EngineTime &t, CPUState *cpu, uint32_t at,
                                                                  const EngineInsn &d, uint32_t *target) {
  constexpr bool kEffect = kMode & kModeEffect;
  uint32_t *g = cpu->gpr;
  const uint32_t w = d.word, rs = d.rs, rt = d.rt, op = w >> 26;
  if (d.kind == kBranch) {
    const bool links = op == 0x01 && (rt & 0x1E) == 0x10;
    const uint32_t second = op == 0x04 || op == 0x05 ? rt : links ? 31 : rs;
    if (!engine_step_as<kMode>(t, cpu, rs, second, second)) return false;
    if constexpr (kEffect) {
      *target = branch_target(at, w, branch_taken(op, rt, g[rs], g[rt]));
      if (links) g[31] = at + 8;
    }
  } else if (d.kind == kJ) {
    if (!engine_step_as<kMode>(t, cpu, 0, 0, 0)) return false;
    if constexpr (kEffect) *target = ((at + 4) & 0xF0000000u) | ((w & 0x3FFFFFF) << 2);
  } else {
    const uint32_t to = g[rs];
    if ((kEffect && (to & 3)) || !engine_step_as<kMode>(t, cpu, rs, d.rd, d.rd)) return false;
    if constexpr (kEffect) *target = to;
  }
  return true;
}

// A straight run of the engine's instructions decoded once: up to kBlockMax from `pc`
// within its page, ending before the first the engine never takes or with a transfer and
// its slot. It runs whole, with no look-ups or marks of its own, when its words are still
// the ones decoded, every word it would mark as executed already is and every cache
// look-up the run would make there hits (nothing it runs changes any of these).
constexpr uint32_t kBlockMax = 16;

struct EngineBlock {
  uint32_t pc;       // its first instruction (entries are used only for their address)
  uint8_t count;     // instructions
  bool transfer;     // the last two are a transfer and its slot
  uint16_t probes;   // bit i: the run looks up the cache at instruction i
  uint32_t exec[2];  // its executed-code bits: in the bitmap word holding pc, and the next
  uint64_t hits;     // the cache epoch at which every probe hit (none: one that cannot be)
  EngineInsn insn[kBlockMax];
  uint32_t words[kBlockMax];  // the words decoded, in a row for the compare
  uint64_t ready_in;          // the engine's stretch in which it was found ready (0: none)
  // Its timing, worked out when it is built for an entry with no load pending, the last
  // instruction no load and no credit left (entries 0 and load_slack_reg spent): timing
  // does not depend on register values, and from there on the block reads only scoreboard
  // entries it wrote itself.
  bool timed;           // the figures below hold (the work-out found no other dependence)
  bool loads;           // it has a load: the counter takes the batch and `before`
  bool quiet_after;     // the retire is quiet after it (EngineTime::retire_quiet)
  uint8_t slack_reg, last_reg, pending_reg;  // the scoreboard after it (slack_reg, latency: when `loads`)
  uint8_t latency;
  uint16_t before, after;  // cycles up to its last load (inclusive) and after it; all in `after` without loads
  // timed, and from an empty batch outside a generated function within the batch's limit
  // too (a load takes the batch into the counter; otherwise fewer than 64 cycles)
  bool timed_from_empty;
  alignas(16) uint8_t keep[32], put[32];  // load_slack 0-31 after it: (entry & keep) | put
  int16_t put32;                          // load_slack[32] after it, -1: as on entry
};

static EngineBlock s_engine_blocks[1024];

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
  b.loads = false;
  for (uint32_t i = 0; i < b.count; i++) b.loads |= b.insn[i].kind >= kLb && b.insn[i].kind <= kLwr;
  if (total[0] != total[1] || before[0] != before[1] || quiet[0] != quiet[1] ||
      s[0].load_last_reg != s[1].load_last_reg || s[0].load_pending_reg != s[1].load_pending_reg)
    return;
  // A block with loads ends with the latency and slack register of its own loads.
  if (b.loads && (s[0].load_pending_latency != s[1].load_pending_latency || s[0].load_slack_reg != s[1].load_slack_reg ||
                  s[0].load_pending_latency > 0xFF))
    return;
  memset(b.keep, 0, sizeof b.keep);
  memset(b.put, 0, sizeof b.put);
  for (uint32_t r = 0; r < 33; r++) {
    const uint8_t v0 = s[0].load_slack[r], v1 = s[1].load_slack[r];
    const bool untouched = r != 0 && v0 == fill[0] && v1 == fill[1];
    if (!untouched && v0 != v1) return;
    if (r == 32) b.put32 = untouched ? -1 : v0;
    else if (untouched) b.keep[r] = 0xFF;
    else b.put[r] = v0;
  }
  b.quiet_after = quiet[0];
  b.last_reg = s[0].load_last_reg;
  b.slack_reg = s[0].load_slack_reg;
  b.latency = (uint8_t)s[0].load_pending_latency;
  b.pending_reg = s[0].load_pending_reg;
  b.before = (uint16_t)(b.loads ? before[0] : 0);
  b.after = (uint16_t)(total[0] - b.before);
  b.timed = true;
  b.timed_from_empty = b.loads || total[0] < 64;
}

static __attribute__((noinline)) void engine_block_build(EngineBlock &b, uint32_t pc, const uint8_t *code) {
  b.pc = pc;
  b.count = 0;
  b.transfer = false;
  b.probes = 0;
  b.hits = g_psx_icache_epoch - 1;
  b.ready_in = 0;
  bool look_up = true;  // as the run does: the first, each new line, after a store
  for (uint32_t at = pc;; at += 4) {
    uint32_t w;
    __builtin_memcpy(&w, code + (at & 0xFFC), 4);
    const EngineInsn d = engine_decode(w);
    if (d.kind == kEngineNone) break;
    if (d.kind >= kBranch) {
      const uint32_t slot = at + 4;
      if (!(slot & 0xFFF) || b.count + 2u > kBlockMax) break;
      __builtin_memcpy(&w, code + (slot & 0xFFC), 4);
      const EngineInsn s = engine_decode(w);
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
  const uint64_t bits = ((1ull << b.count) - 1) << ((pc >> 2) & 31);
  b.exec[0] = (uint32_t)bits;
  b.exec[1] = (uint32_t)(bits >> 32);
  engine_block_time(b);
}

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
  if (b.ready_in == s_engine_stretch) return true;
  if (f.in_ram) {
    const uint32_t *bits = &g_dirty_ram_exec_pc_bitmap[(b.pc & 0x1FFFFFFF) >> 7];
    if ((bits[0] & b.exec[0]) != b.exec[0] || (b.exec[1] && (bits[1] & b.exec[1]) != b.exec[1])) return false;
  }
  if (!engine_block_words_match(b, code)) {
    b.pc = 0;
    return false;
  }
  if (f.icache && b.hits != g_psx_icache_epoch) {
    for (uint32_t m = b.probes; m; m &= m - 1) {
      const uint32_t pc = b.pc + 4 * psx_ctz32(m);
      if (g_psx_icache_tv[(pc & 0xFFC) >> 2] != pc) return false;
    }
    b.hits = g_psx_icache_epoch;
  }
  b.ready_in = s_engine_stretch;
  return true;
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
  if (b.put32 >= 0) slack[32] = (uint8_t)b.put32;
  cpu->load_last_reg = b.last_reg;
  cpu->load_pending_reg = b.pending_reg;
  t.retire_quiet = b.quiet_after;
  if (b.loads) {
    cpu->load_slack_reg = b.slack_reg;
    cpu->load_pending_latency = b.latency;
  }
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
template <int kMode>
static inline __attribute__((always_inline)) uint32_t engine_block_pass(EngineTime &t, CPUState *cpu,
                                                                        const EngineBlock &b, uint32_t *target,
                                                                        bool *slot_done) {
  const uint32_t body = b.count - (b.transfer ? 2u : 0u);
  uint32_t i = 0, at = b.pc;
  for (; i < body; i++, at += 4)
    if (engine_exec<kMode>(t, cpu, at, b.insn[i]) == kEngineDecline) break;
  if (i == body && b.transfer) {
    if (engine_transfer<kMode>(t, cpu, at, b.insn[i], target)) {
      *slot_done = engine_exec<kMode>(t, cpu, at + 4, b.insn[i + 1]) == kEngineDone;
      i = b.count;
    }
  }
  return i;
}

// The effects of block `b`'s instructions alone (engine_block_pass in kModeEffect), out of
// line: a small loop of its own keeps its few values in registers. `t` gives and takes
// the gate (engine_gate) only.
static __attribute__((noinline)) uint32_t engine_block_effects(EngineTime &t, CPUState *cpu, const EngineBlock &b,
                                                               uint32_t *target, bool *slot_done) {
  EngineTime e{};
  e.gate = t.gate;
  const uint32_t i = engine_block_pass<kModeEffect>(e, cpu, b, target, slot_done);
  t.gate = e.gate;
  return i;
}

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
    i = engine_block_pass<kModeRun>(t, cpu, b, target, slot_done);
  }
  time = t;
  return i;
}

// The parts of the transfer callback's licence (see InterpChain) that only a call can
// change: once they hold, they hold for every transfer the engine makes until it calls
// anything.
static inline __attribute__((always_inline)) bool chain_clear(const InterpChain &c) {
  uint32_t gates;
  __builtin_memcpy(&gates, g_psx_irq_gates, 4);
  return c.gen == g_dirty_ram_code_gen && !gates && !g_psx_call_bail && !g_psx_mod_function_entry_hooks &&
         !g_psx_native_hooks.is_candidate && !g_psx_guest_time_frozen;
}

// A taken transfer at `at` to `target` that the engine ran whole (slot included), `ran`
// instructions since the run began or last went on, with chain_clear holding: the
// transfer callback's bookkeeping done here under its licence (see InterpChain), the
// interrupt check's flush and quiet path on the run's locals. `idle`: the check's tests
// but its count pass (psx_check_interrupts_idle, which nothing the engine runs changes);
// `charged`: the block's timing was taken whole, which stops short of the deadline.
// False when the licence does not cover it: the callback then takes it, and finds the
// flush already made (the check from there is the same).
static inline __attribute__((always_inline)) bool chain_follow(const InterpChain &c, EngineTime &t, uint32_t at,
                                                               uint32_t target, uint64_t ran, uint64_t *budget,
                                                               bool idle, bool charged) {
  const uint64_t count = *c.count + ran;
  if (c.owned_at(target) != target || ((target ^ at) >> 12) || !(count & 0xFFF) || count + 1024 >= c.guard ||
      psx_cycle_count + t.batch == c.checked_cycle)
    return false;
  psx_cycle_count += t.batch;
  t.batch = 0;
  t.limit = 0;
  if ((!charged && psx_cyc_deadline_reached()) || !idle || !psx_check_interrupts_quiet_count()) return false;
  *c.count = count;
  g_dirty_ram_insns_run++;
  *c.pump_mark = g_dirty_ram_insns_run;
  *budget = c.guard - count;
  return true;
}

// What engine_block_repeat leaves to engine_block_run: the pass it would not start.
constexpr uint32_t kPassNotRun = ~0u;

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
// changed since the last).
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
  uint64_t passes = 0;
  uint32_t i = kPassNotRun;
  for (;;) {
    const uint64_t next = count + step;
    if (passes == limit || !(next & 0xFFF)) break;
    i = engine_block_pass<kModeEffect>(t, cpu, b, target, slot_done);
    if (i != b.count || !*slot_done || *target != b.pc) break;
    count = next;
    insns += b.count;
    passes++;
  }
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

// The last word a run from `at` may execute sequentially: the page's last, or the one
// before `stop`.
static inline __attribute__((always_inline)) uint32_t run_last(uint32_t at, uint32_t stop) {
  const uint32_t last = at | 0xFFC;
  return stop && stop - 4 - at <= last - at ? stop - 4 : last;
}

// Whether block `b` runs whole from `at` now: it starts there (a lone transfer and its
// slot too: a loop's tail often is one), ends before `stop` (run_last; a block never
// leaves its page) and is ready (engine_block_ready).
static inline __attribute__((always_inline)) bool engine_block_enters(EngineBlock &b, uint32_t at, uint32_t stop,
                                                                      const PageFacts &f, const uint8_t *code) {
  return b.pc == at && b.count && (!stop || at + 4 * (b.count - 1u) <= run_last(at, stop)) &&
         engine_block_ready(b, f, code);
}

// The transfer callback's licence as the fast run holds it: none, granted, or granted
// with chain_clear found to hold (it then holds until the run calls anything).
enum Licence : uint8_t { kLicenceNone, kLicenceGranted, kLicenceClear };

static inline __attribute__((always_inline)) bool licence_clear(Licence &l, const InterpChain *chain) {
  if (l == kLicenceGranted) l = chain_clear(*chain) ? kLicenceClear : kLicenceNone;
  return l == kLicenceClear;
}

// Where the fast run stands: the next instruction, the last it may run in the page and
// the instructions run since it began or last went on.
struct RunPos {
  uint32_t at, last;
  uint64_t n;
};

// What engine_block_chain leaves to the fast run.
enum ChainEnd {
  kChainLeft,      // *bp ran *ran instructions from p.at and is not whole with its slot
  kChainTransfer,  // *bp ran whole with its slot, the transfer (at p.at, counted) went on to no block
  kChainOn,        // the run goes on at p.at, where no block enters
};

// What engine_block_quick leaves to engine_block_chain.
enum QuickEnd {
  kQuickBlock,     // *bp enters at p.at, nothing of it run
  kQuickAgain,     // as kQuickBlock, *bp having gone on to itself with its timing taken whole
  kQuickLeft,      // as kChainLeft (its steps replayed)
  kQuickTransfer,  // as kChainTransfer
  kQuickOn,        // as kChainOn
};

// The chain from a follow on, while each block ends with a transfer, its timing fits from
// the empty batch every follow leaves (the limit of a batch started then is at most 64
// cycles, and above the block's while the deadline is further away), it runs whole with
// its slot and its transfer is followed: what engine_block_run, engine_block_charge and
// chain_follow do for such a block, with guest time, the counts and the interrupt checks'
// counts in locals and the batch flushed with each charge, as the follow flushes it. The
// licence's clear part holds and the interrupt checks' tests but their count pass (the
// caller found them so, and nothing here calls out). A block it does not take is left as
// it found it.
template <bool kInFunction>
static __attribute__((noinline)) QuickEnd engine_block_quick(EngineTime &t, CPUState *cpu, const PageFacts &f,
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
    b = &s_engine_blocks[(to >> 2) & 1023];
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

// Runs block *bp (it enters at p.at) and, while each runs whole with its transfer's slot
// and the transfer goes on under the licence (chain_follow), the block at its target:
// the fast run's bookkeeping for the blocks it chains done here, with guest time in
// locals. Nothing here calls out, so the licence's clear part holds throughout.
template <bool kInFunction>
static __attribute__((noinline)) ChainEnd engine_block_chain(EngineTime &time, CPUState *cpu, const PageFacts &f,
                                                             const uint8_t *code, uint32_t stop,
                                                             const InterpChain *chain, Licence &licence, RunPos &p,
                                                             uint64_t *budget, EngineBlock **bp, uint32_t *ran,
                                                             uint32_t *target, bool *done) {
  EngineTime t = time;
  EngineBlock *b = *bp;
  uint32_t to = 0;
  bool slot = false, charged = false, again = false;  // again: b went on to itself, charged whole
  const bool idle = psx_check_interrupts_idle(cpu);   // nothing here calls out: it holds throughout
  ChainEnd end;
  for (;;) {
    uint32_t i = again ? engine_block_repeat(t, cpu, *chain, *b, budget, &to, &slot, &charged) : kPassNotRun;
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
    b = &s_engine_blocks[(to >> 2) & 1023];
    if (!engine_block_enters(*b, to, stop, f, code)) {
      end = kChainOn;
      break;
    }
    if (!idle) continue;
    const QuickEnd quick =
        engine_block_quick<kInFunction>(t, cpu, f, code, stop, *chain, p, budget, &b, ran, &to, &slot);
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

// The general sequential run of interp_run_sequential (any code, any budget). A plain
// instruction ends it by one compare against `last` when `fast` (game code, a budget no
// page can use up); everything else is checked in full.
template <bool kFast>
static int run_sequential(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
                          uint32_t *next_pc_out, uint64_t *count, const PageFacts &f, const uint8_t *code,
                          uint32_t last, InterpTransferFn on_transfer, void *ctx);

// The decoder for what the fast run leaves to it, out of line (it is the rare path there).
template <bool kPlain>
static __attribute__((noinline)) int decode_game(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out,
                                                 const PageFacts &f) {
  return exec_one<kPlain, true>(cpu, pc, word, next_pc_out, f);
}

// The fast run: game code in a RAM page, a budget no page can use up, time plain and no
// delayed load pending. Each instruction goes to the engine first: in a block (see
// EngineBlock) when one runs whole from there, else one by one (engine_exec; branches, J
// and JR here, their delay slots like any other instruction) with the bookkeeping the
// general part below does; the general part (the decoder) takes what the engine declines.
// Transfers within the page that the caller's bookkeeping lets go on are followed.
static int run_fast(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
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
      EngineBlock *b = &s_engine_blocks[(at >> 2) & 1023];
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
            engine_exec<kModeRun>(t, cpu, at, d) == kEngineDecline)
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
        if (engine_exec<kModeRun>(t, cpu, at, d) == kEngineDecline) goto general;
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
      if (!engine_transfer<kModeRun>(t, cpu, at, d, &target)) goto general;
      const uint32_t slot_pc = at + 4;
      done = false;
      if (slot_pc & 0xFFF) {
        uint32_t sw;
        __builtin_memcpy(&sw, code + (slot_pc & 0xFFC), 4);
        if (!is_control_transfer(sw) && !(f.icache && g_psx_icache_tv[(slot_pc & 0xFFC) >> 2] != slot_pc)) {
          if (f.in_ram) mark_executed(slot_pc);
          done = engine_exec<kModeRun>(t, cpu, slot_pc, engine_insn(slot_pc, sw)) == kEngineDone;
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
      r = decode_game<true>(cpu, at, w, &plain_next, f);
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
    r = decode_game<false>(cpu, at, w, &next, f);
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

template <bool kFast>
static int run_sequential(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
                          uint32_t *next_pc_out, uint64_t *count, const PageFacts &f, const uint8_t *code,
                          uint32_t last, InterpTransferFn on_transfer, void *ctx) {
  uint32_t at = *pc, w = 0, next = at + 4;
  uint64_t n = 0;
  int r;
  uint32_t mark_from = at, mark_to = at - 4;
  bool look_up = true;
  for (;;) {
    next = at + 4;
    n++;
    if (__builtin_expect(code != nullptr, 1)) __builtin_memcpy(&w, code + (at & 0xFFC), 4);
    else if (!fetch_or_fault(cpu, at, &w)) {
      r = 1;
      break;
    }
    if (is_plain(w)) {
      if (f.icache && (look_up || (at & 0xF) == 0) && g_psx_icache_tv[(at & 0xFFC) >> 2] != at)
        psx_icache_fetch_miss(cpu, at);
      look_up = false;
      mark_to = at;
      uint32_t plain_next;  // always at + 4
      r = exec_one<true, kFast>(cpu, at, w, &plain_next, f);
      if (kFast ? r || at == last : r || next == stop || ((next ^ at) >> 12) || n >= budget) break;
    } else {
      if (f.in_ram) mark_range(mark_from, mark_to);
      mark_from = at + 4;
      look_up = true;
      r = exec_one<false, kFast>(cpu, at, w, &next, f);
      if (r == 1 && on_transfer) {
        const InterpTransfer outcome = on_transfer(ctx, cpu, n, w, &budget);
        if (outcome != kInterpTransferDecline) {
          r = kInterpRunHandled;  // the caller goes on from cpu->pc, or has ended
          break;
        }
      }
      // Unsupported instructions always answer 1, so a 0 needs no further look.
      if (r || (w & 0xFFE0F000u) == 0x40806000u || next == stop || ((next ^ at) >> 12) || n >= budget) break;
    }
    g_dirty_ram_insns_run++;  // the caller counts the last one
    at = next;
  }
  if (f.in_ram) mark_range(mark_from, mark_to);
  *pc = at;
  *word = w;
  *next_pc_out = next;
  *count = n;
  return r;
}

int interp_run_sequential(CPUState *cpu, uint32_t *pc, uint32_t stop, uint64_t budget, uint32_t *word,
                          uint32_t *next_pc_out, uint64_t *count, InterpTransferFn on_transfer, void *ctx,
                          InterpChain *chain) {
  const uint32_t at = *pc;
  // The run stays in one page: its facts and the host address of its code hold throughout.
  const PageFacts f = page_facts(at);
  uint32_t w;
  const uint8_t *code = nullptr;
  if (fetch_ram(at, &w)) code = g_psx_ram + ((at & 0x1FFFFFFF & g_psx_ram_mask) & ~0xFFFu);
  const uint32_t last = run_last(at, stop);
  if (f.mods || f.delayed_area || budget <= 1024)
    return run_sequential<false>(cpu, pc, stop, budget, word, next_pc_out, count, f, code, last, on_transfer, ctx);
  if (code)
    return run_fast(cpu, pc, stop, budget, word, next_pc_out, count, f, code, last, on_transfer, ctx, chain);
  return run_sequential<true>(cpu, pc, stop, budget, word, next_pc_out, count, f, code, last, on_transfer, ctx);
}
