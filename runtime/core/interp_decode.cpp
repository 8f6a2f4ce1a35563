// The MIPS interpreter's decoder tier (exec_one): every instruction, one at a time, by a
// switch on the primary opcode, with the general sequential run and the entry that picks
// a run's tier (docs/ARCHITECTURE.md has the tier table). Owns the kernel-area load
// delay, the unsupported-instruction marker, the interpreted-instruction counters and
// the executed-code bitmaps. State lives in CPUState and file-level scalars, and nothing
// is allocated per instruction.
#include "runtime/core/interpreter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"

uint32_t g_insn_log_frozen = 0;
uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0, g_unsupported_insn = 0;
const char *g_unsupported_reason = nullptr;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_aborts = 0;
uint32_t g_dirty_ram_exec_pc_bitmap[65536];
uint32_t g_dirty_ram_exec_page_bitmap[64];

InterpLoadDelay g_interp_ld{};
const InterpReads g_interp_reads{psx_hooks_cull(),
                                 psx_hooks_cull_generation(),
                                 psx_hooks_mod(),
                                 psx_hooks_native(),
                                 *psx_hooks_instruction_hooks_slot(),
                                 psx_mod_immediate_live(),
                                 psx_mod_draw_distance_clamp_live(),
                                 psx_icache_epoch(),
                                 memory_store_hook_executed_pages(),
                                 dirty_ram_code_gen(),
                                 psx_dispatch_call_bail(),
                                 psx_precise_mode(),
                                 memory_get_ram_bytes()};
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
  if (!(addr & 3) && psx_memory_in_register_window(addr)) {
    *word = psx_read_word(addr);
    return 1;
  }
  mark_unsupported(addr, 0, "instruction fetch");
  return 0;
}

// ---- load delay -------------------------------------------------------------------------------

static inline void ld_delay_write(CPUState *cpu) {
  g_interp_ld.armed = 0;
  if (g_interp_ld.rt) cpu->gpr[g_interp_ld.rt & 31] = g_interp_ld.val;
  cpu->gpr[0] = 0;
}

void dirty_ram_ld_delay_flush(CPUState *cpu) {
  if (g_interp_ld.armed) ld_delay_write(cpu);
}

void dirty_ram_ld_delay_discard() { g_interp_ld.armed = g_interp_ld.age = 0, g_interp_ld.rt = g_interp_ld.val = 0; }

void dirty_ram_ld_delay_save(uint32_t record[4]) {
  if (!record) return;
  record[0] = g_interp_ld.rt;
  record[1] = g_interp_ld.val;
  record[2] = (uint32_t)g_interp_ld.age;
  record[3] = (uint32_t)g_interp_ld.armed;
}

void dirty_ram_ld_delay_restore(const uint32_t record[4]) {
  if (!record) return;
  g_interp_ld.rt = record[0] & 31;
  g_interp_ld.val = record[1];
  g_interp_ld.age = (int)record[2];
  g_interp_ld.armed = (int)record[3];
}

int dirty_ram_ld_delay_pending() { return g_interp_ld.armed; }

const uint32_t &interp_insn_log_frozen() { return g_insn_log_frozen; }
void interp_set_insn_log_frozen(uint32_t frozen) { g_insn_log_frozen = frozen; }
const uint8_t &interp_unsupported_seen() { return g_unsupported_seen; }
InterpUnsupported interp_unsupported() {
  return {g_unsupported_seen, g_unsupported_pc, g_unsupported_insn, g_unsupported_reason};
}
void interp_set_unsupported(const InterpUnsupported &record) {
  g_unsupported_seen = record.seen;
  g_unsupported_pc = record.pc, g_unsupported_insn = record.insn;
  g_unsupported_reason = record.reason;
}
void interp_unsupported_clear() { g_unsupported_seen = 0; }
const uint64_t &interp_insns_run() { return g_dirty_ram_insns_run; }
void interp_count_insns(uint64_t count) { g_dirty_ram_insns_run += count; }
void interp_set_insns_run(uint64_t count) { g_dirty_ram_insns_run = count; }
uint64_t interp_aborts() { return g_dirty_ram_aborts; }
uint32_t *interp_exec_pc_bitmap() { return g_dirty_ram_exec_pc_bitmap; }
uint32_t *interp_exec_page_bitmap() { return g_dirty_ram_exec_page_bitmap; }

// ---- exceptions -----------------------------------------------------------------------------

// The exceptions an instruction raises itself (traps.h), noted for the delay slot's
// branch.
static int raise_exception(CPUState *cpu, uint32_t pc, uint32_t code, uint32_t coprocessor = 0) {
  traps_raise_exception(cpu, pc, code, coprocessor);
  s_slot_fault = 1;
  return 1;
}

