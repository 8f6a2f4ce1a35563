// The frontend's side of online play in a build without it: reporting a refused start
// and ending a session with its exit reason. Main thread.
#pragma once

struct PsxNetplayConfig;

// The start failure's text (kept for the process) and its line on standard error.
void netplay_start_failure(int code, const PsxNetplayConfig &config);
// The text of the last start failure ("" before any).
const char *netplay_start_failure_why();
// Ends a session for `reason`: its user text is kept (and printed), online play shut
// down; from the lobby the launcher return is asked for, else the runtime shuts down and
// the process ends with 0.
void netplay_soft_exit(const char *reason);
// The user text of the last session end, or null.
const char *netplay_exit_reason();
