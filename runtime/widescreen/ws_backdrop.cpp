// Backdrop handling: owns the backdrop margin mode and its event ring, the frame's
// backdrop phase, and the coverage record that judges whether a frame's picture of
// textured rectangles fills the widened screen (the verdict a 4:3 fallback can follow).
// Emulation thread only.
#include "runtime/widescreen/ws_backdrop.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/gpu_ws_census.h"
#include "runtime/widescreen/ws_cull_internal.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/widescreen/ws_view.h"

namespace {

// kRing must stay a power of two because sequence numbers are masked with kRing - 1. kMaxBands
// equals the bits of one grid word, and 1024 columns of 8 pixels span at most 8192 pixels.
constexpr int kRing = 512, kMaxCols = 1024, kMaxBands = 32;

// One frame's occupancy map: the widened screen cut into 8-pixel columns and up to 32 horizontal
// bands, filled by coverage_rect and judged once by evaluate.
struct Coverage {
  uint32_t frame = 0;
  // begin_frame raises all three. evaluate drops pending (not judged yet) and collecting
  // (rectangles still count), while started stays up so that a frame number of 0 is not mistaken
  // for a frame already begun.
  bool started = false, pending = false, collecting = false;
  // origin is the screen x of column 0's left edge, normally -offset, so that the left margin is
  // inside the grid.
  int w = 0, h = 0, offset = 0, origin = 0, cols = 0, band_h = 1, bands = 0;
  int min_x = INT_MAX, max_x = INT_MIN, rects = 0;
  // Bit b of grid[col] is set once band b of that column is covered, so overlapping rectangles
  // count once.
  uint32_t grid[kMaxCols] = {};
};

struct BackdropState {
  int margin_mode = 0, phase_backdrop = 0, textured_edges = 0;
  WsBackdropEvent ring[kRing] = {};
  uint32_t ring_seq = 0;
  // A value the counter does not start at, so even frame 0 is seen as new and opens its own phase.
  uint32_t phase_frame = 0xFFFFFFFF;
  bool phase_over = false;
  uint32_t last_3d = 0;
  Coverage cov;
  WsBackdropVerdict v{};
  // The first verdict only sets verdict_seen; a second one at most 6 frames later sets
  // verdict_confirmed and confirming_frame.
  bool verdict_seen = false, verdict_confirmed = false;
  uint32_t confirming_frame = 0;
  uint32_t ovh_frame = 0xFFFFFFFF, ovh_count = 0, ovh_prev = 0;
  // The debug match gate and its per-frame counters (latched at each presented frame).
  int dbg_mode = 0;
  uint32_t dbg_lo = 0, dbg_hi = 0, dbg_clut = 0;
  uint32_t match_n = 0, match_tagged = 0, latched_n = 0, latched_tagged = 0;
  // The frame's lowest and highest classified packet address.
  uint32_t src_lo = 0, src_hi = 0, src_frame = 0xFFFFFFFF;
};
BackdropState s_bd;

// The frame's part of the state as a render-pass checkpoint keeps it (not the switches,
// the event ring or the counters).
struct BackdropCheckpoint {
  uint32_t phase_frame;
  bool phase_over;
  uint32_t last_3d;
  Coverage cov;
  WsBackdropVerdict v;
  bool verdict_seen, verdict_confirmed;
  uint32_t confirming_frame, ovh_frame, ovh_count, ovh_prev, src_lo, src_hi, src_frame;
};
// A single slot: each save overwrites the one before.
BackdropCheckpoint s_bd_ck;

// Rounds towards minus infinity, where plain division would round towards zero: floor_div(-5, 8)
// is -1, not 0. Positions left of the grid depend on it. b must be positive.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Sign-extends the low 11 bits and ignores the rest: 0x7FF gives -1 and 0x400 gives -1024.
int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

void clear_verdict() {
  s_bd.v = WsBackdropVerdict{};
  s_bd.verdict_seen = s_bd.verdict_confirmed = false;
  s_bd.confirming_frame = 0;
}

// The columns of the 4:3 area: [c0, c1).
void centre_columns(const Coverage &c, int *c0, int *c1) {
  *c0 = std::clamp(floor_div(-c.origin + 3, 8), 0, c.cols);
  *c1 = std::clamp(floor_div(c.w - c.origin + 3, 8), *c0, c.cols);
}

// Judges the collected frame: the 4:3 centre must be at least 90% covered before the margins
// matter, and then any gap in a margin raises the verdict. A frame without a filled centre ends
// with verdict 0 and both margins reported as 100.
void evaluate() {
  Coverage &c = s_bd.cov;
  c.pending = c.collecting = false;
  WsBackdropVerdict &v = s_bd.v;
  v.evaluations++;
  v.frame = c.frame, v.rects = (uint32_t)c.rects;
  v.min_x = c.rects ? c.min_x : 0, v.max_x = c.rects ? c.max_x : 0, v.offset = c.offset;
  int c0 = 0, c1 = 0;
  // With w = 320 and offset = 53 the origin is -53, which gives c0 = 7, c1 = 47 and 54 columns in
  // total: 40 in the centre and 7 on each side.
  centre_columns(c, &c0, &c1);
  const int centre_cols = c1 - c0, cells = c.bands * centre_cols;
  int covered = 0;
  for (int x = c0; x < c1; x++) covered += __builtin_popcount(c.grid[x]);
  v.centre_pct = cells ? covered * 100 / cells : 0;
  v.centre_covered = v.centre_pct >= 90;
  v.verdict = 0;
  v.left_pct = v.right_pct = 100;
  if (!v.centre_covered) return;
  // Only bands whose centre is itself 90% covered are tested in the margins, so a band the picture
  // leaves open, such as a letterbox strip, does not count as a margin gap.
  uint32_t full = 0;
  for (int b = 0; b < c.bands; b++) {
    int n = 0;
    for (int x = c0; x < c1; x++) n += c.grid[x] >> b & 1;
    if (centre_cols && n * 100 >= 90 * centre_cols) full |= 1u << b;
  }
  const int full_n = __builtin_popcount(full);
  // An empty column range gives 100, so a missing margin never raises the verdict. The division
  // truncates: 209 of 210 cells gives 99, which is already a gap.
  auto margin_pct = [&](int from, int to) {
    if (from >= to || !full_n) return 100;
    int n = 0;
    for (int x = from; x < to; x++) n += __builtin_popcount(c.grid[x] & full);
    return n * 100 / ((to - from) * full_n);
  };
  v.left_pct = margin_pct(0, c0), v.right_pct = margin_pct(c1, c.cols);
  bool raise = v.left_pct < 100 || v.right_pct < 100;
  if (!raise) {
    // The grid reaches both edges unless it was cut at 1024 columns. In that case full columns
    // prove nothing about the outer pixels, and the extreme rectangle edges decide.
    const bool left = c.origin <= -c.offset || c.min_x <= -c.offset;
    const bool right = c.origin + 8 * c.cols >= c.w + c.offset || c.max_x >= c.w + c.offset;
    raise = !left || !right;
  }
  if (!raise) return;
  v.verdict = 1;
  v.verdicts++;
  // Must be worked out before verdict_frame is overwritten below. Verdicts at frames 100 and 104
  // confirm at 104; one at 120 moves verdict_frame without confirming, which ends freshness.
  const bool confirm = s_bd.verdict_seen && c.frame - v.verdict_frame <= 6;
  if (confirm) s_bd.verdict_confirmed = true, s_bd.confirming_frame = c.frame;
  s_bd.verdict_seen = true;
  v.verdict_frame = c.frame;
}

// Opens the record for a new frame. If the last one is still pending, no polygon or line closed
// it, so it is judged here first; a frame number that went backwards discards the verdict history
// instead.
void begin_frame(uint32_t frame) {
  Coverage &c = s_bd.cov;
  if (c.pending) {
    if (frame < c.frame)
      clear_verdict();
    else
      evaluate();
  }
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  c.frame = frame, c.started = c.pending = c.collecting = true;
  c.w = ws_disp_w(), c.h = d.height ? (int)d.height : 240, c.offset = ws_nw_configured_offset();
  // A picture wider than 8192 pixels gets the grid centred on it, leaving both outer ends outside.
  c.origin = c.w + 2 * c.offset > 8192 ? (c.w - 8192) / 2 : -c.offset;
  c.cols = std::min(kMaxCols, (c.w + 2 * c.offset + 7) / 8);
  // Both divisions round up so the bands span the whole height: 240 lines give bands of 8 lines
  // and 30 of them.
  c.band_h = std::max(1, (c.h + kMaxBands - 1) / kMaxBands);
  c.bands = std::min(kMaxBands, (c.h + c.band_h - 1) / c.band_h);
  c.min_x = INT_MAX, c.max_x = INT_MIN, c.rects = 0;
  std::memset(c.grid, 0, sizeof c.grid);
}

// Marks a column or band when its middle sample lies inside the rectangle, so abutting rectangles
// neither overlap nor leave gaps.
void coverage_rect(int x, int y, int w, int h) {
  Coverage &c = s_bd.cov;
  const int x0 = std::max(0, floor_div(x - c.origin + 3, 8)), x1 = std::min(c.cols, floor_div(x + w - c.origin + 3, 8));
  const int half = c.band_h / 2;
  const int b0 = std::max(0, floor_div(y - half + c.band_h - 1, c.band_h));
  const int b1 = std::min(c.bands, floor_div(y + h - half + c.band_h - 1, c.band_h));
  uint32_t bits = 0;
  for (int b = b0; b < b1; b++) bits |= 1u << b;
  for (int col = x0; col < x1; col++) c.grid[col] |= bits;
  // The extremes are kept unclipped, since evaluate needs them for parts beyond the grid.
  c.min_x = std::min(c.min_x, x), c.max_x = std::max(c.max_x, x + w);
  c.rects++;
}

// The textured rectangle being drawn: its position and size (before the drawing offset).
bool textured_rect(uint32_t op, int *x, int *y, int *w, int *h) {
  // Bit 0x04 marks a textured primitive.
  if (op < 0x60 || op > 0x7F || !(op & 0x04)) return false;
  int n = 0;
  const uint32_t *words = gpu_gp0_packet_words(&n);
  if (n < 3) return false;
  *x = sext11(words[1]), *y = sext11(words[1] >> 16);
  // Bits 3 and 4 of the opcode give the size: 0 takes it from a fourth word, otherwise the sides
  // are 1, 8 or 16. So 0x64 reads words[3], and 0x74 is 8 by 8.
  const int size = op >> 3 & 3;
  if (size == 0) {
    if (n < 4) return false;
    *w = (int)(words[3] & 0x3FF), *h = (int)(words[3] >> 16 & 0x1FF);
  } else {
    *w = *h = size == 1 ? 1 : size == 2 ? 8 : 16;
  }
  // Zero-sized rectangles draw nothing and are not counted.
  return *w > 0 && *h > 0;
}

// Overhang: a polygon (not screen-tagged) whose vertices reach below -24 or beyond W + 24;
// more than three in each of two frames running sustain it.
void note_overhang(uint32_t op, uint32_t frame) {
  if (frame != s_bd.ovh_frame) {
    // The previous count survives only if the frames are adjacent; a frame with no drawing command
    // in between resets it to 0.
    s_bd.ovh_prev = frame == s_bd.ovh_frame + 1 ? s_bd.ovh_count : 0;
    s_bd.ovh_count = 0;
    s_bd.ovh_frame = frame;
  }
  if (op < 0x20 || op > 0x3F || psx_ws_prim_is_tagged()) return;
  int n = 0;
  const uint32_t *w = gpu_gp0_packet_words(&n);
  // Texture and shading each add a word per vertex. A 0x2C quad has stride 2, with positions in
  // words 1, 3, 5 and 7; a 0x3C quad has stride 3, with 1, 4, 7 and 10.
  const int corners = op & 0x08 ? 4 : 3, stride = 1 + !!(op & 0x04) + !!(op & 0x10), width = ws_disp_w();
  bool over = false;
  for (int i = 0; i < corners && 1 + i * stride < n; i++) {
    const int32_t x = sext11(w[1 + i * stride]);
    over |= x < -24 || x > width + 24;
  }
  // Comparing with exactly 4 makes the notification fire once per frame, however many more
  // polygons overhang.
  if (over && ++s_bd.ovh_count == 4 && s_bd.ovh_prev > 3) widescreen_note_sustained_overhang();
}

}  // namespace

