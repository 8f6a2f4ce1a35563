// The guard over the processes a test program starts: a process tree in a group of its
// own and an orphan in a session of its own are ended and reaped; and a program killed
// before its guard is let go takes what it started with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "runtime/platform/plat_process.h"
#include "tests/support/child_processes.h"
#include "tests/support/test_support.h"

namespace {

// Whether `pid` still runs (a zombie has ended).
bool running(int pid) {
  const std::string stat = psx_test_proc_file(pid, "stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

// Forks a child that (with its own guard or without) starts `sleep` in a session of its
// own, sends the sleep's pid through `fds` and is killed; the child's pid.
int start_sleeper(int fds[2], bool with_guard) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::close(fds[0]);
  if (with_guard) psx_test_guard_begin();
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::setsid();
    ::execl("/bin/sleep", "sleep", "1000", (char *)nullptr);
    ::_exit(127);
  }
  (void)!::write(fds[1], &sleeper, sizeof sleeper);
  ::raise(SIGKILL);  // as a test runner ends a program at its time limit
  ::_exit(1);
}

}  // namespace

TEST(ChildGuard, EndsTreesAndOrphansWithTheirGroups) {
  TempDir dir;
  // A shell whose background child stays in its group, and an orphan of a session of its
  // own, which says it started once it is in that session (said by the shell before, the
  // child could still be in the shell's group when the test ends it, and go with it).
  const std::string script =
      "sleep 1000 & setsid sh -c 'echo started > " + dir.file("started") + "; exec sleep 1000' & wait";
  PlatSpawnOptions opt;
  std::thread runner([&] {
    int status = 0;
    std::string err;
    plat_spawn_lines({"/bin/sh", "-c", script}, opt, nullptr, &status, &err);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (psx_test_read_text(dir.file("started")).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(psx_test_live_children().size(), 1u) << "the shell";
  const std::vector<std::string> ended = psx_test_end_children(1000);
  runner.join();
  EXPECT_GE(ended.size(), 2u) << "the shell, then the session's orphan come back to this program";
  EXPECT_TRUE(psx_test_live_children().empty());
}

TEST(ChildGuard, AKilledProgramTakesWhatItStartedWithIt) {
  for (const bool with_guard : {false, true}) {
    SCOPED_TRACE(with_guard ? "guarded" : "unguarded");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int child = start_sleeper(fds, with_guard);
    ::close(fds[1]);
    pid_t sleeper = -1;
    ASSERT_EQ(::read(fds[0], &sleeper, sizeof sleeper), (ssize_t)sizeof sleeper);
    ::close(fds[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(with_guard ? 10 : 1);
    while (running(sleeper) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(running(sleeper), !with_guard);
    // Back to this program (its subreaper): ended here either way.
    psx_test_end_children(1000);
    ::waitpid(sleeper, nullptr, 0);
  }
}
