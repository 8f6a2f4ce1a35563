// Playtest recording through the diagnostics plugins on a booted bus: the location file
// from activation to the first segment, the session folder's files, incidents and the
// overlay lines, the refusal of input-only routes, an input file that cannot be written,
// a session folder that cannot be made anywhere and the temporary folder standing in for
// the program's, and the privacy scrub of copied settings.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/config/toml_access.h"
#include "runtime/debug/playtest_plugins.h"
#include "runtime/debug/playtest_record.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "tests/debug/debug_fixture.h"
#include "tests/support/disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace psx_playtest_diagnostic;

// What the plugins asked of the host.
struct HostLog {
  // Plain text in call order, so a test can compare whole lists. A notice is stored with its
  // duration, as in "Playtest incident 1 marked for 2000".
  std::vector<std::string> notices, line1, line2, shots;
} g_host;

// The hooks are plain function pointers, so the lambdas capture nothing and write to the global
// log. The two struct hooks fill in fixed numbers that the first test looks for again in the
// telemetry columns, such as 7, 2, 5, 1 from column 9 on.
const PlaytestHostHooks kTestHost = {
    [](const char *text, int ms) { g_host.notices.push_back(std::string(text) + " for " + std::to_string(ms)); },
    [](const char *a, const char *b) {
      // A null line is how the overlay is cleared. It is logged as "(none)" because building a
      // std::string from a null pointer is undefined, and because the clearing calls have to show
      // up in the count.
      g_host.line1.push_back(a ? a : "(none)");
      g_host.line2.push_back(b ? b : "(none)");
      return 1;
    },
    [](const char *path) {
      // Reports success without creating an image. The tests can therefore check the path that was
      // asked for, but no PNG appears in the session folder.
      g_host.shots.push_back(path);
      return 1;
    },
    nullptr,
    [](PlaytestRenderPasses *out) {
      *out = {7, 2, 5, 1, 1};
    },
    [](PlaytestVideoConfig *out) {
      *out = {2, 960, 16, 9, 1};
    }};

// Pad words are active low: a pressed button is a 0 bit. Clearing bits 1, 2, 3 and 14 of 0xFFFF
// gives 0xBFF1, which is both stick buttons, Start and Cross. The two stick buttons together are
// the incident mark.
constexpr uint16_t kSticksStartCross = (uint16_t) ~((1u << 1) | (1u << 2) | (1u << 3) | (1u << 14));

// Boots the debug bus with a pad in slot 0 and roots the mod runtime in a temporary folder, so
// that the location file, settings and sessions land there. Pads, hooks, plugins and TMPDIR are
// process-wide, so whatever a test changes has to be undone in TearDown.
class PlaytestRecord : public DebugTest {
 protected:
  TempDir dir;
  std::string saved_tmpdir;
  // Tells a TMPDIR that was unset from one that was set but empty; saved_tmpdir alone would look
  // the same for both.
  bool had_tmpdir = false;

  void SetUp() override {
    DebugTest::SetUp();
    sio_init();
    sio_set_pad_connected(0, 1);
    // The log is a global that outlives the fixture object, so entries from the previous test
    // would otherwise be counted here.
    g_host = HostLog();
    playtest_set_host_hooks(&kTestHost);
    // The program's files are expected beside this mods folder: diagnostics-location.txt and
    // saves/diagnostics in the same parent.
    PSXVarnV4::mod_runtime_initialize(fs::path(dir.path()) / "mods", "", 0, "", nullptr);
    // The comma joins both assignments under the one if. The text is copied because a later setenv
    // may invalidate the pointer that getenv returned.
    if (const char *t = std::getenv("TMPDIR")) had_tmpdir = true, saved_tmpdir = t;
  }
  void TearDown() override {
    // Deactivating comes first: it closes an open segment while the host hooks and the temporary
    // folder still exist. The folder is a member and goes after TearDown has returned.
    mod_runtime_activate_plugins({});
    PSXVarnV4::mod_runtime_initialize({}, "", 0, "", nullptr);
    playtest_set_host_hooks(nullptr);
    // Two tests point TMPDIR elsewhere. Left like that, later tests in this process would look for
    // temporary files in a folder that has been deleted.
    if (had_tmpdir)
      setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
      unsetenv("TMPDIR");
    DebugTest::TearDown();
  }
  std::string location() const { return psx_test_read_text(fs::path(dir.path()) / "diagnostics-location.txt"); }
  fs::path diagnostics() const { return fs::path(dir.path()) / "saves" / "diagnostics"; }
  // Activating replaces the whole plan, so both plugins are named together; a call with an empty
  // list switches both off.
  static void enable() { mod_runtime_activate_plugins({kDiagnosticsPluginId, kOverlayPluginId}); }
};

