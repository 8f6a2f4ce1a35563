// GTE register file: the read and write rules of every data and control register, the
// canonical form kept in CPUState, the working-record moves, and the command latency.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/gte_state.h"
#include "runtime/core/timing.h"
#include "tests/gte/gte_test_util.h"

namespace {

// One row of the register table. Register numbers below kC index the data file, and those from kC
// up index the control file after kC is subtracted. The registers in reads need not be the ones
// written, which is how side effects are stated: a row can write IR1 and expect a new IRGB.
struct WriteCase {
  const char *name;
  std::vector<GteRegValue> writes;  // in order
  std::vector<GteRegValue> reads;   // expected read-back
};

// The table is a function-local static, so it is built once, on the first call, and later calls
// return the same rows.
const std::vector<WriteCase> &write_cases() {
  // Worked values for the less obvious rows: IR to IRGB divides by 0x80 and clamps to 0..31, so
  // 0xF80 gives 0x1F, 0x7FFF also gives 0x1F, and -5 gives 0. The other way multiplies by 0x80:
  // 0xFFFF8421 is cut to 0x0421, whose three 5-bit fields are each 1, so IR1 to IR3 become 0x80.
  // LZCR counts the leading bits equal to the sign bit: 0xFF00FFFF starts with eight ones and
  // gives 8, while 0 and -1 both give 32.
  static const std::vector<WriteCase> cases = {
      {"VXY0 is a plain word", {{VXY0, 0x12345678}}, {{VXY0, 0x12345678}}},
      {"VZ0 sign-extends", {{VZ0, 0x12348765}}, {{VZ0, 0xFFFF8765}}},
      {"VZ1 keeps 16 bits", {{VZ1, 0x00017FFF}}, {{VZ1, 0x7FFF}}},
      {"VZ2 sign-extends", {{VZ2, 0x0000FFFF}}, {{VZ2, 0xFFFFFFFF}}},
      {"RGBC is a plain word", {{RGBC, 0xDEADBEEF}}, {{RGBC, 0xDEADBEEF}}},
      {"OTZ zero-extends", {{OTZ, 0xFFFF8001}}, {{OTZ, 0x8001}}},
      {"IR0 sign-extends", {{IR0, 0x00018000}}, {{IR0, 0xFFFF8000}}},
      {"IR1 feeds IRGB/ORGB", {{IR1, 0x00000F80}}, {{IR1, 0xF80}, {IRGB, 0x1F}, {ORGB, 0x1F}}},
      {"IR collapse clamps at 31", {{IR2, 0x7FFF}}, {{ORGB, 0x1F << 5}, {IRGB, 0x1F << 5}}},
      {"negative IR collapses to 0", {{IR1, 0xFFFFFFFB}, {IR3, 0x12340080}},
       {{IR1, 0xFFFFFFFB}, {IR3, 0x80}, {ORGB, 1 << 10}}},
      {"SXY0/SXY1 are plain words", {{SXY0, 0x11112222}, {SXY1, 0x33334444}},
       {{SXY0, 0x11112222}, {SXY1, 0x33334444}}},
      {"SXY2 also sets SXYP", {{SXY2, 0x00050006}}, {{SXY2, 0x00050006}, {SXYP, 0x00050006}}},
      {"SXYP pushes the FIFO", {{SXY0, 1}, {SXY1, 2}, {SXY2, 3}, {SXYP, 0x00020001}},
       {{SXY0, 2}, {SXY1, 3}, {SXY2, 0x00020001}, {SXYP, 0x00020001}}},
      {"SZ0-SZ3 zero-extend", {{SZ0, 0xABCD1234}, {SZ3, 0xFFFFFFFF}}, {{SZ0, 0x1234}, {SZ3, 0xFFFF}}},
      {"colour FIFO, RES1 and MAC are plain words",
       {{RGB0, 0x01020304}, {RGB2, 0xF0F0F0F0}, {RES1, 0x89ABCDEF}, {MAC0, 0x80000000}, {MAC3, 0xFFFF0000}},
       {{RGB0, 0x01020304}, {RGB2, 0xF0F0F0F0}, {RES1, 0x89ABCDEF}, {MAC0, 0x80000000}, {MAC3, 0xFFFF0000}}},
      {"IRGB 0x7FFF expands to IR = 0xF80", {{IRGB, 0x7FFF}},
       {{IR1, 0xF80}, {IR2, 0xF80}, {IR3, 0xF80}, {IRGB, 0x7FFF}, {ORGB, 0x7FFF}}},
      {"IRGB keeps 15 bits", {{IRGB, 0xFFFF8421}}, {{IR1, 0x80}, {IR2, 0x80}, {IR3, 0x80}, {IRGB, 0x421}}},
      {"ORGB ignores writes", {{IR1, 0x100}, {ORGB, 0x7FFF}}, {{ORGB, 2}, {IRGB, 2}, {IR1, 0x100}}},
      {"LZCS of 0", {{LZCS, 0}}, {{LZCS, 0}, {LZCR, 32}}},
      {"LZCS of -1", {{LZCS, 0xFFFFFFFF}}, {{LZCR, 32}}},
      {"LZCS of 1", {{LZCS, 1}}, {{LZCR, 31}}},
      {"LZCS of 0x80000000", {{LZCS, 0x80000000}}, {{LZCR, 1}}},
      {"LZCS of 0x40000000", {{LZCS, 0x40000000}}, {{LZCR, 1}}},
      {"LZCS of 0xFF00FFFF counts ones", {{LZCS, 0xFF00FFFF}}, {{LZCR, 8}}},
      {"LZCR ignores writes", {{LZCS, 0x00FF0000}, {LZCR, 3}}, {{LZCR, 8}}},
      {"RT pairs are plain words", {{RT11RT12, 0x80017FFF}}, {{RT11RT12, 0x80017FFF}}},
      {"RT33, L33, LB3 sign-extend", {{RT33, 0x00018000}, {L33, 0x0000FFFF}, {LB3, 0x12347FFF}},
       {{RT33, 0xFFFF8000}, {L33, 0xFFFFFFFF}, {LB3, 0x7FFF}}},
      {"H reads back sign-extended", {{H, 0x8000}}, {{H, 0xFFFF8000}}},
      {"H keeps 16 bits", {{H, 0x00017FFF}}, {{H, 0x7FFF}}},
      {"DQA, ZSF3, ZSF4 sign-extend", {{DQA, 0x0000F000}, {ZSF3, 0x00018001}, {ZSF4, 0x7FFF}},
       {{DQA, 0xFFFFF000}, {ZSF3, 0xFFFF8001}, {ZSF4, 0x7FFF}}},
      {"TR, BK, FC, OFX/OFY and DQB are plain words",
       {{TRX, 0x80000001}, {BBK, 0xFFFF0000}, {GFC, 0x12345678}, {OFY, 0xFFFFFFFF}, {DQB, 0x00018000}},
       {{TRX, 0x80000001}, {BBK, 0xFFFF0000}, {GFC, 0x12345678}, {OFY, 0xFFFFFFFF}, {DQB, 0x00018000}}},
      {"FLAG 0xFFFFFFFF keeps bits 12-30 and the summary", {{FLAG, 0xFFFFFFFF}}, {{FLAG, 0xFFFFF000}}},
      {"FLAG low bits always read 0", {{FLAG, 0x00000FFF}}, {{FLAG, 0}}},
      {"FLAG bit 31 comes only from the summary", {{FLAG, 0x80000000}}, {{FLAG, 0}}},
      {"FLAG bits 12 and 19-22 do not set the summary", {{FLAG, 0x00781000}}, {{FLAG, 0x00781000}}},
      {"FLAG bit 18 sets the summary", {{FLAG, 0x00040000}}, {{FLAG, 0x80040000}}},
  };
  return cases;
}

TEST(GteRegisters, WritesAndReadsFollowTheRules) {
  for (const WriteCase &c : write_cases()) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh CPU, so its expected values depend only on its own writes.
    CPUState cpu = gte_test_cpu();
    // The order matters for registers that affect others: the SXYP row first loads 1, 2 and 3 into
    // SXY0 to SXY2, and the push then moves 2 and 3 down one place.
    for (const GteRegValue &w : c.writes) gte_test_write(cpu, w.reg, w.value);
    for (const GteRegValue &r : c.reads) {
      EXPECT_EQ(gte_test_read(cpu, r.reg), r.value) << "register " << r.reg;
      // The backing word is the read-back form.
      const uint32_t backing = r.reg >= kC ? cpu.gte_ctrl[r.reg - kC] : cpu.gte_data[r.reg];
      // Checking the array as well as the read function means that code looking straight at
      // CPUState sees the extended or masked value, not the raw word that was written.
      EXPECT_EQ(backing, r.value) << "backing of register " << r.reg;
    }
  }
}

