// GTE commands: hand-computed register-in/register-out vectors (FLAG included) for the
// saturation and overflow edges of every command, and a differential run of every
// command against the plain-formula reference over many edge-biased register files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/gte_state.h"
#include "tests/gte/gte_reference.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Checks the runtime's GTE commands by loading a register file, running one command and comparing
// the outcome with fixed values, with the plain-formula model, or with both. The model's copy is
// taken after loading and before the command runs, so both start from identical registers, and
// diff_registers then compares all 64. The random runs use fixed seeds and stop early once ten
// mismatches are reported, while the hand-written vectors pin edges that chance might miss. The
// remaining tests cover the reciprocal table, the working-record entry points and which command
// numbers exist.
struct GteVector {
  const char *name;
  uint32_t command;
  std::vector<GteRegValue> in;
  // Lists only the registers a vector is about; the comparison with the reference covers the
  // others.
  std::vector<GteRegValue> out;
};

// 0x1000 is 1.0 in the 4.12 matrix format and sits in the low half of each word, which is RT11,
// RT22 or RT33. The words that hold only off-diagonal terms are not written and keep their
// power-on values.
const std::vector<GteRegValue> kIdentityRT = {{RT11RT12, 0x1000}, {RT22RT23, 0x1000}, {RT33, 0x1000}};
// With 1.0 on both diagonals, normal x, y and z become the red, green and blue intensity. In the
// NCDS vector VX0 = 0x800 (0.5) turns red 0x80 into 0x40.
const std::vector<GteRegValue> kIdentityLights = {{L11L12, 0x1000}, {L22L23, 0x1000}, {L33, 0x1000},
                                                  {LR1LR2, 0x1000}, {LG2LG3, 0x1000}, {LB3, 0x1000}};

// Takes base by value, so the shared constants stay unchanged. The additions go last and are
// written last, so they override a base entry for the same register.
std::vector<GteRegValue> with(std::vector<GteRegValue> base, std::initializer_list<GteRegValue> more) {
  base.insert(base.end(), more);
  return base;
}

std::string reg_name(int reg) {
  // Indexed by the GteReg number, with control registers from entry 32, so the order must follow
  // that enum and reg must be 0-63.
  static const char *const names[64] = {
      "VXY0", "VZ0",  "VXY1", "VZ1",  "VXY2", "VZ2",  "RGBC", "OTZ",  "IR0",  "IR1",  "IR2",  "IR3",  "SXY0",
      "SXY1", "SXY2", "SXYP", "SZ0",  "SZ1",  "SZ2",  "SZ3",  "RGB0", "RGB1", "RGB2", "RES1", "MAC0", "MAC1",
      "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR", "RT0",  "RT1",  "RT2",  "RT3",  "RT4",  "TRX",  "TRY",
      "TRZ",  "L0",   "L1",   "L2",   "L3",   "L4",   "RBK",  "GBK",  "BBK",  "LC0",  "LC1",  "LC2",  "LC3",
      "LC4",  "RFC",  "GFC",  "BFC",  "OFX",  "OFY",  "H",    "DQA",  "DQB",  "ZSF3", "ZSF4", "FLAG"};
  return names[reg];
}

// Every register of the CPU's file against the reference's, listing the differences.
std::string diff_registers(CPUState &cpu, const RefGte &ref) {
  std::ostringstream out;
  for (int r = 0; r < 64; r++) {
    // Reads the backing arrays directly, so both files must hold the read-back form; words that
    // differ only in bits the accessors hide would be reported too.
    const uint32_t got = r < 32 ? cpu.gte_data[r] : cpu.gte_ctrl[r - 32];
    const uint32_t want = r < 32 ? ref.d[r] : ref.c[r - 32];
    if (got != want) out << " " << reg_name(r) << "=" << std::hex << got << " (reference " << want << ")";
  }
  return out.str();
}

RefGte ref_from(const CPUState &cpu) {
  RefGte g;
  std::memcpy(g.d, cpu.gte_data, sizeof g.d);
  std::memcpy(g.c, cpu.gte_ctrl, sizeof g.c);
  return g;
}

