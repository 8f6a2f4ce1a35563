// HUD and UI adaptation of GPU packets: owns the HUD placement switches and the UI
// counters, and the per-primitive transforms the GPU command path reaches through its
// widescreen hooks. To scale x about a means a + r·(x − a) rounded half away from zero,
// r = xnum/xden. Emulation thread only.
#include "runtime/widescreen/ws_hud.h"

#include <algorithm>
#include <cmath>

#include "psx_cpu.h"
#include "runtime/core/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/widescreen_prepass.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/widescreen/ws_view.h"

namespace {

// Primitive coordinates are edited in place in one of two ways: projection scales x about an
// anchor, while native wide shifts or stretches shapes into margins beside the display. The GPU
// reaches the transforms through the slots set by ws_hud_fill_hooks, and they rebuild a View from
// the current ratio and display as they need it. In projection an explicit HUD side is tried ahead
// of the automatic UI item, and the thirds rule for sprites comes last. The setters write the
// switches, ranges and function table held here, which the transforms only read. The shared copy
// index is set only while ws_shared_ui_dispatch redraws a packet, so that the nested transforms
// can offset each copy.
struct HudState {
  int corners = 0, backdrop = 0, tag_rects = 0;
  uint32_t left_lo = 0, left_hi = 0;
  WsTagFunc funcs[kWsTagFuncsMax];
  int func_count = 0;
  uint64_t candidates = 0, transforms = 0;
  int shared_copy = -1;  // 0 or 1 while a shared split-screen item is drawn into each half
};
HudState s_hud;

// Visible columns run from base up to, but not including, base + w, in coordinates before the
// drawing offset.
struct View {
  int xnum, xden, w, h, base;
};
// The view is built afresh on each call, so a changed ratio or display applies from the next
// primitive. A display height of 0 leaves the default of 240 in place.
View view() {
  View v{1, 1, ws_disp_w(), 240, 0};
  widescreen_ratio(&v.xnum, &v.xden);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.height) v.h = (int)d.height;
  ws_local_viewport_layout(&v.base, nullptr, nullptr, nullptr);
  return v;
}

// Needs a positive q. Negative values are negated, rounded and negated back, so both signs round
// alike: 5/2 gives 3 and -5/2 gives -3.
int32_t round_div(int64_t p, int64_t q) { return (int32_t)(p >= 0 ? (p + q / 2) / q : -((-p + q / 2) / q)); }
// The product is taken in 64 bits. At a ratio of 3/4 about 160, x 320 becomes 280 and x 0 becomes
// 40.
int32_t scale_about(int32_t x, int32_t a, const View &v) { return a + round_div((int64_t)(x - a) * v.xnum, v.xden); }
// The floor of 1 keeps a thin shape from vanishing, but it also turns a width of 0 into 1, so
// callers with a variable width must reject empty ones first. At 3/4 a width of 10 becomes 8.
int32_t scaled_width(int32_t w, const View &v) {
  return std::max(1, (int32_t)(((int64_t)v.xnum * w + v.xden / 2) / v.xden));
}
// Native 4:3 presentation turns the projection rules off even when a wide ratio is set.
bool projecting(const View &v) { return v.xnum != v.xden && !gpu_ws_present_native_43(); }
// Nothing of this module applies with widescreen off (the GPU asks for every primitive).
bool off() { return widescreen_mode() == 0; }
int sign(int v) { return (v > 0) - (v < 0); }

constexpr uint32_t kWsMainRamBytes = 0x200000;

// Keeps full-screen shapes and big panels out of the UI rule. On a 320 by 240 view, a panel counts
// as large only when it is over 160 wide and also over 60 high.
bool covers_or_large(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const View &v) {
  const bool whole = x0 <= v.base && x1 >= v.base + v.w && y0 <= 0 && y1 >= v.h;
  return whole || (x1 - x0 > v.w / 2 && y1 - y0 > v.h / 4);
}

// The UI item rule on a set of vertices.
int ui_vertices(int32_t *xs, int32_t *ys, int count, const WsUiItem &it) {
  const View v = view();
  const double s = ws_auto_ui_size();
  const int32_t delta = ws_shared_ui_delta();
  // The horizontal scaling applies at every size, while y moves only when the automatic size is
  // below 1. The delta is added after scaling, so it is a distance in final screen columns.
  for (int i = 0; i < count; i++) {
    xs[i] = ws_ui_x(xs[i], it.anchor_x, s) + delta;
    if (s < 1.0) ys[i] = it.y_anchor + (int32_t)std::lround((ys[i] - it.y_anchor) * s);
  }
  (void)v;
  s_hud.transforms++;
  return 1;
}

