// The machine as a whole: owns the presented-frame count, the registered guest context
// and the machine reset's order.
#include "runtime/core/machine.h"

#include <atomic>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/device.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/cyc_load.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/core/traps.h"

static uint32_t s_frame_count = 0;
static std::atomic<uint32_t> s_frame_shared{0};  // s_frame_count, published for other threads
static CPUState *s_cpu = nullptr;
CPUState *psx_machine_cpu() { return s_cpu; }
void psx_machine_set_cpu(CPUState *cpu) { s_cpu = cpu; }

uint32_t psx_machine_frame() { return s_frame_count; }
uint32_t *psx_machine_frame_slot() { return &s_frame_count; }
uint32_t psx_machine_frame_shared() { return s_frame_shared.load(std::memory_order_relaxed); }
uint32_t psx_machine_frame_advance() {
  s_frame_shared.store(++s_frame_count, std::memory_order_relaxed);
  return s_frame_count;
}
void psx_machine_frame_set(uint32_t frames) {
  s_frame_count = frames;
  s_frame_shared.store(frames, std::memory_order_relaxed);
}

void psx_machine_reset() {
  timing_reset_for_boot();
  // The developer switches the core keeps are read here, before the resets that follow
  // them: once at boot, and again after a test has given one another value.
  timing_event_step_conservative_env_init();
  timing_fast_forms_env_init();
  psx_cyc_load_read_switches();
  traps_read_switches();
  memory_read_switches();
  dirty_ram_dispatch_read_switches();
  dirty_ram_tracking_read_switches();
  psx_precise_slice_init_from_env();
  interp_calls_read_switches();
  psx_scheduler_read_switches();
  if (psx_hooks_debug().read_switches) psx_hooks_debug().read_switches();
  interrupts_init();
  psx_snapshot_host_call_reset();
  psx_icache_reset();
  psx_idle_skip_reset_watch();
  // The interpreter's interrupt pacing starts afresh, as it does after a state is loaded:
  // what a run before left there must not move this run's checks.
  dirty_ram_irq_ambient_resync_after_restore();
  psx_clear_return_to_lobby();
  psx_scheduler_forget_stop();
  psx_scheduler_top_level_resume_clear();
  psx_scheduler_reset_latches();
  psx_dispatch_set_call_bail(0);
  memory_set_host_store_depth(0);
  memory_set_current_function(0);
  g_debug_last_store_pc = 0;
  memory_set_dma_exec_depth(0);
  memory_set_dma_context({-1, 0, 0, 0});
  s_frame_count = 0;
  psx_device_reset_all();
}
