// The playtest replay: reads a recorded inputs.csv, checks its header against this
// build, feeds each recorded row to pad 1 through the frontend's mod controller source
// and compares what the guest was presented, and the RAM digest, with the row at every
// VBlank. Owns the open recording, the current row, the required baseline and the
// replay's flags. Emulation thread only.
#include "runtime/debug/playtest_replay.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/devices/sio_pad.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/switches.h"

using namespace psx_playtest_diagnostic;

namespace {

constexpr uint64_t kBaselineLimit = 64ull << 20;  // a state image is far smaller
constexpr size_t kLineLimit = 4096;               // a row is under 400 characters

// The open recording, read in blocks. Only a regular file is opened, and never so that
// the open waits (a FIFO or a device named as the recording is refused).
struct RecordingFile {
  PlatFile *file = nullptr;
  uint64_t offset = 0;
  char block[4096];
  size_t at = 0, held = 0;

  bool is_open() const { return file != nullptr; }
  // False with the reason when it is not a regular file that can be read.
  bool open(const std::string &path, std::string *err) {
    close();
    file = plat_file_open_read(path, nullptr, err);
    return file != nullptr;
  }
  void close() {
    plat_file_close(file);
    file = nullptr;
    offset = at = held = 0;
  }
  // The next byte, or -1 at the end (or on a read error).
  int get() {
    if (at == held) {
      const int64_t n = file ? plat_file_read_at(file, offset, block, sizeof block) : -1;
      if (n <= 0) return -1;
      offset += (uint64_t)n;
      at = 0;
      held = (size_t)n;
    }
    return (unsigned char)block[at++];
  }
};

struct ReplayState {
  std::string replay_path, baseline_path;
  std::vector<uint8_t> expected_baseline;
  RecordingFile replay;
  uint32_t line = 0;  // lines of the recording read so far
  InputRow pending{};
  bool pending_valid = false;
  bool replaying = false;
  bool replay_failed = false;
  bool baseline_loaded = false;
  bool replay_complete = false;  // every row verified; the game runs on live input
  bool owns_sources = false;
  PlaytestIdentities identities;
};

ReplayState s_replay;
PlaytestReplayHooks s_hooks;

void diag(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void diag(const char *fmt, ...) {
  std::fputs("psxvarn.diagnostics: ", stderr);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fflush(stderr);
}

void set_sources(RODAdoControllerSourceFn first, RODAdoControllerSourceFn second) {
  if (!s_hooks.set_controller_source) return;
  s_hooks.set_controller_source(0, first);
  s_hooks.set_controller_source(1, second);  // refused while the second slot is empty
}

void remove_owned_sources() {
  if (!s_replay.owns_sources) return;
  set_sources(nullptr, nullptr);
  s_replay.owns_sources = false;
}

void close_recording() { s_replay.replay.close(); }

enum class Line { kRead, kTooLong, kEnd };

// One line up to its line feed, one trailing carriage return removed. A last line
// without a line feed counts as not there: the recording was cut off while it was written.
Line read_line(std::string *line) {
  line->clear();
  bool too_long = false;
  RecordingFile &in = s_replay.replay;
  for (;;) {
    const int c = in.get();
    if (c < 0) return Line::kEnd;
    if (c == '\n') break;
    if (line->size() < kLineLimit)
      line->push_back((char)c);
    else
      too_long = true;
  }
  s_replay.line++;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return too_long ? Line::kTooLong : Line::kRead;
}

// A text from the recording for a message: anything unprintable as "?".
std::string printable(std::string out) {
  for (char &c : out)
    if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E) c = '?';
  return out;
}

// The next recorded row into `pending`; false at the end of the recording.
bool next_row(uint32_t sequence) {
  std::string text;
  const Line got = read_line(&text);
  if (got == Line::kEnd) return false;
  std::string why;
  InputRow row{};
  const bool parsed = got == Line::kRead ? parse_input_row(text, &row, &why) : false;
  if (got == Line::kTooLong) why = "a line longer than " + std::to_string(kLineLimit) + " characters";
  if (!parsed) {
    diag("malformed input row at line %u: %s\n", s_replay.line, printable(why).c_str());
    playtest_replay_fail("malformed input row", sequence);
    return true;
  }
  s_replay.pending = row;
  s_replay.pending_valid = true;
  return true;
}

// Opens the recording, checks its header against this build and reads the first row.
void begin_replay(uint32_t sequence) {
  if (psx_mod_netplay_is_active()) {
    playtest_replay_fail("offline replay only", sequence);
    return;
  }
  close_recording();
  s_replay.line = 0;
  std::string err;
  s_replay.replay.open(s_replay.replay_path, &err);  // not opened: the header reads as incomplete
  const PlaytestIdentities &id = s_replay.identities;
  const std::string expected[4] = {"# " + std::string(kInputFormat), "# execution " + id.execution,
                                   "# plan " + id.plan, "# build " + id.build};
  bool differs[4] = {};
  for (int i = 0; i < 4; i++) {
    std::string text;
    const Line got = s_replay.replay.is_open() ? read_line(&text) : Line::kEnd;
    if (got == Line::kEnd) {
      playtest_replay_fail("recording header is incomplete", sequence);
      return;
    }
    differs[i] = got == Line::kTooLong || text != expected[i];
  }
  if (differs[0] || differs[1] || differs[2] || differs[3]) {
    diag("replay header mismatches: format=%d execution=%d plan=%d build=%d\n", differs[0], differs[1], differs[2],
         differs[3]);
    diag("active plan %s\n", id.plan.c_str());
    playtest_replay_fail("recording version/build/mod settings do not match", sequence);
    return;
  }
  s_replay.replaying = true;
  if (next_row(sequence)) {
    if (s_replay.pending_valid) diag("offline input replay started\n");
  } else if (!s_replay.replay_failed) {
    playtest_replay_fail("recording has no input rows", sequence);
  }
}

// Straight into the serial port: the frame after a restored baseline reads the first
// row before the frontend samples input again.
void seed_first_row() {
  if (!s_replay.pending_valid) return;
  const InputRow &r = s_replay.pending;
  for (int slot = 0; slot < 2; slot++) {
    const size_t c = slot ? kColP2Buttons : kColP1Buttons;
    const size_t sticks = slot ? kColP2Lx : kColP1Lx;
    sio_set_pad_state_slot(slot, (uint16_t)r[c]);
    sio_set_pad_sticks(slot, (uint8_t)r[sticks], (uint8_t)r[sticks + 1], (uint8_t)r[sticks + 2],
                       (uint8_t)r[sticks + 3]);
    sio_set_pad_connected(slot, (int)r[slot ? kColP2Connected : kColP1Connected]);
  }
}

// The recorded pad of one player as the controller source delivers it.
int source_for(uint32_t player, RODAdoControllerState *state) {
  if (!s_replay.replaying || !s_replay.pending_valid || !state) return 0;
  const InputRow &r = s_replay.pending;
  const bool second = player == 1;
  if (s_hooks.set_controller_source_connected)
    s_hooks.set_controller_source_connected(player, (uint32_t)r[second ? kColP2Connected
                                                                      : kColP1Connected]);
  const size_t sticks = second ? kColP2Lx : kColP1Lx;
  state->buttons = (uint32_t)r[second ? kColP2Buttons : kColP1Buttons];
  state->lx = (uint32_t)r[sticks];
  state->ly = (uint32_t)r[sticks + 1];
  state->rx = (uint32_t)r[sticks + 2];
  state->ry = (uint32_t)r[sticks + 3];
  state->analog = (uint32_t)r[second ? kColP2Analog : kColP1Analog];
  return 1;
}

int first_source(uint32_t, RODAdoControllerState *state) { return source_for(0, state); }
int second_source(uint32_t, RODAdoControllerState *state) { return source_for(1, state); }

// The required baseline into memory; false (after the failure) when it cannot be used.
bool load_baseline(uint32_t sequence) {
  // A regular file only, opened without waiting: a FIFO or a device is unavailable.
  std::string err;
  uint64_t size = 0;
  PlatFile *f = plat_file_open_read(s_replay.baseline_path, &size, &err);
  if (!f || size < 1 || size > kBaselineLimit) {
    plat_file_close(f);
    playtest_replay_fail("required diagnostic baseline is unavailable", sequence);
    return false;
  }
  s_replay.expected_baseline.resize(size);
  const int64_t got = plat_file_read_at(f, 0, s_replay.expected_baseline.data(), size);
  plat_file_close(f);
  if (got != (int64_t)size) {
    s_replay.expected_baseline.clear();
    playtest_replay_fail("cannot read required diagnostic baseline", sequence);
    return false;
  }
  return true;
}

}  // namespace

