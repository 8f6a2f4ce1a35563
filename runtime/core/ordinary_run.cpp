// The ordinary forms of generated code, run from their functions' tables (psx_cpu.h,
// psx_ordinary_run): each instruction does what its own C++ form did, in the same order
// (fetch, step, effect, report), so the generated units keep only the transfers.
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/include/psx_cpu.h"

#include <bit>
#include <cstddef>

namespace {

// Registers the interpreter's and the C++ forms' GTE moves read or write as a plain word.
constexpr uint32_t kGteDataDirectWrite = (1u << 0) | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 20) | (1u << 21) |
                                         (1u << 22) | (1u << 25) | (1u << 26) | (1u << 27);
constexpr uint32_t kGteDataDirectRead =
    (1u << 0) | (1u << 2) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 24) | (1u << 25) | (1u << 26) | (1u << 27);
constexpr uint32_t kGteCtrlIndirect =
    (1u << 4) | (1u << 12) | (1u << 20) | (1u << 26) | (1u << 27) | (1u << 29) | (1u << 30) | (1u << 31);

// Register 0 reads as 0 without a test: every writer of the context guards it or clears
// it again before generated code runs.
inline uint32_t reg(const CPUState *cpu, uint32_t r) { return cpu->gpr[r]; }

// A row's first word is its kind and its a, b and d registers, one byte each (the bits
// above a register number are 0): each is loaded as its byte.
static_assert(std::endian::native == std::endian::little, "a row's fields are read as its bytes");
inline uint32_t field(const uint32_t *item, int n) { return reinterpret_cast<const uint8_t *>(item)[n]; }

inline uint32_t gte_read(CPUState *cpu, bool data, uint32_t n) {
  if (data) return (kGteDataDirectRead >> n & 1u) ? cpu->gte_data[n] : gte_read_data(cpu, n);
  return (kGteCtrlIndirect >> n & 1u) ? gte_read_ctrl(cpu, n) : cpu->gte_ctrl[n];
}

inline void gte_write(CPUState *cpu, bool data, uint32_t n, uint32_t value) {
  if (data) {
    if (kGteDataDirectWrite >> n & 1u) cpu->gte_data[n] = value;
    else gte_write_data_canonical(cpu, n, value);
  } else if (kGteCtrlIndirect >> n & 1u) {
    gte_write_ctrl(cpu, n, value);
  } else {
    cpu->gte_ctrl[n] = value;
  }
}

// What the routine knows of the scoreboard between its instructions, so that most steps
// need neither the whole step (psx_cyc_step) nor a look at the whole scoreboard after it.
// Each state but kAsk holds time plain inside a generated function (a step's charge goes
// into the batch, far from wrapping: no record has the steps to take it there), no
// register holding credit but `reg`, and no load pending unless kLoaded says so. Only the
// routine's own steps, direct stores, and the RAM loads, misses and GTE stalls whose
// charges stay short of the device deadline keep it: anything else called may change it
// (kAsk).
struct Track {
  enum State : uint8_t {
    kAsk,     // unknown: the next step is made in full, and the scoreboard read after it
    kBare,    // no credit at all, entry 32 and the last register as a step leaves them: a
              // step only charges its cycle
    kCredit,  // the slack register `reg` alone may hold credit: a step is made in full,
              // and leaves kBare once it has none
    kLoaded,  // a RAM load into `reg` is pending, no credit, the slack register 0: the
              // step retires it, and `reg` then holds its credit
  } state;
  uint8_t reg;
};

// Entry 32 of the scoreboard and the slack, last and pending registers are read as one
// word, a byte each.
static_assert(offsetof(CPUState, load_slack_reg) == offsetof(CPUState, load_slack) + 33 &&
                  offsetof(CPUState, load_last_reg) == offsetof(CPUState, load_slack) + 34 &&
                  offsetof(CPUState, load_pending_reg) == offsetof(CPUState, load_slack) + 35,
              "the scoreboard's registers follow entry 32");

