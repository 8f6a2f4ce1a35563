// The depth of host calls into guest code (a mod or the debugger running a guest function
// from host code): a save state is never taken while one is open, and a load restores it.
#include <cstdint>

#include "runtime/core/interrupts.h"

static uint32_t s_snapshot_host_call_depth = 0;

void psx_snapshot_host_call_begin() { s_snapshot_host_call_depth++; }

uint32_t psx_snapshot_host_call_end() {
  if (s_snapshot_host_call_depth) s_snapshot_host_call_depth--;
  return s_snapshot_host_call_depth;
}

void psx_snapshot_host_call_reset() { s_snapshot_host_call_depth = 0; }

uint32_t psx_snapshot_host_call_depth() { return s_snapshot_host_call_depth; }

void psx_snapshot_host_call_restore(uint32_t depth) { s_snapshot_host_call_depth = depth; }
