// Display state and VBlank tick: the displayed picture's geometry computed from the
// display registers, the per-frame tick that rolls frame statistics over, raises the
// VBlank interrupt and hands the frame to the frontend, and the deferred present. The
// NTSC/PAL frame timing it selects is the core's (video_timing.h).
#include <algorithm>

#include "runtime/core/interrupts.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_queue.h"

// Derives the shown picture's geometry from the display registers in g_gpu and closes each frame
// at VBlank. The tick flips the field first, then moves the frame's running statistics into their
// finished form, and calls the frontend's callback last, so the callback sees completed figures.
// The same callback also serves presents that were armed earlier and are flushed outside the tick.
// The two flags below carry that request and keep a flush from entering itself.
static void (*vblank_callback)() = nullptr;
static uint8_t s_present_pending = 0;
static uint8_t s_flushing_present = 0;

// ---- Display geometry ----

void gpu_get_display_info(GpuDisplayInfo *out) {
  static const uint32_t kDivisor[4] = {10, 8, 5, 4};
  static const uint32_t kWidth[4] = {256, 320, 512, 640};
  out->vram_x = g_gpu.display_area_x;
  out->vram_y = g_gpu.display_area_y;
  out->is_24bit = g_gpu.display_depth & 1;
  out->disabled = g_gpu.display_disabled;

  uint32_t divisor = g_gpu.hres2 ? 7 : kDivisor[g_gpu.hres1 & 3];
  uint32_t width = g_gpu.hres2 ? 368 : kWidth[g_gpu.hres1 & 3];
  if (g_gpu.h_display_x2 > g_gpu.h_display_x1) {
    // Dots become pixels rounded to a multiple of 4: 2560 dots / 8 + 2 = 322, masked to 320. A
    // quotient of 0 or 1 rounds to 0, hence the floor of 4 on the next line.
    width = ((g_gpu.h_display_x2 - g_gpu.h_display_x1) / divisor + 2) & ~3u;
    if (width == 0) width = 4;
  }
  out->width = std::min(width, 640u);

  const bool pal = g_gpu.video_mode != 0;
  const uint32_t top = pal ? 20 : 16, limit = pal ? 308 : 256;
  uint32_t frame = pal ? 288 : 240;
  uint32_t visible = 0, skip = 0, cut = 0;
  int32_t centre = 0;
  if (g_gpu.v_display_y2 > g_gpu.v_display_y1) {
    uint32_t a = std::max(g_gpu.v_display_y1, top);
    uint32_t b = std::min(std::max(g_gpu.v_display_y2, top), limit);
    if (b > a) {
      visible = b - a;
      skip = a - top;
      // Counts the picture lines lost above the first visible line. NTSC 10 to 250 gives visible
      // 234, skip 0 and cut 6, so a 24-bit read-out starts 6 rows further down in VRAM.
      cut = top > g_gpu.v_display_y1 ? top - g_gpu.v_display_y1 : 0;
      centre = (int16_t)(a + b - (pal ? 326 : 272)) / 2;
    }
  } else {
    // An empty or reversed range falls back to 240 lines, in PAL too. A valid range that lies
    // wholly outside the visible window keeps visible at 0 instead.
    visible = 240;
    frame = 240;
  }
  if (g_gpu.vres) {
    visible *= 2;
    frame *= 2;
    skip *= 2;
    cut *= 2;
  }
  if (!out->is_24bit) {
    out->height = out->frame_lines = std::min(visible, 512u);
    out->frame_row = out->vram_row_skip = 0;
  } else {
    out->frame_row = std::min(skip, frame);
    out->height = skip < frame ? std::min(visible, frame - out->frame_row) : 0;
    out->frame_lines = frame;
    out->vram_row_skip = cut;
  }
  out->center_offset = g_gpu.vres ? centre * 2 : centre;
}

void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *h1, uint32_t *h2) {
  if (x1) *x1 = g_gpu.h_display_x1;
  if (x2) *x2 = g_gpu.h_display_x2;
  if (y1) *y1 = g_gpu.v_display_y1;
  if (y2) *y2 = g_gpu.v_display_y2;
  if (h1) *h1 = g_gpu.hres1;
  if (h2) *h2 = g_gpu.hres2;
}

