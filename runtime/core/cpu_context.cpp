// The guest context's companions: its power-on state and the globals generated code
// keeps between functions.
#include "psx_cpu.h"

#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/timing.h"

int g_psx_cyc_bb_defer = 0;
uint32_t g_psx_last_fn_entry = 0;
int g_psx_cps_mode = 0;

int psx_cpu_generated_depth_exchange(int depth) {
  const int old = g_psx_cyc_bb_defer;
  g_psx_cyc_bb_defer = depth;
  return old;
}

void psx_cpu_power_on(CPUState *cpu) {
  std::memset(cpu, 0, sizeof *cpu);
  cpu->load_pending_reg = 32;
  cpu->read_word = psx_read_word;
  cpu->write_word = psx_write_word;
  cpu->read_half = psx_read_half;
  cpu->write_half = psx_write_half;
  cpu->read_byte = psx_read_byte;
  cpu->write_byte = psx_write_byte;
  cpu->pc = 0xBFC00000;
  cpu->cop0[PSX_COP0_SR] = 0x00400000;  // BEV
}
