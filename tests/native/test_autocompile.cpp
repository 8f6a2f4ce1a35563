// The background overlay compiler with real child processes: the command length limit,
// failed runs backing off 1, 2, 4 s with the degraded report and the status object, one
// announced module committed per poll, and shutdown killing the child's whole group.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_loader.h"
#include "tests/native/fixtures/module_build.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The buffer is static and overwritten by each call, but the caller gets a string copy, so an
// earlier status stays intact.
std::string status() {
  static char buf[8192];
  autocompile_status_json(buf, sizeof buf);
  return buf;
}

// Ended: no such process, or a zombie nobody has reaped yet.
bool ended(int pid) {
  // Signal 0 delivers nothing and only tests whether the process exists. A zombie still passes
  // that test, so its state is read from /proc, as the third field. Splitting on spaces works
  // because the process names here contain none.
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}

// The opening quote is part of the search, so "fails" does not match inside "consecutive_fails".
// The 3 skips two quotes and the colon, and -999 stands for a missing field.
long field(const std::string &json, const std::string &name) {
  const size_t at = json.find("\"" + name + "\":");
  return at == std::string::npos ? -999 : std::stol(json.substr(at + name.size() + 3));
}

// Polls (once per simulated frame) until the run is finalised; the polls taken.
int run_to_idle() {
  // The loop gives up after 4000 polls, at least 8 seconds, so a stuck run cannot hang the test.
  int polls = 0;
  for (; polls < 4000 && autocompile_busy(); polls++) {
    autocompile_poll_main();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return polls;
}

class Autocompile : public ::testing::Test {
 protected:
  // The compiler's state outlives a single test, so it is reset on both sides of each one.
  void SetUp() override { autocompile_reset(); }
  void TearDown() override {
    autocompile_reset();
    overlay_loader_shutdown();
  }
  TempDir dir_;
};

TEST_F(Autocompile, ACommandOfTheLimitIsTakenOneLongerIsRefused) {
  // The prefix "true #" is six characters, so the command is exactly at the limit. The shell
  // treats the filler as a comment.
  const std::string at_limit = "true #" + std::string(kAutocompileCmdMax - 6, 'x');
  autocompile_configure(at_limit.c_str(), nullptr);
  EXPECT_TRUE(autocompile_configured());
  autocompile_configure((at_limit + "x").c_str(), nullptr);
  // A refused command also drops the one configured before it, so nothing is left to request.
  EXPECT_FALSE(autocompile_configured());
  EXPECT_FALSE(autocompile_request());
}

TEST_F(Autocompile, FailedRunsBackOffAndReportTheFailureInTheStatus) {
  autocompile_configure("echo compiling; exit 7", dir_.path().c_str());
  long last_retry = 0;
  for (int n = 1; n <= 3; n++) {
    // Waits out the delay the previous run reported, plus 20 ms of margin, since a request during
    // the back-off is refused.
    if (n > 1) std::this_thread::sleep_for(std::chrono::milliseconds(last_retry + 20));
    ASSERT_TRUE(autocompile_request()) << "run " << n << ": " << status();
    EXPECT_FALSE(autocompile_request()) << "a run is already going";
    run_to_idle();
    const std::string s = status();
    EXPECT_EQ(field(s, "last_exit"), 7) << s;
    EXPECT_EQ(field(s, "consecutive_fails"), n) << s;
    EXPECT_EQ(field(s, "fails"), n);
    last_retry = field(s, "retry_ms");
    // The full delay doubles with each failure: 1000, 2000, then 4000 ms. The reported value is
    // the time still left, so it may be a little lower, and the third run must report more than
    // 2000 and at most 4000.
    EXPECT_GT(last_retry, (1000L << (n - 1)) / 2) << s;
    EXPECT_LE(last_retry, 1000L << (n - 1)) << s;
    EXPECT_FALSE(autocompile_request()) << "backing off";
    EXPECT_NE(s.find("\"output_tail\":\"compiling\\n\""), std::string::npos) << s;
  }
  ASSERT_NE(autocompile_degraded_reason(), nullptr);
  EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs (last exit 7)"), std::string::npos);
  EXPECT_EQ(field(status(), "degraded"), 1);
}

TEST_F(Autocompile, AnnouncedModulesAreCommittedOnePerPoll) {
  const TestModules &m = test_modules();
  ASSERT_TRUE(m.error.empty()) << m.error;
  ASSERT_TRUE(overlay_loader_init(dir_.file("cache").c_str(), "PLCT_000.01", 0x1234));
  char tag[1024];
  ASSERT_TRUE(overlay_cache_tag_dir("gcc", tag, sizeof tag));
  // The child compiles nothing. The modules are already installed, and the script only prints the
  // lines a real compiler run would announce them with. The doubled backslashes leave \n for the
  // shell's printf to expand.
  std::string script = "printf '";
  int k = 0;
  for (const std::string &so : {m.good, m.wrong_abi, m.wrong_reg}) {
    const std::string name = "00130000_0000000" + std::to_string(++k);
    ASSERT_TRUE(test_module_install(so, m.good_ranges, tag, name));
    script += "PSX_SHARD_PUBLISHED " + std::string(tag) + "/" + name + ".so\\n";
  }
  script += "PSX_SHARD_RESULT ok=3 failed=0 skipped=0\\n'";
  autocompile_configure(script.c_str(), nullptr);
  ASSERT_TRUE(autocompile_request());
  long commits = 0;
  for (int i = 0; i < 4000 && autocompile_busy(); i++) {
    autocompile_poll_main();
    // A poll commits at most one module, plus the rescan of the poll that ends the run.
    const long now = field(status(), "rescans");
    EXPECT_LE(now - commits, autocompile_busy() ? 1 : 2) << "at most one module per poll";
    commits = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string s = status();
  EXPECT_EQ(field(s, "publish_prepare_count"), 3) << s;
  EXPECT_EQ(field(s, "rescans"), 4) << "three commits and the final rescan: " << s;
  int modules = 0;
  overlay_loader_get_counters(&modules, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(modules, 1) << "the good module; the others are refused";
  // The script itself reported three successes and no failure. The loader's refusal of two modules
  // still counts against the run.
  EXPECT_EQ(field(s, "consecutive_fails"), 1) << "refused modules fail the run";
}

TEST_F(Autocompile, ShutdownKillsTheChildAndItsChildren) {
  const std::string pids = dir_.file("pids");
  // The shell writes its own pid and that of its background sleep. Renaming a finished temporary
  // file means that once the name exists, both numbers are complete. The final wait keeps the
  // shell running until shutdown.
  const std::string cmd = "sleep 60 & echo $$ $! > '" + pids + ".tmp'; mv '" + pids + ".tmp' '" + pids + "'; wait";
  autocompile_configure(cmd.c_str(), nullptr);
  ASSERT_TRUE(autocompile_request());
  for (int i = 0; i < 2000 && !fs::exists(pids); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(pids));
  int shell = 0, sleeper = 0;
  std::ifstream(pids) >> shell >> sleeper;
  ASSERT_GT(sleeper, 0);
  autocompile_shutdown();
  EXPECT_FALSE(autocompile_busy());
  bool gone = false;
  // The sleeper is the shell's child and not the test's, so its end is polled for up to about 2
  // seconds. That is far below its 60 seconds of sleep, so it cannot have finished by itself.
  for (int i = 0; i < 400 && !gone; i++) {
    gone = ended(sleeper);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone) << "the shell's own child is in its process group";
  EXPECT_TRUE(ended(shell));
}

}  // namespace