TEST(GteRegisters, OutOfRangeIndices) {
  CPUState cpu = gte_test_cpu();
  // Data register 9 and control register 5 hold nonzero values so that an index which wraps onto
  // them can be told from one that reads as 0.
  gte_write_data(&cpu, 9, 0x1234);
  gte_write_ctrl(&cpu, 5, 0x5678);
  for (uint32_t n = 32; n < 256; n++) EXPECT_EQ(gte_read_data(&cpu, n), 0u) << n;
  EXPECT_EQ(gte_read_data(&cpu, 256 + 9), 0x1234u);  // only the low 8 bits count
  EXPECT_EQ(gte_read_ctrl(&cpu, 32), 0u);
  // A control read does not wrap as a data read does: 256 + 5 yields 0, not the 0x5678 held in
  // register 5.
  EXPECT_EQ(gte_read_ctrl(&cpu, 256 + 5), 0u);
  const CPUState before = cpu;
  gte_write_data(&cpu, 32, 0xFFFFFFFF);
  // Data writes do not wrap either. If 256 + 9 were cut to 9, the 0x1234 stored there would be
  // overwritten and the comparison with the snapshot would fail.
  gte_write_data(&cpu, 256 + 9, 0xFFFFFFFF);
  gte_write_ctrl(&cpu, 32, 0xFFFFFFFF);
  EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
}

