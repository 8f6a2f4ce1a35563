// The Playtest Diagnostics plugins: their registration, the shared state of a session
// (segment started, VBlank sequence, the last state load's generation, the overlay), the
// order of work in each callback, and the overlay's text. The recording itself is
// playtest_record's, the replay playtest_replay's.
#include "runtime/debug/playtest_plugins.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "runtime/debug/playtest_record.h"
#include "runtime/debug/playtest_replay.h"
#include "runtime/debug/playtest_row.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/psx_switch.h"

namespace {

using namespace psx_playtest_diagnostic;

// Connects the recorder, the replay and the overlay to the mod callbacks. Activation checks the
// identities and sets up a replay, but opens no recording; the first VBlank tick does that, and
// each working tick then samples one input row and passes it to the replay or the recorder. A
// state load while recording closes the segment and leaves its image as the baseline of the next
// one. The started flag separates the first tick of a segment from the rest, and the overlay
// counts its frames on its own.
struct Session {
  bool started = false;
  uint32_t sequence = 0;
  uint32_t last_generation = 0;
  bool osd_enabled = false;
  uint32_t osd_sequence = 0;
};
Session s;

void clear_overlay() {
  if (playtest_host_hooks().set_overlay_lines) playtest_host_hooks().set_overlay_lines(nullptr, nullptr);
}

const char *switch_text(PsxSwitch id) {
  const char *text = psx_switch_given(id);
  return text ? text : "";
}

// Closing has to come before recording_reset, which leaves the status and indexes of a writer that
// is still open untouched.
void reset_session() {
  playtest_replay_reset();
  close_recording();
  recording_reset();
  s = Session();
  clear_overlay();
}

void activate() {
  if (std::strcmp(switch_text(PSX_SW_DIAGNOSTIC_INPUT_ONLY), "1") == 0) {
    s.started = true;
    playtest_replay_fail("input-only routes require a developer build", s.sequence);
    return;
  }
  const bool replay = playtest_replay_configure();
  try {
    // Hashes the executable and throws if it cannot. Asking here brings the failure out before a
    // session folder is made and leaves the result cached for the later calls.
    build_identity();
  } catch (const std::exception &e) {
    s.started = true;
    if (replay) {
      playtest_replay_fail(e.what(), s.sequence);
    } else {
      recording_fail(e.what());
      std::fprintf(stderr, "psxvarn.diagnostics: %s\n", e.what());
      std::fflush(stderr);
    }
    return;
  }
  recording_location(replay ? "Offline diagnostic replay active; no new recording is created."
                            : "Waiting for game frames. Playtest Diagnostics must be enabled.");
  if (replay && !playtest_replay_activate({execution_identity(), plan_identity(), build_identity()}, s.sequence)) {
    s.started = true;
    return;
  }
  clear_overlay();
}

void tick() {
  const bool replay = playtest_replay_mode();
  if (psx_mod_netplay_is_active() || playtest_replay_failed()) return;
  // While recording, a failure alone does not end the tick: as long as the writer is open the
  // sequence keeps advancing, and only the record step below is left out.
  if (replay ? playtest_replay_waiting_for_baseline() : (recording_failed() && !recording_open())) return;
  const auto t0 = std::chrono::steady_clock::now();
  const bool was_started = s.started;
  if (!s.started) {
    s.started = true;
    if (!replay) begin_recording();
  }
  const InputRow row = sample_input_row(s.sequence);
  if (playtest_replay_replaying())
    playtest_replay_step(row, s.sequence);
  else if (recording_open() && !recording_failed())
    record_step(row);
  // Advanced after the row is used, so a segment's first row has sequence 0.
  s.sequence++;
  const auto cost = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0);
  // The first tick of a segment also creates the folder and its files, so its time is reported as
  // the start cost and stays out of the per-row figures.
  recording_note_cost((uint64_t)cost.count(), !was_started);
}

