// The host clock: a monotonic millisecond count, sleeps that last at least as asked,
// the fall-back's whole-millisecond rounding and the cap of one millisecond sleep.
#include <gtest/gtest.h>

#include "runtime/platform/host_clock.h"
#include "runtime/platform/plat_clock.h"

TEST(HostClock, MillisecondsFollowTheMonotonicClock) {
  const uint64_t ns = plat_monotonic_ns();
  const uint64_t a = psx_host_mono_ms(), b = psx_host_mono_ms();
  EXPECT_LE(a, b);
  EXPECT_GE(a, ns / 1000000u);
}

TEST(HostClock, SleepsLastAtLeastTheirTime) {
  uint64_t t0 = plat_monotonic_ns();
  psx_host_sleep_micros(2500);
  EXPECT_GE(plat_monotonic_ns() - t0, 2500000u);
  t0 = plat_monotonic_ns();
  psx_host_sleep_ms(3);
  EXPECT_GE(plat_monotonic_ns() - t0, 3000000u);
}

TEST(HostClock, ZeroReturnsAtOnce) {
  // Nothing is slept: a zero request is not rounded up to the fall-back's millisecond.
  const uint64_t t0 = plat_monotonic_ns();
  for (int i = 0; i < 1000; i++) {
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(0);
  }
  EXPECT_LT(plat_monotonic_ns() - t0, 1000000000u);
}

TEST(HostClock, FallbackSleepsWholeMillisecondsNeverZero) {
  const struct { uint32_t us, ms; } cases[] = {{1, 1}, {999, 1}, {1000, 1}, {1999, 1}, {2500, 2}, {1000000, 1000}};
  for (const auto &c : cases) EXPECT_EQ(psx_host_fallback_sleep_ms(c.us), c.ms) << c.us;
}

TEST(HostClock, MillisecondSleepsAreCappedAtAThousandSeconds) {
  EXPECT_EQ(psx_host_sleep_ms_micros(0), 0u);
  EXPECT_EQ(psx_host_sleep_ms_micros(7), 7000u);
  EXPECT_EQ(psx_host_sleep_ms_micros(1000000), 1000000000u);
  EXPECT_EQ(psx_host_sleep_ms_micros(5000000), 1000000000u);
  EXPECT_EQ(psx_host_sleep_ms_micros(0xFFFFFFFFu), 1000000000u);
}
