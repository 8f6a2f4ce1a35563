// The code-generation host's state record, its path rules, the private environment its
// children inherit, child processes (argument vectors only) and small file helpers.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/native/codegen_host/host_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"

namespace fs = std::filesystem;

// Holds the host's one state record and the low-level helpers for paths, files, environment and
// child processes. Most helpers report failure as false or an empty string, so calls can be
// chained: a failed join gives "", which the file and folder tests then reject. host_setenv fills
// a map in g_host, host_getenv looks there before the process environment, host_find_on_path reads
// PATH through it, and both process runners hand the map to their children. Nothing here locks
// g_host.
CodegenHostState g_host;

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// The result is built in a local and stored only on success, so `out` may be the same string as
// `a` or `b`, and it keeps its old value on failure. The length must stay below `cap`, which
// leaves room for a terminator: with kPathCap the longest result is 1099 characters.
bool host_join(std::string *out, size_t cap, const std::string &a, const std::string &b) {
  std::string r = a;
  if (!r.empty() && !is_sep(r.back())) r += '/';
  r += b;
  if (r.empty() || r.size() >= cap) return false;
  *out = r;
  return true;
}

std::string host_join(const std::string &a, const std::string &b) {
  std::string r;
  return host_join(&r, SIZE_MAX, a, b) ? r : std::string();
}

// The three loops drop trailing separators, the last component, then the separators before it:
// "/usr/bin/" becomes "/usr/bin", "/usr/", "/usr". Both "/usr" and "tool" end up empty, and the
// first character of the input tells them apart: "/" for the first, "." for the second.
std::string host_parent(const std::string &path) {
  std::string p = path;
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  while (!p.empty() && !is_sep(p.back())) p.pop_back();
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  if (p.empty()) return !path.empty() && is_sep(path[0]) ? "/" : ".";  // the root is its own parent
  return p;
}

bool host_is_absolute(const std::string &path) {
  return !path.empty() && (is_sep(path[0]) || (path.size() > 1 && path[1] == ':'));
}