// Each successful lookup counts as a candidate, so call it once per primitive and after the
// cheaper exclusions.
const WsUiItem *ui_item() {
  const WsUiItem *it = widescreen_prepass_auto_ui_item();
  if (it) s_hud.candidates++;
  return it;
}

// True for packets that the native-wide shift places by their explicit side; the UI rule and the
// backdrop stretch leave those alone.
bool nw_explicit_anchor() {
  int side = 0;
  return widescreen_mode() == 2 && !gpu_ws_present_native_43() && ws_explicit_hud_anchor(&side);
}

}  // namespace

void ws_hud_set_nw_corners(int on) { s_hud.corners = on != 0; }
// Masking drops the MIPS segment bits, so 0x80100000 and 0x00100000 name the same place. The
// lookup masks its address in the same way, and the two must stay in step.
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
  s_hud.left_lo = lo & 0x1FFFFFFF, s_hud.left_hi = hi & 0x1FFFFFFF;
}
int ws_hud_in_left_range(uint32_t address) {
  address &= 0x1FFFFFFF;
  // Equal bounds, as at start-up, match nothing.
  return s_hud.left_lo < s_hud.left_hi && address >= s_hud.left_lo && address < s_hud.left_hi;
}
void gpu_ws_set_nw_backdrop(int on) { s_hud.backdrop = on != 0; }
void gpu_ws_set_nw_hud_tag_rects(int on) { s_hud.tag_rects = on != 0; }
int ws_hud_nw_tag_rects() { return s_hud.tag_rects; }

// The entries are copied, so the caller's array need not outlive the call. A null pointer empties
// the table, and counts are held between 0 and kWsTagFuncsMax.
void ws_hud_set_tag_funcs(const WsTagFunc *funcs, int count) {
  s_hud.func_count = funcs ? std::clamp(count, 0, kWsTagFuncsMax) : 0;
  for (int i = 0; i < s_hud.func_count; i++) s_hud.funcs[i] = funcs[i];
}

int ws_hud_tag_func_addresses(uint32_t *out, int cap) {
  const int n = std::min(s_hud.func_count, cap);
  for (int i = 0; i < n; i++) out[i] = s_hud.funcs[i].func;
  return n;
}

int psx_ws_tag_func_entry(CPUState *cpu, uint32_t address) {
  for (int i = 0; i < s_hud.func_count; i++) {
    const WsTagFunc &f = s_hud.funcs[i];
    // Segment bits are ignored on both sides. The first matching entry ends the search, so a
    // second entry for the same address has no effect.
    if ((f.func & 0x1FFFFFFF) != (address & 0x1FFFFFFF)) continue;
    // A null CPU makes this a pure membership test: the answer is 1 and nothing is tagged.
    if (!cpu) return 1;
    // Registers 4, 5 and 6 are the MIPS arguments a0, a1 and a2, which still hold the caller's
    // values at function entry.
    const uint32_t a = cpu->gpr[4];
    switch (f.kind) {
      case WS_TAG_FUNC_STRIP: ws_tag_tiled_strip(a, f.anchor, f.period, f.tile_width); break;
      case WS_TAG_FUNC_REVEAL_CLEAR: ws_tag_black_reveal_rect(a); break;
      case WS_TAG_FUNC_REPEAT: ws_tag_repeat_rect(a, f.period); break;
      case WS_TAG_FUNC_SCREEN_MASK: ws_tag_screen_mask_quad(a); break;
      case WS_TAG_FUNC_FEEDBACK: ws_tag_feedback_rect(a); break;
      case WS_TAG_FUNC_BG_STAGE_INIT: psx_ws_vxq6_bg_stage_init(); break;
      case WS_TAG_FUNC_BG_LAYER_BEGIN: ws_view_bg2d_begin_layer(a, cpu->gpr[5], cpu->gpr[6]); break;
      case WS_TAG_FUNC_BG_LAYER_END: ws_view_bg2d_end_layer(a, cpu->gpr[5]); break;
    }
    return 1;
  }
  return 0;
}

