// The widescreen mode's derived numbers under the layer's ws_ names: the margins the
// culls and tags widen by, the native-wide offset and presented width, the split-screen
// local viewport, the game-mode test, the GTE activity stamps and the wide render
// target's synchronisation with the renderer. They read and stamp the mode record
// widescreen.cpp owns. Emulation thread only.
#include <algorithm>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"
#include "runtime/widescreen/ws_view.h"

namespace {

// Display width from the GPU (320 when it reports none).
int display_width() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return d.width ? (int)d.width : 320;
}

// The tests run from strongest to weakest: a local-view-only setup outside its scope gives 0, an
// override of 0 or more replaces everything else, then come native wide and the squeeze ratio. The
// guard is added in the last two cases and not to an override.
int margin_of(bool activation) {
  const WsState &ws = widescreen_state();
  (void)activation;
  if (ws.local_view_only && !ws.local_view_scope) return 0;
  if (ws.margin_override >= 0) return ws.margin_override;
  // A view camera may move the picture a whole margin to one side: the far side then
  // reveals twice the offset.
  if (ws.mode == 2 && widescreen_wider_than_43())
    return ws_nw_configured_offset() * (ws_view_camera_set() ? 2 : 1) + ws.cull_guard;
  if (ws.xnum == ws.xden || gpu_ws_present_native_43()) return 0;
  // Half the extra width of a 320-pixel picture, rounded. With xnum 3 and xden 4 this is (1 * 160
  // + 1) / 3 = 53 pixels a side.
  const int64_t m = ((int64_t)(ws.xden - (int64_t)ws.xnum) * 160 + ws.xnum / 2) / ws.xnum;
  // Clamping to half the int range leaves room for adding the guard without overflow.
  return (int)std::clamp<int64_t>(m, INT32_MIN / 2, INT32_MAX / 2) + ws.cull_guard;
}

}  // namespace

// ---- the gates the scene decision shares ----

bool ws_gate_matches(const WsGate &g) {
  // A gate without an address is open. With an address, the aligned word must equal one of the
  // listed values, so a count of 0 keeps the gate shut.
  if (!g.address) return true;
  uint32_t word = 0;
  psx_peek_word(g.address & ~3u, &word);
  for (int i = 0; i < g.count; i++)
    if ((int32_t)word == g.values[i]) return true;
  return false;
}

bool ws_forced_2d() {
  WsState &ws = widescreen_state();
  // A negative force_2d means the switch has not been read yet. The first call stores 0 or 1 in
  // the mode record and later calls use that.
  if (ws.force_2d < 0) {
    const char *v = psx_switch_text(PSX_SW_WS_FORCE_2D);
    ws.force_2d = v && v[0] == '1';
  }
  return ws.force_2d != 0;
}

bool ws_split_recent() {
  // Both halves must have been seen within 8 frames. Starting at 255 makes an age that is not
  // filled in count as old.
  int left = 255, right = 255;
  gpu_split_ages(&left, &right);
  return left <= 8 && right <= 8;
}

// ---- queries ----

int ws_gte_game_mode() { return widescreen_state().gte_game_mode; }

int ws_hud_sprt() { return widescreen_state().hud_sprt; }

int ws_cull_guard_pixels() { return widescreen_state().cull_guard; }

int psx_ws_x_margin() { return margin_of(false); }

int psx_ws_activation_margin() {
  const WsState &ws = widescreen_state();
  const int m = margin_of(true);
  // The activation guard widens an existing margin, so a margin of 0 stays 0 and a negative one is
  // reported as 0.
  return m > 0 ? m + ws.activation_guard : 0;
}

int ws_disp_w() {
  int half = 0;
  if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
  return display_width();
}

int ws_nw_configured_offset() {
  const WsState &ws = widescreen_state();
  if (ws.mode != 2 || !widescreen_wider_than_43()) return 0;
  int margin = 0;
  if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &margin)) return margin;
  const int64_t num = ws.cfg_num, den = ws.cfg_den, w = display_width();
  // Half the width gained over 4:3, rounded. For 16:9 at width 320 it is ((48 - 36) * 320 + 36) /
  // 72 = 53. The sums are 64-bit.
  return (int)(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}

// Stricter than the test in ws_nw_configured_offset, which still reports an offset while the
// picture is being presented as native 4:3.
int ws_native_wide_active() { return widescreen_state().mode == 2 && !gpu_ws_present_native_43(); }

int ws_nw_extra() { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

int ws_nw_present_width() {
  int wide = 0;
  const int base = ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr) ? wide : ws_disp_w();
  return base + ws_nw_extra();
}

