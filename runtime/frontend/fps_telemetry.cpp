// The frame-rate readout toggle: owns the readout flag and the window title to put back.
#include "runtime/frontend/fps_telemetry.h"

#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/support/switches.h"

// Resolves the flag lazily from its switch, with -1 meaning not read yet; after that the toggle
// alone changes it, until a reset.
static int s_fps_telemetry_enabled = -1;
static std::string s_fps_base_title;

int fps_telemetry_enabled() {
  if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = psx_switch_on(PSX_SW_FPS_TELEMETRY) ? 1 : 0;
  return s_fps_telemetry_enabled;
}

void fps_telemetry_set_base_title(const std::string &title) { s_fps_base_title = title; }
const std::string &fps_telemetry_base_title() { return s_fps_base_title; }

void fps_telemetry_toggle() {
  // Goes through the getter so that a first toggle starts from the switch: negating -1 directly
  // would give 0 whatever the switch said.
  s_fps_telemetry_enabled = !fps_telemetry_enabled();
  const char *text = "FPS readout on";
  if (!s_fps_telemetry_enabled) {
    if (host_window() && !s_fps_base_title.empty()) plat_sdl_set_window_title(host_window(), s_fps_base_title.c_str());
    host_osd_set_status(nullptr);
    text = "FPS readout off";
  }
  // Cleared on both paths, but only after the restore above has used it.
  s_fps_base_title.clear();
  host_osd_push(text, 1500);
}

void fps_telemetry_reset() {
  s_fps_telemetry_enabled = -1;
  s_fps_base_title.clear();
}