void playtest_replay_set_hooks(const PlaytestReplayHooks *hooks) { s_hooks = hooks ? *hooks : PlaytestReplayHooks{}; }

void playtest_replay_reset() {
  remove_owned_sources();
  close_recording();
  s_replay.line = 0;
  s_replay.pending = {};
  s_replay.pending_valid = s_replay.replaying = s_replay.replay_failed = s_replay.baseline_loaded = false;
  s_replay.replay_complete = false;
  s_replay.expected_baseline.clear();
  s_replay.replay_path.clear();
  s_replay.baseline_path.clear();
  s_replay.identities = {};
}

bool playtest_replay_configure() {
  const char *replay = psx_switch_given(PSX_SW_DIAGNOSTIC_REPLAY);
  const char *baseline = psx_switch_given(PSX_SW_DIAGNOSTIC_BASELINE);
  s_replay.replay_path = replay ? replay : "";
  s_replay.baseline_path = baseline ? baseline : "";
  return playtest_replay_mode();
}

bool playtest_replay_mode() { return !s_replay.replay_path.empty(); }

bool playtest_replay_activate(const PlaytestIdentities &identities, uint32_t sequence) {
  s_replay.identities = identities;
  if (psx_mod_netplay_is_active()) {
    playtest_replay_fail("offline replay only", sequence);
    return false;
  }
  if (!s_replay.baseline_path.empty() && !load_baseline(sequence)) return false;
  set_sources(first_source, second_source);
  s_replay.owns_sources = true;
  if (s_replay.baseline_path.empty()) begin_replay(sequence);
  return !s_replay.replay_failed;
}

