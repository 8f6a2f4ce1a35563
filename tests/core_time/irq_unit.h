// A BIOS-shaped unit written by hand in the generated form for the delivery tests:
// interrupted code with a branch and a resume point, an exception handler reachable
// through the BEV vector, the RAM vector's jump and the vector address itself, and a
// context-restore continuation.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// What the handler does and saw.
struct HandlerControl {
  uint32_t ack = 0;                        // I_STAT bits it acknowledges
  bool rfe = true;                         // returns with RFE
  void (*hook)(CPUState *cpu) = nullptr;   // runs after it read EPC and clobbered registers
  int runs = 0, active = 0, max_active = 0;
  uint32_t entry = 0, k0 = 0, sr = 0, epc = 0, in_exception = 0;
};
extern HandlerControl g_handler;
// Runs of the code after the resume point (its s1 = s0 + 1 shows s0 survived).
extern int g_resumed_runs;

extern PsxBiosBackend IrqUnit_psx_bios_backend;

// Interrupted code: 80006000 sets s0 0x11, v0 0x22, a0 0x33, then beq zero,zero,80006010;
// 80006010 addiu s1,s0,1 / jr ra. 80006100 sets the same registers and jumps to 80006010.
// The handler clobbers s0 0x5A, v0 0x5B, a0 0x5C (and at, t0 when it acknowledges).
// 8000EF00: rfe / jr k1 (where a restored context continues the handler).
