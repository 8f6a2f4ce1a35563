// The deferred rebuild script and the program's entry points: a script written for
// folders whose names hold spaces, quotes, "%" and "$(...)" runs the SDK with exactly those
// paths and starts the rebuilt program with --launcher once the writer has gone; the
// self-check report and its exit codes from the real program.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/codegen_host/host_fixture.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

// Calls the rebuild and PGO entry points in a forked child, then runs the shell script they leave
// behind and reads the files it caused to be written. A small Python script in the project plays
// the SDK: it logs its arguments to calls.txt and creates a program that logs its own start to
// launched.txt. CGTEST_BUILD is set before apply fills g_host, and the child is forked only once
// g_host is ready. The remaining tests run the repository's own SDK script on a tiny CMake
// project, and the program itself for its self-check report.
class CodegenRebuild : public CodegenHostTest {};

TEST_F(CodegenRebuild, ScriptQuotesEveryValue) {
  // Both substitutions in the folder name would create a file if a shell ever evaluated them,
  // which the checks on "pwned" and "pwned2" below look for. The unbalanced quotes break a script
  // that merely wraps paths in quotes.
  const std::string root = make_project("we ird 'q\" $(touch pwned) `touch pwned2`");
  // The SDK records each call; its rebuild makes the program, a script that records how
  // it was started (in its working folder, the project root).
  psx_test_write_file(root + "/psxvarn/psxvarn_cli.py",
                      "import os, sys\n"
                      "root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))\n"
                      "open(os.path.join(root, 'calls.txt'), 'a').write('|'.join(sys.argv[1:]) + '\\n')\n"
                      "if sys.argv[1] == 'rebuild':\n"
                      "    b = sys.argv[sys.argv.index('--build-dir') + 1]\n"
                      "    p = os.path.join(b, 'psxvarn')\n"
                      "    open(p, 'w').write('#!/bin/sh\\necho \"$@\" > launched.txt\\n')\n"
                      "    os.chmod(p, 0o755)\n");
  psx_test_write_file(root + "/generated/GAME_dispatch.cpp", "// game\n");
  // A "%" shows up a path used as a printf format, and $HOME one left open to expansion. Neither
  // this test nor the Python script creates the folder, yet both the script and the program end up
  // in it.
  const std::string build = root + "/b 100%/out $HOME";
  host_setenv("CGTEST_BUILD", build);
  apply(root);
  // Stops here because a host that is not ready refuses the rebuild, and the child could then
  // report no more than a bare exit code 1.
  ASSERT_TRUE(g_host.ready);
  // The script waits for its writer's process: a child writes it and ends.
  const pid_t child = fork();
  if (child == 0) {
    char out[512] = {}, error[256] = {};
    // The child must not return into the test body, or the test would run twice. _exit also skips
    // exit handlers, so the child does not clean up anything the parent still uses.
    _exit(host_rebuild_game("", out, sizeof out, error, sizeof error, nullptr, nullptr) == 1 &&
                  std::string(out) == build + "/varn_deferred_rebuild.sh"
              ? 0
              : 1);
  }
  int status = -1;
  // Reaping matters as well as waiting: an ended child keeps its process entry until waitpid
  // collects it, so a script looking for that process could still find it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The path is built again because the child filled its own copy of the buffer, which the parent
  // never sees.
  const std::string script = build + "/varn_deferred_rebuild.sh";
  ASSERT_TRUE(fs::is_regular_file(script));
  std::string out;
  EXPECT_EQ(psx_test_run({"/bin/sh", script}, host_child_env(), &out), 0) << out;
  // Each argument is joined whole with "|", so a path split at a space would show as an extra bar.
  // The log is opened for appending and compared in full, which fixes the order (toolchain first,
  // then rebuild) and rules out further calls.
  EXPECT_EQ(psx_test_read_text(root + "/calls.txt"),
            "ensure-toolchain|--project-root|" + root + "\n" + "rebuild|--project-root|" + root + "|--config|" + root +
                "/game.toml|--build-dir|" + build + "|--target|psxvarn|--exe-basename|psxvarn|--no-pgo|--prune-after|"
                "build-intermediates\n");
  EXPECT_EQ(psx_test_read_text(root + "/launched.txt"), "--launcher\n");
  EXPECT_NE(out.find("Starting Testgame..."), std::string::npos) << out;
  // Where a substitution leaves its file depends on the working folder of the shell that ran it,
  // so the project root, the fixture's folder and the test's own working folder are all searched.
  for (const char *name : {"pwned", "pwned2"}) {
    EXPECT_FALSE(fs::exists(root + "/" + name));
    EXPECT_FALSE(fs::exists(dir.file(name)));
    EXPECT_FALSE(fs::exists(name));
  }
  // A failed build stops before any start and says so.
  fs::remove(root + "/launched.txt");
  // ensure-toolchain still succeeds, so the build is the step that fails. The program from the
  // first run is still in the build folder, so a missing launched.txt means the old one was not
  // started in its place.
  psx_test_write_file(root + "/psxvarn/psxvarn_cli.py", "import sys\nsys.exit(1 if sys.argv[1] == 'rebuild' else 0)\n");
  EXPECT_EQ(psx_test_run({"/bin/sh", script}, host_child_env(), &out), 1);
  EXPECT_NE(out.find("Build failed. Fix the errors above, then rebuild manually."), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root + "/launched.txt"));
}

