// The processes a test program starts: finding the ones still running under it, ending
// them with their process groups, and the guard every test program keeps over them
// (tests/support/child_guard.cpp), which outlives a test program that is killed.
#pragma once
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