// Traced for the first RTPS vector: H / SZ3 = 0x400 / 1000 is 0x10625 in 16.16, so screen x is
// ((160 << 16) + 100 * 0x10625) >> 16 = 262 = 0x106, and y is 68 = 0x44. MAC0 = DQB - 16 * 0x10625
// = 0x012F9DB0; shifted right by 12 it exceeds 0x1000, so IR0 clamps and sets FLAG bit 12. That
// bit and the colour clamp bits 19-21 leave the summary bit 31 clear, as the rows with FLAG 0x1000
// or 0x00180000 show.
const std::vector<GteVector> &command_vectors() {
  // In the vector that wraps at 44 bits, (TRX << 12) + 0x7FFF * 0x7FFF is 0x8003FFEF001, past the
  // signed 44-bit maximum, so bit 30 is set and the sum wraps to negative. Adding -0x8000 * 0x7FFF
  // then passes the minimum, sets bit 27 and wraps back to 0x7FFFFFF7001, giving MAC1 =
  // 0x7FFFFFF7. Both bits appear only when the range is tested after each addition; the final sum
  // alone looks in range.
  static const std::vector<GteVector> v = {
      // ---- RTPS / RTPT ----
      {"RTPS perspective, offsets, FIFOs and depth cue", gte_cmd(CMD_RTPS),
       with(kIdentityRT, {{VXY0, gte_pair(100, -50)}, {VZ0, 1000}, {H, 0x400}, {OFX, 160 << 16},
                          {OFY, 120 << 16}, {DQA, 0xFFF0}, {DQB, 0x01400000}, {SZ0, 1}, {SZ1, 2}, {SZ2, 3},
                          {SZ3, 4}, {SXY0, 0x11}, {SXY1, 0x22}, {SXY2, 0x33}}),
       {{MAC1, 100}, {MAC2, 0xFFFFFFCE}, {MAC3, 1000}, {IR1, 100}, {IR2, 0xFFFFFFCE}, {IR3, 1000},
        {SZ0, 2}, {SZ1, 3}, {SZ2, 4}, {SZ3, 1000}, {SXY0, 0x22}, {SXY1, 0x33}, {SXY2, 0x00440106},
        {SXYP, 0x00440106}, {MAC0, 0x012F9DB0}, {IR0, 0x1000}, {FLAG, 0x00001000}}},
      {"RTPS SZ3 = 0 overflows the division", gte_cmd(CMD_RTPS), with(kIdentityRT, {{H, 0x100}}),
       {{SZ3, 0}, {SXY2, 0}, {MAC0, 0}, {IR0, 0}, {FLAG, 0x80020000}}},
      {"RTPS H = 2*SZ3 overflows the division", gte_cmd(CMD_RTPS),
       with(kIdentityRT, {{VZ0, 0x4000}, {H, 0x8000}, {DQA, 0x100}}),
       {{SZ3, 0x4000}, {MAC0, 0x01FFFF00}, {IR0, 0x1000}, {FLAG, 0x80021000}}},
      {"RTPS sf=0: IR3 saturates without its flag", gte_cmd(CMD_RTPS, 0),
       with(kIdentityRT, {{VZ0, 0x10}}),
       {{MAC3, 0x10000}, {IR3, 0x7FFF}, {SZ3, 0x10}, {SXY2, 0}, {FLAG, 0}}},
      {"RTPS depth beyond 16 bits: bit 22 and SZ3 clamp", gte_cmd(CMD_RTPS),
       {{VZ0, 0x7FFF}, {RT33, 0x7FFF}},
       {{MAC3, 0x3FFF0}, {IR3, 0x7FFF}, {SZ3, 0xFFFF}, {FLAG, 0x80440000}}},
      {"RTPS lm=1 clamps a negative IR1 to 0", gte_cmd(CMD_RTPS, 1, 1),
       with(kIdentityRT, {{VXY0, gte_pair(-100, 0)}, {VZ0, 0x100}}),
       {{MAC1, 0xFFFFFF9C}, {IR1, 0}, {SZ3, 0x100}, {FLAG, 0x81000000}}},
      {"RTPS MAC1 beyond 44 bits", gte_cmd(CMD_RTPS),
       {{TRX, 0x7FFFFFFF}, {RT11RT12, 0x7FFF}, {VXY0, 0x7FFF}},
       {{MAC1, 0x8003FFEF}, {IR1, 0xFFFF8000}, {SZ3, 0}, {SXY2, 0x0000FC00}, {FLAG, 0xC102C000}}},
      {"RTPS screen X and Y saturate", gte_cmd(CMD_RTPS),
       with(kIdentityRT, {{VZ0, 0x1000}, {H, 0x1000}, {OFX, 0x04000000}, {OFY, 0xFBFFFFFF}}),
       {{SZ3, 0x1000}, {SXY2, 0xFC0003FF}, {MAC0, 0}, {FLAG, 0x80006000}}},
      {"RTPS screen X beyond 32 bits", gte_cmd(CMD_RTPS),
       with(kIdentityRT, {{VXY0, 0x7FFF}, {VZ0, 1}, {H, 1}, {OFX, 0x7FFFFFFF}}),
       {{IR1, 0x7FFF}, {SZ3, 1}, {SXY2, 0x000003FF}, {FLAG, 0x80014000}}},
      {"RTPT: three FIFO pushes, MAC0/IR0 of the third vector only", gte_cmd(CMD_RTPT),
       with(kIdentityRT, {{VXY0, gte_pair(1, 2)}, {VZ0, 0x100}, {VXY1, gte_pair(3, 4)}, {VZ1, 0x200},
                          {VXY2, gte_pair(5, 6)}, {VZ2, 0x400}, {H, 0x100}, {DQA, 0x120}, {SZ0, 0x44},
                          {SZ1, 0x11}, {SZ2, 0x22}, {SZ3, 0x33}, {MAC0, 0x12345678}}),
       {{SXY0, 0x00020001}, {SXY1, 0x00020001}, {SXY2, 0x00010001}, {SZ0, 0x33}, {SZ1, 0x100}, {SZ2, 0x200},
        {SZ3, 0x400}, {MAC1, 5}, {MAC2, 6}, {MAC3, 0x400}, {MAC0, 0x00480000}, {IR0, 0x480}, {FLAG, 0}}},
      // ---- NCLIP ----
      {"NCLIP counter-clockwise", gte_cmd(CMD_NCLIP), {{SXY0, 0}, {SXY1, gte_pair(10, 0)}, {SXY2, gte_pair(0, 10)}},
       {{MAC0, 100}, {FLAG, 0}}},
      {"NCLIP above 32 bits", gte_cmd(CMD_NCLIP),
       {{SXY0, gte_pair(-32768, -32768)}, {SXY1, gte_pair(32767, -32768)}, {SXY2, gte_pair(-32768, 32767)}},
       {{MAC0, 0xFFFE0001}, {FLAG, 0x80010000}}},
      {"NCLIP below 32 bits", gte_cmd(CMD_NCLIP),
       {{SXY0, gte_pair(-32768, -32768)}, {SXY1, gte_pair(-32768, 32767)}, {SXY2, gte_pair(32767, -32768)}},
       {{MAC0, 0x0001FFFF}, {FLAG, 0x80008000}}},
      // ---- AVSZ3 / AVSZ4 ----
      {"AVSZ3", gte_cmd(CMD_AVSZ3), {{ZSF3, 0x155}, {SZ1, 100}, {SZ2, 200}, {SZ3, 300}},
       {{MAC0, 0x31F38}, {OTZ, 49}, {FLAG, 0}}},
      {"AVSZ3 negative ZSF3 clamps OTZ to 0", gte_cmd(CMD_AVSZ3), {{ZSF3, 0xFFFF}, {SZ1, 1}, {SZ2, 1}, {SZ3, 1}},
       {{MAC0, 0xFFFFFFFD}, {OTZ, 0}, {FLAG, 0x80040000}}},
      {"AVSZ3 OTZ clamp and MAC0 overflow", gte_cmd(CMD_AVSZ3),
       {{ZSF3, 0x7FFF}, {SZ1, 0xFFFF}, {SZ2, 0xFFFF}, {SZ3, 0xFFFF}},
       {{MAC0, 0x7FFB8003}, {OTZ, 0xFFFF}, {FLAG, 0x80050000}}},
      {"AVSZ4", gte_cmd(CMD_AVSZ4), {{ZSF4, 0x100}, {SZ0, 0x1000}, {SZ1, 0x1000}, {SZ2, 0x1000}, {SZ3, 0x1000}},
       {{MAC0, 0x400000}, {OTZ, 0x400}, {FLAG, 0}}},
      // ---- OP / SQR ----
      {"OP sf=1 lm=0", gte_cmd(CMD_OP), with(kIdentityRT, {{IR1, 0x1000}, {IR2, 0x2000}, {IR3, 0x3000}}),
       {{MAC1, 0x1000}, {MAC2, 0xFFFFE000}, {MAC3, 0x1000}, {IR1, 0x1000}, {IR2, 0xFFFFE000}, {IR3, 0x1000},
        {FLAG, 0}}},
      {"OP sf=1 lm=1", gte_cmd(CMD_OP, 1, 1), with(kIdentityRT, {{IR1, 0x1000}, {IR2, 0x2000}, {IR3, 0x3000}}),
       {{MAC2, 0xFFFFE000}, {IR2, 0}, {FLAG, 0x80800000}}},
      {"OP sf=0 saturates every IR", gte_cmd(CMD_OP, 0),
       with(kIdentityRT, {{IR1, 0x1000}, {IR2, 0x2000}, {IR3, 0x3000}}),
       {{MAC1, 0x1000000}, {MAC2, 0xFE000000}, {MAC3, 0x1000000}, {IR1, 0x7FFF}, {IR2, 0xFFFF8000},
        {IR3, 0x7FFF}, {FLAG, 0x81C00000}}},
      {"SQR sf=0", gte_cmd(CMD_SQR, 0), {{IR1, 0x7FFF}, {IR2, 0x8000}, {IR3, 3}},
       {{MAC1, 0x3FFF0001}, {MAC2, 0x40000000}, {MAC3, 9}, {IR1, 0x7FFF}, {IR2, 0x7FFF}, {IR3, 9},
        {FLAG, 0x81800000}}},
      {"SQR sf=1", gte_cmd(CMD_SQR), {{IR1, 0x7FFF}, {IR2, 0x8000}, {IR3, 3}},
       {{MAC1, 0x3FFF0}, {MAC2, 0x40000}, {MAC3, 0}, {IR3, 0}, {FLAG, 0x81800000}}},
      // ---- MVMVA ----
      {"MVMVA RT*V0+TR", gte_mvmva_cmd(1, 0, 0, 0),
       with(kIdentityRT, {{TRX, 1}, {TRY, 2}, {TRZ, 3}, {VXY0, gte_pair(0x1000, 0x2000)}, {VZ0, 0xF000}}),
       {{MAC1, 0x1001}, {MAC2, 0x2002}, {MAC3, 0xFFFFF003}, {IR3, 0xFFFFF003}, {FLAG, 0}}},
      {"MVMVA far colour drops the first column and FC", gte_mvmva_cmd(1, 0, 3, 2),
       with(kIdentityRT, {{IR1, 0x100}, {IR2, 0x200}, {IR3, 0x300}, {RFC, 0x10}}),
       {{MAC1, 0}, {MAC2, 0x200}, {MAC3, 0x300}, {IR1, 0}, {IR2, 0x200}, {IR3, 0x300}, {FLAG, 0}}},
      {"MVMVA far colour: FC changes only FLAG", gte_mvmva_cmd(1, 0, 3, 2),
       with(kIdentityRT, {{IR1, 0x100}, {IR2, 0x200}, {IR3, 0x300}, {RFC, 0x7FFFFFFF}}),
       {{MAC1, 0}, {MAC2, 0x200}, {MAC3, 0x300}, {IR1, 0}, {FLAG, 0xC1000000}}},
      {"MVMVA far colour: the first column's IR test ignores lm", gte_mvmva_cmd(1, 0, 3, 2, 1),
       with(kIdentityRT, {{IR1, 0x100}, {IR2, 0x200}, {IR3, 0x300}, {RFC, 0xFFFFF000}}),
       {{MAC1, 0}, {IR1, 0}, {FLAG, 0}}},
      {"MVMVA substitute matrix (mx=3)", gte_mvmva_cmd(0, 3, 3, 3),
       {{RGBC, 0x10}, {IR0, 0x123}, {RT13RT21, 0x50}, {RT22RT23, 0x60}, {IR1, 1}, {IR2, 2}, {IR3, 3}},
       {{MAC1, 0x469}, {MAC2, 0x1E0}, {MAC3, 0x240}, {IR1, 0x469}, {IR2, 0x1E0}, {IR3, 0x240}, {FLAG, 0}}},
      {"MVMVA wraps at 44 bits between additions", gte_mvmva_cmd(1, 0, 0, 0),
       {{TRX, 0x7FFFFFFF}, {RT11RT12, 0x80007FFF}, {VXY0, gte_pair(0x7FFF, 0x7FFF)}},
       {{MAC1, 0x7FFFFFF7}, {IR1, 0x7FFF}, {FLAG, 0xC9000000}}},
      // ---- GPF / GPL ----
      {"GPF colour clamps", gte_cmd(CMD_GPF),
       {{IR0, 0x800}, {IR1, 0x1000}, {IR2, 0x2000}, {IR3, 0xF000}, {RGBC, 0x2C000000}, {RGB1, 0xAA},
        {RGB2, 0xBB}},
       {{MAC1, 0x800}, {MAC2, 0x1000}, {MAC3, 0xFFFFF800}, {RGB0, 0xAA}, {RGB1, 0xBB}, {RGB2, 0x2C00FF80},
        {FLAG, 0x00180000}}},
      {"GPL", gte_cmd(CMD_GPL),
       {{MAC1, 0x100}, {MAC2, 0x200}, {MAC3, 0x300}, {IR0, 0x1000}, {IR1, 0x10}, {IR2, 0x20}, {IR3, 0x30}},
       {{MAC1, 0x110}, {MAC2, 0x220}, {MAC3, 0x330}, {RGB2, 0x00332211}, {FLAG, 0}}},
      {"GPL beyond 44 bits tests no MAC overflow", gte_cmd(CMD_GPL), {{MAC1, 0x7FFFFFFF}, {IR0, 0x7FFF}, {IR1, 0x7FFF}},
       {{MAC1, 0x8003FFEF}, {IR1, 0xFFFF8000}, {RGB2, 0}, {FLAG, 0x81200000}}},
      // ---- lighting and colour ----
      {"NCDS with IR0 = 0 gives the lit colour", gte_cmd(CMD_NCDS),
       with(kIdentityLights, {{VXY0, gte_pair(0x800, 0x400)}, {VZ0, 0x200}, {RGBC, 0x5A204080}, {RFC, 0x100},
                              {GFC, 0x200}, {BFC, 0x300}}),
       {{MAC1, 0x400}, {MAC2, 0x100}, {MAC3, 0x40}, {IR1, 0x400}, {IR2, 0x100}, {IR3, 0x40},
        {RGB2, 0x5A041040}, {FLAG, 0}}},
      {"DPCS with IR0 = 0x1000 gives the far colour", gte_cmd(CMD_DPCS),
       {{RGBC, 0x77302010}, {RFC, 0x800}, {GFC, 0x1000}, {BFC, 0x7FF0}, {IR0, 0x1000}},
       {{MAC1, 0x800}, {MAC2, 0x1000}, {MAC3, 0x7FF0}, {IR3, 0x7FF0}, {RGB2, 0x77FFFF80}, {FLAG, 0x00180000}}},
      {"DPCS lm=1: the intermediate IR may be negative", gte_cmd(CMD_DPCS, 1, 1), {{RGBC, 0x80}, {IR0, 0x800}},
       {{MAC1, 0x400}, {IR1, 0x400}, {RGB2, 0x40}, {FLAG, 0}}},
      {"DPCS lm=1: the final IR may not", gte_cmd(CMD_DPCS, 1, 1),
       {{RGBC, 0x80}, {IR0, 0x1000}, {RFC, 0xFFFFFF00}},
       {{MAC1, 0xFFFFFF00}, {IR1, 0}, {RGB2, 0}, {FLAG, 0x81200000}}},
      {"DPCT takes RGB0, RGB1, RGB2 in turn", gte_cmd(CMD_DPCT),
       {{RGB0, 0x10}, {RGB1, 0x20}, {RGB2, 0x30}, {RGBC, 0x99000000}},
       {{RGB0, 0x99000010}, {RGB1, 0x99000020}, {RGB2, 0x99000030}, {MAC1, 0x300}, {IR1, 0x300}, {FLAG, 0}}},
      {"CC colour stage with IR1 = -1 clamps red to 0", gte_cmd(CMD_CC), {{RBK, 0xFFFFFFFF}, {RGBC, 0x4080}},
       {{MAC1, 0xFFFFFFFF}, {IR1, 0xFFFFFFFF}, {RGB2, 0}, {FLAG, 0x00200000}}},
      {"CC light-colour rows use the IR of the start", gte_cmd(CMD_CC),
       {{LR1LR2, 0x1000}, {LR3LG1, 0x10000000}, {LB1LB2, 0x1000}, {RBK, 0x100}, {IR1, 0x10}, {RGBC, 0x101010}},
       {{MAC1, 0x11}, {MAC2, 1}, {MAC3, 1}, {IR1, 0x11}, {IR2, 1}, {IR3, 1}, {RGB2, 1}, {FLAG, 0}}},
      {"INTPL", gte_cmd(CMD_INTPL),
       {{IR0, 0x800}, {IR1, 0x100}, {IR2, 0x200}, {IR3, 0x300}, {RFC, 0x1000}, {RGBC, 0x33000000}},
       {{MAC1, 0x880}, {MAC2, 0x100}, {MAC3, 0x180}, {RGB2, 0x33181088}, {FLAG, 0}}},
      {"NCS colour clamp sets only its own bit", gte_cmd(CMD_NCS),
       {{L11L12, 0x1000}, {VXY0, 0x1000}, {LR1LR2, 0x800}, {LR3LG1, 0x10000000}, {BBK, 0x10}},
       {{MAC1, 0x800}, {MAC2, 0x1000}, {MAC3, 0x10}, {RGB2, 0x0001FF80}, {FLAG, 0x00100000}}},
  };
  return v;
}

