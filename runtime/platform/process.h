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
