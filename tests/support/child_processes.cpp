// The processes a test program starts: /proc walks for its live children, ending them
// with their process groups, the guard process, and forked children. Owns the guard's
// process id and the pipe whose end tells the guard this program has gone.
#include "tests/support/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

int s_guard_pid = -1;
int s_guard_fd = -1;

// Signals `pid` and its process group unless the group is this program's own.
void signal_tree(int pid, int sig) {
  const pid_t group = ::getpgid(pid);
  if (group > 0 && group != ::getpgrp()) ::kill(-group, sig);
  ::kill(pid, sig);
}

// Waits for the guard's word: "done" lets it go; the pipe's end without it means the
// program was killed, and everything that carries its mark is killed too (a few rounds,
// for what was starting meanwhile).
const char kGuardScript[] =
    "read -r word\n"
    "[ \"$word\" = done ] && exit 0\n"
    "for round in 1 2 3 4 5; do\n"
    "  for f in $(grep -lzx \"PSXVARN_TEST_RUN=$1\" /proc/[0-9]*/environ 2>/dev/null); do\n"
    "    p=${f#/proc/}; kill -9 \"${p%/environ}\" 2>/dev/null\n"
    "  done\n"
    "  sleep 0.2\n"
    "done\n";

}  // namespace

std::string psx_test_proc_file(int pid, const char *what) {
  std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/" + what).c_str(), "rb");
  if (!f) return std::string();
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? std::string() : text;
}

std::vector<int> psx_test_live_children() {
  std::vector<int> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    const std::string stat = psx_test_proc_file(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || pid == s_guard_pid) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == (int)::getpid() && state != 'Z')
      out.push_back(pid);
  }
  return out;
}

std::string psx_test_process_command(int pid) {
  std::string line = psx_test_proc_file(pid, "cmdline");
  for (char &c : line)
    if (c == '\0') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<std::string> psx_test_end_children(int grace_ms) {
  std::vector<std::string> ended;
  // A process ended here lets its own children come back to this one: until none is left.
  for (int round = 0; round < 20; round++) {
    const std::vector<int> live = psx_test_live_children();
    if (live.empty()) break;
    for (int pid : live) {
      ended.push_back(psx_test_process_command(pid));
      signal_tree(pid, SIGTERM);
    }
    const auto kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (!psx_test_live_children().empty() && std::chrono::steady_clock::now() < kill_at)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int pid : live) {
      signal_tree(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  return ended;
}

void psx_test_guard_begin() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string mark =
      std::to_string(::getpid()) + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  ::setenv("PSXVARN_TEST_RUN", mark.c_str(), 1);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The guard holds only the pipe's reading end: not the output a test runner waits on.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const char *argv[] = {"/bin/sh", "-c", kGuardScript, "psx-test-guard", mark.c_str(), nullptr};
  const char *envp[] = {"PATH=/usr/bin:/bin", nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &fa, &attr, const_cast<char **>(argv), const_cast<char **>(envp)) == 0) {
    s_guard_pid = pid;
    s_guard_fd = fds[1];
  } else {
    ::close(fds[1]);
  }
  ::close(fds[0]);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
}

std::vector<std::string> psx_test_guard_end() {
  std::vector<std::string> ended = psx_test_end_children(2000);
  if (s_guard_fd >= 0) {
    (void)!::write(s_guard_fd, "done\n", 5);
    ::close(s_guard_fd);
    ::waitpid(s_guard_pid, nullptr, 0);
  }
  s_guard_fd = s_guard_pid = -1;
  return ended;
}

ChildProcess start_child(const std::function<void()> &body) {
  ChildProcess child;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return child;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], 2);
    body();
    std::fflush(stderr);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  child.pid = pid;
  child.err_fd = pipe_fds[0];
  return child;
}

ChildResult wait_child(const ChildProcess &child, int timeout_ms) {
  ChildResult result;
  if (child.pid < 0) return result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  auto drain = [&] {
    ssize_t r;
    while ((r = ::read(child.err_fd, buf, sizeof buf)) > 0) result.err.append(buf, (size_t)r);
  };
  for (;;) {
    drain();
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      break;
    }
    pollfd p = {child.err_fd, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  drain();
  ::close(child.err_fd);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.signaled = WIFSIGNALED(status);
  result.signal = result.signaled ? WTERMSIG(status) : 0;
  return result;
}

ChildResult run_child(const std::function<void()> &body, int timeout_ms) {
  return wait_child(start_child(body), timeout_ms);
}