// Returns 1 and fills the outputs that are not null, or returns 0 and leaves them untouched, so
// callers can preset their defaults.
int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin) {
  const WsState &ws = widescreen_state();
  if (!ws.local_viewport_cfg || ws.mode != 2 || !widescreen_wider_than_43() || !gpu_last_frame_vertical_split_screen())
    return 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // An odd width cannot be divided into two equal halves.
  if (d.is_24bit || d.disabled || !d.height || d.width < 2 || (d.width & 1)) return 0;
  const int64_t w = d.width, h = w / 2;
  // The full picture's wide width, rounded; what exceeds one half is shared between its two sides.
  // Width 320 at 16:9 gives 427, less the half of 160 leaves 267, so the margin is 133 and the
  // wide half is 426.
  int64_t e = (w * ws.cfg_num * 3 + 2 * ws.cfg_den) / (4 * ws.cfg_den);
  e = std::max(e, h) - h;
  if (e <= 1) return 0;
  if (base_x) *base_x = (int)(d.vram_x + (ws.local_viewport_slot ? h : 0));
  if (width) *width = (int)h;
  if (wide_width) *wide_width = (int)(h + 2 * (e / 2));
  if (margin) *margin = (int)(e / 2);
  return 1;
}

int ws_game_mode() {
  const WsState &ws = widescreen_state();
  const int32_t f = widescreen_frame_now();
  if (ws.mode == 2 && ws.world_scene && ws.world_scene()) return 1;
  if (ws.local_viewport_cfg && ws.local_viewport_native && ws_split_recent() && ws_gate_matches(ws.local_viewport))
    return 1;
  // Once a gameplay address is set its gate decides alone, and the activity stamps below are not
  // consulted. The world-scene callback and the split-screen gate come earlier and can still
  // answer 1.
  if (ws.gameplay.address) return ws_gate_matches(ws.gameplay);
  if (ws_forced_2d() || ws.full_2d) return 1;
  if (ws.gte_game_mode && f - ws.last_gte <= 45) return 1;
  return f - ws.last_tag < 3;
}

void psx_ws_note_gte_project(int count) {
  WsState &ws = widescreen_state();
  const int32_t f = widescreen_frame_now();
  // The first call in a new frame closes the old count. It is kept as the previous frame's count
  // when the frames are consecutive; after a gap that count is 0.
  if (f != ws.gte_frame) {
    ws.gte_prev_verts = f == ws.gte_frame + 1 ? ws.gte_count : 0;
    ws.gte_count = 0;
    ws.gte_frame = f;
  }
  ws.gte_count += count;
  if (ws.gte_game_mode && ws.gte_count > 2) ws.last_gte = f;
  // A frame is stamped once, when its running count reaches 48. If frames 10 and 11 both get
  // there, frame 11 also becomes the sustained stamp.
  if (ws.gte_count >= 48 && f != ws.last_world3d) {
    if (f == ws.last_world3d + 1) ws.sust_world3d = f;
    ws.last_world3d = f;
  }
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
  const WsState &ws = widescreen_state();
  // Dropping the segment bits lets one listed address match all its mirrors: 0x80012340 becomes
  // 0x00012340.
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < ws.width_site_count; i++)
    if (ws.width_sites[i] == pc) return 1;
  return 0;
}

uint32_t psx_ws_local_viewport_width(uint32_t value) {
  const WsState &ws = widescreen_state();
  if (!widescreen_projected_split_active()) return value;
  const int64_t v = (int32_t)value;
  // A value other than exactly half the display width passes through unchanged. The half is
  // widened rounding up: 160 with xnum 3 and xden 4 becomes (640 + 2) / 3 = 214.
  if (v <= 0 || 2 * v != display_width()) return value;
  return (uint32_t)((v * ws.xden + ws.xnum - 1) / ws.xnum);
}

void ws_nw_sync_target() {
  if (!ws_native_wide_active()) {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
    return;
  }
  // The surface shape is set before a target is chosen. The target then follows the draw area: the
  // local half if one is laid out, else the shown buffer it overlaps, else a display start equal
  // to its left edge.
  gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  int base = 0, half = 0;
  if (ws_local_viewport_layout(&base, &half, nullptr, nullptr)) {
    // The right and bottom edges of the draw area are inclusive, hence >= against the start of the
    // half and < against its end.
    if (a.draw_area_right >= base && a.draw_area_left < base + half && a.draw_area_bottom >= a.draw_area_top)
      return gr_wide_set_target(base);
    return gr_wide_disable_target();
  }
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int dx = (int)d.vram_x, dy = (int)d.vram_y;
  const bool valid = !d.is_24bit && !d.disabled && d.width && d.height;
  if (valid && a.draw_area_right >= dx && a.draw_area_left < dx + (int)d.width && a.draw_area_bottom >= dy &&
      a.draw_area_top < dy + (int)d.height)
    return gr_wide_set_target(dx);
  int32_t starts[4];
  const int n = gpu_ws_display_starts(starts);
  for (int i = 0; i < n; i++)
    if (starts[i] == a.draw_area_left) return gr_wide_set_target(starts[i]);
  gr_wide_disable_target();
}
