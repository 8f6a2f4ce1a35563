// Host profiling spans. The clock is real; the span ring that keeps long spans for the
// debug commands is not recorded yet, so closed spans are dropped (nothing depends on them).
#include "runtime/support/host_profile.h"

#include <atomic>

#include "runtime/platform/clock.h"

static std::atomic<uint64_t> s_origin_ns{0};

uint64_t host_span_begin() {
  uint64_t now = plat_monotonic_ns();
  uint64_t expected = 0;
  // A reading of 0 would look like "no origin yet", so the origin is at least 1.
  s_origin_ns.compare_exchange_strong(expected, now ? now : 1);
  uint64_t origin = s_origin_ns.load();
  return now > origin ? (now - origin) / 1000 : 0;
}

void host_span_end(int kind, uint64_t start, int argument) {
  (void)kind;
  (void)start;
  (void)argument;
}
