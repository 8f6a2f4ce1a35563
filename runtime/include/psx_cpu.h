// The guest processor context shared by the runtime, the generated code and natively
// built modules. Field order and widths are an interface between separately compiled
// code: never reorder or resize them.
#pragma once
#include <stdint.h>

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

struct CPUState {
  uint32_t gpr[32];  // r0 always 0
  uint32_t pc;       // 0 = enter at the function's entry; else a block to resume / the next address
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];      // 12 SR, 13 CAUSE, 14 EPC, 8 BadVaddr
  uint32_t gte_data[32];  // canonical read-back form
  uint32_t gte_ctrl[32];  // 31 = FLAG
  PsxReadFn read_word;
  PsxWriteFn write_word;
  PsxReadFn read_half;
  PsxWriteFn write_half;
  PsxReadFn read_byte;
  PsxWriteFn write_byte;
  uint64_t hilo_ready_cycle;
  uint64_t gte_ready_cycle;
  uint8_t load_slack[33];  // entry 32 = no register
  uint8_t load_slack_reg;
  uint8_t load_last_reg;
  uint8_t load_pending_reg;
  uint32_t load_pending_latency;
};

enum { PSX_COP0_BADVADDR = 8, PSX_COP0_SR = 12, PSX_COP0_CAUSE = 13, PSX_COP0_EPC = 14, PSX_COP0_PRID = 15 };

// A generated function: one argument, the outcome is cpu->pc.
typedef void (*PsxGenFn)(CPUState *cpu);
