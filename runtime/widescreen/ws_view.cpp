// The widescreen view (see ws_view.h): owns the view camera's addresses, the host arena,
// the frame's sampled view and the record of which line bands had their margins cleared.
// Emulation thread only.
#include "runtime/widescreen/ws_view.h"

#include <algorithm>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_tags.h"

namespace {

constexpr int32_t kViewLimit = 8192;

struct ViewState {
  uint32_t camera = 0, min = 0, max = 0, active = 0;
  WsView sampled{};
  uint32_t sampled_frame = 0;
  bool sampled_valid = false;
  uint32_t arena_base = 0, arena_size = 0;
  // Per top row of a drawing area: the frame + 1 of its last margin clear.
  uint32_t cleared_frame[512] = {};
};
ViewState s_view;

uint32_t peek_word(uint32_t a) {
  uint32_t w = 0;
  psx_peek_word(a & ~3u, &w);
  return w;
}
int32_t peek_i16(uint32_t a) { return (int16_t)(peek_word(a) >> ((a & 2) * 8)); }
uint32_t peek_u8(uint32_t a) { return peek_word(a) >> ((a & 3) * 8) & 0xFF; }

bool camera_configured() { return s_view.camera && s_view.min && s_view.max && s_view.active; }
WsView plain(int32_t b) { return {b, b, 0, 0, 0}; }

// Clears the displayed frame buffer's margins before the first drawing into a line band
// this frame.
void clear_margins_once() {
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  if (a.draw_area_top < 0 || a.draw_area_top >= 512) return;
  int32_t starts[4];
  const int n = gpu_ws_display_starts(starts);
  if (std::find(starts, starts + n, a.draw_area_left) == starts + n) return;
  const uint32_t frame = (uint32_t)s_frame_count + 1, row = (uint32_t)a.draw_area_top;
  if (s_view.cleared_frame[row] == frame) return;
  s_view.cleared_frame[row] = frame;
  gr_wide_clear_margins(a.draw_area_left, a.draw_area_top, a.draw_area_bottom - a.draw_area_top + 1, 0, 3);
}

}  // namespace

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
  s_view.camera = camera, s_view.min = min, s_view.max = max, s_view.active = active;
  s_view.sampled_valid = false;
  gr_wide_set_view(0, 0, 0, 0);
}

int ws_view_camera_set() { return s_view.camera != 0; }
int ws_view_camera_applies() { return camera_configured() && ws_native_wide_active() && ws_disp_w() <= 384; }

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
  const bool ok = !(base & 31) && size >= 32;
  s_view.arena_base = ok ? base & 0x1FFFFFFF : 0, s_view.arena_size = ok ? size : 0;
  // The GPU reads a host background packet's x (and a world primitive's) with 16 bits.
  GpuWidescreenSettings g = gpu_widescreen_settings();
  g.bg2d_host = ok;
  gpu_set_widescreen_settings(g);
}
int ws_bg2d_host_arena() { return s_view.arena_size != 0; }

WsView ws_view_sample() {
  const int32_t b = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
  if (!camera_configured() || !peek_u8(s_view.active)) return plain(b);
  const int32_t c = peek_i16(s_view.camera);
  const int32_t lo = peek_i16(s_view.min), hi = peek_i16(s_view.max);
  if (c < lo || c > hi || b <= 0) return plain(b);
  const int32_t d = c - lo;
  const int32_t right = std::min(hi - c, 2 * b - std::min(d, b));
  const int32_t t = 2 * b - right;
  const int32_t left = std::min(d, t);
  const int32_t pad_left = (t - left) / 2, pad_right = t - left - pad_left;
  return {left, right, left + pad_left - b, pad_left, pad_right};
}

WsView ws_view_current() {
  if (!ws_view_camera_applies()) return plain(ws_native_wide_active() ? ws_nw_configured_offset() : 0);
  const uint32_t frame = (uint32_t)s_frame_count;
  if (!s_view.sampled_valid || s_view.sampled_frame != frame) {
    s_view.sampled = ws_view_sample();
    s_view.sampled_frame = frame, s_view.sampled_valid = true;
  }
  return s_view.sampled;
}

uint32_t ws_bg2d_host_packet() {
  if (!s_view.arena_size) return 0;
  const uint32_t address = gpu_gp0_packet_address();
  if (address == 0xFFFFFFFF) return 0;
  const uint32_t at = address & 0x1FFFFFFF;
  if (at < s_view.arena_base + 4 || at - s_view.arena_base - 4 > s_view.arena_size - 32 ||
      (at - s_view.arena_base - 4) % 32)
    return 0;
  const uint32_t magic = peek_word(at + 24) & 0x7FFFFFFF;
  return magic == kWsHostRecordMagic || magic == kWsHostRecordMagic + 1 ? address - 4 : 0;
}

void ws_view_packet(WsView *view) {
  if (const uint32_t record = ws_bg2d_host_packet()) {
    const uint32_t cmd = (record + 4) & 0x1FFFFFFF;
    const bool half = (peek_word(cmd + 24) & 0x7FFFFFFF) == kWsHostRecordMagic + 1;
    // The record's words are the guest's and may be anything: held to a VRAM's width or
    // so, which keeps every sum of them the GPU path makes in range.
    const auto bounded = [](uint32_t w) { return std::clamp((int32_t)w, -kViewLimit, kViewLimit); };
    const int32_t x = half ? (int16_t)peek_word(cmd + 12) : bounded(peek_word(cmd + 12));
    const int32_t offset = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
    *view = ws_view_current();
    view->shift = x;
    view->pad_left = bounded(peek_word(cmd + 16)), view->pad_right = bounded(peek_word(cmd + 20));
    view->left = x + offset - view->pad_left;
    view->right = offset - view->pad_right - x;
    return;
  }
  if (ws_view_camera_applies()) *view = ws_view_current();
}

void ws_view_gate(uint32_t opcode) {
  const bool arena = s_view.arena_size != 0, camera = camera_configured();
  if (!arena && !camera) return;
  WsView v = ws_view_current();
  const bool wide = ws_native_wide_active(), narrow = wide && ws_disp_w() <= 384;
  if (opcode >= 0x20 && opcode <= 0x7F && narrow && (arena || v.pad_left || v.pad_right)) clear_margins_once();
  ws_view_packet(&v);
  int side = 0;
  if (wide && (ws_hud_in_left_range(gpu_gp0_packet_address()) ||
               (!(arena && ws_tagged_world_primitive()) && ws_explicit_hud_anchor(&side))))
    v.shift = v.pad_left = v.pad_right = 0;
  gr_wide_set_view(camera && narrow, v.shift, v.pad_left, v.pad_right);
}

void ws_view_reset() { std::fill(std::begin(s_view.cleared_frame), std::end(s_view.cleared_frame), 0u); }
