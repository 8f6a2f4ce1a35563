// What the Playtest Diagnostics plugins get from the frontend (notices, the overlay
// lines, incident screenshots, the video telemetry, the mod controller source a replay
// drives pad 1 through) and the plugins a session activates: the committed mod plan's,
// which a package enables like any other plugin, and "pellacort.diagnostics" with its
// overlay "pellacort.diagnostics.osd" also when PSX_PLAYTEST_DIAGNOSTICS is on or
// PSX_DIAGNOSTIC_REPLAY names a recording.
#pragma once

#include <string>
#include <vector>

// Fills the plugins' host records (session set-up, before the plan's activation).
void playtest_host_install();
// The plugin ids the session activates: the committed plan's, then the switches' ones.
std::vector<std::string> playtest_host_plan();
