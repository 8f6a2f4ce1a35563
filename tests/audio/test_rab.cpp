// The rate-adaptive resampling ring: its set-up and refusals, silence until the target
// fill, the controller's error, dead band and slew, overflow and underrun handling, a
// tone carried through at its pitch, and ten minutes against a host clock 0.5 % off.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/audio/rab.h"

// What the program's entry asks for: 44.1 kHz in, the device's rate out.
static RabConfig entry_config(double output_rate) {
  RabConfig c;
  rab_config_defaults(&c);
  c.input_rate = 44100.0;
  c.output_rate = output_rate;
  return c;
}

struct Ring {
  Rab r;
  explicit Ring(const RabConfig &c) { EXPECT_EQ(rab_init(&r, &c), 0); }
  ~Ring() { rab_free(&r); }
};

// n stereo frames of a sine at `hz`, continuing the phase in `*t` (samples at 44.1 kHz).
static std::vector<int16_t> tone(int n, double hz, double amplitude, uint64_t *t) {
  std::vector<int16_t> f((size_t)n * 2);
  for (int i = 0; i < n; i++, (*t)++) {
    const int16_t v = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * (double)*t / 44100.0));
    f[2 * (size_t)i] = v;
    f[2 * (size_t)i + 1] = v;
  }
  return f;
}

TEST(Rab, InitialisationRefusals) {
  const struct {
    int channels, taps, phases;
    double in, out;
    int code;
  } cases[] = {
      {2, 32, 32, 44100, 48000, 0}, {3, 32, 32, 44100, 48000, 2}, {0, 32, 32, 44100, 48000, 2},
      {2, 31, 32, 44100, 48000, 3}, {2, 2, 32, 44100, 48000, 3},  {2, 32, 8, 44100, 48000, 4},
      {2, 32, 32, 0, 48000, 5},     {2, 32, 32, 44100, -1, 5},    {1, 4, 16, 8000, 8000, 0},
  };
  for (const auto &c : cases) {
    RabConfig config = entry_config(c.out);
    config.channels = c.channels;
    config.taps = c.taps;
    config.phases = c.phases;
    config.input_rate = c.in;
    Rab r;
    EXPECT_EQ(rab_init(&r, &config), c.code) << c.channels << " " << c.taps << " " << c.phases;
    if (c.code) {
      EXPECT_EQ(r.filt, nullptr);
    }
    rab_free(&r);
    rab_free(&r);  // freeing twice is safe
  }
  RabConfig config = entry_config(48000);
  EXPECT_EQ(rab_init(nullptr, &config), 1);
  Rab r;
  EXPECT_EQ(rab_init(&r, nullptr), 1);
  rab_free(nullptr);
}

TEST(Rab, EntryDefaultsGiveTheRingLengthAndStartPosition) {
  Ring ring(entry_config(48000));
  EXPECT_EQ(ring.r.capacity, 280 * 441 / 10 + 34);  // floor(280 x 44.1) + 32 + 2 = 12,382
  EXPECT_EQ(ring.r.capacity, 12382);
  EXPECT_EQ(ring.r.half, 16);
  EXPECT_DOUBLE_EQ(ring.r.rpos, 15.0);
  EXPECT_DOUBLE_EQ(ring.r.step, 44100.0 / 48000.0);
  // Equal rates: a step of exactly one, and every phase's row sums to one.
  Ring same(entry_config(44100));
  EXPECT_DOUBLE_EQ(same.r.step, 1.0);
  for (int p = 0; p < 32; p++) {
    double sum = 0;
    for (int k = 0; k < 32; k++) sum += same.r.filt[p * 32 + k];
    EXPECT_NEAR(sum, 1.0, 1e-5) << p;
  }
}

