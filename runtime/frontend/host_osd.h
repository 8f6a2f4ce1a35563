// On-screen notices and the host volume: a short notice, a status line and two
// diagnostics lines composed into one small ARGB image, and a volume gauge, which either
// renderer draws last over the picture. Also the host output volume (0..100) the audio
// pump applies. Emulation thread.
#pragma once

#include <cstdint>

void host_osd_push(const char *text, int duration_ms);
// Ends the live notice and volume gauge: a session's host set-up calls it, so that what the
// session before it showed (the launcher's game before, in the same process) is not drawn
// over the new one.
void host_osd_end_notices();
// The live notice's text ("" when none; an expired one is cleared).
const char *host_osd_notice();
void host_osd_set_status(const char *text);
// Returns 1 when either line is non-empty after the change; 0 (and no change) when both
// lines equal the current ones.
int host_osd_set_diagnostics(const char *line1, const char *line2);
void host_osd_show_volume(int percent, int duration_ms);
int host_volume_get();
void host_volume_set(int percent);
// Adds `delta`, clamps to 0..100, shows the gauge for 2 s; the new volume.
int host_volume_adjust(int delta);
// 1 when something must be drawn this frame (including one more frame to clear what was
// just hidden).
int host_osd_needs_present();
int host_osd_image(const uint32_t **pixels, int *width, int *height);
int host_osd_volume_image(const uint32_t **pixels, int *width, int *height);
void host_osd_present_done();
// The clock notices expire by (monotonic milliseconds); tests give their own.
void host_osd_set_clock(uint64_t (*now_ms)());
