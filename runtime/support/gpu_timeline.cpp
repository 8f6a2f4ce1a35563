// GPU timeline: owns the 32,768-record ring, its count and the frozen flag (the capture
// mark freezes it so the moments before a marked capture stay in it).
#include "runtime/support/gpu_timeline.h"

#include <atomic>

#include "runtime/support/diag_stamp.h"
#include "runtime/support/ring.h"

static PsxRing<GpuTimelineRecord, kGpuTimelineSize> s_ring;
static std::atomic<int> s_frozen{0};

void gpu_timeline_note(int kind, uint32_t a, uint32_t b) {
  if (s_frozen.load(std::memory_order_relaxed)) return;
  // The render thread notes presents too: the count hands out distinct slots.
  GpuTimelineRecord &r = s_ring.push_shared();
  r.cycle = diag_committed_cycle();
  r.frame = diag_frame();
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
