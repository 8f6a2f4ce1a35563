// The render thread's command ring and the thread itself. Owns the ring memory, the
// single-producer reserve/commit protocol, the batched wake-ups, the frames-ahead limit,
// the render thread's loop (execute, spin, sleep, park, tick) and the hand-over log.
//
// Positions and the sleeping/waiting flags are sequentially consistent atomics: each side
// publishes its position before reading the other side's flag, and sets its own flag
// under the lock before checking the position again, so no wake-up is lost. The lock
// guards only the condition waits and the park/stop/parked flags.
#include "runtime/render_gl/rt_ring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "runtime/support/gpu_timeline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
static inline void cpu_pause() { _mm_pause(); }
#else
static inline void cpu_pause() {}
#endif

// ACQUIRE_LOG must stay a power of two, as log indices are masked with ACQUIRE_LOG - 1.
enum { ACQUIRE_LOG = 64, SPIN_POLLS = 4096 };

// Counters with one writing thread, read by others; relaxed order is enough for a figure
// that is only reported, and the single writer needs no locked add.
struct Counter {
  std::atomic<uint64_t> v{0};
  void add(uint64_t n) { v.store(v.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  uint64_t get() const { return v.load(std::memory_order_relaxed); }
  void set(uint64_t n) { v.store(n, std::memory_order_relaxed); }
};

static struct {
  uint8_t *base = nullptr;
  uint64_t size = 0, mask = 0;
  int32_t max_frames = 1;
  RtConfig cfg = {};
  uint64_t tick_deadline = 0;  // render thread only

  // Each position on a cache line of its own: the two threads write one each.
  alignas(64) std::atomic<uint64_t> wr{0};
  alignas(64) std::atomic<uint64_t> rd{0};
  alignas(64) std::atomic<uint64_t> produced{0}, consumed{0};
  std::atomic<int> sleeping{0}, producer_waiting{0}, running{0};
  std::mutex mu;
  std::condition_variable work, space;
  int park_req = 0, stop_req = 0, parked = 0;  // under mu

  // Producer only.
  uint64_t open_start = 0, open_size = 0;
  int open = 0;
  uint64_t pending_bytes = 0, pending_records = 0;
  uint32_t next_seq = 0;
  std::atomic<int> held{0};

  Counter records, bytes, acquires, releases, oversize, frame_waits, full_waits, frame_wait_ns, full_wait_ns,
      acquire_wait_ns, busy_ns, idle_ns, high_water, backpressure;
  RtAcquireEvent log[ACQUIRE_LOG] = {};
  std::atomic<uint64_t> log_count{0};
  std::thread thread;
} R;

static thread_local bool t_on_render_thread = false;

uint64_t rt_now_ns() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int rt_running() { return R.running.load(); }
int rt_held() { return R.held.load(); }
int rt_on_render_thread() { return t_on_render_thread ? 1 : 0; }
uint64_t rt_render_idle_ns() { return R.idle_ns.get(); }
uint64_t rt_backpressure_events() { return R.backpressure.get(); }
int rt_render_sleeping() { return R.sleeping.load(); }

// ---- Producer side ----

static void wake_render_if_sleeping() {
  if (!R.sleeping.load()) return;
  // The sleeper holds this lock from its last check until it waits, so the notification cannot
  // fall between the two.
  std::lock_guard<std::mutex> lk(R.mu);
  R.work.notify_all();
}

// Wakes the render thread and waits on the space variable until `done` holds.
template <class Done>
static void producer_wait(Done done) {
  // Batching may have left committed records without a wake-up; waiting on a thread that still
  // sleeps would never end, so it is woken first.
  R.pending_bytes = R.pending_records = 0;
  wake_render_if_sleeping();
  std::unique_lock<std::mutex> lk(R.mu);
  R.producer_waiting.store(1);
  while (!done()) R.space.wait(lk);
  R.producer_waiting.store(0);
}

// Waits until the ring has room up to position `end`; true when it had to wait.
static bool wait_for_room(uint64_t end) {
  // Holds when everything unread up to end fits: with size 4096 and rd 1000, an end of 5000 leaves
  // 4000 and has room, 5200 leaves 4200 and waits.
  auto room = [end] { return end - R.rd.load() <= R.size; };
  if (room()) return false;
  producer_wait(room);
  return true;
}

void *rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes) {
  if (opcode == 0 || !R.running.load() || R.open) return nullptr;
  // Adds 16 for the header and rounds up to a multiple of 16: 20 payload bytes give 51, masked to
  // 48.
  const uint64_t size = ((uint64_t)payload_bytes + 31) & ~(uint64_t)15;
  // A filler is shorter than the record that needs it, so at half the ring or less both together
  // fit once the ring has drained; a larger record could wait for room that never comes.
  if (size > R.size / 2) {
    R.oversize.add(1);
    return nullptr;
  }
  const uint64_t w = R.wr.load(std::memory_order_relaxed);  // the producer's own
  const uint64_t off = w & R.mask;
  // A record is never split at the ring's end. In a ring of 4096 with off 4064, a 48-byte record
  // would reach 4112, so a 32-byte filler goes first and the record starts at offset 0.
  const uint64_t filler = off + size > R.size ? R.size - off : 0;
  const uint64_t end = w + filler + size;
  if (end - R.rd.load() > R.size) {
    R.full_waits.add(1);
    const uint64_t t0 = rt_now_ns();
    wait_for_room(end);
    R.full_wait_ns.add(rt_now_ns() - t0);
    R.backpressure.add(1);
  }
  if (filler) {
    RtCmd *f = (RtCmd *)(R.base + off);
    *f = RtCmd{(uint32_t)filler, 0, 0, 0, 0};
  }
  // wr stays where it is, so the render thread sees neither filler nor header until rt_cmd_commit
  // moves it past both.
  const uint64_t start = w + filler;
  RtCmd *h = (RtCmd *)(R.base + (start & R.mask));
  *h = RtCmd{(uint32_t)size, opcode, flags, payload_bytes, R.next_seq++};
  R.open_start = start;
  R.open_size = size;
  R.open = 1;
  return h + 1;
}

static void note_pending(uint64_t size) {
  R.pending_bytes += size;
  R.pending_records++;
  if (R.pending_bytes >= RT_WAKE_BYTES || R.pending_records >= RT_WAKE_RECORDS) {
    R.pending_bytes = R.pending_records = 0;
    wake_render_if_sleeping();
  }
}

void rt_cmd_commit() {
  if (!R.open) return;
  R.open = 0;
  const uint64_t w = R.open_start + R.open_size;
  // Publishes the record with any filler before it; the payload must be fully written by now, as
  // the render thread may read it at once.
  R.wr.store(w);
  R.records.add(1);
  R.bytes.add(R.open_size);
  const uint64_t fill = w - R.rd.load();
  if (fill > R.high_water.get()) R.high_water.set(fill);
  note_pending(R.open_size);
}

void rt_frame_end() {
  if (!R.running.load()) return;
  R.produced.fetch_add(1);
  // The render thread is parked and gets no marker, so the frame counts as consumed at once;
  // otherwise it would stay outstanding for good and count against the limit.
  if (R.held.load()) {
    R.consumed.fetch_add(1);
    return;
  }
  const uint64_t w = R.wr.load(std::memory_order_relaxed);
  wait_for_room(w + sizeof(RtCmd));
  // Records are multiples of 16 and the ring a power of two: a marker always fits.
  *(RtCmd *)(R.base + (w & R.mask)) = RtCmd{sizeof(RtCmd), 0, RT_FLAG_FRAME_END, 0, R.next_seq++};
  R.wr.store(w + sizeof(RtCmd));
  R.pending_bytes = R.pending_records = 0;
  wake_render_if_sleeping();

  // With max_frames 2, produced 10 and consumed 7, 3 frames are outstanding and the producer waits
  // until consumed is 8.
  auto within = [] { return R.produced.load() - R.consumed.load() <= (uint64_t)R.max_frames; };
  if (within()) return;
  R.frame_waits.add(1);
  const uint64_t t0 = rt_now_ns();
  if (!within()) producer_wait(within);
  R.frame_wait_ns.add(rt_now_ns() - t0);
  R.backpressure.add(1);
}

int64_t rt_frames_ahead() {
  // One outstanding frame does not count as ahead: produced 10 and consumed 8 give 1, equal counts
  // give -1 and so 0.
  const int64_t n = (int64_t)(R.produced.load() - R.consumed.load()) - 1;
  return n > 0 ? n : 0;
}

void rt_drain() {
  if (!R.running.load() || R.held.load()) return;
  const uint64_t w = R.wr.load();
  if (R.rd.load() == w) return;
  // exec_one moves rd only after a command has run, so reaching w means all were executed, not
  // merely read.
  producer_wait([w] { return R.rd.load() == w; });
}

void rt_acquire(const char *reason) {
  if (!R.running.load() || R.held.load()) return;
  const uint64_t t0 = rt_now_ns();
  // The render thread parks only once it has emptied the ring, so its work is finished first.
  rt_drain();
  bool acked;
  {
    std::lock_guard<std::mutex> lk(R.mu);
    R.park_req = 1;
    R.work.notify_all();
    // After a quick release and acquire the thread may not have left its park yet; it still has no
    // context, so there is nothing to wait for.
    acked = R.parked != 0;
  }
  if (!acked)
    producer_wait([] { return R.parked != 0; });  // read under the lock producer_wait holds
  R.cfg.ctx(R.cfg.user, 1);
  R.held.store(1);
  R.acquires.add(1);
  const uint64_t wait = rt_now_ns() - t0;
  R.acquire_wait_ns.add(wait);
  const uint64_t n = R.log_count.load(std::memory_order_relaxed);
  R.log[n & (ACQUIRE_LOG - 1)] = RtAcquireEvent{R.produced.load(), wait, reason ? reason : "?"};
  R.log_count.store(n + 1);
}

void rt_release() {
  if (!R.running.load() || !R.held.load()) return;
  // The context is let go before park_req falls, because the render thread takes it as soon as it
  // leaves the park.
  R.cfg.ctx(R.cfg.user, 0);
  {
    std::lock_guard<std::mutex> lk(R.mu);
    R.park_req = 0;
    R.work.notify_all();
  }
  R.held.store(0);
  R.releases.add(1);
}

void rt_tick_at(uint64_t deadline_ns) {
  if (deadline_ns == 0 || !t_on_render_thread) return;
  if (R.tick_deadline == 0 || R.tick_deadline > deadline_ns) R.tick_deadline = deadline_ns;
}

// ---- Render thread ----

static void run_tick() {
  if (!R.cfg.tick || !R.tick_deadline) return;
  const uint64_t now = rt_now_ns();
  if (R.tick_deadline > now) return;
  // Cleared before the callback so that an rt_tick_at made inside it is kept; the earlier of that
  // and the returned time wins.
  R.tick_deadline = 0;
  const uint64_t next = R.cfg.tick(R.cfg.user, now);
  if (next && (R.tick_deadline == 0 || R.tick_deadline > next)) R.tick_deadline = next;
  R.busy_ns.add(rt_now_ns() - now);
}

static void exec_one(uint64_t *cursor) {
  const RtCmd *h = (const RtCmd *)(R.base + (*cursor & R.mask));
  const uint32_t size = h->size;
  if (h->opcode)
    R.cfg.exec(R.cfg.user, h, h + 1);
  else if (h->flags & RT_FLAG_FRAME_END)
    R.consumed.fetch_add(1);
  *cursor += size;
  // Stored after the command has run, since the producer may overwrite its bytes from then on. For
  // a frame marker, consumed is already raised before the waiting flag is read, so a producer held
  // by the frame limit gets woken.
  R.rd.store(*cursor);
  if (R.producer_waiting.load()) {
    std::lock_guard<std::mutex> lk(R.mu);
    R.space.notify_all();
  }
}

static bool spin_for_work(uint64_t cursor) {
  for (int i = 0; i < SPIN_POLLS; i++) {
    if (R.wr.load() != cursor) return true;
    cpu_pause();
  }
  return false;
}

// Sleeps on the work variable until work, a stop or a park arrives, or the tick is due.
static void sleep_for_work(std::unique_lock<std::mutex> &lk, uint64_t cursor) {
  R.sleeping.store(1);
  while (R.wr.load() == cursor && !R.stop_req && !R.park_req) {
    if (R.cfg.tick && R.tick_deadline) {
      const uint64_t now = rt_now_ns();
      if (R.tick_deadline <= now) break;
      // Rounded up so the timed sleep does not aim short of the deadline: 1200000 ns left become 2
      // ms.
      uint64_t ms = (R.tick_deadline - now + 999999) / 1000000;
      if (ms < 1) ms = 1;
      if (R.work.wait_for(lk, std::chrono::milliseconds(ms)) == std::cv_status::timeout) break;
    } else {
      R.work.wait(lk);
    }
  }
  R.sleeping.store(0);
}

static void render_main() {
  t_on_render_thread = true;
  gpu_timeline_mark_render_side();
  R.cfg.ctx(R.cfg.user, 1);
  bool holds = true;
  uint64_t cursor = R.rd.load();
  for (;;) {
    run_tick();
    if (R.wr.load() != cursor) {
      // Busy time is taken over a run of records rather than per record: the clock
      // would cost as much as a small command.
      const uint64_t t0 = rt_now_ns();
      // The cap of 64 gives run_tick its turn even while the ring keeps filling.
      for (int n = 0; n < 64 && R.wr.load() != cursor; n++) exec_one(&cursor);
      R.busy_ns.add(rt_now_ns() - t0);
      continue;
    }
    if (spin_for_work(cursor)) continue;
    const uint64_t t0 = rt_now_ns();
    std::unique_lock<std::mutex> lk(R.mu);
    sleep_for_work(lk, cursor);
    // Records that arrived meanwhile are run first; park_req stays set, and a later pass parks.
    if (R.park_req && R.wr.load() == cursor) {
      lk.unlock();
      R.cfg.ctx(R.cfg.user, 0);
      holds = false;
      lk.lock();
      // Told only after the context was let go, as rt_acquire takes it on seeing this.
      R.parked = 1;
      R.space.notify_all();
      while (R.park_req && !R.stop_req) R.work.wait(lk);
      R.parked = 0;
      // A stop during the park leaves the context with the producer, and holds stays false so it
      // is not released again below.
      if (!R.stop_req) {
        lk.unlock();
        R.cfg.ctx(R.cfg.user, 1);
        holds = true;
        lk.lock();
      }
    }
    const bool stop = R.stop_req != 0;
    lk.unlock();
    R.idle_ns.add(rt_now_ns() - t0);
    // A stop ends the loop only with the ring empty; until then the next pass runs what is left.
    if (stop && R.wr.load() == cursor) break;
  }
  if (holds) R.cfg.ctx(R.cfg.user, 0);
  t_on_render_thread = false;
}

// ---- Start and stop ----

static void reset_state() {
  R.tick_deadline = 0;
  R.wr.store(0), R.rd.store(0), R.produced.store(0), R.consumed.store(0);
  R.sleeping.store(0), R.producer_waiting.store(0), R.held.store(0);
  R.park_req = R.stop_req = R.parked = 0;
  R.open_start = R.open_size = 0, R.open = 0;
  R.pending_bytes = R.pending_records = 0;
  R.next_seq = 0;
  for (Counter *c : {&R.records, &R.bytes, &R.acquires, &R.releases, &R.oversize, &R.frame_waits, &R.full_waits,
                     &R.frame_wait_ns, &R.full_wait_ns, &R.acquire_wait_ns, &R.busy_ns, &R.idle_ns, &R.high_water,
                     &R.backpressure})
    c->set(0);
  std::memset(R.log, 0, sizeof R.log);
  R.log_count.store(0);
}

int rt_start(const RtConfig *cfg) {
  if (!cfg || R.running.load() || !cfg->exec || !cfg->ctx) return 0;
  const uint64_t n = cfg->ring_bytes;
  // The mask needs a power of two, the only sizes for which n & (n - 1) is 0: 6144 & 6143 is 4096
  // and is refused.
  if (n < RT_RING_MIN || (n & (n - 1))) return 0;
  uint8_t *base = (uint8_t *)std::aligned_alloc(64, n);
  if (!base) return 0;
  reset_state();
  R.base = base, R.size = n, R.mask = n - 1;
  R.max_frames = cfg->frames_ahead < 2 ? 1 : cfg->frames_ahead;
  R.cfg = *cfg;
  // Given up by the caller before the thread starts, as render_main takes the context first thing.
  cfg->ctx(cfg->user, 0);
  R.running.store(1);
  try {
    R.thread = std::thread(render_main);
  } catch (...) {
    R.running.store(0);
    cfg->ctx(cfg->user, 1);
    std::free(base);
    R.base = nullptr;
    return 0;
  }
  return 1;
}

void rt_stop() {
  if (!R.running.load()) return;
  // Read before it is cleared: a caller that already holds the context keeps it, otherwise it gets
  // it back after the join.
  const bool held = R.held.load() != 0;
  if (!held) rt_drain();
  {
    std::lock_guard<std::mutex> lk(R.mu);
    R.park_req = 0;
    R.stop_req = 1;
    R.work.notify_all();
  }
  R.thread.join();
  R.running.store(0);
  R.held.store(0);
  if (!held) R.cfg.ctx(R.cfg.user, 1);
  std::free(R.base);
  R.base = nullptr;
}

// ---- Statistics ----

void rt_get_stats(RtStats *out) {
  // The values are read one by one, so they need not belong to the same instant.
  if (!out) return;
  *out = RtStats{R.records.get(),
                 R.bytes.get(),
                 R.produced.load(),
                 R.consumed.load(),
                 R.acquires.get(),
                 R.releases.get(),
                 R.oversize.get(),
                 R.frame_waits.get(),
                 R.full_waits.get(),
                 R.frame_wait_ns.get(),
                 R.full_wait_ns.get(),
                 R.acquire_wait_ns.get(),
                 R.busy_ns.get(),
                 R.idle_ns.get(),
                 R.high_water.get(),
                 R.max_frames,
                 R.running.load(),
                 R.held.load()};
}

int rt_acquire_events(RtAcquireEvent *out, int max) {
  const uint64_t count = R.log_count.load();
  if (!out || count == 0 || max <= 0) return 0;
  int n = 0;
  // Newest first: after 70 entries the first comes from index 69 & 63 = 5, and the 64th, the
  // oldest kept, from 6.
  for (uint64_t i = 0; i < count && n < max && n < ACQUIRE_LOG; i++)
    out[n++] = R.log[(count - 1 - i) & (ACQUIRE_LOG - 1)];
  return n;
}