TEST(GteCommands, HandComputedVectors) {
  for (const GteVector &v : command_vectors()) {
    SCOPED_TRACE(v.name);
    CPUState cpu = gte_test_cpu();
    for (const GteRegValue &r : v.in) gte_test_write(cpu, r.reg, r.value);
    // Must stand between the loading and gte_execute: earlier it would lack the inputs, later it
    // would already hold the results.
    RefGte ref = ref_from(cpu);
    gte_execute(&cpu, v.command);
    for (const GteRegValue &r : v.out)
      EXPECT_EQ(gte_test_read(cpu, r.reg), r.value) << reg_name(r.reg);
    // Zero means the model does not know the number and the comparison below would say nothing, so
    // the whole test ends here; the EXPECT checks record a failure and go on.
    ASSERT_EQ(ref_gte_execute(ref, v.command), 1);
    EXPECT_EQ(diff_registers(cpu, ref), "");
  }
}

// Edge-biased register words: plain random, small values, extremes of 16 and 32 bits.
uint32_t edge_word(std::mt19937_64 &rng) {
  static const uint32_t extremes[] = {0,          1,          0x7FFF,     0x8000,     0xFFFF,     0x7FFFFFFF,
                                      0x80000000, 0xFFFFFFFF, 0x80008000, 0x7FFF7FFF, 0x00001000, 0x0000F000,
                                      0x10001000, 0x7FFF8000, 0x00010000, 0xFFFF0000};
  // Both draws from this list use % 10, its length, so adding a value means changing those too.
  // 0x3FF and -0x400 are the ends of the screen clamp, and 0x400 is the first value past it.
  static const int16_t halves[] = {0, 1, -1, 0x7FFF, -0x8000, 0x1000, -0x1000, 0x3FF, -0x400, 0x400};
  // Cases 0-4 each come up about once in eight; 5-7 fall to the default, so about three words in
  // eight are plain random.
  switch (rng() % 8) {
    case 0: return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
    case 1: return gte_pair(halves[rng() % 10], halves[rng() % 10]);
    // Covers -0x1000 to 0x1000 inclusive, which is -1.0 to 1.0 in 4.12: a draw of 0 gives
    // 0xFFFFF000, a draw of 0x2000 gives 0x1000.
    case 2: return static_cast<uint32_t>(static_cast<int32_t>(rng() % 0x2001) - 0x1000);
    case 3: return static_cast<uint32_t>(rng() & 0xFFFF);
    case 4: return static_cast<uint32_t>(rng() & 0x03FF03FF);
    default: return static_cast<uint32_t>(rng());
  }
}

