// Monotonic clock and absolute-deadline sleeps on CLOCK_MONOTONIC.
#include "runtime/platform/plat_clock.h"

#include <cerrno>
#include <ctime>

uint64_t plat_monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void plat_sleep_until_ns(uint64_t deadline_ns) {
  struct timespec ts;
  ts.tv_sec = (time_t)(deadline_ns / 1000000000ull);
  ts.tv_nsec = (long)(deadline_ns % 1000000000ull);
  // An absolute deadline keeps the total right however often a signal interrupts us.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void plat_sleep_ns(uint64_t ns) { plat_sleep_until_ns(plat_monotonic_ns() + ns); }