// Gives the left edge, centre or right edge of the view for a negative, zero or positive side: 0,
// 160 or 320 when base is 0 and w is 320. The output is written only when the answer is 1.
int ws_projection_hud_anchor(int32_t *x) {
  const View v = view();
  int side = 0;
  if (!projecting(v) || !ws_explicit_hud_anchor(&side)) return 0;
  *x = v.base + (side > 0 ? v.w : side == 0 ? v.w / 2 : 0);
  return 1;
}

double ws_auto_ui_size() {
  int xnum = 1, xden = 1;
  widescreen_ratio(&xnum, &xden);
  // A result of 1.0 means no extra shrink, and the division below relies on xden being positive
  // here.
  if (!widescreen_prepass_auto_ui_proportional() || widescreen_mode() == 2 || xden <= 0) return 1.0;
  const double s = (double)xnum / xden * 4.0 / 3.0;
  // A ratio of 3/4 gives exactly 1, so only narrower ratios shrink the interface. The square root
  // softens that shrink: a ratio of 1/2 gives s of about 0.667 and a size of about 0.816.
  return s < 1.0 ? std::sqrt(s) : 1.0;
}

// At full size this is the exact integer scaling; below it the size multiplies the ratio. With a
// ratio of 1/2 and a size of 0.816, a point 100 columns from the anchor ends 41 columns from it.
int32_t ws_ui_x(int32_t x, int32_t anchor, double s) {
  const View v = view();
  if (s >= 1.0) return scale_about(x, anchor, v);
  return anchor + (int32_t)std::lround(s * v.xnum / v.xden * (x - anchor));
}

int ws_auto_ui_transform_part(int32_t *xs, int32_t *ys, int count) {
  const View v = view();
  int32_t a = 0;
  // An explicit anchor wins and leaves y alone. It does not touch the UI counters.
  if (ws_projection_hud_anchor(&a)) {
    for (int i = 0; i < count; i++) xs[i] = scale_about(xs[i], a, v);
    return 1;
  }
  // Tagged packets have placement rules of their own, and scaling them here as well would apply
  // two transforms to one packet.
  if (nw_explicit_anchor() || psx_ws_prim_is_tagged()) return 0;
  const WsUiItem *it = ui_item();
  return it ? ui_vertices(xs, ys, count, *it) : 0;
}

int ws_auto_ui_transform_quad(int32_t *xs, int32_t *ys) {
  const View v = view();
  int32_t a = 0;
  if (ws_projection_hud_anchor(&a)) {
    for (int i = 0; i < 4; i++) xs[i] = scale_about(xs[i], a, v);
    return 1;
  }
  if (nw_explicit_anchor() || psx_ws_prim_is_tagged()) return 0;
  // A quad that is not an axis-aligned rectangle skips the size test below and is treated as a
  // plain vertex set.
  if (!gpu_gp0_ws_axis_aligned_quad(xs, ys)) return ws_auto_ui_transform_part(xs, ys, 4);
  const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  // Tested before the item lookup, so large shapes are not counted as candidates.
  if (covers_or_large(x0, y0, x1, y1, v)) return 0;
  const WsUiItem *it = ui_item();
  return it ? ui_vertices(xs, ys, 4, *it) : 0;
}

int ws_auto_ui_transform_rect(int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  // Without this, scaled_width would turn an empty rectangle into a visible column.
  if (*w <= 0) return 0;
  const View v = view();
  int32_t a = 0;
  if (ws_projection_hud_anchor(&a)) {
    *x = scale_about(*x, a, v);
    *w = scaled_width(*w, v);
    return 1;
  }
  if (nw_explicit_anchor() || psx_ws_prim_is_tagged()) return 0;
  if (covers_or_large(*x, *y, *x + *w, *y + *h, v)) return 0;
  const WsUiItem *it = ui_item();
  if (!it) return 0;
  const double s = ws_auto_ui_size();
  const int32_t delta = ws_shared_ui_delta();
  // At full size only x and the width change, and y and the height keep the game's values.
  if (s >= 1.0) {
    *x = scale_about(*x, it->anchor_x, v) + delta;
    *w = scaled_width(*w, v);
  } else {
    // Both edges are transformed and the width is taken from their difference. Rectangles that
    // share an edge and an anchor therefore still meet, where rounding each width separately could
    // open a gap.
    const int32_t l = ws_ui_x(*x, it->anchor_x, s), r = ws_ui_x(*x + *w, it->anchor_x, s);
    const int32_t t = (int32_t)std::lround((*y - it->y_anchor) * s);
    const int32_t b = (int32_t)std::lround((*y + *h - it->y_anchor) * s);
    *x = l + delta, *w = std::max(1, r - l);
    *y = it->y_anchor + t, *h = std::max(1, b - t);
  }
  s_hud.transforms++;
  return 1;
}

