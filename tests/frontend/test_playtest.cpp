// Playtest Diagnostics on the sample game: the program records a session with the pad
// driven through its real input path (the folder, its rows, and the privacy scrub of the
// copied settings) and replays it with every input verified; a windowed recording's
// incident leaves a screenshot of the presented picture, whichever renderer presents; and
// in a session a state load ends the segment and starts a new one from the restored image.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/memory.h"
#include "runtime/debug/playtest_record.h"
#include "runtime/debug/playtest_row.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/program_tree.h"
#include "tests/frontend/window_session.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace psx_playtest_diagnostic;

std::string file_sha256(const std::string &path) {
  const std::vector<uint8_t> bytes = psx_test_read_file(path);
  return psx_test_sha256_hex(bytes.data(), bytes.size());
}

// The cells of one telemetry.csv row.
std::vector<std::string> cells_of(const std::string &row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
  return cells;
}

// X and both stick buttons held: pad 1's active-low word.
constexpr uint16_t kHeld = 0xFFFF & ~((1u << 14) | (1u << 1) | (1u << 2));

TEST(Playtest, TheProgramRecordsASessionOfTheSampleGame) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  // The disc lies in the "home" folder of this run: its path must not leave the machine.
  const std::string home = fs::path(psx_test_sample_disc()).parent_path().string();
  tree.write("settings.toml", "# the user's settings\n[disc]\npath = \"" + psx_test_sample_disc() + "\"\n");
  std::string out;
  char hold[16];
  std::snprintf(hold, sizeof hold, "%04X", kHeld);
  ASSERT_EQ(tree.run({"--headless"}, &out,
                     {"PSX_FRAME_LIMIT=40", "PSX_PLAYTEST_DIAGNOSTICS=1", std::string("PSX_HOLD_PADS=") + hold,
                      "HOME=" + home}),
            0)
      << out;
  const std::vector<fs::path> made = psx_test_folder_entries(fs::path(tree.path()) / "saves" / "diagnostics");
  ASSERT_EQ(made.size(), 1u) << out;
  const fs::path folder = made[0];
  EXPECT_TRUE(appear_in_order(out, {"psxvarn.diagnostics: recording " + folder.string() + "\n",
                                    "psxvarn.diagnostics: 39 VBlank rows, game-thread cost mean "}))
      << out;
  EXPECT_EQ(psx_test_read_text(tree.file("diagnostics-location.txt")).rfind("Recording: " + folder.string() + "\n", 0),
            0u);

  // One row per VBlank, the held pad from the first input sampled on.
  const std::vector<std::string> inputs = psx_test_lines(psx_test_read_text(folder / "inputs.csv"));
  ASSERT_EQ(inputs.size(), 4u + 40u);
  EXPECT_EQ(inputs[0], "# psxvarn-input-v2");
  EXPECT_EQ(inputs[1], "# execution " + execution_identity());
  EXPECT_EQ(inputs[2].rfind("# plan ", 0), 0u);
  EXPECT_EQ(inputs[2].size(), 7u + 64u) << "the committed plan's fingerprint, mods or none";
  EXPECT_EQ(inputs[3].rfind("# build SLUS-90817/", 0), 0u) << inputs[3];
  EXPECT_EQ(inputs[3].substr(inputs[3].size() - 72), "/sha256-" + file_sha256(tree.file("psxvarn")));
  std::vector<int64_t> digests;
  for (uint32_t i = 0; i < 40; i++) {
    InputRow row{};
    std::string why;
    ASSERT_TRUE(parse_input_row(inputs[4 + i], &row, &why)) << why;
    EXPECT_EQ(row[kColSequence], i);
    EXPECT_EQ(row[kColP1Buttons], i == 0 ? 0xFFFF : kHeld) << inputs[4 + i];
    EXPECT_EQ(row[kColP1Connected], 1);
    EXPECT_EQ(row[kColP2Buttons], 65535);
    digests.push_back(row[kColRamDigest]);
  }
  std::sort(digests.begin(), digests.end());
  EXPECT_GT(std::unique(digests.begin(), digests.end()) - digests.begin(), 30) << "the digest follows the game";

  const std::vector<std::string> telemetry = psx_test_lines(psx_test_read_text(folder / "telemetry.csv"));
  ASSERT_EQ(telemetry.size(), 1u + 40u);
  EXPECT_EQ(telemetry[2].substr(0, 2), "1,");
  // The held stick buttons mark incident 1 at the first held frame; headless, nothing is
  // presented, so its screenshot is refused.
  EXPECT_NE(telemetry[2].find(",1,"), std::string::npos);
  EXPECT_EQ(telemetry[2].substr(telemetry[2].size() - 4), ",0,0");
  EXPECT_EQ(telemetry[3].substr(telemetry[3].size() - 5), ",-1,0");
  EXPECT_EQ(cells_of(telemetry[2])[17], "0") << "a headless renderer";

  // Privacy: the copied settings keep no home-folder path, and the README says so.
  const std::string settings = psx_test_read_text(folder / "settings.toml");
  EXPECT_EQ(settings, "# the user's settings\n[disc]\npath = \"<home folder path removed>\"\n");
  EXPECT_EQ(settings.find(home), std::string::npos);
  const std::string readme = psx_test_read_text(folder / "README.txt");
  EXPECT_NE(readme.find("named a path in your home folder was replaced by \"<home folder path removed>\" (1 value "
                        "replaced here)"),
            std::string::npos)
      << readme;
  EXPECT_EQ(psx_test_read_text(folder / "mods-state.toml"), "format_version = 2\n");
  EXPECT_TRUE(fs::exists(folder / "session.json"));
  for (const char *card : {"card1", "card2"})
    EXPECT_NE(fs::exists(folder / (std::string(card) + ".mcd")), fs::exists(folder / (std::string(card) + ".absent")));

  // The program replays the recording: pad 1 from the rows, each VBlank verified.
  ASSERT_EQ(tree.run({"--headless"}, &out,
                     {"PSX_FRAME_LIMIT=45", "PSX_DIAGNOSTIC_REPLAY=" + (folder / "inputs.csv").string()}),
            0)
      << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn.diagnostics: offline input replay started\n",
                                    "psxvarn.diagnostics: input replay complete (40 inputs verified)\n"}))
      << out;
  EXPECT_EQ(out.find("divergence"), std::string::npos) << out;
  EXPECT_EQ(psx_test_read_text(tree.file("diagnostics-location.txt")),
            "Offline diagnostic replay active; no new recording is created.\n");
  EXPECT_EQ(psx_test_folder_entries(fs::path(tree.path()) / "saves" / "diagnostics").size(), 1u)
      << "nothing new is recorded";
}

