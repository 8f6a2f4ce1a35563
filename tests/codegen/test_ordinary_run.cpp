// The ordinary forms' routine (psx_ordinary_run) on a record written as the generator
// writes one: an entry at a later row (where a timed form left) runs from there, and the
// instructions' addresses follow from the block's start and the row's index.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/icache.h"
#include "runtime/include/psx_cpu.h"
#include "tests/core/fixtures/core_fixture.h"

namespace {

class OrdinaryRun : public CoreTest {
 protected:
  // The cache model on and empty, no load pending and no credit anywhere.
  void cache_on_no_load() {
    psx_icache_reset();
    g_psx_icache_active = 1;
    memset(cpu.load_slack, 0, sizeof cpu.load_slack);
    cpu.load_slack_reg = 0;
    cpu.load_last_reg = 32;
    cpu.load_pending_reg = 32;
    cpu.load_pending_latency = 0;
  }
  // The cycles `block` takes run from its start, which falls through.
  uint64_t cycles(const uint32_t *block) {
    psx_cyc_batch_flush();
    const uint64_t before = psx_cycle_count;
    g_psx_cyc_bb_defer = 1;
    EXPECT_EQ(psx_ordinary_run(&cpu, block, 0), 0);
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    return psx_cycle_count - before;
  }
};

// A block at 0x80010000: addiu t0, t0, 1; sw t1, 0(sp); jal 0x80020000 with addiu t2,
// t2, 1 in its slot, a jump out of the function.
TEST_F(OrdinaryRun, EntryAtARowRunsFromThereAtItsAddress) {
  const uint32_t start = 0x80010000u;
  const uint32_t block[] = {
      start, 4u | PSX_ORD_EXIT, 0u,
      PSX_ORD_ADDIU | 8u << 8 | 8u << 24, 1u << 8 | 1u, 1u, 0x25080001u,
      PSX_ORD_SW | 29u << 8 | 9u << 16 | 9u << 24, 1u << 29 | 1u << 9, 0u, 0xAFA90000u,
      PSX_ORD_JAL | 31u << 24, 1u << 31, 0x80020000u, 0x0C008000u,
      PSX_ORD_ADDIU | 10u << 8 | 10u << 24, 1u << 10, 1u, 0x254A0001u,
  };
  struct Case {
    uint32_t from, t0;
  };
  for (const Case c : {Case{0, 6}, Case{1, 5}, Case{2, 5}}) {
    SCOPED_TRACE(c.from);
    cpu.gpr[8] = 5;
    cpu.gpr[9] = 0x1234;
    cpu.gpr[10] = 0;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0;
    cpu.pc = 0;
    g_debug_last_store_pc = 0;
    g_psx_cyc_bb_defer = 1;
    EXPECT_EQ(psx_ordinary_run(&cpu, block, c.from), -1);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "the exit's epilogue";
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(cpu.gpr[31], start + 16) << "the link: the jump's address + 8";
    EXPECT_EQ(cpu.gpr[8], c.t0);
    EXPECT_EQ(cpu.gpr[10], 1u) << "the slot";
    EXPECT_EQ(g_debug_last_store_pc, c.from <= 1 ? start + 4 : 0u);
  }
}

// Uncached code (here the ROM's window) misses at every instruction: 4 cycles and the
// load shadow's credit lost. lw t0, 0(sp); addiu t1, t1, 1; addiu t2, t2, 1: the fetch
// and the load (1 + 7 after no load), the next fetch and step (the load retires with
// 5 cycles of credit), and the last fetch, which loses that credit before its step.
TEST_F(OrdinaryRun, UncachedCodeMissesAtEveryInstruction) {
  const uint32_t start = 0xBFC01000u;
  const uint32_t block[] = {
      start, 3u | PSX_ORD_FALL, 0u,
      PSX_ORD_LW | 29u << 8 | 8u << 16 | 8u << 24, 1u << 29 | 1u << 8 | 1u, 0u, 0x8FA80000u,
      PSX_ORD_ADDIU | 9u << 8 | 9u << 24, 1u << 9 | 1u, 1u, 0x25290001u,
      PSX_ORD_ADDIU | 10u << 8 | 10u << 24, 1u << 10 | 1u, 1u, 0x254A0001u,
  };
  cache_on_no_load();
  cpu.gpr[29] = 0x801FFF00u;
  EXPECT_EQ(cycles(block), 4u + 1 + 7 + 4 + 1 + 4 + 1);
  EXPECT_EQ(cpu.load_slack[8], 0u) << "the credit the last fetch lost";
  EXPECT_EQ(cpu.load_slack_reg, 0u);
  EXPECT_EQ(cpu.load_slack[32], 5u);
  EXPECT_EQ(cpu.load_last_reg, 32u);
  EXPECT_EQ(cpu.load_pending_reg, 32u);
}

// A miss refills its line from the missed word on: entered at the line's second word, the
// block misses once (6 cycles) and its other two fetches hit; the word before stays
// invalid, so a block at the line's start misses there (7 cycles).
TEST_F(OrdinaryRun, AMidLineMissLeavesTheWordsBeforeItInvalid) {
  const uint32_t line = 0x80010000u;
  const uint32_t rest[] = {
      line + 4, 3u | PSX_ORD_FALL, 0u,
      PSX_ORD_ADDIU | 8u << 8 | 8u << 24, 1u << 8 | 1u, 1u, 0x25080001u,
      PSX_ORD_ADDIU | 9u << 8 | 9u << 24, 1u << 9 | 1u, 1u, 0x25290001u,
      PSX_ORD_ADDIU | 10u << 8 | 10u << 24, 1u << 10 | 1u, 1u, 0x254A0001u,
  };
  const uint32_t first[] = {
      line, 1u | PSX_ORD_FALL, 0u,
      PSX_ORD_ADDIU | 11u << 8 | 11u << 24, 1u << 11 | 1u, 1u, 0x256B0001u,
  };
  cache_on_no_load();
  EXPECT_EQ(cycles(rest), 6u + 3);
  EXPECT_FALSE(psx_icache_hit(line));
  for (uint32_t w = 1; w < 4; w++) EXPECT_TRUE(psx_icache_hit(line + 4 * w)) << w;
  EXPECT_EQ(cycles(first), 7u + 1);
  for (uint32_t w = 0; w < 4; w++) EXPECT_TRUE(psx_icache_hit(line + 4 * w)) << w;
}

// Register 0 stays 0 in the context: the routine reads it without a test, so every row
// that names it as its destination (a load, an overflow-checked add, an HI/LO or COP0
// read, each with a value that is not 0 to write) must leave it alone. lw zero, 0(sp);
// add zero, t1, t2; addi zero, t1, 5; mflo zero; mfc0 zero, $15; then addu t0, zero,
// zero reads it.
TEST_F(OrdinaryRun, RegisterZeroStaysZero) {
  const uint32_t start = 0x80010000u;
  const uint32_t block[] = {
      start, 6u | PSX_ORD_FALL, 0u,
      PSX_ORD_LW | 29u << 8, 1u << 29 | 1u, 0u, 0x8FA00000u,
      PSX_ORD_ADD | 9u << 8 | 10u << 16, 1u << 9 | 1u << 10, 0u, 0x012A0020u,
      PSX_ORD_ADDI | 9u << 8, 1u << 9, 5u, 0x21200005u,
      PSX_ORD_MFLO, 0u, 0u, 0x00000012u,
      PSX_ORD_MFC0, 1u, 15u, 0x40007800u,
      PSX_ORD_ADDU | 8u << 24, 1u << 8, 0u, 0x00004021u,
  };
  cache_on_no_load();
  cpu.gpr[29] = 0x801FFF00u;
  cpu.write_word(0x801FFF00u, 0x12345678u);
  cpu.gpr[9] = 7;
  cpu.gpr[10] = 9;
  cpu.gpr[8] = 0x55u;
  cpu.lo = 0xABCDu;
  cpu.cop0[15] = 2;
  cycles(block);
  EXPECT_EQ(cpu.gpr[0], 0u);
  EXPECT_EQ(cpu.gpr[8], 0u) << "register 0 read as 0";
}

// The GTE moves write with the register file's rules: mtc2 t0, $1 (VZ0) sign-extends the
// half, mtc2 t1, $9 (IR1) sets the colour collapse IRGB and ORGB read back, and mtc2 t2,
// $14 (SXY2) also sets SXYP; mfc2 t3, $29 then reads ORGB.
TEST_F(OrdinaryRun, GteMovesFollowTheRegisterRules) {
  const uint32_t start = 0x80010000u;
  const uint32_t block[] = {
      start, 4u | PSX_ORD_FALL, 0u,
      PSX_ORD_MTC2 | 8u << 16, 1u << 8, 1u, 0x48880800u,
      PSX_ORD_MTC2 | 9u << 16, 1u << 9, 9u, 0x48894800u,
      PSX_ORD_MTC2 | 10u << 16, 1u << 10, 14u, 0x488A7000u,
      PSX_ORD_MFC2 | 11u << 24, 1u << 11, 29u, 0x480BE800u,
  };
  cache_on_no_load();
  cpu.cop0[PSX_COP0_SR] |= PSX_SR_CU2;
  memset(cpu.gte_data, 0, sizeof cpu.gte_data);
  cpu.gte_data[31] = 32;  // LZCR of LZCS 0
  cpu.gpr[8] = 0x00018000u;
  cpu.gpr[9] = 0x00000F80u;
  cpu.gpr[10] = 0x00050006u;
  cycles(block);
  EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u);
  EXPECT_EQ(cpu.gte_data[9], 0x00000F80u);
  EXPECT_EQ(cpu.gte_data[28], 31u) << "IRGB: IR1 / 0x80";
  EXPECT_EQ(cpu.gte_data[29], 31u) << "ORGB";
  EXPECT_EQ(cpu.gte_data[14], 0x00050006u);
  EXPECT_EQ(cpu.gte_data[15], 0x00050006u) << "SXYP follows SXY2";
  EXPECT_EQ(cpu.gpr[11], 31u);
}

}  // namespace
