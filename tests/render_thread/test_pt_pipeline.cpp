// The present thread's slot pipeline without GL: start refusals, fences handed through
// the slots, waits for a free slot, and a stop that shows every queued frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/render_gl/pt_pipeline.h"
#include "tests/render_thread/rt_test_wait.h"

namespace {

// Stands in for the GL side of the present thread, so that the slot pipeline can be tested with
// plain numbers as fences. A submit queues the producer's slot with its fence and returns the next
// slot to draw into; the fake present logs both and returns a new fence, which goes back to the
// producer or to the dispose callback. The gate holds a present in progress, which lets tests
// build up a queue or force a wait. The mutex guards the gate and the logs while the thread runs.
struct Fake {
  std::mutex mu;
  std::condition_variable cv;
  bool gate_open = true;
  bool ctx_fails = false;
  std::vector<std::pair<int, uint64_t>> presented;  // slot, fence it came with
  std::vector<uint64_t> disposed;
  // Incremented before it is returned, so the first present hands back 1001.
  uint64_t next_fence = 1000;
  std::atomic<int> ctx_on{0}, ctx_off{0};
};
// The configuration passes null as the callbacks' user pointer, so they find the running test's
// state through this global.
Fake *g_fake;

int fake_ctx(void *, int on) {
  (on ? g_fake->ctx_on : g_fake->ctx_off).fetch_add(1);
  // Only taking the context can fail; giving it up reports success even when `ctx_fails` is set.
  return on && g_fake->ctx_fails ? 0 : 1;
}

uint64_t fake_present(void *, int slot, uint64_t fence) {
  std::unique_lock<std::mutex> lk(g_fake->mu);
  // Waiting releases the mutex, so the test can still open the gate. The slot is logged after the
  // gate opens, which means a held present is not yet in the list.
  g_fake->cv.wait(lk, [] { return g_fake->gate_open; });
  g_fake->presented.push_back({slot, fence});
  return ++g_fake->next_fence;
}

void fake_dispose(void *, uint64_t fence) {
  std::lock_guard<std::mutex> lk(g_fake->mu);
  g_fake->disposed.push_back(fence);
}

PtStats stats() {
  PtStats s;
  pt_get_stats(&s);
  return s;
}

class PipelineTest : public testing::Test {
 protected:
  void SetUp() override { g_fake = &fake_; }
  void TearDown() override {
    // The gate opens before the stop, because the stop waits for queued presents and a held one
    // would never finish. Some tests have already stopped the pipeline, so stopping twice has to
    // work.
    set_gate(true);
    pt_stop();
  }
  PtConfig config(int slots) { return PtConfig{slots, fake_ctx, fake_present, fake_dispose, nullptr}; }
  void set_gate(bool open) {
    std::lock_guard<std::mutex> lk(fake_.mu);
    fake_.gate_open = open;
    fake_.cv.notify_all();
  }
  Fake fake_;
};

TEST_F(PipelineTest, StartRefusals) {
  struct Case {
    int slots;
    bool present, ctx_fails;
    int want;
  } cases[] = {{1, true, false, 0}, {5, true, false, 0}, {3, false, false, 0},
               {3, true, true, 0},  {2, true, false, 1}, {4, true, false, 1}};
  for (const Case &c : cases) {
    fake_.ctx_fails = c.ctx_fails;
    PtConfig cfg = config(c.slots);
    if (!c.present) cfg.present = nullptr;
    EXPECT_EQ(pt_start(&cfg), c.want) << c.slots << " slots";
    EXPECT_EQ(pt_running(), c.want);
    if (c.want) {
      EXPECT_EQ(pt_start(&cfg), 0) << "already running";
      EXPECT_EQ(pt_current(), 0);
      pt_stop();
    }
  }
  // Set to 7 so that the zeros below prove the refused submit wrote to both outputs.
  uint64_t prev = 7, wait = 7;
  EXPECT_EQ(pt_submit(5, &prev, &wait), -1);
  EXPECT_EQ(prev, 0u);
  EXPECT_EQ(wait, 0u);
  EXPECT_EQ(pt_current(), -1);
}

// Each frame's fence reaches the present of its slot; the fence a present returns comes
// back to the producer when it takes that slot again.
TEST_F(PipelineTest, FencesTravelWithTheSlots) {
  PtConfig cfg = config(3);
  ASSERT_EQ(pt_start(&cfg), 1);
  std::vector<int> order;
  std::vector<uint64_t> returned;
  for (int i = 0; i < 6; i++) {
    uint64_t prev = 0;
    order.push_back(pt_submit(100 + i, &prev, nullptr));
    // Draining after each submit means the next slot is free by the time it is needed, which keeps
    // the order fixed and the wait count at zero.
    pt_drain();
    returned.push_back(prev);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1, 2, 0}));
  ASSERT_EQ(fake_.presented.size(), 6u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(fake_.presented[i].first, i % 3);
    EXPECT_EQ(fake_.presented[i].second, 100u + i);
  }
  // Slots 1 and 2 were fresh for the first two submits; every later slot had been shown.
  EXPECT_EQ(returned, (std::vector<uint64_t>{0, 0, 1001, 1002, 1003, 1004}));
  const PtStats s = stats();
  EXPECT_EQ(s.submits, 6u);
  EXPECT_EQ(s.presents, 6u);
  EXPECT_EQ(s.waits, 0u);
  EXPECT_EQ(s.slots, 3);
}