bool host_is_file(const std::string &path) {
  std::error_code ec;
  // Anything that exists and is not a directory passes, devices included. Links are followed, so a
  // dangling link fails.
  return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

bool host_is_dir(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

std::string host_first_line(const std::string &path, size_t max) {
  if (!host_is_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  // The cut comes before the trimming, so blanks exposed by the cut go too. The strchr call also
  // matches its own terminator, so trailing NUL bytes are removed as well.
  if (line.size() > max) line.resize(max);
  while (!line.empty() && std::strchr("\t\r\n ", line.back())) line.pop_back();
  return line;
}

bool host_write_line_file(const std::string &path, const std::string &value) {
  std::error_code ec;
  if (value.empty()) {
    // Removing a file that is not there leaves `ec` clear and so counts as success.
    fs::remove(path, ec);
    return !ec;
  }
  std::string err;
  return plat_write_file_atomic(path, value + "\n", &err) != 0;
}

bool host_mkdir_p(const std::string &path) {
  if (path.empty() || path.size() >= kToolchainCap) return false;
  std::error_code ec;
  fs::create_directories(path, ec);
  // The folder test decides, not create_directories, which returns false when the folder already
  // exists.
  return fs::is_directory(path, ec);
}

std::string host_absolutize_existing_file(const std::string &name) {
  if (name.empty()) return "";
  std::vector<std::string> tries{name};
  if (!host_is_absolute(name)) {
    if (!g_host.project_root.empty()) tries.push_back(host_join(g_host.project_root, name));
    if (!g_host.exe_path.empty()) tries.push_back(host_join(host_parent(g_host.exe_path), name));
  }
  for (const std::string &t : tries) {
    // A join that failed left "" in the list, and host_is_file rejects it here.
    if (t.size() >= kPathCap || !host_is_file(t)) continue;
    std::error_code ec;
    const fs::path full = fs::absolute(t, ec);
    return ec ? t : full.lexically_normal().string();
  }
  return "";
}

std::string host_lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

// Only the first character counts: "0" and "01" are off, while "no" and "false" are on.
bool host_off_value(const char *value) { return !value || !value[0] || value[0] == '0'; }

// An override set to "" still hides the process's value. The pointer leads into the map entry, so
// a later host_setenv of the same name can invalidate it.
const char *host_getenv(const std::string &name) {
  auto it = g_host.env.find(name);
  if (it != g_host.env.end()) return it->second.c_str();
  return std::getenv(name.c_str());
}

void host_setenv(const std::string &name, const std::string &value) { g_host.env[name] = value; }

std::vector<std::string> host_child_env() {
  std::vector<std::string> out;
  for (const auto &[name, value] : g_host.env) out.push_back(name + "=" + value);
  return out;
}

std::string host_find_on_path(const std::string &name) {
  const char *path = host_getenv("PATH");
  std::string rest = path ? path : "";
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find(':', at);
    if (end == std::string::npos) end = rest.size();
    const std::string dir = rest.substr(at, end - at);
    // Empty entries, as in "a::b", are skipped rather than taken as the current folder.
    if (!dir.empty()) {
      const std::string candidate = host_join(dir, name);
      if (host_is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // The last entry ends at rest.size(), so this step moves past it and ends the loop.
    at = end + 1;
  }
  return "";
}

bool host_run(const std::vector<std::string> &argv, int *exit_code, const std::string &cwd,
              void (*on_line)(const std::string &, void *), void *user) {
  if (argv.empty()) return false;
  std::vector<std::string> args = argv;
  // A bare name is looked up on the host's PATH (which the toolchain activation edits).
  if (args[0].find('/') == std::string::npos) {
    const std::string found = host_find_on_path(args[0]);
    if (found.empty()) return false;
    args[0] = found;
  }
  PlatSpawnOptions opt;
  opt.env = host_child_env();
  opt.cwd = cwd;
  int status = 1;
  std::string err;
  const int ran = plat_spawn_lines(
      args, opt,
      [&](const std::string &line) {
        if (on_line) on_line(line, user);
      },
      &status, &err);
  // True means only that the child ran. Its failure shows in `exit_code` alone, which is left
  // untouched when the start failed, so callers need to check both.
  if (!ran) return false;
  if (exit_code) *exit_code = status;
  return true;
}

bool host_capture_first_line(const std::vector<std::string> &argv, std::string *out) {
  if (argv.empty()) return false;
  std::vector<std::string> args = argv;
  if (args[0].find('/') == std::string::npos && (args[0] = host_find_on_path(args[0])).empty()) return false;
  // Once the first line is in, the child gets 8 seconds to end; then its process group is
  // killed, so a tool that keeps running never holds the launcher.
  std::mutex lock;
  std::condition_variable changed;
  int pid = 0;
  bool have = false, ended = false;
  std::thread limit;
  PlatSpawnOptions opt;
  opt.env = host_child_env();
  opt.merge_stderr = false;  // standard error stays the program's
  opt.on_start = [&](int child) {
    std::lock_guard<std::mutex> g(lock);
    pid = child;
  };
  std::string first, err;
  int code = 1;
  const int ran = plat_spawn_lines(
      args, opt,
      [&](const std::string &line) {
        // Later lines are dropped, and the time limit is started only once, by the first line.
        if (have) return;
        first = line.substr(0, kPathCap - 1), have = true;
        limit = std::thread([&] {
          std::unique_lock<std::mutex> g(lock);
          // The predicate is tested before waiting, so an `ended` set before this thread gets here
          // is not missed. The negative pid addresses the whole process group.
          if (!changed.wait_for(g, std::chrono::seconds(8), [&] { return ended; }) && pid > 0) ::kill(-pid, SIGKILL);
        });
      },
      &code, &err);
  {
    std::lock_guard<std::mutex> g(lock);
    ended = true;
  }
  changed.notify_all();
  // The thread uses locals of this function, and destroying a joinable std::thread ends the
  // program, so it must be joined before any return.
  if (limit.joinable()) limit.join();
  if (!ran) return false;
  *out = first;
  // The exit code is not consulted: a non-empty first line is success.
  return !out->empty();
}

void host_copy_out(char *buffer, size_t size, const std::string &text) {
  if (!buffer || !size) return;
  // One byte is kept for the terminator: "abcdef" into a buffer of 4 gives "abc".
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

void host_report(PsxCodegenProgress progress, void *user, float fraction, const char *text) {
  if (progress) progress(user, fraction, text);
}

// Returns 0, the failure value of the int32_t operations, so a caller can report and leave in one
// statement.
int32_t host_fail(char *error, size_t size, const std::string &message) {
  host_copy_out(error, size, message);
  return 0;
}
