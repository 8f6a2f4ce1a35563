// The OpenXR bridge without a runtime (see openxr_bridge.h). Owns the bridge's records
// and the lock that hands them between the emulation, render and present threads.
#include "runtime/widescreen/openxr_bridge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

static_assert(sizeof(PsxOpenXrInput) == 96, "the input record's size is part of the interface");
static_assert(sizeof(PsxOpenXrHands) == 240, "the hands record's size is part of the interface");
static_assert(sizeof(PsxOpenXrSurface) == 64, "the surface record's size is part of the interface");

namespace {

std::mutex s_lock;
PsxOpenXrInput s_input;
PsxOpenXrHands s_hands;
uint64_t s_hands_sequence;
PsxOpenXrStats s_stats;
PsxOpenXrSurface s_surfaces[2];
uint8_t *s_surface_pixels[2];
size_t s_surface_capacity[2];
uint32_t s_surface_mask;

void reset_hands() {
  s_hands = PsxOpenXrHands{};
  s_hands.size = 240;
  s_hands.sequence = ++s_hands_sequence;
  s_hands.age_ms = 0xFFFFFFFFu;
}

// Surfaces, input and hands back to their neutral state.
void reset_records() {
  for (int i = 0; i < 2; i++) {
    std::free(s_surface_pixels[i]);
    s_surface_pixels[i] = nullptr;
    s_surface_capacity[i] = 0;
    s_surfaces[i] = PsxOpenXrSurface{};
  }
  s_surface_mask = 0;
  s_input = PsxOpenXrInput{};
  reset_hands();
}

bool finite_within(float v, float bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

}  // namespace

int psx_openxr_enable(int enable) {
  std::lock_guard<std::mutex> hold(s_lock);
  reset_records();
  s_stats = PsxOpenXrStats{};
  std::snprintf(s_stats.stage, sizeof s_stats.stage, "not_compiled");
  return enable ? 0 : 1;
}

void psx_openxr_shutdown() {
  std::lock_guard<std::mutex> hold(s_lock);
  reset_records();
  s_stats.enabled = 0;
}

int psx_openxr_session_active() {
  std::lock_guard<std::mutex> hold(s_lock);
  return (s_stats.compiled | s_stats.enabled | s_stats.initialized | s_stats.running) != 0;
}

void psx_openxr_stats(PsxOpenXrStats *out) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(s_lock);
  *out = s_stats;
}

int psx_openxr_input(PsxOpenXrInput *io) {
  if (!io || io->size != 96) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  const uint64_t sequence = s_input.sequence + 1;
  s_input = PsxOpenXrInput{};
  s_input.size = 96;
  s_input.sequence = sequence;
  reset_hands();
  *io = s_input;
  return 1;
}

void psx_openxr_input_snapshot(PsxOpenXrInput *out) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(s_lock);
  *out = s_input;
}

int psx_openxr_hands(PsxOpenXrHands *io) {
  if (!io || io->size != 240) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  *io = s_hands;
  io->size = 240;
  io->age_ms = 0xFFFFFFFFu;
  return 1;
}

uint64_t psx_openxr_recenter() {
  std::lock_guard<std::mutex> hold(s_lock);
  reset_hands();
  return s_hands.sequence;
}

int psx_openxr_view(int, void *) { return 0; }
int psx_openxr_begin(uint32_t, uint32_t, double) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, int (*)(int, uint32_t, uint32_t, uint32_t)) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d; }

int psx_openxr_surface_valid(const PsxOpenXrSurface *s) {
  if (!s || s->size != 64 || s->slot > 1 || s->flags > 1 || !s->pixels) return 0;
  if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024) return 0;
  for (float p : s->position)
    if (!finite_within(p, 100)) return 0;
  double n = 0;
  for (float q : s->orientation) {
    if (!std::isfinite(q)) return 0;
    n += (double)q * q;
  }
  if (std::fabs(n - 1.0) > 0.01) return 0;
  for (float extent : {s->quad_width, s->quad_height})
    if (!std::isfinite(extent) || extent < 0.001f || extent > 2.0f) return 0;
  return 1;
}

int psx_openxr_surface(const PsxOpenXrSurface *s) {
  if (!psx_openxr_surface_valid(s)) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_stats.tracking || !s_stats.frame_open) return 0;
  const size_t bytes = (size_t)s->width * s->height * 4;
  if (bytes > s_surface_capacity[s->slot]) {
    auto *grown = (uint8_t *)std::realloc(s_surface_pixels[s->slot], bytes);
    if (!grown) {
      s_stats.surface_failures++;
      return 0;
    }
    s_surface_pixels[s->slot] = grown;
    s_surface_capacity[s->slot] = bytes;
  }
  std::memcpy(s_surface_pixels[s->slot], s->pixels, bytes);
  s_surfaces[s->slot] = *s;
  s_surfaces[s->slot].pixels = s_surface_pixels[s->slot];
  s_surface_mask |= 1u << s->slot;
  s_stats.surface_uploads++;
  return 1;
}

int psx_openxr_surface_get(uint32_t slot, PsxOpenXrSurface *out) {
  if (!out || slot > 1) return 0;
  std::lock_guard<std::mutex> hold(s_lock);
  if (!(s_surface_mask & (1u << slot)) || !s_stats.frame_open) return 0;
  *out = s_surfaces[slot];
  return 1;
}
