// The whole road: from the sample disc, the launcher's generate regenerates the game's
// and the BIOS's code with the project's generator, its rebuild writes the deferred
// rebuild script, the relaunch starts it and ends the old program; the script builds a
// new program with cmake and the system compiler and starts it, and that program boots
// the sample disc to the picture the original program shows.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/frontend/game_codegen.h"
#include "runtime/frontend/launcher_records.h"
#include "runtime/native/codegen_host/codegen_host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

// The project as a user's copy of it: the sources (linked), the checkout's own game
// configuration with the disc the build made, and the bundled BIOS image.
static void make_project(const std::string &root) {
  const std::string src = psx_test_source_dir(), build = psx_test_build_dir();
  fs::create_directories(root + "/bios");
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

TEST(CodegenRebuildEndToEnd, RegeneratesRebuildsAndBootsTheSamePicture) {
  // A fixed place in the build tree: the next run finds its configured build folder.
  const std::string root = psx_test_build_dir() + "/codegen_host_e2e";
  const std::string build = root + "/build-release";
  std::error_code ec;
  fs::remove_all(root + "/generated", ec);
  fs::remove(build + "/psxvarn", ec);
  fs::remove(root + "/new.png", ec);
  make_project(root);
  const std::string disc = psx_test_sample_disc();
  const std::string log = root + "/rebuild.log";
  // Orphans (the script, once the old program has gone) come back to this process.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t old_program = fork();
  if (old_program == 0) {
    // The old program: the launcher's slots as apply filled them, then the relaunch.
    std::freopen(log.c_str(), "w", stdout);
    dup2(fileno(stdout), 2);
    setenv("PELLACORT_PROJECT_ROOT", root.c_str(), 1);
    setenv("PELLACORT_BUILD_DIR", build.c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("CMAKE_BUILD_PARALLEL_LEVEL", "6", 1);
    // What the rebuilt program does when the script starts it: boot the disc, no window.
    setenv("PSX_HEADLESS", "1", 1);
    setenv("PSX_FRAME_LIMIT", "120", 1);
    setenv("PSX_FRAME_PNG", (root + "/new.png").c_str(), 1);
    fs::create_directories(root + "/tmp");
    if (chdir(root.c_str()) != 0) _exit(10);
    static VarnLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    if (!info.setup_host_present || !info.prepare_generate || !info.rebuild || !info.rebuild_after_prepare ||
        !info.rebuild_relaunches)
      _exit(11);
    char out[512] = {}, error[256] = {};
    auto progress = [](void *, float f, const char *t) { std::printf("progress %.2f %s\n", f, t ? t : ""); };
    if (!info.prepare_generate(disc.c_str(), out, sizeof out, error, sizeof error, progress, nullptr)) {
      std::printf("generate failed: %s\n", error);
      _exit(12);
    }
    char helper[512] = {};
    if (!info.rebuild(out, helper, sizeof helper, error, sizeof error, progress, nullptr)) {
      std::printf("rebuild failed: %s\n", error);
      _exit(13);
    }
    psxvarn_codegen_host_relaunch_or_exit(disc.c_str(), helper);
  }
  int status = -1;
  ASSERT_EQ(waitpid(old_program, &status, 0), old_program);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << psx_test_read_text(log);
  // The script and the program it started: wait for every descendant.
  while (wait(&status) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string text = psx_test_read_text(log);
  std::printf("generate + rebuild + start took %.0f s\n", seconds);
  EXPECT_NE(text.find("psxvarn-codegen: starting deferred rebuild helper"), std::string::npos) << text;
  EXPECT_NE(text.find("Starting Pellacort..."), std::string::npos) << text;
  EXPECT_NE(text.find("ran Pellacort for 120 frames"), std::string::npos) << text;
  ASSERT_TRUE(fs::is_regular_file(build + "/psxvarn")) << text;
  EXPECT_TRUE(fs::is_regular_file(root + "/generated/PLCT_000.01_dispatch.cpp"));
  EXPECT_EQ(psx_test_read_text(build + "/disc.cfg"), disc + "\n");

  // The original program, in the same kind of folder, shows the same picture.
  fs::create_directories(root + "/original/bios");
  fs::copy_file(psx_test_build_dir() + "/psxvarn", root + "/original/psxvarn", fs::copy_options::overwrite_existing);
  fs::copy_file(root + "/bios/openbios.bin", root + "/original/bios/openbios.bin", fs::copy_options::overwrite_existing);
  std::string out;
  ASSERT_EQ(psx_test_run({root + "/original/psxvarn", "--headless", "--disc", disc},
                         {"PSX_FRAME_LIMIT=120", "PSX_FRAME_PNG=" + root + "/old.png"}, &out),
            0)
      << out;
  const std::vector<uint8_t> before = psx_test_read_file(root + "/old.png"), after = psx_test_read_file(root + "/new.png");
  EXPECT_FALSE(after.empty());
  EXPECT_TRUE(before == after) << "the rebuilt program shows another picture";
  fs::remove_all(root + "/original", ec);
}
