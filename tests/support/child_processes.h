// The processes a test program starts: finding the ones still running under it, ending
// them with their process groups, the guard every test program keeps over them
// (tests/support/child_guard.cpp), which outlives a test program that is killed, and
// forked children that run a piece of the test (the tests that end a process part-way).
#pragma once
#include <functional>
#include <string>
#include <vector>

// A file of /proc/<pid> ("" once the process has gone, even part-way through the read).
std::string psx_test_proc_file(int pid, const char *what);
// The running processes whose parent is this one (orphans come back to a subreaper), but
// the guard's own.
std::vector<int> psx_test_live_children();
// A process's command line, its arguments joined by spaces ("" once it has gone).
std::string psx_test_process_command(int pid);
// Ends every running child of this process with its process group (a terminate, then a
// kill after a grace of `grace_ms`), and the orphans that then come back to it, reaping
// them all; the command lines of those it ended.
std::vector<std::string> psx_test_end_children(int grace_ms);

// Makes this program the subreaper of what it starts, marks its environment (which every
// process it starts inherits) and starts the guard: a small process that, should this
// program end without psx_test_guard_end (killed at its time limit), kills every process
// still carrying the mark.
void psx_test_guard_begin();
// Ends what is still running (as psx_test_end_children) and lets the guard go; the
// command lines of the processes it ended.
std::vector<std::string> psx_test_guard_end();

// A forked child of this test program, for the tests that end a process part-way.
struct ChildResult {
  bool exited = false;
  int code = -1;
  bool signaled = false;
  int signal = 0;
  std::string err;  // what the child wrote on standard error
};
// A forked child running `body` (its standard error captured); the child ends with
// status 0 when the body returns.
struct ChildProcess {
  int pid = -1;
  int err_fd = -1;
};
ChildProcess start_child(const std::function<void()> &body);
// Waits for the child to end; one still running after `timeout_ms` is killed and
// reported as signalled.
ChildResult wait_child(const ChildProcess &child, int timeout_ms = 20000);
// Both at once.
ChildResult run_child(const std::function<void()> &body, int timeout_ms = 20000);