TEST(Rab, SilentWithoutUnderrunsUntilTheTargetFill) {
  Ring ring(entry_config(48000));
  uint64_t t = 0;
  std::vector<int16_t> out(2048);
  const std::vector<int16_t> in = tone(7000, 1000, 12000, &t);  // 158.7 ms: below the target
  rab_push(&ring.r, in.data(), 7000);
  rab_pull(&ring.r, out.data(), 1024);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(ring.r.started, 0);
  EXPECT_EQ(ring.r.underruns, 0u);
  EXPECT_DOUBLE_EQ(rab_fill_ms(&ring.r), (7000 - 15) * 1000.0 / 44100.0);
  const std::vector<int16_t> more = tone(1000, 1000, 12000, &t);
  rab_push(&ring.r, more.data(), 1000);
  rab_pull(&ring.r, out.data(), 1024);
  EXPECT_EQ(ring.r.started, 1);
  EXPECT_EQ(ring.r.underruns, 0u);
  int loud = 0;
  for (int16_t s : out) loud += std::abs(s) > 6000;
  EXPECT_GT(loud, 500);
}

// Sets the fill to `ms` exactly: the read position `ms` behind the write position.
static void set_fill(Rab *r, double ms) {
  r->wpos = 100000;
  r->rpos = 100000 - ms * r->cfg.input_rate / 1000.0;
  r->started = 1;
}

TEST(Rab, ControllerDeadBandErrorAndSlew) {
  Ring ring(entry_config(48000));
  std::vector<int16_t> out(2 * 480);
  set_fill(&ring.r, 180.5);
  rab_pull(&ring.r, out.data(), 480);  // 10 ms
  EXPECT_EQ(ring.r.err_smooth, 0.0) << "inside the dead band";
  EXPECT_EQ(ring.r.corr, 0.0);

  double previous = 0;
  for (int i = 0; i < 400; i++) {
    set_fill(&ring.r, 200.0);
    rab_pull(&ring.r, out.data(), 480);
    const double grow = ring.r.corr - previous;
    EXPECT_LE(grow, 0.0075 * 10.0 / 1000.0 + 1e-12) << i;
    EXPECT_GE(grow, 0.0);
    EXPECT_LE(ring.r.corr, 0.005 + 1e-12);
    previous = ring.r.corr;
  }
  EXPECT_NEAR(ring.r.err_smooth, 20.0 / 180.0, 1e-3);  // +0.111
  EXPECT_NEAR(ring.r.corr, 20.0 / 180.0 * 0.02, 1e-4);
  EXPECT_DOUBLE_EQ(ring.r.step, (1.0 + ring.r.corr) * 44100.0 / 48000.0);
  RabStats st;
  rab_get_stats(&ring.r, &st);
  EXPECT_DOUBLE_EQ(st.last_corr, ring.r.corr);
  EXPECT_DOUBLE_EQ(st.last_fill_ms, 200.0);

  // A fill far above the target drives the correction to its limit, never past.
  for (int i = 0; i < 400; i++) {
    set_fill(&ring.r, 270.0);
    rab_pull(&ring.r, out.data(), 480);
  }
  EXPECT_DOUBLE_EQ(ring.r.corr, 0.005);
}

TEST(Rab, FullRingDropsTheOldestFrame) {
  Ring ring(entry_config(48000));
  const int64_t cap = ring.r.capacity;
  std::vector<int16_t> in((size_t)(cap + 50) * 2, 1000);
  // The read position starts 15 frames in: the ring is full at capacity - 1 + 15 writes.
  const int fill_to = (int)(cap - 1 + 15);
  rab_push(&ring.r, in.data(), fill_to);
  EXPECT_EQ(ring.r.overflow_drops, 0u);
  rab_push(&ring.r, in.data(), 10);
  EXPECT_EQ(ring.r.overflow_drops, 10u);
  EXPECT_DOUBLE_EQ((double)ring.r.wpos - ring.r.rpos, (double)(cap - 1));
  EXPECT_EQ(ring.r.pushed, (uint64_t)fill_to + 10u);
}

