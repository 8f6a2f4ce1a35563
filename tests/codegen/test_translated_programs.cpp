// Guest programs of our own, translated by the code generator at build time, run through
// the real dispatcher on the generated test ROM backend; registers and memory after a
// run are checked against values computed here.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>

#include "cg_calls_decls.h"
#include "cg_isa_decls.h"
#include "cg_long_decls.h"
#include "cg_loop_decls.h"
#include "guest/codegen/calls.h"
#include "guest/codegen/loop.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "tests/codegen/codegen_fixture.h"

// The result words isa.S stores, in its order.
static std::vector<uint32_t> isa_expected() {
  const uint32_t t0 = 0x7FFFFFFF, t1 = 0x80000001, s = 0x80000010;
  return {
      // ALU register forms, ADD and SUB without overflow, a write to r0.
      t0 + t1, t1 - t0, t0 & t1, t0 | t1, t0 ^ t1, ~(t0 | t1), 1, 0, 1, 0, t0 + t1, 5u - t0, 0,
      // Immediates: sign-extended for arithmetic and compares, zero-extended for logic.
      t0 - 1, t1 - 1, 1, 0, 1, 0, 1, 0x8000, t1 ^ 0xFFFF, 0x87650000,
      // Shifts; variable shifts use the low five bits (36 -> 4).
      s << 4, s >> 4, 0xF8000001, s << 4, s >> 4, 0xF8000001, 0xFFFFFFFF,
      // LO, HI after MULT, MULTU, DIV, DIVU of -7 and 3; division by zero and
      // 0x80000000 / -1; MTHI/MTLO.
      0xFFFFFFEB, 0xFFFFFFFF, 0xFFFFFFEB, 2, 0xFFFFFFFE, 0xFFFFFFFF, 0x55555553, 0,
      0xFFFFFFFF, 5, 1, 0xFFFFFFFB, 0x80000000, 0, 0xFFFFFFFF, 0x80000000, 0x5678, 0x1234,
      // LB, LBU, LB, LH, LHU, LH, LW over 80 FF 01 80; a load into r0.
      0xFFFFFF80, 0xFF, 1, 0xFFFFFF80, 0x8001, 0xFFFF8001, 0x8001FF80, 0,
      // LWL and LWR at each byte of 0x44332211 over 0xAAAAAAAA; the unaligned word at 5.
      0x11AAAAAA, 0x2211AAAA, 0x332211AA, 0x44332211, 0x44332211, 0xAA443322, 0xAAAA4433, 0xAAAAAA44,
      0x55443322,
      // SWL and SWR of 0xA1B2C3D4 at each byte over 0x11223344; SB and SH; the unaligned word at 37.
      0x112233A1, 0x1122A1B2, 0x11A1B2C3, 0xA1B2C3D4, 0xA1B2C3D4, 0xB2C3D444, 0xC3D43344, 0xD4223344,
      0xC3D4D400, 0xB2C3D400, 0x000000A1,
      // Branches (1 = taken, 0x11 = not taken): BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ.
      1, 0x11, 1, 0x11, 1, 1, 0x11, 1, 0x11, 1, 0x11, 1, 0x11,
      // The delay slot overwrites the operand; a load in a taken branch's delay slot.
      5, 0x44332211,
      // JAL with a delay slot, BGEZAL not taken (links), BLTZAL, JALR into t5, a call
      // through a pointer in data, J with a delay slot, the fall-through into leaf_add7,
      // a jump table.
      8, 0, 15, 115, 0x1073, 0x55, 10, 0x300,
      // MTC0/MFC0; RFE with SR = 0x3D.
      0x13572468, 0x0F,
      // CTC2/CFC2 direct and sign-extended, MTC2/MFC2 of VZ0, SQR's MAC1-3, LWC2/SWC2 of IR1.
      0x12345678, 0xFFFFF000, 0xFFFF8000, 0x1000, 0x400, 0x400, 0xFFFFF123,
  };
}