// Every backing word equals what a read returns, whatever entry points ran before.
void expect_canonical(CPUState &cpu) {
  for (uint32_t n = 0; n < 32; n++) {
    EXPECT_EQ(cpu.gte_data[n], gte_read_data(&cpu, n)) << "data " << n;
    EXPECT_EQ(cpu.gte_ctrl[n], gte_read_ctrl(&cpu, n)) << "control " << n;
  }
}

// Mixes data writes, control writes and commands at random, so that derived registers are checked
// after sequences that no hand-written case lists.
TEST(GteRegisters, EveryEntryPointKeepsTheFileCanonical) {
  // The fixed seed makes a failing run repeat with the same build.
  std::mt19937 rng(7);
  CPUState cpu = gte_test_cpu();
  // The selection below uses rng() % 22, which must stay equal to the number of entries here: a
  // larger modulus would read past the end, a smaller one would leave out the last commands.
  const uint32_t commands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                               0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 4000; i++) {
    switch (rng() % 3) {
      case 0: gte_write_data(&cpu, rng() % 32, rng()); break;
      case 1: gte_write_ctrl(&cpu, rng() % 32, rng()); break;
      // The low six bits carry the command number. The mask 0x1FFFFC0 randomizes bits 6 to 24
      // above it, so the option bits vary without changing which command runs.
      default: psx_hle_gte_execute(&cpu, commands[rng() % 22] | (rng() & 0x1FFFFC0)); break;
    }
    // Checks run at steps 0, 97, 194 and so on up to 3977. The call after the loop covers the
    // remaining steps.
    if (i % 97 == 0) expect_canonical(cpu);
  }
  expect_canonical(cpu);
}

TEST(GteRegisters, CanonicalizingFixesEveryDerivedRegister) {
  CPUState cpu = gte_test_cpu();
  // These stores go straight into the arrays and so bypass the write rules, leaving words that no
  // register write would produce, such as a SXYP that differs from SXY2.
  cpu.gte_data[VZ0] = 0x00008000;
  cpu.gte_data[OTZ] = 0xFFFF1234;
  cpu.gte_data[IR2] = 0x0000FF00;
  cpu.gte_data[SXY2] = 0x00070008;
  cpu.gte_data[SXYP] = 0xDEADBEEF;
  cpu.gte_data[SZ2] = 0x12345678;
  cpu.gte_data[IR1] = 0x00000400;
  cpu.gte_data[IRGB] = 0x7FFF;
  cpu.gte_data[LZCS] = 0x0000FFFF;
  cpu.gte_data[LZCR] = 0;
  cpu.gte_ctrl[H - kC] = 0x00009000;
  cpu.gte_ctrl[ZSF4 - kC] = 0x00010001;
  cpu.gte_ctrl[FLAG - kC] = 0x00000123;  // FLAG is left as it is
  gte_canonicalize_cpu_state(&cpu);
  EXPECT_EQ(cpu.gte_data[VZ0], 0xFFFF8000u);
  EXPECT_EQ(cpu.gte_data[OTZ], 0x1234u);
  EXPECT_EQ(cpu.gte_data[IR2], 0xFFFFFF00u);
  EXPECT_EQ(cpu.gte_data[SXYP], 0x00070008u);
  EXPECT_EQ(cpu.gte_data[SZ2], 0x5678u);
  // Derived from the repaired IR values, not from the stale 0x7FFF: IR1 is 0x400 / 0x80 = 8, and
  // IR2 is negative once sign-extended, so its field is 0.
  EXPECT_EQ(cpu.gte_data[IRGB], 8u);
  EXPECT_EQ(cpu.gte_data[ORGB], 8u);
  // LZCS is 0x0000FFFF, which has 16 leading zeros, so the stored 0 is replaced.
  EXPECT_EQ(cpu.gte_data[LZCR], 16u);
  EXPECT_EQ(cpu.gte_ctrl[H - kC], 0xFFFF9000u);
  EXPECT_EQ(cpu.gte_ctrl[ZSF4 - kC], 1u);
  EXPECT_EQ(cpu.gte_ctrl[FLAG - kC], 0x123u);
}

