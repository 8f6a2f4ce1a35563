// Widescreen modes and configuration: owns the mode, the configured aspect and the
// numbers derived from it (projection ratio, margin, native-wide offset, presented width),
// the gates that decide whether a frame is shown wide or at 4:3, the split-screen local
// viewport and the wide render target's synchronisation with the renderer. Emulation
// thread only.
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_columns.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/widescreen/ws_view.h"

namespace {

WsState s_ws;
WsState s_ws_checkpoint;  // the activity stamps, the latch and the hold at the last checkpoint

int32_t frame_now() { return (int32_t)psx_machine_frame(); }

bool gate_matches(const WsGate &g) {
  if (!g.address) return true;
  uint32_t word = 0;
  psx_peek_word(g.address & ~3u, &word);
  for (int i = 0; i < g.count; i++)
    if ((int32_t)word == g.values[i]) return true;
  return false;
}

bool wider_than_43() { return 4 * (int64_t)s_ws.cfg_den < 3 * (int64_t)s_ws.cfg_num; }

bool forced_2d() {
  if (s_ws.force_2d < 0) {
    const char *v = psx_switch_text(PSX_SW_WS_FORCE_2D);
    s_ws.force_2d = v && v[0] == '1';
  }
  return s_ws.force_2d != 0;
}

bool split_recent() {
  int left = 255, right = 255;
  gpu_split_ages(&left, &right);
  return left <= 8 && right <= 8;
}

// Display width from the GPU (320 when it reports none).
int display_width() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return d.width ? (int)d.width : 320;
}

int margin_of(bool activation) {
  (void)activation;
  if (s_ws.local_view_only && !s_ws.local_view_scope) return 0;
  if (s_ws.margin_override >= 0) return s_ws.margin_override;
  // A view camera may move the picture a whole margin to one side: the far side then
  // reveals twice the offset.
  if (s_ws.mode == 2 && wider_than_43())
    return ws_nw_configured_offset() * (ws_view_camera_set() ? 2 : 1) + s_ws.cull_guard;
  if (s_ws.xnum == s_ws.xden || gpu_ws_present_native_43()) return 0;
  const int64_t m = ((int64_t)(s_ws.xden - (int64_t)s_ws.xnum) * 160 + s_ws.xnum / 2) / s_ws.xnum;
  return (int)std::clamp<int64_t>(m, INT32_MIN / 2, INT32_MAX / 2) + s_ws.cull_guard;
}

}  // namespace

WsState &widescreen_state() { return s_ws; }

// Every case margin_of can answer more than 0 for, whatever the frame decides.
bool widescreen_margin_possible() {
  return s_ws.margin_override > 0 || (s_ws.mode == 2 && wider_than_43()) || s_ws.xnum != s_ws.xden;
}

// ---- configuration (the rest: gpu_ws_config.cpp) ----

int ws_gte_game_mode() { return s_ws.gte_game_mode; }
int widescreen_local_view_scope() { return s_ws.local_view_scope; }
// ---- queries ----

int widescreen_mode() { return s_ws.mode; }
uint32_t widescreen_anchor_addr() { return s_ws.anchor_addr; }
int ws_hud_sprt() { return s_ws.hud_sprt; }
void widescreen_note_sustained_overhang() { s_ws.sust_ovh = frame_now(); }
void widescreen_note_sprite_tag() { s_ws.last_tag = frame_now(); }
int32_t widescreen_last_sprite_tag_stamp() { return s_ws.last_tag; }
void widescreen_aspect(int *num, int *den) {
  if (num) *num = s_ws.cfg_num;
  if (den) *den = s_ws.cfg_den;
}
int ws_cull_guard_pixels() { return s_ws.cull_guard; }
void widescreen_ratio(int *xnum, int *xden) {
  if (xnum) *xnum = s_ws.xnum;
  if (xden) *xden = s_ws.xden;
}

int psx_ws_x_margin() { return margin_of(false); }

int psx_ws_activation_margin() {
  const int m = margin_of(true);
  return m > 0 ? m + s_ws.activation_guard : 0;
}

int ws_disp_w() {
  int half = 0;
  if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
  return display_width();
}
int ws_nw_configured_offset() {
  if (s_ws.mode != 2 || !wider_than_43()) return 0;
  int margin = 0;
  if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &margin)) return margin;
  const int64_t num = s_ws.cfg_num, den = s_ws.cfg_den, w = display_width();
  return (int)(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}

