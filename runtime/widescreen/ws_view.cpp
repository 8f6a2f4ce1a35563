// The widescreen view (see ws_view.h): owns the view camera's addresses, the host arena,
// the frame's sampled view, the background layers' packet ranges and views, the host
// generation, and the record of which line bands had their margins cleared.
// Emulation thread only.
#include "runtime/widescreen/ws_view.h"

#include <algorithm>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_tags.h"

namespace {

constexpr int32_t kViewLimit = 8192;
constexpr uint32_t kLayers = kWsViewLayers;

// A layer's packets as its engine bracketed them, [start, end) of command word addresses.
using LayerRecord = WsLayerBracket;

// One instance, s_view, holds the state of the whole file. Base addresses, and the packet
// addresses compared with them, are kept with their segment bits masked off.
struct ViewState {
  uint32_t camera = 0, min = 0, max = 0, active = 0;
  WsView sampled{};
  uint32_t sampled_frame = 0;
  bool sampled_valid = false;
  uint32_t arena_base = 0, arena_size = 0;
  // The game configuration's arena, and a plugin's that stands in for it this session.
  uint32_t config_base = 0, config_size = 0, mod_base = 0, mod_size = 0;
  LayerRecord layers[kLayers];
  uint32_t independent = 0;
  uint64_t host_generation = 0;
  // The void generation: a new one each frame and at each stage start. Per top row of a
  // drawing area: the generation of its last margin clear.
  uint32_t void_generation = 0, void_frame = 0, stage_frame = 0xFFFFFFFF;
  bool void_valid = false;
  uint32_t cleared[512] = {};
};
ViewState s_view;

void next_void_generation() {
  if (++s_view.void_generation == 0) s_view.void_generation = 1;  // 0 is a band never cleared
}
// The generation moves on lazily, at the first call in a frame, so a frame that asks several times
// gets one value unless a stage start bumps it between.
uint32_t void_generation() {
  const uint32_t frame = psx_machine_frame();
  if (!s_view.void_valid || s_view.void_frame != frame) {
    next_void_generation();
    s_view.void_frame = frame, s_view.void_valid = true;
  }
  return s_view.void_generation;
}

// True for this frame and the last. The subtraction is unsigned, so a frame ahead of the current
// one wraps to a huge age and fails: recorded 11 at frame 10 gives 0xFFFFFFFF.
bool recent(uint32_t frame) { return psx_machine_frame() - frame <= 1; }

uint32_t peek_word(uint32_t a) {
  uint32_t w = 0;
  psx_peek_word(a & ~3u, &w);
  return w;
}
// Bit 1 of the address picks the halfword and the cast carries its sign: from the word 0xFFF00010,
// offset 0 reads 16 and offset 2 reads -16.
int32_t peek_i16(uint32_t a) { return (int16_t)(peek_word(a) >> ((a & 2) * 8)); }
uint32_t peek_u8(uint32_t a) { return peek_word(a) >> ((a & 3) * 8) & 0xFF; }

bool camera_configured() { return s_view.camera && s_view.min && s_view.max && s_view.active; }
WsView plain(int32_t b) { return {b, b, 0, 0, 0}; }

// Clears the displayed frame buffer's margins before the first drawing into a line band
// this frame.
void clear_margins_once() {
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  // The top row indexes cleared[512], so anything outside it has to leave here.
  if (a.draw_area_top < 0 || a.draw_area_top >= 512) return;
  int32_t starts[4];
  const int n = gpu_ws_display_starts(starts);
  // Only a drawing area whose left edge is one of the display starts counts as a displayed buffer;
  // off-screen targets keep their margins.
  if (std::find(starts, starts + n, a.draw_area_left) == starts + n) return;
  const uint32_t generation = void_generation(), row = (uint32_t)a.draw_area_top;
  if (s_view.cleared[row] == generation) return;
  s_view.cleared[row] = generation;
  // The bottom row is inclusive, hence the + 1: rows 0 to 239 make 240 lines.
  gr_wide_clear_margins(a.draw_area_left, a.draw_area_top, a.draw_area_bottom - a.draw_area_top + 1, 0, 3);
}

}  // namespace

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
  s_view.camera = camera, s_view.min = min, s_view.max = max, s_view.active = active;
  // Without this, a view already sampled this frame from the old addresses would be used until the
  // next frame.
  s_view.sampled_valid = false;
  gr_wide_set_view(0, 0, 0, 0);
  ws_backdrop_rearm_gate();
}