std::vector<uint32_t> all_command_words() {
  std::vector<uint32_t> words;
  // MVMVA is left out because its matrix, vector and translation selections need the second loop.
  // These 21 numbers with both values of sf and lm give 84 words.
  const uint32_t numbers[] = {CMD_RTPS, CMD_NCLIP, CMD_OP,   CMD_DPCS, CMD_INTPL, CMD_NCDS,  CMD_CDP, CMD_NCDT,
                              CMD_NCCS, CMD_CC,    CMD_NCS,  CMD_NCT,  CMD_SQR,   CMD_DPCL,  CMD_DPCT, CMD_AVSZ3,
                              CMD_AVSZ4, CMD_RTPT, CMD_GPF,  CMD_GPL,  CMD_NCCT};
  for (uint32_t n : numbers)
    for (int sf = 0; sf < 2; sf++)
      for (int lm = 0; lm < 2; lm++) words.push_back(gte_cmd(n, sf, lm));
  // Two values of sf and lm and four each of mx, v and cv give 256 words, 340 in all. The
  // substitute matrix (mx = 3) and the far-colour case (cv = 2) are among them.
  for (int sf = 0; sf < 2; sf++)
    for (int lm = 0; lm < 2; lm++)
      for (int mx = 0; mx < 4; mx++)
        for (int v = 0; v < 4; v++)
          for (int cv = 0; cv < 4; cv++) words.push_back(gte_mvmva_cmd(sf, mx, v, cv, lm));
  return words;
}

