// Renderer command queue: a single-producer single-consumer ring of GrCommand and the one
// worker thread that drains it in order. Owns the ring, the worker, and the two counters
// both sides meet on (commands handed over, commands run). The GPU model charges no guest
// time for drawing, so moving it here changes nothing the guest sees, as long as every
// reader of VRAM waits in gr_sync first.
#include "runtime/gpu/gr_queue.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Commands go over in runs of this many (or fewer at a gr_sync): each hand-over moves the
// counter's cache line to the worker's core.
constexpr uint32_t kBatch = 64;
constexpr uint32_t kSlots = 2048;  // a power of two (indices wrap with the counters); a frame's list fits

GrCommand *s_ring = nullptr;
std::thread *s_worker = nullptr;  // never destroyed: joined by gr_queue_stop (also at exit)
// Handed over by the producer / run by the worker; both only grow (wrapping as 32 bits).
// Each side's counter has a cache line of its own: the other side reads it only when it
// runs out (the worker of commands, the producer of room or patience). So do the sleep
// flags and the producer's own fields: each group is a padded struct, since variables
// merely aligned get packed behind one another (the producer's count of reserved
// commands, written at every command, once shared its line with the flag the worker
// reads after every command).
struct alignas(64) Counter {
  std::atomic<uint32_t> value{0};
};
Counter s_published, s_done;
// Set while the worker sleeps on s_published, counted while someone sleeps on s_done.
struct alignas(64) Sleepers {
  std::atomic<int> worker{0}, waiters{0};
};
Sleepers s_sleeping;
// The producer's own: the commands it reserved (s_published trails by less than a batch),
// the last s_done it read, its count.
struct alignas(64) Producer {
  uint32_t head = 0, done_seen = 0;
  uint64_t commands = 0;
};
Producer s_own;
std::atomic<uint64_t> s_waits{0};

// Spins until `ready` holds or about 200 microseconds have passed (a pause lasts from a
// few to over a hundred cycles, so the clock decides); 1 when it holds. Either side is
// usually only a few primitives away from the other, and a sleep costs a wake-up.
template <typename Ready>
bool spin_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  for (;;) {
    for (int i = 0; i < 64; i++) {
      if (ready()) return true;
      __builtin_ia32_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

// The hot paths hand over with plain release stores and look at the other side's sleep
// flag without a barrier, so a wake-up can be missed; the slow paths make up for it: a
// waiter wakes the worker behind a full barrier before it waits, and the worker, behind
// one, wakes the waiters at the end of each run of commands.
void wake_worker() {
  if (s_sleeping.worker.fetch_add(0, std::memory_order_seq_cst)) s_published.value.notify_one();
}

void wake_waiters() {
  if (s_sleeping.waiters.fetch_add(0, std::memory_order_seq_cst)) s_done.value.notify_all();
}

// Waits until s_done has reached `target` (modulo wrap).
void wait_done(uint32_t target) {
  auto reached = [target] { return (int32_t)(s_done.value.load(std::memory_order_acquire) - target) >= 0; };
  if (reached()) return;
  wake_worker();
  if (spin_until(reached)) return;
  while (!reached()) {
    s_sleeping.waiters.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seen = s_done.value.load(std::memory_order_seq_cst);
    if ((int32_t)(seen - target) < 0) s_done.value.wait(seen, std::memory_order_seq_cst);
    s_sleeping.waiters.fetch_sub(1, std::memory_order_relaxed);
  }
}

// The worker: runs each command in order; a command without a function ends it.
void worker_main() {
  pthread_setname_np(pthread_self(), "psx-raster");
  uint32_t done = s_done.value.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t avail = done;
    spin_until([&] { return (avail = s_published.value.load(std::memory_order_acquire)) != done; });
    if (avail == done) {
      s_sleeping.worker.store(1, std::memory_order_seq_cst);
      if (s_published.value.load(std::memory_order_seq_cst) == done)
        s_published.value.wait(done, std::memory_order_seq_cst);
      s_sleeping.worker.store(0, std::memory_order_relaxed);
      continue;
    }
    while (done != avail) {
      const GrCommand &c = s_ring[done & (kSlots - 1)];
      const bool last = c.run == nullptr;
      if (!last) c.run(c);
      s_done.value.store(++done, std::memory_order_release);
      if (last) return wake_waiters();
      if (s_sleeping.waiters.load(std::memory_order_relaxed)) s_done.value.notify_all();
    }
    wake_waiters();
  }
}

void stop_at_exit() { gr_queue_stop(); }

// Runs what the worker has not on this thread: for a forked child, which has no worker.
void run_here() {
  for (uint32_t d = s_done.value.load(std::memory_order_relaxed); d != s_own.head; d++) {
    const GrCommand &c = s_ring[d & (kSlots - 1)];
    if (c.run) c.run(c);
    s_done.value.store(d + 1, std::memory_order_release);
  }
  s_published.value.store(s_own.head, std::memory_order_release);
}

// A fork copies only the forking thread: the producer drains the queue first, and the
// child draws on its own thread from then on.
std::thread::id s_producer;
void drain_before_fork() {
  if (s_worker && std::this_thread::get_id() == s_producer) gr_sync();
}
void forget_worker_in_child() { s_worker = nullptr; }  // its thread is not in this process

}  // namespace

int gr_queue_start() {
  if (s_worker) return 1;
  if (!s_ring) {
    s_ring = static_cast<GrCommand *>(std::calloc(kSlots, sizeof(GrCommand)));
    if (!s_ring) return 0;
    std::atexit(stop_at_exit);
    pthread_atfork(drain_before_fork, nullptr, forget_worker_in_child);
  }
  s_producer = std::this_thread::get_id();
  try {
    s_worker = new std::thread(worker_main);
  } catch (...) {
    s_worker = nullptr;
    return 0;
  }
  return 1;
}

void gr_queue_stop() {
  if (!s_worker) return;
  gr_queue_reserve()->run = nullptr;
  gr_queue_publish();
  gr_sync();
  s_worker->join();
  delete s_worker;
  s_worker = nullptr;
}

int gr_queue_running() { return s_worker != nullptr; }

GrCommand *gr_queue_reserve() {
  if (s_own.head - s_own.done_seen >= kSlots) {
    s_own.done_seen = s_done.value.load(std::memory_order_acquire);
    if (s_own.head - s_own.done_seen >= kSlots) {
      wait_done(s_own.head - kSlots + 1);
      s_own.done_seen = s_done.value.load(std::memory_order_acquire);
    }
  }
  return &s_ring[s_own.head & (kSlots - 1)];
}

// Hands the commands reserved so far to the worker.
static void flush() {
  s_published.value.store(s_own.head, std::memory_order_release);
  if (s_sleeping.worker.load(std::memory_order_relaxed)) s_published.value.notify_one();
}

void gr_queue_publish() {
  s_own.commands++;
  ++s_own.head;
  if (!s_worker) return run_here();
  if ((s_own.head & (kBatch - 1)) == 0) flush();
}

void gr_queue_hand_over() {
  if (s_worker && s_published.value.load(std::memory_order_relaxed) != s_own.head) flush();
}

void gr_sync() {
  if (!s_worker) {
    if (s_done.value.load(std::memory_order_relaxed) != s_own.head) run_here();
    return;
  }
  gr_queue_hand_over();
  if (s_done.value.load(std::memory_order_acquire) == s_own.head) return;
  s_waits.fetch_add(1, std::memory_order_relaxed);
  wait_done(s_own.head);
}

uint64_t gr_queue_commands() { return s_own.commands; }
uint64_t gr_queue_waits() { return s_waits.load(std::memory_order_relaxed); }
