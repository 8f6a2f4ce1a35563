// GPU timeline: owns the 32,768-record ring, its count and the frozen flag (the capture
// mark freezes it so the moments before a marked capture stay in it).
#include "runtime/support/gpu_timeline.h"

#include <atomic>

#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

static PsxRing<GpuTimelineRecord, kGpuTimelineSize> s_ring;
static std::atomic<int> s_frozen{0};
// The emulation thread's last stamp, for notes from the render and present threads,
// which must not read the core's counters while the emulation thread moves them.
static std::atomic<uint64_t> s_last_cycle{0};
static std::atomic<uint32_t> s_last_frame{0};
static thread_local bool t_render_side = false;

void gpu_timeline_mark_render_side() { t_render_side = true; }

void gpu_timeline_note(int kind, uint32_t a, uint32_t b) {
  if (s_frozen.load(std::memory_order_relaxed)) return;
  uint64_t cycle;
  uint32_t frame;
  if (t_render_side) {
    cycle = s_last_cycle.load(std::memory_order_relaxed);
    frame = s_last_frame.load(std::memory_order_relaxed);
  } else {
    cycle = diag_committed_cycle();
    frame = diag_frame();
    s_last_cycle.store(cycle, std::memory_order_relaxed);
    s_last_frame.store(frame, std::memory_order_relaxed);
  }
  // The render thread notes presents too: the count hands out distinct slots.
  GpuTimelineRecord &r = s_ring.push_shared();
  r.cycle = cycle;
  r.frame = frame;
  r.a = (int32_t)a;
  r.b = (int32_t)b;
  r.kind = (uint8_t)kind;
}

void gpu_timeline_set_frozen(int frozen) { s_frozen.store(frozen != 0, std::memory_order_relaxed); }

uint64_t gpu_timeline_total() { return s_ring.total(); }

int gpu_timeline_get(uint64_t seq, GpuTimelineRecord *out) { return s_ring.get(seq, out); }

const char *gpu_timeline_kind_name(unsigned kind) {
  static const char *const kNames[] = {"?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
                                       "ll_end", "present", "present_skip", "disp_capture", "fill"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}