TEST(GteCommands, EveryCommandMatchesTheReferenceOnEdgeBiasedRegisters) {
  std::mt19937_64 rng(0x6A7E5EED);
  const std::vector<uint32_t> words = all_command_words();
  int failures = 0;
  // The limit of ten is tested only between iterations, so one register file can still report up
  // to 340 failures.
  for (int iter = 0; iter < 3000 && failures < 10; iter++) {
    CPUState base = gte_test_cpu();
    for (int r = 0; r < 32; r++) {
      base.gte_data[r] = edge_word(rng);
      base.gte_ctrl[r] = edge_word(rng);
    }
    // The words above went straight into the arrays, past the write functions. This has to run
    // before any copy is made: the reference expects the read-back form and diff_registers
    // compares raw words, so other forms could show up as mismatches no command caused.
    gte_cpu_canonicalize_backing(&base);
    for (uint32_t word : words) {
      // Each word starts from the same base, so one command's results, FIFO pushes or FLAG never
      // feed the next, and a failure can be traced from its iteration and word alone.
      CPUState cpu = base;
      RefGte ref = ref_from(cpu);
      psx_hle_gte_execute(&cpu, word);
      ref_gte_execute(ref, word);
      const std::string diff = diff_registers(cpu, ref);
      if (!diff.empty()) {
        ADD_FAILURE() << "command 0x" << std::hex << word << " iteration " << std::dec << iter << ":" << diff;
        failures++;
      }
    }
  }
}