// Follows one recording through its whole life: activation, six VBlanks with the incident buttons
// held, and the close by a new plan. The files are read after the close, when the segment is
// finished.
TEST_F(PlaytestRecord, ASegmentFromActivationToClose) {
  // Written before activation so that there is a settings file for the session to copy. It holds
  // no home path, so the copy is expected to be identical.
  psx_test_write_file(dir.file("settings.toml"), "[video]\nfullscreen = false\n");
  enable();
  // Activation alone leaves just the waiting text. The recording text checked further down
  // replaces it once frames have run.
  EXPECT_EQ(location(), "Waiting for game frames. Playtest Diagnostics must be enabled.\n");
  sio_set_pad_state_slot(0, kSticksStartCross);
  testing::internal::CaptureStderr();
  // Six VBlanks give sequences 0 to 5, which is why the last overlay line says F5. The pad word is
  // set once before the loop and stays held throughout.
  for (int i = 0; i < 6; i++) mod_runtime_on_vblank();
  // In overlay frame 5 the first line lists the held buttons in bit order.
  ASSERT_EQ(g_host.line1.size(), 3u + 6u) << "cleared at reset and both activations, then one per VBlank";
  EXPECT_EQ(g_host.line1.back(), "P1: L3 R3 St X  F5 REC");
  EXPECT_EQ(g_host.line2.back(), "P2: -  F5 REC");
  mod_runtime_activate_plugins({});  // a new plan closes the segment
  const std::string said = testing::internal::GetCapturedStderr();

  const std::vector<fs::path> made = psx_test_folder_entries(diagnostics());
  ASSERT_EQ(made.size(), 1u);
  const fs::path folder = made[0];
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rest of the name varies between runs and is not checked.
  EXPECT_EQ(folder.filename().string().rfind("session-", 0), 0u);
  EXPECT_NE(said.find("psxvarn.diagnostics: recording " + folder.string() + "\n"), std::string::npos) << said;
  EXPECT_NE(said.find("psxvarn.diagnostics: 5 VBlank rows, game-thread cost mean "), std::string::npos) << said;
  EXPECT_EQ(location(), "Recording: " + fs::absolute(folder).string() +
                            "\nAfter reproducing the bug, quit normally and zip this entire session folder.\n"
                            "Press both stick buttons together to mark an incident.\n"
                            "It includes starting game saves; do not include the game disc or BIOS.\n");

  const std::vector<std::string> inputs = psx_test_lines(psx_test_read_text(folder / "inputs.csv"));
  // Four header lines, then one row for each of the six VBlanks.
  ASSERT_EQ(inputs.size(), 4u + 6u);
  EXPECT_EQ(inputs[0], "# psxvarn-input-v2");
  EXPECT_EQ(inputs[1], "# execution " + execution_identity());
  // The plan of a mods folder without packages: still its own fingerprint.
  EXPECT_EQ(inputs[2], "# plan " + PSXVarnV4::mod_runtime_plan_fingerprint_portable());
  // "# plan " is 7 characters and the fingerprint 64. This catches an empty fingerprint, which the
  // comparison above would accept if both sides were empty.
  EXPECT_EQ(inputs[2].size(), 7u + 64u);
  EXPECT_EQ(inputs[3], "# build " + build_identity());
  for (uint32_t i = 0; i < 6; i++) {
    InputRow row{};
    std::string why;
    // Going through the parser checks the columns by meaning and proves that what the recorder
    // writes can be read back. The assertion stops the test before a half-filled row is examined.
    ASSERT_TRUE(parse_input_row(inputs[4 + i], &row, &why)) << why;
    EXPECT_EQ(row[kColSequence], i);
    EXPECT_EQ(row[kColP1Buttons], kSticksStartCross);
    // Slot 2 is not populated.
    EXPECT_EQ(std::vector<int64_t>(row.begin() + kColP2Buttons, row.begin() + kColP2Buttons + 1),
              std::vector<int64_t>{65535});
    // An empty slot is still written in full: analog flag 0 and four stick axes at their centre,
    // 128.
    EXPECT_EQ(std::vector<int64_t>(row.begin() + kColP2Analog, row.begin() + kColP2Analog + 5),
              (std::vector<int64_t>{0, 128, 128, 128, 128}));
    EXPECT_EQ(row[kColP1Connected], 1);
    EXPECT_EQ(row[kColP2Connected], 0);
  }

  // Held for six frames: one incident, one screenshot request, at the first.
  const std::vector<std::string> telemetry = psx_test_lines(psx_test_read_text(folder / "telemetry.csv"));
  // One line of column names plus one line per VBlank, in step with inputs.csv.
  ASSERT_EQ(telemetry.size(), 1u + 6u);
  // The 45 characters end inside the name of the fourth column, the one read below as cells[3].
  EXPECT_EQ(telemetry[0].substr(0, 45), "sequence,host_elapsed_us,host_interval_us,inc");
  for (size_t i = 1; i < telemetry.size(); i++) {
    std::vector<std::string> cells;
    std::istringstream row(telemetry[i]);
    // getline keeps empty cells in the middle of a line but yields nothing for an empty one at the
    // very end, so the count of 36 also requires the last column to hold a value.
    for (std::string c; std::getline(row, c, ',');) cells.push_back(c);
    ASSERT_EQ(cells.size(), 36u) << telemetry[i];
    EXPECT_EQ(cells[0], std::to_string(i - 1));
    EXPECT_EQ(cells[3], "1") << "the incident count stays at 1";
    // Row i has sequence i - 1. The 1 stands in the row of the frame that marked the incident; the
    // five rows in which the buttons are merely still held have -1.
    EXPECT_EQ(cells[34], i == 1 ? "1" : "-1");
    // The host's render-pass counters and video configuration in their columns.
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 9, cells.begin() + 13),
              (std::vector<std::string>{"7", "2", "5", "1"}));
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 17, cells.begin() + 22),
              (std::vector<std::string>{"2", "960", "16", "9", "1"}));
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 30, cells.begin() + 32), (std::vector<std::string>{"1", "1"}));
  }
  EXPECT_EQ(g_host.shots, std::vector<std::string>{(folder / "incident-1.png").string()});
  EXPECT_EQ(g_host.notices, std::vector<std::string>{"Playtest incident 1 marked for 2000"});

  EXPECT_EQ(psx_test_read_text(folder / "settings.toml"), "[video]\nfullscreen = false\n");
  EXPECT_EQ(psx_test_read_text(folder / "mods-state.toml"), "format_version = 2\n");
  // An empty card slot is recorded by a marker file, so its absence is stated in the session and
  // cannot be mistaken for a copy that went missing.
  for (const char *card : {"card1", "card2"}) {
    EXPECT_TRUE(fs::exists(folder / (std::string(card) + ".absent"))) << "no card in the slot";
    EXPECT_FALSE(fs::exists(folder / (std::string(card) + ".mcd")));
  }
  EXPECT_FALSE(fs::exists(folder / "baseline.pst"));
  const std::string json = psx_test_read_text(folder / "session.json");
  EXPECT_EQ(json.rfind("{\n  \"format_version\": 1,\n  \"input_format\": \"psxvarn-input-v2\",\n", 0), 0u) << json;
  // The closing brace is part of the searched text, so this also fixes build as the last key of
  // the object.
  EXPECT_NE(json.find(",\n  \"build\": \"" + build_identity() + "\"\n}\n"), std::string::npos) << json;
  EXPECT_EQ(json.find("baseline"), std::string::npos);
}

