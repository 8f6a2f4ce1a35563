// The playtest replay on its own: the recording's header against this build, rows read
// strictly (and refused with their line), the column-by-column comparison and its
// texts, the controller sources it installs and removes, and the required baseline.
// The VBlank rows are handed in here; the sample game drives it in the frontend's tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/debug/playtest_replay.h"
#include "runtime/debug/playtest_row.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/mods/mod_runtime.h"
#include "tests/support/test_support.h"

namespace {

using psx_playtest_diagnostic::InputRow;

// The identities of the running build in these tests. recording() writes them by default and
// activate() passes them in, so a header matches unless a test alters it on purpose.
const PlaytestIdentities kIds = {"e0", "plan-a", "build-b"};

// The controller source calls the replay makes, and the source it left for player 0.
struct SourceLog {
  // Calls in order as short texts such as "set 0", "remove 1" or "connected 0=1", so a test can
  // compare the whole sequence at once.
  std::vector<std::string> calls;
  // Null once the source is removed. While it is set, a test can call it directly, in place of the
  // pad code.
  RODAdoControllerSourceFn first = nullptr;
} g_sources;

// Returns 1 for player 0 and 0 for player 1. The tests still expect "remove 1" at the end, so the
// clean-up must not depend on the result of the installation.
int record_source(uint32_t player, RODAdoControllerSourceFn fn) {
  g_sources.calls.push_back((fn ? "set " : "remove ") + std::to_string(player));
  if (player == 0) g_sources.first = fn;
  return player == 0;
}
int record_connected(uint32_t player, uint32_t connected) {
  g_sources.calls.push_back("connected " + std::to_string(player) + "=" + std::to_string(connected));
  return player == 0;
}
const PlaytestReplayHooks kHooks = {record_source, record_connected};

// Looks a counter up by name in a snapshot of at most 128 entries; the loop is bounded by both the
// returned count and the array size. A name that is not there gives 0, so callers take differences
// around the step they test.
uint64_t counter(const char *name) {
  const char *names[128];
  uint64_t values[128], frames[128], overflow = 0;
  const int n = psx_mod_counters_snapshot(names, values, frames, 128, &overflow);
  for (int i = 0; i < n && i < 128; i++)
    if (std::string(names[i]) == name) return values[i];
  return 0;
}

// A quiet frame: both pads released and connected as the sample machine has them.
InputRow row_at(uint32_t sequence, int64_t digest = 0x1234) {
  // Columns in order: sequence, both button words, five analog values for each pad, RAM digest,
  // both connected flags. The tests change columns by index, for example 1 for P1 buttons, 6 for
  // P1 rx and 13 for the digest. The default digest 0x1234 appears as 4660 in texts.
  return InputRow{sequence, 0xFFFF, 0xFFFF, 0, 128, 128, 128, 128, 0, 128, 128, 128, 128, digest, 1, 0};
}

// Writes a row the way a recording holds it: "N ", the values separated by commas, and a line
// feed. The line feed matters, since a row without it is not used.
std::string row_line(const InputRow &row) {
  std::string text = "N ";
  for (size_t i = 0; i < row.size(); i++) text += (i ? "," : "") + std::to_string(row[i]);
  return text + "\n";
}

// The replay keeps its state for the whole process, so it is reset on both sides of a test. The
// helpers return what was printed to stderr, because the exact messages are part of what is
// tested.
class PlaytestReplay : public testing::Test {
 protected:
  void SetUp() override {
    playtest_replay_reset();
    playtest_replay_set_hooks(&kHooks);
    // Cleared last, so that calls made by the reset or the hook change do not count as the test's
    // own.
    g_sources = {};
  }
  void TearDown() override {
    // Reset while the recording hooks are still in place, so a source left installed by the test
    // is dealt with through them.
    playtest_replay_reset();
    playtest_replay_set_hooks(nullptr);
  }

