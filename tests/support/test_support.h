// Helpers shared by the test programs: where things are, temporary folders, skips.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/support/psx_switch.h"

// The test program's working folder: a temporary folder of its own, which every test
// program enters at start-up and removes when it exits, so that what its tests (and the
// programs they start) write to their working folder stays out of the build tree.
const std::string &psx_test_work_dir();
// The build tree (guest programs are under guest/ there) and the source tree.
std::string psx_test_build_dir();
std::string psx_test_source_dir();
// Path of a guest program built by the build: <build>/guest/<name>.exe.
std::string psx_test_guest_exe(const std::string &name);
// The fixtures folder ($PSX_FIXTURES_DIR, else the configured one, tests/fixtures of the
// source tree); empty when absent.
std::string psx_test_fixtures_dir();
std::vector<uint8_t> psx_test_read_file(const std::string &path);
// Copies a file, or a folder with all it holds, from the build tree to `to` as the test's
// own: writable by it whatever the build tree's modes (a plain copy of a read-only tree is
// read-only), replacing files already there.
void psx_test_copy(const std::filesystem::path &from, const std::filesystem::path &to);
// The same as text, and text cut into its lines (without their line feeds).
std::string psx_test_read_text(const std::filesystem::path &path);
std::vector<std::string> psx_test_lines(const std::string &text);
// The entries of a folder, sorted (none when it cannot be read).
std::vector<std::filesystem::path> psx_test_folder_entries(const std::filesystem::path &folder);
// The value of a mod runtime counter (0 when it was never added to).
uint64_t psx_test_mod_counter(const char *name);
// Runs a program (argv, extra "NAME=value" environment entries) and collects its output
// lines (standard error merged); its exit status, -1 (with a test failure) when it could
// not be started.
int psx_test_run(const std::vector<std::string> &argv, const std::vector<std::string> &env, std::string *out);
// The same for one of the project's Python tools: tools/<script> with its arguments.
int psx_test_run_tool(const std::string &script, const std::vector<std::string> &args, std::string *out);

// A fresh temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Gives a developer switch a value (null: as if unset) for the life of the object.
class ScopedSwitch {
 public:
  ScopedSwitch(PsxSwitch id, const char *value) : id_(id) { psx_switch_override(id, value); }
  ~ScopedSwitch() { psx_switch_restore(id_); }
  ScopedSwitch(const ScopedSwitch &) = delete;
  ScopedSwitch &operator=(const ScopedSwitch &) = delete;

 private:
  PsxSwitch id_;
};

// Gives a developer switch a value and resets the machine, whose reset reads the switches
// as the program's does at start-up; when the object goes, the switch has its own value
// again, read by another reset.
class MachineSwitch {
 public:
  MachineSwitch(PsxSwitch id, const char *value);
  ~MachineSwitch();
  MachineSwitch(const MachineSwitch &) = delete;
  MachineSwitch &operator=(const MachineSwitch &) = delete;

 private:
  PsxSwitch id_;
};

// Skips the running test when there is no X display (the test command gives one).
#define PSX_TEST_NEED_DISPLAY()                                                 \
  do {                                                                          \
    const char *psx_display_ = std::getenv("DISPLAY");                          \
    if (!psx_display_ || !*psx_display_)                                        \
      GTEST_SKIP() << "no X display (the test command runs this under xvfb-run)"; \
  } while (0)

// Fails the current test, with the reason, when the fixtures folder is absent (the
// checkout's tests/fixtures, or the folder PSX_FIXTURES_DIR names).
#define PSX_REQUIRE_FIXTURES(sub)                                                        \
  do {                                                                                 \
    if (psx_test_fixtures_dir().empty())                                               \
      FAIL() << "fixtures folder not found (tests/fixtures, or PSX_FIXTURES_DIR); needs " sub; \
  } while (0)
