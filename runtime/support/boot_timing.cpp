// Boot-timing marks: the first mark starts the clock. Owns the first and previous mark.
#include "runtime/support/boot_timing.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/platform/plat_clock.h"
#include "runtime/support/switches.h"

static uint64_t s_first_ns = 0, s_previous_ns = 0;
static bool s_started = false;

// "PSX_LAUNCHER_BOOT_TIMING" decides when it is given; else the launcher's own
// "QLX_BOOT_TIMING", on when set, not empty and not beginning with "0".
static bool timing_on() {
  if (psx_switch_state(PSX_SW_LAUNCHER_BOOT_TIMING) != PSX_SWITCH_UNSET) return psx_switch_on(PSX_SW_LAUNCHER_BOOT_TIMING);
  const char *qlx = std::getenv("QLX_BOOT_TIMING");
  return qlx && *qlx && *qlx != '0';
}

void launcher_boot_timing_mark(const char *label) {
  if (!timing_on()) return;
  const uint64_t now = plat_monotonic_ns();
  if (!s_started) {
    s_started = true;
    s_first_ns = s_previous_ns = now;
  }
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (double)(now - s_previous_ns) / 1e6,
               (double)(now - s_first_ns) / 1e6, label && label[0] ? label : "?");
  std::fflush(stderr);
  s_previous_ns = now;
}