// Projection-heavy inputs: small translations and depths so that the division and the
// screen clamps are reached often.
TEST(GteCommands, PerspectiveMatchesTheReferenceOverDepthsAndDistances) {
  std::mt19937_64 rng(0x0FF5E7);
  int failures = 0;
  for (int iter = 0; iter < 100000 && failures < 10; iter++) {
    CPUState cpu = gte_test_cpu();
    for (int v = 0; v < 3; v++) {
      // Registers 2 * v and 2 * v + 1 are VXY and VZ of vector v. The masks keep x and y in
      // 0-0xFFF and z in 0-0x7FFF, so no component is negative.
      gte_write_data(&cpu, 2 * v, static_cast<uint32_t>(rng()) & 0x0FFF0FFF);
      gte_write_data(&cpu, 2 * v + 1, static_cast<uint32_t>(rng() % 0x8000));
    }
    // RT33 stays below 2.0 and TRZ below 0x4000, so with sf = 1 the depth runs from 0 to (0x7FFF *
    // 0x1FFF >> 12) + 0x3FFF = 0x13FF5, on both sides of the 0xFFFF clamp of SZ3. H spans all 16
    // bits and so falls on either side of 2 * SZ3, where the division overflows. A braced list is
    // evaluated left to right, which fixes the order of the draws.
    gte_test_load(cpu, {{RT11RT12, 0x1000}, {RT22RT23, 0x1000}, {RT33, static_cast<uint32_t>(rng() % 0x2000)},
                        {TRZ, static_cast<uint32_t>(rng() % 0x4000)}, {H, static_cast<uint32_t>(rng() & 0xFFFF)},
                        {OFX, static_cast<uint32_t>(rng())}, {OFY, static_cast<uint32_t>(rng())},
                        {DQA, static_cast<uint32_t>(rng())}, {DQB, static_cast<uint32_t>(rng())}});
    const int sf = static_cast<int>(rng() % 2), lm = static_cast<int>(rng() % 2);
    // RTPS uses only vector 0, but all three are loaded either way, so the number of draws per
    // iteration does not depend on the command chosen.
    const uint32_t word = gte_cmd(rng() % 2 ? CMD_RTPT : CMD_RTPS, sf, lm);
    RefGte ref = ref_from(cpu);
    psx_hle_gte_execute(&cpu, word);
    ref_gte_execute(ref, word);
    const std::string diff = diff_registers(cpu, ref);
    if (!diff.empty()) {
      ADD_FAILURE() << "command 0x" << std::hex << word << ":" << diff;
      failures++;
    }
  }
}

