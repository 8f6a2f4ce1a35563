// The render thread's command ring without GL: record sizes and placement, fillers and
// sequence numbers, wake-up batching, the frames-ahead and ring-full waits, the hand-over
// and its log, the tick, and a bounded stress run (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "runtime/render_gl/rt_ring.h"
#include "tests/render_thread/rt_test_wait.h"

namespace {

// Records what the executor sees of each command, so that tests can check the ring's layout, order
// and waits without GL. Tests write commands on their own thread, and the render thread passes
// them to a callback that logs the header, may stop at a gate and then counts the command. Waits
// are made repeatable by closing the gate, letting the producer run into a limit and opening the
// gate from a helper thread once the wait shows in the statistics. The fixture publishes its probe
// through a global before a ring starts, and stops the ring before the probe goes away.
struct Seen {
  uint16_t opcode, flags;
  uint32_t size, payload_bytes, sequence;
  // The header's address in the ring, used to work out offsets. It is compared, not read through,
  // since the ring reuses the space.
  const uint8_t *at;
};

// A gate the exec callback can be held at, opened from the test thread.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  // No notification is needed, because threads only wait for the gate to open.
  void close() {
    std::lock_guard<std::mutex> lk(mu);
    open = false;
  }
  void release() {
    std::lock_guard<std::mutex> lk(mu);
    open = true;
    cv.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [this] { return open; });
  }
};

// Numbering starts at 1 because the ring keeps opcode 0 for itself.
enum : uint16_t { OP_PLAIN = 1, OP_GATE = 2, OP_TICK_PAST = 3 };

// Shared by the render thread and the test thread: the mutex guards the list, and the counters are
// atomic so tests can poll them without it.
struct Probe {
  std::mutex mu;
  std::vector<Seen> seen;
  std::atomic<int> executed{0};
  std::atomic<int> ctx_on_render{0}, ctx_off_render{0}, ctx_on_other{0}, ctx_off_other{0};
  std::atomic<int> ticks{0};
  Gate gate;
};
Probe *g_probe;

void exec_cb(void *, const RtCmd *cmd, const void *) {
  {
    // The lock ends with this block, before the gate. If it were still held there, a test calling
    // seen() would block for as long as the command is parked.
    std::lock_guard<std::mutex> lk(g_probe->mu);
    g_probe->seen.push_back(Seen{cmd->opcode, cmd->flags, cmd->size, cmd->payload_bytes, cmd->sequence,
                                 (const uint8_t *)cmd});
  }
  if (cmd->opcode == OP_GATE) g_probe->gate.pass();
  // One nanosecond in the past, so the deadline has already passed when the ring next looks at it.
  // This has to run here, as the call is ignored on other threads.
  if (cmd->opcode == OP_TICK_PAST) rt_tick_at(rt_now_ns() - 1);
  // Counted last, so a command parked at the gate is in `seen` but not yet in `executed`.
  g_probe->executed.fetch_add(1);
}

// Sorts each call by direction and by thread, which lets the hand-over tests check who gave the
// context up and who took it.
void ctx_cb(void *, int make_current) {
  const bool render = rt_on_render_thread();
  (make_current ? (render ? g_probe->ctx_on_render : g_probe->ctx_on_other)
                : (render ? g_probe->ctx_off_render : g_probe->ctx_off_other))
      .fetch_add(1);
}

uint64_t tick_cb(void *, uint64_t) {
  g_probe->ticks.fetch_add(1);
  return 0;
}

RtStats stats() {
  RtStats s;
  rt_get_stats(&s);
  return s;
}

class RingTest : public testing::Test {
 protected:
  void SetUp() override { g_probe = &probe_; }
  void TearDown() override {
    // A command still parked at the gate would keep rt_stop waiting for ever, so the gate opens
    // first, even after a failed assertion.
    probe_.gate.release();
    rt_stop();
  }
  void start(int frames_ahead = 2, uint64_t ring = RT_RING_MIN, bool tick = false) {
    RtConfig cfg = {ring, frames_ahead, exec_cb, ctx_cb, nullptr, tick ? tick_cb : nullptr};
    // A failed assertion leaves this helper only; the calling test carries on.
    ASSERT_EQ(rt_start(&cfg), 1);
  }
  // Returns false when the ring refuses the record, in which case nothing is open and nothing may
  // be committed. A payload of zero bytes still has to give a non-null pointer to count as
  // accepted.
  bool record(uint16_t opcode, uint32_t payload, uint16_t flags = 0) {
    void *p = rt_cmd_begin(opcode, flags, payload);
    if (!p) return false;
    std::memset(p, 0xA5, payload);
    rt_cmd_commit();
    return true;
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lk(probe_.mu);
    return probe_.seen;
  }
  Probe probe_;
};