void ws_backdrop_set_nw_phase(int on) { s_bd.phase_backdrop = on != 0; }
void ws_backdrop_set_nw_textured_edges(int on) { s_bd.textured_edges = on != 0; }
void ws_backdrop_set_margin(int mode) { s_bd.margin_mode = mode; }
int ws_backdrop_margin_mode() { return s_bd.margin_mode; }
void ws_backdrop_set_adaptive_preload() { s_bd.margin_mode = -2; }
// A plugin's switch: on asks for the adaptive margin, off (the session's reset) for none.
int32_t psx_ws_backdrop_x(int16_t x) {
  // Scales the distance from the viewport's centre and rounds halves away from it, so both sides
  // move alike. With base 0, w = 320 and offset 53, x = 0 becomes -53 and x = 320 becomes 373.
  int base = 0, xnum = 1, xden = 1;
  ws_local_viewport_layout(&base, nullptr, nullptr, nullptr);
  const int w = ws_disp_w(), c = base + w / 2;
  int64_t num = 1, den = 1;
  if (ws_native_wide_active() && w > 0) {
    num = w + 2 * ws_nw_configured_offset(), den = w;
  } else if (widescreen_mode() == 1 && !gpu_ws_present_native_43()) {
    widescreen_ratio(&xnum, &xden);
    if (xden > 0) num = xnum, den = xden;
  }
  // Without widening the input is returned untouched.
  if (num == den) return x;
  const int64_t d = (int64_t)(x - c) * num;
  return c + (int32_t)(d >= 0 ? (d + den / 2) / den : -((-d + den / 2) / den));
}

