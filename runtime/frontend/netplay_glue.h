// The frontend's side of online play in a build without it: what online play expects of
// the chosen disc, the gate a requested session passes before its start is tried, the
// split-screen viewport's display aspect, reporting a refused start and ending a session
// with its exit reason. Main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/disc_identity.h"

struct PsxNetplayConfig;

// What the game configuration asks of an online session's disc: the game-wide
// expectation, the discs of the roster and each one's required TOC fingerprint (by
// roster position; empty: the game-wide one), and the split-screen viewport (layout
// "vertical" and an aspect "16:9", "21:9", "adaptive" or "fixed").
struct NetplayGlueConfig {
  PSXVarnV4::NetplayDiscExpect expect;
  std::vector<std::string> roster, roster_fps;
  std::string local_viewport, local_viewport_aspect;
};
void netplay_glue_configure(const NetplayGlueConfig &config);
// The game-wide expectation with the disc's own fingerprint when the roster gives one.
PSXVarnV4::NetplayDiscExpect netplay_expect_for_disc(const std::string &image);
// Before the start is tried: the disc must be verified for online play with a TOC
// fingerprint, and the request must have a bind address. False with the refusal on
// standard error (the program then ends with 1).
bool netplay_session_gate(const std::string &disc, const std::string &expected_serial,
                          const PsxNetplayConfig &config);
// The split-screen viewport switched on with its aspect (vertical layout only) or off.
void apply_netplay_local_viewport_aspect(bool on);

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

