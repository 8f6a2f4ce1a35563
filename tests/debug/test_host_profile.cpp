// Host spans and frame stamps: what is kept, the duration and window arithmetic, the
// thread flag, and readers racing writers.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "runtime/support/host_profile.h"
#include "tests/support/test_support.h"

// Spans and frame stamps are recorded into process-wide rings that these tests do not clear, so
// most of them take the running total first and address their own records as offsets from it. A
// span that is kept takes the next ticket, and that ticket is the number host_span_get reads it
// back by. Stamping a frame also sets the frame number later spans carry and marks the calling
// thread as the emulation thread. The last test runs four writers against one reader.
TEST(HostProfileDeathTest, TheFirstClockReadingOfTheProcessIsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing read the clock yet
  // The clock must be read before the span begins, which && guarantees by evaluating left to
  // right. The child reports the result through its exit status.
  EXPECT_EXIT(std::exit(host_clock_us() == 0 && host_span_begin() < 1000000 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(HostProfile, SpansShorterThanFiftyMicrosecondsTakeNoTicket) {
  struct Case {
    uint64_t start, end;
    bool kept;
    uint32_t duration;
  };
  // 49 µs is dropped and 50 kept. An end before its start is dropped too, not wrapped into a huge
  // duration. The duration field has 32 bits, and a span of 0x1FFFFFFFF µs reads back as
  // 0xFFFFFFFF.
  const Case cases[] = {{1000, 1049, false, 0},
                        {1000, 1050, true, 50},
                        {2000, 1000, false, 0},
                        {0, 0x1FFFFFFFFull, true, 0xFFFFFFFFu},
                        {5, 5 + 0xFFFFFFFFull, true, 0xFFFFFFFFu},
                        {7, 7 + 123456, true, 123456}};
  for (const Case &c : cases) {
    const uint64_t before = host_span_total();
    host_span_end_at(HOST_SPAN_DISC_READ, c.start, c.end, 77);
    ASSERT_EQ(host_span_total(), before + (c.kept ? 1 : 0)) << c.start << ".." << c.end;
    if (!c.kept) continue;
    HostSpanRecord r;
    ASSERT_EQ(host_span_get(before, &r), 1);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.duration, c.duration);
    EXPECT_EQ(r.arg, 77);
    EXPECT_EQ(r.kind, HOST_SPAN_DISC_READ);
  }
}

TEST(HostProfile, SpanRingKeepsTheNewest65536) {
  const uint64_t base = host_span_total();
  // Every duration is at least 50, so each call takes a ticket. The i % 7 makes neighbouring
  // records differ: record 4464 lasts 50 + 5 = 55.
  for (uint32_t i = 0; i < 70000; i++) host_span_end_at(HOST_SPAN_LAZY_LOAD, i, i + 50 + i % 7, (int)i);
  HostSpanRecord r;
  EXPECT_EQ(host_span_get(base, &r), 0);
  EXPECT_EQ(host_span_get(base + 4463, &r), 0);
  ASSERT_EQ(host_span_get(base + 4464, &r), 1);
  EXPECT_EQ(r.arg, 4464);
  EXPECT_EQ(r.duration, 50u + 4464 % 7);
  ASSERT_EQ(host_span_get(base + 69999, &r), 1);
  EXPECT_EQ(r.arg, 69999);
  EXPECT_EQ(host_span_get(base + 70000, &r), 0);  // not written yet
}

TEST(HostProfile, SpansCarryTheFrameAndWhetherTheEmulationThreadRecordedThem) {
  host_frame_stamp(41, 0, 0);  // this thread stamps frames: it is the emulation thread
  const uint64_t first = host_span_total();
  host_span_end_at(HOST_SPAN_PROVIDER_POLL, 10, 100, 1);
  std::thread worker([] { host_span_end_at(HOST_SPAN_AC_CHILD, 10, 100, 2); });
  // Joining first ensures the worker's span is complete and holds ticket first + 1 before it is
  // read.
  worker.join();
  HostSpanRecord main_span, worker_span;
  ASSERT_EQ(host_span_get(first, &main_span), 1);
  ASSERT_EQ(host_span_get(first + 1, &worker_span), 1);
  EXPECT_EQ(main_span.on_emu_thread, 1);
  EXPECT_EQ(worker_span.on_emu_thread, 0);
  EXPECT_EQ(main_span.frame, 41u);
  // The frame number is shared between threads, so the worker's span carries 41 although that
  // thread stamped no frame.
  EXPECT_EQ(worker_span.frame, 41u);
  EXPECT_STREQ(host_span_kind_name(0), "none");
  EXPECT_STREQ(host_span_kind_name(HOST_SPAN_AC_CHILD), "ac_child");
  EXPECT_STREQ(host_span_kind_name(16), "disc_read");
  EXPECT_STREQ(host_span_kind_name(17), "?");
}

TEST(HostProfile, FrameStampsReadBackInTheirWindow) {
  const uint64_t base = host_frame_stamp_total();
  const uint64_t before = host_clock_us();
  host_frame_stamp(1, 500, 3);
  int frame = 0, value = 0, extra = 0, faults = -1, kib = -1;
  uint64_t time = 0;
  ASSERT_EQ(host_frame_stamp_get(base, &frame, &time, &value, &extra, &faults, &kib), 1);
  EXPECT_EQ(frame, 1);
  EXPECT_EQ(value, 500);
  EXPECT_EQ(extra, 3);
  EXPECT_GE(time, before);
  EXPECT_GT(faults, 0);  // the process has faulted its pages in
  EXPECT_GE(kib, 0);
  // Each output pointer may be null; the return value still tells whether the stamp is held.
  EXPECT_EQ(host_frame_stamp_get(base, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(host_frame_stamp_get(base + 1, &frame, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // These 131,072 stamps fill the window and push out the one at base, leaving frame 2 at base + 1
  // as the oldest.
  for (int f = 2; f <= 131073; f++) host_frame_stamp(f, 0, 0);
  EXPECT_EQ(host_frame_stamp_total(), base + 131073);
  EXPECT_EQ(host_frame_stamp_get(base, &frame, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(host_frame_stamp_get(base + 1, &frame, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(frame, 2);
}

// Writers on several threads and a reader: every record read is whole (its fields agree
// with each other), and no ticket is lost.
TEST(HostProfile, ReadersNeverSeeAHalfWrittenSpan) {
  const uint64_t base = host_span_total();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> torn{0}, read{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const uint64_t total = host_span_total();
      // Starts at the newest 64 tickets but not before base, since earlier tests' spans do not
      // follow the relation checked below.
      for (uint64_t s = total > base + 64 ? total - 64 : base; s < total; s++) {
        HostSpanRecord r;
        if (!host_span_get(s, &r)) continue;
        read++;
        // The writers derive both fields from start, so a mix of two records shows up: start 70
        // must come with arg 70 and duration 50 + 6 = 56.
        if (r.arg != (int)(r.start & 0x7FFFFFFF) || r.duration != 50 + (r.start & 63)) torn++;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; w++)
    writers.emplace_back([w] {
      for (uint64_t i = 1; i <= 50000; i++) {
        // i * 4 + w gives every span of the four writers its own start.
        const uint64_t start = i * 4 + (uint64_t)w;
        host_span_end_at(HOST_SPAN_MOD_WORK, start, start + 50 + (start & 63), (int)(start & 0x7FFFFFFF));
      }
    });
  for (auto &t : writers) t.join();
  // The reader is stopped only after the writers are done, so it runs against them throughout, and
  // it is joined before its counts are compared.
  stop = true;
  reader.join();
  EXPECT_EQ(host_span_total(), base + 200000);
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_GT(read.load(), 0u);
}