// A mod package that enables the diagnostics plugin records without the switch: the
// plugin is activated as the committed plan's.
TEST(Playtest, APackageSwitchesTheRecorderOn) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("mods/installed/diag/1.0.0/manifest.toml",
             "format_version = 7\nid = \"diag\"\nversion = \"1.0.0\"\nname = \"Diagnostics\"\n"
             "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"record\"\nname = \"Record\"\n"
             "[[plugin]]\nfeature = \"record\"\nid = \"pellacort.diagnostics\"\n");
  tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"diag\"\n[[feature]]\n"
                                "package_id = \"diag\"\nid = \"record\"\nenabled = true\n");
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=10"}), 0) << out;
  const std::vector<fs::path> made = psx_test_folder_entries(fs::path(tree.path()) / "saves" / "diagnostics");
  ASSERT_EQ(made.size(), 1u) << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: mods: plan ", ": 0 writes, 0 disc overlays, 1 plugins",
                                    "psxvarn.diagnostics: recording " + made[0].string() + "\n"}));
  const std::vector<std::string> inputs = psx_test_lines(psx_test_read_text(made[0] / "inputs.csv"));
  ASSERT_GE(inputs.size(), 4u);
  const size_t plan = out.find("psxvarn: mods: plan ");
  ASSERT_NE(plan, std::string::npos);
  EXPECT_EQ(inputs[2], "# plan " + out.substr(plan + 20, 64)) << "the recording names the plan it ran with";
}

