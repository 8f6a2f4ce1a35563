// Test helpers: locations of the build, guest programs and fixtures; temp folders; file
// and counter reads.
#include "tests/support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "runtime/core/machine.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"

namespace {

// The folder, and the process that made it (a test program that runs itself again from
// the folder keeps its process), for the program and its children. A test program started
// by another one (a death test's child, which may end by a signal) works in its parent's
// folder and leaves it to the parent; so does a death test's child forked from this one.
constexpr const char *kWorkDirVariable = "PSXVARN_TEST_WORK_DIR", *kOwnerVariable = "PSXVARN_TEST_WORK_OWNER";

struct WorkDir {
  std::string path;
  bool owned = false;
  WorkDir() {
    std::error_code ec;
    const char *inherited = std::getenv(kWorkDirVariable), *owner = std::getenv(kOwnerVariable);
    if (inherited && std::filesystem::is_directory(inherited, ec)) {
      path = inherited;
      owned = owner && std::to_string(::getpid()) == owner;
    } else {
      path = plat_make_temp_dir("psxvarn-work-");
      owned = true;
      ::setenv(kWorkDirVariable, path.c_str(), 1);
      ::setenv(kOwnerVariable, std::to_string(::getpid()).c_str(), 1);
    }
    if (path.empty() || ::chdir(path.c_str()) != 0) {
      std::fprintf(stderr, "the test program cannot make or enter its working folder in the temporary folder\n");
      std::exit(1);
    }
  }
  ~WorkDir() {
    if (!owned || std::to_string(::getpid()) != std::getenv(kOwnerVariable)) return;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string &psx_test_work_dir() {
  static const WorkDir dir;
  return dir.path;
}

std::string psx_test_build_dir() {
  const char *e = psx_switch_given(PSX_SW_BUILD_DIR);
  return e ? e : PSX_TEST_BUILD_DIR;
}

std::string psx_test_source_dir() { return PSX_TEST_SOURCE_DIR; }

std::string psx_test_guest_exe(const std::string &name) { return psx_test_build_dir() + "/guest/" + name + ".exe"; }

std::string psx_test_fixtures_dir() {
  const char *e = psx_switch_given(PSX_SW_FIXTURES_DIR);
  std::string dir = e ? e : PSX_TEST_FIXTURES_DIR;
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

std::vector<uint8_t> psx_test_read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void psx_test_copy(const std::filesystem::path &from, const std::filesystem::path &to) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(from)) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return;
  }
  fs::create_directories(to);
  for (const fs::directory_entry &e : fs::directory_iterator(from)) psx_test_copy(e.path(), to / e.path().filename());
}

std::string psx_test_read_text(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> psx_test_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::filesystem::path> psx_test_folder_entries(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec)) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

uint64_t psx_test_mod_counter(const char *name) {
  const char *names[128];
  uint64_t values[128];
  const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
  for (int i = 0; i < n && i < 128; i++)
    if (std::string(names[i]) == name) return values[i];
  return 0;
}

int psx_test_run(const std::vector<std::string> &argv, const std::vector<std::string> &env, std::string *out) {
  PlatSpawnOptions opt;
  opt.env = env;
  int status = -1;
  std::string err;
  if (!plat_spawn_lines(argv, opt, [&](const std::string &l) { *out += l + "\n"; }, &status, &err)) {
    ADD_FAILURE() << err;
    return -1;
  }
  return status;
}

int psx_test_run_tool(const std::string &script, const std::vector<std::string> &args, std::string *out) {
  std::vector<std::string> argv = {"python3", psx_test_source_dir() + "/tools/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return psx_test_run(argv, {}, out);
}

TempDir::TempDir() : path_(plat_make_temp_dir("psxvarn-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

MachineSwitch::MachineSwitch(PsxSwitch id, const char *value) : id_(id) {
  psx_switch_override(id, value);
  psx_machine_reset();
}

MachineSwitch::~MachineSwitch() {
  psx_switch_restore(id_);
  psx_machine_reset();
}

// A death-test child ends the process on purpose, often from a guest thread's fiber,
// where the leak checker cannot see the host stack that still holds the test's objects:
// what such a child leaves behind is not a leak.
extern "C" int __lsan_is_turned_off() { return testing::internal::InDeathTestChild() ? 1 : 0; }
