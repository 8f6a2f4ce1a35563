// The frame pacer's decisions on a made-up clock (a counter of 1,000,000 ticks a second
// that moves only when the pacer sleeps or reads it), and the cadence rules that decide
// the swap interval and who owns the cadence.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/frontend/cadence.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/state/netplay.h"

namespace {

// The clock: sleeps move it by their milliseconds, every counter read by `spin_step`. It
// starts far enough in that a deadline many periods back is still a time on it.
constexpr uint64_t kStart = 1000000000;
struct FakeClock {
  uint64_t now = kStart;
  uint64_t spin_step = 10;
  uint64_t reads = 0;
  std::vector<uint32_t> sleeps;
} g_fake;

uint64_t fake_counter() {
  g_fake.reads++;
  const uint64_t t = g_fake.now;
  g_fake.now += g_fake.spin_step;
  return t;
}
uint64_t fake_frequency() { return 1000000; }
void fake_sleep(uint32_t ms) {
  g_fake.sleeps.push_back(ms);
  g_fake.now += (uint64_t)ms * 1000;
}
const FramePacerClock kFakeClock = {fake_counter, fake_frequency, fake_sleep};

class Pacer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeClock();
    frame_pacer_set_clock(&kFakeClock);
  }
  void TearDown() override { frame_pacer_set_clock(nullptr); }
};

constexpr double kPeriodMs = 16.0;  // 16,000 ticks
constexpr uint64_t kP = 16000;

}  // namespace

TEST_F(Pacer, SleepIsOneMillisecondShortAndNeverAPeriodLong) {
  const struct {
    uint64_t now, deadline, frequency, max_ticks;
    uint32_t ms;
  } cases[] = {
      {0, 1900, 1000000, 16000, 0},        // 1.9 ms left: spin it all
      {0, 2500, 1000000, 16000, 1},        // 2.5 ms: sleep 1, spin the rest
      {0, 10000, 1000000, 16000, 9},       // 10 ms
      {0, 50000, 1000000, 16000, 15},      // capped at one period
      {5000, 5000, 1000000, 16000, 0},     // deadline reached
      {6000, 5000, 1000000, 16000, 0},     // past it
      {0, 10000, 0, 16000, 0},             // no counter
      {0, 100000000, 1000000000, ~0ull, 99},  // nanosecond ticks: 100 ms
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deadline - c.now);
    EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.frequency, c.max_ticks), c.ms);
  }
}

TEST_F(Pacer, FirstUseStartsTheDeadlineWithoutWaiting) {
  FramePacer p;
  frame_pacer_wait(&p, kPeriodMs);
  EXPECT_EQ(p.deadline, kStart + kP);
  EXPECT_TRUE(g_fake.sleeps.empty());
}

TEST_F(Pacer, EarlySleepsWholeMillisecondsThenSpinsToTheDeadline) {
  FramePacer p;
  p.deadline = g_fake.now + 10000;  // 10 ms ahead
  const uint64_t d = p.deadline;
  frame_pacer_wait(&p, kPeriodMs);
  ASSERT_FALSE(g_fake.sleeps.empty());
  EXPECT_EQ(g_fake.sleeps[0], 9u);  // the last millisecond is spun
  for (uint32_t ms : g_fake.sleeps) EXPECT_LT(ms, 16u);
  EXPECT_GE(g_fake.now, d);
  EXPECT_LT(g_fake.now, d + 1000);  // not a millisecond past it
  EXPECT_EQ(p.deadline, d + kP);    // the schedule, not the wake-up, moves on
}

TEST_F(Pacer, LateByLessThanTwelvePeriodsCatchesUpWithoutWaiting) {
  FramePacer p;
  for (uint64_t late_periods : {0ull, 1ull, 5ull, 11ull}) {
    SCOPED_TRACE(late_periods);
    g_fake.sleeps.clear();
    p.deadline = g_fake.now - late_periods * kP;
    const uint64_t d = p.deadline;
    frame_pacer_wait(&p, kPeriodMs);
    EXPECT_TRUE(g_fake.sleeps.empty());
    EXPECT_EQ(p.deadline, d + kP);
  }
}