// The write goes to VXY0, which has no link to VZ2 or DQA, so their repair can only come from a
// pass over both register files.
TEST(GteRegisters, AWriteCanonicalizesTheWholeFileFirst) {
  CPUState cpu = gte_test_cpu();
  cpu.gte_data[VZ2] = 0x0000FFFF;  // as a state load might leave it
  cpu.gte_ctrl[DQA - kC] = 0x00008000;
  gte_write_data(&cpu, VXY0, 1);
  EXPECT_EQ(cpu.gte_data[VZ2], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.gte_ctrl[DQA - kC], 0xFFFF8000u);
}

TEST(GteRegisters, ACommandLeavesTheControlFileCanonical) {
  CPUState cpu = gte_test_cpu();
  cpu.gte_ctrl[RT33 - kC] = 0x12348000;  // as a state load might leave them
  cpu.gte_ctrl[H - kC] = 0x00009000;
  cpu.gte_ctrl[DQA - kC] = 0x00008000;
  cpu.gte_ctrl[ZSF3 - kC] = 0x00017FFF;
  cpu.gte_ctrl[TRX - kC] = 0x80000001;
  cpu.gte_ctrl[L11L12 - kC] = 0x8001FFFE;
  gte_execute(&cpu, 0x0000003D);  // GPF: writes no control register but FLAG
  EXPECT_EQ(cpu.gte_ctrl[RT33 - kC], 0xFFFF8000u);
  EXPECT_EQ(cpu.gte_ctrl[H - kC], 0xFFFF9000u);
  EXPECT_EQ(cpu.gte_ctrl[DQA - kC], 0xFFFF8000u);
  EXPECT_EQ(cpu.gte_ctrl[ZSF3 - kC], 0x7FFFu);
  // TRX and L11L12 are plain words, so canonicalizing must leave all 32 bits as they were, unlike
  // the 16-bit registers above.
  EXPECT_EQ(cpu.gte_ctrl[TRX - kC], 0x80000001u);
  EXPECT_EQ(cpu.gte_ctrl[L11L12 - kC], 0x8001FFFEu);
  EXPECT_EQ(cpu.gte_ctrl[FLAG - kC], 0u);
}

// For these registers a direct store into the array may replace the write function. One CPU takes
// each route, and comparing the whole structures also shows that the write function changes
// nothing else.
TEST(GteRegisters, DirectStoresOfPlainRegistersEqualTheEntryPoint) {
  const int plain[] = {VXY0, VXY1, VXY2, RGBC, RGB0, RGB1, RGB2, MAC1, MAC2, MAC3, RT11RT12, TRX, L13L21, RBK, LR3LG1,
                       BFC, OFX, OFY, DQB};
  for (int reg : plain) {
    CPUState a = gte_test_cpu(), b = gte_test_cpu();
    // Both CPUs get the same nonzero IR1 and LZCS, so the registers derived from them are nonzero
    // too (IRGB 6, LZCR 29) and a write that disturbed them would show.
    gte_test_load(a, {{IR1, 0x300}, {LZCS, 5}});
    gte_test_load(b, {{IR1, 0x300}, {LZCS, 5}});
    // Both halves of 0x8001FFFE have their top bit set, so cutting the word to 16 bits or
    // sign-extending its low half would change it.
    gte_test_write(a, reg, 0x8001FFFE);
    if (reg >= kC)
      b.gte_ctrl[reg - kC] = 0x8001FFFE;
    else
      b.gte_data[reg] = 0x8001FFFE;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "register " << reg;
  }
}

