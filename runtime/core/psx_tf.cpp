// The timed forms' out-of-line halves (psx_cpu.h): the full check a chained transfer
// falls back to, and its gates for a chain going on after one; where a form leaves for
// its ordinary form.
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

void psx_tf_chain_close(uint32_t pending, uint32_t checks) {
  // psx_tf_chain_end with room0 - room and polls0 - polls.
  PsxTfChain ch = {0, (int32_t)pending, 0, checks, 0, 0};
  psx_tf_chain_end(&ch);
}

void psx_tf_exit(CPUState *cpu, const PsxTfExit *x, uint32_t r, uint32_t c, uint32_t first, uint32_t free,
                 uint32_t pending, uint32_t checks) {
  const uint32_t steps1 = x->steps1;
  const uint8_t latency = psx_tf_latency(cpu);
  free = psx_tf_min(free, steps1);  // what the credit absorbed up to here
  // The credit register's entry first: the form's own writes may land on it.
  if (!x->phase1)
    cpu->load_slack[r] = 0;
  else if (steps1)
    cpu->load_slack[r] = (uint8_t)psx_tf_credit_left(c, first, free, steps1);
  for (uint64_t m = x->written; m; m &= m - 1) {
    const unsigned i = (unsigned)__builtin_ctzll(m);
    cpu->load_slack[i] = x->value[i];
  }
  if (x->latency32) cpu->load_slack[32] = latency;
  if (x->sr != 0xFF) cpu->load_slack_reg = x->sr;
  if (x->lr != 0xFF) cpu->load_last_reg = x->lr;
  if (x->pr != 0xFF) cpu->load_pending_reg = x->pr;
  if (x->loaded) cpu->load_pending_latency = 5;
  if (x->stores) {
    g_guest_store_count += x->stores;
    g_debug_last_store_pc = x->last_store;
  }
  psx_tf_chain_close(pending + x->cycles - free, checks);
}
