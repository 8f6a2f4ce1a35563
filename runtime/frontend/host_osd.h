// On-screen notices and the host output volume: short text notices with an expiry, the
// persistent status line and the volume the audio pump applies (0..100) with its gauge.
// Emulation thread only. (Composing the notice images and drawing them over the game
// picture is the presentation's, not built yet.)
#pragma once
#include <cstdint>
#include <string>

// A notice for `duration_ms` (2000 when not above 0); empty or missing texts are
// ignored; the first 63 bytes are kept.
void host_osd_push(const char *text, int duration_ms);
// The live notice ("" when none or expired).
std::string host_osd_notice();
// The status line (empty or missing text clears it).
void host_osd_set_status(const char *text);

// The gauge shown at `percent` (clamped 0..100) for `duration_ms` (2000 when not above 0).
void host_osd_show_volume(int percent, int duration_ms);
// The gauge's image while it is live (1), else 0.
int host_osd_volume_image(const uint32_t **pixels, int *width, int *height);
int host_volume_get();
void host_volume_set(int percent);
// Adds `delta`, clamps to 0..100, shows the gauge for 2000 ms; the new volume.
int host_volume_adjust(int delta);
