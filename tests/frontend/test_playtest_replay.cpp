// A playtest replay of the sample game on the real core: a session is recorded while a
// controller source presses buttons through the frontend's pad path (the rows written by
// the diagnostics writer), then a fresh boot whose plan runs the diagnostics plugin in
// replay mode replays it through the same path and every input is verified; an edited
// recording is caught at the frame that was edited. A segment recorded from a restored
// state replays only from a load of that very image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/memory.h"
#include "runtime/debug/playtest_record.h"
#include "runtime/debug/playtest_replay.h"
#include "runtime/debug/playtest_row.h"
#include "runtime/debug/playtest_writer.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/frontend/session.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/launch_state.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/headless_sample.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

using psx_playtest_diagnostic::InputRow;
using psx_playtest_diagnostic::sample_input_row;

constexpr uint64_t kFrames = 90;

// The recorder of these tests: each VBlank's row straight into the diagnostics writer.
struct Run {
  uint32_t sequence = 0;
  psx_playtest_diagnostic::Writer<4096, 16> *writer = nullptr;
} g_run;

void record_vblank() { g_run.writer->push(sample_input_row(g_run.sequence++)); }

// The player: a few presses and releases, one pattern per source call (one per VBlank).
uint32_t g_presses = 0;
int scripted_pad(uint32_t, RODAdoControllerState *state) {
  const uint32_t n = g_presses++;
  state->buttons = 0xFFFF & ~(n % 7 == 3 ? 0x4000u : 0) & ~(n % 11 < 4 ? 0x0010u : 0) & ~(n / 30 == 1 ? 0x0008u : 0);
  state->analog = 0;
  return 1;
}

// A fresh session of the sample game, headless, with `start` run once it is set up (where
// the mod plan was activated; the next session's activation resets it) and, when given,
// `vblank` in place of the plugins' VBlank work.
void boot_and_run(uint64_t frames, const std::function<void()> &start, void (*vblank)() = nullptr) {
  static CPUState cpu;
  launch_set_headless(true);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  start();
  if (vblank) {
    GpuModHooks hooks = {};
    hooks.on_vblank = vblank;
    gpu_set_mod_hooks(&hooks);
  }
  g_run.sequence = 0;
  EXPECT_EQ(headless_run_frames(&cpu, frames), frames);
  gpu_set_mod_hooks(nullptr);
  session_release_cpu();
  launch_set_headless(false);
}

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write_lines(const std::string &path, const std::vector<std::string> &lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string &line : lines) out << line << "\n";
}

// Replays the recording at `path` on a fresh boot whose plan the replay switch enables;
// what the diagnostics printed.
std::string replay(const std::string &path, uint64_t frames) {
  ScopedSwitch named(PSX_SW_DIAGNOSTIC_REPLAY, path.c_str());
  testing::internal::CaptureStderr();
  boot_and_run(frames, [] { EXPECT_TRUE(playtest_replay_mode()); });
  return testing::internal::GetCapturedStderr();
}

class PlaytestReplayRun : public testing::Test {
 protected:
  // One recording of the sample game for every test here.
  static void SetUpTestSuite() {
    dir = new TempDir();
    // The location file goes into the mods folder.
    PSXVarnV4::mod_runtime_initialize(std::string(dir->path()) + "/mods", "", 0, "", nullptr);
    psx_playtest_diagnostic::Writer<4096, 16> writer;
    writer.open(dir->file("inputs.csv"),
                psx_playtest_diagnostic::input_header(psx_playtest_diagnostic::execution_identity(),
                                                      psx_playtest_diagnostic::plan_identity(),
                                                      psx_playtest_diagnostic::build_identity()),
                std::string(psx_playtest_diagnostic::kInputRowPrefix));
    ASSERT_TRUE(writer.is_open);
    g_run.writer = &writer;
    g_presses = 0;
    boot_and_run(kFrames, [] { psx_mod_set_controller_source(0, scripted_pad); }, record_vblank);
    psx_mod_set_controller_source(0, nullptr);
    g_run.writer = nullptr;
    writer.close();
    ASSERT_EQ(writer.status.load(), 0);
  }
  static void TearDownTestSuite() {
    PSXVarnV4::mod_runtime_initialize({}, "", 0, "", nullptr);
    delete dir;
    dir = nullptr;
  }
  static TempDir *dir;
};
TempDir *PlaytestReplayRun::dir = nullptr;