void gpu_get_draw_offset_stats(int32_t *min_y, int32_t *max_y, int32_t *count) {
  // A count of 0 reports zeros. Otherwise the figures belong to the latest frame that set an
  // offset, which may be older than the previous one.
  if (min_y) *min_y = g_gpu.g_doff_cnt_last > 0 ? g_gpu.g_doff_min_last : 0;
  if (max_y) *max_y = g_gpu.g_doff_cnt_last > 0 ? g_gpu.g_doff_max_last : 0;
  if (count) *count = g_gpu.g_doff_cnt_last;
}

// ---- VBlank ----

void gpu_split_sightings_reset() {
  g_gpu.split_trace_this = {};
  g_gpu.split_recent_display_w = g_gpu.split_recent_display_h = 0;
  g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 255;
}

static uint8_t age_sighting(uint8_t age, uint8_t seen) {
  if (seen) return 0;
  // Stops at 255, because wrapping to 0 would read as seen in this very frame.
  return age == 255 ? 255 : (uint8_t)(age + 1);
}

static void roll_split_sightings() {
  // A new display size discards the old ages before this frame's sightings are applied. A frame
  // that traced nothing has display_w 0, keeps the remembered size and only ages.
  if (g_gpu.split_trace_this.display_w != 0 && (g_gpu.split_trace_this.display_w != g_gpu.split_recent_display_w ||
                                                g_gpu.split_trace_this.display_h != g_gpu.split_recent_display_h)) {
    g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 255;
    g_gpu.split_recent_display_w = g_gpu.split_trace_this.display_w;
    g_gpu.split_recent_display_h = g_gpu.split_trace_this.display_h;
  }
  g_gpu.split_recent_left_age = age_sighting(g_gpu.split_recent_left_age, g_gpu.split_trace_this.left_seen);
  g_gpu.split_recent_right_age = age_sighting(g_gpu.split_recent_right_age, g_gpu.split_trace_this.right_seen);
  g_gpu.split_trace_this = {};
}

static void roll_draw_offset_stats() {
  if (g_gpu.g_doff_cnt_this > 0) {
    g_gpu.g_doff_min_last = g_gpu.g_doff_min_this;
    g_gpu.g_doff_max_last = g_gpu.g_doff_max_this;
    g_gpu.g_doff_cnt_last = g_gpu.g_doff_cnt_this;
  }
  // Opposite extremes, so the first offset of the next frame replaces both minimum and maximum.
  g_gpu.g_doff_min_this = 0x7FFFFFFF;
  g_gpu.g_doff_max_this = -0x7FFFFFFF;
  g_gpu.g_doff_cnt_this = 0;
}

void gpu_vblank_tick() {
  g_gpu.lcf ^= 1;
  gpu_timeline_note(1, g_gpu.lcf, 0);
  if (g_gpu.vertical_interlace) g_gpu.interlace_field = (~g_gpu.lcf) & 1;
  gpu_depth24_vblank();
  // The frame's drawing goes to the worker now, whole batch or not: a game writing GP0
  // itself has no list end to hand it over.
  gr_queue_hand_over();
  roll_draw_offset_stats();
  roll_split_sightings();
  g_gpu.gpustat_poll_count = 0;
  gpu_hook(g_gpu_hooks.mods.on_vblank);
  interrupts_irq_raise(PSX_IRQ_VBLANK, 0);
  if (vblank_callback) vblank_callback();
}

void gpu_set_vblank_callback(void (*fn)()) { vblank_callback = fn; }

void gpu_vblank_arm_deferred_present() {
  if (s_present_pending == 0) s_present_pending = 1;
}

int gpu_vblank_present_pending() { return s_present_pending; }

void gpu_vblank_clear_deferred_present() { s_present_pending = s_flushing_present = 0; }

void gpu_vblank_release_present_flush_guard() { s_flushing_present = 0; }

void gpu_vblank_flush_present() {
  // A blocked flush leaves the request pending, so a later call can still serve it.
  if (s_flushing_present || !(s_present_pending & 1) || psx_get_in_exception()) return;
  s_flushing_present = 1;
  if (s_present_pending == 1 && vblank_callback) {
    do {
      // Cleared before the call, so that a request armed by the callback itself is noticed and
      // served by another pass.
      s_present_pending = 0;
      vblank_callback();
    } while (s_present_pending);
  } else if (!vblank_callback) {
    // With nobody to present to, the request is dropped.
    s_present_pending = 0;
  }
  s_flushing_present = 0;
}