int ws_view_camera_set() { return s_view.camera != 0; }
int ws_view_applies() { return ws_native_wide_active() && ws_disp_w() <= 384; }
int ws_view_camera_applies() { return camera_configured() && ws_view_applies(); }

namespace {

bool arena_ok(uint32_t base, uint32_t size) { return !(base & 31) && size >= 32; }

// The plugin's arena when it set one, else the configured one.
void apply_arena() {
  // The size, not the base, tells whether a plugin's arena stands, because a refused one is stored
  // as zero and an accepted size is at least 32.
  const bool mod = s_view.mod_size != 0;
  s_view.arena_base = mod ? s_view.mod_base : s_view.config_base;
  s_view.arena_size = mod ? s_view.mod_size : s_view.config_size;
  // The GPU reads a host background packet's x (and a world primitive's) with 16 bits.
  GpuWidescreenSettings g = gpu_widescreen_settings();
  g.bg2d_host = s_view.arena_size != 0;
  gpu_set_widescreen_settings(g);
  ws_backdrop_rearm_gate();
}

}  // namespace

void ws_view_bg2d_set_host_arena(uint32_t base, uint32_t size) {
  const bool ok = arena_ok(base, size);
  // The segment bits are dropped so that 0x80100000 and 0x00100000 name the same arena when packet
  // addresses, masked the same way, are compared with it.
  s_view.config_base = ok ? base & 0x1FFFFFFF : 0, s_view.config_size = ok ? size : 0;
  apply_arena();
}

int ws_view_set_mod_arena(uint32_t base, uint32_t size) {
  const bool ok = arena_ok(base, size);
  s_view.mod_base = ok ? base & 0x1FFFFFFF : 0, s_view.mod_size = ok ? size : 0;
  apply_arena();
  return ok;
}

int ws_bg2d_host_arena() { return s_view.arena_size != 0; }

// Shares out the 2b extra columns between the two reveals and, where the scroll is too short,
// padding; left + right + both pads is always 2b. With b = 40 and a scroll of 0 to 1000, camera
// 500 gives 40 and 40 with shift 0, camera 10 gives 10 and 70 with shift -30, and camera 990 gives
// 70 and 10 with shift 30.
WsView ws_view_sample() {
  const int32_t b = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
  if (!camera_configured() || !peek_u8(s_view.active)) return plain(b);
  const int32_t c = peek_i16(s_view.camera);
  const int32_t lo = peek_i16(s_view.min), hi = peek_i16(s_view.max);
  if (c < lo || c > hi || b <= 0) return plain(b);
  const int32_t d = c - lo;
  // The right side takes what the left cannot use, but no more than the scroll has left before its
  // maximum.
  const int32_t right = std::min(hi - c, 2 * b - std::min(d, b));
  const int32_t t = 2 * b - right;
  const int32_t left = std::min(d, t);
  // Columns neither side can reveal become padding, an odd one going right. With b = 40, a scroll
  // of 0 to 20 and camera 10, both reveals are 10 and both pads 30.
  const int32_t pad_left = (t - left) / 2, pad_right = t - left - pad_left;
  return {left, right, left + pad_left - b, pad_left, pad_right};
}

