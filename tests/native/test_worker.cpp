// The overlay worker set-up: the capture store from the environment files (only the
// project's and the program's, only the user's own, never outside their folder), and the
// compile command as the argument vector it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "psx_cpu.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_worker.h"
#include "runtime/support/psx_switch.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary folder with a program folder and a project folder inside it, and
// fills in_ to point at both. A test then changes files, switches or in_ and asks for the store
// path or the command.
class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switches outlive a single test, so both are overridden with null here and restored in
    // TearDown. Otherwise a value set outside would decide the path before the files are looked
    // at.
    psx_switch_override(PSX_SW_OVERLAY_CAPTURES, nullptr);
    psx_switch_override(PSX_SW_OVERLAY_CAPTURE_ROOT, nullptr);
    in_.exe_dir = dir_.file("exe");
    in_.project_root = dir_.file("project");
    in_.game_id = "PLCT_000.01";
    fs::create_directories(in_.exe_dir);
    fs::create_directories(in_.project_root);
  }
  void TearDown() override {
    psx_switch_restore(PSX_SW_OVERLAY_CAPTURES);
    psx_switch_restore(PSX_SW_OVERLAY_CAPTURE_ROOT);
  }
  // Writing the same name in the same folder again replaces the whole file, which the tests use to
  // change a setting. The folder has to exist already.
  void env_file(const std::string &folder, const std::string &name, const std::string &text) {
    std::ofstream(fs::path(folder) / name) << text;
  }
  TempDir dir_;
  OverlayWorkerInputs in_;
};

TEST_F(Worker, WithoutEnvironmentTheStoreIsBesideTheProgram) {
  EXPECT_EQ(overlay_capture_store_path(in_), in_.exe_dir + "/overlay_captures.json");
}

TEST_F(Worker, AProjectEnvFileRootIsResolvedAgainstItsFolder) {
  // One text covers the reader's tolerance: a comment, blanks before the name and around the
  // equals sign, a trailing blank and a line with no equals sign. The root names a folder, so the
  // game id and the file name are added to it, while PSX_OVERLAY_CAPTURES names the file itself.
  env_file(in_.project_root, ".env", "# captures\n  PSX_OVERLAY_CAPTURE_ROOT = caps \nOTHER=1\nnot a line\n");
  EXPECT_EQ(overlay_capture_store_path(in_), in_.project_root + "/caps/PLCT_000.01/overlay_captures.json");
  // .psxvarn.env comes first.
  env_file(in_.project_root, ".psxvarn.env", "PSX_OVERLAY_CAPTURES='mine.json'\n");
  EXPECT_EQ(overlay_capture_store_path(in_), in_.project_root + "/mine.json");
}

TEST_F(Worker, QuotesArePairedAndASingleQuoteStays) {
  const struct {
    const char *line, *value;
  } cases[] = {{"PSX_OVERLAY_CAPTURES='a.json'", "a.json"},
               {"PSX_OVERLAY_CAPTURES=\"b.json\"", "b.json"},
               {"PSX_OVERLAY_CAPTURES='", "'"},
               {"PSX_OVERLAY_CAPTURES='c.json\"", "'c.json\""}};
  // The third row's value is one character long, so the same quote is both its first and last
  // character and must not be taken for a pair. The fourth row opens and closes with different
  // quotes and keeps both.
  for (const auto &c : cases) {
    env_file(in_.project_root, ".env", std::string(c.line) + "\n");
    OverlayEnvFile e;
    ASSERT_TRUE(overlay_env_file_read(in_.project_root + "/.env", &e));
    EXPECT_EQ(e.captures, c.value) << c.line;
  }
}

TEST_F(Worker, EnvFilesElsewhereNotOwnedOrPointingOutsideAreNotFollowed) {
  // A folder above the program is not searched.
  env_file(dir_.path(), ".psxvarn.env", "PSX_OVERLAY_CAPTURES=above.json\n");
  EXPECT_EQ(overlay_capture_store_path(in_), in_.exe_dir + "/overlay_captures.json");
  // Another user's file is skipped.
  env_file(in_.exe_dir, ".psxvarn.env", "PSX_OVERLAY_CAPTURES=theirs.json\n");
  // Giving a file to another user needs root, so this half runs only then. The owner is put back
  // because the next check needs the same file to be followed.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((in_.exe_dir + "/.psxvarn.env").c_str(), 4242, 4242), 0);
    EXPECT_EQ(overlay_capture_store_path(in_), in_.exe_dir + "/overlay_captures.json");
    ASSERT_EQ(chown((in_.exe_dir + "/.psxvarn.env").c_str(), 0, 0), 0);
  }
  EXPECT_EQ(overlay_capture_store_path(in_), in_.exe_dir + "/theirs.json");
  // A store outside the file's folder falls back to the default.
  env_file(in_.project_root, ".env", "PSX_OVERLAY_CAPTURES=../../elsewhere/x.json\n");
  // The file in the program's folder still names theirs.json, yet the default is expected: a
  // refused value in the project's file does not pass the choice on to the next file.
  EXPECT_EQ(overlay_capture_store_path(in_), in_.exe_dir + "/overlay_captures.json");
  env_file(in_.project_root, ".env", "PSX_OVERLAY_CAPTURES=/tmp/x.json\n");
  EXPECT_EQ(overlay_capture_store_path(in_), in_.exe_dir + "/overlay_captures.json");
  // The process environment is the user's own and beats the files.
  psx_switch_override(PSX_SW_OVERLAY_CAPTURES, "sub/s.json");
  // A relative value from the process environment is resolved against the project folder, even
  // though both env files are still in place.
  EXPECT_EQ(overlay_capture_store_path(in_), in_.project_root + "/sub/s.json");
}

