// Fixed-point building blocks shared by the GTE's command files: command-word fields,
// the 44-bit accumulators with their overflow bits, saturation and the colour FIFO.
#pragma once
#include <cstdint>

#include "runtime/core/gte_state.h"

namespace PSXVarn::GTE {

inline int gte_cmd_shift(uint32_t command) { return (command & (1u << 19)) ? 12 : 0; }
inline bool gte_cmd_lm(uint32_t command) { return (command >> 10) & 1; }

// Tests a MACi (i = 1..3) value against the accumulator's 44 bits, sets the overflow
// bits (positive 31 - i, negative 28 - i) and returns it wrapped to 44 bits.
inline int64_t gte_mac44(GTEState &s, int i, int64_t value) {
  if (value > 0x7FFFFFFFFFFLL)
    s.FLAG |= 1u << (31 - i);
  else if (value < -0x80000000000LL)
    s.FLAG |= 1u << (28 - i);
  return static_cast<int64_t>(static_cast<uint64_t>(value) << 20) >> 20;
}

// base + m0*x + m1*y + m2*z, tested and wrapped after the first and second additions;
// the final sum is left for the step that uses it.
inline int64_t gte_accumulate(GTEState &s, int i, int64_t base, const int16_t m[3], int32_t x, int32_t y,
                              int32_t z) {
  int64_t v = gte_mac44(s, i, base + int64_t{m[0]} * x);
  v = gte_mac44(s, i, v + int64_t{m[1]} * y);
  return v + int64_t{m[2]} * z;
}

// The MACi value a result becomes: overflow bits, 44-bit wrap, shift, low 32 bits.
inline int32_t gte_mac_value(GTEState &s, int i, int64_t value, int shift) {
  return static_cast<int32_t>(gte_mac44(s, i, value) >> shift);
}

// IRi (i = 1..3) from a 32-bit value, saturated to [lm ? 0 : -0x8000, 0x7FFF], bit 25 - i.
inline int16_t gte_sat_ir(GTEState &s, int i, int32_t value, bool lm) {
  const int32_t lo = lm ? 0 : -0x8000;
  if (value < lo) {
    s.FLAG |= 1u << (25 - i);
    return static_cast<int16_t>(lo);
  }
  if (value > 0x7FFF) {
    s.FLAG |= 1u << (25 - i);
    return 0x7FFF;
  }
  return static_cast<int16_t>(value);
}

inline void gte_store_mac_ir(GTEState &s, int i, int64_t value, int shift, bool lm) {
  s.MAC[i] = gte_mac_value(s, i, value, shift);
  s.IR[i] = gte_sat_ir(s, i, s.MAC[i], lm);
}

// MAC0 range bits of a 64-bit result.
inline void gte_flag_mac0(GTEState &s, int64_t value) {
  if (value > 0x7FFFFFFFLL)
    s.FLAG |= GTE_FLAG_MAC0_POS;
  else if (value < -0x80000000LL)
    s.FLAG |= GTE_FLAG_MAC0_NEG;
}

// SZ3 and OTZ: 0..0xFFFF with bit 18.
inline uint16_t gte_sat_z(GTEState &s, int64_t value) {
  if (value < 0) {
    s.FLAG |= GTE_FLAG_SZ_OTZ;
    return 0;
  }
  if (value > 0xFFFF) {
    s.FLAG |= GTE_FLAG_SZ_OTZ;
    return 0xFFFF;
  }
  return static_cast<uint16_t>(value);
}

// Colour FIFO push of (MAC1 >> 4, MAC2 >> 4, MAC3 >> 4) saturated to 0..255 (bits 21,
// 20, 19) with the code byte of RGBC.
inline void gte_push_color(GTEState &s) {
  uint32_t rgb = uint32_t{s.RGBC[3]} << 24;
  for (int i = 1; i <= 3; i++) {
    int32_t c = s.MAC[i] >> 4;
    if (c < 0 || c > 255) {
      s.FLAG |= 1u << (22 - i);
      c = c < 0 ? 0 : 255;
    }
    rgb |= static_cast<uint32_t>(c) << (8 * (i - 1));
  }
  s.RGB[0] = s.RGB[1];
  s.RGB[1] = s.RGB[2];
  s.RGB[2] = rgb;
}

inline void gte_flag_summary(GTEState &s) {
  if (s.FLAG & GTE_FLAG_ERROR_MASK) s.FLAG |= GTE_FLAG_ERROR;
}

// Defines a whole command: FLAG cleared first, the summary bit set last.
#define GTE_WHOLE_COMMAND(name, body)        \
  void name(GTEState &s, uint32_t command) { \
    (void)command;                           \
    s.FLAG = 0;                              \
    body;                                    \
    gte_flag_summary(s);                     \
  }

}  // namespace PSXVarn::GTE
