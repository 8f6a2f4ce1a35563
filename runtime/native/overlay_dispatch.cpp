// The bad-entry report of native overlay code: a function of a loaded module
// (overlay_loader.cpp hands it this callback) asked to resume at an address none of its
// blocks begins at records its entry and that address, and leaves.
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