TEST_F(PipelineTest, TwoSlotsWaitForASlowPresent) {
  PtConfig cfg = config(2);
  ASSERT_EQ(pt_start(&cfg), 1);
  set_gate(false);
  // Queues slot 0, whose present stops at the gate, and moves the producer to slot 1. The next
  // submit needs slot 0 back and has to wait.
  EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
  std::thread opener([&] {
    // Opens the gate only once the wait has been counted, so the submit below really blocks.
    eventually([] { return stats().waits >= 1; });
    set_gate(true);
  });
  uint64_t waited = 0;
  EXPECT_EQ(pt_submit(2, nullptr, &waited), 0);
  opener.join();
  EXPECT_GT(waited, 0u);
  const PtStats s = stats();
  EXPECT_EQ(s.waits, 1u) << "counted once per submit";
  EXPECT_EQ(s.wait_ns, waited);
  EXPECT_EQ(fake_.disposed.size(), 1u) << "the release fence nobody asked for is disposed";
}

TEST_F(PipelineTest, StopPresentsEverythingQueued) {
  PtConfig cfg = config(4);
  ASSERT_EQ(pt_start(&cfg), 1);
  set_gate(false);
  // Slots 0, 1 and 2 are queued and slot 3 goes to the producer, so none of these submits waits on
  // the closed gate.
  for (int i = 0; i < 3; i++) pt_submit(10 + i, nullptr, nullptr);
  // Two rather than three, since the present thread may already have taken the first slot off the
  // queue.
  EXPECT_GE(stats().queued_high, 2);
  // Stopping runs on a second thread because it cannot finish until this one opens the gate.
  std::thread stopper([] { pt_stop(); });
  set_gate(true);
  stopper.join();
  EXPECT_EQ(pt_running(), 0);
  ASSERT_EQ(fake_.presented.size(), 3u);
  EXPECT_EQ(fake_.disposed, (std::vector<uint64_t>{1001, 1002, 1003})) << "every returned fence disposed";
  EXPECT_EQ(fake_.ctx_off.load(), 1);
}

// A producer and the present thread running flat out (also under ThreadSanitizer).
TEST_F(PipelineTest, StressSubmits) {
  PtConfig cfg = config(3);
  ASSERT_EQ(pt_start(&cfg), 1);
  int owned = pt_current();
  for (int i = 0; i < 5000; i++) {
    const int next = pt_submit((uint64_t)i + 1, nullptr, nullptr);
    // The slot just submitted may still be on its way to the screen, so the producer must never
    // get it straight back.
    ASSERT_NE(next, owned);
    owned = next;
  }
  pt_stop();
  const PtStats s = stats();
  EXPECT_EQ(s.submits, 5000u);
  EXPECT_EQ(s.presents, 5000u);
  for (size_t i = 0; i < fake_.presented.size(); i++) ASSERT_EQ(fake_.presented[i].second, i + 1);
}

}  // namespace
