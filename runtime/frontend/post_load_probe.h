// The post-load probe: after a state load (PSX_POST_LOAD_PROBE starting with "1"), one
// report line per VBlank on how the restored game resumes, with stall detection and
// histograms of where the guest sits while the GPU hears nothing.
#pragma once
#include <cstdint>

// The state load's part: arms the probe for 300 VBlanks and takes the baselines, or
// disarms it when the switch is off.
void post_load_probe_arm();
// The end of every VBlank body: turbo on, and whether the present path was reached.
void post_load_probe_vblank(bool turbo, bool reached);
// VBlanks still to report (0 when idle).
int post_load_probe_left();
// Print a histogram with the tag (nothing when it is empty).
void post_load_probe_stall_pc_dump(const char *tag);
void post_load_probe_live_pc_dump(const char *tag);