// Registers whose fetch the bus does not answer: the interrupt controller's and the
// MDEC's.
static inline bool fetch_unanswered(uint32_t addr) {
  const uint32_t phys = addr & 0x1FFFFFFFu;
  return addr < 0xC0000000u && ((phys & ~7u) == 0x1F801070u || (phys & ~7u) == 0x1F801820u);
}

// The scratchpad is data memory only, and the interrupt controller and the MDEC answer no
// instruction fetch: fetching an instruction there is a bus error.
int interp_fetch_fault(CPUState *cpu, uint32_t addr) {
  return in_scratchpad(addr) || fetch_unanswered(addr) ? raise_exception(cpu, addr, PSX_EXC_IBE) : 0;
}

// The word at `pc` for execution; 0 when there is none, with the fetch's bus error
// raised or the address reported unsupported.
static int fetch_or_fault(CPUState *cpu, uint32_t pc, uint32_t *word) {
  return !interp_fetch_fault(cpu, pc) && interp_fetch(pc, word);
}

static int address_error(CPUState *cpu, uint32_t pc, uint32_t address, bool store) {
  cpu->cop0[PSX_COP0_BADVADDR] = address;
  return raise_exception(cpu, pc, store ? PSX_EXC_ADES : PSX_EXC_ADEL);
}

// COP1 and COP3 (and their loads and stores): the console has neither coprocessor. With
// its SR usable bit clear the processor raises Coprocessor Unusable; with it set nothing
// answers and the instruction does nothing.
static int absent_coprocessor(CPUState *cpu, uint32_t pc, uint32_t op) {
  const uint32_t n = op & 3;
  if (cpu->cop0[PSX_COP0_SR] & (1u << (28 + n))) return 0;
  return raise_exception(cpu, pc, PSX_EXC_CPU, n);
}

static int exec_with_facts(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, const PageFacts &f);

