// Guest time: the one cycle counter of the system, the batch, the device deadline and
// the catch-up of the devices, the freeze, uncharged and replay windows, and the
// multiply/divide and GTE interlocks. The inline charge helpers are in psx_cpu.h.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

#define PSX_CPU_CLOCK_HZ 33868800u
// The deadline never lies further ahead than this.
#define PSX_DEVICE_DEADLINE_MAX 0x4000u

extern uint64_t psx_cycle_count;        // guest CPU cycles; only the core's charge functions advance it
extern uint64_t psx_next_service_cycle; // cycle of the next device service, 0 = the next charge services
extern int psx_in_device_service;       // 1 inside psx_devices_service_to_now
extern uint32_t g_psx_cyc_batch;        // cycles charged by generated code, not yet in psx_cycle_count
extern uint32_t g_psx_cyc_batch_limit;
extern int g_event_step_conservative;
extern int g_ls_replay_active;
extern int g_psx_guest_time_frozen;     // a freeze or uncharged window is open
extern int g_psx_render_pass_active;    // a render pass owns the guest
// The timed forms' gates follow these (psx_tf_gate_set): every write goes through here.
inline void timing_set_in_device_service(int on) {
  psx_in_device_service = on;
  psx_tf_gate_set(PSX_TFG_SERVICE, on);
}
inline void timing_set_event_step_conservative(int on) {
  g_event_step_conservative = on;
  psx_tf_gate_set(PSX_TFG_CONSERVATIVE, on);
}
inline void timing_set_replay_active(int on) {
  g_ls_replay_active = on;
  psx_tf_gate_set(PSX_TFG_REPLAY, on);
}
void timing_set_render_pass_active(int on);  // out of line: the flag is this module's
inline void timing_set_fast_forms(int on) {
  g_psx_fast_forms = on;
  psx_tf_gate_set(PSX_TFG_FORMS_OFF, !on);
}
// Whether a render pass owns the guest, and whether the fast forms may run, for readers
// in other modules.
inline bool timing_render_pass_active() { return psx_tf_gate_closed(PSX_TFG_RENDER_PASS); }
inline bool timing_fast_forms() { return !psx_tf_gate_closed(PSX_TFG_FORMS_OFF); }
// Sets the generated-function nesting depth (g_psx_cyc_bb_defer); returns the depth it
// replaces. A long jump abandons generated functions before their epilogues.
int psx_cpu_generated_depth_exchange(int depth);
// Set by the whole-machine state loader when the state carried the CPU timing fields:
// the resync after the restore then keeps them.
void psx_timing_set_boot_restored(int restored);

// The current guest cycle count including the open batch; no side effects. Inline: the
// dispatcher's trace and interrupt checks ask at every dispatch.
inline uint64_t psx_get_cycle_count() { return psx_cycle_count + g_psx_cyc_batch; }
// Catches every device up to the current cycle count, event by event: each step runs the
// registered devices in their order (serial port, CD-ROM, DMA, root counters), the
// interrupt controller's events, then the devices flagged PSX_DEVICE_AFTER_IRQ (the SPU's
// sample event). But at a deadline reached that only the cap or a profiler sample set,
// while every device may stay behind up to its next event, there is no catch-up: the
// sample is taken and the next deadline set as the catch-up would have. (A charge meets
// a deadline before anything else can call, so a call for an access or a snapshot always
// catches up.)
void psx_devices_service_to_now();
// Sets the deadline from the devices' next events (at most 0x4000 cycles, never past the
// next profiler sample); returns its distance.
uint32_t timing_recompute_deadline();
// Before every register-window access: flushes the batch and catches the devices up.
void timing_devices_mmio_sync();
// Before a register-window access that may be a device's quiet poll: flushes the batch;
// 1 when no device event is due up to now and the deadline was worked out after the last
// access that could change a device, so the devices may stay behind the counter for it.
int timing_devices_quiet_poll_may_lag();
// Brings devices left behind by quiet polls to where the last such poll's catch-up would
// have put them, for what looks at their state between catch-ups (the idle skip, the
// interrupt horizon, a freeze window).
void timing_devices_settle_polls();
// After a register-window access that was not a quiet poll: the deadline may no longer
// hold until the next catch-up works it out again.
void timing_devices_note_changed();
// The cycle the devices were last caught up to (the counter may run ahead of it).
uint64_t timing_devices_synced_cycle();
// A count that moves whenever a catch-up may have crossed a device event (a step of one
// cycle counts as one): what a register poll answers may have changed since.
uint64_t timing_event_steps();
// The charge path for conservative stepping, lockstep replay and frozen time.
void psx_advance_cycles_slow(uint32_t cycles);
// Conservative stepping when the "PSX_EVENT_STEP_CONSERVATIVE" switch is on (the machine
// reset reads it).
void timing_event_step_conservative_env_init();
// g_psx_fast_forms (psx_cpu.h) from the "PSX_FAST_FORMS" switch (the machine reset reads
// it). Tests that compare the fast paths with the ordinary ones set the flag themselves.
void timing_fast_forms_env_init();

// Guest-cycle profiler hook: `callback(cycle, periods elapsed)` every `period` cycles;
// period 0 or a null callback removes it.
void timing_set_sample_hook(uint32_t period, void (*callback)(uint64_t cycle, uint32_t periods));
// Cycles from now to the profiler's next sample point (at least 1; UINT32_MAX with no
// sampling or none set yet).
uint32_t timing_cycles_to_next_sample();

// What a freeze or uncharged window puts aside and gives back.
struct PsxCycleWindowRecord {
  uint64_t cycle_count;
  uint64_t next_service_cycle;
  uint32_t batch;
  uint32_t batch_limit;
  int in_device_service;
  int bb_defer;
  uint32_t gcs_frac;
  uint32_t gcs_gate_open;
  uint32_t gcs_ram_gate_open;
};
// Freeze window (render passes): guest time stands still for the devices; once more
// than `budget` cycles (0 = none) were charged, `overrun(budget)` is called once.
// 0 when `record` is null or time is already frozen.
int psx_cycle_freeze_begin(PsxCycleWindowRecord *record, uint64_t budget, void (*overrun)(uint64_t budget));
void psx_cycle_freeze_end(const PsxCycleWindowRecord *record);
// Uncharged window (mod guest calls): its cycles vanish at the end unless it ran past
// its budget, from which point time counts normally ("thawed").
int psx_cycle_uncharged_begin(PsxCycleWindowRecord *record, uint64_t budget);
uint64_t psx_cycle_uncharged_counted();
// 1 when the window stayed uncharged; 0 after a thaw.
int psx_cycle_uncharged_end(const PsxCycleWindowRecord *record);
// Lockstep replay: the counter shows a recorded cycle inside the window.
int psx_cycle_replay_begin(uint64_t recorded_cycle);
uint64_t psx_cycle_replay_end();

// After a state restore (the context may be null): the batch and the device catch-up
// start anew; the context's timing fields are reset unless the state carried them.
void psx_cycles_resync_after_restore(CPUState *cpu);
// A state load sets the counter: no batch, the devices count as caught up to it.
void timing_restore_counter(uint64_t cycle);
// Before a boot: guest time 0, no window open, no replay, conservative stepping off and
// fast forms on (until timing_event_step_conservative_env_init and timing_fast_forms_env_init
// read their switches).
void timing_reset_for_boot();

// MULT/DIV and GTE interlocks.
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState *cpu, uint32_t latency);
