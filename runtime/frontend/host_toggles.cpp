// The fast-forward latch and the frame-rate readout toggle.
#include "runtime/frontend/host_toggles.h"

#include <cstdlib>
#include <cstring>

#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/support/psx_switch.h"

int g_manual_turbo_latched = 0;

static int s_multiplier = -2;  // -2: not read yet
static int s_fps_telemetry_enabled = -1;
static std::string s_fps_base_title;

int manual_fast_forward_multiplier() {
  if (s_multiplier != -2) return s_multiplier;
  s_multiplier = 4;
  if (const char *v = psx_switch_given(PSX_SW_FAST_FORWARD_SPEED)) {
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0"))
      s_multiplier = -1;
    else if (end != v && !*end && n >= 2 && n <= 16)
      s_multiplier = (int)n;
  }
  return s_multiplier;
}

std::string fast_forward_notice(bool locked) {
  const int m = manual_fast_forward_multiplier();
  std::string text = m < 0 ? "Fast forward: max" : "Fast forward: " + std::to_string(m) + "x";
  return locked ? text + " (locked)" : text;
}

void fast_forward_toggle_flip() {
  g_manual_turbo_latched = !g_manual_turbo_latched;
  host_osd_push(g_manual_turbo_latched ? fast_forward_notice(true).c_str() : "Fast forward: off", 900);
}

int fps_telemetry_enabled() {
  if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = psx_switch_on(PSX_SW_FPS_TELEMETRY) ? 1 : 0;
  return s_fps_telemetry_enabled;
}

void fps_telemetry_set_base_title(const std::string &title) { s_fps_base_title = title; }
const std::string &fps_telemetry_base_title() { return s_fps_base_title; }

void fps_telemetry_toggle() {
  s_fps_telemetry_enabled = !fps_telemetry_enabled();
  const char *text = "FPS readout on";
  if (!s_fps_telemetry_enabled) {
    if (host_window() && !s_fps_base_title.empty()) plat_sdl_set_window_title(host_window(), s_fps_base_title.c_str());
    host_osd_set_status(nullptr);
    text = "FPS readout off";
  }
  s_fps_base_title.clear();
  host_osd_push(text, 1500);
}

void host_toggles_reset() {
  g_manual_turbo_latched = 0;
  s_multiplier = -2;
  s_fps_telemetry_enabled = -1;
  s_fps_base_title.clear();
}
