// Register names and small helpers shared by the GTE tests: a register is named by one
// number, data registers 0-31 and control registers kC + 0-31.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "psx_cpu.h"
#include "runtime/core/gte.h"

// Lets a test name a register by one number and reach it through the runtime's own accessors. The
// helpers split that number at kC: H is 58, so it goes to control register 26, while numbers below
// 32 go to the data side unchanged. Tests start from a powered-on CPU, load register/value pairs
// in list order, and build command words by shifting the selections into place.
enum GteReg : int {
  VXY0 = 0, VZ0, VXY1, VZ1, VXY2, VZ2, RGBC, OTZ, IR0, IR1, IR2, IR3, SXY0, SXY1, SXY2, SXYP,
  SZ0, SZ1, SZ2, SZ3, RGB0, RGB1, RGB2, RES1, MAC0, MAC1, MAC2, MAC3, IRGB, ORGB, LZCS, LZCR,
  kC = 32,
  RT11RT12 = kC + 0, RT13RT21, RT22RT23, RT31RT32, RT33,
  TRX, TRY, TRZ,
  L11L12, L13L21, L22L23, L31L32, L33,
  RBK, GBK, BBK,
  LR1LR2, LR3LG1, LG2LG3, LB1LB2, LB3,
  RFC, GFC, BFC,
  OFX, OFY, H, DQA, DQB, ZSF3, ZSF4, FLAG,
};

struct GteRegValue {
  int reg;
  uint32_t value;
};

inline CPUState gte_test_cpu() {
  CPUState cpu;
  psx_cpu_power_on(&cpu);
  return cpu;
}

inline void gte_test_write(CPUState &cpu, int reg, uint32_t value) {
  if (reg >= kC)
    gte_write_ctrl(&cpu, reg - kC, value);
  else
    gte_write_data(&cpu, reg, value);
}

inline uint32_t gte_test_read(CPUState &cpu, int reg) {
  return reg >= kC ? gte_read_ctrl(&cpu, reg - kC) : gte_read_data(&cpu, reg);
}

inline void gte_test_load(CPUState &cpu, std::initializer_list<GteRegValue> regs) {
  for (const GteRegValue &r : regs) gte_test_write(cpu, r.reg, r.value);
}

// Packs two signed 16-bit halves (low, high).
constexpr uint32_t gte_pair(int32_t lo, int32_t hi) {
  // The mask keeps a negative low half from filling the high half with ones: gte_pair(-9, 4) is
  // 0x0004FFF7, not 0xFFFFFFF7.
  return (static_cast<uint32_t>(lo) & 0xFFFF) | (static_cast<uint32_t>(hi) << 16);
}

// Command words: number, sf, lm and the MVMVA selections.
constexpr uint32_t gte_cmd(uint32_t number, int sf = 1, int lm = 0) {
  return number | (static_cast<uint32_t>(sf) << 19) | (static_cast<uint32_t>(lm) << 10);
}
// The fields are not masked, so mx, v and cv must each stay in 0-3. gte_mvmva_cmd(1, 0, 3, 2)
// gives 0x0009C012.
constexpr uint32_t gte_mvmva_cmd(int sf, int mx, int v, int cv, int lm = 0) {
  return gte_cmd(0x12, sf, lm) | static_cast<uint32_t>(mx) << 17 | static_cast<uint32_t>(v) << 15 |
         static_cast<uint32_t>(cv) << 13;
}

enum : uint32_t {
  CMD_RTPS = 0x01, CMD_NCLIP = 0x06, CMD_OP = 0x0C, CMD_DPCS = 0x10, CMD_INTPL = 0x11, CMD_MVMVA = 0x12,
  CMD_NCDS = 0x13, CMD_CDP = 0x14, CMD_NCDT = 0x16, CMD_NCCS = 0x1B, CMD_CC = 0x1C, CMD_NCS = 0x1E,
  CMD_NCT = 0x20, CMD_SQR = 0x28, CMD_DPCL = 0x29, CMD_DPCT = 0x2A, CMD_AVSZ3 = 0x2D, CMD_AVSZ4 = 0x2E,
  CMD_RTPT = 0x30, CMD_GPF = 0x3D, CMD_GPL = 0x3E, CMD_NCCT = 0x3F,
};
