// Widescreen presentation: modes, 3D-scene detection and the per-frame 4:3 fallback.
// Neutral until the widescreen layer is built: widescreen is off.
#pragma once

// Counts vertices projected in the current frame (3 for RTPT, 1 for RTPS).
void psx_ws_note_gte_project(int count);
// 1 when the current frame is presented at native 4:3 although widescreen is
// configured; 0 when widescreen is off.
int gpu_ws_present_native_43();