// The player number is zero-based in the call and one-based in the text. 0xFFFF has no bit cleared
// and prints "-"; 0x0000 has all sixteen cleared and lists every name from bit 0 to bit 15.
TEST_F(PlaytestRecord, OverlayLines) {
  struct Case {
    int player;
    uint16_t buttons;
    uint32_t frame;
    const char *line;
  };
  const Case cases[] = {
      {0, 0xFFFF, 0, "P1: -  F0"},
      {0, kSticksStartCross, 5, "P1: L3 R3 St X  F5"},
      {1, 0x0000, 12345, "P2: Se L3 R3 St U R D L L2 R2 L1 R1 T O X []  F12345"},
      {0, (uint16_t) ~(1u << 15), 7, "P1: []  F7"},
  };
  // This loop has to run before enable(): the expected lines carry no status word, and with a
  // recording under way they would end in REC.
  for (const Case &c : cases) EXPECT_EQ(input_line(c.player, c.buttons, c.frame), c.line);
  // The status word follows the diagnostics.
  enable();
  mod_runtime_on_vblank();
  EXPECT_EQ(input_line(0, 0xFFFF, 1), "P1: -  F1 REC");
}

// The switch value "1" stops the plugin before it makes a folder, while another value records as
// usual. The second half also shows that a new activation clears the earlier error.
TEST_F(PlaytestRecord, InputOnlyRoutesAreRefused) {
  {
    ScopedSwitch only(PSX_SW_DIAGNOSTIC_INPUT_ONLY, "1");
    testing::internal::CaptureStderr();
    enable();
    // Three VBlanks against a single expected message: the refusal is remembered and not repeated
    // for each frame.
    for (int i = 0; i < 3; i++) mod_runtime_on_vblank();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvarn.diagnostics: replay stopped at sequence 0: input-only routes require a developer build\n");
    EXPECT_FALSE(fs::exists(diagnostics())) << "nothing is recorded";
    EXPECT_EQ(input_line(0, 0xFFFF, 0), "P1: -  F0 ERROR");
  }
  ScopedSwitch other(PSX_SW_DIAGNOSTIC_INPUT_ONLY, "yes");
  enable();
  mod_runtime_on_vblank();
  EXPECT_EQ(psx_test_folder_entries(diagnostics()).size(), 1u) << "any other value is ignored";
}

