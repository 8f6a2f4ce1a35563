// Playtest Diagnostics as two built-in mod plugins: "pellacort.diagnostics" records the
// session (a new segment after every state load) and "pellacort.diagnostics.osd" shows
// both pads' held buttons in the on-screen display. They register before the program's
// entry runs and work only while the active mod plan enables them. Emulation thread.
#pragma once

#include <cstdint>
#include <string>

// Registers both plugins' callbacks (done by a static constructor; again is harmless).
void playtest_register_diagnostics();

namespace psx_playtest_diagnostic {

inline constexpr const char *kDiagnosticsPluginId = "pellacort.diagnostics";
inline constexpr const char *kOverlayPluginId = "pellacort.diagnostics.osd";

// One overlay line: "P1:", the held buttons of the active-low word (or " -"), the frame
// and the diagnostics' status word (ERROR, PLAY, REC or nothing).
std::string input_line(int player, uint16_t buttons, uint32_t frame);

}  // namespace psx_playtest_diagnostic