WsView ws_view_current() {
  if (!ws_view_camera_applies()) return plain(ws_native_wide_active() ? ws_nw_configured_offset() : 0);
  const uint32_t frame = psx_machine_frame();
  // One sample serves the whole frame, so its packets share a view even if the game moves the
  // camera between them.
  if (!s_view.sampled_valid || s_view.sampled_frame != frame) {
    s_view.sampled = ws_view_sample();
    s_view.sampled_frame = frame, s_view.sampled_valid = true;
  }
  return s_view.sampled;
}

WsView ws_bg2d_layer_view(uint32_t index) {
  WsView v = ws_view_current();
  int32_t x = 0, lo = 0, hi = 0;
  // The index is tested before it is used as a shift count, and the extent is asked for only when
  // the layer is independent.
  if (index >= kLayers || !(s_view.independent >> index & 1) || !ws_bg2d_layer_extent(index, &x, &lo, &hi)) return v;
  const int32_t b = ws_native_wide_active() ? ws_nw_configured_offset() : 0, W = ws_disp_w(), w = W + 2 * b;
  if (hi - lo < w) {
    if (!ws_bg2d_host_arena()) return v;
    // With W = 320, b = 40 and a layer from 0 to 360 at x = 20, the wide picture is 400, so 40
    // columns are padding: reveals 20 and 20, pads 20 and 20, shift 0.
    const int32_t pad = w - (hi - lo);
    v.left = x - lo, v.right = hi - x - W;
    v.pad_left = pad / 2, v.pad_right = pad - pad / 2;
  } else {
    // Clamps the picture's left edge into the layer; this branch guarantees lo <= hi - w, which
    // std::clamp needs. With w = 400, a layer from 0 to 1000, x = 10 and a left reveal of 40, the
    // edge -30 becomes 0, so left is 10 and right 70.
    v.left = x - std::clamp(x - v.left, lo, hi - w), v.right = 2 * b - v.left;
    v.pad_left = v.pad_right = 0;
  }
  v.shift = v.left + v.pad_left - b;
  return v;
}

void ws_view_bg2d_begin_layer(uint32_t index, uint32_t packet_start, uint32_t independent_mask) {
  // Counted before the checks below, so the generation moves on even when no bracket is recorded.
  if (index == 0) s_view.host_generation++;
  if (index >= kLayers || !ws_native_wide_active() || ws_disp_w() > 384) return;
  // Must be stored before ws_bg2d_layer_view runs below, which reads this layer's bit from it.
  s_view.independent = independent_mask;
  const uint32_t start = packet_start & 0x1FFFFFFF;
  // Start and end are equal at first, so the range holds no packet until the end call widens it.
  s_view.layers[index] = {start, start, psx_machine_frame(), true, ws_bg2d_layer_view(index)};
}

void ws_view_bg2d_end_layer(uint32_t index, uint32_t packet_end) {
  if (index >= kLayers) return;
  LayerRecord &r = s_view.layers[index];
  const uint32_t end = packet_end & 0x1FFFFFFF;
  // An end without a begin in the same frame, or one below the start, is ignored and the range
  // stays as it was.
  if (r.valid && r.frame == psx_machine_frame() && end >= r.start) r.end = end;
}

int ws_view_bg2d_get(uint32_t layer, WsView *out) {
  if (layer < kLayers && s_view.layers[layer].valid && recent(s_view.layers[layer].frame)) {
    *out = s_view.layers[layer].view;
    return 1;
  }
  *out = ws_view_current();
  return 0;
}

uint64_t ws_bg2d_host_generation() { return s_view.host_generation; }

void psx_ws_vxq6_bg_stage_init() {
  const uint32_t frame = psx_machine_frame();
  if (!gpu_widescreen_settings().clear_reveal || !ws_native_wide_active() || frame == s_view.stage_frame) return;
  s_view.stage_frame = frame;
  next_void_generation();
  // With an arena the new generation is enough: ws_view_gate clears each band again at its next
  // drawing.
  if (s_view.arena_size) return;
  int32_t starts[4];
  const int n = gpu_ws_display_starts(starts);
  for (int i = 0; i < n; i++) gr_wide_clear_margins(starts[i], 0, 512, 0, 3);
}