TEST_F(Worker, TheCompileCommandIsAnArgumentVectorWithPathsQuotedForDisplay) {
  // The space in the path shows that each path stays one element of the vector without any
  // quoting.
  in_.exe_dir = "/opt/my game";
  in_.game_toml = "/opt/my game/game.toml";
  const std::string t = "/opt/my game/overlay_toolchain";
  std::vector<std::string> argv = build_overlay_compile_command(in_, "/s/c.json", "tcc", "");
  ASSERT_GE(argv.size(), 2u);
  argv[0] = "python3";  // the interpreter found on this machine
  std::vector<std::string> want = {"python3", t + "/compile_overlays.py", "--captures", "/s/c.json",
                                   "--game-toml", "/opt/my game/game.toml", "--varniler", t + "/psxvarn-game",
                                   "--runtime-include", t + "/include", "--project-root", t, "--out-dir",
                                   "/opt/my game/cache", "--compiler", "tcc", "--tcc", t + "/tcc/tcc"};
  // Index 14 is the place of --compiler, so --cps goes in right after the cache folder. Adding or
  // removing an earlier argument moves this index.
  if (g_psx_cps_mode) want.insert(want.begin() + 14, "--cps");  // resumable slices in this build
  EXPECT_EQ(argv, want);
  // For display the interpreter and the paths get quotes, while options and plain words such as
  // gcc stay bare.
  EXPECT_EQ(overlay_command_display({"python3", t + "/compile_overlays.py", "--compiler", "gcc", "--gcc", "/usr/bin/g++"}),
            "\"python3\" \"" + t + "/compile_overlays.py\" --compiler gcc --gcc \"/usr/bin/g++\"");
  in_.game_toml.clear();
  argv = build_overlay_compile_command(in_, "/s/c.json", "gcc", "/usr/bin/g++");
  // Element 5 follows --game-toml; with an empty game_toml the plain file name stands in.
  EXPECT_EQ(argv[5], "game.toml");
  EXPECT_EQ(std::vector<std::string>(argv.end() - 4, argv.end()),
            (std::vector<std::string>{"--compiler", "gcc", "--gcc", "/usr/bin/g++"}));
}

TEST_F(Worker, BackendTiers) {
  // An explicit gcc request stays tier 1 even with no gcc toolchain, while auto takes tier 1 or 3
  // depending on whether there is one.
  EXPECT_EQ(overlay_backend_resolve("gcc", 0), 1);
  EXPECT_EQ(overlay_backend_resolve("tcc", 1), 3);
  EXPECT_EQ(overlay_backend_resolve("auto-no-gcc", 1), 3);
  EXPECT_EQ(overlay_backend_resolve("", 1), 1);
  EXPECT_EQ(overlay_backend_resolve("auto", 0), 3);
  EXPECT_STREQ(overlay_backend_name(1), "gcc");
  EXPECT_STREQ(overlay_backend_name(9), "auto");
  // PSX_OVERLAY_BACKEND decides when it names a tier; anything else is ignored.
  const struct {
    const char *env, *requested;
    int gcc, want;
  } rows[] = {{"tcc", "auto", 1, 3}, {"gcc", "tcc", 0, 1}, {"auto-no-gcc", "gcc", 1, 3},
              {"auto", "tcc", 1, 1}, {"auto", "gcc", 0, 3}, {"clang", "gcc", 0, 1}};
  // In the last row clang names no tier, so the requested gcc stands and gives 1. In the row
  // before it, auto replaces the requested gcc, and without a toolchain that gives 3.
  for (const auto &r : rows) {
    psx_switch_override(PSX_SW_OVERLAY_BACKEND, r.env);
    EXPECT_EQ(overlay_backend_resolve(r.requested, r.gcc), r.want) << r.env << " " << r.requested;
    EXPECT_EQ(overlay_backend_active(), r.want);
  }
  psx_switch_restore(PSX_SW_OVERLAY_BACKEND);
  // The message is the one left by the last row (gcc requested, toolchain 0), so a row added at
  // the end changes the text expected here.
  EXPECT_NE(std::string(overlay_backend_last_msg()).find("backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"),
            std::string::npos)
      << overlay_backend_last_msg();
}

}  // namespace
