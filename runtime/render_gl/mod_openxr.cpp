// The mod interface's headset entry points (see mod_openxr.h). Owns the native-surface
// settings. Each checks its arguments and forwards to the OpenXR bridge, whose loader has
// no runtime and headset behind it here: the bridge refuses, and says so.
#include "runtime/render_gl/mod_openxr.h"

#include <cmath>

#include "psx_cpu.h"
#include "runtime/core/timing.h"
#include "runtime/render_gl/gl_rth.h"

static int s_native_surface_enabled = 0;
static double s_native_surface_distance = 0, s_native_surface_width = 0, s_native_surface_units = 0;

static int frame_open() {
  PsxOpenXrStats stats;
  psx_openxr_stats(&stats);
  return stats.frame_open != 0;
}

static int compiled() {
  PsxOpenXrStats stats;
  psx_openxr_stats(&stats);
  return stats.compiled != 0;
}

int psx_mod_openxr_enable(int on) {
  gl_rth_acquire("openxr_enable");
  if (timing_render_pass_active() || frame_open()) return 0;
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
  if (timing_render_pass_active() || frame_open() || !compiled()) return 0;
  if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
  if (distance != 0 && (distance < 0.25 || distance > 20 || width <= 0 || width > 10 || units < 1 || units > 65536))
    return 0;
  s_native_surface_enabled = distance != 0;
  s_native_surface_distance = distance, s_native_surface_width = width, s_native_surface_units = units;
  return 1;
}

int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units) {
  gl_rth_acquire("openxr_begin");
  if (s_native_surface_enabled || timing_render_pass_active()) return 0;
  if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
  return psx_openxr_begin(width, height, units);
}

int psx_mod_openxr_view(int eye, void *out) {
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
  // The bridge opens no frame without a runtime, so it never asks for the eyes' pictures.
  return psx_openxr_end(publish, nullptr);
}

int mod_openxr_native_surface_enabled() { return s_native_surface_enabled; }