// Reads the scoreboard into `t` (at the start, and after a step made in full from kAsk).
PSX_HOT void ask(const CPUState *cpu, Track &t) {
  t.state = Track::kAsk;
  if (!psx_cyc_time_plain() || g_psx_cyc_bb_defer <= 0 || g_psx_cyc_batch >= 0x80000000u) return;
  uint32_t regs;
  memcpy(&regs, reinterpret_cast<const uint8_t *>(cpu) + offsetof(CPUState, load_slack) + 32, 4);
  if ((regs & 0xFF00E000u) != 0x20000000u) return;  // a load pending, or the slack register at 32 or above
  const uint32_t sr = regs >> 8 & 0xFFu;
  uint64_t credit[4];
  memcpy(credit, cpu->load_slack, sizeof credit);
  t.reg = (uint8_t)sr;
  if (!(credit[0] | credit[1] | credit[2] | credit[3])) {
    // Entry 32 and the last register as a step without a load leaves them: bare.
    t.state = (regs & 0x00FF00FFu) == (0x00200000u | psx_cyc_retire_credit(cpu)) ? Track::kBare : Track::kCredit;
    return;
  }
  credit[sr >> 3] &= ~(0xFFull << (sr & 7) * 8);
  if (!(credit[0] | credit[1] | credit[2] | credit[3])) t.state = Track::kCredit;
}

// A charge of `n` more cycles than the batch holds, made now, stays short of the device
// deadline (so it services nothing).
PSX_HOT bool short_of_deadline(uint32_t n) {
  return psx_cycle_count + g_psx_cyc_batch + n < psx_next_service_cycle;
}

// The fetch an instruction makes first (bit 0 of its mask). Uncached code (the ROM) misses
// at every instruction: that miss is made here, not through the model's call. While the
// model runs, a miss only stalls (the slack register's credit is lost and the register
// becomes 0) and charges at most 7 cycles: short of the deadline, what was known holds.
PSX_HOT void fetch(CPUState *cpu, uint32_t mask, uint32_t pc, Track &t) {
  if (!(mask & 1u)) return;
  const int active = g_psx_icache_active;
  if (active == 0 || (active > 0 && psx_icache_hit(pc))) return;
  if (active < 0 || !short_of_deadline(7)) t.state = Track::kAsk;
  else if (t.state == Track::kCredit) t.reg = 0;
  if (pc >= 0xA0000000u && active > 0 && !g_ls_replay_active)
    psx_icache_uncached_miss(cpu);
  else
    psx_icache_fetch_inline(cpu, pc);
}

// An instruction's step (psx_cyc_step) as far as the scoreboard is known: its cycle alone
// while that is all it does; else only what can change, or the whole step where nothing
// is known.
PSX_HOT void step(CPUState *cpu, uint32_t mask, Track &t) {
  if (__builtin_expect(t.state == Track::kBare, 1)) {
    g_psx_cyc_batch++;
  } else if (t.state == Track::kCredit) {
    // Only the slack register's entry can take the cycle or lose its credit.
    uint8_t *credit = &cpu->load_slack[t.reg];
    if (*credit) --*credit;
    else g_psx_cyc_batch++;
    if ((mask & ~1u) >> t.reg & 1u) *credit = 0;
    psx_cyc_retire_none(cpu);
    if (!*credit) t.state = Track::kBare;
  } else if (t.state == Track::kLoaded) {
    // No credit to take or drain: the cycle is charged and the load retires.
    g_psx_cyc_batch++;
    psx_cyc_retire(cpu, t.reg);
    t.state = Track::kCredit;
  } else {
    psx_cyc_step(cpu, mask);
    ask(cpu, t);
  }
}

// An unaligned access raises its exception: leave.
inline bool misaligned(CPUState *cpu, uint32_t address, uint32_t size, uint32_t pc) {
  if (!(address & (size - 1))) return false;
  psx_unaligned_access(cpu, address, pc);
  psx_fn_epilogue();
  return true;
}

