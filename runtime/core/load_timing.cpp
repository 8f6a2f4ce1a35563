// Timed loads used by generated code, the interpreter and native modules. The load
// scoreboard and wait states are not modelled yet: a load costs its instruction step.
#include "psx_cpu.h"
#include "runtime/core/memory.h"

uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  (void)rt;
  psx_cyc_step(cpu, mask);
  return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  (void)rt;
  psx_cyc_step(cpu, mask);
  return psx_read_half(address) & 0xFFFFu;
}

uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  (void)rt;
  psx_cyc_step(cpu, mask);
  return psx_read_byte(address) & 0xFFu;
}

uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address) {
  (void)cpu;
  psx_cyc_charge(1);
  return psx_read_word(address);
}
