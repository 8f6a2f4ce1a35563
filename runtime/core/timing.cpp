// Guest time and the device event scheduler: the cycle counter, the batch and the
// catch-up of the devices in their fixed order.
#include "runtime/core/timing.h"

#include "psx_cpu.h"

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 64;
int g_event_step_conservative = 0;
int g_ls_replay_active = 0;
int g_psx_guest_time_frozen = 0;
int g_psx_render_pass_active = 0;
static void (*s_audio_pump)() = nullptr;

uint64_t psx_get_cycle_count() { return psx_cycle_count + g_psx_cyc_batch; }

void psx_devices_service_to_now() {}

void psx_advance_cycles_slow(uint32_t cycles) { psx_cycle_count += cycles; }

void psx_set_midframe_audio_pump(void (*pump)()) { s_audio_pump = pump; }

void psx_devices_mmio_sync() {
  psx_cyc_batch_flush();
  psx_devices_service_to_now();
}

// MULT/DIV and GTE interlocks: results become ready a fixed latency after issue, and a
// read before that waits out the difference.
uint32_t psx_mult_latency_u(uint32_t rs) {
  uint32_t v = rs | 0x400;
  uint32_t lz = (uint32_t)__builtin_clz(v);
  return lz <= 11 ? 14 : lz <= 20 ? 10 : 7;
}

uint32_t psx_mult_latency_s(uint32_t rs) { return psx_mult_latency_u(rs ^ (uint32_t)((int32_t)rs >> 31)); }

static void wait_until(uint64_t ready) {
  psx_cyc_batch_flush();
  uint64_t now = psx_cycle_count;
  if (now < ready) psx_advance_cycles((uint32_t)(ready - now));
}

void psx_muldiv_set(CPUState *cpu, uint32_t latency) {
  psx_cyc_batch_flush();
  cpu->hilo_ready_cycle = psx_cycle_count + latency;
}

void psx_muldiv_stall(CPUState *cpu) { wait_until(cpu->hilo_ready_cycle); }

void psx_gte_stall(CPUState *cpu) { wait_until(cpu->gte_ready_cycle); }

void psx_gte_read(CPUState *cpu, uint32_t rt) {
  (void)rt;
  wait_until(cpu->gte_ready_cycle);
}