// A load of lb, lbu, lh, lhu or lw: the fetch, the alignment check, the load (its step
// included), the write of its register and its report (psx_load_cold, inline).
template <uint32_t Size, bool Signed>
PSX_HOT bool load(CPUState *cpu, uint32_t address, uint32_t mask, uint32_t pc, const uint32_t *item, uint32_t rt,
                  Track &t) {
  fetch(cpu, mask, pc, t);
  if (misaligned(cpu, address, Size, pc)) return true;
  // A RAM load's timing (its step, the retire of a load before it, its wait) leaves
  // kLoaded where the scoreboard was known and its charges service nothing; a byte load is
  // a call.
  const bool known = Size != 1 && t.state != Track::kAsk && psx_cyc_ram_fast(address) && short_of_deadline(8);
  t.state = known ? Track::kLoaded : Track::kAsk;
  t.reg = (uint8_t)rt;
  uint32_t v;
  if (Size == 4) v = psx_cyc_load_word(cpu, address, rt, mask & ~1u);
  else if (Size == 2) v = psx_cyc_load_half(cpu, address, rt, mask & ~1u);
  else v = psx_cyc_load_byte(cpu, address, rt, mask & ~1u);
  if (Signed) v = Size == 2 ? (uint32_t)(int32_t)(int16_t)v : (uint32_t)(int32_t)(int8_t)v;
  if (rt) {
    cpu->gpr[rt] = v;
    PSX_PGXP_LOAD(item[3]);
  }
  return false;
}

// A store of sb, sh or sw: the fetch, the alignment check, its step, the store and its
// report (psx_store_cold, inline).
template <uint32_t Size>
PSX_HOT bool store(CPUState *cpu, uint32_t address, uint32_t mask, uint32_t pc, const uint32_t *item, uint32_t value,
                   Track &t) {
  fetch(cpu, mask, pc, t);
  if (misaligned(cpu, address, Size, pc)) return true;
  step(cpu, mask, t);
  g_debug_last_store_pc = pc;
  if (psx_store(cpu, address, value, Size)) t.state = Track::kAsk;
  PSX_PGXP_STORE(item[3]);
  return false;
}

// An ALU instruction: its fetch and step, then its result (reported before it is
// written), never into register 0 (the generator makes those steps alone). The word is
// read from the row only for the report, which is seldom on.
PSX_HOT void alu(CPUState *cpu, uint32_t mask, uint32_t pc, uint32_t d, const uint32_t *item, uint32_t value,
                 Track &t) {
  fetch(cpu, mask, pc, t);
  step(cpu, mask, t);
  PSX_PGXP_ALU(item[3]);
  cpu->gpr[d] = value;
}

// The GTE's moves and commands: geometry code runs them in bursts (a vertex's moves, its
// command, its results), and the out-of-line call cost as much as the move itself. Each
// raises Coprocessor Unusable instead while SR forbids the GTE (true: leave).
PSX_HOT bool cop2_to(CPUState *cpu, uint32_t mask, uint32_t pc, bool data, uint32_t n, const uint32_t *item,
                     uint32_t value, Track &t) {
  fetch(cpu, mask, pc, t);
  step(cpu, mask, t);
  if (psx_gte_unusable_leave(cpu, pc)) return true;
  // The stall's flush and wait keep what is known unless they reach the device deadline.
  if (!short_of_deadline(0) || cpu->gte_ready_cycle >= psx_next_service_cycle) t.state = Track::kAsk;
  psx_gte_stall(cpu);
  gte_write(cpu, data, n, value);
  PSX_PGXP(psx_geometry_cop2(item[3], value, 0u));
  return false;
}

PSX_HOT bool cop2_from(CPUState *cpu, uint32_t mask, uint32_t pc, bool data, uint32_t n, const uint32_t *item,
                       uint32_t d, Track &t) {
  fetch(cpu, mask, pc, t);
  step(cpu, mask, t);
  if (psx_gte_unusable_leave(cpu, pc)) return true;
  t.state = Track::kAsk;
  psx_gte_read(cpu, d);
  const uint32_t v = gte_read(cpu, data, n);
  if (d) cpu->gpr[d] = v;
  PSX_PGXP(psx_geometry_cop2(item[3], v, 0u));
  return false;
}

PSX_HOT bool cop2_command(CPUState *cpu, uint32_t mask, uint32_t pc, const uint32_t *item, Track &t) {
  fetch(cpu, mask, pc, t);
  step(cpu, mask, t);
  if (psx_gte_unusable_leave(cpu, pc)) return true;
  t.state = Track::kAsk;
  gte_execute(cpu, item[3]);
  return false;
}