TEST_F(TranslatedTest, InstructionSemantics) {
  GuestProgram p = guest_program("cg_isa");
  load(p, cg_isa_game_dispatch_unit());
  run(p);
  std::vector<uint32_t> want = isa_expected();
  uint32_t results = p.symbol("results");
  ASSERT_EQ(cpu.gpr[2], want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_EQ(word(results + 4 * i), want[i]) << "result word " << i << std::hex << " (0x" << want[i] << ")";
  EXPECT_EQ(cpu.gpr[16], 0x5000u);
  EXPECT_EQ(cpu.gpr[17], 0x5001u);
  EXPECT_EQ(cpu.gpr[18], 0x5002u);
  EXPECT_EQ(cpu.gpr[23], results + 4 * want.size());
  EXPECT_EQ(cpu.gpr[29], p.stack);
  EXPECT_EQ(cpu.gpr[0], 0u);
  EXPECT_GT(psx_get_cycle_count(), 400u);
}

TEST_F(TranslatedTest, CompiledControlFlowMatchesTheHost) {
  GuestProgram p = guest_program("cg_calls");
  load(p, cg_calls_game_dispatch_unit());
  run(p);
  int want[CALLS_RESULTS] = {};
  int n = calls_run(want);
  ASSERT_EQ((int)cpu.gpr[2], n);
  uint32_t results = p.symbol("results");
  for (int i = 0; i < n; i++) EXPECT_EQ((int)word(results + 4 * i), want[i]) << "result " << i;
}

TEST_F(TranslatedTest, LoopMatchesTheHost) {
  GuestProgram p = guest_program("cg_loop");
  load(p, cg_loop_game_dispatch_unit());
  run(p);
  unsigned table[LOOP_TABLE];
  unsigned want = loop_run(table, 200);
  EXPECT_EQ(word(p.symbol("result")), want);
  EXPECT_EQ(word(p.symbol("table") + 4 * 17), table[17]);
}

// long.S: a block whose first use of the loaded register lies 611 steps in (a wide
// first-use table), then straight code the generator cuts into functions of bounded size
// that fall through into one another.
TEST_F(TranslatedTest, LongStraightCodeRunsAcrossItsFunctions) {
  GuestProgram p = guest_program("cg_long");
  load(p, cg_long_game_dispatch_unit());
  run(p);
  uint32_t t1 = 610, t2 = 0x1234 + t1, stored = 0;
  for (int i = 0; i < 400; i++) {
    t2 += 3;
    t2 ^= t2 << 1;
    stored = t2;
    t2 += 0x0101;
  }
  EXPECT_EQ(cpu.gpr[2], t2 + stored);
  // The generated sources: no function holds more than the bound of straight code.
  size_t functions = 0, longest = 0;
  for (int k = 0; k < 4; k++) {
    std::ifstream in(std::string(PSX_GENERATED_DIR) + "/cg_long_unit/cg_long_funcs_" + std::to_string(k) + ".cpp");
    ASSERT_TRUE(in) << "generated shard " << k;
    std::string line;
    size_t at = 0, start = 0;
    for (; std::getline(in, line); at += line.size() + 1) {
      if (std::regex_match(line, std::regex("void func_[0-9A-F]{8}\\(CPUState \\*cpu\\) \\{"))) start = at, functions++;
      if (line == "}") longest = std::max(longest, at - start);
    }
  }
  EXPECT_GE(functions, 4u);  // main's start, then the long run in three parts
  EXPECT_LT(longest, 512u * 1024u) << "a generated function of " << longest << " bytes";
}

// The emitted tables pass the core's lookups: every record is found under its address
// (KSEG0 form only), resume points carry their own address, code ranges lie in the image.
TEST_F(TranslatedTest, GameRecordsAnswerTheLookups) {
  GuestProgram p = guest_program("cg_isa");
  const PsxGameDispatchUnit *u = cg_isa_game_dispatch_unit();
  load(p, u);
  ASSERT_GT(u->record_count, 10u);
  uint32_t resumes = 0;
  for (uint32_t i = 0; i < u->record_count; i++) {
    const PsxGameDispatchEntry &r = u->records[i];
    if (i) {
      EXPECT_LT(u->records[i - 1].address, r.address);
    }
    EXPECT_EQ(u->index[((r.address & 0x1FFFFFFF) - u->index_base) / 4], i + 1);
    EXPECT_TRUE(r.resume == 0 || r.resume == r.address) << std::hex << r.address;
    resumes += r.resume != 0;
    EXPECT_EQ(psx_game_is_function_entry(r.address), 1);
    EXPECT_EQ(psx_game_is_function_entry(r.address | 0xA0000000u), 0);
    EXPECT_NE(r.function, nullptr);
    EXPECT_LE(r.first_range + r.range_count, u->range_count);
    for (uint32_t k = 0; k < r.range_count; k++) {
      const PsxCodeRange &c = u->ranges[r.first_range + k];
      EXPECT_GE(c.address, p.load);
      EXPECT_LE(c.address + c.length, p.load + p.image.size());
    }
  }
  EXPECT_GT(resumes, 5u);
  EXPECT_EQ(psx_game_is_function_entry(p.symbol("main") + 4), 0);
  EXPECT_EQ(psx_game_text_native_ok(p.symbol("main")), 1);
  EXPECT_EQ(psx_game_address_in_text(p.symbol("main")), 1);
  EXPECT_EQ(psx_game_address_in_text(0x80100000u), 0);
}

// A function entered with a resume point's address runs from that block without marking
// a fresh entry; entered with an address that is none of its blocks, it starts afresh.
TEST_F(TranslatedTest, ResumeByBlockAddressAndFreshEntry) {
  GuestProgram p = guest_program("cg_isa");
  const PsxGameDispatchUnit *u = cg_isa_game_dispatch_unit();
  load(p, u);
  const uint32_t main_fn = p.symbol("main"), leaf = p.symbol("leaf_add7"), results = p.symbol("results");
  // The first resume point in main follows its first call (jal leaf_add7).
  const PsxGameDispatchEntry *resume = nullptr;
  for (uint32_t i = 0; i < u->record_count && !resume; i++)
    if (u->records[i].resume && u->records[i].address > main_fn) resume = &u->records[i];
  ASSERT_NE(resume, nullptr);
  std::vector<uint32_t> want = isa_expected();
  const uint32_t calls[] = {8, 0, 15, 115};
  auto at = std::search(want.begin(), want.end(), std::begin(calls), std::end(calls));
  ASSERT_NE(at, want.end());
  const uint32_t k = (uint32_t)(at - want.begin());

  cpu.gpr[3] = 8;
  cpu.gpr[23] = results + 4 * k;
  cpu.gpr[29] = p.stack;
  g_psx_last_fn_entry = 0;
  cpu.pc = resume->resume;
  resume->function(&cpu);
  EXPECT_EQ(cpu.pc, leaf);  // BLTZAL leaves for the callee
  EXPECT_EQ(g_psx_last_fn_entry, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(word(results + 4 * k), 8u);
  EXPECT_EQ(word(results + 4 * k + 4), 0u);  // BGEZAL linked to the next instruction

  cpu.pc = 0x12345678u;  // no block of main: a fresh entry
  resume->function(&cpu);
  EXPECT_EQ(cpu.pc, leaf);  // main's first call
  EXPECT_EQ(g_psx_last_fn_entry, main_fn);
  EXPECT_EQ(word(results), 0u);
  EXPECT_EQ(word(results + 4), 2u);
}

// With precise slicing asked for every block, a block whose ordinary form opens with a
// run of steps (crt0's first: LUI, ADDIU, LUI, ADDIU) is handed to the slicer before any
// of it runs: the slice is the one asking at the entry gives.
TEST_F(TranslatedTest, PreciseSlicingTakesABlockBeforeItsFirstStep) {
  GuestProgram p = guest_program("cg_loop");
  const PsxGameDispatchUnit *u = cg_loop_game_dispatch_unit();
  load(p, u);
  const PsxGameDispatchEntry *entry = nullptr;
  for (uint32_t i = 0; i < u->record_count && !entry; i++)
    if (u->records[i].address == p.entry && !u->records[i].resume) entry = &u->records[i];
  ASSERT_NE(entry, nullptr);
  MachineSwitch slice(PSX_SW_PRECISE_SLICE, "1"), always(PSX_SW_PRECISE_ALWAYS, "1");
  cpu.gpr[29] = p.stack;
  const uint64_t fired = psx_precise_slice_exit().fired;
  ASSERT_EQ(psx_slice_block_impl(&cpu, p.entry, 4, 1), 1);
  const PreciseSliceExit want = psx_precise_slice_exit();
  ASSERT_GT(want.iter, 4u);

  cpu.pc = 0;
  entry->function(&cpu);
  const PreciseSliceExit got = psx_precise_slice_exit();
  EXPECT_EQ(psx_precise_slice_exit().fired, fired + 2);
  EXPECT_EQ(got.iter, want.iter) << "the slice began at the entry";
  EXPECT_EQ(got.pc, want.pc);
  EXPECT_EQ(cpu.pc, want.pc);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// Misaligned loads and stores and ADD overflow leave through the traps with the
// instruction's address.
using TranslatedDeathTest = TranslatedTest;

TEST_F(TranslatedDeathTest, TrapsReportTheFaultingInstruction) {
  GuestProgram p = guest_program("cg_isa");
  load(p, cg_isa_game_dispatch_unit());
  auto call = [&](const char *fn) {
    cpu.gpr[4] = 0x80080000u;
    cpu.gpr[31] = 0x80001000u;
    cpu.gpr[29] = p.stack;
    psx_dispatch_call(&cpu, p.symbol(fn), 0x80001000u);
  };
  char load_msg[96], store_msg[96];
  std::snprintf(load_msg, sizeof load_msg, "ADEL: addr=0x80080002 PC=0x%08X", p.symbol("misaligned_load"));
  std::snprintf(store_msg, sizeof store_msg, "ADEL: addr=0x80080001 PC=0x%08X", p.symbol("misaligned_store"));
  EXPECT_EXIT(call("misaligned_load"), ::testing::ExitedWithCode(1), load_msg);
  EXPECT_EXIT(call("misaligned_store"), ::testing::ExitedWithCode(1), store_msg);
  EXPECT_EXIT(call("overflowing_add"), ::testing::ExitedWithCode(1), "OVERFLOW");
}
