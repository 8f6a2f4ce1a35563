// Native overlay dispatch. Natively compiled overlay modules are not built yet: only the
// bad-entry report that generated code makes exists.
#include "runtime/native/overlay_dispatch.h"

int g_native_bad_entry = 0;
uint32_t g_native_bad_entry_owner = 0, g_native_bad_entry_address = 0;
uint64_t g_native_bad_entry_count = 0;

void psx_native_bad_entry(CPUState *cpu, uint32_t entry, uint32_t address) {
  (void)cpu;
  g_native_bad_entry = 1;
  g_native_bad_entry_owner = entry;
  g_native_bad_entry_address = address;
  g_native_bad_entry_count++;
}
