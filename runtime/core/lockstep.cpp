// Lockstep shadow comparison of native code against the interpreter. The comparison is
// not built yet: no recording or replay ever starts, so the bus hooks pass through.
#include "runtime/core/lockstep.h"

int g_ls_mode = 0;
int g_ls_suppress_record = 0;

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value) {
  (void)address;
  (void)size;
  return value;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
  (void)address;
  (void)size;
  (void)value;
}

void ls_shadow_record_unreplayable() {}

void ls_note_exception_entry() {}

void ls_suppress_raise() { g_ls_suppress_record++; }

void ls_suppress_lower() {
  if (g_ls_suppress_record > 0) g_ls_suppress_record--;
}

void ls_suppress_reset() { g_ls_suppress_record = 0; }
