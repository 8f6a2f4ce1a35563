// Guest time's record as the timing files share it (timing.cpp owns it; the freeze,
// uncharged and cycle-replay windows of psx_cycle_window.cpp use it too).
#pragma once
#include <cstdint>

struct TimingState {
  uint64_t devices_synced_cycle;  // the cycle the devices were last caught up to
  // The deadline was worked out from the devices' state as it still is.
  int deadline_current;
  // The counter at the last quiet poll (or profiler sample) that left the devices behind.
  uint64_t polled_cycle;
  // The devices' next event as the deadline was last worked out with them in time (0: not
  // known).
  uint64_t device_event_cycle;
  // Catch-up steps that may have ended on a device event.
  uint64_t event_steps;
  // The open freeze or uncharged window.
  uint64_t freeze_start, freeze_limit;
  void (*freeze_overrun)(uint64_t budget);
  int uncharged_active, uncharged_thawed;
  // Lockstep replay: the live counter put aside while the recorded one shows.
  int cycle_replay_active;
  uint64_t cycle_replay_live;
  // The profiler's sample points.
  uint32_t sample_period;
  void (*sample_callback)(uint64_t cycle, uint32_t periods);
  uint64_t next_cycle_sample;
};

// The one timing record.
TimingState &timing_state();
// Ends the open freeze or uncharged window (time runs again, no budget, no overrun call).
void psx_cycle_window_close();
