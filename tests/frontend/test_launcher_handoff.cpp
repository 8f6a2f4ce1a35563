// The hand-over to the launcher: the decision table (game mode, a disc already set up,
// the switches and settings that skip it), the records the entry fills, and, through the
// real program under the X server, the launcher window with a scripted Play that boots
// the game with the settings the launcher handed back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/frontend/launcher_handoff.h"
#include "runtime/frontend/startup_config.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/golden_image.h"

TEST(LauncherHandoff, DecisionTable) {
  const struct {
    const char *what;
    LauncherDecisionInputs in;
    bool show, fullscreen;
    const char *note;
  } cases[] = {
      {"a known disc plays directly", {.disc_known = true}, false, false, ""},
      {"no disc set up shows the launcher", {}, true, false, ""},
      {"--launcher with a known disc", {.requested = true, .disc_known = true}, true, false, ""},
      {"--launcher beats PSX_NO_LAUNCHER", {.requested = true, .psx_no_launcher = true}, true, false, ""},
      {"PSX_NO_LAUNCHER skips", {.psx_no_launcher = true}, false, false, ""},
      {"skip_launcher in settings.toml skips", {.skip_setting = true}, false, false, ""},
      {"--no-launcher skips", {.no_launcher_flag = true}, false, false, ""},
      {"headless never shows it", {.requested = true, .windowless = true}, false, false, ""},
      {"dialogs off and no script", {.dialogs_off = true}, false, false, ""},
      {"dialogs off with a script", {.dialogs_off = true, .scripted = true}, true, false, ""},
      {"game mode with a known disc", {.disc_known = true, .game_mode = true}, false, true, "no launcher"},
      {"game mode with no disc", {.game_mode = true}, true, true, "launcher first (no disc set up yet)"},
      {"game mode, --launcher and a disc",
       {.requested = true, .disc_known = true, .game_mode = true},
       true,
       true,
       "launcher first (no disc set up yet)"},
      {"game mode and --no-launcher", {.no_launcher_flag = true, .game_mode = true}, false, true, "no launcher"},
      {"game mode clears the no-launcher flag only for the launcher-first case",
       {.psx_no_launcher = true, .game_mode = true},
       false,
       true,
       "launcher first (no disc set up yet)"},
      {"game mode off in a headless run", {.game_mode = true, .windowless = true}, false, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const LauncherDecision d = launcher_decide(c.in);
    EXPECT_EQ(d.show, c.show);
    EXPECT_EQ(d.fullscreen, c.fullscreen);
    EXPECT_STREQ(d.game_mode_note, c.note);
  }
}

// The languages the translation tables hold join the game's list once each, named in
// their own language when the code is a known one.
TEST(LauncherHandoff, TableLanguagesAreOffered) {
  StartupConfig cfg;
  cfg.languages = {{"en", "English"}};
  startup_add_table_languages({"en", "fr", "xx"}, &cfg);
  ASSERT_EQ(cfg.languages.size(), 3u);
  EXPECT_EQ(cfg.languages[1].code, "fr");
  EXPECT_EQ(cfg.languages[1].label, "Fran\xC3\xA7" "ais");
  EXPECT_EQ(cfg.languages[2].label, "xx");
}

TEST(LauncherHandoff, RegionLabel) {
  const struct {
    const char *region, *id, *label;
  } cases[] = {{"(Korea)", "SCUS_123", "(Korea)"},
               {"", "slps_012.34", "(Japan)"},
               {"", "LSP12345", "(USA)"},
               {"", "SLES_1", "(Europe)"},
               {"", "SC", ""},
               {"", "PLCT_000.01", ""}};
  for (const auto &c : cases) EXPECT_EQ(launcher_region_label(c.region, c.id), c.label) << c.id;
}

TEST(LauncherHandoff, RecordsFromStartUp) {
  StartupConfig cfg;
  cfg.game_name = "Pellacort";
  cfg.game_id = "SCUS_000.01";
  cfg.video.win_w = 960;
  cfg.video.aspect_num = 16;
  cfg.video.aspect_den = 9;
  cfg.video.rewind_depth = 0;
  cfg.video.hotkey_pad_fast_forward = 1000;
  cfg.video.vsync = -1;
  cfg.video.fmv_filter = 7;
  cfg.video.scale = 3;
  cfg.launcher_deadzone = 3277;
  cfg.p1_device = " Gamepad ";
  cfg.card_enabled[1] = false;
  cfg.discs = {"a.cue", "b.cue"};
  LauncherHandoffRequest r;
  r.exe_dir = "/opt/psxvarn";
  r.state_dir = "/saves";
  static VarnLauncherCSettings s;
  static VarnLauncherCGameInfo g;
  launcher_handoff_fill(r, cfg, &s, &g);
  EXPECT_EQ(s.window_scale, 3);
  EXPECT_EQ(s.aspect_ratio, 1);
  EXPECT_EQ(s.widescreen, 1);
  EXPECT_EQ(s.rewind_depth, 50);
  EXPECT_EQ(s.assist_pad_binds[2], 1528);
  EXPECT_EQ(s.vsync, 3);
  EXPECT_EQ(s.fmv_filter, 1);
  EXPECT_EQ(s.internal_resolution, 720);
  EXPECT_EQ(s.deadzone[0], 10);
  EXPECT_EQ(s.source[0], 2);
  EXPECT_STREQ(s.gamepad_guid[0], "");
  EXPECT_EQ(s.memcard_inserted[1], -1);
  EXPECT_STREQ(s.memcard_path[0], "/saves/card1.mcd");
  EXPECT_EQ(s.renderer_index, 1);  // software was not named by settings.toml
  EXPECT_STREQ(g.title, "Pellacort");
  EXPECT_STREQ(g.region, "(USA)");
  EXPECT_STREQ(g.system_name, "PLAYSTATION");
  EXPECT_STREQ(g.media_noun, "Disc");
  EXPECT_STREQ(g.config_path, "/opt/psxvarn/config.ini");
  EXPECT_EQ(g.disc_count, 2);
  EXPECT_EQ(g.discs[1].number, 2);
  EXPECT_NE(g.disc_verify, nullptr);
  EXPECT_NE(g.memcard_inspect, nullptr);
  EXPECT_NE(g.bios_verify, nullptr);
  EXPECT_EQ(g.netplay_callbacks, nullptr);
  EXPECT_EQ(g.renderer_count, 2);
  EXPECT_EQ(g.internal_resolution_count, 8);
  // The host shortcuts are the key map's Rewind, SaveStateMenu, Turbo and TurboToggle.
  ASSERT_NE(g.assist_hotkeys, nullptr);
  EXPECT_EQ(std::vector<int32_t>(g.assist_hotkeys, g.assist_hotkeys + 4), (std::vector<int32_t>{14, 15, 4, 17}));
}

// The launcher's own timing switch turns the marks on when the program's is not given.
TEST(LauncherHandoff, LauncherTimingSwitchAlsoCounts) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"QLX_BOOT_TIMING=1"}), 0) << out;
  EXPECT_NE(out.find("[boot-timing]"), std::string::npos) << out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"QLX_BOOT_TIMING=0"}), 0) << out;
  EXPECT_EQ(out.find("[boot-timing]"), std::string::npos) << out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"QLX_BOOT_TIMING=1", "PSX_LAUNCHER_BOOT_TIMING=0"}), 0) << out;
  EXPECT_EQ(out.find("[boot-timing]"), std::string::npos) << out;
}

