// The mod interface's headset entry points: each takes the GL context from the render
// thread first, checks its arguments and the moment and forwards to the OpenXR bridge,
// handing it the renderer's copies (gl_openxr.h). Owns the pair seen at the last begin.
#include "runtime/render_gl/mod_openxr.h"

#include <cmath>

#include "runtime/core/timing.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_openxr.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"

namespace {

// Id of the stereo pair published when psx_mod_openxr_begin last passed its checks, or 0 when
// there was none; psx_mod_openxr_end compares against it to tell whether a new pair has come
// since.
uint64_t s_begin_pair = 0;

PsxOpenXrStats mod_openxr_stats() {
  PsxOpenXrStats stats{};
  psx_openxr_stats(&stats);
  return stats;
}

}  // namespace

// Returns 0 without reaching the bridge while a render pass is active or a headset frame is open,
// for switching off as well as on.
int psx_mod_openxr_enable(int on) {
  gl_rth_acquire("openxr_enable");
  if (timing_render_pass_active() || mod_openxr_stats().frame_open) return 0;
  return psx_openxr_enable(on);
}

uint64_t psx_mod_openxr_recenter() {
  gl_rth_acquire("openxr_recenter");
  return psx_openxr_recenter();
}

int psx_mod_openxr_quad(double distance, double width, double height) {
  gl_rth_acquire("openxr_quad");
  return timing_render_pass_active() ? 0 : psx_openxr_quad(distance, width, height);
}

int psx_mod_openxr_surface(const PsxOpenXrSurface *surface) {
  gl_rth_acquire("openxr_surface");
  return timing_render_pass_active() ? 0 : psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance, double width, double units) {
  gl_rth_acquire("openxr_native_surface");
  const PsxOpenXrStats stats = mod_openxr_stats();
  if (timing_render_pass_active() || stats.frame_open || !stats.compiled) return 0;
  // A NaN width would fail each comparison below and so pass as in range, which is why finiteness
  // is tested first, even when distance is 0 and the ranges are skipped.
  if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
  if (distance != 0 && (distance < 0.25 || distance > 20 || width <= 0 || width > 10 || units < 1 || units > 65536))
    return 0;
  gl_openxr_set_native_surface(distance, width, units);
  return 1;
}

int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units) {
  gl_rth_acquire("openxr_begin");
  GlStereoPublished pair;
  const int valid = gl_stereo_published(&pair);
  if (gl_openxr_native_surface_enabled() || timing_render_pass_active() || !pair.available) return 0;
  if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
  // Set before the bridge is called, so it changes even if the bridge then refuses the frame.
  s_begin_pair = valid ? pair.id : 0;
  return psx_openxr_begin(width, height, units);
}

int psx_mod_openxr_view(int eye, PsxVrView *out) {
  gl_rth_acquire("openxr_view");
  return psx_openxr_view(eye, out);
}

int psx_mod_openxr_input(PsxOpenXrInput *io) {
  gl_rth_acquire("openxr_input");
  return timing_render_pass_active() ? 0 : psx_openxr_input(io);
}

int psx_mod_openxr_hands(PsxOpenXrHands *io) {
  gl_rth_acquire("openxr_hands");
  return psx_openxr_hands(io);
}

int psx_mod_openxr_end(int publish) {
  gl_rth_acquire("openxr_end");
  GlStereoPublished pair;
  int passed = 0;
  // With 7 noted at begin, finding 7 again passes nothing, while 8 sends its id and cycle to the
  // bridge and sets passed.
  if (publish && gl_stereo_published(&pair) && !timing_render_pass_active() && pair.id != s_begin_pair) {
    psx_openxr_pair_metadata(pair.id, pair.cycle);
    passed = 1;
  }
  // Runs on every path, so the bridge's end is called even without a pair; any metadata has
  // already gone ahead of it.
  return psx_openxr_end(passed, gl_openxr_copy_eye);
}