TEST(GteCommands, TheReciprocalTableHasOneValueByBothConstructions) {
  const auto newton = ref_gte_unr_table_newton();
  const auto formula = ref_gte_unr_table_formula();
  EXPECT_EQ(newton, formula);
  // Agreement alone would let a mistake common to both constructions pass, so entries at both ends
  // are also held to literal values. Testing them in one array is enough once the two are equal.
  EXPECT_EQ(formula[0], 0xFF);
  EXPECT_EQ(formula[1], 0xFD);
  EXPECT_EQ(formula[255], 0);
  EXPECT_EQ(formula[256], 0);
}

// Every H/SZ3 pair that reaches the division, through RTPS with IR1 = 1.0 so that SX
// shows the quotient's integer part and MAC0 (DQA = 1) the whole quotient.
TEST(GteCommands, DivisionMatchesTheReferenceForEveryDepth) {
  int failures = 0;
  // Takes 1 through 0x400 one by one, where a step of one changes the quotient most, then every
  // 97th value: 1,689 values of sz, each with ten of H.
  for (uint32_t sz = 1; sz <= 0xFFFF && failures < 10; sz += (sz < 0x400 ? 1 : 97)) {
    // The values meet the overflow limit from both sides: with a depth of 1, H = 1 is divided
    // while H = 2 already reaches 2 * SZ3 and overflows.
    for (uint32_t h : {1u, 2u, 0x80u, 0x155u, 0x400u, 0x1000u, 0x7FFFu, 0x8000u, 0xFFFEu, 0xFFFFu}) {
      CPUState cpu = gte_test_cpu();
      gte_test_load(cpu, {{RT33, 0x1000}, {VZ0, sz}, {H, h}, {DQA, 1}});
      RefGte ref = ref_from(cpu);
      psx_hle_gte_execute(&cpu, gte_cmd(CMD_RTPS));
      ref_gte_execute(ref, gte_cmd(CMD_RTPS));
      const std::string diff = diff_registers(cpu, ref);
      if (!diff.empty()) {
        ADD_FAILURE() << "H 0x" << std::hex << h << " SZ3 0x" << sz << ":" << diff;
        failures++;
      }
    }
  }
}

