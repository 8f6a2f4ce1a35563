// The host clock on CLOCK_MONOTONIC: relative clock_nanosleep is the precise timer (no
// handle to create, safe from any thread); nanosleep in whole milliseconds stands in
// when it fails.
#include "runtime/platform/host_clock.h"

#include <cerrno>
#include <ctime>

#include "runtime/platform/plat_clock.h"

uint64_t psx_host_mono_ms() { return plat_monotonic_ns() / 1000000u; }

uint32_t psx_host_fallback_sleep_ms(uint32_t us) { return us >= 1000 ? us / 1000 : 1; }

static void fallback_sleep(uint32_t us) {
  const uint32_t ms = psx_host_fallback_sleep_ms(us);
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

void psx_host_sleep_micros(uint32_t us) {
  if (us == 0) return;
  struct timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
  int r;
  // A signal leaves the rest of the sleep in ts.
  while ((r = clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts)) == EINTR) {
  }
  if (r != 0) fallback_sleep(us);
}

uint64_t psx_host_sleep_ms_micros(uint32_t ms) { return (uint64_t)(ms < 1000000u ? ms : 1000000u) * 1000u; }

void psx_host_sleep_ms(uint32_t ms) {
  // 1,000,000 ms does not fit one microsecond count: sleep it in pieces.
  for (uint64_t left = psx_host_sleep_ms_micros(ms); left > 0;) {
    const uint32_t piece = left > 1000000000u ? 1000000000u : (uint32_t)left;
    psx_host_sleep_micros(piece);
    left -= piece;
  }
}
