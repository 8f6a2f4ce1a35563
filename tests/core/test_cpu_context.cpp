// The guest context record's layout, the shared helpers of the generated-code contract
// (unaligned loads and stores, DIV, RFE, the cycle batch).
#include <cstddef>

#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/core/fixtures/core_fixture.h"

// Pins the byte layout of CPUState and checks the arithmetic and timing helpers that work on it.
// The layout test fixes each offset, so moving, resizing or inserting a field fails here. The
// other tests set registers or guest memory, call one helper and compare the result with values
// worked out by hand, including the cases where plain C++ arithmetic would be undefined. The last
// one follows cycles from the pending batch into the global count, so its steps depend on each
// other's totals.
TEST(CpuContext, LayoutIsTheSharedInterface) {
  EXPECT_EQ(offsetof(CPUState, gpr), 0u);
  EXPECT_EQ(offsetof(CPUState, pc), 128u);
  EXPECT_EQ(offsetof(CPUState, hi), 132u);
  EXPECT_EQ(offsetof(CPUState, lo), 136u);
  EXPECT_EQ(offsetof(CPUState, cop0), 140u);
  EXPECT_EQ(offsetof(CPUState, gte_data), 268u);
  EXPECT_EQ(offsetof(CPUState, gte_ctrl), 396u);
  EXPECT_EQ(offsetof(CPUState, read_word), 528u);  // gpr..gte_ctrl are 524 bytes
  EXPECT_EQ(offsetof(CPUState, write_word), 536u);
  EXPECT_EQ(offsetof(CPUState, read_half), 544u);
  EXPECT_EQ(offsetof(CPUState, write_half), 552u);
  EXPECT_EQ(offsetof(CPUState, read_byte), 560u);
  EXPECT_EQ(offsetof(CPUState, write_byte), 568u);
  EXPECT_EQ(offsetof(CPUState, hilo_ready_cycle), 576u);
  EXPECT_EQ(offsetof(CPUState, gte_ready_cycle), 584u);
  EXPECT_EQ(offsetof(CPUState, load_slack), 592u);
  // load_slack takes the 33 bytes from 592 to 624; three single-byte fields follow, which puts the
  // latency at 628 on a 4-byte boundary without padding.
  EXPECT_EQ(offsetof(CPUState, load_slack_reg), 625u);
  EXPECT_EQ(offsetof(CPUState, load_last_reg), 626u);
  EXPECT_EQ(offsetof(CPUState, load_pending_reg), 627u);
  EXPECT_EQ(offsetof(CPUState, load_pending_latency), 628u);
  EXPECT_EQ(sizeof(CPUState), 632u);
}

using CpuHelpers = CoreTest;

TEST_F(CpuHelpers, UnalignedLoadsMergeWithTheOldRegister) {
  psx_write_word(0x80001000, 0x44332211);
  const uint32_t old = 0xAABBCCDD;
  struct Case {
    // At offset 1, LWL moves bytes 0 and 1 (0x2211) to the top and keeps CCDD, while LWR moves
    // bytes 1 to 3 (0x443322) to the bottom and keeps AA.
    uint32_t offset, lwl, lwr;
  } cases[] = {
      {0, 0x11BBCCDD, 0x44332211},
      {1, 0x2211CCDD, 0xAA443322},
      {2, 0x332211DD, 0xAABB4433},
      {3, 0x44332211, 0xAABBCC44},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(psx_lwl(&cpu, 0x80001000 + c.offset, old, 2, 0), c.lwl) << "offset " << c.offset;
    EXPECT_EQ(psx_lwr(&cpu, 0x80001000 + c.offset, old, 2, 0), c.lwr) << "offset " << c.offset;
  }
}

