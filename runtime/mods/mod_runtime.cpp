// Mod runtime. No plugin can register and no mod plan can be committed yet: nothing replaces
// guest functions, and no disc additions are installed (the disc is the user's image).
#include "runtime/mods/mod_runtime.h"

uint32_t g_psx_mod_guest_functions = 0;

int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
  return 0;
}

void mod_runtime_on_vblank() {}

int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count) {
  (void)address;
  (void)words;
  (void)count;
  return 0;
}

int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]) {
  (void)address;
  (void)w;
  (void)xy;
  return 0;
}

// No function-entry hook can be registered yet: the context is always empty.
void mod_runtime_function_entry_context_save(uint8_t out[32]) {
  for (int i = 0; i < 32; i++) out[i] = 0;
}

void mod_runtime_function_entry_context_restore(const uint8_t record[32]) { (void)record; }

int psx_mod_function_entry_active() { return 0; }

int psx_mod_host_output_scope() { return 0; }

// Function-entry and instruction hooks: no plugin tables are built yet, so none is active.
uint32_t g_psx_mod_function_entry_hooks = 0;
uint32_t g_psx_mod_instruction_hooks = 0;

int psx_mod_function_entry(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
  return 0;
}

void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word) {
  (void)cpu;
  (void)pc;
  (void)word;
}

uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address) {
  (void)cpu;
  (void)pc;
  (void)word;
  return address;
}