int32_t ws_shared_ui_delta() {
  if (s_hud.shared_copy < 0) return 0;
  const int w = view().w;
  // For a view 320 wide the left copy moves by 80 - 160 = -80 and the right copy by 240 - 160 =
  // 80, which centres each copy in its half.
  return (s_hud.shared_copy == 1 ? 3 * w : w) / 4 - w / 2;
}

int ws_shared_ui_dispatch(uint32_t opcode) {
  // These opcode ranges are the four-point polygons and the rectangles.
  const bool quad = (opcode >= 0x28 && opcode <= 0x2F) || (opcode >= 0x38 && opcode <= 0x3F);
  // The redraw below dispatches the same opcode again. Refusing while a copy is in progress stops
  // that from recursing and lets the nested command draw normally.
  if ((!quad && (opcode < 0x60 || opcode > 0x7F)) || s_hud.shared_copy >= 0) return 0;
  if (!widescreen_projected_split_active() || psx_ws_prim_is_tagged() || !widescreen_prepass_auto_ui_item()) return 0;
  if (!widescreen_prepass_ui_first_item_shared(mod_memory_gpu_packet_key(gpu_gp0_packet_address()))) return 0;
  for (int copy = 0; copy < 2; copy++) {
    s_hud.shared_copy = copy;
    gpu_gp0_dispatch_command(opcode);
  }
  // Must return to -1, or later packets would keep the right half's offset and never be split
  // again.
  s_hud.shared_copy = -1;
  return 1;
}

// Answers the new width, or 0 when the sprite is unchanged. The height changes only through the UI
// rule, which writes it through h.
int ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h) {
  if (off()) return 0;
  const View v = view();
  if (!projecting(v)) return 0;
  int32_t a = 0;
  if (ws_tagged_anchor(&a)) {
    *x = scale_about(*x, a, v);
    return scaled_width(size, v);
  }
  int32_t w = size;
  if (ws_auto_ui_transform_rect(x, y, &w, h)) return w;
  if (!ws_hud_sprt()) return 0;
  // This is six times the sprite's centre relative to base, so the comparisons with 2w and 4w
  // split the view into thirds without fractions. For w 320 and size 16, x 90 gives 588, below
  // 640, and anchors left; x 100 gives 648 and anchors to the centre; x 210 gives 1308, above
  // 1280, and anchors right.
  const int64_t e = 6 * (int64_t)*x + 3 * (int64_t)size - 6 * (int64_t)v.base;
  a = e > 4 * (int64_t)v.w ? v.base + v.w : e >= 2 * (int64_t)v.w ? v.base + v.w / 2 : v.base;
  *x = scale_about(*x, a, v);
  return scaled_width(size, v);
}

void ws_screen_transform_quad(int32_t *xs) {
  const View v = view();
  const WsScreenTag *t = ws_screen_tag();
  if (!t) return;
  // The two ends scale about their own anchors and the points between are interpolated. At 3/4, lo
  // 100 about 0 becomes 75 and hi 220 about 320 becomes 245, so x 160 stays at 160. The strict
  // comparison also keeps the divisor hi - lo above zero.
  if (t->stretch_lo < t->stretch_hi) {
    const int32_t lo = t->stretch_lo, hi = t->stretch_hi;
    const int32_t lo2 = scale_about(lo, t->stretch_anchor, v), hi2 = scale_about(hi, t->stretch_value, v);
    for (int i = 0; i < 4; i++) xs[i] = lo2 + round_div((int64_t)(xs[i] - lo) * (hi2 - lo2), hi - lo);
    return;
  }
  for (int i = 0; i < 4; i++) xs[i] = scale_about(xs[i], t->anchor_x, v);
}