int interp_run_slot(CPUState *cpu, uint32_t slot_pc, uint32_t w, const PageFacts &f) {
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
  return interp_run_slot(cpu, slot_pc, w, page_facts(slot_pc));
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
  int ticket = jalr ? interp_callret_begin(cpu, pc, target) : -1;
  uint32_t outcome = 14, ret = pc + 8, sp = cpu->gpr[29];
  int r;
  if (g_ls_replay_active || g_interp_reads.precise_mode || dirty_ram_in_span(pc)) {
    cpu->pc = target;
    outcome = 1;
    r = 1;
  } else if (!links || (dirty_ram_interpreting_text() && psx_game_text_native_ok(ret))) {
    // Game text interpreted in place of its translation, which enters again at the
    // return point, calls as the translation does: a transfer checked at the callee,
    // which has a dispatch of its own and returns to the dispatcher (a nested call would
    // check at the return point once more).
    cpu->pc = target;
    r = 1;
  } else {
    cpu->pc = 0;
    uint32_t base = 2;
    int ran = interp_enter_compiled(cpu, target);
    if (!ran) {
      cpu->pc = 0;
      base = 7;
      ran = g_interp_reads.native.call_native ? g_interp_reads.native.call_native(cpu, target) : 0;
    }
    if (ran) {
      if (g_interp_reads.call_bail) outcome = base, r = 1;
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
  if (ticket >= 0) interp_callret_end(ticket, cpu, outcome);
  return r;
}

// ---- execution ----------------------------------------------------------------------------

// Primary opcodes the interpreter executes: 00h-13h, 20h-26h, 28h-2Bh, 2Eh, 31h-33h,
// 39h-3Bh (COP1, COP3 and their loads and stores raise the console's exception).
static constexpr uint64_t kPrimaryOps = 0xFFFFFull | (0x7Full << 0x20) | (0xFull << 0x28) | (1ull << 0x2E) |
                                        (7ull << 0x31) | (7ull << 0x39);

static inline uint32_t mem_address(CPUState *cpu, uint32_t pc, uint32_t fetched, uint32_t address) {
  return g_interp_reads.mod_instruction_hooks && g_interp_reads.mod.memory_address
             ? g_interp_reads.mod.memory_address(cpu, pc, fetched, address)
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
        dirty_ram_safe_resume_exchange(pc + 4);
        cpu->pc = pc + 4;
        psx_check_interrupts(cpu);
        dirty_ram_safe_resume_exchange(0);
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
  return raise_exception(cpu, pc, PSX_EXC_RI);
}

// A GTE instruction SR forbids raises Coprocessor Unusable.
static inline int gte_forbidden(CPUState *cpu, uint32_t pc) {
  return !(cpu->cop0[PSX_COP0_SR] & PSX_SR_CU2) && raise_exception(cpu, pc, PSX_EXC_CPU, 2);
}

static int cop2(CPUState *cpu, uint32_t pc, uint32_t word) {
  uint32_t *r = cpu->gpr, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
  if (gte_forbidden(cpu, pc)) return 1;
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

void psx_geometry_alu_run(const CPUState *cpu, const uint32_t *run) {
  CPUState after = *cpu;
  for (uint32_t i = 0; i < run[1]; i++) {
    const uint32_t word = run[3 + 2 * i];
    if (!word) continue;
    if (!psx_pgxp_alu_quiet(&after, word)) psx_geometry_alu_insn(&after, word);
    after.gpr[word >> 26 ? (word >> 16) & 31 : (word >> 11) & 31] = interpreter_alu_result(&after, word);
  }
}

// A load's or store's report: the value is rt's, after the load or as stored.
void psx_geometry_load_insn(const CPUState *cpu, uint32_t word, uint32_t address) {
  psx_geometry_load(word, address, cpu->gpr[(word >> 16) & 31]);
}

void psx_geometry_store_insn(const CPUState *cpu, uint32_t word, uint32_t address) {
  psx_geometry_store(word, address, cpu->gpr[(word >> 16) & 31]);
}

static inline bool cull_branch(uint32_t pc, uint32_t word, uint32_t rs_value, bool taken) {
  if (__builtin_expect(g_interp_reads.cull.branch == nullptr, 1)) return taken;
  return interp_cull_branch(pc, word, rs_value, taken);
}

// The engine's instructions meet the hooks at the decoder's points: a computation's
// result passes the cull site (SPECIAL forms first, then precise geometry; immediate
// forms and LUI after it) before it is written.
__attribute__((noinline)) uint32_t interpreter_alu_hooks(const CPUState *cpu, uint32_t pc, uint32_t word, uint32_t v) {
  const uint32_t op = word >> 26;
  const bool cull = g_interp_reads.cull.alu && (op != 0 || (word & 63) >= 0x20);
  if (op == 0 && cull) v = g_interp_reads.cull.alu(cpu, pc, word, v);
  PSX_PGXP(psx_pgxp_alu_report(cpu, word));
  if (op != 0 && cull) v = g_interp_reads.cull.alu(cpu, pc, word, v);
  return v;
}

__attribute__((noinline)) uint32_t interpreter_alu_result(const CPUState *cpu, uint32_t word) {
  const uint32_t *r = cpu->gpr, op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, fn = word & 63;
  if (op == 0x0F) return word << 16;
  if (op != 0) return immediate_effect(op, r[rs], word);
  if (fn < 0x08) return shift_effect(fn, r[rt], fn & 4 ? r[rs] & 31 : (word >> 6) & 31);
  return alu_effect(fn, r[rs], r[rt]);
}

// A load's result, already in rt, passes the cull site (LH, LHU, LW), then precise geometry.
__attribute__((noinline)) void interpreter_load_hooks(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address) {
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  if (op == 0x21 || op == 0x23 || op == 0x25) cpu->gpr[rt] = interp_cull_load(pc, word, cpu->gpr[rt]);
  PSX_PGXP(psx_pgxp_load_report(cpu, word, address));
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
          PSX_PGXP(psx_pgxp_alu_report(cpu, word));
          break;
        case 0x04:
        case 0x06:
        case 0x07:
          step_regs(cpu, rs, rt, rd);
          v = shift_effect(fn, r[rt], r[rs] & 31);
          PSX_PGXP(psx_pgxp_alu_report(cpu, word));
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
          PSX_PGXP(psx_pgxp_alu_report(cpu, word));
          break;
        case 0x11:
        case 0x13:
          step_regs(cpu, rs, rs, rs);
          PSX_PGXP(psx_pgxp_alu_report(cpu, word));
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
          if (__builtin_expect(g_interp_reads.cull.alu != nullptr, 0)) v = g_interp_reads.cull.alu(cpu, pc, word, v);
          PSX_PGXP(psx_pgxp_alu_report(cpu, word));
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
      PSX_PGXP(psx_pgxp_alu_report(cpu, word));
      uint32_t v = immediate_effect(op, r[rs], word);
      if (__builtin_expect(g_interp_reads.cull.alu != nullptr, 0)) v = g_interp_reads.cull.alu(cpu, pc, word, v);
      r[rt] = v;
      break;
    }
    case 0x0F:
      step_regs(cpu, rt, rt, rt);
      PSX_PGXP(psx_pgxp_alu_report(cpu, word));
      r[rt] = __builtin_expect(g_interp_reads.cull.alu != nullptr, 0) ? g_interp_reads.cull.alu(cpu, pc, word, word << 16)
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
      PSX_PGXP(psx_pgxp_load_report(cpu, word, address));
      break;
    }
    case 0x21:
    case 0x25: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      if (address & 1) return address_error(cpu, pc, address, false);
      uint32_t v = psx_cyc_load_half(cpu, address, rt, 1u << rs) & 0xFFFF;
      r[rt] = op == 0x21 ? sext16(v) : v;
      r[rt] = interp_cull_load(pc, word, r[rt]);
      PSX_PGXP(psx_pgxp_load_report(cpu, word, address));
      break;
    }
    case 0x22:
    case 0x26: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      uint32_t w = psx_cyc_load_word(cpu, address & ~3u, rt, 1u << rs);
      r[rt] = op == 0x22 ? psx_lwl_merge(address, w, r[rt]) : psx_lwr_merge(address, w, r[rt]);
      PSX_PGXP(psx_pgxp_load_report(cpu, word, address));
      break;
    }
    case 0x23: {
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      if (address & 3) return address_error(cpu, pc, address, false);
      r[rt] = psx_cyc_load_word(cpu, address, rt, 1u << rs);
      r[rt] = interp_cull_load(pc, word, r[rt]);
      PSX_PGXP(psx_pgxp_load_report(cpu, word, address));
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
      psx_store(cpu, address, interp_store_value(pc, word, r[rt]), width);
      PSX_PGXP(psx_pgxp_store_report(cpu, word, address));
      return 0;
    }
    case 0x2A:
    case 0x2E: {
      step_regs(cpu, rs, rt, rt);
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      g_debug_last_store_pc = pc;
      if (op == 0x2A) psx_swl(cpu, address, r[rt]);
      else psx_swr(cpu, address, r[rt]);
      PSX_PGXP(psx_pgxp_store_report(cpu, word, address));
      return 0;
    }
    case 0x32: {
      step_regs(cpu, 0, 0, 0);
      if (gte_forbidden(cpu, pc)) return 1;
      uint32_t address = mem_address(cpu, pc, fetched, r[rs] + sext16(word));
      psx_gte_stall(cpu);
      const uint32_t v = psx_cyc_lwc2_read(cpu, address);
      gte_write_data(cpu, rt, v);
      PSX_PGXP(psx_geometry_cop2(word, v, address));
      return 0;
    }
    default: {  // 0x3A
      step_regs(cpu, 0, 0, 0);
      if (gte_forbidden(cpu, pc)) return 1;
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
  if (g_interp_reads.mod_instruction_hooks && g_interp_reads.mod.instruction) g_interp_reads.mod.instruction(cpu, pc, word);
  if (g_interp_reads.mod_immediate_live) word = psx_mod_immediate_patch(pc, word);
  if (g_interp_reads.draw_distance_clamp_live) {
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
  if (g_interp_ld.armed && g_interp_ld.rt != rt && g_interp_ld.rt) cpu->gpr[g_interp_ld.rt] = g_interp_ld.val;
  cpu->gpr[rt] = old;
  g_interp_ld.rt = rt;
  g_interp_ld.val = loaded;
  g_interp_ld.age = 0;
  g_interp_ld.armed = 1;
  cpu->gpr[0] = 0;
}

// kGameCode: no mod site is live and the page is outside the kernel area and the ROM,
// so neither the mod hooks nor the load delay apply.
template <bool kPlain, bool kGameCode>
static inline __attribute__((always_inline)) int exec_one(CPUState *cpu, uint32_t pc, uint32_t word,
                                                          uint32_t *next_pc_out, const PageFacts &f) {
  *next_pc_out = pc + 4;
  if (__builtin_expect(g_interp_ld.armed, 0)) {
    if (g_interp_ld.age == 1) ld_delay_write(cpu);
    else if ((word & 0xEC000000u) == 0x88000000u && ((word >> 16) & 31) == g_interp_ld.rt) ld_delay_write(cpu);
    else g_interp_ld.age = 1;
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

template <bool kPlain>
int interp_decode_game(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next_pc_out, const PageFacts &f) {
  return exec_one<kPlain, true>(cpu, pc, word, next_pc_out, f);
}
template int interp_decode_game<true>(CPUState *, uint32_t, uint32_t, uint32_t *, const PageFacts &);
template int interp_decode_game<false>(CPUState *, uint32_t, uint32_t, uint32_t *, const PageFacts &);

// The general sequential run of interp_run_sequential (any code, any budget). A plain
// instruction ends it by one compare against `last` when `fast` (game code, a budget no
// page can use up); everything else is checked in full.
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
    return interp_run_fast(cpu, pc, stop, budget, word, next_pc_out, count, f, code, last, on_transfer, ctx, chain);
  return run_sequential<true>(cpu, pc, stop, budget, word, next_pc_out, count, f, code, last, on_transfer, ctx);
}
