// Guest time and the device event scheduler: owns the cycle counter, the batch and its
// limit, the device deadline, the catch-up of the registered devices in their order, the
// profiler's sample points, and the record the freeze, uncharged and cycle-replay windows
// share (psx_cycle_window.cpp; the GTE interlocks are gte_interlock.cpp).
#include "runtime/core/timing.h"
#include "runtime/core/timing_internal.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/device.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/support/psx_switch.h"

// The devices' walks, read on every scheduler step: the reference is fetched once.
static const PsxDeviceWalks &s_device_walks = psx_device_walks();

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
int g_event_step_conservative = 0;
int g_psx_fast_forms = 1;
int g_ls_replay_active = 0;
int g_psx_guest_time_frozen = 0;
int g_psx_render_pass_active = 0;

void timing_set_render_pass_active(int on) {
  g_psx_render_pass_active = on;
  psx_tf_gate_set(PSX_TFG_RENDER_PASS, on);
}

static TimingState s_time;

TimingState &timing_state() { return s_time; }

// ---- the devices ------------------------------------------------------------------

// The smallest distance to a device event (the VBlank among them), at least 1.
static uint32_t cycles_to_next_device_event() {
  const uint32_t vblank = interrupts_cycles_to_vblank();
  return std::max(std::min(vblank, psx_device_cycles_to_event(s_device_walks)), 1u);
}

// One scheduler step: the devices in registration order, the interrupt controller's
// events, then the devices that must see those events.
static void advance_devices(uint32_t k) {
  psx_cycle_count += k;
  psx_device_advance_all(s_device_walks, k, 0);
  interrupts_advance_cycles(k);
  psx_device_advance_all(s_device_walks, k, 1);
}

// The deadline `e` cycles ahead of the counter, or sooner at the cap or the next sample.
static uint32_t set_deadline(uint32_t e) {
  uint32_t d = std::min(e, PSX_DEVICE_DEADLINE_MAX);
  if (s_time.sample_period && s_time.next_cycle_sample > psx_cycle_count)
    d = (uint32_t)std::min<uint64_t>(d, s_time.next_cycle_sample - psx_cycle_count);
  psx_next_service_cycle = psx_cycle_count + d;
  s_time.deadline_current = 1;
  return d;
}

uint32_t timing_recompute_deadline() {
  const uint32_t e = cycles_to_next_device_event();
  s_time.device_event_cycle = s_time.devices_synced_cycle == psx_cycle_count ? psx_cycle_count + e : 0;
  return set_deadline(e);
}

// A freeze or uncharged window that ran past its budget.
static void check_window_budget() {
  if (!s_time.freeze_limit || psx_cycle_count - s_time.freeze_start <= s_time.freeze_limit) return;
  if (s_time.uncharged_active) {
    // From here on the window's time counts like any other.
    g_psx_guest_time_frozen = 0;
    s_time.freeze_limit = 0;
    s_time.uncharged_thawed = 1;
    psx_next_service_cycle = 0;
  } else if (s_time.freeze_overrun) {
    void (*overrun)(uint64_t) = s_time.freeze_overrun;
    s_time.freeze_overrun = nullptr;
    overrun(s_time.freeze_limit);
  }
}

// While time is frozen the devices stand still; only the budget is watched.
static void frozen_service() {
  psx_next_service_cycle = psx_cycle_count + PSX_DEVICE_DEADLINE_MAX;
  s_time.deadline_current = 0;
  check_window_budget();
}

static void sample_cycles(uint64_t t) {
  if (!s_time.sample_period || !s_time.sample_callback) return;
  const uint64_t p = s_time.sample_period;
  if (s_time.next_cycle_sample == 0 || s_time.next_cycle_sample > t + p) {
    s_time.next_cycle_sample = t + p;
  } else if (t >= s_time.next_cycle_sample) {
    const uint64_t k = (t - s_time.next_cycle_sample) / p + 1;
    s_time.next_cycle_sample += k * p;
    s_time.sample_callback(t, (uint32_t)std::min<uint64_t>(k, 0xFFFFFFFFu));
  }
}