// Moves one bound of a backdrop range outwards, a lower bound down and an upper bound up, by an
// amount that the margin mode chooses.
int32_t psx_ws_backdrop_value(int32_t value, int upper, int32_t extent) {
  // Taken before the early return, because reading it also clears it; a flag left set would
  // suppress the ring note of a later, unrelated call.
  const bool from_interp = ws_backdrop_take_interp_flag();
  if (!g_ws_cull.auto_backdrop || !ws_native_wide_active()) return value;
  const int mode = s_bd.margin_mode;
  int32_t result = value;
  if (mode == -2) {
    const int64_t m = psx_ws_x_margin(), w = ws_disp_w(), e = extent < 0 ? -(int64_t)extent : extent;
    // The margin is scaled by extent over screen width and rounded up: m = 53, e = 256 and w = 320
    // give 43. A zero extent or margin gives 0.
    const int64_t h = e && m > 0 && w > 0 ? std::min<int64_t>((m * e + w - 1) / w, 0x3FFF) : 0;
    int64_t r = upper ? (int64_t)value + h : (int64_t)value - h;
    // The result stays within 0 to 0x7FFF: a lower bound of 20 with a step of 43 becomes 0, not
    // -23.
    r = std::clamp<int64_t>(r, 0, 0x7FFF);
    result = (int32_t)(r < 1 ? 0 : r);
  } else if (mode < 0) {
    result = upper ? 0x7FFF : 0;
  } else {
    result = upper ? value + mode : value - mode;
  }
  if (!from_interp) psx_ws_backdrop_ring_note(0, upper ? 2 : 1, extent < 0 ? -extent : extent, value, result, 0, 0, 0, 0, 0);
  return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t extent, int32_t input, int32_t result, int32_t count,
                               int32_t camera, int32_t count_byte, uint32_t base, uint32_t list) {
  // The sequence number keeps counting while the masked index wraps, so event 512 overwrites event
  // 0.
  s_bd.ring[s_bd.ring_seq++ & (kRing - 1)] = {
      (uint32_t)psx_machine_frame(), pc, input, result, base, list, kind, extent, count, camera, count_byte};
}

