// The replay of a playtest recording: pad 1 is fed from the recorded rows through the
// frontend's mod controller source, and at every guest VBlank the pad state the serial
// port presented and the RAM digest are compared with the recorded row, stopping at the
// first divergence. A recording that began from a restored state waits until a state
// load restores the identical image. The diagnostics plugin drives it: it owns the
// segment's started flag and VBlank sequence and passes them in. Emulation thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/debug/playtest_row.h"
#include "runtime/mods/mod_pad_abi.h"

// The frontend's mod controller source, which the replay feeds pad 1 through; installed
// by the frontend at session set-up. Without it the replay still compares, on live input.
struct PlaytestReplayHooks {
  int (*set_controller_source)(uint32_t player, RODAdoControllerSourceFn callback);
  int (*set_controller_source_connected)(uint32_t player, uint32_t connected);
};
void playtest_replay_set_hooks(const PlaytestReplayHooks *hooks);

// The identities a recording's header must name (the ones the recording writes).
struct PlaytestIdentities {
  std::string execution, plan, build;
};

// Session reset: removes the controller sources this replay installed, closes the
// recording and forgets the paths, the baseline and every flag.
void playtest_replay_reset();
// Takes the two paths from PSX_DIAGNOSTIC_REPLAY and PSX_DIAGNOSTIC_BASELINE; true in
// replay mode (a recording is named).
bool playtest_replay_configure();
bool playtest_replay_mode();

// Activation in replay mode once the identities are known: refuses online play, loads
// the required baseline, installs the controller sources and, without a baseline, starts
// the replay. False when it failed (the plugin then counts itself started).
bool playtest_replay_activate(const PlaytestIdentities &identities, uint32_t sequence);
// The VBlank step while replaying: `sampled` is this VBlank's input row.
void playtest_replay_step(const psx_playtest_diagnostic::InputRow &sampled, uint32_t sequence);
// After a state load in replay mode, with the restored image (empty when unavailable):
// the baseline check. The plugin counts itself started afterwards.
void playtest_replay_restored(const std::vector<uint8_t> &image, bool started, uint32_t sequence);
// Stops the replay with `reason` (every failure of the replay goes through here).
void playtest_replay_fail(const char *reason, uint32_t sequence);

bool playtest_replay_replaying();
bool playtest_replay_failed();
// A baseline is required and has not been restored yet: the VBlank step waits.
bool playtest_replay_waiting_for_baseline();
