// Two host toggles the hotkeys flip: the fast-forward latch (with the fast-forward
// speed it runs at) and the frame-rate readout. Each confirms its new state with a
// notice. Owns the latch, the speed and the readout flag. Emulation thread only.
#pragma once
#include <cstdint>
#include <string>

extern int g_manual_turbo_latched;

// The fast-forward speed from "PSX_FAST_FORWARD_SPEED", read once: -1 for as fast as
// possible ("max", "MAX" or "0"), 2..16 as given, 4 otherwise.
int manual_fast_forward_multiplier();
// "Fast forward: 4x" or "Fast forward: max", with " (locked)" for the latch.
std::string fast_forward_notice(bool locked);
void fast_forward_toggle_flip();

// Whether the readout is on ("PSX_FPS_TELEMETRY" until the first toggle).
int fps_telemetry_enabled();
void fps_telemetry_toggle();
// The window title to put back when the readout leaves the title bar.
void fps_telemetry_set_base_title(const std::string &title);
// The title captured at the readout's first measurement ("" until then).
const std::string &fps_telemetry_base_title();

// Tests: the speed and the readout flag read again at their next use.
void host_toggles_reset();
