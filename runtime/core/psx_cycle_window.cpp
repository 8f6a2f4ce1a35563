// The freeze, uncharged and cycle-replay windows: guest time held still (a render pass),
// counted without being charged (an uncharged call), or shown at a recorded cycle
// (lockstep replay), each giving the counter, the batch and the guest cycle scale back
// as the window found them.
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/timing.h"
#include "runtime/core/timing_internal.h"

static void window_save(PsxCycleWindowRecord *r) {
  PsxGcsSnapshot gcs;
  psx_guest_cycle_scale_snapshot(&gcs);
  *r = {psx_cycle_count, psx_next_service_cycle, g_psx_cyc_batch, g_psx_cyc_batch_limit, psx_in_device_service,
        g_psx_cyc_bb_defer, gcs.frac, gcs.gate_open, gcs.ram_gate_open};
}

// Windows do not nest: a null record or time already frozen returns 0 with nothing changed, so the
// outer window's record stays good.
static int window_begin(PsxCycleWindowRecord *r, uint64_t budget) {
  TimingState &t = timing_state();
  if (!r || g_psx_guest_time_frozen) return 0;
  // Settled before the save, so the record holds the state after settling and the restore does not
  // undo it.
  timing_devices_settle_polls();
  window_save(r);
  g_psx_cyc_batch = 0;
  timing_set_in_device_service(0);
  t.freeze_start = psx_cycle_count;
  t.freeze_limit = budget;
  g_psx_guest_time_frozen = 1;
  psx_next_service_cycle = psx_cycle_count + PSX_DEVICE_DEADLINE_MAX;
  t.deadline_current = 0;
  return 1;
}

// Kept apart from the time half because an uncharged window that thawed still gets its batch state
// back, but not its clock.
static void window_restore_batch(const PsxCycleWindowRecord *r) {
  g_psx_cyc_batch = r->batch;
  g_psx_cyc_batch_limit = r->batch_limit;
  timing_set_in_device_service(r->in_device_service);
  g_psx_cyc_bb_defer = r->bb_defer;
}

static void window_restore_time(const PsxCycleWindowRecord *r) {
  psx_cycle_count = r->cycle_count;
  psx_next_service_cycle = r->next_service_cycle;
  const PsxGcsSnapshot gcs = {r->gcs_frac, r->gcs_gate_open, r->gcs_ram_gate_open};
  psx_guest_cycle_scale_restore(&gcs);
}

// Serves both kinds of window, and leaves uncharged_thawed for the caller to read and clear.
void psx_cycle_window_close() {
  TimingState &t = timing_state();
  g_psx_guest_time_frozen = 0;
  t.freeze_limit = 0;
  t.freeze_overrun = nullptr;
  t.uncharged_active = 0;
}

int psx_cycle_freeze_begin(PsxCycleWindowRecord *record, uint64_t budget, void (*overrun)(uint64_t)) {
  TimingState &t = timing_state();
  if (!window_begin(record, budget)) return 0;
  // Set only once the window is open, so a refused begin cannot replace the callback of the one
  // already running.
  t.freeze_overrun = overrun;
  timing_set_render_pass_active(1);
  return 1;
}

void psx_cycle_freeze_end(const PsxCycleWindowRecord *record) {
  psx_cycle_window_close();
  timing_set_render_pass_active(0);
  // Without a record, time is unfrozen but the counter and batch stay as the window left them.
  if (!record) return;
  window_restore_batch(record);
  window_restore_time(record);
}

int psx_cycle_uncharged_begin(PsxCycleWindowRecord *record, uint64_t budget) {
  TimingState &t = timing_state();
  if (!window_begin(record, budget)) return 0;
  t.uncharged_active = 1;
  t.uncharged_thawed = 0;
  return 1;
}

uint64_t psx_cycle_uncharged_counted() {
  TimingState &t = timing_state();
  // With a start of 1000, a counter of 1040 and 5 cycles still in the batch, this gives 45.
  return t.uncharged_active ? psx_cycle_count + g_psx_cyc_batch - t.freeze_start : 0;
}

int psx_cycle_uncharged_end(const PsxCycleWindowRecord *record) {
  TimingState &t = timing_state();
  const int thawed = t.uncharged_thawed;
  psx_cycle_window_close();
  t.uncharged_thawed = 0;
  if (record) {
    window_restore_batch(record);
    // After a thaw the counter, service deadline and cycle scale keep their current values, and
    // the return is 0.
    if (!thawed) window_restore_time(record);
  }
  return !thawed;
}

int psx_cycle_replay_begin(uint64_t recorded_cycle) {
  TimingState &t = timing_state();
  // A second begin would overwrite the saved live counter with a replayed one.
  if (!g_ls_replay_active || t.cycle_replay_active) return 0;
  t.cycle_replay_live = psx_cycle_count;
  psx_cycle_count = recorded_cycle;
  t.cycle_replay_active = 1;
  return 1;
}

// With a live counter of 900 and a recorded cycle of 500, code that adds 20 makes this return 520
// and puts 900 back. With no replay open it just returns the counter.
uint64_t psx_cycle_replay_end() {
  TimingState &t = timing_state();
  const uint64_t replayed = psx_cycle_count;
  if (t.cycle_replay_active) {
    psx_cycle_count = t.cycle_replay_live;
    t.cycle_replay_active = 0;
  }
  return replayed;
}
