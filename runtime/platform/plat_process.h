// Child processes: spawned with an argument vector (never through a shell), with their
// standard output and error read line by line.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct PlatSpawnOptions {
  // Extra "NAME=value" entries added to (or replacing in) the child's environment.
  std::vector<std::string> env;
  // Working folder of the child; empty keeps ours.
  std::string cwd;
  // Merge standard error into the lines handed to on_line.
  bool merge_stderr = true;
  // Called with the child's process id, which is also its process group's, right after
  // the start (whoever must be able to stop the child keeps it).
  std::function<void(int)> on_start;
  // Raw output as it arrives, in place of the line splitting.
  std::function<void(const char *, size_t)> on_output;
  // The child reads nothing (standard input /dev/null) and runs at low priority.
  bool background = false;
};

// Runs argv[0] (searched on PATH when it has no slash) and waits for it. Each output
// line (without its newline) goes to on_line. Returns 1 when the child ran, with its
// exit status in *exit_status (128 + signal number when killed by a signal); returns 0
// when it could not be started, with the reason in *err.
int plat_spawn_lines(const std::vector<std::string> &argv, const PlatSpawnOptions &opt,
                     const std::function<void(const std::string &)> &on_line, int *exit_status,
                     std::string *err);

// Finds an executable on PATH; empty when absent.
std::string plat_find_on_path(const std::string &name);