// Repeats the main register rules on GTEState, the record reached through the mtc2, mfc2, ctc2 and
// cfc2 moves, so that the two forms of the register file cannot drift apart.
TEST(GteRegisters, WorkingRecordMovesFollowTheSameRules) {
  using namespace PSXVarn::GTE;
  GTEState s = {};
  gte_mtc2(s, IRGB, 0x7FFF);
  EXPECT_EQ(s.IR[1], 0xF80);
  EXPECT_EQ(gte_mfc2(s, ORGB), 0x7FFFu);
  gte_mtc2(s, IR1, 0xFFFFFFFB);
  // IR1 is now -5, so its field clamps to 0. The mask is needed because IR2 and IR3 still hold
  // 0xF80 from the IRGB write and keep their fields at 31.
  EXPECT_EQ(gte_mfc2(s, ORGB) & 0x1F, 0u);
  gte_mtc2(s, SXYP, 0x00020001);
  EXPECT_EQ(gte_mfc2(s, SXY2), 0x00020001u);
  EXPECT_EQ(gte_mfc2(s, SXYP), 0x00020001u);
  gte_mtc2(s, LZCS, 1);
  EXPECT_EQ(gte_mfc2(s, LZCR), 31u);
  gte_ctc2(s, FLAG - kC, 0xFFFFFFFF);
  EXPECT_EQ(gte_cfc2(s, FLAG - kC), 0xFFFFF000u);
  gte_ctc2(s, H - kC, 0x8000);
  EXPECT_EQ(gte_cfc2(s, H - kC), 0xFFFF8000u);
  EXPECT_EQ(s.FLAG, 0xFFFFF000u);  // other moves leave FLAG alone

  // MTC2 to ORGB or LZCR changes nothing in the record.
  GTEState before = s;
  gte_mtc2(s, ORGB, 0);
  gte_mtc2(s, LZCR, 0);
  EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

// The cycle counters are globals that outlive a test, so the fixture sets them before each one and
// returns the count to 0 afterwards. Starting at 1000 lets an absolute ready cycle be told from a
// bare latency.
class GteLatency : public testing::Test {
 protected:
  void SetUp() override {
    psx_cycle_count = 1000;
    g_psx_cyc_batch = 0;
  }
  void TearDown() override { psx_cycle_count = 0; }
};

// Issuing a command records when the GTE will be free, the current cycle plus the latency, but
// does not advance the clock itself.
TEST_F(GteLatency, ACommandKeepsTheGteBusyForItsLatency) {
  CPUState cpu = gte_test_cpu();
  gte_execute(&cpu, 0x30);  // RTPT
  EXPECT_EQ(cpu.gte_ready_cycle, 1000u + 22);
  EXPECT_EQ(psx_cycle_count, 1000u);
  // Without this reset the second command would first wait until 1022 and its ready cycle would be
  // 1065 instead of 1043.
  cpu.gte_ready_cycle = 0;
  gte_execute(&cpu, 0x16);  // NCDT
  EXPECT_EQ(cpu.gte_ready_cycle, 1000u + 43);
}

// The clock first moves from 1000 to the old ready cycle, 1010, and the latency of 18 counts from
// there, giving 1028.
TEST_F(GteLatency, AStillBusyGteIsWaitedOut) {
  CPUState cpu = gte_test_cpu();
  cpu.gte_ready_cycle = 1010;
  gte_execute(&cpu, 0x13);  // NCDS
  EXPECT_EQ(psx_cycle_count, 1010u);
  EXPECT_EQ(cpu.gte_ready_cycle, 1010u + 18);
}

// Starts from the same busy state as the test above, but this entry point neither waits for the
// GTE nor marks it busy again, so both the clock and the ready cycle stay put.
TEST_F(GteLatency, HighLevelExecutionChargesNothing) {
  CPUState cpu = gte_test_cpu();
  cpu.gte_ready_cycle = 1010;
  psx_hle_gte_execute(&cpu, 0x30);
  EXPECT_EQ(psx_cycle_count, 1000u);
  EXPECT_EQ(cpu.gte_ready_cycle, 1010u);
  EXPECT_EQ(gte_get_exec_count(), 0u);
}

}  // namespace