// The instructions the game's busy code seldom runs, out of line: true when the function
// must leave.
__attribute__((noinline)) bool run_rare(CPUState *cpu, uint32_t kind, uint32_t mask, uint32_t pc, uint32_t word,
                                        uint32_t a, uint32_t b, uint32_t x, uint32_t d) {
  const uint32_t address = a + x;
  Track unknown{Track::kAsk, 0};
  fetch(cpu, mask, pc, unknown);
  switch (kind) {
    case PSX_ORD_LWL: case PSX_ORD_LWR: {
      const uint32_t v = kind == PSX_ORD_LWL ? psx_lwl(cpu, address, b, d, mask & ~1u)
                                             : psx_lwr(cpu, address, b, d, mask & ~1u);
      if (d) {
        cpu->gpr[d] = v;
        PSX_PGXP_LOAD(word);
      }
      return false;
    }
    case PSX_ORD_LWC2: {
      if (psx_gte_unusable_leave(cpu, pc) || misaligned(cpu, address, 4, pc)) return true;
      psx_gte_stall(cpu);
      const uint32_t v = psx_cyc_lwc2_read(cpu, address);
      gte_write(cpu, true, d, v);
      PSX_PGXP(psx_geometry_cop2(word, v, address));
      return false;
    }
    case PSX_ORD_SWL: case PSX_ORD_SWR:
      psx_cyc_step(cpu, mask);
      g_debug_last_store_pc = pc;
      if (kind == PSX_ORD_SWL) psx_swl(cpu, address, b);
      else psx_swr(cpu, address, b);
      PSX_PGXP_STORE(word);
      return false;
    case PSX_ORD_SWC2: {
      if (psx_gte_unusable_leave(cpu, pc) || misaligned(cpu, address, 4, pc)) return true;
      psx_cyc_step(cpu, mask);
      psx_gte_stall(cpu);
      g_debug_last_store_pc = pc;
      const uint32_t v = gte_read(cpu, true, d);
      psx_store_word(cpu, address, v);
      gte_precision_store_word(address, d);
      PSX_PGXP(psx_geometry_cop2(word, v, address));
      return false;
    }
    default: break;
  }
  psx_cyc_step(cpu, mask);
  switch (kind) {
    case PSX_ORD_ADD: case PSX_ORD_ADDI: case PSX_ORD_SUB: {
      const uint32_t other = kind == PSX_ORD_ADDI ? x : b;
      const uint32_t r = kind == PSX_ORD_SUB ? a - other : a + other;
      const uint32_t over = kind == PSX_ORD_SUB ? (a ^ other) & (a ^ r) : ~(a ^ other) & (a ^ r);
      if (over >> 31) {
        psx_arith_overflow(cpu);
        psx_fn_epilogue();
        return true;
      }
      if (d) {
        PSX_PGXP_ALU(word);
        cpu->gpr[d] = r;
      }
      return false;
    }
    case PSX_ORD_MULT: case PSX_ORD_MULTU: case PSX_ORD_DIV: case PSX_ORD_DIVU:
      if (kind == PSX_ORD_MULT) psx_mult(cpu, a, b);
      else if (kind == PSX_ORD_MULTU) psx_multu(cpu, a, b);
      else if (kind == PSX_ORD_DIV) psx_div(cpu, a, b);
      else psx_divu(cpu, a, b);
      PSX_PGXP(psx_geometry_muldiv(word, cpu->hi, cpu->lo, a, b));
      return false;
    case PSX_ORD_MFHI: case PSX_ORD_MFLO:
      psx_muldiv_stall(cpu);
      if (d) {
        PSX_PGXP_ALU(word);
        cpu->gpr[d] = kind == PSX_ORD_MFHI ? cpu->hi : cpu->lo;
      }
      return false;
    case PSX_ORD_MTHI: case PSX_ORD_MTLO:
      PSX_PGXP_ALU(word);
      (kind == PSX_ORD_MTHI ? cpu->hi : cpu->lo) = a;
      return false;
    case PSX_ORD_MFC0:
      if (d) cpu->gpr[d] = cpu->cop0[x];
      return false;
    case PSX_ORD_MTC0: cpu->cop0[x] = b; return false;
    case PSX_ORD_RFE: psx_rfe(cpu); return false;
    case PSX_ORD_SYSCALL:
      // The SYSCALL's own address is the exception's EPC; a delivered exception hands its
      // continuation back in pc, which is a resume point of the function.
      cpu->pc = pc;
      if (psx_syscall(cpu, x)) {
        psx_fn_epilogue();
        return true;
      }
      cpu->pc = 0;
      return false;
    case PSX_ORD_BREAK: psx_break(cpu, x, pc); return false;
    default: __builtin_unreachable();
  }
}