int ws_native_wide_active() { return s_ws.mode == 2 && !gpu_ws_present_native_43(); }
int ws_nw_extra() { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

int ws_nw_present_width() {
  int wide = 0;
  const int base = ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr) ? wide : ws_disp_w();
  return base + ws_nw_extra();
}

int gpu_last_frame_vertical_split_screen() { return split_recent() && gate_matches(s_ws.local_viewport); }

int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin) {
  if (!s_ws.local_viewport_cfg || s_ws.mode != 2 || !wider_than_43() || !gpu_last_frame_vertical_split_screen())
    return 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.is_24bit || d.disabled || !d.height || d.width < 2 || (d.width & 1)) return 0;
  const int64_t w = d.width, h = w / 2;
  int64_t e = (w * s_ws.cfg_num * 3 + 2 * s_ws.cfg_den) / (4 * s_ws.cfg_den);
  e = std::max(e, h) - h;
  if (e <= 1) return 0;
  if (base_x) *base_x = (int)(d.vram_x + (s_ws.local_viewport_slot ? h : 0));
  if (width) *width = (int)h;
  if (wide_width) *wide_width = (int)(h + 2 * (e / 2));
  if (margin) *margin = (int)(e / 2);
  return 1;
}

int ws_game_mode() {
  const int32_t f = frame_now();
  if (s_ws.mode == 2 && s_ws.world_scene && s_ws.world_scene()) return 1;
  if (s_ws.local_viewport_cfg && s_ws.local_viewport_native && split_recent() && gate_matches(s_ws.local_viewport))
    return 1;
  if (s_ws.gameplay.address) return gate_matches(s_ws.gameplay);
  if (forced_2d() || s_ws.full_2d) return 1;
  if (s_ws.gte_game_mode && f - s_ws.last_gte <= 45) return 1;
  return f - s_ws.last_tag < 3;
}

// The frame's decision before retained scenes and video: 1 for 4:3. The backdrop verdict,
// the latch and the switches decide.
static int scene_decision() {
  const int32_t f = frame_now();
  if (!ws_game_mode()) {
    s_ws.latch_seen = s_ws.latch_engaged = false;
    return 1;
  }
  if ((s_ws.mode == 2 && s_ws.world_scene && s_ws.world_scene()) ||
      (s_ws.local_viewport_cfg && s_ws.local_viewport_native && split_recent()))
    return 0;
  if (s_ws.full_2d || forced_2d() || s_ws.gte_game_mode) return 0;
  if (ws_backdrop_verdict_fresh()) {
    s_ws.latch_engaged = false;
    return 1;
  }
  if (s_ws.latch_seen && f < s_ws.latch_last) s_ws.latch_engaged = false;
  s_ws.latch_seen = true;
  s_ws.latch_last = f;
  if (f - s_ws.sust_ovh < 7) s_ws.latch_engaged = true, s_ws.latch_frame = f;
  if (!s_ws.latch_engaged) return 1;
  if (f - s_ws.last_world3d < 3) s_ws.latch_frame = f;
  if (f - s_ws.latch_frame >= 7) {
    s_ws.latch_engaged = false;
    return 1;
  }
  return 0;
}

// Full-motion video (a 24-bit display or recent decoder output), once per frame.
static bool video_shown() {
  const int32_t f = frame_now();
  if (f != s_ws.fmv_frame) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    s_ws.fmv_frame = f;
    s_ws.fmv = d.is_24bit || mdec_recently_active(30);
  }
  return s_ws.fmv;
}

int gpu_ws_present_native_43() {
  if (s_ws.mode == 0) return 0;
  if (s_ws.native_scene && s_ws.native_scene()) return 1;
  const int d = scene_decision();
  if (!s_ws.retained_scene || s_ws.mode != 2) return d ? 1 : video_shown();
  // A retained scene keeps the decision it was first shown with, so a menu drawn over a
  // held world frame does not flip the picture between wide and 4:3.
  const int answer = s_ws.retained_scene();
  if (video_shown()) {
    s_ws.hold_valid = s_ws.hold_43 = true;
    s_ws.base_latched = false;
    return 1;
  }
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const uint32_t base = info.vram_y * 1024u + info.vram_x;
  const bool held = answer == 1 || (answer == 2 && s_ws.base_latched && s_ws.latched_base == base);
  if (!held) s_ws.base_latched = false;
  if (answer == 1) s_ws.base_latched = true, s_ws.latched_base = base;
  if (held && s_ws.hold_valid) return s_ws.hold_43;
  s_ws.hold_valid = true;
  s_ws.hold_43 = d != 0;
  return d;
}