  std::string write(const std::string &name, const std::string &text) {
    const std::string path = dir.file(name);
    // Binary mode keeps line ends exactly as given, which the tests with carriage returns need.
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A FIFO with no writer: opening it for reading the usual way would wait for ever.
  std::string fifo(const std::string &name) {
    const std::string path = dir.file(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // The same file name is used on every call, so a second recording in one test overwrites the
  // first.
  std::string recording(const std::vector<InputRow> &rows, const PlaytestIdentities &ids = kIds) {
    std::string text = psx_playtest_diagnostic::input_header(ids.execution, ids.plan, ids.build);
    for (const InputRow &r : rows) text += row_line(r);
    return write("inputs.csv", text);
  }

  // Activation in replay mode with these paths; what it printed.
  std::string activate(const std::string &replay, const std::string &baseline = "") {
    // Both switches are set for the length of this call only. Steps and restores that follow have
    // to work from what configure and activate took in.
    ScopedSwitch r(PSX_SW_DIAGNOSTIC_REPLAY, replay.c_str());
    ScopedSwitch b(PSX_SW_DIAGNOSTIC_BASELINE, baseline.c_str());
    testing::internal::CaptureStderr();
    // An EXPECT and not an ASSERT: a fatal assertion returns without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(playtest_replay_configure());
    activated = playtest_replay_activate(kIds, 0);
    return testing::internal::GetCapturedStderr();
  }
  // The replay's VBlank steps over these sampled rows; what they printed.
  std::string steps(const std::vector<InputRow> &sampled) {
    testing::internal::CaptureStderr();
    // The row's own first column doubles as the sequence handed to the step. A test that needs the
    // two to differ has to call the step itself.
    for (const InputRow &r : sampled) playtest_replay_step(r, (uint32_t)r[0]);
    return testing::internal::GetCapturedStderr();
  }
  std::string restored(const std::vector<uint8_t> &image, bool started) {
    testing::internal::CaptureStderr();
    // The sequence passed is fixed at 0, so stop messages caused by a restore read "sequence 0"
    // even after some steps have run.
    playtest_replay_restored(image, started, 0);
    return testing::internal::GetCapturedStderr();
  }

  TempDir dir;
  bool activated = false;
};

TEST_F(PlaytestReplay, NothingNamedMeansRecordMode) {
  ScopedSwitch r(PSX_SW_DIAGNOSTIC_REPLAY, nullptr);
  EXPECT_FALSE(playtest_replay_configure());
  EXPECT_FALSE(playtest_replay_mode());
}

// Feeds the recorded rows back unchanged, so nothing can diverge. The third step already completes
// the replay; no further VBlank is needed to find the end of the file.
TEST_F(PlaytestReplay, EveryRowVerifiedThenLiveInputAgain) {
  const uint64_t replayed = counter("psxvarn.diagnostics.replayed-inputs");
  const uint64_t complete = counter("psxvarn.diagnostics.replay-complete");
  // The middle row has a digest of its own, 77, so the comparison has to use the digest of the
  // current row.
  std::vector<InputRow> rows = {row_at(0), row_at(1, 77), row_at(2)};
  rows[1][1] = 0xFFBF;  // Cross held in the second frame
  const std::string out = activate(recording(rows));
  EXPECT_TRUE(activated);
  EXPECT_EQ(out, "psxvarn.diagnostics: offline input replay started\n");
  EXPECT_EQ(g_sources.calls, (std::vector<std::string>{"set 0", "set 1"}));
  EXPECT_TRUE(playtest_replay_replaying());

  EXPECT_EQ(steps(rows), "psxvarn.diagnostics: input replay complete (3 inputs verified)\n");
  EXPECT_FALSE(playtest_replay_replaying());
  EXPECT_FALSE(playtest_replay_failed());
  // Completion hands the pads back to live input: both sources are removed, in the order in which
  // they were installed.
  EXPECT_EQ(g_sources.calls, (std::vector<std::string>{"set 0", "set 1", "remove 0", "remove 1"}));
  EXPECT_EQ(counter("psxvarn.diagnostics.replayed-inputs") - replayed, 3u);
  EXPECT_EQ(counter("psxvarn.diagnostics.replay-complete") - complete, 1u);
  // Complete: a later state load neither restarts nor fails it.
  EXPECT_EQ(restored({1, 2, 3}, true), "");
  EXPECT_FALSE(playtest_replay_failed());
}

// Shows the timing between source and step: the source gives the row for the coming frame, and the
// step that checks this row moves on to the next one.
TEST_F(PlaytestReplay, SourceDeliversTheRowTheNextFrameReads) {
  std::vector<InputRow> rows = {row_at(0), row_at(1)};
  rows[1][1] = 0xFFEF;  // Triangle
  rows[1][3] = 1;       // analog, sticks off centre
  // Four different axis values, none at the centre of 128; they add up to the 100 checked below.
  rows[1][4] = 10, rows[1][5] = 20, rows[1][6] = 30, rows[1][7] = 40;
  activate(recording(rows));
  // A copy is kept because the log's pointer becomes null on completion, and the function is
  // called once more after that.
  const RODAdoControllerSourceFn source = g_sources.first;
  ASSERT_NE(source, nullptr);
  RODAdoControllerState st = {28, 0xFFFF, 128, 128, 128, 128, 1};
  ASSERT_EQ(source(0, &st), 1);  // the first row, before any VBlank
  EXPECT_EQ(st.buttons, 0xFFFFu);
  EXPECT_EQ(st.analog, 0u);
  // Row 0 agrees with the sample, so row 1 becomes current and the next source call has to deliver
  // it.
  steps({rows[0]});
  ASSERT_EQ(source(0, &st), 1);
  EXPECT_EQ(st.buttons, 0xFFEFu);
  EXPECT_EQ(st.analog, 1u);
  EXPECT_EQ(st.lx + st.ly + st.rx + st.ry, 100u);
  // The connected flag does not travel in the buttons or sticks but through its own hook; 1 is the
  // value of that column in the row.
  EXPECT_EQ(g_sources.calls.back(), "connected 0=1");
  steps({rows[1]});
  EXPECT_EQ(g_sources.first, nullptr);  // complete: the source is gone, and gives nothing
  EXPECT_EQ(source(0, &st), 0);
}

TEST_F(PlaytestReplay, WindowsLineEndsAreAccepted) {
  std::string text = psx_playtest_diagnostic::input_header("e0", "plan-a", "build-b");
  // Inserting the carriage return at n pushes the line feed to n + 1, so the search goes on at n +
  // 2. Going on any earlier would find the same line feed again and never finish.
  for (size_t i = 0, n; (n = text.find('\n', i)) != std::string::npos; i = n + 2) text.insert(n, "\r");
  for (uint32_t s = 0; s < 2; s++) {
    std::string line = row_line(row_at(s));
    // Position size - 1 is just before the final line feed, which gives the row the ending "\r\n".
    text += line.insert(line.size() - 1, "\r");
  }
  activate(write("inputs.csv", text));
  EXPECT_EQ(steps({row_at(0), row_at(1)}), "psxvarn.diagnostics: input replay complete (2 inputs verified)\n");
}

// A recording that was cut off can end in the middle of a row, and a shortened last number would
// still look like a number. The missing line feed therefore rules the row out, quietly: the replay
// completes with one input.
TEST_F(PlaytestReplay, ALastRowWithoutLineFeedIsNotUsed) {
  std::string text = psx_playtest_diagnostic::input_header("e0", "plan-a", "build-b") + row_line(row_at(0));
  std::string cut = row_line(row_at(1));
  // Only the line feed goes; the values are all still there, so nothing but the ending can be the
  // reason for leaving the row out.
  cut.pop_back();
  activate(write("inputs.csv", text + cut));
  EXPECT_EQ(steps({row_at(0)}), "psxvarn.diagnostics: input replay complete (1 inputs verified)\n");
}

// In the flags a 1 marks a header line that does not match. The four are judged separately, so one
// message shows everything that differs.
TEST_F(PlaytestReplay, HeaderMustNameThisBuild) {
  struct Case {
    const char *what;
    std::string header;
    const char *flags;
  };
  const std::string good = psx_playtest_diagnostic::input_header("e0", "plan-a", "build-b");
  // In the last case the first line is 5002 characters long and the other three are intact. It
  // must count as one bad line: if its excess spilled over into the following lines, the other
  // flags would turn to 1 as well.
  const std::vector<Case> cases = {
      {"older format", "# psxvarn-input-v1\n# execution e0\n# plan plan-a\n# build build-b\n", "format=1 execution=0 plan=0 build=0"},
      {"other plan", psx_playtest_diagnostic::input_header("e0", "plan-z", "build-b"), "format=0 execution=0 plan=1 build=0"},
      {"other build and execution", psx_playtest_diagnostic::input_header("e1", "plan-a", "b"), "format=0 execution=1 plan=0 build=1"},
      {"a header line far too long", "# " + std::string(5000, 'x') + good.substr(good.find('\n')), "format=1 execution=0 plan=0 build=0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A failure stays until a reset, so without this the second case would start out as already
    // failed.
    playtest_replay_reset();
    g_sources = {};
    const uint64_t failed = counter("psxvarn.diagnostics.replay-failed");
    const std::string out = activate(write("inputs.csv", c.header + row_line(row_at(0))));
    EXPECT_FALSE(activated);
    EXPECT_EQ(out, std::string("psxvarn.diagnostics: replay header mismatches: ") + c.flags +
                       "\npsxvarn.diagnostics: active plan plan-a\n"
                       "psxvarn.diagnostics: replay stopped at sequence 0: recording version/build/mod settings do "
                       "not match\n");
    EXPECT_TRUE(playtest_replay_failed());
    EXPECT_EQ(counter("psxvarn.diagnostics.replay-failed") - failed, 1u);
    // The sources went in before the header was read and come out with the failure.
    EXPECT_EQ(g_sources.calls, (std::vector<std::string>{"set 0", "set 1", "remove 0", "remove 1"}));
  }
}

// A header that is short or cannot be read has its own message, separate from one that is complete
// but does not match. A folder and a FIFO count as unreadable too, and the FIFO must not make the
// open wait.
TEST_F(PlaytestReplay, IncompleteHeadersAndEmptyRecordings) {
  const std::string good = psx_playtest_diagnostic::input_header("e0", "plan-a", "build-b");
  struct Case {
    const char *what;
    std::string path;
    const char *reason;
  };
  // The first case drops the whole build line; the second keeps its text and drops only its line
  // feed, which makes it incomplete as well. The last has a good header with nothing after it, and
  // that is an error, not a replay completed with 0 inputs.
  const std::vector<Case> cases = {
      {"three lines", write("three.csv", good.substr(0, good.rfind("# build"))), "recording header is incomplete"},
      {"fourth line cut", write("cut.csv", good.substr(0, good.size() - 1)), "recording header is incomplete"},
      {"no such file", dir.file("missing.csv"), "recording header is incomplete"},
      {"a folder", dir.path(), "recording header is incomplete"},
      {"a FIFO nobody writes to", fifo("recording.fifo"), "recording header is incomplete"},
      {"no rows", write("empty.csv", good), "recording has no input rows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    playtest_replay_reset();
    EXPECT_EQ(activate(c.path), std::string("psxvarn.diagnostics: replay stopped at sequence 0: ") + c.reason + "\n");
    EXPECT_TRUE(playtest_replay_failed());
    EXPECT_FALSE(playtest_replay_replaying());
  }
}

TEST_F(PlaytestReplay, MalformedRowsAreRefusedWithTheirLine) {
  const std::string good = "N 1,65535,65535,0,128,128,128,128,0,128,128,128,128,4660,1,0";
  // Ties the hand-written line to the row writer, so that the variants below are refused for the
  // named defect and not because the base line is out of date.
  ASSERT_EQ(good + "\n", row_line(row_at(1)));
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"15 values", "N 1,65535,65535,0,128,128,128,128,0,128,128,128,128,4660,1"},
      {"17 values", good + ",0"},
      {"a button word of 65536", "N 1,65536,65535,0,128,128,128,128,0,128,128,128,128,4660,1,0"},
      {"a negative stick", "N 1,65535,65535,0,-1,128,128,128,0,128,128,128,128,4660,1,0"},
      {"no row prefix", good.substr(2)},
      {"text after the values", good + " x"},
      {"an empty line", ""},
      {"a line far too long", "N " + std::string(5000, '1')},
  };
  for (const auto &[what, line] : cases) {
    SCOPED_TRACE(what);
    playtest_replay_reset();
    // The bad line stands between two good rows. The replay has to stop there and not skip ahead
    // to the good row behind it.
    activate(write("inputs.csv", psx_playtest_diagnostic::input_header("e0", "plan-a", "build-b") +
                                     row_line(row_at(0)) + line + "\n" + good + "\n"));
    // Activation succeeds since the first row is good; the bad one comes up only when the step for
    // row 0 moves on. That is why the stop is reported at sequence 0.
    ASSERT_TRUE(playtest_replay_replaying());
    const std::string out = steps({row_at(0)});
    // The header is lines 1-4 and the first row line 5: the refused row is line 6.
    EXPECT_EQ(out.find("psxvarn.diagnostics: malformed input row at line 6: "), 0u) << out;
    // The line of over 5000 characters is left out here, as its full text is not expected in the
    // message. For the empty line the search is for a bare pair of quotes.
    if (line.size() < 100) {
      EXPECT_NE(out.find("\"" + line + "\""), std::string::npos) << out;
    }
    EXPECT_NE(out.find("\npsxvarn.diagnostics: replay stopped at sequence 0: malformed input row\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(playtest_replay_failed());
  }
}

// One report per divergence, naming the first differing column. Input columns are compared before
// the digest, since a different input would explain a different memory state and not the other way
// round.
TEST_F(PlaytestReplay, FirstDivergenceNamesItsColumn) {
  struct Case {
    const char *what;
    // Pairs of column index and new value. The case with two changes lists the digest first and
    // still expects the button, so the order of this list has no influence on the report.
    std::vector<std::pair<size_t, int64_t>> changes;  // the sampled row differs here
    const char *text;
  };
  const std::vector<Case> cases = {
      {"a button", {{1, 0xFFFE}}, "P1 buttons expected 65535 got 65534 (input boundary mismatch)"},
      {"the second pad", {{2, 0}}, "P2 buttons expected 65535 got 0 (input boundary mismatch)"},
      {"a stick", {{6, 255}}, "P1 rx expected 128 got 255 (input boundary mismatch)"},
      {"the RAM digest", {{13, 99}},
       "RAM digest expected 4660 got 99 (guest state diverged; replay is not a successful reproduction)"},
      {"button and digest: the button first", {{13, 99}, {1, 0xFFF7}},
       "P1 buttons expected 65535 got 65527 (input boundary mismatch)"},
      {"the sequence", {{0, 5}}, "sequence expected 1 got 5 (input boundary mismatch)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    playtest_replay_reset();
    activate(recording({row_at(0), row_at(1), row_at(2)}));
    // Starts as an exact copy of the expected row 1, so just the listed columns can differ.
    InputRow sampled = row_at(1);
    for (auto [column, value] : c.changes) sampled[column] = value;
    const uint64_t failed = counter("psxvarn.diagnostics.replay-failed");
    EXPECT_EQ(steps({row_at(0)}), "");
    testing::internal::CaptureStderr();
    // Called directly because the sequence has to be 1 in each case. steps() would take it from
    // the row, and the case with a changed sequence column would then be reported at 5.
    playtest_replay_step(sampled, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("psxvarn.diagnostics: first divergence at sequence 1: ") + c.text +
                  "\npsxvarn.diagnostics: replay stopped at sequence 1: first divergence\n");
    EXPECT_TRUE(playtest_replay_failed());
    EXPECT_EQ(counter("psxvarn.diagnostics.replay-failed") - failed, 1u);
    // Failed: the plugin stays idle, whatever follows.
    EXPECT_EQ(steps({row_at(2)}), "");
    EXPECT_EQ(restored({1}, true), "");
  }
}

// The baseline is checked before anything is installed, so a failure here makes no source calls at
// all. The header test differs: there the sources go in first and have to come out again.
TEST_F(PlaytestReplay, UnusableBaselinesStopActivation) {
  const std::string rec = recording({row_at(0)});
  const std::string empty = write("empty.pst", "");
  const std::string huge = dir.file("huge.pst");
  {
    std::ofstream(huge, std::ios::binary) << 'x';
    // Extends the one-byte file to 67108865 bytes, one more than 64 MiB. The added part is a hole
    // on most file systems, so the test does not really write that much.
    ASSERT_EQ(truncate(huge.c_str(), (64 << 20) + 1), 0);
  }
  const std::string limit = dir.file("limit.pst");
  {
    std::ofstream(limit, std::ios::binary) << 'x';
    // Exactly 67108864 bytes, the largest size that is still accepted. Together with the file
    // above it pins the limit to the byte.
    ASSERT_EQ(truncate(limit.c_str(), 64 << 20), 0);
  }
  for (const std::string &path : {empty, huge, dir.file("missing.pst"), dir.path(), fifo("baseline.fifo")}) {
    SCOPED_TRACE(path);
    playtest_replay_reset();
    g_sources = {};
    EXPECT_EQ(activate(rec, path),
              "psxvarn.diagnostics: replay stopped at sequence 0: required diagnostic baseline is unavailable\n");
    EXPECT_FALSE(activated);
    EXPECT_TRUE(g_sources.calls.empty());  // no sources without a baseline
  }
  playtest_replay_reset();
  // Nothing is printed, because the start message comes only once the baseline has been restored.
  EXPECT_EQ(activate(rec, limit), "");  // 64 MiB exactly is a baseline; the replay waits for it
  EXPECT_TRUE(activated);
  EXPECT_TRUE(playtest_replay_waiting_for_baseline());
}

// A replay with a baseline waits after activation and starts when the restored image equals the
// file byte for byte. Any other image fails it, and so does a further load once it is running.
TEST_F(PlaytestReplay, BaselineMustBeRestoredExactly) {
  std::vector<InputRow> rows = {row_at(0), row_at(1)};
  rows[0][1] = 0xBFFF;  // Cross held from the restored frame on
  const std::string rec = recording(rows);
  const std::string baseline = write("baseline.pst", "BXSP image");
  // The same ten bytes as the text written to the file above. The refused images differ in the
  // last letter, in length, or have no bytes at all.
  const std::vector<uint8_t> image = {'B', 'X', 'S', 'P', ' ', 'i', 'm', 'a', 'g', 'e'};

  // A different image, one byte short, or none at all: refused.
  for (std::vector<uint8_t> other : {std::vector<uint8_t>{'B', 'X', 'S', 'P', ' ', 'i', 'm', 'a', 'g', 'E'},
                                     std::vector<uint8_t>(image.begin(), image.end() - 1), std::vector<uint8_t>{}}) {
    playtest_replay_reset();
    EXPECT_EQ(activate(rec, baseline), "");
    EXPECT_TRUE(playtest_replay_waiting_for_baseline());
    EXPECT_FALSE(playtest_replay_replaying());
    EXPECT_EQ(restored(other, false),
              "psxvarn.diagnostics: replay stopped at sequence 0: restored image does not match required "
              "diagnostic baseline\n");
    EXPECT_TRUE(playtest_replay_failed());
  }

  // The identical image starts the replay and puts the first row into the pad at once.
  playtest_replay_reset();
  activate(rec, baseline);
  // Releases the pad first, so the 0xBFFF read back below can only have come from the restore.
  sio_set_pad_state_slot(0, 0xFFFF);
  EXPECT_EQ(restored(image, false),
            "psxvarn.diagnostics: replay baseline restored\npsxvarn.diagnostics: offline input replay started\n");
  EXPECT_FALSE(playtest_replay_waiting_for_baseline());
  EXPECT_TRUE(playtest_replay_replaying());
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
  // This one goes to the real pad state, not to the log, so it is put back to released by hand.
  sio_set_pad_state_slot(0, 0xFFFF);

  // A second load during the replay stops it.
  EXPECT_EQ(steps({rows[0]}), "");
  // The image is the right one and is refused all the same: once the replay runs, a load would
  // move the machine away from the row being compared.
  EXPECT_EQ(restored(image, true),
            "psxvarn.diagnostics: replay stopped at sequence 0: unexpected state load during diagnostic playback\n");
  EXPECT_TRUE(playtest_replay_failed());
}

// With no baseline named the replay starts on activation, so there is no point at which a load is
// expected. Even the first one stops it.
TEST_F(PlaytestReplay, WithoutABaselineAnyStateLoadStopsTheReplay) {
  activate(recording({row_at(0), row_at(1)}));
  EXPECT_FALSE(playtest_replay_waiting_for_baseline());
  EXPECT_EQ(restored({1, 2}, false),
            "psxvarn.diagnostics: replay stopped at sequence 0: restored image does not match required diagnostic "
            "baseline\n");
}

// The failure can be raised from outside before anything was activated. It prints its reason and
// marks the replay as failed, but must not remove sources that it did not put there.
TEST_F(PlaytestReplay, FailRemovesOnlyTheSourcesItInstalled) {
  testing::internal::CaptureStderr();
  playtest_replay_fail("input-only routes require a developer build", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxvarn.diagnostics: replay stopped at sequence 7: input-only routes require a developer build\n");
  EXPECT_TRUE(g_sources.calls.empty());
  EXPECT_TRUE(playtest_replay_failed());
  // The failed state ends with the reset, which is what lets one process run several replays after
  // each other.
  playtest_replay_reset();
  EXPECT_FALSE(playtest_replay_failed());
}

}  // namespace