int ws_nw_hud_shift(int32_t x, int32_t width) {
  const int offset = ws_nw_configured_offset();
  if (!ws_native_wide_active() || offset <= 0) return 0;
  // The order decides who wins: a role's side first, then an explicit anchor, then the position
  // rule. An explicit anchor at the centre returns 0 here and so never reaches the position rule.
  if (const int side = ws_role_hud_side()) return offset * side;
  int side = 0;
  if (ws_explicit_hud_anchor(&side)) return offset * sign(side);
  const bool marked = ws_hud_in_left_range(gpu_gp0_packet_address());
  // Packets in the configured address range follow the position rule even with the corner switch
  // off.
  if (!marked && !s_hud.corners) return 0;
  // When an anchor address is configured, tagged packets stay put unless the tag switch is on or
  // they lie in the marked range.
  if (!marked && widescreen_anchor_addr() && !s_hud.tag_rects && psx_ws_prim_is_tagged()) return 0;
  const View v = view();
  const int64_t e = 6 * (int64_t)x + 3 * (int64_t)width - 6 * (int64_t)v.base;
  // A centre in the left third moves left, one in the right third moves right, and the middle
  // third stays, its boundaries included.
  return e < 2 * (int64_t)v.w ? -offset : e > 4 * (int64_t)v.w ? offset : 0;
}

void ws_nw_hud_shift_vertices(int32_t *xs, int count) {
  if (!ws_native_wide_active()) return;
  int side = 0, shift = 0;
  if (ws_explicit_hud_anchor(&side)) {
    shift = ws_nw_configured_offset() * sign(side);
  } else if (!widescreen_anchor_addr()) {
    // One shift is worked out from the bounding box and added to every vertex, so the shape moves
    // rigidly even when it spans two thirds.
    const int32_t x0 = *std::min_element(xs, xs + count), x1 = *std::max_element(xs, xs + count);
    shift = ws_nw_hud_shift(x0, x1 - x0);
  }
  for (int i = 0; i < count; i++) xs[i] += shift;
}

int ws_nw_radial_mask_transform(int32_t *xs, int32_t *ys) {
  float p = 0;
  if (off()) return 0;
  if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || !ws_radial_mask_param(&p)) return 0;
  const View v = view();
  // An unusable factor still answers 1 with the vertices untouched, unlike the 0 given above when
  // no mask applies.
  if (v.w <= 0 || v.h <= 0 || !std::isfinite(p) || p < 1.0f || p > 64.0f) return 1;
  for (int i = 0; i < 4; i++) {
    // Points move away from the centre by the factor p. With w 320 and p 2, x 0 becomes -160 and x
    // 320 becomes 480.
    xs[i] = (int32_t)std::llround((xs[i] - v.w / 2.0) * p + v.w / 2.0);
    ys[i] = (int32_t)std::llround((ys[i] - v.h / 2.0) * p + v.h / 2.0);
  }
  return 1;
}

void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) {
  if (!ws_native_wide_active()) return;
  const View v = view();
  const int offset = ws_nw_configured_offset();
  // Only a rectangle covering the whole view grows. With an offset of 53, x 0 and width 320 become
  // -53 and 426.
  if (*x <= v.base && y <= 0 && *x + *w >= v.base + v.w && y + h >= v.h) *x -= offset, *w += 2 * offset;
}

void ws_nw_backdrop_stretch_quad(int32_t *xs, int32_t *ys) {
  const int offset = ws_nw_configured_offset();
  if (!s_hud.backdrop || !ws_native_wide_active() || offset < 1 || nw_explicit_anchor()) return;
  const View v = view();
  const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  // A backdrop must come within 24 columns of both view edges and be at least 64 lines high.
  if (x0 > v.base + 24 || x1 < v.base + v.w - 24 || y1 - y0 <= 63) return;
  for (int i = 0; i < 4; i++) {
    // Each vertex must lie near a corner of the bounding box, which rules out rotated and strongly
    // slanted quads.
    const bool near_x = xs[i] - x0 <= 24 || x1 - xs[i] <= 24, near_y = ys[i] - y0 <= 24 || y1 - ys[i] <= 24;
    if (!near_x || !near_y) return;
  }
  const int32_t c = v.base + v.w / 2;
  // The view's edges land on the outer edges of the margins: with w 320 and an offset of 40, x 0
  // becomes 160 - 200 = -40.
  for (int i = 0; i < 4; i++) xs[i] = c + round_div((int64_t)(xs[i] - c) * (v.w + 2 * offset), v.w);
}

