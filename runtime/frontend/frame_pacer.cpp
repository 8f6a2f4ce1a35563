// The frame pacer and the clock it reads: the host's monotonic clock in nanoseconds
// unless a test installs another.
#include "runtime/frontend/frame_pacer.h"

#include "runtime/platform/host_clock.h"
#include "runtime/platform/plat_clock.h"

static struct {
  FramePacer frame_pacer;
} s_frame_pacer_state;

FramePacer &frame_pacer_state() { return s_frame_pacer_state.frame_pacer; }

static uint64_t host_counter() { return plat_monotonic_ns(); }
static uint64_t host_frequency() { return 1000000000u; }

const FramePacerClock &frame_pacer_host_clock() {
  static const FramePacerClock clock = {host_counter, host_frequency, psx_host_sleep_ms};
  return clock;
}

static const FramePacerClock *s_clock = &frame_pacer_host_clock();

void frame_pacer_set_clock(const FramePacerClock *clock) { s_clock = clock ? clock : &frame_pacer_host_clock(); }

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks) {
  if (now >= deadline || frequency == 0) return 0;
  uint64_t left = deadline - now;
  if (left > max_ticks) left = max_ticks;
  const uint64_t m = left * 1000u / frequency;
  return m < 2 ? 0 : (uint32_t)(m - 1);
}

// Stalls (a pause, a menu, a debugger) longer than this many periods are not made up.
constexpr uint64_t kResyncPeriods = 12;

void frame_pacer_wait(FramePacer *pacer, double period_ms) {
  const FramePacerClock &c = *s_clock;
  const uint64_t f = c.frequency();
  const uint64_t p = (uint64_t)(period_ms / 1000.0 * (double)f);
  uint64_t now = c.counter();
  const uint64_t d = pacer->deadline;
  if (d == 0 || now >= d + kResyncPeriods * p) {
    pacer->deadline = now + p;
    return;
  }
  if (now >= d) {
    pacer->deadline = d + p;
    return;
  }
  while (now < d && f != 0) {
    const uint32_t ms = frame_pacing_sleep_ms(now, d, f, p);
    if (ms == 0) break;
    c.sleep_ms(ms);
    now = c.counter();
  }
  if (f != 0)
    while (c.counter() < d) {
    }
  pacer->deadline = d + p;
}
