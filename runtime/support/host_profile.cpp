// Host profiling: owns the microsecond clock's origin, the span ring (65,536 slots), the
// frame-stamp ring (131,072 slots), the current host frame and the emulation thread's id.
// Each slot has a lock word taken by compare-and-swap and the committed ticket of what
// it holds, so a late writer never overwrites a newer record and a reader never copies a
// half-written one.
#include "runtime/support/host_profile.h"

#include <atomic>
#include <thread>

#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_host_info.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

// Times host work in microseconds and keeps spans and per-frame stamps that other threads can read
// while recording goes on. A writer takes a ticket from the ring, tries the slot's lock once, and
// commits ticket + 1 if nothing newer is there; a reader takes the same lock and accepts only the
// exact ticket it asked for. Nobody waits: a busy slot costs the writer its record and gives the
// reader a 0. host_frame_stamp also publishes the frame number and thread id that later spans are
// tagged with.
struct SpanSlot {
  std::atomic<uint32_t> lock{0};
  uint64_t committed = 0;  // ticket + 1 of the record held, 0 when empty
  HostSpanRecord rec{};
};

// The lock and committed words follow the same protocol as in SpanSlot; the other fields may be
// touched only while the lock is held.
struct FrameSlot {
  std::atomic<uint32_t> lock{0};
  uint64_t committed = 0;
  uint64_t time = 0;
  int32_t frame = 0, value = 0, extra = 0;
  uint32_t page_faults = 0, read_kib = 0;
};

static std::atomic<uint64_t> s_origin_ns{0};
static PsxRing<SpanSlot, kHostSpanRingSize> s_spans;
static PsxRing<FrameSlot, kHostFrameRingSize> s_frames;
static std::atomic<uint32_t> s_cur_frame{0};
// The default id matches no running thread, so spans ended before the first frame stamp are marked
// as off the emulation thread.
static std::atomic<std::thread::id> s_emu_tid{};

uint64_t host_clock_us() {
  const uint64_t now = plat_monotonic_ns();
  uint64_t expected = 0;
  // 0 means "no origin yet", so a reading of 0 is latched as 1.
  s_origin_ns.compare_exchange_strong(expected, now ? now : 1, std::memory_order_relaxed);
  const uint64_t origin = s_origin_ns.load(std::memory_order_relaxed);
  // A thread that read the clock just before another latched the origin can hold an earlier time;
  // it gets 0 instead of a huge unsigned difference. With origin 5,000,000 ns, a reading of
  // 7,500,999 gives 2,500.
  return now > origin ? (now - origin) / 1000 : 0;
}

uint64_t host_span_begin() { return host_clock_us(); }

static bool slot_try_lock(std::atomic<uint32_t> &lock) {
  uint32_t free = 0;
  // Acquire here pairs with the release in slot_unlock, so whoever gets the lock sees the previous
  // holder's plain writes.
  return lock.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

static void slot_unlock(std::atomic<uint32_t> &lock) { lock.store(0, std::memory_order_release); }

void host_span_end_at(int kind, uint64_t start, uint64_t end, int arg) {
  const uint64_t duration = end > start ? end - start : 0;
  // Checked before a ticket is taken, so short spans do not push longer ones out of the ring.
  if (duration < kHostSpanMinUs || !diag_armed()) return;
  uint64_t ticket;
  SpanSlot &slot = s_spans.push_shared(&ticket);
  // The ticket is already spent, so the total still counts this span, but asking for its number
  // finds no match.
  if (!slot_try_lock(slot.lock)) return;
  // If tickets 5 and 65,541 share a slot and the later one commits first, committed is 65,542 and
  // ticket 5 is dropped.
  if (ticket >= slot.committed) {
    slot.rec.start = start;
    // Saturates at about 71 minutes instead of wrapping to a short duration.
    slot.rec.duration = duration > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)duration;
    slot.rec.frame = s_cur_frame.load(std::memory_order_relaxed);
    slot.rec.arg = arg;
    slot.rec.kind = (uint16_t)kind;
    slot.rec.on_emu_thread = s_emu_tid.load(std::memory_order_relaxed) == std::this_thread::get_id();
    slot.committed = ticket + 1;
  }
  slot_unlock(slot.lock);
}

void host_span_end(int kind, uint64_t start, int arg) { host_span_end_at(kind, start, host_clock_us(), arg); }

uint64_t host_span_total() { return s_spans.total(); }

int host_span_get(uint64_t seq, HostSpanRecord *out) {
  if (!s_spans.holds(seq)) return 0;
  SpanSlot &slot = s_spans.at(seq);
  if (!slot_try_lock(slot.lock)) return 0;
  // The holds test ran without the lock, so the slot may have been reused since, or its writer may
  // not have committed yet; the ticket decides.
  const bool valid = slot.committed == seq + 1;
  // A null out still reports whether the record is there.
  if (valid && out) *out = slot.rec;
  slot_unlock(slot.lock);
  return valid;
}

const char *host_span_kind_name(unsigned kind) {
  static const char *const kNames[] = {
      "none",      "autocapture_tick", "provider_poll",      "publish_commit", "loader_rescan", "dll_register",
      "lazy_load", "capture_on_dma",   "capture_before_dma", "ac_request",     "ac_done_join",  "ac_prepare_image",
      "ac_child",  "overlay_dispatch", "mod_work",           "frame_present",  "disc_read"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void host_frame_stamp(int frame, int value, int extra) {
  // These two stores come before the armed test, so spans recorded right after arming already
  // carry the current frame and thread.
  s_emu_tid.store(std::this_thread::get_id(), std::memory_order_relaxed);
  s_cur_frame.store((uint32_t)frame, std::memory_order_relaxed);
  if (!diag_armed()) return;
  uint64_t ticket;
  FrameSlot &slot = s_frames.push_shared(&ticket);
  if (!slot_try_lock(slot.lock)) return;
  if (ticket >= slot.committed) {
    uint64_t faults = 0, read_bytes = 0;
    // The process counters are read only once the slot is won, so a dropped stamp skips that cost.
    plat_process_counters(&faults, &read_bytes);
    slot.time = host_clock_us();
    slot.frame = frame;
    slot.value = value;
    slot.extra = extra;
    slot.page_faults = (uint32_t)faults;
    slot.read_kib = (uint32_t)(read_bytes / 1024);
    slot.committed = ticket + 1;
  }
  slot_unlock(slot.lock);
}

uint64_t host_frame_stamp_total() { return s_frames.total(); }

int host_frame_stamp_get(uint64_t seq, int *frame, uint64_t *time_us, int *value, int *extra, int *page_faults,
                         int *read_kib) {
  if (!s_frames.holds(seq)) return 0;
  FrameSlot &slot = s_frames.at(seq);
  if (!slot_try_lock(slot.lock)) return 0;
  const bool valid = slot.committed == seq + 1;
  // The outputs are written only for a matching ticket; on a 0 return the caller's variables keep
  // their old values.
  if (valid) {
    if (frame) *frame = slot.frame;
    if (time_us) *time_us = slot.time;
    if (value) *value = slot.value;
    if (extra) *extra = slot.extra;
    if (page_faults) *page_faults = (int)slot.page_faults;
    if (read_kib) *read_kib = (int)slot.read_kib;
  }
  slot_unlock(slot.lock);
  return valid;
}