namespace {

// The program with the sample game set up, run under the X server.
struct LauncherRun : ::testing::Test {
  ProgramTree tree;
  std::string out;
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (run under xvfb-run)";
  }
  int run(const std::vector<std::string> &args, const std::string &script, std::vector<std::string> env = {}) {
    env.push_back("QLX_SCRIPT=" + script);
    env.push_back("QLX_TEST_HIDDEN=1");
    env.push_back("PSX_LAUNCHER_BOOT_TIMING=1");
    // A usable area the saved size fits in, whatever the X server's screen.
    env.push_back("QLX_FORCE_USABLE_BOUNDS=1920x1200");
    return tree.run(args, &out, env);
  }
};

}  // namespace

// Play, reached with the footer's focus key and pressed by the script, boots the game with what the
// launcher handed back: its window width from the allowed list (settings.toml asked for
// 1000) and the disc it showed. The user changed nothing, so settings.toml stays as it was.
TEST_F(LauncherRun, ScriptedPlayBootsTheGame) {
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("settings.toml", "[video]\nwindow_width = 1000\nrenderer = \"software\"\n");
  // A retail-named image this build cannot run is never adopted as the BIOS.
  tree.write("bios/SCPH1001.BIN", std::string(524288, '\x5a'));
  const std::string shot = tree.file("launcher.png");
  ASSERT_EQ(run({"--launcher"}, "wait:3;shot:" + shot + ";key:backspace;wait:2;key:space;wait:30"), 0) << out;
  EXPECT_TRUE(appear_in_order(
      out, {"host:before_run_window\n", "rui:run_window:enter\n", "[dbg] shot -> " + shot, "rui:platform_closed\n",
            "host:after_run_window\n", "psxvarn: disc image " + psx_test_sample_disc() + " (configured)\n",
            "psxvarn: renderer backend requested: software\n", "psxvarn: ran Pellacort for 1 frames"}));
  EXPECT_EQ(out.find("launcher closed"), std::string::npos) << out;
  EXPECT_EQ(out.find("adopted retail BIOS"), std::string::npos) << out;
  EXPECT_NE(out.find("loading BIOS from " + tree.file("bios/openbios.bin")), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("settings.toml")), "[video]\nwindow_width = 1000\nrenderer = \"software\"\n");
  EXPECT_EQ(text_of(tree.file("launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
  // The launcher drew its window: the picture is not one flat colour.
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(shot, &rgba, &w, &h)) << shot;
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    colours.insert((uint32_t)rgba[i] << 16 | (uint32_t)rgba[i + 1] << 8 | rgba[i + 2]);
  EXPECT_GT(colours.size(), 2u);
}

// Closing the launcher ends the program with 0 and the game never starts; without
// --launcher the same script is never used, because the known disc plays directly.
TEST_F(LauncherRun, CloseEndsTheProgramAndAKnownDiscSkipsIt) {
  tree.write_game_toml({{psx_test_sample_disc()}});
  ASSERT_EQ(run({"--launcher"}, "wait:2;quit"), 0) << out;
  EXPECT_NE(out.find("psxvarn: launcher closed; exiting.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ran Pellacort"), std::string::npos) << out;
  ASSERT_EQ(run({}, "quit"), 0) << out;
  EXPECT_EQ(out.find("rui:run_window:enter"), std::string::npos) << out;
  EXPECT_NE(out.find("ran Pellacort for 1 frames"), std::string::npos) << out;
}

// With no disc set up the launcher opens by itself, unless PSX_NO_LAUNCHER or
// settings.toml's skip_launcher skips it.
TEST_F(LauncherRun, SkippedBySwitchOrSetting) {
  tree.write_game_toml({{}});
  ASSERT_EQ(run({}, "quit"), 0) << out;
  EXPECT_NE(out.find("rui:run_window:enter"), std::string::npos) << out;
  EXPECT_NE(run({}, "quit", {"PSX_NO_LAUNCHER=1"}), 0);
  EXPECT_EQ(out.find("rui:run_window:enter"), std::string::npos) << out;
  EXPECT_NE(out.find("no disc image selected"), std::string::npos) << out;
  tree.write("settings.toml", "[launcher]\nskip_launcher = true\n");
  EXPECT_NE(run({}, "quit"), 0);
  EXPECT_EQ(out.find("rui:run_window:enter"), std::string::npos) << out;
}

// A disc of another game is not accepted: Enter does not play, and the script's end
// closes the launcher.
TEST_F(LauncherRun, PlayIsLockedForADiscNotAccepted) {
  GameToml game{{psx_test_sample_disc()}};
  game.serial = "SLUS_999.99";
  tree.write_game_toml(game);
  const std::string shot = tree.file("refused.png");
  ASSERT_EQ(run({"--launcher"}, "wait:2;key:return;wait:3;shot:" + shot), 0) << out;
  EXPECT_NE(out.find("psxvarn: launcher closed; exiting.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ran Pellacort"), std::string::npos) << out;
}

// An online-play launch record is refused by this build: the launcher's entry returns
// 1 (closed) and writes the reason beside the record.
TEST_F(LauncherRun, NetplayLaunchIsRefused) {
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("match.json", "{\"session\":1}");
  ASSERT_EQ(run({"--launcher"}, "quit", {"VARN_NETPLAY_LAUNCH=" + tree.file("match.json")}), 0) << out;
  const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
  EXPECT_NE(out.find("netplay handoff: " + why), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("match.json.status")), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
  EXPECT_NE(out.find("psxvarn: launcher closed; exiting.\n"), std::string::npos) << out;
}

// A first run of a game that does not allow the built-in BIOS, with no BIOS chosen yet,
// opens the setup wizard and Play stays locked; its BIOS browser opens in the "bios"
// folder beside the program, where a click on the sample BIOS and "Use selected file"
// pass the step; the wizard's finish and then Play start the game on that BIOS, which is
// remembered in bios.cfg.
TEST_F(LauncherRun, FirstRunWithoutBiosShowsTheSetupAndTheSampleBiosPassesIt) {
  GameToml game{{psx_test_sample_disc()}};
  game.openbios = false;
  tree.write_game_toml(game);
  const std::string bios = tree.file("bios/openbios.bin");
  const std::string shot = tree.file("setup.png");
  ASSERT_EQ(run({"--launcher"}, "wait:3;shot:" + shot + ";click:450,326;wait:3;click:260,352;wait:2;click:293,679;"
                                "wait:3;click:353,674;wait:3;key:backspace;wait:2;key:space;wait:30"),
            0)
      << out;
  EXPECT_TRUE(appear_in_order(out, {"[launcher] setup: wizard open\n", "[dbg] shot -> " + shot,
                                    "[launcher] setup: finished (BIOS " + bios + ", Disc " + psx_test_sample_disc() +
                                        ")\n",
                                    "rui:platform_closed\n", "psxvarn: ran Pellacort for 1 frames"}));
  EXPECT_EQ(out.find("launcher closed"), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("bios.cfg")), "bios/openbios.bin\n");
  // The setup's window is drawn over the main frame: its title bar is on the picture.
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(shot, &rgba, &w, &h)) << shot;
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    colours.insert((uint32_t)rgba[i] << 16 | (uint32_t)rgba[i + 1] << 8 | rgba[i + 2]);
  EXPECT_GT(colours.size(), 2u);
}

