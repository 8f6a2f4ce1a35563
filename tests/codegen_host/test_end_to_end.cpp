// The whole road, driven through the launcher window: from the sample disc, the set-up
// wizard's generate regenerates the game's and the BIOS's code with the project's
// generator, its rebuild writes the deferred rebuild script, the relaunch starts it and
// ends the old program; the script builds a new program with cmake and the system
// compiler and starts it with its launcher (the user's, without the test's script), and
// that program boots the sample disc to the picture the original program shows. Then,
// from the rebuilt program's settings, the profile-guided rebuild: the script makes an
// instrumented program, trains it on the disc and rebuilds with the profiles.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/child_processes.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

// The project of the two tests below, in the temporary folder: the profile-guided
// rebuild starts from the program the first one rebuilt there (one folder per build tree,
// so that the test stages of two builds do not meet), and removes it when it is done.
static std::string e2e_root() {
  return (fs::temp_directory_path() /
          ("psxvarn-codegen-e2e-" + std::to_string(std::hash<std::string>{}(psx_test_build_dir()))))
      .string();
}

// The rebuilds' parallel jobs: the test's own CMAKE_BUILD_PARALLEL_LEVEL when it is given
// one (the test command gives these tests more cores), else six.
static std::string rebuild_jobs() {
  const char *jobs = std::getenv("CMAKE_BUILD_PARALLEL_LEVEL");
  return jobs && *jobs ? jobs : "6";
}

// The project as a user's copy of it: the sources (linked), the checkout's own game
// configuration with the disc the build made, and the bundled BIOS image.
static void make_project(const std::string &root) {
  const std::string src = psx_test_source_dir(), build = psx_test_build_dir();
  fs::create_directories(root + "/bios");
  // The runs' TMPDIR: the toolchain probe makes its folder there, so it must exist.
  fs::create_directories(root + "/tmp");
  for (const char *entry :
       {"CMakeLists.txt", "cmake", "runtime", "launcher", "guest", "tools", "tests", "assets", "scripts", "psxvarn"}) {
    std::error_code ec;
    fs::remove(root + "/" + entry, ec);
    fs::create_directory_symlink(src + "/" + entry, root + "/" + entry);
  }
  std::ifstream in(src + "/game.toml");
  std::string toml;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("discs = ", 0) == 0) line = "discs = [\"" + psx_test_sample_disc() + "\"]";
    toml += line + "\n";
  }
  psx_test_write_file(root + "/game.toml", toml);
  fs::copy_file(build + "/bios/openbios.bin", root + "/bios/openbios.bin", fs::copy_options::overwrite_existing);
  fs::copy_file(build + "/guest/openbios.seeds", root + "/bios/openbios.seeds", fs::copy_options::overwrite_existing);
}

// What a launcher window driven to a rebuild led to.
struct DrivenRebuild {
  bool launcher_closed = false;  // within its minutes, exit code 0
  pid_t relaunched = 0;          // the rebuilt program, once its launcher showed
  std::string relaunched_env;    // its environment ("NAME=value" entries)
};

