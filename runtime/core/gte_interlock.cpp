// The GTE interlocks: how long each command keeps the GTE busy, and the waits of a
// command, a register read or a store that finds it still busy (the wait is guest time,
// charged through timing).
#include <algorithm>

#include "runtime/core/timing.h"

// Cycles each GTE command keeps the GTE busy, by its low 6 bits.
static const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,      // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,  // 0x10
    29, 0,  0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,      // 0x20
    22, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,      // 0x30
};

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3F]; }

static uint32_t scaled(uint32_t latency) {
  return psx_tf_gate_closed(PSX_TFG_SCALED) ? psx_guest_cycle_scale_apply(latency) : latency;
}

// Waits until `ready` (its time was scaled when it was set); returns the cycles waited.
static uint64_t wait_until(uint64_t ready) {
  const uint64_t now = psx_cycle_count;
  if (now >= ready) return 0;
  for (uint64_t left = ready - now; left;) {
    const uint32_t step = (uint32_t)std::min<uint64_t>(left, 0xFFFFFFFFu);
    psx_advance_cycles(step);
    left -= step;
  }
  return ready - now;
}

void psx_gte_set(CPUState *cpu, uint32_t latency) {
  psx_cyc_batch_flush();
  wait_until(cpu->gte_ready_cycle);
  cpu->gte_ready_cycle = psx_cycle_count + scaled(latency);
}

void psx_gte_stall(CPUState *cpu) {
  psx_cyc_batch_flush();
  wait_until(cpu->gte_ready_cycle);
}

void psx_gte_read(CPUState *cpu, uint32_t rt) {
  psx_cyc_batch_flush();
  const uint64_t d = wait_until(cpu->gte_ready_cycle);
  cpu->load_pending_latency = (uint32_t)std::min<uint64_t>(d, 0xFFFFFFFFu);
  cpu->load_pending_reg = (uint8_t)(rt & 31);
}
