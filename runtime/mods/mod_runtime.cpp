// Mod runtime. No plugin can register and no mod plan can be committed yet: nothing replaces
// guest functions, and the disc is exactly the user's image (no extents, patches or layout).
#include "runtime/mods/mod_runtime.h"

uint32_t g_psx_mod_guest_functions = 0;

int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
  (void)cpu;
  (void)address;
  return 0;
}

// No function-entry hook can be registered yet: the context is always empty.
void mod_runtime_function_entry_context_save(uint8_t out[32]) {
  for (int i = 0; i < 32; i++) out[i] = 0;
}

void mod_runtime_function_entry_context_restore(const uint8_t record[32]) { (void)record; }

int psx_mod_function_entry_active() { return 0; }

int psx_mod_host_output_scope() { return 0; }

uint32_t mod_runtime_disc_extent_start() { return 0; }

uint32_t mod_runtime_disc_sector_count(uint32_t base_count) { return base_count; }

int mod_runtime_read_disc_extent(uint32_t, int, uint8_t *, uint32_t) { return 0; }

int mod_runtime_patch_disc_sector(int, int, uint8_t *, int) { return 0; }

int mod_runtime_cdda_track_count() { return 0; }

uint32_t mod_runtime_cdda_track_start(int) { return 0; }

int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, int32_t *) { return 0; }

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