// Runs `exe --launcher` from `root` with `env` and the launcher script `script`, waits
// (up to `close_minutes`) for the launcher to close and the relaunch to start the
// deferred rebuild, then (up to `rebuild_minutes`) for the script to start `rebuilt`
// and its launcher to show; that launcher waits for a user and is ended. Everything the
// programs print goes to `log`.
static DrivenRebuild drive_rebuild(const std::string &exe, const std::string &root, const std::string &log,
                                   const std::vector<std::pair<std::string, std::string>> &env,
                                   const std::string &script, const std::string &rebuilt, int close_minutes,
                                   int rebuild_minutes) {
  DrivenRebuild r;
  // Orphans (the script, once the old program has gone) come back to this process.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return r;
  const pid_t old_program = fork();
  if (old_program == 0) {
    std::freopen(log.c_str(), "w", stdout);
    dup2(fileno(stdout), 2);
    for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    setenv("QLX_TEST_HIDDEN", "1", 1);
    setenv("QLX_SCRIPT", script.c_str(), 1);
    if (chdir(root.c_str()) != 0) _exit(10);
    execl(exe.c_str(), exe.c_str(), "--launcher", (char *)nullptr);
    _exit(11);
  }
  int status = -1;
  pid_t ended = 0;
  const auto close_by = std::chrono::steady_clock::now() + std::chrono::minutes(close_minutes);
  while ((ended = waitpid(old_program, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < close_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (ended == 0) {
    kill(old_program, SIGKILL);
    waitpid(old_program, &status, 0);
  }
  r.launcher_closed = ended == old_program && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto rebuilt_by = std::chrono::steady_clock::now() + std::chrono::minutes(rebuild_minutes);
  while (r.launcher_closed && !r.relaunched && std::chrono::steady_clock::now() < rebuilt_by) {
    const std::vector<int> children = psx_test_live_children();
    if (children.empty()) break;
    for (pid_t pid : children) {
      std::error_code link_ec;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", link_ec) != fs::path(rebuilt)) continue;
      const std::string text = psx_test_read_text(log);
      const size_t started = text.find("Starting Pellacort...");
      if (started == std::string::npos || text.find("[launcher] SDL runtime", started) == std::string::npos) continue;
      r.relaunched = pid;
      r.relaunched_env = psx_test_proc_file(pid, "environ");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The rebuilt program, or a script still building: with their process groups.
  psx_test_end_children(5000);
  return r;
}

// The test's script drove only the launcher it was meant for.
static void expect_user_launcher(const DrivenRebuild &r, const std::string &text) {
  ASSERT_TRUE(r.launcher_closed) << "the launcher did not close for the rebuild\n" << text;
  ASSERT_NE(r.relaunched, 0) << text;
  EXPECT_EQ(r.relaunched_env.find("QLX_SCRIPT="), std::string::npos);
  EXPECT_EQ(r.relaunched_env.find("QLX_TEST_HIDDEN="), std::string::npos);
  EXPECT_NE(r.relaunched_env.find("PELLACORT_PROJECT_ROOT="), std::string::npos);
}

// `exe` booting the sample disc headless for 120 frames: the picture it shows, as PNG.
static std::vector<uint8_t> boot_picture(const std::string &exe, const std::string &png) {
  std::string out;
  std::error_code ec;
  fs::remove(png, ec);
  EXPECT_EQ(psx_test_run({exe, "--headless", "--disc", psx_test_sample_disc()},
                         {"PSX_FRAME_LIMIT=120", "PSX_FRAME_PNG=" + png}, &out),
            0)
      << out;
  EXPECT_NE(out.find("ran Pellacort for 120 frames"), std::string::npos) << out;
  return psx_test_read_file(png);
}

TEST(CodegenRebuildEndToEnd, RegeneratesRebuildsAndBootsTheSamePicture) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const std::string root = e2e_root();
  const std::string build = root + "/build-release";
  std::error_code ec;
  fs::remove_all(root, ec);
  make_project(root);
  // The original program, in a folder of its own in the project, as a user starts it.
  fs::create_directories(root + "/original/bios");
  fs::copy_file(psx_test_build_dir() + "/psxvarn", root + "/original/psxvarn", fs::copy_options::overwrite_existing);
  fs::copy_file(root + "/bios/openbios.bin", root + "/original/bios/openbios.bin", fs::copy_options::overwrite_existing);
  for (const char *name : {"settings.toml", "disc.cfg", "launcher-window.ini"}) fs::remove(root + "/original/" + name, ec);
  const std::string disc = psx_test_sample_disc();
  const std::string log = root + "/rebuild.log";
  const auto start = std::chrono::steady_clock::now();
  // Its set-up wizard (forced: this program links the game's code) shows the disc from
  // game.toml; "Generate BIOS + game C & rebuild" generates, schedules the rebuild and
  // closes the launcher.
  const DrivenRebuild r = drive_rebuild(
      root + "/original/psxvarn", root, log,
      {{"PELLACORT_PROJECT_ROOT", root}, {"PELLACORT_BUILD_DIR", build}, {"PELLACORT_FORCE_SETUP", "1"},
       {"TMPDIR", root + "/tmp"}, {"CMAKE_BUILD_PARALLEL_LEVEL", rebuild_jobs()}},
      "size:1100x688;wait:20;shot:" + root + "/wizard.png;press:Generate BIOS + game C & rebuild;wait:1000000", build + "/psxvarn", 10, 20);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string text = psx_test_read_text(log);
  std::printf("generate + rebuild + start took %.0f s\n", seconds);
  EXPECT_TRUE(fs::is_regular_file(root + "/wizard.png")) << text;
  expect_user_launcher(r, text);
  EXPECT_NE(text.find("psxvarn-codegen: starting deferred rebuild helper"), std::string::npos) << text;
  EXPECT_NE(text.find("Starting Pellacort..."), std::string::npos) << text;
  ASSERT_TRUE(fs::is_regular_file(build + "/psxvarn")) << text;
  EXPECT_TRUE(fs::is_regular_file(root + "/generated/PLCT_000.01_dispatch.cpp"));
  EXPECT_EQ(psx_test_read_text(build + "/disc.cfg"), disc + "\n");

  // The rebuilt program shows the original program's picture.
  const std::vector<uint8_t> before = boot_picture(root + "/original/psxvarn", root + "/old.png");
  const std::vector<uint8_t> after = boot_picture(build + "/psxvarn", root + "/new.png");
  EXPECT_FALSE(after.empty());
  EXPECT_TRUE(before == after) << "the rebuilt program shows another picture";
  fs::remove_all(root + "/original", ec);
#ifdef PSX_SANITIZE
  // The profile-guided rebuild does not run in this build: nothing needs the project.
  if (!HasFailure()) fs::remove_all(root, ec);
#endif
}

// Needs the program the test above rebuilt (CTest runs it first).
TEST(CodegenRebuildEndToEnd, ProfileGuidedRebuildFromTheLauncherWindow) {
#ifdef PSX_SANITIZE
  GTEST_SKIP() << "the normal build's to check: the profile-guided rebuild compiles the program twice more";
#endif
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const std::string root = e2e_root();
  const std::string build = root + "/build-release", exe = build + "/psxvarn";
  if (!fs::is_regular_file(exe) || !fs::is_regular_file(root + "/old.png"))
    GTEST_SKIP() << "needs the program RegeneratesRebuildsAndBootsTheSamePicture rebuilt";
  const auto built_before = fs::last_write_time(exe);
  const std::string log = root + "/pgo.log", prompt = root + "/pgo_prompt.png";
  std::error_code ec;
  fs::remove(prompt, ec);
  // The rebuilt program's launcher: Settings, "Optimize FMV Playback", "Start training".
  const DrivenRebuild r = drive_rebuild(
      exe, root, log,
      {{"PELLACORT_PROJECT_ROOT", root}, {"PELLACORT_BUILD_DIR", build}, {"TMPDIR", root + "/tmp"},
       {"CMAKE_BUILD_PARALLEL_LEVEL", rebuild_jobs()}},
      "size:1100x688;wait:20;view:settings;wait:10;press:Optimize FMV Playback;wait:10;shot:" + prompt +
          ";press:Start training;wait:3000",
      exe, 2, 25);
  const std::string text = psx_test_read_text(log);
  EXPECT_TRUE(fs::is_regular_file(prompt)) << text;
  expect_user_launcher(r, text);
  for (const char *line : {"psxvarn-codegen: starting deferred rebuild helper", "PGO optimize (instrument + train + rebuild)...",
                           "psxvarn: PGO: instrumented build", "psxvarn: training psxvarn on ",
                           "psxvarn: PGO: profile-guided build", "psxvarn: rebuild complete (profile-guided)",
                           "Starting Pellacort..."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("building without profile guidance"), std::string::npos) << text;
  EXPECT_NE(fs::last_write_time(exe), built_before);
  // The profile-guided program boots the disc to the original program's picture.
  EXPECT_TRUE(psx_test_read_file(root + "/old.png") == boot_picture(exe, root + "/pgo.png"));
  if (!HasFailure()) fs::remove_all(root, ec);
}
