// The command line: every option of the table, joined path values, missing values,
// unknown options, positional arguments and their warning, the run-mode switches, and
// the mod plugin audit.
#include <cstdlib>
#include <cstring>

#include "runtime/frontend/cmdline.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"

// Runs the command-line reader inside the test process, without starting the program, and checks
// what it leaves behind. A helper puts a program name before the arguments, fills in the netplay
// defaults, captures standard error around the parse and returns options, netplay request and
// messages together, so a test can compare values and wording from one result. Rows of a table are
// parsed from fresh options, so nothing carries over between them except the process environment.
// The run-mode switches and the plugin audit go through entry points of their own, and the audit
// is judged by its exit code and its exact standard output.
struct Parsed {
  EntryOptions opt;
  PsxNetplayConfig net;
  std::string err;  // what the loop said on standard error
};

// The argv pointers refer to the strings in args, so args must outlive the parse. The netplay
// defaults are set before the capture starts, which keeps p.err to what the parse itself printed.
static Parsed parse(const std::vector<std::string> &args) {
  std::vector<const char *> argv = {"psxvarn"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  Parsed p;
  psx_netplay_config_defaults(&p.net);
  testing::internal::CaptureStderr();
  cmdline_parse((int)argv.size(), argv.data(), &p.opt, &p.net);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// One long command line shows that the options work together and that each takes exactly its own
// value; the table after it parses short lines to show what an option changes on its own and what
// it leaves at the default.
TEST(Cmdline, EveryOptionOfTheTable) {
  const Parsed p = parse({"--bios", "/b.bin", "--game", "/g.toml", "--disc", "/d.cue", "--debug-port", "4370",
                          "--memcard-dir", "cards", "--renderer", "opengl", "--window-title", "Title", "--no-launcher",
                          "--game-mode", "--hidden-window"});
  EXPECT_EQ(p.opt.bios, "/b.bin");
  EXPECT_TRUE(p.opt.bios_given);
  EXPECT_EQ(p.opt.game, "/g.toml");
  EXPECT_EQ(p.opt.disc, "/d.cue");
  EXPECT_EQ(p.opt.memcard_dir, "cards");
  // The renderer is stored as an index: software 0, opengl 1, vulkan 2, and -1 when none was
  // chosen.
  EXPECT_EQ(p.opt.renderer, 1);
  EXPECT_EQ(p.opt.window_title, "Title");
  EXPECT_TRUE(p.opt.no_launcher);
  EXPECT_EQ(p.opt.game_mode, 1);
  EXPECT_TRUE(p.opt.hidden_window);
  EXPECT_FALSE(p.opt.headless);
  EXPECT_EQ(p.opt.debug_port, 4370);
  EXPECT_EQ(p.err, "");

  // In these rows -1 means not given, so --no-game-mode (0) stays distinct from silence. Both
  // headless options also turn the launcher off, and --headless-opengl sets the plain headless
  // flag besides its own.
  const struct {
    std::vector<std::string> args;
    int renderer, game_mode;
    bool headless, headless_opengl, hidden, no_launcher, launcher;
  } modes[] = {
      {{"--renderer", "software"}, 0, -1, false, false, false, false, false},
      {{"--renderer", "vulkan", "--no-game-mode"}, 2, 0, false, false, false, false, false},
      {{"--headless"}, -1, -1, true, false, false, true, false},
      {{"--headless-opengl"}, -1, -1, true, true, false, true, false},
      {{"--launcher"}, -1, -1, false, false, false, false, true},
      {{"--netplay-query", "x"}, -1, -1, false, false, false, false, true},
  };
  for (const auto &m : modes) {
    const Parsed q = parse(m.args);
    SCOPED_TRACE(m.args[0]);
    EXPECT_EQ(q.opt.renderer, m.renderer);
    EXPECT_EQ(q.opt.game_mode, m.game_mode);
    EXPECT_EQ(q.opt.headless, m.headless);
    EXPECT_EQ(q.opt.headless_opengl, m.headless_opengl);
    EXPECT_EQ(q.opt.hidden_window, m.hidden);
    EXPECT_EQ(q.opt.no_launcher, m.no_launcher);
    EXPECT_EQ(q.opt.launcher_request, m.launcher);
    // The first argument that belongs to no option becomes the BIOS path. If --netplay-query left
    // its "x" unread, that "x" would land here and set bios_given.
    EXPECT_FALSE(q.opt.bios_given) << "a value was read as the BIOS";
  }
  // The parse changes the environment of this process, so the check has to follow the loop that
  // parsed the --launcher row, and the variable stays set for tests that run later.
  EXPECT_STREQ(std::getenv("VARN_LAUNCHER_PREGAME"), "1");  // --launcher tells the launcher
}

TEST(Cmdline, NetplayOptionsFillTheRequest) {
  // Longer than the bind field takes: of the 100 characters the first 63 are kept, still
  // terminated, and the rest is dropped without an error.
  const std::string long_bind(100, 'a');
  // The session id 3000000000 is above the signed 32-bit limit of 2147483647, so reading it as a
  // signed int would spoil it.
  const Parsed p = parse({"--net-slot", "1", "--net-input-player", "0", "--net-bind", long_bind, "--net-peer",
                          "10.0.0.2:7000", "--net-delay", "4", "--net-session-id", "3000000000"});
  // --netplay is not among the arguments above: giving the detailed options is enough to enable
  // netplay.
  EXPECT_EQ(p.net.enabled, 1);
  EXPECT_EQ(p.net.slot, 1);
  EXPECT_EQ(p.net.input_player, 0);
  EXPECT_EQ(std::string(p.net.bind), long_bind.substr(0, 63));
  EXPECT_STREQ(p.net.peer, "10.0.0.2:7000");
  EXPECT_EQ(p.net.delay, 4);
  EXPECT_EQ(p.net.session_id, 3000000000u);
  EXPECT_EQ(parse({"--netplay"}).net.enabled, 1);
  EXPECT_EQ(parse({}).net.enabled, 0);
}

// Joining depends on what exists on disk, so real files are made first. For "My", "Big", "Game"
// the reader must look past "My Big", which does not exist, to reach "My Big Game", which does.
TEST(Cmdline, JoinedPathsMissingValuesAndUnknownOptions) {
  TempDir t;
  psx_test_write_file(t.file("My Game.cue"), "x");
  psx_test_write_file(t.file("a.cue"), "x");
  psx_test_write_file(t.file("My Big Game/disc.cue"), "x");
  // An empty disc means that none was set, which is also the result when --disc lacks its value.
  // Warnings and mistakes are separate channels: a warning is printed during the parse, while a
  // mistake is collected in the options and prints nothing there, so rows with mistakes expect an
  // empty warning.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> disc;
    std::string bios;
    bool bios_given;
    std::string warning;
    std::vector<std::string> mistakes = {};
  } cases[] = {
      // A path the shell split at its space is taken whole.
      {{"--disc", t.file("My"), "Game.cue"}, t.file("My Game.cue"), "bios/openbios.bin", false, ""},
      // The longest existing join wins; a folder counts.
      {{"--disc", t.file("My"), "Big", "Game"}, t.file("My Big Game"), "bios/openbios.bin", false, ""},
      // Only a.cue exists: b.cue is read again, as the first positional argument (the BIOS).
      {{"--disc", t.file("a.cue"), "b.cue"}, t.file("a.cue"), "b.cue", true, ""},
      // Neither exists: x.bin is the BIOS as given, y.bin draws the positional warning.
      {{"--bios", "x.bin", "y.bin"},
       std::nullopt,
       "x.bin",
       true,
       "psxvarn: ignoring unexpected positional argument after BIOS selection: y.bin\n"},
      // Joining stops at the next option.
      {{"--disc", t.file("My"), "--headless", "Game.cue"}, t.file("My"), "Game.cue", true, ""},
      // A missing value is a mistake the run stops for, named.
      {{"--bios"}, std::nullopt, "bios/openbios.bin", false, "", {"--bios needs a value"}},
      {{"--disc"}, std::nullopt, "bios/openbios.bin", false, "", {"--disc needs a value"}},
      // So is an unknown option; the loop goes on, so that every mistake is named at once.
      {{"--frobnicate", "--disc", "/d.cue"}, "/d.cue", "bios/openbios.bin", false, "", {"unknown option --frobnicate"}},
      {{"-x", "mine.bin", "--headles"}, std::nullopt, "mine.bin", true, "",
       {"unknown option -x", "unknown option --headles"}},
      // A renderer that does not exist is consumed, ignored and named.
      {{"--renderer", "metal"},
       std::nullopt,
       "bios/openbios.bin",
       false,
       "psxvarn: ignoring --renderer metal: the renderers are software, opengl and vulkan\n"},
      // A debug port that is no port is consumed, ignored and named.
      {{"--debug-port", "0"},
       std::nullopt,
       "bios/openbios.bin",
       false,
       "psxvarn: ignoring --debug-port 0: a port is a number from 1 to 65535\n"},
      {{"--debug-port", "70000"},
       std::nullopt,
       "bios/openbios.bin",
       false,
       "psxvarn: ignoring --debug-port 70000: a port is a number from 1 to 65535\n"},
      {{"--debug-port", "43x"},
       std::nullopt,
       "bios/openbios.bin",
       false,
       "psxvarn: ignoring --debug-port 43x: a port is a number from 1 to 65535\n"},
  };
  for (const auto &c : cases) {
    const Parsed p = parse(c.args);
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(p.opt.disc, c.disc);
    EXPECT_EQ(p.opt.bios, c.bios);
    EXPECT_EQ(p.opt.bios_given, c.bios_given);
    EXPECT_EQ(p.err, c.warning);
    EXPECT_EQ(p.opt.mistakes, c.mistakes);
    // No row names a valid renderer or port, so both must keep their defaults; "metal", 0, 70000
    // and 43x are rejected without leaving a partial value such as 43.
    EXPECT_EQ(p.opt.renderer, -1);
    EXPECT_EQ(p.opt.debug_port, 0);
  }
}

// An empty value and "0" both count as off, the same as an unset switch, and "1" turns the mode
// on. Headless also disables the launcher.
TEST(Cmdline, RunModeSwitches) {
  const struct {
    const char *headless, *hidden;
    bool is_headless, is_hidden, no_launcher;
  } cases[] = {{"0", nullptr, false, false, false},
               {"1", nullptr, true, false, true},
               {nullptr, "1", false, true, false},  // a hidden window keeps the launcher
               {"", "0", false, false, false}};
  for (const auto &c : cases) {
    // Both switches are set for every row, with a null pointer standing for unset, so a value from
    // the surrounding environment cannot decide the result.
    ScopedSwitch h(PSX_SW_HEADLESS, c.headless), w(PSX_SW_HIDDEN_WINDOW, c.hidden);
    EntryOptions opt;
    cmdline_apply_run_mode(&opt);
    EXPECT_EQ(opt.headless, c.is_headless) << (c.headless ? c.headless : "unset");
    EXPECT_EQ(opt.hidden_window, c.is_hidden);
    EXPECT_EQ(opt.no_launcher, c.no_launcher);
  }
}

// Returns the audit's exit code, 0 for a pass and 1 for a failure, and replaces *out with the
// report it printed.
static int audit(const std::vector<std::string> &args, std::string *out) {
  std::vector<const char *> argv = {"psxvarn"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  testing::internal::CaptureStdout();
  const int code = cmdline_audit_mod_plugins((int)argv.size(), argv.data());
  *out = testing::internal::GetCapturedStdout();
  return code;
}

// The audit compares the plugins registered in the program with those that manifests in the given
// folders declare. The expected text is compared whole, so adding or renaming a built-in plugin
// means updating the sorted list, the counts of 16 and the declaring manifest below.
TEST(Cmdline, ModPluginAudit) {
  TempDir t;
  psx_test_write_file(t.file("empty/readme.txt"), "x");
  // This manifest has no format_version, so any audit that reads the folder reports an error.
  psx_test_write_file(t.file("mods/a/manifest.toml"), "[package]\n");
  psx_test_write_file(t.file("file.txt"), "x");
  std::string out;
  // The built-in Playtest Diagnostics and enhancement plugins are registered, and no
  // manifest here declares them.
  const std::string undeclared =
      "  UNDECLARED (can never run): pellacort.adaptive-backdrop\n"
      "  UNDECLARED (can never run): pellacort.diagnostics\n"
      "  UNDECLARED (can never run): pellacort.diagnostics.osd\n"
      "  UNDECLARED (can never run): pellacort.panel-still\n"
      "  UNDECLARED (can never run): pellacort.skyline\n"
      "  UNDECLARED (can never run): psx.8mb-ram\n"
      "  UNDECLARED (can never run): psx.bezel\n"
      "  UNDECLARED (can never run): psx.cd-speed\n"
      "  UNDECLARED (can never run): psx.fast-loading\n"
      "  UNDECLARED (can never run): psx.hd-textures\n"
      "  UNDECLARED (can never run): psx.memory-hold\n"
      "  UNDECLARED (can never run): psx.motion-smoothing\n"
      "  UNDECLARED (can never run): psx.pgxp\n"
      "  UNDECLARED (can never run): psx.stereo\n"
      "  UNDECLARED (can never run): psx.widescreen\n"
      "  UNDECLARED (can never run): psx.widescreen-hud\n";
  EXPECT_EQ(audit({"--audit-mod-plugins"}, &out), 1);
  EXPECT_EQ(out, "mod plugin audit: 0 manifest(s), 0 declared id(s), 16 registered id(s)\n" + undeclared +
                     "mod plugin audit: FAIL\n");
  // The folder list ends at the next option. The mods folder after --headless is therefore not
  // read; otherwise its broken manifest would add an error line and the exact comparison would
  // fail.
  EXPECT_EQ(audit({"--audit-mod-plugins", t.file("empty"), "--headless", t.file("mods")}, &out), 1);
  EXPECT_EQ(out, "mod plugin audit: 0 manifest(s), 0 declared id(s), 16 registered id(s)\n" + undeclared +
                     "mod plugin audit: FAIL\n")
      << "no manifest error, but the built-in plugins stay undeclared";
  // Both arguments are bad in different ways, and both are reported in the order given: the first
  // error does not end the audit.
  EXPECT_EQ(audit({"--audit-mod-plugins", t.file("mods"), t.file("file.txt")}, &out), 1);
  EXPECT_TRUE(appear_in_order(
      out, {"  manifest error: " + t.file("mods/a/manifest.toml") + ": ",
            "  manifest error: " + t.file("file.txt") + ": not a directory\n", "mod plugin audit: FAIL\n"}));
  EXPECT_NE(out.find("\"format_version\" not found"), std::string::npos) << "the manifest reader's own reason";

  // A package whose feature declares every built-in plugin: every registered plugin can run.
  std::string plugins;
  // Each entry names the feature "record", which the manifest below declares. The order differs
  // from the sorted report and does not matter, since a pass prints no plugin names.
  for (const char *id :
       {"pellacort.diagnostics", "pellacort.diagnostics.osd", "psx.fast-loading", "psx.cd-speed", "psx.pgxp",
        "psx.bezel", "psx.8mb-ram", "psx.memory-hold", "psx.hd-textures", "psx.stereo", "psx.motion-smoothing",
        "psx.widescreen", "psx.widescreen-hud", "pellacort.panel-still", "pellacort.adaptive-backdrop", "pellacort.skyline"})
    plugins += std::string("[[plugin]]\nfeature = \"record\"\nid = \"") + id + "\"\n";
  // The folders repeat the manifest's id and version. The plugin tables are appended last because
  // in TOML a key after a table header belongs to that table, so the package's own keys must come
  // first.
  psx_test_write_file(t.file("good/diag/1.0.0/manifest.toml"),
                      "format_version = 5\nid = \"diag\"\nversion = \"1.0.0\"\nname = \"Diagnostics\"\n"
                      "[[target]]\ngame_id = \"pellacort\"\n[[feature]]\nid = \"record\"\nname = \"Record\"\n" +
                          plugins);
  EXPECT_EQ(audit({"--audit-mod-plugins", t.file("good")}, &out), 0);
  EXPECT_EQ(out, "mod plugin audit: 1 manifest(s), 16 declared id(s), 16 registered id(s)\nmod plugin audit: PASS\n");
}