// Without any BIOS the setup stays: a BIOS file that is not there is refused by the
// wizard's browser, which stays open, and the script's end closes the launcher; the game
// never starts.
TEST_F(LauncherRun, SetupStaysWhileNoBiosIsUsable) {
  GameToml game{{psx_test_sample_disc()}};
  game.openbios = false;
  tree.write_game_toml(game);
  ASSERT_EQ(run({"--launcher"}, "wait:3;key:return;wait:3;click:450,326;wait:3;text:" + tree.file("missing.bin") +
                                    ";wait:2;click:293,679;wait:3"),
            0)
      << out;
  EXPECT_NE(out.find("[launcher] setup: wizard open\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("setup: finished"), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: launcher closed; exiting.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ran Pellacort"), std::string::npos) << out;
}

// A first run with nothing set up (no disc, no BIOS the game allows): the wizard is
// walked by the script to the sample BIOS (clicked in the browser's listing of the bios
// folder) and the sample disc (its path typed into the browser's file field), finished,
// and Play boots the game on them; the disc is kept in settings.toml.
TEST_F(LauncherRun, FirstRunWalksTheWizardToABiosAndTheSampleDiscThenPlays) {
  GameToml game{{}};
  game.openbios = false;
  tree.write_game_toml(game);
  const std::string bios = tree.file("bios/openbios.bin"), disc = psx_test_sample_disc();
  const char *kept = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
  auto shot = [&](const std::string &name) { return kept && *kept ? std::string(kept) + "/" + name : tree.file(name); };
  const std::string first = shot("wizard_first_run.png"), listing = shot("wizard_bios_browser.png"),
                    done = shot("wizard_bios_and_disc.png");
  ASSERT_EQ(run({}, "wait:3;shot:" + first + ";press:Browse BIOS;wait:3;shot:" + listing +
                        ";press:openbios.bin;wait:2;press:Use selected file;wait:3;press:Browse Disc;wait:3;text:" +
                        disc + ";wait:2;press:Use selected file;wait:3;shot:" + done +
                        ";press:Continue to launcher;wait:3;key:backspace;wait:2;key:space;wait:30",
                {"HOME=" + tree.path()}),
            0)
      << out;
  EXPECT_TRUE(appear_in_order(out, {"rui:run_window:enter\n", "[launcher] setup: wizard open\n",
                                    "[launcher] setup: finished (BIOS " + bios + ", Disc " + disc + ")\n",
                                    "rui:platform_closed\n", "psxvarn: ran Pellacort for 1 frames"}));
  EXPECT_NE(out.find("loading BIOS from " + bios), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("bios.cfg")), "bios/openbios.bin\n");
  EXPECT_NE(text_of(tree.file("settings.toml")).find(disc), std::string::npos);
}
