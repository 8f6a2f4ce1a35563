// The timed forms' out-of-line halves (psx_cpu.h): the full check a chained transfer
// falls back to, and its gates for a chain going on after one.
#include "runtime/core/timing.h"
#include "runtime/include/psx_cpu.h"

int psx_tf_check_full(CPUState *cpu, uint32_t next_pc, int slices, int deadline, int polls_due) {
  if (deadline) {  // the transfer's flush reaches the deadline: the devices first
    psx_devices_service_to_now();
    psx_check_interrupts_at_inline(cpu, next_pc);
    return 0;
  }
  if (!polls_due && !g_psx_guest_time_frozen && psx_check_interrupts_quiet_flushed(cpu))
    return !(slices && g_psx_precise_slice);  // chained timed forms skip the block entry that slices
  psx_check_interrupts_at(cpu, next_pc);
  return 0;
}

uint32_t psx_tf_gates_now(const CPUState *cpu) { return psx_tf_gates(cpu); }
