// The fast-forward latch the hotkeys flip, with the fast-forward speed it runs at (the
// frame-rate readout, the other toggle, is fps_telemetry.h). It confirms its new state
// with a notice. Owns the latch and the speed. Emulation thread only.
#pragma once
#include <cstdint>
#include <string>

int host_toggles_manual_turbo_latched();

// The fast-forward speed from "PSX_FAST_FORWARD_SPEED", read once: -1 for as fast as
// possible ("max", "MAX" or "0"), 2..16 as given, 4 otherwise.
int host_toggles_manual_fast_forward_multiplier();
// "Fast forward: 4x" or "Fast forward: max", with " (locked)" for the latch.
std::string host_toggles_fast_forward_notice(bool locked);
void host_toggles_fast_forward_flip();

// Tests: the speed and the readout flag (fps_telemetry_reset) read again at their next use.
void host_toggles_reset();
