// Part of every test program: no test leaves a process of its own running. The program
// adopts its children's orphans (a subreaper), so a grandchild whose parent has gone (a
// background compiler, a detached rebuild script) still answers to it. Once the tests
// have run, every process still running under it is ended with its process group, and
// the run fails naming them: a child left behind eats the idle time that later tests
// measure, and can change what they find. Should the program itself be killed (at its
// time limit), its guard kills what it had started.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_processes.h"

namespace {

class ChildGuard : public testing::Environment {
 public:
  void SetUp() override {
    // A death test's child (the program started again for one statement) ends in the
    // middle of its test, under its parent's guard.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) psx_test_guard_begin();
  }

  void TearDown() override {
    std::string left;
    for (const std::string &command : psx_test_guard_end()) left += "\n  " + command;
    if (!left.empty()) ADD_FAILURE() << "processes left running by the tests (ended now):" << left;
  }
};

testing::Environment *const s_child_guard = testing::AddGlobalTestEnvironment(new ChildGuard);

}  // namespace
