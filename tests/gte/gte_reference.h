// A plain-formula model of the console GTE for the tests: every command written
// straight from the documented formulas over the raw register words, in 128-bit
// arithmetic with explicit range checks, sharing no code with the runtime's GTE.
// Projection controls are taken as neutral (the console's own projection).
#pragma once
#include <array>
#include <cstdint>

struct RefGte {
  uint32_t d[32];  // data registers, canonical read-back form
  uint32_t c[32];  // control registers, canonical read-back form
};

// Runs one command on a canonical register file; returns 0 for an undefined number.
int ref_gte_execute(RefGte &g, uint32_t command);

// The reciprocal seed table built by Newton-Raphson iteration on the divisor.
std::array<uint8_t, 257> ref_gte_unr_table_newton();
// The same table from its closed formula.
std::array<uint8_t, 257> ref_gte_unr_table_formula();