// Steps the devices from their last catch-up to `t` (the counter shows each step's end
// while it runs, and `t` after it). Returns the distance from `t` to the devices' next
// event when the last step stopped short of it (a device's answer only counts down
// between its events), else 0.
static uint32_t catch_up_to(uint64_t t) {
  if (s_time.devices_synced_cycle >= t) return 0;
  psx_cycle_count = s_time.devices_synced_cycle;
  // Each step ends with the interrupt controller's events served (the devices after them,
  // the SPU's sample event, change nothing those events look at): only the first needs
  // serving here.
  interrupts_service_scheduled_events();
  uint32_t beyond = 0;
  while (psx_cycle_count < t) {
    // Asked even for a last cycle: a step counts as an event only where there is one, so
    // the count (which arms the idle detector) does not depend on where catch-ups stop.
    const uint64_t left = t - psx_cycle_count;
    const uint32_t e = cycles_to_next_device_event();
    const uint32_t c = (uint32_t)std::max<uint64_t>(std::min<uint64_t>(e, left), 1);
    s_time.event_steps += c == e;
    if (c > 1 && c == e) {
      // The chunk ends exactly on the event: its last cycle is a step of its own.
      advance_devices(e - 1);
      advance_devices(1);
    } else {
      advance_devices(c);
    }
    beyond = c < e ? e - c : 0;
  }
  s_time.devices_synced_cycle = t;
  return beyond;
}

// Whether `t` reached a deadline that is only the cap's or a profiler sample's: the
// devices' next event lies further on, where the deadline was last worked out (asked again
// as the devices stand), and every device may stay behind until then. Such a deadline
// needs no catch-up; the devices catch up with the stretch at the next one, in the same
// steps.
static bool deadline_before_event(uint64_t t) {
  const TimingState &s = s_time;
  if (t < psx_next_service_cycle || !s.deadline_current || t >= s.device_event_cycle || (g_event_step_conservative | g_ls_replay_active)) return false;
  const PsxDevice *holder = s_device_walks.vblank_holder;
  if ((holder && holder->vblank_hold_active()) || !psx_device_may_lag_all(s_device_walks)) return false;
  psx_cycle_count = s.devices_synced_cycle;  // as the catch-up's first step would ask
  const uint32_t e = cycles_to_next_device_event();
  psx_cycle_count = t;
  return s.devices_synced_cycle + e == s.device_event_cycle;
}

void psx_devices_service_to_now() {
  if (g_psx_guest_time_frozen) {
    frozen_service();
    return;
  }
  if (psx_in_device_service) return;
  timing_set_in_device_service(1);
  const uint64_t t = psx_cycle_count, steps = s_time.event_steps;
  if (deadline_before_event(t)) {
    sample_cycles(t);
    // Where the catch-up would have left the devices, for what settles them before looking
    // (as after a quiet poll); the deadline is the one that catch-up would have set.
    s_time.polled_cycle = t;
    set_deadline((uint32_t)(s_time.device_event_cycle - t));
    timing_set_in_device_service(0);
    return;
  }
  const uint32_t beyond = catch_up_to(t);
  // A device event passed: a wait it did not end goes on from here. Only events arm the
  // detector, not the deadline's own limit, whose place depends on when the devices last
  // caught up (a loaded state arms it where the run it was saved from did).
  if (s_time.event_steps != steps) psx_idle_wait_arm();
  sample_cycles(t);
  if (beyond) {
    // The step that ended here asked: the event is where that answer put it.
    s_time.device_event_cycle = t + beyond;
    set_deadline(beyond);
  } else {
    timing_recompute_deadline();
  }
  timing_set_in_device_service(0);
}

uint64_t timing_devices_synced_cycle() { return s_time.devices_synced_cycle; }

uint64_t timing_event_steps() { return s_time.event_steps; }