TEST_F(RingTest, StartRefusesBadConfigurations) {
  // Being large enough is not sufficient: three times the minimum is refused while four times is
  // accepted.
  struct Case {
    uint64_t ring;
    bool exec, ctx;
    int want;
  } cases[] = {
      {RT_RING_MIN, true, true, 1},      {RT_RING_MIN / 2, true, true, 0}, {RT_RING_MIN * 3, true, true, 0},
      {RT_RING_MIN, false, true, 0},     {RT_RING_MIN, true, false, 0},    {RT_RING_MIN * 4, true, true, 1},
  };
  for (const Case &c : cases) {
    RtConfig cfg = {c.ring, 2, c.exec ? exec_cb : nullptr, c.ctx ? ctx_cb : nullptr, nullptr, nullptr};
    EXPECT_EQ(rt_start(&cfg), c.want) << "ring " << c.ring;
    EXPECT_EQ(rt_running(), c.want);
    if (c.want) {
      EXPECT_EQ(rt_start(&cfg), 0) << "a second start while running";
      rt_stop();
    }
  }
  EXPECT_EQ(rt_start(nullptr), 0);
  EXPECT_EQ(rt_cmd_begin(OP_PLAIN, 0, 4), nullptr) << "not running";
}

TEST_F(RingTest, RecordSizesAndOversize) {
  start();
  const uint32_t half = (uint32_t)(RT_RING_MIN / 2);
  struct Case {
    uint32_t payload;
    // A record is a 16-byte header plus the payload, rounded up to 16. A payload of 17 gives 33
    // and so 48; 76 gives 92 and so 96. The largest record is half the ring, so half - 15 is one
    // byte too many.
    uint32_t size;  // 0: refused
  } cases[] = {{0, 16}, {1, 32}, {15, 32}, {16, 32}, {17, 48}, {76, 96}, {half - 16, half}, {half - 15, 0}};
  uint64_t refused = 0;
  for (const Case &c : cases) {
    const bool ok = record(OP_PLAIN, c.payload);
    EXPECT_EQ(ok, c.size != 0) << "payload " << c.payload;
    if (!ok) refused++;
    // Each record is executed before the next, so the last entry seen is the one just written and
    // the ring has room for the largest.
    rt_drain();
    if (ok) {
      const Seen last = seen().back();
      EXPECT_EQ(last.size, c.size) << "payload " << c.payload;
      EXPECT_EQ(last.payload_bytes, c.payload);
    }
  }
  EXPECT_EQ(stats().oversize, refused);
  EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "opcode 0 belongs to the ring";
}

// Where a record lands: offsets of a run of records in a fresh 1 MiB ring, read from the
// headers the executor sees (the first record sits at offset 0).
TEST_F(RingTest, FillersAtTheRingEnd) {
  const uint32_t half = (uint32_t)(RT_RING_MIN / 2);
  struct Case {
    const char *what;
    std::vector<uint32_t> payloads;
    // In the first row 16 + half + (half - 16) is exactly the ring size, so the fourth record
    // starts at 0. In the second the third record would end 16 bytes past the end, so it moves to
    // 0. In the third it fits where it is.
    uint64_t last_offset;
  } cases[] = {
      {"ends exactly at the end: no filler", {0, half - 16, half - 32, 0}, 0},
      {"crosses the end: filler, then offset 0", {0, half - 16, half - 16}, 0},
      {"fits before the end", {0, half - 16, 64}, 16 + half},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start();
    {
      std::lock_guard<std::mutex> lk(probe_.mu);
      // The probe outlives each round's ring, and the first entry must be the record at offset 0
      // of the new one.
      probe_.seen.clear();
    }
    for (uint32_t p : c.payloads) {
      ASSERT_TRUE(record(OP_PLAIN, p));
      // Keeps the ring empty between records, so that a record sent back to offset 0 finds its
      // space free.
      rt_drain();
    }
    const std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), c.payloads.size());
    const uint8_t *base = s[0].at;
    EXPECT_EQ((uint64_t)(s.back().at - base), c.last_offset);
    // Fillers take no sequence number, so the executor sees consecutive numbers even across the
    // ring's end.
    for (size_t i = 1; i < s.size(); i++) EXPECT_EQ(s[i].sequence, s[i - 1].sequence + 1) << "no gap at " << i;
    EXPECT_EQ(stats().bytes, [&] {
      uint64_t b = 0;
      for (const Seen &x : s) b += x.size;
      return b;
    }()) << "fillers are not counted";
    rt_stop();
  }
}