void playtest_replay_step(const InputRow &sampled, uint32_t sequence) {
  if (!s_replay.replaying) return;
  if (s_replay.pending_valid) {
    for (size_t c = 0; c < kInputColumns; c++) {
      if (s_replay.pending[c] == sampled[c]) continue;
      diag("first divergence at sequence %u: %s expected %lld got %lld%s\n", sequence, input_column_name(c),
           (long long)s_replay.pending[c], (long long)sampled[c],
           c == kColRamDigest ? " (guest state diverged; replay is not a successful reproduction)"
                                      : " (input boundary mismatch)");
      playtest_replay_fail("first divergence", sequence);
      return;
    }
  }
  psx_mod_counter_add("psxvarn.diagnostics.replayed-inputs", 1);
  if (next_row(sequence)) return;
  close_recording();
  s_replay.replaying = false;
  s_replay.pending_valid = false;
  s_replay.replay_complete = true;
  psx_mod_counter_add("psxvarn.diagnostics.replay-complete", 1);
  diag("input replay complete (%u inputs verified)\n", sequence + 1);
  remove_owned_sources();
}

void playtest_replay_restored(const std::vector<uint8_t> &image, bool started, uint32_t sequence) {
  // Once the replay has failed or completed, the game runs on as it likes until the
  // plan is activated again; a later load neither restarts nor fails it.
  if (s_replay.replay_failed || s_replay.replay_complete) return;
  if (started && s_replay.replaying) {
    playtest_replay_fail("unexpected state load during diagnostic playback", sequence);
    return;
  }
  if (s_replay.baseline_path.empty() || s_replay.expected_baseline.empty() || image != s_replay.expected_baseline) {
    playtest_replay_fail("restored image does not match required diagnostic baseline", sequence);
    return;
  }
  s_replay.baseline_loaded = true;
  diag("replay baseline restored\n");
  begin_replay(sequence);
  if (s_replay.replaying) seed_first_row();
}

void playtest_replay_fail(const char *reason, uint32_t sequence) {
  diag("replay stopped at sequence %u: %s\n", sequence, reason);
  psx_mod_counter_add("psxvarn.diagnostics.replay-failed", 1);
  close_recording();
  s_replay.replaying = false;
  s_replay.replay_failed = true;
  s_replay.pending_valid = false;
  remove_owned_sources();
}

bool playtest_replay_replaying() { return s_replay.replaying; }
bool playtest_replay_failed() { return s_replay.replay_failed; }
bool playtest_replay_waiting_for_baseline() {
  return !s_replay.baseline_path.empty() && !s_replay.baseline_loaded;
}