// One instruction that transfers nothing, at `pc`; true when the function must leave.
PSX_HOT bool run_one(CPUState *cpu, const uint32_t *item, uint32_t pc, Track &t) {
  const uint32_t mask = item[1], x = item[2];
  const uint32_t d = field(item, 3), a = reg(cpu, field(item, 1)), b = reg(cpu, field(item, 2));
  const uint32_t kind = field(item, 0), address = a + x;
  switch (kind) {
    case PSX_ORD_SLL: alu(cpu, mask, pc, d, item, b << x, t); return false;
    case PSX_ORD_SRL: alu(cpu, mask, pc, d, item, b >> x, t); return false;
    case PSX_ORD_SRA: alu(cpu, mask, pc, d, item, (uint32_t)((int32_t)b >> x), t); return false;
    case PSX_ORD_SLLV: alu(cpu, mask, pc, d, item, b << (a & 31u), t); return false;
    case PSX_ORD_SRLV: alu(cpu, mask, pc, d, item, b >> (a & 31u), t); return false;
    case PSX_ORD_SRAV: alu(cpu, mask, pc, d, item, (uint32_t)((int32_t)b >> (a & 31u)), t); return false;
    case PSX_ORD_ADDU: alu(cpu, mask, pc, d, item, a + b, t); return false;
    case PSX_ORD_SUBU: alu(cpu, mask, pc, d, item, a - b, t); return false;
    case PSX_ORD_AND: alu(cpu, mask, pc, d, item, a & b, t); return false;
    case PSX_ORD_OR: alu(cpu, mask, pc, d, item, a | b, t); return false;
    case PSX_ORD_XOR: alu(cpu, mask, pc, d, item, a ^ b, t); return false;
    case PSX_ORD_NOR: alu(cpu, mask, pc, d, item, ~(a | b), t); return false;
    case PSX_ORD_SLT: alu(cpu, mask, pc, d, item, (int32_t)a < (int32_t)b ? 1u : 0u, t); return false;
    case PSX_ORD_SLTU: alu(cpu, mask, pc, d, item, a < b ? 1u : 0u, t); return false;
    case PSX_ORD_ADDIU: alu(cpu, mask, pc, d, item, a + x, t); return false;
    case PSX_ORD_SLTI: alu(cpu, mask, pc, d, item, (int32_t)a < (int32_t)x ? 1u : 0u, t); return false;
    case PSX_ORD_SLTIU: alu(cpu, mask, pc, d, item, a < x ? 1u : 0u, t); return false;
    case PSX_ORD_ANDI: alu(cpu, mask, pc, d, item, a & x, t); return false;
    case PSX_ORD_ORI: alu(cpu, mask, pc, d, item, a | x, t); return false;
    case PSX_ORD_XORI: alu(cpu, mask, pc, d, item, a ^ x, t); return false;
    case PSX_ORD_LUI: alu(cpu, mask, pc, d, item, x, t); return false;
    case PSX_ORD_NOP:
      fetch(cpu, mask, pc, t);
      step(cpu, mask, t);
      return false;
    case PSX_ORD_LB: return load<1, true>(cpu, address, mask, pc, item, d, t);
    case PSX_ORD_LBU: return load<1, false>(cpu, address, mask, pc, item, d, t);
    case PSX_ORD_LH: return load<2, true>(cpu, address, mask, pc, item, d, t);
    case PSX_ORD_LHU: return load<2, false>(cpu, address, mask, pc, item, d, t);
    case PSX_ORD_LW: return load<4, false>(cpu, address, mask, pc, item, d, t);
    case PSX_ORD_SB: return store<1>(cpu, address, mask, pc, item, b, t);
    case PSX_ORD_SH: return store<2>(cpu, address, mask, pc, item, b, t);
    case PSX_ORD_SW: return store<4>(cpu, address, mask, pc, item, b, t);
    case PSX_ORD_MTC2: return cop2_to(cpu, mask, pc, true, x, item, b, t);
    case PSX_ORD_CTC2: return cop2_to(cpu, mask, pc, false, x, item, b, t);
    case PSX_ORD_MFC2: return cop2_from(cpu, mask, pc, true, x, item, d, t);
    case PSX_ORD_CFC2: return cop2_from(cpu, mask, pc, false, x, item, d, t);
    case PSX_ORD_COP2: return cop2_command(cpu, mask, pc, item, t);
    case PSX_ORD_ADD: case PSX_ORD_ADDI: case PSX_ORD_SUB: case PSX_ORD_LWL: case PSX_ORD_LWR: case PSX_ORD_LWC2:
    case PSX_ORD_SWL: case PSX_ORD_SWR: case PSX_ORD_SWC2: case PSX_ORD_MULT: case PSX_ORD_MULTU: case PSX_ORD_DIV:
    case PSX_ORD_DIVU: case PSX_ORD_MFHI: case PSX_ORD_MFLO: case PSX_ORD_MTHI: case PSX_ORD_MTLO: case PSX_ORD_MFC0:
    case PSX_ORD_MTC0: case PSX_ORD_RFE: case PSX_ORD_SYSCALL: case PSX_ORD_BREAK:
      t.state = Track::kAsk;
      return run_rare(cpu, kind, mask, pc, item[3], a, b, x, d);
    default: __builtin_unreachable();  // the transfers end the record, never in its body
  }
}
}  // namespace