uint32_t ws_bg2d_host_packet() {
  if (!s_view.arena_size) return 0;
  const uint32_t address = gpu_gp0_packet_address();
  if (address == 0xFFFFFFFF) return 0;
  const uint32_t at = address & 0x1FFFFFFF;
  // Records are 32 bytes with the command word 4 bytes in. The first test keeps the subtractions
  // from wrapping, and the second wants a whole record inside: a 64-byte arena accepts offsets 4
  // and 36 and refuses 68.
  if (at < s_view.arena_base + 4 || at - s_view.arena_base - 4 > s_view.arena_size - 32 ||
      (at - s_view.arena_base - 4) % 32)
    return 0;
  const uint32_t magic = peek_word(at + 24) & 0x7FFFFFFF;
  // The record start is returned with the packet address's own segment bits, so users mask it
  // again.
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
    // Solves shift = left + pad_left - offset for left; right then brings reveals and pads to
    // twice the offset.
    view->left = x + offset - view->pad_left;
    view->right = offset - view->pad_right - x;
    return;
  }
  // Here *view is left unwritten, so the caller has to fill it beforehand, as ws_view_gate does.
  if (!ws_view_camera_applies()) return;
  *view = ws_view_current();
  const uint32_t address = gpu_gp0_packet_address();
  if (address == 0xFFFFFFFF) return;
  const uint32_t at = address & 0x1FFFFFFF;
  // The lowest-numbered layer wins when ranges overlap.
  for (const LayerRecord &r : s_view.layers)
    if (r.valid && recent(r.frame) && at >= r.start && at < r.end) {
      *view = r.view;
      return;
    }
}

int ws_view_gate_wanted() { return s_view.arena_size != 0 || camera_configured(); }

void ws_view_gate(uint32_t opcode) {
  const bool arena = s_view.arena_size != 0, camera = camera_configured();
  if (!arena && !camera) return;
  WsView v = ws_view_current();
  const bool wide = ws_native_wide_active(), narrow = ws_view_applies();
  // GP0 commands 0x20 to 0x7F are the polygons, lines and rectangles. The clear precedes the
  // drawing it makes room for, and the paddings tested are the frame's, not yet the packet's.
  if (opcode >= 0x20 && opcode <= 0x7F && narrow && (arena || v.pad_left || v.pad_right)) clear_margins_once();
  ws_view_packet(&v);
  int side = 0;
  // HUD packets must not move with the scroll, so they lose shift and padding. With an arena, a
  // world tag overrules an explicit HUD anchor but not the left range.
  if (wide && (ws_hud_in_left_range(gpu_gp0_packet_address()) ||
               (!(arena && ws_tagged_world_primitive()) && ws_explicit_hud_anchor(&side))))
    v.shift = v.pad_left = v.pad_right = 0;
  // A host record's own shift and paddings apply without a camera too.
  gr_wide_set_view(narrow, v.shift, v.pad_left, v.pad_right);
}

void ws_view_reset() {
  // Generations skip 0, so every band is cleared again at its next drawing. Camera, arenas and
  // generation counters survive the reset.
  std::fill(std::begin(s_view.cleared), std::end(s_view.cleared), 0u);
  std::fill(std::begin(s_view.layers), std::end(s_view.layers), LayerRecord{});
  s_view.independent = 0;
}

uint32_t ws_view_brackets(WsLayerBracket out[kWsViewLayers]) {
  std::copy(std::begin(s_view.layers), std::end(s_view.layers), out);
  return s_view.independent;
}

void ws_view_set_brackets(uint32_t independent, const WsLayerBracket in[kWsViewLayers]) {
  std::copy(in, in + kWsViewLayers, s_view.layers);
  s_view.independent = independent;
}