// The PGO job's script: the same waits and checks around a profile-guided rebuild trained
// on the disc; refused without complete sources or a disc file.
TEST_F(CodegenRebuild, PgoScriptTrainsOnTheDisc) {
  const std::string root = make_project("pgo root $(x)");
  psx_test_write_file(root + "/psxvarn/psxvarn_cli.py",
                      "import os, sys\n"
                      "root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))\n"
                      "open(os.path.join(root, 'calls.txt'), 'a').write('|'.join(sys.argv[1:]) + '\\n')\n"
                      "if sys.argv[1] == 'rebuild':\n"
                      "    p = os.path.join(sys.argv[sys.argv.index('--build-dir') + 1], 'psxvarn')\n"
                      "    open(p, 'w').write('#!/bin/sh\\necho \"$@\" > launched.txt\\n')\n"
                      "    os.chmod(p, 0o755)\n");
  // Single quotes inside the path would end a single-quoted shell word early, so the script has to
  // escape them for --disc to arrive in one piece.
  const std::string disc = root + "/my 'disc'.cue";
  psx_test_write_file(disc, "FILE \"x.bin\" BINARY\n");
  const std::string build = root + "/build";
  host_setenv("CGTEST_BUILD", build);
  apply(root);
  ASSERT_TRUE(g_host.ready);
  // The setup code reaches the job through this pointer, so apply must have filled it with the
  // same function the test calls directly.
  ASSERT_TRUE(info.pgo_optimize == host_pgo_optimize);
  char out[512] = {}, error[256] = {};
  // Only the game's code present: the BIOS's is missing too.
  psx_test_write_file(root + "/generated/GAME_dispatch.cpp", "// game\n");
  // The disc is valid here, so the missing sources are the only reason left for a refusal.
  EXPECT_EQ(host_pgo_optimize(disc.c_str(), out, sizeof out, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
  psx_test_write_file(root + "/generated/openbios_funcs_0.cpp", "\n");
  psx_test_write_file(root + "/generated/openbios_dispatch.cpp", "PsxBiosBackend OpenBIOS_psx_bios_backend;\n");
  // Three ways to have no disc file: an empty path, a folder that exists, and a name with nothing
  // behind it.
  for (const std::string &bad : {std::string(), root, root + "/absent.cue"}) {
    // Cleared on each pass, so a message left by the previous path cannot satisfy the comparison.
    error[0] = 0;
    EXPECT_EQ(host_pgo_optimize(bad.c_str(), out, sizeof out, error, sizeof error, nullptr, nullptr), 0) << bad;
    EXPECT_STREQ(error, "Select a playable disc image before optimizing FMV.") << bad;
    EXPECT_FALSE(g_host.relaunch_is_helper);
  }
  // The child sets relaunch_is_helper in its own copy of g_host, so the flag has to be tested
  // there; the parent's copy stays false.
  const pid_t child = fork();
  if (child == 0)
    _exit(host_pgo_optimize(disc.c_str(), out, sizeof out, error, sizeof error, nullptr, nullptr) == 1 &&
                  g_host.relaunch_is_helper && std::string(out) == build + "/varn_deferred_rebuild.sh"
              ? 0
              : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text;
  EXPECT_EQ(psx_test_run({"/bin/sh", build + "/varn_deferred_rebuild.sh"}, host_child_env(), &text), 0) << text;
  EXPECT_NE(text.find("PGO optimize (instrument + train + rebuild)..."), std::string::npos) << text;
  // Unlike the plain rebuild, this call carries --disc, --force-pgo and --pgo-video, and has
  // neither --no-pgo nor --prune-after.
  EXPECT_EQ(psx_test_read_text(root + "/calls.txt"),
            "ensure-toolchain|--project-root|" + root + "\n" + "rebuild|--project-root|" + root + "|--config|" + root +
                "/game.toml|--build-dir|" + build + "|--target|psxvarn|--exe-basename|psxvarn|--disc|" + disc +
                "|--force-pgo|--pgo-video\n");
  EXPECT_EQ(psx_test_read_text(root + "/launched.txt"), "--launcher\n");
}

// The SDK's profile-guided rebuild of a one-file program: trained when the program runs
// to its end, else built plainly with the reason said; a disc that is no file is refused.
TEST(CodegenPgoRebuild, TrainsOrFallsBackToAPlainBuild) {
  std::string out;
  if (psx_test_run({"cmake", "--version"}, {}, &out) != 0) GTEST_SKIP() << "no cmake";
  const struct {
    // Becomes the return value of the built program's main: 0 counts as finished training, 3 as
    // failed training.
    int exit_code;
    const char *said;
  } cases[] = {{0, "psxvarn: rebuild complete (profile-guided)\n"},
               {3, "psxvarn: training ended with exit code 3\npsxvarn: PGO training or build failed; building "
                   "without profile guidance instead\n"}};
  for (const auto &c : cases) {
    // A new folder for each case keeps the first case's build and profiles from serving the
    // second.
    TempDir root;
    psx_test_write_file(root.file("CMakeLists.txt"),
                        "cmake_minimum_required(VERSION 3.16)\nproject(t C)\nadd_executable(psxvarn main.c)\n");
    psx_test_write_file(root.file("main.c"), "int main(void) { return " + std::to_string(c.exit_code) + "; }\n");
    psx_test_write_file(root.file("game.toml"), "[game]\nexe = \"GAME.EXE\"\n[varniler]\nseeds = \"s\"\n");
    psx_test_write_file(root.file("disc.cue"), "FILE \"disc.bin\" BINARY\n");
    const std::vector<std::string> argv = {"python3", psx_test_source_dir() + "/psxvarn/psxvarn_cli.py", "rebuild",
                                           "--project-root", root.path(), "--config", "game.toml", "--build-dir",
                                           root.file("b"), "--target", "psxvarn", "--exe-basename", "psxvarn",
                                           "--disc", root.file("disc.cue"), "--force-pgo", "--pgo-video",
                                           "--pgo-frames", "10", "--jobs", "2"};
    // Success is expected in both cases: training that fails costs the profile, not the build.
    ASSERT_EQ(psx_test_run(argv, {}, &out), 0) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(root.file("b/psxvarn"))) << out;
    EXPECT_EQ(psx_test_read_text(root.file("b/psxvarn_exe_name-psxvarn.txt")), "psxvarn\n");
    // The profiles' private folder is gone either way.
    for (const auto &e : fs::directory_iterator(root.file("b")))
      EXPECT_NE(e.path().filename().string().rfind("pgo-", 0), 0u) << e.path();
    std::vector<std::string> refused = argv;
    // Index 14 is the value after --disc, counting "python3" as 0. An argument added before it in
    // argv shifts this number.
    refused[14] = root.path();  // a folder as the disc
    EXPECT_EQ(psx_test_run(refused, {}, &out), 1) << out;
    EXPECT_NE(out.find("psxvarn: error: a profile-guided rebuild needs --disc naming a disc image"),
              std::string::npos)
        << out;
  }
}

// apply is not called, so the host has no build environment and must refuse with a message and an
// untouched relaunch flag.
TEST_F(CodegenRebuild, RebuildNeedsAReadyHost) {
  char out[512] = {}, error[256] = {};
  EXPECT_EQ(host_rebuild_game("", out, sizeof out, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "CMake build environment is not available.");
  EXPECT_FALSE(g_host.relaunch_is_helper);
}

// The real program's --setup-selfcheck: exit 1 without a project, 2 while sources are
// missing, 0 once they are complete.
TEST(CodegenSelfcheck, ReportAndExitCodes) {
  ProgramTree tree;
  TempDir project;
  std::string out;
  // No project root is passed in the environment, so the report shrinks to a single error object.
  EXPECT_EQ(tree.run({"--headless", "--setup-selfcheck"}, &out), 1);
  EXPECT_NE(out.find("{\"error\":\"project root not found\"}\n"), std::string::npos) << out;
  psx_test_write_file(project.file("game.toml"), "[game]\n[runtime]\noverlay_cache = true\n");
  psx_test_write_file(project.file("psxvarn/psxvarn_cli.py"), "\n");
  const std::vector<std::string> env = {"PELLACORT_PROJECT_ROOT=" + project.path()};
  // Missing sources change the exit code only; the full report is still printed, and
  // overlay_cache_configured mirrors the key written to game.toml above.
  EXPECT_EQ(tree.run({"--setup-selfcheck"}, &out, env), 2);
  EXPECT_NE(out.find("{\n  \"display_name\": \"Pellacort\",\n  \"project_root\": \"" + project.path() +
                     "\",\n  \"expected_bios_stem\": \"SCPH1001\",\n  \"expected_bios_id\": \"SCPH-1001\",\n"
                     "  \"expected_bios_crc32\": \"0x37157331\",\n  \"game_dispatch\": "
                     "\"generated/PLCT_000.01_dispatch.cpp\",\n  \"game_dispatch_present\": false,\n"
                     "  \"bios_backends_present\": false,\n  \"sources_missing\": true,\n"
                     "  \"overlay_cache_configured\": true,\n"),
            std::string::npos)
      << out;
  // The name has to equal the game_dispatch path in the report, since that is the file whose
  // presence is tested.
  psx_test_write_file(project.file("generated/PLCT_000.01_dispatch.cpp"), "\n");
  psx_test_write_file(project.file("generated/openbios_funcs_0.cpp"), "\n");
  psx_test_write_file(project.file("generated/openbios_dispatch.cpp"), "PsxBiosBackend OpenBIOS_psx_bios_backend;\n");
  EXPECT_EQ(tree.run({"--setup-selfcheck"}, &out, env), 0);
  EXPECT_NE(out.find("  \"sources_missing\": false,\n"), std::string::npos) << out;
  // The closing brace in the expected text also pins toolchain_note as the report's last member.
  EXPECT_NE(out.find("  \"toolchain_note\": \"\"\n}\n"), std::string::npos) << out;
}
