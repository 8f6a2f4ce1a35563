// The fast-forward latch (the frame-rate readout is fps_telemetry.cpp).
#include "runtime/frontend/host_toggles.h"

#include <cstdlib>
#include <cstring>

#include "runtime/frontend/fps_telemetry.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/support/psx_switch.h"
#include "runtime/frontend/host_window.h"
#include "runtime/support/psx_switch.h"

static struct {
  int manual_turbo_latched = 0;
} s_host_toggles;

int host_toggles_manual_turbo_latched() { return s_host_toggles.manual_turbo_latched; }

// The marker can't be -1, which already means unlimited speed.
static int s_multiplier = -2;  // -2: not read yet

int host_toggles_manual_fast_forward_multiplier() {
  if (s_multiplier != -2) return s_multiplier;
  // Set before parsing, so an absent or rejected value leaves 4 cached and the switch isn't read
  // again.
  s_multiplier = 4;
  if (const char *v = psx_switch_given(PSX_SW_FAST_FORWARD_SPEED)) {
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The words and "0" are matched as text first, since the range check below would reject them.
    // That check also wants the whole string used up: "8" gives 8, while "8x", "1" and "17" keep
    // 4.
    if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0"))
      s_multiplier = -1;
    else if (end != v && !*end && n >= 2 && n <= 16)
      s_multiplier = (int)n;
  }
  return s_multiplier;
}

std::string host_toggles_fast_forward_notice(bool locked) {
  const int m = host_toggles_manual_fast_forward_multiplier();
  std::string text = m < 0 ? "Fast forward: max" : "Fast forward: " + std::to_string(m) + "x";
  return locked ? text + " (locked)" : text;
}

void host_toggles_fast_forward_flip() {
  s_host_toggles.manual_turbo_latched = !s_host_toggles.manual_turbo_latched;
  // The temporary string lives until the full expression ends, so its pointer holds for the whole
  // call.
  host_osd_push(s_host_toggles.manual_turbo_latched ? host_toggles_fast_forward_notice(true).c_str() : "Fast forward: off", 900);
}

// Clears the latch directly rather than through the flip, so no notice is shown.
void host_toggles_reset() {
  s_host_toggles.manual_turbo_latched = 0;
  s_multiplier = -2;
  fps_telemetry_reset();
}
