// Widescreen modes and configuration: owns the mode record (the mode, the configured
// aspect and the projection ratio derived from it, the gates, the activity stamps and the
// 4:3 latch), its save-state image and the layer's installation into the GPU. The numbers
// derived under ws_ names are ws_mode.cpp's, the frame's wide-or-4:3 choice
// gpu_ws_scene.cpp's, the configuration's setters gpu_ws_config.cpp's. Emulation thread
// only.
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_internal.h"

#include <algorithm>

#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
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

}  // namespace

WsState &widescreen_state() { return s_ws; }
int32_t widescreen_frame_now() { return (int32_t)psx_machine_frame(); }

// The configured aspect is wider than 4:3.
bool widescreen_wider_than_43() { return 4 * (int64_t)s_ws.cfg_den < 3 * (int64_t)s_ws.cfg_num; }

// Every case ws_mode.cpp's margins can answer more than 0 for, whatever the frame decides.
bool widescreen_margin_possible() {
  return s_ws.margin_override > 0 || (s_ws.mode == 2 && widescreen_wider_than_43()) || s_ws.xnum != s_ws.xden;
}

// ---- queries ----

int widescreen_local_view_scope() { return s_ws.local_view_scope; }
int widescreen_mode() { return s_ws.mode; }
uint32_t widescreen_anchor_addr() { return s_ws.anchor_addr; }
void widescreen_note_sustained_overhang() { s_ws.sust_ovh = widescreen_frame_now(); }
void widescreen_note_sprite_tag() { s_ws.last_tag = widescreen_frame_now(); }
int32_t widescreen_last_sprite_tag_stamp() { return s_ws.last_tag; }
void widescreen_aspect(int *num, int *den) {
  if (num) *num = s_ws.cfg_num;
  if (den) *den = s_ws.cfg_den;
}
void widescreen_ratio(int *xnum, int *xden) {
  if (xnum) *xnum = s_ws.xnum;
  if (xden) *xden = s_ws.xden;
}

void widescreen_activity_debug(uint32_t *gte_verts_prev, uint32_t *world3d_frame, uint32_t *ovh_frame) {
  *gte_verts_prev = (uint32_t)s_ws.gte_prev_verts;
  *world3d_frame = (uint32_t)s_ws.sust_world3d;
  *ovh_frame = (uint32_t)s_ws.sust_ovh;
}

int widescreen_projected_split_active() {
  return s_ws.mode == 1 && s_ws.local_viewport_cfg && gpu_last_frame_vertical_split_screen();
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

uint32_t age_of(int32_t frame) { return std::min((uint32_t)widescreen_frame_now() - (uint32_t)frame, kForgottenAge); }
int32_t frame_of(uint32_t age) { return (int32_t)((uint32_t)widescreen_frame_now() - age); }

FrameImage frame_image() {
  FrameImage f;
  f.last_world3d = age_of(s_ws.last_world3d), f.sust_world3d = age_of(s_ws.sust_world3d);
  f.last_gte = age_of(s_ws.last_gte), f.last_tag = age_of(s_ws.last_tag), f.sust_ovh = age_of(s_ws.sust_ovh);
  f.gte_count = (uint32_t)s_ws.gte_count, f.gte_frame = age_of(s_ws.gte_frame);
  f.gte_prev_verts = (uint32_t)s_ws.gte_prev_verts;
  f.flags = (s_ws.latch_seen ? kLatchSeen : 0) | (s_ws.latch_engaged ? kLatchEngaged : 0) |
            (s_ws.hold_valid ? kHoldValid : 0) | (s_ws.hold_43 ? kHold43 : 0) | (s_ws.base_latched ? kBaseLatched : 0) |
            (s_ws.fmv_frame == widescreen_frame_now() ? kFmvTested : 0) | (s_ws.fmv ? kFmv : 0) |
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
  s_ws.fmv_frame = f.flags & kFmvTested ? widescreen_frame_now() : -1, s_ws.fmv = f.flags & kFmv;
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
