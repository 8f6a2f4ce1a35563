// The GTE's working record and its commands: each command unpacks the register file
// into a GTEState, runs the console's fixed-point arithmetic on it and packs it back.
// Callers outside the GTE use the entry points of gte.h; these are for the GTE's own
// files, high-level emulation and tests.
#pragma once
#include <cstdint>

namespace PSXVarn::GTE {

struct GTEVector {
  int16_t x, y, z;
};

struct GTEState {
  GTEVector V[3];
  uint32_t SXY[4];  // SXY0, SXY1, SXY2 and the SXYP mirror
  uint16_t SZ[4];
  uint8_t RGBC[4];  // R, G, B, code
  uint32_t RGB[3];  // colour FIFO
  uint32_t RES1;
  int16_t RT[3][3];
  int32_t TR[3];
  int16_t LLM[3][3];
  int32_t BK[3];
  int16_t LCM[3][3];
  int32_t FC[3];
  int32_t OFX, OFY;
  uint16_t H;
  int16_t DQA;
  int32_t DQB;
  int16_t ZSF3, ZSF4;
  int16_t IR[4];
  int32_t MAC[4];
  uint16_t OTZ;
  int32_t LZCS;
  int32_t LZCR;
  uint32_t FLAG;
};

// FLAG bits.
enum : uint32_t {
  GTE_FLAG_ERROR = 1u << 31,
  GTE_FLAG_ERROR_MASK = 0x7F87E000u,  // bits whose presence sets GTE_FLAG_ERROR
  GTE_FLAG_WRITABLE = 0x7FFFF000u,
  GTE_FLAG_SZ_OTZ = 1u << 18,
  GTE_FLAG_DIVIDE = 1u << 17,
  GTE_FLAG_MAC0_POS = 1u << 16,
  GTE_FLAG_MAC0_NEG = 1u << 15,
  GTE_FLAG_SX2 = 1u << 14,
  GTE_FLAG_SY2 = 1u << 13,
  GTE_FLAG_IR0 = 1u << 12,
};

// Register moves on a working record, with the same rules as the CPUState entry points
// (an MTC2 to 29 or 31 changes nothing here).
void gte_mtc2(GTEState &s, uint32_t n, uint32_t value);
uint32_t gte_mfc2(const GTEState &s, uint32_t n);
void gte_ctc2(GTEState &s, uint32_t n, uint32_t value);
uint32_t gte_cfc2(const GTEState &s, uint32_t n);

// The accumulator store `gte_store_mac_ir` and the other fixed-point steps are in
// gte_arith.h.

// Transform commands. Each whole command clears FLAG first and sets the summary bit last.
void gte_rtps_internal(GTEState &s, uint32_t command, int vector, bool last);
void gte_rtps(GTEState &s, uint32_t command);
void gte_rtpt(GTEState &s, uint32_t command);
void gte_nclip(GTEState &s, uint32_t command);
void gte_avsz3(GTEState &s, uint32_t command);
void gte_avsz4(GTEState &s, uint32_t command);
void gte_op(GTEState &s, uint32_t command);
void gte_sqr(GTEState &s, uint32_t command);
void gte_mvmva(GTEState &s, uint32_t command);
void gte_gpf(GTEState &s, uint32_t command);
void gte_gpl(GTEState &s, uint32_t command);

// Lighting and colour commands.
void gte_ncs_internal(GTEState &s, uint32_t command, int vector);
void gte_nccs_internal(GTEState &s, uint32_t command, int vector);
void gte_ncds_internal(GTEState &s, uint32_t command, int vector);
void gte_ncs(GTEState &s, uint32_t command);
void gte_nct(GTEState &s, uint32_t command);
void gte_nccs(GTEState &s, uint32_t command);
void gte_ncct(GTEState &s, uint32_t command);
void gte_ncds(GTEState &s, uint32_t command);
void gte_ncdt(GTEState &s, uint32_t command);
void gte_cc(GTEState &s, uint32_t command);
void gte_cdp(GTEState &s, uint32_t command);
void gte_dpcs(GTEState &s, uint32_t command);
void gte_dpct(GTEState &s, uint32_t command);
void gte_dpcl(GTEState &s, uint32_t command);
void gte_intpl(GTEState &s, uint32_t command);

// The whole command of a command number, or null for an undefined number.
typedef void (*GTECommandFn)(GTEState &s, uint32_t command);
GTECommandFn gte_command_function(uint32_t number);

}  // namespace PSXVarn::GTE