TEST_F(CpuHelpers, UnalignedStoresMergeIntoMemory) {
  const uint32_t mem = 0xAABBCCDD, value = 0x44332211;
  struct Case {
    // At offset 1, SWL puts the value's upper half 0x4433 in bytes 0 and 1, while SWR puts its low
    // three bytes 0x332211 in bytes 1 to 3 and leaves DD.
    uint32_t offset, swl, swr;
  } cases[] = {
      {0, 0xAABBCC44, 0x44332211},
      {1, 0xAABB4433, 0x332211DD},
      {2, 0xAA443322, 0x2211CCDD},
      {3, 0x44332211, 0x11BBCCDD},
  };
  for (const Case &c : cases) {
    psx_write_word(0x80002000, mem);
    psx_swl(&cpu, 0x80002000 + c.offset, value);
    EXPECT_EQ(psx_read_word(0x80002000), c.swl) << "offset " << c.offset;
    // The word is restored because SWL has just changed it.
    psx_write_word(0x80002000, mem);
    psx_swr(&cpu, 0x80002000 + c.offset, value);
    EXPECT_EQ(psx_read_word(0x80002000), c.swr) << "offset " << c.offset;
  }
}

TEST_F(CpuHelpers, DivideEdgeCases) {
  struct Case {
    // Division by zero has fixed results, with the dividend in HI. 0x80000000 / -1 overflows a
    // signed 32-bit quotient, so the host's own division cannot be used for it.
    uint32_t n, d, lo, hi;
    bool is_signed;
  } cases[] = {
      {5, 0, 0xFFFFFFFF, 5, true},
      {(uint32_t)-5, 0, 1, (uint32_t)-5, true},
      {0x80000000, (uint32_t)-1, 0x80000000, 0, true},
      {(uint32_t)-7, 2, (uint32_t)-3, (uint32_t)-1, true},
      {7, 0, 0xFFFFFFFF, 7, false},
      {0x80000000, 0xFFFFFFFF, 0, 0x80000000, false},
      {100, 7, 14, 2, false},
  };
  for (const Case &c : cases) {
    if (c.is_signed) psx_div(&cpu, c.n, c.d);
    else psx_divu(&cpu, c.n, c.d);
    EXPECT_EQ(cpu.lo, c.lo) << c.n << (c.is_signed ? " div " : " divu ") << c.d;
    EXPECT_EQ(cpu.hi, c.hi) << c.n << (c.is_signed ? " div " : " divu ") << c.d;
  }
  // This sees the last case only, an unsigned division.
  EXPECT_EQ(cpu.hilo_ready_cycle, psx_get_cycle_count() + PSX_DIV_LATENCY);
}

TEST_F(CpuHelpers, MultiplyFillsHiAndLo) {
  psx_mult(&cpu, (uint32_t)-3, 5);
  // -15 as a 64-bit product has all ones in its upper half.
  EXPECT_EQ(cpu.hi, 0xFFFFFFFFu);
  EXPECT_EQ(cpu.lo, (uint32_t)-15);
  psx_multu(&cpu, 0xFFFFFFFF, 2);
  EXPECT_EQ(cpu.hi, 1u);
  EXPECT_EQ(cpu.lo, 0xFFFFFFFEu);
}

TEST_F(CpuHelpers, RfePopsTheModeStackAndClearsBits5And4) {
  // 0x3D is 111101 in binary: bits 5 to 2 move down to 3 to 0, giving 1111. Keeping bits 5 and 4
  // would give 0x3F.
  cpu.cop0[PSX_COP0_SR] = 0x3D;
  psx_rfe(&cpu);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x0Fu);
  cpu.cop0[PSX_COP0_SR] = 0x00400004;
  psx_rfe(&cpu);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400001u);
}

TEST_F(CpuHelpers, ChargesBatchInsideGeneratedFunctionsAndFlushOnExit) {
  psx_next_service_cycle = 1000;  // the deadline is far: outside functions batches stop at 64
  for (int i = 0; i < 63; i++) psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch, 63u);
  EXPECT_EQ(psx_cycle_count, 0u);
  psx_cyc_charge(1);  // reaching the limit flushes at once
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 64u);

  g_psx_cyc_bb_defer = 1;  // inside a generated function the batch grows past the limit
  for (int i = 0; i < 100; i++) psx_cyc_step(&cpu, 0);
  EXPECT_EQ(g_psx_cyc_batch, 100u);
  // The getter adds the pending batch to the flushed count: 64 + 100.
  EXPECT_EQ(psx_get_cycle_count(), 164u);
  psx_fn_exit(&cpu, 0x80010000);
  EXPECT_EQ(cpu.pc, 0x80010000u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 164u);
}