// Both candidate places are blocked by ordinary files where folders would be needed: "saves"
// beside the program, and the file that TMPDIR names. A folder cannot be created beneath a file,
// whatever rights the test runs with.
TEST_F(PlaytestRecord, NoSessionFolderAnywhere) {
  psx_test_write_file(dir.file("saves"), "a file where the folder would go");
  psx_test_write_file(dir.file("not-a-folder"), "x");
  setenv("TMPDIR", dir.file("not-a-folder").c_str(), 1);
  // Counters run on across the tests of a process, so the check is on the difference and not on an
  // absolute value.
  const uint64_t failed_before = psx_test_mod_counter("psxvarn.diagnostics.recording-failed");
  enable();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) mod_runtime_on_vblank();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxvarn.diagnostics: recording unavailable: session directory unavailable in application and temporary "
            "directories\n");
  // The location file sits directly in the program's folder, outside the blocked "saves", so the
  // failure can still be reported there.
  EXPECT_EQ(location(), "Recording FAILED: session directory unavailable in application and temporary directories\n");
  EXPECT_EQ(psx_test_mod_counter("psxvarn.diagnostics.recording-failed"), failed_before + 1) << "once, not per VBlank";
  EXPECT_EQ(input_line(0, 0xFFFF, 0), "P1: -  F0 ERROR");
}

