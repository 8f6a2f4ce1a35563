// Part of every test program: it works in a temporary folder of its own
// (psx_test_work_dir), entered before any test runs, and runs from there: a hard link to
// the program in that folder is started in its place (the same process), so that what
// the runtime keeps beside its program (remembered paths, the diagnostics folder, the
// launcher's files) and what a test writes by plain name lands there, never in the build
// tree. Where the folder cannot hold a link (another file system) the program runs where
// it is.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

bool run_from_work_folder() {
  const std::string &work = psx_test_work_dir();
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (work.empty() || n <= 0) return false;
  exe[n] = '\0';
  const std::string self(exe);
  if (self.rfind(work + "/", 0) == 0) return true;  // started from there already
  const std::string link = work + self.substr(self.rfind('/'));
  if (::link(exe, link.c_str()) != 0) return false;
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t at = 0; at < cmdline.size();) {
    const size_t end = cmdline.find('\0', at);
    args.push_back(cmdline.substr(at, end - at));
    at = end == std::string::npos ? cmdline.size() : end + 1;
  }
  if (args.empty()) return false;
  args[0] = link;
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(link.c_str(), argv.data());
  ::unlink(link.c_str());
  return false;
}

const bool s_entered = run_from_work_folder() || !psx_test_work_dir().empty();

}  // namespace