// The image a state load restored, when the save-state status shows a new, successful
// load from a slot; else empty.
std::vector<uint8_t> restored_image() {
  char status[256] = {};
  savestate_status_json(status, sizeof status);
  unsigned generation = 0;
  int pending = 0, last_ok = 0, last_slot = -1;
  char last_op[8] = {};
  // The literal text has to match the status from its first character and in this order, so 5
  // conversions prove that every member was found. The width 7 leaves room for the terminator in
  // last_op.
  const int parsed =
      std::sscanf(status, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%7[a-z]\",\"last_slot\":%d",
                  &generation, &pending, &last_ok, last_op, &last_slot);
  std::vector<uint8_t> image;
  // The generation must differ from the last one seen, so one load never supplies its image twice.
  if (parsed == 5 && pending == 0 && last_ok && std::strcmp(last_op, "load") == 0 && last_slot >= 0 &&
      generation != s.last_generation) {
    uint8_t *data = nullptr;
    size_t size = 0;
    // The bytes are copied into the vector because the slot reader's buffer is released right
    // after; free accepts the null left by a failed read.
    if (savestate_read_slot(last_slot, &data, &size) && data) image.assign(data, data + size);
    std::free(data);
  }
  s.last_generation = parsed == 5 ? generation : 0;
  return image;
}

void restored() {
  if (psx_mod_netplay_is_active()) return;
  std::vector<uint8_t> image = restored_image();
  // A replay is told of each restore, even with an empty image, and deals with it itself; the
  // segment handling below is for recordings.
  if (playtest_replay_mode()) {
    playtest_replay_restored(image, s.started, s.sequence);
    s.started = true;
    return;
  }
  // A state load ends the segment; the next VBlank starts one from this image.
  close_recording();
  recording_reset();
  s.sequence = 0;
  s.started = false;
  // Has to follow recording_reset, which clears the pending baseline.
  recording_set_pending_baseline(std::move(image));
  psx_mod_counter_add("psxvarn.diagnostics.state-segments", 1);
}

void activate_osd() {
  s.osd_enabled = true;
  s.osd_sequence = 0;
  clear_overlay();
}

void tick_osd() {
  if (!s.osd_enabled || psx_mod_netplay_is_active()) {
    clear_overlay();
    return;
  }
  const std::string first = input_line(0, sio_get_pad_buttons_slot(0), s.osd_sequence);
  const std::string second = input_line(1, sio_get_pad_buttons_slot(1), s.osd_sequence);
  if (playtest_host_hooks().set_overlay_lines) playtest_host_hooks().set_overlay_lines(first.c_str(), second.c_str());
  s.osd_sequence++;
}

// The comma expression turns a call without a value into an initialiser, so the registration runs
// with the static constructors.
[[maybe_unused]] const bool s_registered = (playtest_register_diagnostics(), true);

}  // namespace

void playtest_register_diagnostics() {
  psx_mod_register_session_reset_plugin(kDiagnosticsPluginId, reset_session);
  psx_mod_register_activation_plugin(kDiagnosticsPluginId, activate);
  psx_mod_register_vblank_plugin(kDiagnosticsPluginId, tick);
  psx_mod_register_savestate_plugin(kDiagnosticsPluginId, restored);
  psx_mod_register_activation_plugin(kOverlayPluginId, activate_osd);
  psx_mod_register_vblank_plugin(kOverlayPluginId, tick_osd);
}

namespace psx_playtest_diagnostic {

// A clear bit means a held button. For player 0, buttons 0xBFFF and frame 12, only bit 14 is clear
// and the line reads "P1: X  F12", followed by the status word if there is one.
std::string input_line(int player, uint16_t buttons, uint32_t frame) {
  static const char *const kLabels[16] = {"Se", "L3", "R3", "St", "U", "R", "D", "L",
                                          "L2", "R2", "L1", "R1", "T", "O", "X", "[]"};
  std::string line = "P" + std::to_string(player + 1) + ":";
  for (int bit = 0; bit < 16; bit++)
    if (!(buttons & (1u << bit))) line += std::string(" ") + kLabels[bit];
  if (buttons == 0xFFFF) line += " -";
  line += "  F" + std::to_string(frame);
  // The order sets the precedence: an error hides PLAY and REC.
  if (playtest_replay_failed() || recording_failed())
    line += " ERROR";
  else if (playtest_replay_replaying())
    line += " PLAY";
  else if (recording_open())
    line += " REC";
  return line;
}

}  // namespace psx_playtest_diagnostic