TEST_F(Pacer, TwelvePeriodsLateResynchronisesToNow) {
  FramePacer p;
  for (uint64_t late_periods : {12ull, 13ull, 120ull}) {
    SCOPED_TRACE(late_periods);
    p.deadline = g_fake.now - late_periods * kP;
    const uint64_t now = g_fake.now;
    frame_pacer_wait(&p, kPeriodMs);
    EXPECT_EQ(p.deadline, now + kP);
    EXPECT_TRUE(g_fake.sleeps.empty());
  }
}

// After a two-second stall the next frames are paced again at once, not run fast.
TEST_F(Pacer, AfterAStallTheNextFramesArePacedAgain) {
  FramePacer p;
  frame_pacer_wait(&p, kPeriodMs);
  g_fake.now += 2000000;
  frame_pacer_wait(&p, kPeriodMs);  // resynchronises
  g_fake.sleeps.clear();
  const uint64_t start = g_fake.now;
  for (int i = 0; i < 10; i++) frame_pacer_wait(&p, kPeriodMs);
  EXPECT_EQ(g_fake.sleeps.size(), 10u);  // every frame waited
  EXPECT_GE(g_fake.now - start, 9 * kP);
}

// The swap interval, VSync ownership and wall pacing by the cadence state.
TEST(Cadence, SwapIntervalAndVsyncOwnership) {
  const double ntsc = kNtscFramePeriodMs, pal = kPalFramePeriodMs;
  const struct {
    const char *what;
    int vsync;
    double refresh, guest_period, period;
    int disabled, interpolation;
    int interval, owns;
  } cases[] = {
      {"60 Hz panel, NTSC: paced on the panel", 1, 60.0, ntsc, 1000.0 / 60.0, 0, 0, 1, 1},
      {"144 Hz panel keeps VSync, wall pacer caps", 1, 144.0, ntsc, ntsc, 0, 0, 1, 0},
      {"50 Hz panel is too slow for NTSC", 1, 50.0, ntsc, ntsc, 0, 0, 0, 0},
      {"PAL on a 50 Hz panel", 1, 50.0, pal, pal, 0, 0, 1, 1},
      {"adaptive", -1, 60.0, ntsc, ntsc, 0, 0, -1, 1},
      {"off", 0, 60.0, ntsc, ntsc, 0, 0, 0, 0},
      {"variable refresh never asks an interval", 2, 60.0, ntsc, ntsc, 0, 0, 0, 0},
      {"refresh unknown", 1, 0.0, ntsc, ntsc, 0, 0, 0, 0},
      {"slow presents turned it off", 1, 60.0, ntsc, ntsc, 1, 0, 0, 0},
      {"interpolation owns the cadence", 1, 60.0, ntsc, ntsc, 0, 1, 0, 0},
      {"no pacing", 1, 60.0, ntsc, 0.0, 0, 0, 0, 0},
      {"58.8 Hz panel: within 98% of 59.94", 1, 58.8, ntsc, ntsc, 0, 0, 1, 1},
      {"58.7 Hz panel: below 98%", 1, 58.7, ntsc, ntsc, 0, 0, 0, 0},
  };
  ASSERT_EQ(psx_netplay_active(), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    cadence_set_video_vsync(c.vsync);
    cadence_set_host_refresh_hz(c.refresh);
    cadence_set_guest_frame_period_ms(c.guest_period);
    cadence_set_frame_period_ms(c.period);
    cadence_set_present_vsync_disabled(c.disabled);
    cadence_set_frame_interpolation(c.interpolation);
    EXPECT_EQ(cadence_present_effective_swap_interval(), c.interval);
    EXPECT_EQ(cadence_present_vsync_owns(), c.owns);
    EXPECT_EQ(cadence_present_should_wall_pace(), c.period > 0.0 ? 1 : 0);
  }
  cadence_set_video_vsync(1);
  cadence_set_host_refresh_hz(0.0);
  cadence_set_frame_period_ms(ntsc);
  cadence_set_guest_frame_period_ms(ntsc);
  cadence_set_frame_interpolation(0);
  cadence_set_present_vsync_disabled(0);
}