int psx_ordinary_run(CPUState *cpu, const uint32_t *block, uint32_t from) {
  const uint32_t head = block[1], count = head & 0xFFFFu, end = head & (15u << 16);
  if (!from && (head & PSX_ORD_SLICE) && psx_tf_gate_closed(PSX_TFG_SLICE) &&
      psx_slice_block_impl(cpu, block[0], block[2], (head & PSX_ORD_SLICE_FORCED) ? 1 : 0)) {
    psx_fn_epilogue();
    return -1;
  }
  const uint32_t *item = block + 3 + 4 * from;
  const uint32_t *const body_end = block + 3 + 4 * (end == PSX_ORD_FALL ? count : count - 2);
  uint32_t pc = block[0] + 4 * from;
  Track t{Track::kAsk, 0};
  ask(cpu, t);
  for (; item != body_end; item += 4, pc += 4)
    if (run_one(cpu, item, pc, t)) return -1;
  if (end == PSX_ORD_FALL) return 0;
  // The transfer: its operands before the slot runs, its step and link, the slot, then
  // the flush and the interrupt check at where it goes on.
  const uint32_t mask = item[1], kind = field(item, 0), link = field(item, 3);
  const uint32_t a = reg(cpu, field(item, 1)), b = reg(cpu, field(item, 2));
  const uint32_t target = kind == PSX_ORD_JR || kind == PSX_ORD_JALR ? a : item[2];
  fetch(cpu, mask, pc, t);
  bool taken = true;
  switch (kind) {
    case PSX_ORD_BEQ: taken = a == b; break;
    case PSX_ORD_BNE: taken = a != b; break;
    case PSX_ORD_BLEZ: taken = (int32_t)a <= 0; break;
    case PSX_ORD_BGTZ: taken = (int32_t)a > 0; break;
    case PSX_ORD_BLTZ: case PSX_ORD_BLTZAL: taken = (int32_t)a < 0; break;
    case PSX_ORD_BGEZ: case PSX_ORD_BGEZAL: taken = (int32_t)a >= 0; break;
    default: break;
  }
  step(cpu, mask, t);
  if (link) cpu->gpr[link] = pc + 8;
  if (run_one(cpu, item + 4, pc + 4, t)) return -1;
  // Most records end in a branch: it is tested first.
  if (end == PSX_ORD_BRANCH) {
    psx_flush_check_cold(cpu, taken ? target : pc + 8);
    return taken ? 1 : 0;
  }
  switch (end) {
    case PSX_ORD_GOTO:
      psx_flush_check_cold(cpu, target);
      return 1;
    case PSX_ORD_RESTORE:
      // A return that reloads a saved context: inside an exception handler it goes back
      // to where the exception was delivered.
      psx_flush_check_cold(cpu, target);
      cpu->pc = target;
      psx_restore_state_escape();
      psx_fn_epilogue();
      return -1;
    default:
      psx_fn_exit(cpu, target);
      return -1;
  }
}
