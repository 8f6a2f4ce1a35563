// Widescreen presentation: modes, 3D-scene detection and the per-frame 4:3 fallback.
// Neutral until the widescreen layer is built: widescreen is off.
#pragma once

// Fills the GPU model's widescreen hooks; the program entry calls it at start-up.
void widescreen_install();

// Counts vertices projected in the current frame (3 for RTPT, 1 for RTPS).
void psx_ws_note_gte_project(int count);
// 1 when the current frame is presented at native 4:3 although widescreen is configured.
int gpu_ws_present_native_43();