TEST_F(PlaytestReplayRun, RecordedSessionReplaysWithEveryInputVerified) {
  const std::vector<std::string> lines = lines_of(dir->file("inputs.csv"));
  ASSERT_EQ(lines.size(), 4 + kFrames);
  // The recording saw the presses: Cross, Triangle and Start, each at its frames.
  std::string buttons;
  for (size_t i = 4; i < lines.size(); i++) {
    InputRow row;
    ASSERT_TRUE(psx_playtest_diagnostic::parse_input_row(lines[i], &row, nullptr)) << lines[i];
    EXPECT_EQ(row[0], (int64_t)(i - 4));
    buttons += row[1] == 0xFFFF ? '-' : 'x';
  }
  EXPECT_NE(buttons.find("-x"), std::string::npos) << buttons;

  const std::string said = replay(dir->file("inputs.csv"), kFrames + 10);
  EXPECT_EQ(said.find("psxvarn.diagnostics: offline input replay started\n"), 0u) << said;
  EXPECT_NE(said.find("psxvarn.diagnostics: input replay complete (90 inputs verified)\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("divergence"), std::string::npos) << said;
  EXPECT_FALSE(playtest_replay_failed());
  EXPECT_EQ(mod_controller_source_present(0), 0);  // the game went back to live input
}

TEST_F(PlaytestReplayRun, AnEditedRecordingDivergesAtTheEditedFrame) {
  const std::vector<std::string> recorded = lines_of(dir->file("inputs.csv"));
  constexpr size_t kEdited = 40;  // sequence 40 is line 4 + 40
  auto with_row = [&](const std::function<void(InputRow &)> &edit) {
    std::vector<std::string> lines = recorded;
    InputRow row;
    EXPECT_TRUE(psx_playtest_diagnostic::parse_input_row(lines[4 + kEdited], &row, nullptr));
    edit(row);
    std::string text(psx_playtest_diagnostic::kInputRowPrefix);
    for (size_t i = 0; i < row.size(); i++) text += (i ? "," : "") + std::to_string(row[i]);
    lines[4 + kEdited] = text;
    return lines;
  };
  std::vector<std::string> dropped = recorded;
  dropped.erase(dropped.begin() + 4 + kEdited);
  struct Case {
    const char *what;
    std::vector<std::string> lines;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"pad 2 pressed where no pad 2 is plugged", with_row([](InputRow &r) { r[2] = 0xBFFF; }),
       "P2 buttons expected 49151 got 65535 (input boundary mismatch)"},
      {"the guest's RAM differs", with_row([](InputRow &r) { r[13] ^= 1; }), "RAM digest expected "},
      {"a frame's row missing", dropped, "sequence expected 41 got 40 (input boundary mismatch)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir->file("edited.csv");
    write_lines(path, c.lines);
    const std::string said = replay(path, kFrames);
    EXPECT_NE(said.find("psxvarn.diagnostics: first divergence at sequence 40: " + c.text), std::string::npos)
        << said;
    EXPECT_NE(said.find("psxvarn.diagnostics: replay stopped at sequence 40: first divergence\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("replay complete"), std::string::npos) << said;
    EXPECT_EQ(mod_controller_source_present(0), 0);
  }
  // Pad 1 edited: the guest is presented the edited buttons at that very frame (the sample
  // game does not read its pad, so nothing else changes).
  const std::string path = dir->file("edited.csv");
  write_lines(path, with_row([](InputRow &r) { r[1] ^= 0x0020; }));
  EXPECT_NE(replay(path, kFrames).find("psxvarn.diagnostics: input replay complete (90 inputs verified)\n"),
            std::string::npos);
}

TEST_F(PlaytestReplayRun, AMalformedRowStopsTheReplayAtItsLine) {
  std::vector<std::string> lines = lines_of(dir->file("inputs.csv"));
  lines[4 + 25] += ",0";  // 17 values
  const std::string path = dir->file("malformed.csv");
  write_lines(path, lines);
  const std::string said = replay(path, kFrames);
  EXPECT_NE(said.find("psxvarn.diagnostics: malformed input row at line 30: text after the 16 values"),
            std::string::npos)
      << said;
  // Row 24 was verified; reading row 25 after it failed.
  EXPECT_NE(said.find("psxvarn.diagnostics: replay stopped at sequence 24: malformed input row\n"), std::string::npos)
      << said;
}

// Sessions of the sample game with the diagnostics plan and save-state slots in one
// folder: the recording's, then each replay's.
class PlaytestBaselineRun : public HeadlessSampleTest {
 protected:
  void TearDown() override {
    savestate_input_guard_set_clock(nullptr);
    HeadlessSampleTest::TearDown();
  }

  void boot() { ASSERT_TRUE(boot_headless(true)); }
  void run(uint64_t frames) { ASSERT_EQ(headless_run_frames(&cpu, frames), frames); }
  void save(int slot) {
    ASSERT_EQ(savestate_request_save(slot), 1);
    for (int i = 0; i < 200 && savestate_pending(); i++) headless_run_frames(&cpu, 1);
    ASSERT_EQ(savestate_slot_exists(slot), 1);
  }
  void load(int slot) {
    ASSERT_EQ(savestate_request_load(slot), 1);
    bool loaded = false;
    for (int i = 0; i < 200 && !loaded; i++) {
      headless_run_frames(&cpu, 1);
      loaded = savestate_take_load_completed();
    }
    ASSERT_TRUE(loaded);
  }
  void end() {
    mod_runtime_activate_plugins({});
    session_release_cpu();
  }

  // Records a session that saves slots 3 and 4, loads slot 3 and plays on with the pad
  // pressed: the second segment's folder (its baseline is slot 3's image).
  std::filesystem::path record() {
    {
      ScopedSwitch on(PSX_SW_PLAYTEST_DIAGNOSTICS, "1");
      boot();
    }
    testing::internal::CaptureStderr();
    run(30);
    save(3);
    run(10);
    save(4);
    load(3);
    g_presses = 0;
    psx_mod_set_controller_source(0, scripted_pad);
    run(40);
    psx_mod_set_controller_source(0, nullptr);
    end();
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::filesystem::path> made;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("saves/diagnostics"))) made.push_back(e.path());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made.size(), 2u) << said;
    return made.size() == 2 ? made[1] : std::filesystem::path();
  }

  // Boots a replay of `folder` that requires its baseline, and loads `slot` after a
  // while; what the diagnostics printed.
  std::string replay_from(const std::filesystem::path &folder, int slot) {
    ScopedSwitch named(PSX_SW_DIAGNOSTIC_REPLAY, (folder / "inputs.csv").c_str());
    ScopedSwitch baseline(PSX_SW_DIAGNOSTIC_BASELINE, (folder / "baseline.pst").c_str());
    testing::internal::CaptureStderr();
    boot();
    run(40);  // the game runs by then
    EXPECT_TRUE(playtest_replay_waiting_for_baseline());
    load(slot);
    run(60);
    end();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(PlaytestBaselineRun, OnlyTheIdenticalImageStartsTheReplay) {
  const std::filesystem::path folder = record();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(std::filesystem::exists(folder / "baseline.pst"));
  const size_t rows = lines_of((folder / "inputs.csv").string()).size() - 4;
  ASSERT_GE(rows, 30u);

  const std::string other = replay_from(folder, 4);
  EXPECT_NE(other.find("psxvarn.diagnostics: replay stopped at sequence 0: restored image does not match required "
                       "diagnostic baseline\n"),
            std::string::npos)
      << other;
  EXPECT_EQ(other.find("replay started"), std::string::npos) << other;

  const std::string same = replay_from(folder, 3);
  EXPECT_TRUE(appear_in_order(same, {"psxvarn.diagnostics: replay baseline restored\n",
                                     "psxvarn.diagnostics: offline input replay started\n",
                                     "psxvarn.diagnostics: input replay complete (" + std::to_string(rows) +
                                         " inputs verified)\n"}))
      << same;
  EXPECT_EQ(same.find("divergence"), std::string::npos) << same;
}

// The guard that keeps buttons held for a load from reaching the game runs on the host's
// clock. The recording's rows hold the pad as the guest saw it, guard included; a replay
// that guarded them again would see as many neutral frames as the host took for the
// guard's window. Here the guard lapses at once while recording and never while replaying.
uint64_t g_guard_ms = 0;
uint64_t racing_clock() { return g_guard_ms += 1000; }
uint64_t stopped_clock() { return 1000; }

TEST_F(PlaytestBaselineRun, TheReplayedPadIsNotGuardedAgainAfterTheBaselineLoad) {
  savestate_input_guard_set_clock(racing_clock);
  const std::filesystem::path folder = record();
  ASSERT_FALSE(folder.empty());
  const std::vector<std::string> lines = lines_of((folder / "inputs.csv").string());
  ASSERT_GE(lines.size(), 4u + 30u);
  bool pressed = false;
  for (size_t i = 4; i < lines.size(); i++) {
    InputRow row;
    ASSERT_TRUE(psx_playtest_diagnostic::parse_input_row(lines[i], &row, nullptr)) << lines[i];
    pressed = pressed || row[1] != 0xFFFF;
  }
  ASSERT_TRUE(pressed);  // the recording saw the presses right after its load

  savestate_input_guard_set_clock(stopped_clock);
  const std::string same = replay_from(folder, 3);
  EXPECT_NE(same.find("psxvarn.diagnostics: input replay complete (" + std::to_string(lines.size() - 4) +
                      " inputs verified)\n"),
            std::string::npos)
      << same;
  EXPECT_EQ(same.find("divergence"), std::string::npos) << same;
}

}  // namespace