uint32_t timing_cycles_to_next_sample() {
  if (!s_time.sample_period || !s_time.sample_callback || !s_time.next_cycle_sample) return UINT32_MAX;
  const uint64_t now = psx_get_cycle_count();
  if (s_time.next_cycle_sample <= now) return 1;
  return (uint32_t)std::min<uint64_t>(s_time.next_cycle_sample - now, UINT32_MAX);
}

void timing_devices_mmio_sync() {
  psx_cyc_batch_flush();
  if (g_psx_guest_time_frozen) frozen_service();
  else if (s_time.devices_synced_cycle == psx_cycle_count) timing_recompute_deadline();
  else psx_devices_service_to_now();
}

int timing_devices_quiet_poll_may_lag() {
  psx_cyc_batch_flush();
  // A catch-up here would only move the devices' counters: none of them has an event
  // before the deadline, and the poll neither changes a device nor reads anything that
  // moves between events. The deadline also stops at the profiler's next sample, so no
  // sample is due either. Frozen time and the stepping modes keep the catch-up at every
  // access.
  const bool sample_ahead = !s_time.sample_period || s_time.next_cycle_sample > psx_cycle_count;
  if (!(s_time.deadline_current && psx_next_service_cycle != 0 && psx_cycle_count < psx_next_service_cycle &&
        sample_ahead && !g_psx_guest_time_frozen && !psx_in_device_service &&
        !(g_event_step_conservative | g_ls_replay_active)))
    return 0;
  s_time.polled_cycle = psx_cycle_count;
  return 1;
}

void timing_devices_settle_polls() {
  if (s_time.polled_cycle <= s_time.devices_synced_cycle || psx_in_device_service) return;
  // Where the catch-up of the last quiet poll would have left the devices; the deadline
  // it would have set is the one in force.
  const uint64_t now = psx_cycle_count;
  timing_set_in_device_service(1);
  catch_up_to(s_time.polled_cycle);
  psx_cycle_count = now;
  timing_set_in_device_service(0);
}

void timing_devices_note_changed() { s_time.deadline_current = 0; }

// ---- charges --------------------------------------------------------------------------

// Adds `c` to the open batch when it stays below the limit (starting a batch fixes the
// limit); 0 when the batch must be flushed instead.
static bool batch_absorbs(uint32_t c, bool in_function) {
  const uint32_t b = g_psx_cyc_batch;
  if (b == 0) g_psx_cyc_batch_limit = psx_cyc_batch_limit_now();
  const uint32_t s = b + c;
  if (s < b || !(in_function || s < g_psx_cyc_batch_limit)) return false;
  g_psx_cyc_batch = s;
  return true;
}

void psx_cyc_charge_slow(uint32_t n) {
  const bool plain_time = !(g_event_step_conservative | g_ls_replay_active);
  if (psx_tf_gate_closed(PSX_TFG_SCALED)) {
    if (!guest_cycle_scale_batch()) {
      psx_cpu_charge(n);
      return;
    }
    const uint32_t c = psx_guest_cycle_scale_apply(n);
    if (!c) return;
    if (plain_time && !psx_in_device_service && batch_absorbs(c, false)) return;
    psx_advance_cycles(c);
    return;
  }
  if (!plain_time) {
    psx_advance_cycles(n);
    return;
  }
  if (psx_in_device_service) {
    psx_cycle_count += n;
    return;
  }
  const uint32_t b = g_psx_cyc_batch;
  if (batch_absorbs(n, g_psx_cyc_bb_defer > 0)) return;
  g_psx_cyc_batch = 0;
  if (b + n < b) {  // the sum does not fit the batch: the old batch first
    psx_cycle_count += b;
    if (psx_cyc_deadline_reached()) psx_devices_service_to_now();
    psx_cycle_count += n;
  } else {
    psx_cycle_count += b + n;
  }
  if (psx_cyc_deadline_reached()) psx_devices_service_to_now();
}