int ws_tiled_strip(int32_t *x, int32_t *w, int32_t *u, int32_t h, GpuStripTile *tiles, int *count) {
  if (off()) return 0;
  const View v = view();
  if (!projecting(v) || *w == 0 || h == 0) return 0;
  const WsScreenTag *t = ws_screen_tag();
  if (!t || t->tile_period < 1) return 0;
  const int64_t p = t->tile_period, a = t->anchor_x;
  // Moves back to texture column 0 of the tile and takes its full width, so x 40 with u 8 becomes
  // x 32 with u 0.
  if (t->tile_width >= 1) *x -= *u, *u = 0, *w = t->tile_width;
  // The widened view in the game's coordinates, and the tiles from its left end to its right.
  const int64_t l = a + (v.base - a) * v.xden / v.xnum, r = a + (v.base + v.w - a) * v.xden / v.xnum;
  // Division truncates toward zero, so k0 starts one tile early, and tiles wholly outside are
  // skipped in the loop. At 3/4 about 160 a 320-wide view spans -53 to 373; with x 0 and a period
  // of 64, k runs from -1 to 5.
  const int64_t k0 = (l - *x) / p - 1, k1 = (r - *x) / p;
  // The loop adds at most one tile per step, so this bound also protects the caller's array.
  if (k1 - k0 + 1 > kGpuStripTilesMax) return 0;
  *count = 0;
  for (int64_t k = k0; k <= k1; k++) {
    const int64_t tx = *x + k * p;
    if (tx >= r || tx + *w <= l) continue;
    // Scaling both edges, not the width, keeps touching tiles touching after rounding. A tile that
    // rounds to nothing is left out.
    const int32_t lo = scale_about((int32_t)tx, (int32_t)a, v), hi = scale_about((int32_t)(tx + *w), (int32_t)a, v);
    if (hi - lo >= 1) tiles[(*count)++] = {lo, hi - lo};
  }
  return 1;
}

void ws_hud_counters(uint64_t *candidates, uint64_t *transforms) {
  *candidates = s_hud.candidates;
  *transforms = s_hud.transforms;
}

// ---- the GPU's hook slots ----

static void hook_part(int32_t *xs, int32_t *ys, int count) {
  if (!off()) ws_auto_ui_transform_part(xs, ys, count);
}
static void hook_quad(int32_t *xs, int32_t *ys) {
  if (!off()) ws_auto_ui_transform_quad(xs, ys);
}
static void hook_screen_transform_quad(int32_t *xs) {
  if (!off()) ws_screen_transform_quad(xs);
}
// The native-wide margins of the frame buffer being drawn, over screen rows [y, y + h)
// within the drawing area, set to `colour`.
static void fill_margins(int32_t y, int32_t h, uint16_t colour) {
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  // The drawing area's bottom row is inclusive, hence the - 1 here and the + 1 in the line count.
  // A range that misses the area fills nothing.
  const int32_t top = std::max(y + a.draw_offset_y, a.draw_area_top);
  const int32_t bottom = std::min(y + h - 1 + a.draw_offset_y, a.draw_area_bottom);
  if (bottom >= top) gr_wide_clear_margins(a.draw_area_left, top, bottom - top + 1, colour, 3);
}