uint32_t ws_backdrop_ring_seq() { return s_bd.ring_seq; }
const WsBackdropEvent &ws_backdrop_ring_at(uint32_t seq) { return s_bd.ring[seq & (kRing - 1)]; }

// The debug gate's rule for the packet being drawn (mode 1-8; other modes match nothing).
static bool dbg_match(uint32_t op, const uint32_t *words, int n, uint32_t source) {
  const bool textured = (op >= 0x24 && op <= 0x3F && (op & 0x04)) || (op >= 0x64 && op <= 0x67);
  switch (s_bd.dbg_mode) {
    // Both ends are inclusive, but lo must be below hi, so an unset range of 0 to 0 matches
    // nothing.
    case 1: return s_bd.dbg_lo < s_bd.dbg_hi && source >= s_bd.dbg_lo && source <= s_bd.dbg_hi;
    // The palette sits in the upper half of the third word for textured polygons and rectangles
    // alike.
    case 2: return textured && n > 2 && (words[2] >> 16) == s_bd.dbg_clut;
    case 3: return textured && n > 4 && (words[4] >> 16 & 0x1FF) == (s_bd.dbg_clut & 0x1FF);
    case 4: return psx_ws_prim_is_tagged() != 0;
    case 5: return textured && !psx_ws_prim_is_tagged();
    case 6: return textured;
    case 7: return true;
    case 8: return !textured;
    default: return false;
  }
}

