// What the Playtest Diagnostics plugins get from the frontend (notices, the overlay
// lines, incident screenshots, the video telemetry, the mod controller source a replay
// drives pad 1 through) and whether the session enables them. No mod plan can be
// committed in this build, so the plan of a session is decided here:
// "pellacort.diagnostics" and its overlay "pellacort.diagnostics.osd" are enabled when
// PSX_PLAYTEST_DIAGNOSTICS is on, or when PSX_DIAGNOSTIC_REPLAY names a recording.
#pragma once

#include <string>
#include <vector>

// Fills the plugins' host records (session set-up, before the plan's activation).
void playtest_host_install();
// The plugin ids the session's plan enables.
std::vector<std::string> playtest_host_plan();