// A tagged screen mask; an opaque one that is a rectangle reaching both display edges
// goes on into the margins in its colour.
static int hook_screen_mask(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi) {
  // Any tagged mask in native wide answers 1, including a translucent or partial one that adds
  // nothing to the margins.
  if (!ws_native_wide_active() || !ws_current_in_table(WS_TAG_SCREEN_MASK)) return 0;
  const View v = view();
  const int32_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const int32_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  if (!semi && gpu_gp0_ws_axis_aligned_quad(xs, ys) && x0 <= v.base && x1 >= v.base + v.w) fill_margins(y0, y1 - y0, colour15);
  return 1;
}
// A split screen's divider in native wide: a black, opaque, full-height strip on the
// display's centre line, drawn at once into the frame buffer rather than the wide target,
// so that it stays where it is between the halves.
struct DividerFrame {
  int32_t centre, lines;  // the display's centre column in the frame buffer, its visible lines
  int32_t ox, oy;         // the drawing offset
};
// The centre is a frame-buffer column, so the callers add the drawing offset to x before
// comparing. They test y without it, against the number of visible lines.
static DividerFrame divider_frame() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  return {(int32_t)(d.vram_x + d.width / 2), (int32_t)d.height, a.draw_offset_x, a.draw_offset_y};
}
template <typename Draw>
static int divider(bool strip, uint16_t colour15, int semi, Draw draw) {
  // All conditions are checked before any renderer state changes, so a refusal leaves the target
  // and blending as they were.
  if (!strip || colour15 || semi || !ws_native_wide_active() || !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr))
    return 0;
  // The order matters: the wide target is detached before the draw, blending is turned off so the
  // strip is solid, and the target is restored afterwards for the packets that follow.
  gr_wide_disable_target();
  gr_set_semi_transparency(0, 0);
  draw();
  ws_nw_sync_target();
  return 1;
}
static int hook_divider_quad(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi) {
  const DividerFrame f = divider_frame();
  // Expects the vertices in the order top left, top right, bottom left, bottom right. With the
  // centre at 160 the strip must lie between 159 and 161, so it is at most two columns wide.
  const bool strip = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] + f.ox >= f.centre - 1 &&
                     xs[1] + f.ox <= f.centre + 1 && ys[0] <= 0 && xs[0] < xs[1] && ys[2] >= f.lines;
  return divider(strip, colour15, semi,
                 [&] { gr_draw_flat_rect(xs[0] + f.ox, ys[0] + f.oy, xs[1] - xs[0], ys[2] - ys[0], 0); });
}
static int hook_divider_line(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi) {
  const DividerFrame f = divider_frame();
  const int32_t x = xs[0] + f.ox;
  // A line covers its end row, hence the + 1 when its lower end is compared with the line count.
  const bool strip = xs[0] == xs[1] && x >= f.centre - 1 && x <= f.centre && std::min(ys[0], ys[1]) <= 0 &&
                     std::max(ys[0], ys[1]) + 1 >= f.lines;
  return divider(strip, colour15, semi, [&] { gr_draw_line(x, ys[0] + f.oy, x, ys[1] + f.oy, 0); });
}
static int hook_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour15, int semi) {
  const DividerFrame f = divider_frame();
  const bool strip = x + f.ox >= f.centre - 1 && x + w + f.ox <= f.centre + 1 && y <= 0 && w != 0 && y + h >= f.lines;
  return divider(strip, colour15, semi, [&] { gr_draw_flat_rect(x + f.ox, y + f.oy, w, h, 0); });
}
static void hook_tagged_anchor_quad(int32_t *xs) {
  int32_t a = 0;
  if (off()) return;
  if (!ws_tagged_anchor(&a)) return;
  const View v = view();
  for (int i = 0; i < 4; i++) xs[i] = scale_about(xs[i], a, v);
}

// A screen tag's anchor, else the UI rule (flat rectangles), else the HUD-sprite thirds
// rule (textured rectangles).
static void rect_projection(int32_t *x, int32_t *y, int32_t *w, int32_t *h, bool textured) {
  if (off()) return;
  const View v = view();
  if (!projecting(v) || *w <= 0) return;
  int32_t a = 0;
  // Flat rectangles take the anchor of their screen tag, while textured ones ask ws_tagged_anchor.
  const WsScreenTag *t = textured ? nullptr : ws_screen_tag();
  if (t || (textured && ws_tagged_anchor(&a))) {
    *x = scale_about(*x, t ? t->anchor_x : a, v);
    *w = scaled_width(*w, v);
    return;
  }
  // A flat rectangle stops here whether or not the UI rule took it; only a textured one goes on to
  // the thirds rule, and only if HUD sprites are enabled.
  if (ws_auto_ui_transform_rect(x, y, w, h) || !textured || !ws_hud_sprt()) return;
  const int64_t e = 6 * (int64_t)*x + 3 * (int64_t)*w - 6 * (int64_t)v.base;
  a = e > 4 * (int64_t)v.w ? v.base + v.w : e >= 2 * (int64_t)v.w ? v.base + v.w / 2 : v.base;
  *x = scale_about(*x, a, v);
  *w = scaled_width(*w, v);
}
static void hook_rect_adapt(int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
  // The expansion acts only in native wide and must see the game's own coordinates, so it comes
  // before any scaling.
  ws_expand_fullscreen_rect(x, *y, w, *h);
  rect_projection(x, y, w, h, false);
}
static int hook_textured_rect_adapt(int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t) {
  // The reveal tag is honoured only for packets whose physical address lies in the 2 MB of main
  // RAM.
  const bool in_ram = (gpu_gp0_packet_address() & 0x1FFFFFFF) < kWsMainRamBytes;
  if (ws_native_wide_active() && in_ram && ws_current_in_table(WS_TAG_REVEAL_CLEAR)) fill_margins(*y, *h, 0);
  rect_projection(x, y, w, h, true);
  return 0;
}