// Classifies the current packet by the first rule that applies: background tag, debug gate, world
// tag, textured edge, phase, and last the plain screen tag. It also records the packet's address,
// so calling it has a side effect.
int psx_ws_prim_in_backdrop() {
  const bool now_wide = widescreen_mode() == 2 && !gpu_ws_present_native_43();
  if (ws_background_tags_used() && now_wide && ws_tag_background_stretch_active() &&
      ws_current_in_table(WS_TAG_BACKGROUND))
    return 1;
  int n = 0;
  const uint32_t *words = gpu_gp0_packet_words(&n);
  const uint32_t op = n > 0 ? words[0] >> 24 : 0;
  // The mask drops the segment bits, so mirrored addresses compare as one physical address.
  const uint32_t source = gpu_gp0_packet_address() & 0x1FFFFFFF, frame = (uint32_t)psx_machine_frame();
  // The first packet of a frame seeds both ends; otherwise the old frame's range would leak into
  // the new one.
  if (s_bd.src_frame != frame) s_bd.src_frame = frame, s_bd.src_lo = s_bd.src_hi = source;
  s_bd.src_lo = std::min(s_bd.src_lo, source), s_bd.src_hi = std::max(s_bd.src_hi, source);
  // While the debug gate is on it replaces all the rules below, so a packet it does not match is
  // world even if it is tagged.
  if (s_bd.dbg_mode != 0) {
    if (!dbg_match(op, words, n, source)) return 0;
    s_bd.match_n++;
    if (psx_ws_prim_is_tagged()) s_bd.match_tagged++;
    return 1;
  }
  if (ws_tagged_world_primitive()) return 0;
  if (s_bd.textured_edges && op >= 0x24 && op <= 0x3F && (op & 0x04)) return 2;
  // The phase is open from a frame's first drawing command until its first shaded polygon.
  const bool open = s_bd.phase_frame == (uint32_t)psx_machine_frame() && !s_bd.phase_over;
  if (s_bd.phase_backdrop && open) return 1;
  // Once the phase is over, even a tagged packet is world. The tag decides only while the phase is
  // open without its switch, or when the gate has not seen this frame.
  if (!open && s_bd.phase_frame == (uint32_t)psx_machine_frame()) return 0;
  return psx_ws_prim_is_tagged() ? 1 : 0;
}