TEST_F(RingTest, OpenRecordRules) {
  start();
  void *a = rt_cmd_begin(OP_PLAIN, 7, 8);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rt_cmd_begin(OP_PLAIN, 0, 8), nullptr) << "one record open at a time";
  rt_cmd_commit();
  rt_cmd_commit();  // nothing open: no effect
  rt_drain();
  const std::vector<Seen> s = seen();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].flags, 7);
  // The refused begin used up no number, and the second commit did not count as a record, as the
  // next check shows.
  EXPECT_EQ(s[0].sequence, 0u);
  EXPECT_EQ(stats().records, 1u);
}

// The commit that reaches 256 records or 128 KiB since the last wake wakes a sleeping
// render thread; the ones before leave it asleep.
TEST_F(RingTest, WakeUpBatching) {
  struct Case {
    uint32_t payload;
    // Empty records take 16 bytes each, so 256 of them are only 4 KiB and the record limit comes
    // first. Records of 16384 bytes reach 128 KiB after 8, long before the record limit.
    int wake_at;
  } cases[] = {{0, (int)RT_WAKE_RECORDS}, {16384 - 16, (int)(RT_WAKE_BYTES / 16384)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.payload);
    start();
    probe_.executed.store(0);
    // A thread that is still awake could take records as they are committed, so the batch is only
    // measurable once it sleeps.
    ASSERT_TRUE(eventually([] { return rt_render_sleeping() != 0; }));
    for (int i = 0; i < c.wake_at - 1; i++) ASSERT_TRUE(record(OP_PLAIN, c.payload));
    // Gives a thread that was woken too early time to run and be caught by the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(probe_.executed.load(), 0) << "woken before the batch was full";
    ASSERT_TRUE(record(OP_PLAIN, c.payload));
    EXPECT_TRUE(eventually([&] { return probe_.executed.load() == c.wake_at; }));
    rt_stop();
  }
}

TEST_F(RingTest, FrameEndWakesAndCounts) {
  start();
  ASSERT_TRUE(eventually([] { return rt_render_sleeping() != 0; }));
  ASSERT_TRUE(record(OP_PLAIN, 4));
  // One small record is far below both batch limits, so it is the frame end that wakes the thread.
  rt_frame_end();
  EXPECT_TRUE(eventually([] { return stats().frames_consumed == 1; }));
  EXPECT_EQ(probe_.executed.load(), 1);
  EXPECT_EQ(stats().frames_produced, 1u);
}

