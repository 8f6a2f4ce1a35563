// The engine tier's state (interp_engine.h): the decoded-instruction cache, the engine's
// entry stretch, and what the inline paths leave out of line.
#include "runtime/core/interp_engine.h"

uint64_t g_interp_engine_stretch = 0;
EngineEntry g_interp_engine_insns[4096];

EngineInsn interp_engine_decode(uint32_t w) {
  static const uint8_t special[64] = {
      kSll, kEngineNone, kSrl, kSra, kSllv, kEngineNone, kSrlv, kSrav, kJr,  // 00-08
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      kAdd, kAdd, kSub, kSub, kAnd, kOr, kXor, kNor, 0, 0, kSlt, kSltu,  // 20-2B
  };
  static const uint8_t primary[64] = {
      0,     kBranch, kJ,   0,     kBeq,  kBne,   kBlez, kBgtz, kAddi, kAddi, kSlti, kSltiu, kAndi, kOri,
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

__attribute__((noinline)) void interp_engine_fill(EngineEntry &e, uint32_t pc, uint32_t w) {
  e = EngineEntry{pc, interp_engine_decode(w)};
}

__attribute__((noinline)) uint8_t interp_engine_gate_now(const CPUState *cpu) {
  uint8_t gate = kGateKnown;
  const uint32_t open = g_psx_tf_gates.open;
  if ((open & PSX_TF_LOADS) && psx_next_service_cycle != 0) gate |= kGateLoads;
  if (open & PSX_TF_BYTE_LOADS) gate |= kGateByteLoads;
  if (psx_store_direct_quiet() && psx_store_slot_plain(cpu, 4) && psx_store_slot_plain(cpu, 2) &&
      psx_store_slot_plain(cpu, 1))
    gate |= kGateStores;
  return gate;
}