// Runs the per-packet steps in a fixed order: the view gate sees all opcodes, the census all
// drawing commands in any mode, and the phase is updated before the packet is classified.
void ws_backdrop_packet_gate(uint32_t opcode) {
  ws_view_gate(opcode);
  if (opcode < 0x20 || opcode > 0x7F) return;
  gpu_ws_census_note(opcode);
  if (widescreen_mode() == 0) return;
  const uint32_t frame = (uint32_t)psx_machine_frame();
  if (frame != s_bd.phase_frame) s_bd.phase_frame = frame, s_bd.phase_over = false;
  // Opcodes 0x30 to 0x3F are shaded polygons. The one that ends the phase is itself already
  // outside it.
  if (opcode >= 0x30 && opcode <= 0x3F) s_bd.phase_over = true, s_bd.last_3d = frame;
  note_overhang(opcode, frame);
  if (!ws_native_wide_active() || ws_nw_configured_offset() <= 0) return;
  Coverage &c = s_bd.cov;
  if (!c.started || c.frame != frame) begin_frame(frame);
  if (!c.collecting) return;
  // The first polygon or line closes the record, so rectangles drawn later in the frame, such as
  // an overlay on a 3D scene, do not count towards the picture.
  if (opcode < 0x60) return evaluate();
  int x = 0, y = 0, w = 0, h = 0;
  // The classification comes last because it records addresses and may count debug matches.
  if (textured_rect(opcode, &x, &y, &w, &h) && !psx_ws_prim_is_tagged() && !psx_ws_prim_in_backdrop())
    coverage_rect(x, y, w, h);
}

void ws_backdrop_verdict(WsBackdropVerdict *out) {
  *out = s_bd.v;
  // Worked out at the time of the call, since freshness runs out as frames pass without a new
  // evaluation.
  out->fresh = ws_backdrop_verdict_fresh();
}

int ws_backdrop_verdict_fresh() {
  const uint32_t f = (uint32_t)psx_machine_frame();
  // The unsigned difference also rejects a verdict from a later frame number, which wraps to a
  // huge age.
  return s_bd.verdict_confirmed && s_bd.confirming_frame == s_bd.v.verdict_frame && f - s_bd.v.verdict_frame <= 6;
}

uint32_t ws_overhang_prev() { return s_bd.ovh_prev; }

void ws_backdrop_set_dbg_gate(int mode, uint32_t lo, uint32_t hi, uint32_t clut) {
  // Addresses get the same mask as the packet address they are compared with, and the palette is
  // cut to the 16 bits a packet holds.
  s_bd.dbg_mode = mode, s_bd.dbg_lo = lo & 0x1FFFFFFF, s_bd.dbg_hi = hi & 0x1FFFFFFF, s_bd.dbg_clut = clut & 0xFFFF;
}

void ws_backdrop_get_dbg_gate(WsDbgGate *out) {
  *out = {s_bd.dbg_mode, s_bd.dbg_lo, s_bd.dbg_hi, s_bd.dbg_clut, s_bd.latched_n, s_bd.latched_tagged};
}

uint32_t psx_ws_dbg_gate_frame_snapshot() {
  // Readers see the totals of a finished frame, never a count still growing.
  s_bd.latched_n = s_bd.match_n, s_bd.latched_tagged = s_bd.match_tagged;
  s_bd.match_n = s_bd.match_tagged = 0;
  return s_bd.latched_tagged;
}

void ws_backdrop_sources(uint32_t *lo, uint32_t *hi) {
  const bool now = s_bd.src_frame == (uint32_t)psx_machine_frame();
  *lo = now ? s_bd.src_lo : 0, *hi = now ? s_bd.src_hi : 0;
}

void ws_backdrop_set_stretch(int on, int pct, int thresh, int phase_mode) {
  // Starts from the current settings so that negative arguments, and fields not named here, keep
  // their values.
  GpuWidescreenSettings g = gpu_widescreen_settings();
  if (on >= 0) g.bd_stretch_on = on;
  if (pct >= 0) g.bd_stretch_pct = pct;
  if (thresh >= 0) g.bd_phase_thresh = thresh;
  if (phase_mode >= 0) g.bd_phase_mode = phase_mode;
  gpu_set_widescreen_settings(g);
}
// The frame number of the latest shaded polygon, 0 before any; it advances only while a widescreen
// mode is on.
uint32_t ws_last_3d_stamp() { return s_bd.last_3d; }