// One cycle at a time, the scheduled interrupt events after each.
static void step_conservatively(uint32_t n) {
  timing_set_in_device_service(1);
  interrupts_service_scheduled_events();
  for (uint32_t i = 0; i < n; i++) advance_devices(1);
  s_time.devices_synced_cycle = psx_cycle_count;
  psx_next_service_cycle = 0;
  timing_set_in_device_service(0);
}

void psx_advance_cycles_slow(uint32_t n) {
  if (g_ls_replay_active) {
    if (s_time.cycle_replay_active) psx_cycle_count += n;
    return;
  }
  if (n == 0) return;
  if (psx_in_device_service) {  // a device charging time while it is being advanced
    psx_cycle_count += n;
    return;
  }
  if (g_psx_guest_time_frozen) {
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle) frozen_service();
    return;
  }
  if (!g_event_step_conservative) {
    psx_cycle_count += n;
    if (psx_cyc_deadline_reached()) psx_devices_service_to_now();
    return;
  }
  step_conservatively(n);
}

void timing_event_step_conservative_env_init() {
  timing_set_event_step_conservative(psx_switch_on(PSX_SW_EVENT_STEP_CONSERVATIVE));
}

void timing_fast_forms_env_init() { timing_set_fast_forms(psx_switch_on(PSX_SW_FAST_FORMS)); }

void timing_set_sample_hook(uint32_t period, void (*callback)(uint64_t, uint32_t)) {
  s_time.sample_period = callback ? period : 0;
  s_time.sample_callback = period ? callback : nullptr;
  s_time.next_cycle_sample = 0;
}

// ---- restore and boot -----------------------------------------------------------------

// No batch, no generated function running, the devices caught up to the counter and a
// deadline of 0, so that the next charge services.
static void restart_from_counter() {
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  s_time.devices_synced_cycle = psx_cycle_count;
  psx_next_service_cycle = 0;
  s_time.deadline_current = 0;
  s_time.polled_cycle = 0;
  s_time.device_event_cycle = 0;
  timing_set_in_device_service(0);
}

void timing_restore_counter(uint64_t cycle) {
  psx_cycle_count = cycle;
  restart_from_counter();
}

// The context's timing fields as they are after a restore that did not carry them.
static void reset_cpu_timing(CPUState *cpu) {
  cpu->hilo_ready_cycle = psx_cycle_count;
  cpu->gte_ready_cycle = psx_cycle_count;
  for (uint8_t &credit : cpu->load_slack) credit = 0;
  cpu->load_slack_reg = 0;
  cpu->load_last_reg = 32;
  cpu->load_pending_reg = 32;
  cpu->load_pending_latency = 0;
}

static int s_boot_state_cpu_timing_restored = 0;
void psx_timing_set_boot_restored(int restored) { s_boot_state_cpu_timing_restored = restored; }

void psx_cycles_resync_after_restore(CPUState *cpu) {
  restart_from_counter();
  psx_idle_skip_reset_watch();
  if (cpu && s_boot_state_cpu_timing_restored) {
    // The scoreboard indexes its credits with these: a state from a file must keep them
    // inside the table.
    if (cpu->load_slack_reg > 31) cpu->load_slack_reg &= 31;
    if (cpu->load_last_reg > 32) cpu->load_last_reg = 32;
    if (cpu->load_pending_reg > 32) cpu->load_pending_reg = 32;
  } else if (cpu) {
    reset_cpu_timing(cpu);
    dirty_ram_ld_delay_discard();
  }
  // The interpreter's interrupt pacing starts afresh (an image that carries it applies it
  // once the guest is about to resume).
  dirty_ram_irq_ambient_resync_after_restore();
}

void timing_reset_for_boot() {
  psx_cycle_count = 0;
  restart_from_counter();
  s_time.next_cycle_sample = 0;
  psx_cycle_window_close();
  s_time.uncharged_thawed = 0;
  timing_set_render_pass_active(0);
  s_time.cycle_replay_active = 0;
  timing_set_replay_active(0);
  timing_set_event_step_conservative(0);
  timing_set_fast_forms(1);
}