TEST_F(PlaytestRecord, AnInputFileThatCannotBeWrittenFailsTheRecording) {
  enable();
  // No file may grow past 128 bytes: the header of inputs.csv cannot be written, while the
  // messages and the location file still can.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit none = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
  // process could not raise it again afterwards. The message is 73 bytes and the location text 47,
  // so both fit under 128.
  none.rlim_cur = 128;
  // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
  // with an error instead, and that error is what the recorder has to notice.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  testing::internal::CaptureStderr();
  mod_runtime_on_vblank();
  // The second VBlank shows that the failure sticks: no second message and, further down, still a
  // single session folder.
  mod_runtime_on_vblank();
  // Limit and signal are restored before anything is checked. No assertion stands between lowering
  // and restoring, so no early return can leave the process limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxvarn.diagnostics: recording unavailable: diagnostic file write failed\n");
  EXPECT_TRUE(recording_failed());
  EXPECT_FALSE(recording_open());
  EXPECT_EQ(input_line(0, 0xFFFF, 0), "P1: -  F0 ERROR");
  EXPECT_EQ(location(), "Recording FAILED: diagnostic file write failed\n");
  const std::vector<fs::path> made = psx_test_folder_entries(diagnostics());
  ASSERT_EQ(made.size(), 1u) << "the folder was made before the file failed";
  // A write may be cut short at the limit, so some bytes can be there. file_size throws if the
  // file is missing, which makes this a check of its existence too.
  EXPECT_LE(fs::file_size(made[0] / "inputs.csv"), 128u);
  EXPECT_FALSE(fs::exists(made[0] / "session.json"));
}

// Blocks only the program's own place, so the session moves to TMPDIR under a folder per game. The
// second half calls the folder choice directly to pin down its order and its failure.
TEST_F(PlaytestRecord, TheTemporaryFolderStandsInForTheProgramsFolder) {
  psx_test_write_file(dir.file("saves"), "a file where the folder would go");
  setenv("TMPDIR", dir.path().c_str(), 1);
  enable();
  mod_runtime_on_vblank();
  mod_runtime_activate_plugins({});
  const std::vector<fs::path> made =
      psx_test_folder_entries(fs::path(dir.path()) / "psxvarn-diagnostics" / "SLUS-90817");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(fs::exists(made[0] / "inputs.csv"));
  EXPECT_TRUE(fs::exists(made[0] / "session.json"));

  // A folder that exists already does not count; the game id is made safe for a name.
  fs::create_directories(fs::path(dir.path()) / "app" / "saves" / "diagnostics" / "s1");
  // "s1" is already taken in the program's folder, so the temporary one is used and created. The
  // space and the slash in the id each become an underscore; a slash left in would add another
  // folder level.
  EXPECT_EQ(psx_playtest_diagnostic_session_directory(fs::path(dir.path()) / "app", "SLUS 908/17", "s1"),
            fs::path(dir.path()) / "psxvarn-diagnostics" / "SLUS_908_17" / "s1");
  // "s2" is free in the program's folder, which comes first. The game id plays no part in that
  // path.
  EXPECT_EQ(psx_playtest_diagnostic_session_directory(fs::path(dir.path()) / "app", "SLUS-90817", "s2"),
            fs::path(dir.path()) / "app" / "saves" / "diagnostics" / "s2");
  // By now "s1" exists in both places, the temporary one from the call above, so there is nowhere
  // left to go.
  EXPECT_THROW(psx_playtest_diagnostic_session_directory(fs::path(dir.path()) / "app", "SLUS 908/17", "s1"),
               std::runtime_error);
}