void widescreen_activity_debug(uint32_t *gte_verts_prev, uint32_t *world3d_frame, uint32_t *ovh_frame) {
  *gte_verts_prev = (uint32_t)s_ws.gte_prev_verts;
  *world3d_frame = (uint32_t)s_ws.sust_world3d;
  *ovh_frame = (uint32_t)s_ws.sust_ovh;
}

void psx_ws_note_gte_project(int count) {
  const int32_t f = frame_now();
  if (f != s_ws.gte_frame) {
    s_ws.gte_prev_verts = f == s_ws.gte_frame + 1 ? s_ws.gte_count : 0;
    s_ws.gte_count = 0;
    s_ws.gte_frame = f;
  }
  s_ws.gte_count += count;
  if (s_ws.gte_game_mode && s_ws.gte_count > 2) s_ws.last_gte = f;
  if (s_ws.gte_count >= 48 && f != s_ws.last_world3d) {
    if (f == s_ws.last_world3d + 1) s_ws.sust_world3d = f;
    s_ws.last_world3d = f;
  }
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < s_ws.width_site_count; i++)
    if (s_ws.width_sites[i] == pc) return 1;
  return 0;
}

int widescreen_projected_split_active() {
  return s_ws.mode == 1 && s_ws.local_viewport_cfg && gpu_last_frame_vertical_split_screen();
}

uint32_t psx_ws_local_viewport_width(uint32_t value) {
  if (!widescreen_projected_split_active()) return value;
  const int64_t v = (int32_t)value;
  if (v <= 0 || 2 * v != display_width()) return value;
  return (uint32_t)((v * s_ws.xden + s_ws.xnum - 1) / s_ws.xnum);
}

