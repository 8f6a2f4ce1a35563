// GPU timeline: GPU-side events (VBlank, display-start and drawing-area changes, list
// DMA start and end, presents and skipped presents, captures, fills) stamped with the
// guest cycle and the frame, for measuring stutter and stalls after the fact. Notes come
// from the emulation thread and the render thread; the debug commands read it.
#pragma once
#include <cstdint>

enum GpuTimelineKind : int {
  GPU_TL_VBLANK = 1, GPU_TL_DISP_START = 2, GPU_TL_DRAW_AREA = 3, GPU_TL_LL_START = 4, GPU_TL_LL_END = 5,
  GPU_TL_PRESENT = 6, GPU_TL_PRESENT_SKIP = 7, GPU_TL_DISP_CAPTURE = 8, GPU_TL_FILL = 9
};

constexpr uint32_t kGpuTimelineSize = 32768;

struct GpuTimelineRecord {
  uint64_t cycle;  // committed guest cycles (the pending batch left out)
  uint32_t frame;  // presented frames, low 32 bits
  int32_t a, b;    // the recorder's values
  uint8_t kind;
};

// Appends (cycle, frame, a, b, kind) unless the timeline is frozen.
void gpu_timeline_note(int kind, uint32_t a, uint32_t b);
// Called once by the render and present threads: their notes carry the emulation
// thread's last stamp instead of reading its counters.
void gpu_timeline_mark_render_side();
void gpu_timeline_set_frozen(int frozen);
uint64_t gpu_timeline_total();
// Record `seq` when the timeline holds it (1), else 0.
int gpu_timeline_get(uint64_t seq, GpuTimelineRecord *out);
// "vblank", "present" and so on; "?" for other kinds.
const char *gpu_timeline_kind_name(unsigned kind);