static int hook_prim_in_backdrop() { return psx_ws_prim_in_backdrop(); }
static int hook_prim_is_tagged() { return psx_ws_prim_is_tagged(); }

// Whether a drawing command could be acted on: otherwise every part of the gate returns
// at once, and leaving its slot empty spares the GPU the call per packet.
static bool gate_wanted() { return widescreen_mode() != 0 || ws_view_gate_wanted() || gpu_ws_census_on(); }

void ws_backdrop_rearm_gate() {
  const GpuWidescreenHooks &now = gpu_widescreen_hooks();
  // The classification slot doubles as the sign that these hooks are installed, so the wrapper's
  // address must be the one ws_backdrop_fill_hooks stores.
  if (now.prim_in_backdrop != hook_prim_in_backdrop) return;  // not installed (yet)
  void (*const want)(uint32_t) = gate_wanted() ? ws_backdrop_packet_gate : nullptr;
  if (now.packet_gate == want) return;
  // The record is installed as a whole, so it is copied first to keep the slots of other owners.
  GpuWidescreenHooks h = now;
  h.packet_gate = want;
  gpu_set_widescreen_hooks(&h);
}

void ws_backdrop_fill_hooks(GpuWidescreenHooks *h) {
  h->packet_gate = gate_wanted() ? ws_backdrop_packet_gate : nullptr;
  h->prim_in_backdrop = hook_prim_in_backdrop;
  h->prim_is_tagged = hook_prim_is_tagged;
}

void ws_backdrop_checkpoint_save() {
  const BackdropState &b = s_bd;
  // The values are matched by position, so their order must follow the members of
  // BackdropCheckpoint; a new member also needs a line in the restore.
  s_bd_ck = {b.phase_frame,  b.phase_over,        b.last_3d,          b.cov,       b.v,         b.verdict_seen,
             b.verdict_confirmed, b.confirming_frame, b.ovh_frame, b.ovh_count, b.ovh_prev, b.src_lo,
             b.src_hi,       b.src_frame};
}

void ws_backdrop_checkpoint_restore() {
  const BackdropCheckpoint &c = s_bd_ck;
  s_bd.phase_frame = c.phase_frame, s_bd.phase_over = c.phase_over, s_bd.last_3d = c.last_3d;
  s_bd.cov = c.cov;
  s_bd.v = c.v, s_bd.verdict_seen = c.verdict_seen, s_bd.verdict_confirmed = c.verdict_confirmed;
  s_bd.confirming_frame = c.confirming_frame;
  s_bd.ovh_frame = c.ovh_frame, s_bd.ovh_count = c.ovh_count, s_bd.ovh_prev = c.ovh_prev;
  s_bd.src_lo = c.src_lo, s_bd.src_hi = c.src_hi, s_bd.src_frame = c.src_frame;
}

void ws_backdrop_reset() {
  const int mode = s_bd.margin_mode, phase = s_bd.phase_backdrop, edges = s_bd.textured_edges;
  // The old events stay in the array, but with the sequence at 0 none of them counts as logged.
  s_bd.ring_seq = 0;
  s_bd.phase_frame = 0xFFFFFFFF;
  s_bd.phase_over = false;
  s_bd.last_3d = 0;
  s_bd.cov = Coverage{};
  s_bd.ovh_frame = 0xFFFFFFFF, s_bd.ovh_count = s_bd.ovh_prev = 0;
  clear_verdict();
  s_bd.margin_mode = mode, s_bd.phase_backdrop = phase, s_bd.textured_edges = edges;
  s_bd.match_n = s_bd.match_tagged = s_bd.latched_n = s_bd.latched_tagged = 0;
  // No longer matches the current frame, so ws_backdrop_sources reports 0, 0 until a packet is
  // classified.
  s_bd.src_frame = 0xFFFFFFFF;
  ws_backdrop_scan_reset();
}