// Needs no booted bus, since the scrub works on text alone. A string holding a home path is
// replaced whole, not just the path in it, and comes back in plain double quotes whatever its
// style was.
TEST(PlaytestPrivacy, HomePathsInCopiedSettingsArePlaceholders) {
  struct Case {
    const char *in, *out;
    // Counts replaced strings, not distinct paths: the case with three table headers expects 3,
    // although its first and third header share placeholder 1.
    int replaced;
  };
  // /home/anna must survive when the home is /home/ann, so a match has to end at a separator or at
  // the end of the path. Text in a comment is left as it is. Keys get numbered placeholders
  // because two equal keys would clash in TOML; values need no number.
  const Case cases[] = {
      {"[disc]\npath = \"/home/ann/games/p.cue\"\n", "[disc]\npath = \"<home folder path removed>\"\n", 1},
      {"dir = '/home/ann'\nother = \"/home/anna/x\"\n",
       "dir = \"<home folder path removed>\"\nother = \"/home/anna/x\"\n", 1},
      {"a = \"~/cards\"\nb = [\"/srv/x\", \"/home/ann/y\"]\n",
       "a = \"<home folder path removed>\"\nb = [\"/srv/x\", \"<home folder path removed>\"]\n", 2},
      {"cmd = \"--out=/home/ann/o.png\" # seen in /home/ann\n",
       "cmd = \"<home folder path removed>\" # seen in /home/ann\n", 1},
      {"esc = \"C:\\\\x\"\nmulti = \"\"\"\n/home/ann/z\"\"\"\n",
       "esc = \"C:\\\\x\"\nmulti = \"<home folder path removed>\"\n", 1},
      {"n = 3\nname = \"ann\"\n", "n = 3\nname = \"ann\"\n", 0},
      // Escapes that spell a home path.
      {"p = \"\\u002Fhome\\u002fann\\U0000002Fx\"\n", "p = \"<home folder path removed>\"\n", 1},
      {"p = \"\"\"/home/\\\n    ann/x\"\"\"\n", "p = \"<home folder path removed>\"\n", 1},
      // The newline right after a multi-line string's opening is no part of its value.
      {"memcards = \"\"\"\n~/cards\"\"\"\nlit = '''\r\n~/x'''\n",
       "memcards = \"<home folder path removed>\"\nlit = \"<home folder path removed>\"\n", 2},
      // A multi-line string that ends in quotes leaves none behind.
      {"q = \"\"\"/home/ann/\"\"\"\"\"\nr = 1\n", "q = \"<home folder path removed>\"\nr = 1\n", 1},
      {"q = '''/home/ann/x''''\n", "q = \"<home folder path removed>\"\n", 1},
      // Keys that name home paths stay distinct keys; the same key stays the same.
      {"[\"/home/ann/a\"]\nx = 1\n[\"/home/ann/b\"]\nx = 2\n[\"/home/ann/a\".sub]\ny = 3\n",
       "[\"<home folder path removed 1>\"]\nx = 1\n[\"<home folder path removed 2>\"]\nx = 2\n"
       "[\"<home folder path removed 1>\".sub]\ny = 3\n",
       3},
      {"t = { \"/home/ann/a\" = 1, \"/home/ann/b\" = \"/home/ann/c\" }\n",
       "t = { \"<home folder path removed 1>\" = 1, \"<home folder path removed 2>\" = \"<home folder path removed>\" "
       "}\n",
       3},
  };
  for (const Case &c : cases) {
    int replaced = 0;
    EXPECT_EQ(scrub_home_paths(c.in, "/home/ann", &replaced), c.out) << c.in;
    EXPECT_EQ(replaced, c.replaced) << c.in;
    // Valid TOML stays valid TOML.
    EXPECT_NO_THROW(PSXVarnV4::toml_parse_text(c.out, "scrubbed.toml")) << c.out;
  }
}

}  // namespace
