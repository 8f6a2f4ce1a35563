// The present thread's slot pipeline: slot states, the queue of finished frames, their
// fences, the thread that presents them and the statistics. One lock and one condition
// variable guard it all; every change of a slot or the queue wakes every waiter, and the
// callbacks run outside the lock.
#include "runtime/render_gl/pt_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/platform/plat_thread.h"
#include "runtime/support/gpu_timeline.h"

// A slot goes round FREE, PRODUCER, QUEUED, PRESENTING and back to FREE; SLOT_MAX is no state but
// the size of the arrays below.
enum { SLOT_FREE = 0, SLOT_PRODUCER = 1, SLOT_QUEUED = 2, SLOT_PRESENTING = 3, SLOT_MAX = 4 };

static struct {
  PtConfig cfg = {};
  std::mutex mu;
  std::condition_variable cv;
  std::thread thread;
  int running = 0, stop = 0, started = 0, start_ok = 0;  // under mu, but running: producer only
  int state[SLOT_MAX] = {};
  // fence_in travels from the producer to the present callback, fence_out back from it; whoever
  // takes one zeroes it under the lock, so each handle is passed on once.
  uint64_t fence_in[SLOT_MAX] = {}, fence_out[SLOT_MAX] = {};
  // Cannot overflow: a slot is queued at most once at a time and there are at most SLOT_MAX of
  // them.
  int queue[SLOT_MAX] = {};
  int head = 0, count = 0;
  int cur = -1;
  PtStats stats = {};
} P;

static uint64_t now_ns() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

static void present_main() {
  plat_thread_set_name("psx present");
  gpu_timeline_mark_render_side();
  plat_thread_set_priority(PLAT_PRIO_HIGH);  // swaps keep pace with the display
  const int ok = P.cfg.ctx(P.cfg.user, 1);
  std::unique_lock<std::mutex> lk(P.mu);
  P.started = 1;
  P.start_ok = ok;
  // Wakes pt_start, which waits for this answer; on failure the thread simply ends and pt_start
  // joins it.
  P.cv.notify_all();
  if (!ok) return;
  for (;;) {
    while (P.count == 0 && !P.stop) P.cv.wait(lk);
    if (P.count == 0) break;  // stop, with everything queued already shown
    const int slot = P.queue[P.head];
    P.head = (P.head + 1) % SLOT_MAX;
    P.count--;
    P.state[slot] = SLOT_PRESENTING;
    const uint64_t fence = P.fence_in[slot];
    P.fence_in[slot] = 0;
    // Unlocked during the callback, so the producer can queue or claim another slot while this one
    // waits for its swap.
    lk.unlock();
    const uint64_t t0 = now_ns();
    const uint64_t back = P.cfg.present(P.cfg.user, slot, fence);
    const uint64_t took = now_ns() - t0;
    lk.lock();
    P.stats.presents++;
    P.stats.swap_ns += took;
    if (took > P.stats.swap_ns_max) P.stats.swap_ns_max = took;
    P.fence_out[slot] = back;
    P.state[slot] = SLOT_FREE;
    P.cv.notify_all();
  }
  // Release fences the producer never collected are disposed of before the context is let go.
  for (uint64_t &f : P.fence_out) {
    if (f && P.cfg.dispose) P.cfg.dispose(P.cfg.user, f);
    f = 0;
  }
  lk.unlock();
  P.cfg.ctx(P.cfg.user, 0);
}

int pt_start(const PtConfig *cfg) {
  if (!cfg || P.running || !cfg->ctx || !cfg->present || cfg->slots < 2 || cfg->slots > SLOT_MAX) return 0;
  {
    std::lock_guard<std::mutex> lk(P.mu);
    P.cfg = *cfg;
    P.head = P.count = 0;
    P.cur = 0;
    P.stop = P.started = P.start_ok = 0;
    for (int i = 0; i < SLOT_MAX; i++) P.state[i] = SLOT_FREE, P.fence_in[i] = P.fence_out[i] = 0;
    // The producer owns slot 0 from the start, matching P.cur, so its first frame needs no submit
    // beforehand.
    P.state[0] = SLOT_PRODUCER;
    P.stats = PtStats{};
    P.stats.slots = cfg->slots;
  }
  try {
    P.thread = std::thread(present_main);
  } catch (...) {
    return 0;
  }
  bool ok;
  {
    std::unique_lock<std::mutex> lk(P.mu);
    while (!P.started) P.cv.wait(lk);
    ok = P.start_ok != 0;
  }
  if (!ok) {
    P.thread.join();
    P.cur = -1;
    return 0;
  }
  // Set only once the thread has its context, so pt_submit answers -1 until then.
  P.running = 1;
  return 1;
}

int pt_submit(uint64_t fence, uint64_t *out_prev_fence, uint64_t *out_wait_ns) {
  if (out_prev_fence) *out_prev_fence = 0;
  if (out_wait_ns) *out_wait_ns = 0;
  if (!P.running) return -1;
  std::unique_lock<std::mutex> lk(P.mu);
  const int cur = P.cur;
  P.fence_in[cur] = fence;
  P.state[cur] = SLOT_QUEUED;
  P.queue[(P.head + P.count) % SLOT_MAX] = cur;
  P.count++;
  P.stats.submits++;
  if (P.count > P.stats.queued_high) P.stats.queued_high = P.count;
  P.cv.notify_all();

  const int n = P.cfg.slots;
  int next = -1;
  uint64_t t0 = 0;
  for (;;) {
    for (int i = 0; i < n && next < 0; i++) {
      // Searches onward from the slot just queued and reaches that slot last: with 3 slots and cur
      // 2 the order is 0, 1, 2.
      const int s = (cur + 1 + i) % n;
      if (P.state[s] == SLOT_FREE) next = s;
    }
    if (next >= 0) break;
    // A nonzero t0 marks the wait as begun, so several wake-ups still count as one wait.
    if (!t0) {
      t0 = now_ns();
      P.stats.waits++;
    }
    P.cv.wait(lk);
  }
  if (t0) {
    const uint64_t waited = now_ns() - t0;
    P.stats.wait_ns += waited;
    if (out_wait_ns) *out_wait_ns = waited;
  }
  P.state[next] = SLOT_PRODUCER;
  P.cur = next;
  const uint64_t prev = P.fence_out[next];
  P.fence_out[next] = 0;
  lk.unlock();
  if (out_prev_fence)
    *out_prev_fence = prev;
  else if (prev && P.cfg.dispose)
    P.cfg.dispose(P.cfg.user, prev);
  return next;
}

int pt_current() { return P.running ? P.cur : -1; }
int pt_running() { return P.running; }

// The present thread lowers count and marks the slot PRESENTING under one lock, so this never
// misses a frame on its way between the two.
void pt_drain() {
  std::unique_lock<std::mutex> lk(P.mu);
  auto busy = [] {
    if (P.count) return true;
    for (int s : P.state)
      if (s == SLOT_PRESENTING) return true;
    return false;
  };
  while (busy()) P.cv.wait(lk);
}

void pt_stop() {
  if (!P.running) return;
  {
    std::lock_guard<std::mutex> lk(P.mu);
    P.stop = 1;
    P.cv.notify_all();
  }
  // Joined without the lock, which the thread needs to show the rest of the queue.
  P.thread.join();
  P.running = 0;
  P.cur = -1;
}

void pt_get_stats(PtStats *out) {
  if (!out) return;
  std::lock_guard<std::mutex> lk(P.mu);
  *out = P.stats;
}