TEST(GteCommands, WorkingRecordCommandsMatchTheCpuEntry) {
  using namespace PSXVarn::GTE;
  CPUState cpu = gte_test_cpu();
  gte_test_load(cpu, {{RT11RT12, 0x1000}, {RT22RT23, 0x1000}, {RT33, 0x1000}, {VXY0, gte_pair(5, 7)}, {VZ0, 300},
                      {VXY1, gte_pair(-9, 4)}, {VZ1, 400}, {VXY2, gte_pair(11, -3)}, {VZ2, 500}, {H, 0x200}});
  GTEState s = {};
  // Registers are copied in number order through the record's own write functions, and a write to
  // SXYP pushes the screen FIFO. RTPT then refills SXY0-SXY2, so that push does not reach the
  // comparison; a command that pushes fewer points would not hide it.
  for (uint32_t n = 0; n < 32; n++) {
    gte_mtc2(s, n, gte_read_data(&cpu, n));
    gte_ctc2(s, n, gte_read_ctrl(&cpu, n));
  }
  gte_rtpt(s, gte_cmd(CMD_RTPT));
  gte_execute(&cpu, gte_cmd(CMD_RTPT));
  for (uint32_t n = 0; n < 32; n++) {
    // Both sides are read through their accessors because the record and the CPU need not store a
    // register the same way.
    EXPECT_EQ(gte_mfc2(s, n), gte_read_data(&cpu, n)) << "data " << n;
    EXPECT_EQ(gte_cfc2(s, n), gte_read_ctrl(&cpu, n)) << "control " << n;
  }
}

TEST(GteCommands, EveryDefinedNumberHasItsCommandAndNoOtherHasOne) {
  // Written as literals instead of the CMD_ names, so a wrong enumerator cannot make this test
  // agree with itself.
  const uint32_t defined[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                              0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
  int count = 0;
  // Covers the whole range of a six-bit command number, so an unexpected extra function fails as
  // surely as a lacking one.
  for (uint32_t n = 0; n < 64; n++) {
    const bool is_defined = std::find(std::begin(defined), std::end(defined), n) != std::end(defined);
    EXPECT_EQ(PSXVarn::GTE::gte_command_function(n) != nullptr, is_defined) << n;
    count += is_defined;
  }
  // Guards the list above, since count follows is_defined and not the functions found: a dropped
  // or repeated entry would make it less than 22.
  EXPECT_EQ(count, 22);
}

TEST(GteCommandsDeathTest, UndefinedCommandEndsTheProcessWithStatusOne) {
  // In this style the child process runs the test binary afresh up to the death statement instead
  // of continuing from a bare fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CPUState cpu = gte_test_cpu();
  // The statement runs in a child process, so the exit does not end the test run and cpu is
  // unchanged here for the next check. The text is matched against what the child writes to
  // stderr.
  EXPECT_EXIT(gte_execute(&cpu, 0x00), testing::ExitedWithCode(1), "GTE undefined command 0x00");
  EXPECT_EXIT(gte_execute(&cpu, 0x02), testing::ExitedWithCode(1), "GTE undefined command 0x02");
  // The mask clears the low six bits and leaves 0x01800000: number 0 with higher bits set, which
  // must still count as undefined through the other entry point.
  EXPECT_EXIT(psx_hle_gte_execute(&cpu, 0x0180003F & ~0x3Fu), testing::ExitedWithCode(1), "undefined");
}

}  // namespace