// Both stick buttons go down at the second VBlank: incident 1. Its screenshot request is
// accepted and the next present writes incident-1.png into the session folder: the whole
// presented picture (its size is the composition the present published, and the notice
// of the incident is drawn over the game). The row also carries the video configuration
// and the render-pass verification switch.
TEST(Playtest, AnIncidentLeavesAScreenshotOfThePresentedPicture) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  struct Case {
    const char *renderer;
    const char *kind;  // video_renderer and composed_renderer
  };
  for (const Case &c : {Case{"opengl", "2"}, Case{"software", "1"}}) {
    SCOPED_TRACE(c.renderer);
    ProgramTree tree;
    tree.write_game_toml({{psx_test_sample_disc()}});
    tree.write("settings.toml", "[video]\ninternal_resolution = 480\n");
    std::string out;
    char hold[16];
    std::snprintf(hold, sizeof hold, "%04X", kHeld);
    ASSERT_EQ(tree.run({"--hidden-window", "--renderer", c.renderer}, &out,
                       {"PSX_FRAME_LIMIT=40", "PSX_PLAYTEST_DIAGNOSTICS=1", std::string("PSX_HOLD_PADS=") + hold,
                        "PSX_RENDER_PASS_VERIFY=1"}),
              0)
        << out;
    EXPECT_EQ(out.find("present shot"), std::string::npos) << out;
    const std::vector<fs::path> made = psx_test_folder_entries(fs::path(tree.path()) / "saves" / "diagnostics");
    ASSERT_EQ(made.size(), 1u) << out;
    const std::vector<std::string> telemetry = psx_test_lines(psx_test_read_text(made[0] / "telemetry.csv"));
    ASSERT_GT(telemetry.size(), 3u);
    const std::vector<std::string> marked = cells_of(telemetry[2]);
    ASSERT_EQ(marked.size(), 36u) << telemetry[2];
    EXPECT_EQ(marked[3], "1");
    EXPECT_EQ(marked[34], "1") << "the request was accepted";
    EXPECT_EQ(cells_of(telemetry[3])[34], "-1");
    // video_renderer, video_resolution_preset, video_aspect_num/den, video_widescreen
    EXPECT_EQ(std::vector<std::string>(marked.begin() + 17, marked.begin() + 22),
              (std::vector<std::string>{c.kind, "480", "4", "3", "0"}));
    // render_verify_enabled, render_verify_ever_executed: no pass has run
    EXPECT_EQ(marked[30], "1");
    EXPECT_EQ(marked[31], "0");

    const std::vector<std::string> last = cells_of(telemetry.back());
    EXPECT_EQ(last[22], c.kind);
    int w = 0, h = 0, n = 0;
    unsigned char *png = stbi_load((made[0] / "incident-1.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr) << "incident-1.png is a PNG\n" << out;
    EXPECT_EQ(std::to_string(w), last[26]);
    EXPECT_EQ(std::to_string(h), last[27]);
    const std::vector<unsigned char> px(png, png + (size_t)w * h * 3);
    stbi_image_free(png);
    EXPECT_GT(std::count_if(px.begin(), px.end(), [](unsigned char v) { return v > 0x80; }), 100)
        << "something is drawn: at least the incident's notice";
    EXPECT_FALSE(fs::exists(made[0] / "incident-2.png"));
  }
}

TEST(Playtest, AStateLoadStartsANewSegmentFromTheRestoredImage) {
  PSX_TEST_NEED_DISPLAY();
  TempDir dir;
  PSXVarnV4::mod_runtime_initialize(fs::path(dir.path()) / "mods", "", 0, "", nullptr);
  static CPUState cpu;
  {
    ScopedSwitch on(PSX_SW_PLAYTEST_DIAGNOSTICS, "1");
    psx_test_boot_sample(&cpu, psx_test_sample_disc());
  }
  ASSERT_EQ(PSXVarnV4::mod_enabled_plugin_ids(),
            (std::vector<std::string>{"pellacort.diagnostics", "pellacort.diagnostics.osd"}));
  EXPECT_EQ(psx_test_read_text(fs::path(dir.path()) / "diagnostics-location.txt"),
            "Waiting for game frames. Playtest Diagnostics must be enabled.\n");
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  savestate_configure(dir.file("states").c_str(), memory_get_bios_checksum(), 0x80010000, "openbios",
                      psx_bios_active_image().image_wordsum);
  testing::internal::CaptureStderr();
  ASSERT_EQ(headless_run_frames(&cpu, 30), 30u);
  ASSERT_EQ(savestate_request_save(3), 1);
  for (int i = 0; i < 200 && savestate_pending(); i++) headless_run_frames(&cpu, 1);
  ASSERT_EQ(savestate_slot_exists(3), 1);
  headless_run_frames(&cpu, 20);
  ASSERT_EQ(savestate_request_load(3), 1);
  bool loaded = false;
  for (int i = 0; i < 200 && !loaded; i++) {
    headless_run_frames(&cpu, 1);
    loaded = savestate_take_load_completed();
  }
  ASSERT_TRUE(loaded);
  headless_run_frames(&cpu, 10);
  // A second "load" whose status shows no new generation: no image to start from.
  mod_runtime_state_loaded_plugins();
  headless_run_frames(&cpu, 5);
  mod_runtime_activate_plugins({});
  const std::string said = testing::internal::GetCapturedStderr();
  end_window_session();
  PSXVarnV4::mod_runtime_initialize({}, "", 0, "", nullptr);

  const std::vector<fs::path> made = psx_test_folder_entries(fs::path(dir.path()) / "saves" / "diagnostics");
  ASSERT_EQ(made.size(), 3u) << said;
  EXPECT_TRUE(appear_in_order(
      said, {"psxvarn.diagnostics: recording " + made[0].string() + "\n", " VBlank rows, game-thread cost mean ",
             "psxvarn.diagnostics: recording " + made[1].string() + "\n", " VBlank rows, game-thread cost mean ",
             "psxvarn.diagnostics: recording " + made[2].string() + "\n"}))
      << said;
  // The first segment began with no load; the second from slot 3's image.
  EXPECT_FALSE(fs::exists(made[0] / "baseline.pst"));
  uint8_t *slot = nullptr;
  size_t size = 0;
  ASSERT_EQ(savestate_read_slot(3, &slot, &size), 1);
  const std::string image(reinterpret_cast<const char *>(slot), size);
  std::free(slot);
  EXPECT_EQ(psx_test_read_text(made[1] / "baseline.pst"), image);
  EXPECT_NE(psx_test_read_text(made[1] / "session.json").find(",\n  \"baseline\": \"baseline.pst\"\n}\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(made[2] / "baseline.pst"));
  EXPECT_NE(psx_test_read_text(made[2] / "session.json").find(",\n  \"baseline_unavailable\": true\n}\n"),
            std::string::npos);
  // Each segment's sequence starts at 0.
  for (const fs::path &f : made) {
    const std::vector<std::string> rows = psx_test_lines(psx_test_read_text(f / "inputs.csv"));
    ASSERT_GT(rows.size(), 5u) << f;
    EXPECT_EQ(rows[4].rfind("N 0,", 0), 0u) << f;
  }
  EXPECT_EQ(psx_test_mod_counter("psxvarn.diagnostics.state-segments"), 2u);
}

}  // namespace