// A tagged repeated rectangle drawn at screen x `sx` with a drawing area as wide as the
// display: copies every period columns on into the margin beside each display edge it
// reaches.
static int hook_textured_rect_repeats(int32_t sx, int32_t w, int32_t *xs, int cap) {
  const int m = ws_nw_configured_offset();
  if (!ws_native_wide_active() || w < 1 || m < 1) return 0;
  const int period = ws_current_rect_tag(WS_TAG_REPEAT);
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  const View v = view();
  // The right edge is inclusive, hence the + 1. A narrower or wider drawing area gets no copies.
  if (period < 1 || a.draw_area_right - a.draw_area_left + 1 != v.w) return 0;
  const int32_t lo = a.draw_area_left, hi = a.draw_area_left + v.w;
  int n = 0;
  // Copies start one period away and stop once they are wholly past the margin. With lo 0, a
  // margin of 53, a period and width of 64 and sx 0, the copy at -64 is kept and the one at -128
  // is not. A rectangle reaching both edges gets copies on both sides, up to cap in total.
  if (sx <= lo)
    for (int32_t x = sx - period; x + w > lo - m && n < cap; x -= period) xs[n++] = x;
  if (sx + w >= hi)
    for (int32_t x = sx + period; x < hi + m && n < cap; x += period) xs[n++] = x;
  return n;
}

// A tagged feedback rectangle (a copy of the shown picture drawn into the new one) with a
// drawing area as wide as the display: the shown picture's margins beside the edges it
// reaches are copied beside it from the shown picture's wide surface.
static void hook_textured_rect_feedback(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t tx, int32_t ty,
                                        uint32_t word0, int blend) {
  const int m = ws_nw_configured_offset();
  if (!ws_native_wide_active() || w < 1 || h < 1 || m < 1 || !ws_current_rect_tag(WS_TAG_FEEDBACK)) return;
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const View v = view();
  const int dx = (int)d.vram_x, dy = (int)d.vram_y;
  if (a.draw_area_right - a.draw_area_left + 1 != v.w || d.is_24bit || d.disabled) return;
  // The texture source must lie wholly within the displayed picture, since the margins are read
  // from that picture's wide surface.
  if (tx < dx || tx + w > dx + (int)d.width || ty < dy || ty + h > dy + (int)d.height) return;
  WsSpan spans[2];
  const int n = ws_feedback_rect_spans(sx, w, tx, a.draw_area_left, v.w, m, spans);
  // The packet's first word holds red, green and blue in its low three bytes, and bit 24 is the
  // opcode's raw-texture bit.
  for (int i = 0; i < n; i++)
    gr_wide_feedback_rect(dx, spans[i].u, ty, spans[i].x, sy, spans[i].w, h, (int)(word0 & 0xFF),
                          (int)(word0 >> 8 & 0xFF), (int)(word0 >> 16 & 0xFF), (int)(word0 >> 24 & 1), blend);
}

// Functions placed here directly check for themselves whether they apply, while several of the
// hook wrappers add the mode test first. Slots not named here keep the value the caller gave them.
void ws_hud_fill_hooks(GpuWidescreenHooks *h) {
  h->auto_ui_transform_part = hook_part;
  h->auto_ui_transform_quad = hook_quad;
  h->screen_transform_quad = hook_screen_transform_quad;
  h->nw_radial_mask_transform = ws_nw_radial_mask_transform;
  h->nw_backdrop_stretch_quad = ws_nw_backdrop_stretch_quad;
  h->nw_hud_shift_vertices = ws_nw_hud_shift_vertices;
  h->nw_hud_shift = ws_nw_hud_shift;
  h->expand_fullscreen_rect = ws_expand_fullscreen_rect;
  h->sprt_fixed_transform = ws_sprt_fixed_transform;
  h->split_divider_quad = hook_divider_quad;
  h->split_divider_line = hook_divider_line;
  h->split_divider_rect = hook_divider_rect;
  h->screen_mask_quad = hook_screen_mask;
  h->tagged_anchor_quad = hook_tagged_anchor_quad;
  h->rect_adapt = hook_rect_adapt;
  h->textured_rect_adapt = hook_textured_rect_adapt;
  h->tiled_strip = ws_tiled_strip;
  h->shared_ui_dispatch = ws_shared_ui_dispatch;
  h->textured_rect_repeats = hook_textured_rect_repeats;
  h->textured_rect_feedback = hook_textured_rect_feedback;
}