TEST(Rab, UnderrunFadesOutInThreeMillisecondsAndBackIn) {
  Ring ring(entry_config(48000));
  std::vector<int16_t> in(2 * 9000, 16000);
  rab_push(&ring.r, in.data(), 9000);
  std::vector<int16_t> out(2 * 48000);
  // Drain the ring, then keep pulling: the last frame is held while it fades over 3 ms
  // (144 frames at 48 kHz), and the read position waits for input.
  rab_pull(&ring.r, out.data(), 12000);
  EXPECT_GT(ring.r.underruns, 0u);
  const uint64_t before = ring.r.underruns;
  rab_pull(&ring.r, out.data(), 200);
  EXPECT_EQ(ring.r.underruns, before + 200);
  EXPECT_EQ(out[2 * 199], 0) << "silent after the fade";
  EXPECT_EQ(ring.r.gain, 0.0);
  const double rpos = ring.r.rpos;
  rab_pull(&ring.r, out.data(), 10);
  EXPECT_EQ(ring.r.rpos, rpos);
  // Input returns: the level rises over 144 frames, never jumping.
  rab_push(&ring.r, in.data(), 9000);
  rab_pull(&ring.r, out.data(), 300);
  for (int i = 1; i < 300; i++) EXPECT_LE(out[2 * i] - out[2 * (i - 1)], 16000 / 144 + 2) << i;
  EXPECT_NEAR(out[2 * 200], 16000, 40);
}

TEST(Rab, ToneKeepsItsPitchAndLevel) {
  for (double out_rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(out_rate);
    Ring ring(entry_config(out_rate));
    uint64_t t = 0;
    // A second in VBlank bursts, the device pulling a VBlank's worth after each.
    std::vector<int16_t> out;
    const int per_pull = (int)out_rate / 60;
    std::vector<int16_t> buf(2 * (size_t)per_pull);
    for (int v = 0; v < 60; v++) {
      const std::vector<int16_t> in = tone(735, 1000, 16000, &t);
      rab_push(&ring.r, in.data(), 735);
      rab_pull(&ring.r, buf.data(), per_pull);
      out.insert(out.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(ring.r.underruns, 0u);
    // Zero crossings once playing (after the 180 ms start and the fade-in): 2 a period.
    const int n = (int)out.size() / 2, from = (int)(0.25 * out_rate);
    int crossings = 0, peak = 0;
    for (int i = from + 1; i < n; i++) {
      crossings += (out[2 * (size_t)(i - 1)] < 0) != (out[2 * (size_t)i] < 0);
      peak = std::max(peak, std::abs((int)out[2 * (size_t)i]));
    }
    const double seconds = (n - from - 1) / out_rate;
    EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 6.0);
    EXPECT_NEAR(peak, 16000, 200);
  }
}

// Ten minutes of emulated time: the guest pushes 735 frames each 1/60 s, the device
// pulls 1,024-frame buffers at 48 kHz on a clock that runs 0.5 % fast or slow. After the
// start the ring never runs dry or overflows and its fill stays within its bounds.
TEST(Rab, TenMinutesAgainstAHostClockHalfAPercentOff) {
  for (double skew : {1.005, 0.995}) {
    SCOPED_TRACE(skew);
    Ring ring(entry_config(48000));
    std::vector<int16_t> in(2 * 735, 1000), out(2 * 1024);
    const double push_period = 1.0 / 60.0, pull_period = 1024.0 / (48000.0 * skew);
    double next_push = 0, next_pull = 0;
    double low = 1e9, high = 0;
    while (next_push < 600.0) {
      if (next_push <= next_pull) {
        rab_push(&ring.r, in.data(), 735);
        next_push += push_period;
      } else {
        rab_pull(&ring.r, out.data(), 1024);
        next_pull += pull_period;
        if (ring.r.started && next_pull > 5.0) {
          low = std::min(low, rab_fill_ms(&ring.r));
          high = std::max(high, rab_fill_ms(&ring.r));
        }
      }
    }
    EXPECT_EQ(ring.r.underruns, 0u);
    EXPECT_EQ(ring.r.overflow_drops, 0u);
    const double ring_ms = (double)ring.r.capacity * 1000.0 / 44100.0;
    EXPECT_GT(low, 50.0);
    EXPECT_LT(high, ring_ms - 20.0);
    std::printf("host clock x%.3f: fill %.1f..%.1f ms of %.1f, correction %+.5f\n", skew, low, high, ring_ms,
                ring.r.corr);
  }
}
