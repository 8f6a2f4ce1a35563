// The frame-rate readout in the window title, which a hotkey toggles; it confirms its new
// state with a notice. Emulation thread only.
#pragma once
#include <string>

// Whether the readout is on ("PSX_FPS_TELEMETRY" until the first toggle).
int fps_telemetry_enabled();
void fps_telemetry_toggle();
// The window title to put back when the readout leaves the title bar.
void fps_telemetry_set_base_title(const std::string &title);
// The title captured at the readout's first measurement ("" until then).
const std::string &fps_telemetry_base_title();

// Tests: the flag read again at its next use, the title forgotten.
void fps_telemetry_reset();
