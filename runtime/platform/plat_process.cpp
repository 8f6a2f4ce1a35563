// Child processes with posix_spawn: argument vector and environment built here (no
// shared setenv from worker threads), output through a close-on-exec pipe, read by lines.
#include "runtime/platform/plat_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child in its own process group with a prepared environment, then reads its output
// through a pipe until the end and collects the exit status. plat_spawn_lines resolves the program
// and checks the working folder before it creates anything, so those failures have nothing to
// clean up. Callbacks run on the calling thread, which is blocked until the child has ended.
extern char **environ;

std::string plat_find_on_path(const std::string &name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char *path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing colon count as a last empty entry: "/bin:" tries /bin, then the current
  // folder.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string cand = dir + "/" + name;
    struct stat st;
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return std::string();
}

static std::vector<std::string> child_environment(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    std::string entry(*e);
    // Compares names only: with "LANG=C" in extra, an inherited "LANG=de" is dropped and the new
    // entry is appended below.
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto &x : extra)
      if (x.substr(0, x.find('=')) == key) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

int plat_spawn_lines(const std::vector<std::string> &argv, const PlatSpawnOptions &opt,
                     const std::function<void(const std::string &)> &on_line, int *exit_status,
                     std::string *err) {
  if (argv.empty()) {
    if (err) *err = "no program to run";
    return 0;
  }
  std::string exe = plat_find_on_path(argv[0]);
  if (exe.empty()) {
    if (err) *err = "program not found: " + argv[0];
    return 0;
  }
  if (!opt.cwd.empty()) {
    struct stat st;
    if (::stat(opt.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (err) *err = "working folder not found: " + opt.cwd;
      return 0;
    }
  }
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copies dup2 makes on 1 and
  // 2 do not inherit the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (err) *err = std::string("cannot create pipe: ") + std::strerror(errno);
    return 0;
  }
  std::vector<std::string> envs = child_environment(opt.env);
  std::vector<char *> cargv, cenv;
  // These pointers refer to the strings in argv and envs, which must stay unchanged until
  // posix_spawn returns.
  for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto &e : envs) cenv.push_back(const_cast<char *>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (opt.merge_stderr) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
  if (opt.background) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a whole tool tree can be stopped together.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's process id.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    // posix_spawn returns the error number itself, so rc is used and not errno.
    if (err) *err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return 0;
  }
  if (opt.background) setpriority(PRIO_PROCESS, (id_t)pid, 10);  // best effort
  if (opt.on_start) opt.on_start((int)pid);
  std::string pending;
  char buf[4096];
  // Ends when the last write end is closed. Ours was closed above, as otherwise read would never
  // report the end; a grandchild that keeps the output open also keeps this loop going.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Raw mode leaves pending empty, so on_line is not called at all.
    if (opt.on_output) {
      opt.on_output(buf, (size_t)n);
      continue;
    }
    pending.append(buf, (size_t)n);
    size_t nl;
    // A chunk may hold several lines or part of one: "a\r\nb" delivers "a" and keeps "b" for the
    // next read.
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (on_line) on_line(line);
      pending.erase(0, nl + 1);
    }
  }
  // Output that ends without a newline still delivers its last line.
  if (!pending.empty() && on_line) on_line(pending);
  ::close(fds[0]);
  int status = 0;
  // Collects the child so it does not stay a zombie; a signal to us only repeats the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; death by signal 9 gives 137.
  if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 1;
}