// With the render thread held at a command, the producer may end `max` frames; the next
// frame end waits (one frame-limit wait, one back-pressure event) until it moves on.
TEST_F(RingTest, FramesAheadLimit) {
  struct Case {
    // A setting of 0 is raised to 1, since the producer must be able to end at least one frame.
    int config, max;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {8, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.config);
    start(c.config);
    EXPECT_EQ(stats().max_frames, c.max);
    probe_.gate.close();
    // The gate command comes before the first frame end, so no frame can be consumed while it is
    // parked.
    ASSERT_TRUE(record(OP_GATE, 0));
    for (int i = 0; i < c.max; i++) rt_frame_end();
    EXPECT_EQ(stats().frame_waits, 0u);
    // The frame being worked on does not count as ahead: with three frames ended and none
    // consumed, the result is 2.
    EXPECT_EQ(rt_frames_ahead(), c.max - 1);
    std::thread opener([&] {
      // Releases the gate only after the producer's wait has been counted, so the frame end below
      // is sure to meet the limit.
      eventually([] { return stats().frame_waits >= 1; });
      probe_.gate.release();
    });
    rt_frame_end();
    opener.join();
    const RtStats s = stats();
    EXPECT_EQ(s.frame_waits, 1u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
    EXPECT_LE(s.frames_produced - s.frames_consumed, (uint64_t)c.max);
    rt_stop();
  }
}

TEST_F(RingTest, RingFullWaitsForTheRenderThread) {
  start(8);
  probe_.gate.close();
  ASSERT_TRUE(record(OP_GATE, 0));
  // With its header each record is a quarter of the ring. The gate record and three of these leave
  // a quarter less 16 bytes, so the fourth does not fit until the gate opens.
  const uint32_t big = (uint32_t)(RT_RING_MIN / 4) - 16;
  for (int i = 0; i < 3; i++) ASSERT_TRUE(record(OP_PLAIN, big));
  EXPECT_EQ(stats().full_waits, 0u);
  std::thread opener([&] {
    eventually([] { return stats().full_waits >= 1; });
    probe_.gate.release();
  });
  ASSERT_TRUE(record(OP_PLAIN, big)) << "waits for room, never fails";
  opener.join();
  rt_drain();
  const RtStats s = stats();
  EXPECT_EQ(s.full_waits, 1u);
  EXPECT_EQ(rt_backpressure_events(), 1u);
  EXPECT_LE(s.high_water, RT_RING_MIN);
  // The gate command and the four large records; the one that waited is not lost.
  EXPECT_EQ(probe_.executed.load(), 5);
}

TEST_F(RingTest, FramesAheadNeverNegative) {
  start(4);
  EXPECT_EQ(rt_frames_ahead(), 0);
  probe_.gate.close();
  ASSERT_TRUE(record(OP_GATE, 0));
  rt_frame_end();
  // One unconsumed frame gives 0, not 1, and the count stays at 0 when nothing is pending.
  EXPECT_EQ(rt_frames_ahead(), 0) << "one frame produced, none consumed";
  rt_frame_end();
  EXPECT_EQ(rt_frames_ahead(), 1);
  probe_.gate.release();
  rt_drain();
  EXPECT_EQ(rt_frames_ahead(), 0);
}

TEST_F(RingTest, HandOverParksAndLogs) {
  start();
  EXPECT_TRUE(eventually([&] { return probe_.ctx_on_render.load() == 1; }));
  // The starting thread gives the context up, and the render thread takes it, which the line above
  // waits for.
  EXPECT_EQ(probe_.ctx_off_other.load(), 1) << "start gives the context up";
  ASSERT_TRUE(record(OP_PLAIN, 8));
  rt_acquire("first");
  // Needs no polling: rt_acquire returns only after the earlier record has run and the context has
  // changed hands.
  EXPECT_EQ(probe_.executed.load(), 1) << "the ring is drained before the hand-over";
  EXPECT_EQ(rt_held(), 1);
  EXPECT_EQ(probe_.ctx_off_render.load(), 1);
  EXPECT_EQ(probe_.ctx_on_other.load(), 1);
  rt_acquire("second");  // already held: nothing
  rt_frame_end();
  rt_frame_end();
  RtStats s = stats();
  EXPECT_EQ(s.frames_produced, 2u);
  // The render thread is parked, yet both frames count as consumed. Otherwise frames ended while
  // holding the context would run into the frames-ahead limit.
  EXPECT_EQ(s.frames_consumed, 2u) << "held frames keep in step";
  rt_release();
  EXPECT_EQ(rt_held(), 0);
  EXPECT_EQ(probe_.ctx_off_other.load(), 2);
  EXPECT_TRUE(eventually([&] { return probe_.ctx_on_render.load() == 2; }));
  rt_acquire(nullptr);
  RtAcquireEvent ev[4];
  // The newest event comes first. The nested "second" left no entry, and a null reason is logged
  // as a question mark.
  ASSERT_EQ(rt_acquire_events(ev, 4), 2);
  EXPECT_STREQ(ev[0].reason, "?");
  EXPECT_STREQ(ev[1].reason, "first");
  // Two frames had ended when this hand-over began.
  EXPECT_EQ(ev[0].frame, 2u);
  s = stats();
  EXPECT_EQ(s.acquires, 2u);
  EXPECT_EQ(s.releases, 1u);
  EXPECT_EQ(s.held, 1);
  // Stopping while held: the thread ends without taking the context back, and the caller
  // keeps it (no callback).
  const int on_other = probe_.ctx_on_other.load(), on_render = probe_.ctx_on_render.load();
  rt_stop();
  EXPECT_EQ(probe_.ctx_on_other.load(), on_other);
  EXPECT_EQ(probe_.ctx_on_render.load(), on_render);
  EXPECT_EQ(rt_running(), 0);
}

TEST_F(RingTest, AcquireLogKeepsTheNewest64) {
  static const char *names[70];
  static char text[70][8];
  for (int i = 0; i < 70; i++) std::snprintf(text[i], sizeof text[i], "r%d", i), names[i] = text[i];
  start();
  for (int i = 0; i < 70; i++) {
    rt_acquire(names[i]);
    rt_release();
  }
  std::vector<RtAcquireEvent> ev(100);
  // Of 70 hand-overs the log keeps 64, from r69 back to r6; r0 to r5 have been overwritten.
  ASSERT_EQ(rt_acquire_events(ev.data(), 100), 64);
  EXPECT_STREQ(ev[0].reason, "r69");
  EXPECT_STREQ(ev[63].reason, "r6");
  EXPECT_EQ(rt_acquire_events(ev.data(), 0), 0);
}

TEST_F(RingTest, StopDrainsAndGivesTheContextBack) {
  start();
  for (int i = 0; i < 10; i++) ASSERT_TRUE(record(OP_PLAIN, 100));
  // Ten small records are below the wake limits and no frame end follows them, so the stop itself
  // has to see that they run.
  rt_stop();
  EXPECT_EQ(probe_.executed.load(), 10);
  EXPECT_EQ(probe_.ctx_on_other.load(), 1);
  EXPECT_EQ(probe_.ctx_off_render.load(), 1);
}

TEST_F(RingTest, TickRunsInsteadOfSleeping) {
  start(2, RT_RING_MIN, true);
  // The time 1 is long past, so if this call were accepted the tick would run before the check
  // below.
  rt_tick_at(1);  // not the render thread: ignored
  ASSERT_TRUE(eventually([] { return rt_render_sleeping() != 0; }));
  EXPECT_EQ(probe_.ticks.load(), 0);
  ASSERT_TRUE(record(OP_TICK_PAST, 0));
  // Wakes the thread, which runs the command that sets the passed deadline and then, with the ring
  // empty, ticks before it may sleep.
  rt_frame_end();
  EXPECT_TRUE(eventually([&] { return probe_.ticks.load() == 1; })) << "a passed deadline runs the tick";
}

// Many frames of records of random sizes through a small ring, with hand-overs between
// frames: every record arrives once, in order, with its payload intact.
TEST_F(RingTest, StressOrderAndPayloads) {
  struct Check {
    std::atomic<uint32_t> next{0};
    std::atomic<int> bad{0};
  };
  // Static because the executor is a plain function pointer, which a lambda can only become
  // without captures. It keeps its values between runs of the test, hence the reset below.
  static Check check;
  check.next.store(0), check.bad.store(0);
  RtConfig cfg = {RT_RING_MIN, 2,
                  [](void *, const RtCmd *cmd, const void *payload) {
                    const uint32_t n = check.next.load();
                    const uint8_t *p = (const uint8_t *)payload;
                    uint32_t id;
                    std::memcpy(&id, p, 4);
                    if (id != n) check.bad.fetch_add(1);
                    // Bytes 0 to 3 hold the id and each later byte is the low 8 bits of id * 7 +
                    // i: for id 3, byte 4 is 25. A payload that is shifted or overwritten
                    // therefore fails.
                    for (uint32_t i = 4; i < cmd->payload_bytes; i++)
                      if (p[i] != (uint8_t)(id * 7 + i)) {
                        check.bad.fetch_add(1);
                        break;
                      }
                    // Moves on even after a mismatch. A load and a store are enough, since only
                    // the render thread writes the counter while the ring runs.
                    check.next.store(n + 1);
                  },
                  ctx_cb, nullptr, nullptr};
  ASSERT_EQ(rt_start(&cfg), 1);
  // The fixed seed gives the same record sizes on every run.
  std::mt19937 rng(1234);
  uint32_t id = 0;
  for (int frame = 0; frame < 300; frame++) {
    const int n = (int)(rng() % 400);
    for (int i = 0; i < n; i++) {
      // At least 4 bytes, so the id fits. About one record in eight may reach 60003 bytes and the
      // rest stay below 84, which makes the ring wrap at many different offsets.
      const uint32_t bytes = 4 + (rng() % 8 == 0 ? rng() % 60000 : rng() % 80);
      uint8_t *p = (uint8_t *)rt_cmd_begin(OP_PLAIN, 0, bytes);
      ASSERT_NE(p, nullptr);
      std::memcpy(p, &id, 4);
      for (uint32_t k = 4; k < bytes; k++) p[k] = (uint8_t)(id * 7 + k);
      rt_cmd_commit();
      id++;
    }
    // Frames 0, 37, 74 and so on up to 296 end while the test thread holds the context, which
    // mixes parked frames with normal ones.
    if (frame % 37 == 0) {
      rt_acquire("stress");
      rt_frame_end();
      rt_release();
    } else {
      rt_frame_end();
    }
  }
  rt_stop();
  EXPECT_EQ(check.bad.load(), 0);
  // The stop has run all that was queued, so equal counts mean that no record was lost or
  // repeated.
  EXPECT_EQ(check.next.load(), id);
  const RtStats s = stats();
  EXPECT_EQ(s.records, id);
  EXPECT_EQ(s.frames_produced, s.frames_consumed);
}

}  // namespace