void ws_nw_sync_target() {
  if (!ws_native_wide_active()) {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
    return;
  }
  gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  int base = 0, half = 0;
  if (ws_local_viewport_layout(&base, &half, nullptr, nullptr)) {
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

// ---- save-state image of the frame history ----

namespace {

// Version 2 adds the background layers' brackets; an image of version 1 loads with none.
constexpr uint32_t kFrameSnapVersion = 2;
// Every test of a stamp looks back fewer frames than this: an older one reads as never.
constexpr uint32_t kForgottenAge = 1000;
// A layer's view comes from halfword positions: nothing of a saved one goes past this.
constexpr int32_t kLayerViewLimit = 1 << 20;
// The once-a-frame answers the frame of the save had already given travel as flags: the
// video test's, and the background columns' refill.
constexpr uint32_t kLatchSeen = 1, kLatchEngaged = 2, kHoldValid = 4, kHold43 = 8, kBaseLatched = 16, kFmvTested = 32,
                   kFmv = 64, kColumnsRefilled = 128, kFlagsAll = 255;

// The history as the image holds it: frames as ages from the frame it was written in.
struct FrameImage {
  uint32_t version = kFrameSnapVersion;
  uint32_t last_world3d = 0, sust_world3d = 0, last_gte = 0, last_tag = 0, sust_ovh = 0;
  uint32_t gte_count = 0, gte_frame = 0, gte_prev_verts = 0;
  uint32_t flags = 0, latch_last = 0, latch_frame = 0, latched_base = 0;
  uint32_t independent = 0;
  struct Layer {
    uint32_t start = 0, end = 0, age = kForgottenAge, valid = 0;
    int32_t view[5] = {};
  } layers[kWsViewLayers];
};

template <class Io, class F>
void frame_fields(Io &io, F &f) {
  io.field(f.version);
  io.field(f.last_world3d), io.field(f.sust_world3d), io.field(f.last_gte), io.field(f.last_tag);
  io.field(f.sust_ovh), io.field(f.gte_count), io.field(f.gte_frame), io.field(f.gte_prev_verts);
  io.field(f.flags), io.field(f.latch_last), io.field(f.latch_frame), io.field(f.latched_base);
  if (f.version < 2) return;
  io.field(f.independent);
  for (auto &l : f.layers) {
    io.field(l.start), io.field(l.end), io.field(l.age), io.field(l.valid);
    io.array(l.view);
  }
}

uint32_t age_of(int32_t frame) { return std::min((uint32_t)frame_now() - (uint32_t)frame, kForgottenAge); }
int32_t frame_of(uint32_t age) { return (int32_t)((uint32_t)frame_now() - age); }

FrameImage frame_image() {
  FrameImage f;
  f.last_world3d = age_of(s_ws.last_world3d), f.sust_world3d = age_of(s_ws.sust_world3d);
  f.last_gte = age_of(s_ws.last_gte), f.last_tag = age_of(s_ws.last_tag), f.sust_ovh = age_of(s_ws.sust_ovh);
  f.gte_count = (uint32_t)s_ws.gte_count, f.gte_frame = age_of(s_ws.gte_frame);
  f.gte_prev_verts = (uint32_t)s_ws.gte_prev_verts;
  f.flags = (s_ws.latch_seen ? kLatchSeen : 0) | (s_ws.latch_engaged ? kLatchEngaged : 0) |
            (s_ws.hold_valid ? kHoldValid : 0) | (s_ws.hold_43 ? kHold43 : 0) | (s_ws.base_latched ? kBaseLatched : 0) |
            (s_ws.fmv_frame == frame_now() ? kFmvTested : 0) | (s_ws.fmv ? kFmv : 0) |
            (ws_columns_refilled_this_frame() ? kColumnsRefilled : 0);
  f.latch_last = age_of(s_ws.latch_last), f.latch_frame = age_of(s_ws.latch_frame);
  f.latched_base = s_ws.latched_base;
  WsLayerBracket layers[kWsViewLayers];
  f.independent = ws_view_brackets(layers);
  for (int i = 0; i < kWsViewLayers; i++) {
    const WsLayerBracket &b = layers[i];
    f.layers[i] = {b.start,
                   b.end,
                   age_of((int32_t)b.frame),
                   b.valid,
                   {b.view.left, b.view.right, b.view.shift, b.view.pad_left, b.view.pad_right}};
  }
  return f;
}

const char *decode_frame_image(const uint8_t *data, uint32_t size, FrameImage *f) {
  if (!data) return "no image";
  SnapReader r(data, size);
  frame_fields(r, *f);
  if (r.short_read) return "shorter than the history";
  if (f->version < 1 || f->version > kFrameSnapVersion) return "unknown version";
  if (r.left()) return "bytes after the history";
  for (uint32_t age : {f->last_world3d, f->sust_world3d, f->last_gte, f->last_tag, f->sust_ovh, f->gte_frame,
                       f->latch_last, f->latch_frame})
    if (age > kForgottenAge) return "a frame older than any the history keeps";
  if (f->gte_count > 0x7FFFFFFFu || f->gte_prev_verts > 0x7FFFFFFFu) return "a vertex count beyond any frame's";
  if (f->flags & ~kFlagsAll) return "unknown latch flags";
  for (const auto &l : f->layers) {
    if (l.valid > 1) return "a layer neither recorded nor not";
    if (l.age > kForgottenAge) return "a layer older than any the history keeps";
    if (l.start > 0x1FFFFFFF || l.end > 0x1FFFFFFF || l.end < l.start) return "a layer's packets outside RAM's map";
    for (int32_t v : l.view)
      if (v < -kLayerViewLimit || v > kLayerViewLimit) return "a layer's view wider than any picture";
  }
  return nullptr;
}

}  // namespace

int widescreen_frame_in_use() { return s_ws.mode != 0; }

uint32_t widescreen_frame_snapshot_bytes() {
  SnapCursor c;
  FrameImage f;
  frame_fields(c, f);
  return c.count;
}

void widescreen_frame_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  SnapCursor c(buffer, widescreen_frame_snapshot_bytes());
  const FrameImage f = frame_image();
  frame_fields(c, f);
}

const char *widescreen_frame_snapshot_problem(const uint8_t *data, uint32_t size) {
  FrameImage f;
  return decode_frame_image(data, size, &f);
}

int widescreen_frame_snapshot_read(const uint8_t *data, uint32_t size) {
  FrameImage f;
  if (decode_frame_image(data, size, &f)) return 0;
  s_ws.last_world3d = frame_of(f.last_world3d), s_ws.sust_world3d = frame_of(f.sust_world3d);
  s_ws.last_gte = frame_of(f.last_gte), s_ws.last_tag = frame_of(f.last_tag), s_ws.sust_ovh = frame_of(f.sust_ovh);
  s_ws.gte_count = (int32_t)f.gte_count, s_ws.gte_frame = frame_of(f.gte_frame);
  s_ws.gte_prev_verts = (int32_t)f.gte_prev_verts;
  s_ws.latch_seen = f.flags & kLatchSeen, s_ws.latch_engaged = f.flags & kLatchEngaged;
  s_ws.hold_valid = f.flags & kHoldValid, s_ws.hold_43 = f.flags & kHold43, s_ws.base_latched = f.flags & kBaseLatched;
  s_ws.latch_last = frame_of(f.latch_last), s_ws.latch_frame = frame_of(f.latch_frame);
  s_ws.latched_base = f.latched_base;
  s_ws.fmv_frame = f.flags & kFmvTested ? frame_now() : -1, s_ws.fmv = f.flags & kFmv;
  ws_columns_set_refilled_this_frame(f.flags & kColumnsRefilled);
  WsLayerBracket layers[kWsViewLayers];
  for (int i = 0; i < kWsViewLayers; i++) {
    const FrameImage::Layer &l = f.layers[i];
    layers[i] = {l.start,
                 l.end,
                 (uint32_t)frame_of(l.age),
                 l.valid != 0,
                 {l.view[0], l.view[1], l.view[2], l.view[3], l.view[4]}};
  }
  ws_view_set_brackets(f.independent, layers);
  return 1;
}

// ---- installation ----

static int hook_present_native_43() { return gpu_ws_present_native_43(); }
static void hook_view_packet(int32_t view[5]) {
  WsView v{view[0], view[1], view[2], view[3], view[4]};
  ws_view_packet(&v);
  view[0] = v.left, view[1] = v.right, view[2] = v.shift, view[3] = v.pad_left, view[4] = v.pad_right;
}
static void hook_reset_frame_state() {
  // The stamps, the latch and the hold go with the tags: a reset machine (or a loaded
  // state, or the next session) must not look 3D, tagged or overhanging from frames that
  // are gone.
  const int32_t never = (int32_t)(psx_machine_frame() - 1000u);
  s_ws.last_world3d = s_ws.sust_world3d = s_ws.last_gte = s_ws.last_tag = s_ws.sust_ovh = never;
  s_ws.gte_count = s_ws.gte_prev_verts = 0;
  s_ws.gte_frame = -1;
  s_ws.latch_seen = s_ws.latch_engaged = false;
  s_ws.latch_last = s_ws.latch_frame = 0;
  s_ws.hold_valid = s_ws.hold_43 = s_ws.base_latched = false;
  s_ws.latched_base = 0;
  ws_tags_reset();
  widescreen_prepass_ui_reset();
  ws_backdrop_reset();
  ws_view_reset();
}

// Render-pass checkpoints: the widescreen frame state a rolled-back pass must not keep.
static void hook_checkpoint_save() {
  s_ws_checkpoint = s_ws;
  ws_tags_checkpoint_save();
  ws_backdrop_checkpoint_save();
}
static void hook_checkpoint_restore() {
  const WsState &c = s_ws_checkpoint;
  s_ws.last_world3d = c.last_world3d, s_ws.sust_world3d = c.sust_world3d, s_ws.last_gte = c.last_gte;
  s_ws.last_tag = c.last_tag, s_ws.sust_ovh = c.sust_ovh;
  s_ws.gte_count = c.gte_count, s_ws.gte_frame = c.gte_frame, s_ws.gte_prev_verts = c.gte_prev_verts;
  s_ws.latch_seen = c.latch_seen, s_ws.latch_engaged = c.latch_engaged;
  s_ws.latch_last = c.latch_last, s_ws.latch_frame = c.latch_frame;
  s_ws.hold_valid = c.hold_valid, s_ws.hold_43 = c.hold_43;
  s_ws.base_latched = c.base_latched, s_ws.latched_base = c.latched_base;
  ws_tags_checkpoint_restore();
  ws_backdrop_checkpoint_restore();
}

void widescreen_install() {
  GpuWidescreenHooks h{};
  h.present_native_43 = hook_present_native_43;
  h.nw_configured_offset = ws_nw_configured_offset;
  h.local_viewport_layout = ws_local_viewport_layout;
  h.nw_sync_target = ws_nw_sync_target;
  h.reset_frame_state = hook_reset_frame_state;
  h.frame_state_after_restore = hook_reset_frame_state;
  h.checkpoint_save = hook_checkpoint_save;
  h.checkpoint_restore = hook_checkpoint_restore;
  h.tagged_world_primitive = ws_tagged_world_primitive;
  h.bg2d_host_packet = ws_bg2d_host_packet;
  h.view_packet = hook_view_packet;
  ws_hud_fill_hooks(&h);
  ws_backdrop_fill_hooks(&h);
  gpu_set_widescreen_hooks(&h);
  ws_cull_offer_native_services();
}
