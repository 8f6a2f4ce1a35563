// Frame generation ("Smooth motion") by primitive replay, on the present path of the
// thread that draws: while it is on, the drawing goes through a recording table wrapped
// around the direct one (the GPU model's table, or the render thread's executor and a
// caller holding its context), so every guest frame's drawing commands are kept, split
// into frames where the drawing area moves (the guest flipped buffers). Each triangle
// carries the camera-space source of its vertices (from the GTE's frame-generation map;
// in render-thread mode it travels through the ring ahead of its triangle). When a new
// frame is shown, a run of n in-between pictures is planned (as many as the display's
// refreshes leave room for between two guest frames, within the time budget and the
// ceiling), and the newest frame is replayed for each with every vertex moved back
// towards where the same model vertex was in the frame shown before it, inside a scratch
// transaction; the pictures are presented one display refresh apart ahead of the real
// one. Paced, the real frame follows the last picture a step later: the emulation thread
// sleeps between them, the render thread holds the real frame (its swap, and a copy when
// more pictures come) and goes on with the next frame's commands while its tick shows
// the pictures and then the real frame. Owns the recorder, the frame history, the run,
// the held swap and the counters (under a lock: the debug server and tests read them
// from other threads).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/render_passes/fg_fit.h"
#include "runtime/render_passes/fg_plan.h"
#include "runtime/support/psx_switch.h"

namespace {

enum FgOp : uint8_t {
  OP_SEMI,
  OP_MASK,
  OP_TEXWIN,
  OP_MODULATION,
  OP_DITHER,
  OP_FILL,
  OP_FLAT_TRI,
  OP_GOURAUD_TRI,
  OP_TEX_TRI,
  OP_SHADED_TEX_TRI,
  OP_FLAT_RECT,
  OP_TEX_RECT,
  OP_TEX_RECT_SCALED,
  OP_LINE,
  OP_SHADED_LINE,
  OP_DRAW_OFFSET,
  OP_DRAW_AREA,
};

struct FgCmd {
  FgOp op;
  int32_t prim;  // the triangle's entry in the frame's primitives, -1 none
  int32_t a[19];
};

// The state setters' last values: a frame's replay starts from them.
struct FgDrawState {
  int32_t semi_on = 0, semi_mode = 0, mask_set = 0, mask_check = 0;
  uint32_t texwin = 0;
  int32_t mod[4] = {128, 128, 128, 0};
  int32_t dither = 0, off_x = 0, off_y = 0;
};

constexpr uint32_t kFrames = 4;
constexpr double kGenShare = 0.5;  // of a paced frame, the part its in-between pictures may use
constexpr size_t kMaxCommands = 1 << 16;

struct FgFrame {
  uint64_t id = 0;       // 0 = empty
  int32_t area[4] = {};  // the drawing area it began with
  FgDrawState start;
  std::vector<FgCmd> cmds;
  FgPrimList prims = {};  // grown by fg_prims_add, freed when frame generation goes off
  bool drawn = false;  // holds a drawing command (not only state)
  bool overflow = false;
  int wide_w = 0;  // the wide surfaces' width it began with (0 none)
};

struct FgState {
  int wanted = 0;
  const GrBackend *inner = nullptr;  // the direct table, set at the first wrap
  GrBackend table = {};
  FgDrawState cur;
  int32_t area[4] = {0, 0, 1023, 511};
  FgFrame frames[kFrames];  // frames[open] is being recorded
  uint32_t open = 0;
  uint64_t next_id = 1;
  uint64_t shown_id = 0;  // the frame of the last real present
  bool pending_valid = false;
  FgPrim pending = {};
  std::atomic<uint64_t> sources{0};  // camera sources received (read by the status report)
  int presenting = 0;
  std::atomic<uint64_t> pace_ns{0};  // the guest frame's period; 0 = unpaced (set per VBlank)
  std::atomic<double> refresh_hz{0.0};  // the display's refresh; 0 unknown (set per VBlank)
  // The run of in-between pictures of the frame last shown: shown pictures k of n, the
  // first swapped at t0, the others a step apart, the real frame a step after the last.
  // A wide run's pictures are its wide surface's rows (pw columns, the 4:3 picture at ox).
  struct Run {
    uint64_t base_id = 0, other_id = 0;
    int n = 0, k = 0;
    uint64_t t0 = 0, step_ns = 0, flip_ns = 0;
    int x = 0, y = 0, w = 0, h = 0, linear = 0, force_4_3 = 0;
    GLuint wide = 0;
    int pw = 0, ox = 0;
  } run;
  // The ceiling on pictures per real frame: a trip lowers it below the run that fell
  // behind, and it climbs back by one every two seconds.
  FgCeiling ceil = {};
  // Render thread: a copy of the held real frame's window picture, for pictures shown
  // while it is held, and the overlays of its present, shown on them.
  GLuint real_fbo = 0, real_tex = 0;
  int real_w = 0, real_h = 0;
  bool real_kept = false, real_covered = false;
  std::vector<uint32_t> ov_px[4];
  GlOverlaySet ov = {};
  // GPU time of the pictures: four time queries in flight, their CPU times beside them,
  // results taken when ready at the next plan (never waited for). ok: -1 not probed yet.
  struct Queries {
    GLuint q[4] = {};
    uint64_t cpu_ns[4] = {};
    double budget[4] = {};
    uint32_t head = 0, tail = 0;
    int ok = -1;
  } gq;
  uint64_t last_present_ns = 0;      // the last swap while generation is on
  uint64_t generated_swap_ns = 0;
  // Render thread: the real frame's swap is held (armed by its in-between picture, held
  // by the swap) until due.
  bool hold_armed = false, held = false;
  uint64_t bp_seen = 0;
  // When the next picture, or the held real frame after the last one, is due: a step
  // after the last one shown, keeping the cadence while they come on time (fg_next_due).
  uint64_t due_ns = 0;
  // A hold after a dynamic-resolution step (set by the frontend): no pictures until then.
  std::atomic<uint64_t> hold_until_ns{0};
  std::atomic<const char *> hold_reason{""};
  // The breaker: the guest late or the ring backed up right after pictures were shown
  // closes it for a back-off that doubles while trips repeat. The guest's lateness is
  // noted at its frame boundary and taken by the next picture.
  FgBreaker brk = {};
  FgPace pace = {};  // emulation thread
  std::atomic<int> late{0};
  FgCostEstimator cost = {};  // a picture's cost, paced runs only
  std::mutex mu;              // the counters and moves against their readers
  GlFgStats stats = {};
  std::vector<GlFgMove> moves;  // the last generated picture's moved vertices
  // Depth reprojection (the method chosen while the render thread is parked): the run's
  // two frames as the fit and the ID image see them, the fit between them, and whether
  // the run's pictures are reprojected.
  // Why the last new frame could not be paired (empty when it could), and the
  // producer's waits on the ring at the last present (render thread).
  const char *noplan_why = "";
  char size_why[128] = {};
  uint64_t waits_ns = 0;
  bool waits_seen = false;
  int method = 0;
  // Forced (the developer switch, read when frame generation is switched on): every
  // paired frame starts a run past the plan's checks, and the tick keeps its runs.
  bool forced = false;
  struct Reprojection {
    FgPrimList lists[2] = {};  // 0 the other frame, 1 the base, relative to their origins
    std::vector<RpDraw> draws[2];
    std::vector<FgVertPlace> verts;
    std::vector<float> px, py;
    FgCamFit fit = {};
    bool ready = false;
    const char *reject_why = "";
    double match_ms = 0.0;
  } rp;
};
FgState s_fg;

FgFrame &open_frame() { return s_fg.frames[s_fg.open]; }

void frame_start(FgFrame &f) {
  f.id = s_fg.next_id++;
  std::memcpy(f.area, s_fg.area, sizeof f.area);
  f.start = s_fg.cur;
  f.cmds.clear();
  fg_prims_reset(&f.prims);
  f.drawn = f.overflow = false;
  f.wide_w = g_wide_w;
}

// The drawing area moved: the open frame is finished and a new one begins there.
void frame_split() {
  if (open_frame().drawn) {
    s_fg.open = (s_fg.open + 1) % kFrames;
    std::lock_guard<std::mutex> lk(s_fg.mu);
    s_fg.stats.frames_recorded++;
  }
  frame_start(open_frame());
}

FgCmd &record(FgOp op, int32_t prim = -1) {
  FgFrame &f = open_frame();
  static FgCmd dropped;
  if (f.cmds.size() >= kMaxCommands) {
    f.overflow = true;
    return dropped;
  }
  f.cmds.push_back(FgCmd{op, prim, {}});
  f.drawn |= op >= OP_FILL && op <= OP_SHADED_LINE;
  return f.cmds.back();
}

// The pending camera source becomes the next triangle's primitive.
int32_t take_source(const int32_t *xy) {
  if (!s_fg.pending_valid) return -1;
  s_fg.pending_valid = false;
  FgPrim p = s_fg.pending;
  for (int i = 0; i < 3; i++) {
    if (p.screen_x[i] != (float)xy[2 * i] || p.screen_y[i] != (float)xy[2 * i + 1]) return -1;
  }
  FgFrame &f = open_frame();
  if (f.prims.count >= kMaxCommands) return -1;
  for (int i = 0; i < 4; i++) p.view_box[i] = (float)s_fg.area[i];  // the clip box it was drawn in
  // A list that cannot grow leaves the frame without its camera data: never replayed.
  if (!fg_prims_add(&f.prims, &p)) {
    f.overflow = true;
    return -1;
  }
  return (int32_t)f.prims.count - 1;
}

// ---- The recording table ----

void r_semi(int on, int mode) {
  s_fg.cur.semi_on = on, s_fg.cur.semi_mode = mode;
  FgCmd &c = record(OP_SEMI);
  c.a[0] = on, c.a[1] = mode;
  s_fg.inner->set_semi_transparency(on, mode);
}
void r_mask(int set, int check) {
  s_fg.cur.mask_set = set, s_fg.cur.mask_check = check;
  FgCmd &c = record(OP_MASK);
  c.a[0] = set, c.a[1] = check;
  s_fg.inner->set_mask_bits(set, check);
}
void r_texwin(uint32_t w) {
  s_fg.cur.texwin = w;
  record(OP_TEXWIN).a[0] = (int32_t)w;
  s_fg.inner->set_texture_window(w);
}
void r_mod(int r, int g, int b, int raw) {
  const int32_t m[4] = {r, g, b, raw};
  std::memcpy(s_fg.cur.mod, m, sizeof m);
  std::memcpy(record(OP_MODULATION).a, m, sizeof m);
  s_fg.inner->set_color_modulation(r, g, b, raw);
}
void r_dither(int on) {
  s_fg.cur.dither = on;
  record(OP_DITHER).a[0] = on;
  if (s_fg.inner->set_dither) s_fg.inner->set_dither(on);
}
void r_fill(int x, int y, int w, int h, uint16_t c) {
  const int32_t a[5] = {x, y, w, h, c};
  std::memcpy(record(OP_FILL).a, a, sizeof a);
  s_fg.inner->fill_rect(x, y, w, h, c);
}
void r_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
  const int32_t a[7] = {x0, y0, x1, y1, x2, y2, c};
  std::memcpy(record(OP_FLAT_TRI, take_source(a)).a, a, sizeof a);
  s_fg.inner->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void r_gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
  const int32_t a[9] = {x0, y0, x1, y1, x2, y2, c0, c1, c2};
  std::memcpy(record(OP_GOURAUD_TRI, take_source(a)).a, a, sizeof a);
  s_fg.inner->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void r_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
               int clut_x, int clut_y, int page) {
  const int32_t a[15] = {x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, clut_x, clut_y, page};
  std::memcpy(record(OP_TEX_TRI, take_source(a)).a, a, sizeof a);
  s_fg.inner->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
}
void r_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2,
                      int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y, int page, int raw) {
  const int32_t a[19] = {x0, y0, x1,     y1,     x2,   y2,          u0,          v0,          u1, v1,
                         u2, v2, clut_x, clut_y, page, (int32_t)c0, (int32_t)c1, (int32_t)c2, raw};
  std::memcpy(record(OP_SHADED_TEX_TRI, take_source(a)).a, a, sizeof a);
  s_fg.inner->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                            page, raw);
}
void r_flat_rect(int x, int y, int w, int h, uint16_t c) {
  const int32_t a[5] = {x, y, w, h, c};
  std::memcpy(record(OP_FLAT_RECT).a, a, sizeof a);
  s_fg.inner->draw_flat_rect(x, y, w, h, c);
}
void r_tex_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page) {
  const int32_t a[9] = {x, y, w, h, u, v, clut_x, clut_y, page};
  std::memcpy(record(OP_TEX_RECT).a, a, sizeof a);
  s_fg.inner->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
}
void r_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page) {
  const int32_t a[11] = {x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page};
  std::memcpy(record(OP_TEX_RECT_SCALED).a, a, sizeof a);
  s_fg.inner->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}
void r_line(int x0, int y0, int x1, int y1, uint16_t c) {
  const int32_t a[5] = {x0, y0, x1, y1, c};
  std::memcpy(record(OP_LINE).a, a, sizeof a);
  s_fg.inner->draw_line(x0, y0, x1, y1, c);
}
void r_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  const int32_t a[6] = {x0, y0, x1, y1, c0, c1};
  std::memcpy(record(OP_SHADED_LINE).a, a, sizeof a);
  s_fg.inner->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
// A drawing area apart from the open frame's is the guest drawing its next frame into
// the other buffer; one overlapping it is clipping within the frame. An empty area is
// the half-set step between the two corner commands.
void r_draw_area(int l, int t, int r, int b) {
  const int32_t a[4] = {l, t, r, b};
  const int32_t *f = open_frame().area;
  std::memcpy(s_fg.area, a, sizeof a);
  if (l <= r && t <= b && (!open_frame().drawn || l > f[2] || r < f[0] || t > f[3] || b < f[1]))
    frame_split();
  else
    std::memcpy(record(OP_DRAW_AREA).a, a, sizeof a);
  s_fg.inner->set_draw_area(l, t, r, b);
}
void r_draw_offset(int x, int y) {
  s_fg.cur.off_x = x, s_fg.cur.off_y = y;
  FgCmd &c = record(OP_DRAW_OFFSET);
  c.a[0] = x, c.a[1] = y;
  s_fg.inner->set_draw_offset(x, y);
}

// ---- Replay ----

void apply_state(const GrBackend &b, const FgDrawState &st) {
  b.set_semi_transparency(st.semi_on, st.semi_mode);
  b.set_mask_bits(st.mask_set, st.mask_check);
  b.set_texture_window(st.texwin);
  b.set_color_modulation(st.mod[0], st.mod[1], st.mod[2], st.mod[3]);
  if (b.set_dither) b.set_dither(st.dither);
  b.set_draw_offset(st.off_x, st.off_y);
}

struct CameraVertex {
  float x, y, z, h, sx, sy;
};

// Where vertex i of prim is at time t (0 the point o, 1 where it was recorded) along the
// camera-space path from o to its own position, projected as the GTE would; false when
// it passes behind the near plane there.
bool path_vertex(const FgPrim &p, int i, const float o[3], float t, float *x, float *y) {
  const float zb = p.camera[i][2], z = o[2] + (zb - o[2]) * t;
  if (zb < 1.0f || z < 1.0f) return false;
  const float xm = o[0] + (p.camera[i][0] - o[0]) * t, ym = o[1] + (p.camera[i][1] - o[1]) * t;
  const float d = p.projection_h[i];
  const float dx = d * (xm / z - p.camera[i][0] / zb), dy = d * (ym / z - p.camera[i][1] / zb);
  // A vertex that would leap across the screen between two frames is not the same one.
  if (!(std::fabs(dx) <= 1024.0f && std::fabs(dy) <= 1024.0f)) return false;
  *x = p.screen_x[i] + dx, *y = p.screen_y[i] + dy;
  return true;
}

// Where vertex i of prim is at time t (0 the other frame, 1 the base): its model vertex
// moved along the camera-space path; false when the other frame does not have it.
bool moved_vertex(const FgPrim &p, int i, const std::unordered_map<uint32_t, CameraVertex> &other, float t, float *x,
                  float *y) {
  if (!p.vertex_source[i]) return false;
  const auto it = other.find(p.vertex_source[i]);
  if (it == other.end()) return false;
  const float o[3] = {it->second.x, it->second.y, it->second.z};
  return path_vertex(p, i, o, t, x, y);
}

// After a reprojection only what moves by itself is drawn again over the warped picture:
// the fit's placement of the base frame, its moving-2D flags and their interpolated
// positions (relative to the display origin; none when hx is null).
struct ObjectsOnly {
  const FgCamFit *fit;
  const FgVertPlace *verts;
  const uint8_t *needle;
  const float *hx, *hy;
};

// Where an objects-only replay draws triangle prim of base (false: not at all). A
// triangle of a view is considered only once a camera-placed one of that view came
// before it (the warped background is under it); then only small textured triangles
// that move apart from the camera are drawn, each vertex along its own camera-space path
// from where the fit paired it in the other frame.
bool object_place(const ObjectsOnly &o, const FgFrame &base, const FgCmd &c, float t, uint32_t *views, float x[3],
                  float y[3]) {
  if (c.prim < 0) return false;
  const uint32_t i = (uint32_t)c.prim;
  const FgPrim &p = base.prims.items[i];
  if (o.needle[i] && o.hx) {
    for (int k = 0; k < 3; k++)
      x[k] = o.hx[3 * i + k] + (float)base.area[0], y[k] = o.hy[3 * i + k] + (float)base.area[1];
    return true;
  }
  const FgVertPlace *e = o.verts + 3 * i;
  int v = 4;
  for (int k = 0; k < 3; k++)
    if (e[k].view >= 0) {
      v = std::min<int>(e[k].view, 4);
      break;
    }
  if (!(*views & (1u << v))) {
    if (e[0].kind == FG_PLACE_CAMERA || e[1].kind == FG_PLACE_CAMERA || e[2].kind == FG_PLACE_CAMERA)
      *views |= 1u << v;
    return false;
  }
  if (c.op != OP_TEX_TRI && c.op != OP_SHADED_TEX_TRI) return false;
  const float w = (float)(std::max({c.a[0], c.a[2], c.a[4]}) - std::min({c.a[0], c.a[2], c.a[4]}));
  const float h = (float)(std::max({c.a[1], c.a[3], c.a[5]}) - std::min({c.a[1], c.a[3], c.a[5]}));
  if (w > 96 || h > 64 || !fg_prim_moves_alone(o.fit, o.verts, base.prims.items, i)) return false;
  for (int k = 0; k < 3; k++)
    if (!path_vertex(p, k, e[k].position, t, &x[k], &y[k])) return false;
  return true;
}

// The base frame's commands drawn again at t, its triangles moved: all of it, or with
// objects given only the triangles that move by themselves (no fills, rectangles or
// lines: the warped picture holds them).
void replay(const FgFrame &base, const FgFrame &other, float t, const ObjectsOnly *objects) {
  const GrBackend &b = *s_fg.inner;
  std::unordered_map<uint32_t, CameraVertex> seen;
  if (!objects)
    for (const FgPrim &p : std::span<const FgPrim>(other.prims.items, other.prims.count))
      for (int i = 0; i < 3; i++)
        if (p.vertex_source[i])
          seen[p.vertex_source[i]] = {p.camera[i][0],
                                      p.camera[i][1],
                                      p.camera[i][2],
                                      p.projection_h[i],
                                      p.screen_x[i] - (float)other.area[0],
                                      p.screen_y[i] - (float)other.area[1]};
  s_fg.moves.clear();
  s_fg.stats.last_triangles = s_fg.stats.last_sourced = 0;
  b.set_draw_area(base.area[0], base.area[1], base.area[2], base.area[3]);
  apply_state(b, base.start);
  bool drew = false;
  uint32_t views = 0;  // objects only: the views a camera-placed triangle has begun
  for (const FgCmd &c : base.cmds) {
    int32_t a[19];
    std::memcpy(a, c.a, sizeof a);
    if (objects && (c.op == OP_FILL || (c.op >= OP_FLAT_RECT && c.op <= OP_SHADED_LINE))) continue;
    if (c.op >= OP_FLAT_TRI && c.op <= OP_SHADED_TEX_TRI) {
      float px[3], py[3];
      if (objects) {
        if (!object_place(*objects, base, c, t, &views, px, py)) continue;
        const FgPrim &p = base.prims.items[c.prim];
        for (int k = 0; k < 3; k++) {
          float ox = p.screen_x[k], oy = p.screen_y[k];
          if (!objects->needle[c.prim]) path_vertex(p, k, objects->verts[3 * c.prim + k].position, 0.0f, &ox, &oy);
          s_fg.moves.push_back(GlFgMove{p.vertex_source[k], ox - (float)base.area[0], oy - (float)base.area[1],
                                        p.screen_x[k] - (float)base.area[0], p.screen_y[k] - (float)base.area[1],
                                        px[k] - (float)base.area[0], py[k] - (float)base.area[1]});
        }
        s_fg.stats.object_triangles++;
      }
      s_fg.stats.last_triangles++;
      if (c.prim >= 0) {
        const uint32_t *v = base.prims.items[c.prim].vertex_source;
        s_fg.stats.last_sourced += (v[0] | v[1] | v[2]) != 0;
      }
      bool precise = false;
      int32_t fx[6];
      for (int i = 0; i < 3; i++) {
        float x = (float)a[2 * i], y = (float)a[2 * i + 1];
        if (objects) {
          x = px[i], y = py[i];
        } else if (c.prim >= 0) {
          const FgPrim &p = base.prims.items[c.prim];
          float mx, my;
          if (moved_vertex(p, i, seen, t, &mx, &my)) {
            const auto o = seen.find(p.vertex_source[i]);
            s_fg.moves.push_back(GlFgMove{p.vertex_source[i], o->second.sx, o->second.sy,
                                          p.screen_x[i] - (float)base.area[0], p.screen_y[i] - (float)base.area[1],
                                          mx - (float)base.area[0], my - (float)base.area[1]});
            x = mx, y = my;
          }
        }
        a[2 * i] = (int32_t)std::floor(x + 0.5f), a[2 * i + 1] = (int32_t)std::floor(y + 0.5f);
        fx[2 * i] = (int32_t)std::lrint(x * 65536.0f), fx[2 * i + 1] = (int32_t)std::lrint(y * 65536.0f);
        precise |= x != (float)a[2 * i] || y != (float)a[2 * i + 1];
      }
      // A position between pixels is drawn where it lies, as precise geometry draws.
      if (b.set_precise_triangle) b.set_precise_triangle(precise ? 1 : 0, fx[0], fx[1], fx[2], fx[3], fx[4], fx[5]);
      drew = true;
    }
    switch (c.op) {
      case OP_SEMI: b.set_semi_transparency(a[0], a[1]); break;
      case OP_MASK: b.set_mask_bits(a[0], a[1]); break;
      case OP_TEXWIN: b.set_texture_window((uint32_t)a[0]); break;
      case OP_MODULATION: b.set_color_modulation(a[0], a[1], a[2], a[3]); break;
      case OP_DITHER:
        if (b.set_dither) b.set_dither(a[0]);
        break;
      // A leading fill is the clear the prefilled real picture already holds.
      case OP_FILL:
        if (drew) b.fill_rect(a[0], a[1], a[2], a[3], (uint16_t)a[4]);
        break;
      case OP_FLAT_TRI: b.draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], (uint16_t)a[6]); break;
      case OP_GOURAUD_TRI:
        b.draw_gouraud_triangle(a[0], a[1], (uint16_t)a[6], a[2], a[3], (uint16_t)a[7], a[4], a[5], (uint16_t)a[8]);
        break;
      case OP_TEX_TRI:
        b.draw_textured_triangle(a[0], a[1], a[6], a[7], a[2], a[3], a[8], a[9], a[4], a[5], a[10], a[11], a[12], a[13],
                                 a[14]);
        break;
      case OP_SHADED_TEX_TRI:
        b.draw_shaded_textured_triangle(a[0], a[1], a[6], a[7], (uint32_t)a[15], a[2], a[3], a[8], a[9],
                                        (uint32_t)a[16], a[4], a[5], a[10], a[11], (uint32_t)a[17], a[12], a[13], a[14],
                                        a[18]);
        break;
      case OP_FLAT_RECT:
        drew = true;
        b.draw_flat_rect(a[0], a[1], a[2], a[3], (uint16_t)a[4]);
        break;
      case OP_TEX_RECT:
        drew = true;
        b.draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        break;
      case OP_TEX_RECT_SCALED:
        drew = true;
        b.draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
        break;
      case OP_LINE:
        drew = true;
        b.draw_line(a[0], a[1], a[2], a[3], (uint16_t)a[4]);
        break;
      case OP_SHADED_LINE:
        drew = true;
        b.draw_shaded_line(a[0], a[1], (uint16_t)a[4], a[2], a[3], (uint16_t)a[5]);
        break;
      case OP_DRAW_OFFSET: b.set_draw_offset(a[0], a[1]); break;
      case OP_DRAW_AREA: b.set_draw_area(a[0], a[1], a[2], a[3]); break;
    }
    if (b.set_precise_triangle) b.set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  }
  // The live drawing goes on from the state the guest set last.
  b.set_draw_area(s_fg.area[0], s_fg.area[1], s_fg.area[2], s_fg.area[3]);
  apply_state(b, s_fg.cur);
}

// The newest finished frame when it was drawn where (x, y, w, h) is shown: the frame on
// screen. A guest that has not begun its next frame yet still draws into the one shown,
// and an older frame of that buffer is not what the screen holds.
const FgFrame *frame_shown_at(int x, int y, int w, int h) {
  const FgFrame *best = nullptr;
  for (uint32_t i = 0; i < kFrames; i++) {
    const FgFrame &f = s_fg.frames[i];
    if (i == s_fg.open || !f.id || !f.drawn) continue;
    if (!best || f.id > best->id) best = &f;
  }
  if (!best || best->overflow) return nullptr;
  const int32_t *a = best->area;
  return a[0] > x + w - 1 || a[2] < x || a[1] > y + h - 1 || a[3] < y ? nullptr : best;
}

// Whether the newest finished frame lost commands (its list is not the whole frame).
bool newest_overflowed() {
  const FgFrame *best = nullptr;
  for (uint32_t i = 0; i < kFrames; i++) {
    const FgFrame &f = s_fg.frames[i];
    if (i != s_fg.open && f.id && f.drawn && (!best || f.id > best->id)) best = &f;
  }
  return best && best->overflow;
}

const FgFrame *frame_by_id(uint64_t id) {
  for (const FgFrame &f : s_fg.frames)
    if (id && f.id == id) return &f;
  return nullptr;
}

// Whether an in-between picture was shown in the last half second: only then can the
// guest's or the ring's trouble be the pictures'.
bool recent_picture() { return s_fg.generated_swap_ns && plat_monotonic_ns() - s_fg.generated_swap_ns < 500000000ull; }

// Under the counters' lock. A trip closes the breaker and lowers the ceiling below the
// run it happened in or after (n pictures).
void trip(const char *reason, int n) {
  const double now = (double)plat_monotonic_ns() / 1e9;
  fg_breaker_trip(&s_fg.brk, now, reason);
  fg_ceiling_trip(&s_fg.ceil, n, now);
  (reason[0] == 'g' ? s_fg.stats.trips_late : s_fg.stats.trips_backed_up)++;
}

// The breaker's back-offs follow the method: reprojection is cheap to retry.
void breaker_setup() {
  if (s_fg.method == 1)
    fg_breaker_init(&s_fg.brk, 0.1, 1.0, 1.0);
  else
    fg_breaker_init(&s_fg.brk, 0.5, 8.0, 2.0);
}

// How many pictures the run of a new frame gets. Unpaced there is no interval to share:
// one. Paced, as many as the display refreshes between two guest frames leave room for
// (an unknown refresh counts as twice the guest's rate), within the part of the frame the
// pictures may use at their estimated cost (the estimator lets one through now and then
// to measure again), and never above the ceiling.
int plan_run(uint64_t pace_ns, double refresh) {
  if (!pace_ns) {
    s_fg.stats.slots = 2;
    return 1;
  }
  const double interval = (double)pace_ns / 1e9, now = (double)plat_monotonic_ns() / 1e9;
  s_fg.stats.slots = refresh > 0.0 ? fg_slots(interval, refresh) : 2;
  const double rate = refresh > 0.0 ? fg_plan_hz(interval, refresh) : 2.0 / interval;
  const double budget = interval * kGenShare;
  s_fg.stats.ceiling = fg_ceiling_get(&s_fg.ceil, now);
  return fg_plan(interval, rate, 0.0, fg_cost_estimate(&s_fg.cost, now, budget), kGenShare, s_fg.stats.ceiling);
}

// A picture's GPU time query, unless the real frame's timing runs one (they do not nest)
// or four are still in flight.
bool query_begin() {
  FgState::Queries &g = s_fg.gq;
  if (g.ok < 0) {
    g.ok = gl.GenQueries && gl.DeleteQueries && gl.BeginQuery && gl.EndQuery && gl.GetQueryObjectui64v &&
           gl.GetQueryObjectiv;
    if (g.ok) gl.GenQueries(4, g.q);
  }
  if (g.ok != 1 || g.head - g.tail > 3 || gl_rth_cost_query_running()) return false;
  gl.BeginQuery(GL_TIME_ELAPSED, g.q[g.head & 3]);
  return true;
}

void query_end(uint64_t cpu_ns, double budget) {
  FgState::Queries &g = s_fg.gq;
  gl.EndQuery(GL_TIME_ELAPSED);
  g.cpu_ns[g.head & 3] = cpu_ns, g.budget[g.head & 3] = budget;
  g.head++;
}

// The finished queries' times into the cost estimate (paced pictures: a budget above 0)
// and the status, oldest first; a budget below 0 was no picture. Under the lock.
void queries_collect() {
  FgState::Queries &g = s_fg.gq;
  while (g.ok == 1 && g.tail != g.head) {
    const GLuint q = g.q[g.tail & 3];
    GLint ready = 0;
    gl.GetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return;
    GLuint64 gpu = 0;
    gl.GetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
    const uint64_t cpu = g.cpu_ns[g.tail & 3];
    const double budget = g.budget[g.tail & 3];
    g.tail++;
    if (budget < 0.0) continue;
    if (budget > 0.0) fg_cost_add(&s_fg.cost, (double)std::max<uint64_t>(gpu, cpu) / 1e9, budget);
    s_fg.stats.gen_cpu_ms = (double)cpu / 1e6, s_fg.stats.gen_gpu_ms = (double)gpu / 1e6;
    s_fg.stats.gpu_measured++;
    s_fg.stats.cost_ns += std::max<uint64_t>(gpu, cpu);
  }
}

void queries_forget() {
  FgState::Queries &g = s_fg.gq;
  if (g.ok == 1 && g_gl.ctx) gl.DeleteQueries(4, g.q);
  g = FgState::Queries{};
}

// A frame as the fit and the ID image see it (side 0 the other frame, 1 the base): its
// primitives and draws relative to its origin, keyed by the clip box each was drawn in.
void reprojection_frame(const FgFrame &f, int side) {
  FgState::Reprojection &rp = s_fg.rp;
  const float ox = (float)f.area[0], oy = (float)f.area[1];
  FgPrimList &prims = rp.lists[side];
  fg_prims_reset(&prims);
  for (uint32_t n = 0; n < f.prims.count; n++) {
    FgPrim p = f.prims.items[n];
    const int32_t box[4] = {(int32_t)(p.view_box[0] - ox), (int32_t)(p.view_box[1] - oy),
                            (int32_t)(p.view_box[2] - ox), (int32_t)(p.view_box[3] - oy)};
    uint32_t words[4];
    std::memcpy(words, box, sizeof words);
    p.view_key = fg_hash(0x811C9DC5u, words, 4);
    p.match_key = fg_hash(p.match_key, words, 4);
    for (int i = 0; i < 4; i++) p.view_box[i] = (float)box[i];
    for (int k = 0; k < 3; k++) p.screen_x[k] -= ox, p.screen_y[k] -= oy;
    if (!fg_prims_add(&prims, &p)) break;  // out of memory: the fit sees the frame in part
  }
  std::vector<RpDraw> &draws = rp.draws[side];
  draws.clear();
  for (const FgCmd &c : f.cmds) {
    RpDraw d = {c.prim, 0, {}, {}};
    if (c.op >= OP_FLAT_TRI && c.op <= OP_SHADED_TEX_TRI) {
      for (int k = 0; k < 3; k++) d.x[k] = (float)c.a[2 * k] - ox, d.y[k] = (float)c.a[2 * k + 1] - oy;
    } else if (c.op >= OP_FLAT_RECT && c.op <= OP_TEX_RECT_SCALED) {
      d.prim = -1, d.rect = 1;
      d.x[0] = (float)c.a[0] - ox, d.y[0] = (float)c.a[1] - oy;
      d.x[1] = d.x[0] + (float)c.a[2], d.y[1] = d.y[0] + (float)c.a[3];
    } else {
      continue;
    }
    draws.push_back(d);
  }
}

// With depth reprojection, at the run's start: the real picture is kept (the next run's
// previous picture too; a wide run's rows of its wide surface), and the camera fit is
// made from the frame before to the new one; a fit whose first picture would pull
// geometry through the near plane is rejected. A rejected fit leaves the run to the
// replay. On a wide surface a view across the whole 4:3 picture reaches its wide edges.
void reprojection_prepare(const FgFrame &base, const FgFrame &other) {
  FgState::Reprojection &rp = s_fg.rp;
  const FgState::Run &r = s_fg.run;
  rp.ready = false;
  const bool stored = r.wide ? gl_fg_rp_store(base.id, r.wide, 0, r.y, r.pw, r.h) != 0
                             : gl_fg_rp_store(base.id, g_gl.hr_fbo, r.x, r.y, r.w, r.h) != 0;
  const uint64_t t0 = plat_monotonic_ns();
  reprojection_frame(other, 0);
  reprojection_frame(base, 1);
  const FgPrimList &b = rp.lists[1];
  rp.verts.resize(3 * (size_t)b.count + 3);
  FgCamParams p;
  fg_cam_defaults(&p);
  p.min_inlier_share = 0.3f, p.accept_partial = 1, p.mode = 1;
  int ok = fg_cam_fit(&rp.lists[0], &b, &p, &rp.fit, rp.verts.data());
  for (uint32_t v = 0; r.wide && v < rp.fit.view_count; v++) {
    float *box = rp.fit.views[v].view_box;
    if (box[0] <= 0 && box[2] >= (float)(r.w - 1)) box[0] -= (float)r.ox, box[2] += (float)(r.pw - r.w - r.ox);
  }
  if (ok) {
    rp.px.resize(3 * (size_t)b.count + 3), rp.py.resize(3 * (size_t)b.count + 3);
    fg_cam_place(&b, &rp.fit, rp.verts.data(), 1.0 / (s_fg.run.n + 1), rp.px.data(), rp.py.data(), nullptr);
    if (rp.fit.clamped) rp.fit.verdict = 0, rp.fit.reason = "camera passes through geometry", ok = 0;
  }
  // A fit passes when its failing views are all small; with no view fitted at all the
  // warp would move nothing, and the replay moves the vertices it can pair instead.
  bool fitted = false;
  for (uint32_t v = 0; v < rp.fit.view_count; v++) fitted |= rp.fit.views[v].verdict != 0;
  if (ok && !fitted) rp.fit.verdict = 0, rp.fit.reason = rp.fit.views[0].reason, ok = 0;
  rp.match_ms = (double)(plat_monotonic_ns() - t0) / 1e6;
  if (!ok) {
    s_fg.stats.fits_rejected++;
    rp.reject_why = rp.fit.reason ? rp.fit.reason : "";
    return;
  }
  rp.ready = stored;
}

// The run's picture at t by depth reprojection, 0 when it could not be made.
int reproject_picture(const FgFrame &base, const FgFrame &other, double t, GLuint *tex, int *scale) {
  FgState::Reprojection &rp = s_fg.rp;
  const FgState::Run &r = s_fg.run;
  if (s_fg.method != 1 || !rp.ready) return 0;
  // A wide run's surface may have gone (the wide width changed) since it began.
  GLuint fbo = 0, wide_tex = 0;
  int made_at = 0;
  if (r.wide && (!gl_wide_present_source(r.x, &fbo, &wide_tex, &made_at) || fbo != r.wide || r.pw != g_wide_w))
    return 0;
  // What the render thread batched of the next frame meanwhile goes first.
  gl_flush_batches(GL_SITE_PRESENT);
  const RpFrame fb = {base.id, &rp.lists[1], rp.draws[1].data(), (uint32_t)rp.draws[1].size(), r.ox};
  const RpFrame fo = {other.id, &rp.lists[0], rp.draws[0].data(), (uint32_t)rp.draws[0].size(), r.ox};
  if (!gl_fg_reproject(&fb, &fo, &rp.fit, rp.verts.data(), t, r.pw, r.h, tex, scale)) return 0;
  s_fg.moves.clear();
  // The borders the camera motion uncovers, and what moves by itself, over the warp.
  float margins[16];
  fg_cam_place(&rp.lists[1], &rp.fit, rp.verts.data(), t, rp.px.data(), rp.py.data(), margins);
  uint32_t flagged = 0;
  const uint8_t *needle = gl_fg_rp_needle(&flagged);
  const bool hud = flagged == rp.lists[1].count;
  bool objects = false;
  for (uint32_t i = 0; i < rp.lists[1].count && !objects; i++)
    objects = (hud && needle[i]) || fg_prim_moves_alone(&rp.fit, rp.verts.data(), rp.lists[1].items, i);
  if (!objects || !gl_pass_scratch_begin(r.x, r.y, r.w, r.h, r.wide)) {
    gl_fg_rp_fill_edges(&rp.fit, margins, 0, 0, 0);
    return 1;
  }
  // The objects are drawn over the warped picture where it is shown: the display area, or
  // with the wide pass into the rows of the base frame's wide surface as well.
  const int S = *scale;
  const GLuint into = r.wide ? r.wide : g_gl.hr_fbo;
  const int into_x = r.wide ? 0 : r.x * S;
  gl_fg_rp_copy_to(into, into_x, r.y * S);
  const GLuint target_was = gl_wide_current();
  const int base_was = gl_wide_current_base();
  if (r.wide) glb_wide_set_target(r.x);
  const std::vector<uint8_t> none(hud ? 0 : rp.lists[1].count, 0);
  if (hud) fg_hud_lerp(&rp.lists[1], &rp.lists[0], 1.0 - t, rp.px.data(), rp.py.data(), 24.0f);
  const ObjectsOnly only = {&rp.fit, rp.verts.data(), hud ? needle : none.data(), hud ? rp.px.data() : nullptr,
                            hud ? rp.py.data() : nullptr};
  replay(base, other, (float)t, &only);
  gl_flush_batches(GL_SITE_PRESENT);
  if (r.wide) {
    hiw_flush_queue();  // queued wide draws land now, in the surface being kept
    gl_wide_target_restore(target_was, base_was);
  }
  gl_fg_rp_fill_edges(&rp.fit, margins, into, into_x, r.y * S);
  s_fg.stats.objects_replayed++;
  return gl_pass_scratch_end(tex, scale);
}

// The reprojection's images go; its counters stay, kept under the lock their readers take.
void free_reprojection() {
  std::lock_guard<std::mutex> lk(s_fg.mu);
  gl_fg_rp_free();
}

// The run's next picture, at its share of the way from the frame before to the new one
// (k steps of the guest frame's interval; unpaced, evenly between the two). Under the
// counters' lock. A frame of the run that is gone (the history moved on) ends the run.
int picture(GLuint *tex, int *scale) {
  FgState::Run &r = s_fg.run;
  const FgFrame *base = frame_by_id(r.base_id), *other = frame_by_id(r.other_id);
  if (r.k >= r.n || !base || !other) {
    r.n = r.k;
    return 0;
  }
  // A picture that would fall in the last 1.5 % of the real frame's interval (a late
  // tick) is not made: the run ends and the real frame comes next. A picture's phase is
  // the one planned for its refresh, so each shows the motion of the refresh it fills.
  const uint64_t now = plat_monotonic_ns();
  if (r.flip_ns && fg_clock_phase(now > r.t0 ? now - r.t0 : 0, r.step_ns, r.flip_ns) <= 0.0) {
    r.n = r.k;
    return 0;
  }
  r.k++;
  const bool timed = query_begin();
  const double t = r.flip_ns ? std::min((double)r.k * (double)r.step_ns / (double)r.flip_ns, 1.0)
                             : (double)r.k / (double)(r.n + 1);
  const uint64_t t0 = plat_monotonic_ns();
  int kept = reproject_picture(*base, *other, t, tex, scale);
  // The replay draws the 4:3 picture alone: a wide picture that cannot be warped is none.
  if (!kept && r.wide) {
    if (timed) query_end(0, -1.0);
    s_fg.stats.refused++;
    s_fg.stats.refused_wide++;
    return 0;
  }
  if (!kept) {
    if (!gl_pass_scratch_begin(r.x, r.y, r.w, r.h)) {
      if (timed) query_end(0, -1.0);
      s_fg.stats.refused++;
      return 0;
    }
    replay(*base, *other, (float)t, nullptr);
    kept = gl_pass_scratch_end(tex, scale);
  }
  const uint64_t spent = plat_monotonic_ns() - t0;
  const double budget = (double)r.flip_ns / 1e9 * kGenShare;
  if (timed) query_end(spent, !kept ? -1.0 : r.flip_ns ? budget : 0.0);
  if (!kept) {
    s_fg.stats.refused++;
    return 0;
  }
  s_fg.stats.generate_ns += spent;
  // A timed picture's cost is the larger of its CPU and GPU time, taken when ready.
  if (r.flip_ns && !timed) fg_cost_add(&s_fg.cost, (double)spent / 1e9, budget);
  if (!timed) s_fg.stats.cost_ns += spent;
  s_fg.stats.generated++;
  s_fg.stats.moved_vertices = s_fg.moves.size();
  return 1;
}

// A new frame shown at (x, y, w, h): plans its run and draws the first picture of it
// and the frame shown before. The same frame again is nothing new to move towards; a new
// frame in the same buffer (the present between was dropped, or the game draws into one
// buffer) is.
int generate(int x, int y, int w, int h, int linear, int force_4_3, int wide, GLuint *tex, int *scale) {
  std::lock_guard<std::mutex> lk(s_fg.mu);
  const int last_n = s_fg.stats.last_n;  // the run a trip now comes after
  s_fg.run.n = s_fg.run.k = 0;
  s_fg.stats.last_n = 0;
  queries_collect();
  const FgFrame *base = frame_shown_at(x, y, w, h);
  if (!base) {
    s_fg.noplan_why = newest_overflowed() ? "newer list invalid" : "newer list is another buffer";
    return 0;
  }
  if (base->id == s_fg.shown_id) {
    s_fg.stats.dups++;
    return 0;
  }
  s_fg.stats.flips++;
  const FgFrame *other = frame_by_id(s_fg.shown_id);
  s_fg.shown_id = base->id;
  if (!other || other->id > base->id || other->overflow) {
    s_fg.stats.unpaired++;
    s_fg.noplan_why = "older list invalid";
    return 0;
  }
  const int ow = other->area[2] - other->area[0] + 1, oh = other->area[3] - other->area[1] + 1;
  const int bw = base->area[2] - base->area[0] + 1, bh = base->area[3] - base->area[1] + 1;
  if (ow != bw || oh != bh) {
    s_fg.stats.unpaired++;
    std::snprintf(s_fg.size_why, sizeof s_fg.size_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", ow, oh,
                  other->area[0], other->area[1], bw, bh, base->area[0], base->area[1]);
    s_fg.noplan_why = s_fg.size_why;
    return 0;
  }
  if (other->wide_w != base->wide_w) {
    s_fg.stats.unpaired++;
    s_fg.noplan_why = "wide width changed";
    return 0;
  }
  s_fg.noplan_why = "";
  // Pictures that made the guest late or backed the ring up wait for the breaker.
  const double now_s = (double)plat_monotonic_ns() / 1e9;
  const bool recent = recent_picture();
  if (s_fg.late.exchange(0)) {
    if (recent)
      trip("guest late", last_n);
    else
      s_fg.stats.ignored_late++;
  }
  const uint64_t pace_ns = s_fg.pace_ns.load(std::memory_order_relaxed);
  // On the render thread of a paced guest: a present let through while two more frames
  // wait behind it is stale (the stale rule drops every other one), and the producer's
  // waits on the ring growing by more than a quarter of a guest frame since the last
  // present is the ring backing up. Either, right after pictures were shown, is theirs
  // to answer for. Unpaced, nothing can fall behind: the guest runs as fast as it may.
  bool stale = false;
  if (rt_on_render_thread() && pace_ns) {
    stale = rt_frames_ahead() >= 2;
    RtStats rs;
    rt_get_stats(&rs);
    const uint64_t waits = rs.frame_wait_ns + rs.full_wait_ns;
    const double delta = s_fg.waits_seen ? (double)(waits - s_fg.waits_ns) / 1e9 : 0.0;
    s_fg.waits_ns = waits, s_fg.waits_seen = true;
    const double limit = 0.25 * (pace_ns ? (double)pace_ns / 1e9 : 1.0 / 59.94);
    if (delta > limit && recent)
      trip("queue backed up", last_n);
    else if (delta > 0.0)
      s_fg.stats.ignored_bp++;
    if (recent && stale) {
      s_fg.stats.trips_behind++;
      fg_ceiling_trip(&s_fg.ceil, last_n, now_s);
    }
  } else {
    s_fg.waits_seen = false;  // the waits of an unpaced stretch are no back-pressure
  }
  const double refresh = s_fg.refresh_hz.load(std::memory_order_relaxed);
  int n = 0;
  if (s_fg.forced) {
    s_fg.stats.slots = pace_ns && refresh > 0.0 ? fg_slots((double)pace_ns / 1e9, refresh) : 2;
    n = std::max((int)s_fg.stats.slots, 2) - 1;
  } else {
    if (!fg_breaker_open(&s_fg.brk, now_s)) {
      s_fg.stats.not_planned_breaker++;
      return 0;
    }
    if (stale) {
      s_fg.stats.not_planned_stale++;
      return 0;
    }
    // A resolution step just happened: the frames around it cost what they will not again.
    if (plat_monotonic_ns() < s_fg.hold_until_ns.load(std::memory_order_relaxed)) {
      s_fg.stats.not_planned_held++;
      return 0;
    }
    n = plan_run(pace_ns, refresh);
    if (n < 1) {
      s_fg.stats.not_planned++;
      return 0;
    }
  }
  // The replay draws into the high-resolution surface: a frame on window tiles, or one
  // while wide surfaces are in use, would be replayed without its picture. Shown wide, it
  // is warped across its wide surface instead, when that holds its picture at the
  // surfaces' scale and its fit is accepted (a rejected fit has no replay to fall to).
  GLuint wide_fbo = 0, wide_tex = 0;
  int made_at = 0;
  const bool warp_wide = wide && g_wide_w > 0 && s_fg.method == 1 && base->wide_w == g_wide_w &&
                         gl_wide_present_source(x, &wide_fbo, &wide_tex, &made_at) && made_at == g_gl.hr_scale &&
                         g_gl.out_scale == g_gl.hr_scale && g_wide_w - w > 0;
  if (hiw_on() || (g_wide_w > 0 && !warp_wide)) {
    s_fg.stats.refused++;
    (hiw_on() ? s_fg.stats.refused_tiles : s_fg.stats.refused_wide)++;
    return 0;
  }
  FgState::Run &r = s_fg.run;
  r = FgState::Run{base->id, other->id, n, 0, plat_monotonic_ns(), 0, pace_ns, x, y, w, h, linear, force_4_3};
  r.step_ns = (uint64_t)(fg_step_s((double)pace_ns / 1e9, refresh, n) * 1e9);
  // The 4:3 picture lies in the wide surface where the wide pass draws it: the margin and
  // any shift of the view.
  r.wide = warp_wide ? wide_fbo : 0;
  r.pw = warp_wide ? g_wide_w : w;
  r.ox = warp_wide ? gl_wide_picture_offset() : 0;
  s_fg.stats.last_n = n;
  if (s_fg.method == 1) reprojection_prepare(*base, *other);
  if (r.wide && !s_fg.rp.ready) {
    r.n = 0, s_fg.stats.last_n = 0;
    s_fg.stats.refused++;
    s_fg.stats.refused_wide++;
    return 0;
  }
  return picture(tex, scale);
}

}  // namespace

// ---- Recorder and generation (renderer side) ----

namespace {

// The recording table around the direct one, and the first frame from the live state.
void recorder_start() {
  s_fg.inner = &GL_BACKEND;
  GrBackend &t = s_fg.table;
  t = GL_BACKEND;
  t.name = "opengl+frame-generation";
  t.set_semi_transparency = r_semi;
  t.set_mask_bits = r_mask;
  t.set_texture_window = r_texwin;
  t.set_color_modulation = r_mod;
  t.set_dither = r_dither;
  t.fill_rect = r_fill;
  t.draw_flat_triangle = r_flat_tri;
  t.draw_gouraud_triangle = r_gouraud_tri;
  t.draw_textured_triangle = r_tex_tri;
  t.draw_shaded_textured_triangle = r_shaded_tex_tri;
  t.draw_flat_rect = r_flat_rect;
  t.draw_textured_rect = r_tex_rect;
  t.draw_textured_rect_scaled = r_tex_rect_scaled;
  t.draw_line = r_line;
  t.draw_shaded_line = r_shaded_line;
  t.set_draw_area = r_draw_area;
  t.set_draw_offset = r_draw_offset;
  s_fg.inner->get_draw_area(&s_fg.area[0], &s_fg.area[1], &s_fg.area[2], &s_fg.area[3]);
  frame_start(open_frame());
}

void note_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                 const int32_t xs[3], const int32_t ys[3]) {
  FgPrim &p = s_fg.pending;
  p = FgPrim{};
  p.draw_ordinal = (int32_t)open_frame().cmds.size();
  for (int i = 0; i < 3; i++) {
    p.vertex_source[i] = hashes[i];
    p.screen_x[i] = (float)xs[i], p.screen_y[i] = (float)ys[i];
    for (int k = 0; k < 3; k++) p.camera[i][k] = (float)positions[i][k];
    p.projection_h[i] = (float)distances[i];
  }
  p.match_key = fg_hash(0x811C9DC5u, hashes, 3);
  s_fg.pending_valid = true;
  s_fg.sources.fetch_add(1, std::memory_order_relaxed);
}

// The camera source in the ring: sources, screen x/y of each vertex, camera-space x/y/z
// of each vertex, projection distances (21 words).
struct SourcePayload {
  uint32_t sources[3];
  int32_t screen[6];
  int32_t camera[9];
  int32_t distance[3];
};
static_assert(sizeof(SourcePayload) == 84, "frame-generation source payload");

}  // namespace

const GrBackend *gl_fg_backend() { return s_fg.inner ? &s_fg.table : nullptr; }

const GrBackend *gl_fg_table() { return s_fg.inner ? &s_fg.table : &GL_BACKEND; }

int gl_fg_generate(int x, int y, int w, int h, int linear, int force_4_3, int wide, GLuint *tex, int *scale) {
  s_fg.hold_armed = false;
  return s_fg.inner ? generate(x, y, w, h, linear, force_4_3, wide, tex, scale) : 0;
}

namespace {

// The real frame's copy of the window picture: made at the size of the window.
bool keep_real(int w, int h) {
  if (w < 1 || h < 1) return false;
  if (!s_fg.real_fbo || w != s_fg.real_w || h != s_fg.real_h) {
    if (s_fg.real_fbo) gl.DeleteFramebuffers(1, &s_fg.real_fbo);
    if (s_fg.real_tex) glDeleteTextures(1, &s_fg.real_tex);
    s_fg.real_fbo = 0, s_fg.real_w = s_fg.real_h = 0;
    s_fg.real_tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!s_fg.real_tex) return false;
    if (!make_fbo(&s_fg.real_fbo, s_fg.real_tex, 0)) {
      glDeleteTextures(1, &s_fg.real_tex);
      s_fg.real_tex = 0;
      return false;
    }
    s_fg.real_w = w, s_fg.real_h = h;
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_fg.real_fbo);
  glDisable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Puts the kept real frame back in the window (pictures were drawn over it); a window
// resized since shows it unscaled at the bottom left on black.
void restore_real() {
  int w = 0, h = 0;
  g_gl.host->window_size_in_pixels(g_gl.win, &w, &h);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_fg.real_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  if (w != s_fg.real_w || h != s_fg.real_h) {
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  gl.BlitFramebuffer(0, 0, s_fg.real_w, s_fg.real_h, 0, 0, s_fg.real_w, s_fg.real_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void forget_real() {
  if (g_gl.ctx) {
    if (s_fg.real_fbo) gl.DeleteFramebuffers(1, &s_fg.real_fbo);
    if (s_fg.real_tex) glDeleteTextures(1, &s_fg.real_tex);
  }
  s_fg.real_fbo = s_fg.real_tex = 0;
  s_fg.real_w = s_fg.real_h = 0;
  s_fg.real_kept = s_fg.real_covered = false;
}

// The overlays of the present being held, kept for the pictures its tick shows.
void keep_overlays() {
  s_fg.ov = GlOverlaySet{};
  const GlOverlaySet *o = gl_overlays_snapshot();
  if (!o) return;
  for (int i = 0; i < 4; i++) {
    if (!o->px[i]) continue;
    s_fg.ov_px[i].assign(o->px[i], o->px[i] + (size_t)o->w[i] * (size_t)o->h[i]);
    s_fg.ov.px[i] = s_fg.ov_px[i].data();
    s_fg.ov.w[i] = o->w[i], s_fg.ov.h[i] = o->h[i];
  }
  s_fg.ov.slide = o->slide;
}

}  // namespace

int gl_fg_next_picture(GLuint *tex, int *scale) {
  if (!s_fg.inner || rt_on_render_thread() || s_fg.run.k >= s_fg.run.n) return 0;
  const uint64_t due = s_fg.due_ns, now = plat_monotonic_ns();
  if (s_fg.run.flip_ns && now < due) plat_sleep_ns(due - now);
  std::lock_guard<std::mutex> lk(s_fg.mu);
  return picture(tex, scale);
}

void gl_fg_note_present(int generated) {
  // A held swap is noted when it is shown; the pictures shown while it is held are.
  if (!s_fg.inner || (s_fg.held && !generated)) return;
  const uint64_t now = plat_monotonic_ns();
  std::lock_guard<std::mutex> lk(s_fg.mu);
  GlFgStats &st = s_fg.stats;
  if (!generated) st.real_presents++;
  if (generated) s_fg.generated_swap_ns = now;
  // The run's steps count from its first picture's swap: that one is shown as soon as
  // it is made. Each picture, and the real frame after a run's pictures, sets when the
  // next is due.
  if (generated && s_fg.run.k == 1) s_fg.run.t0 = now;
  if (generated || s_fg.run.k > 0) s_fg.due_ns = fg_next_due(s_fg.due_ns, now, s_fg.run.step_ns);
  if (s_fg.last_present_ns && now - s_fg.last_present_ns < 1000000000ull) {
    const uint64_t gap = now - s_fg.last_present_ns;
    st.gap_min_ns = st.gaps ? std::min(st.gap_min_ns, gap) : gap;
    st.gap_max_ns = std::max(st.gap_max_ns, gap);
    st.gap_sum_ns += gap;
    st.gap_sq_ms += (double)gap * (double)gap / 1e12;
    st.gaps++;
  }
  s_fg.last_present_ns = now;
}

// The real frame follows the run's last picture a step later, so that the pictures and
// the real frame share the guest frame's time evenly. The render thread does not wait: it
// holds the real frame's swap, and its tick shows the run's other pictures and then it.
void gl_fg_pace_real() {
  const uint64_t pace_ns = s_fg.pace_ns.load(std::memory_order_relaxed);
  if (!pace_ns || !s_fg.generated_swap_ns) return;
  // Due a step after the last of the run's pictures, the others a step apart before it.
  const uint64_t due = s_fg.due_ns + (uint64_t)(s_fg.run.n - s_fg.run.k) * s_fg.run.step_ns, now = plat_monotonic_ns();
  if (rt_on_render_thread()) {
    s_fg.hold_armed = now < due;
    if (s_fg.hold_armed && s_fg.run.k < s_fg.run.n) keep_overlays();
    return;
  }
  if (now < due) plat_sleep_ns(due - now);
}

int gl_fg_hold_swap() {
  if (!s_fg.hold_armed || !rt_on_render_thread()) return 0;
  s_fg.hold_armed = false;
  s_fg.held = true;
  s_fg.real_covered = false;
  s_fg.bp_seen = rt_backpressure_events();
  // More pictures come while it is held: they are drawn where it waits, so it is copied.
  s_fg.real_kept = false;
  if (s_fg.run.k < s_fg.run.n) {
    int w = 0, h = 0;
    g_gl.host->window_size_in_pixels(g_gl.win, &w, &h);
    s_fg.real_kept = keep_real(w, h);
    if (!s_fg.real_kept) s_fg.run.n = s_fg.run.k;
  }
  rt_tick_at(s_fg.due_ns);
  return 1;
}

void gl_fg_release_held(int early) {
  s_fg.hold_armed = false;
  if (!s_fg.held) return;
  s_fg.held = false;
  s_fg.run.n = s_fg.run.k;  // a run's pictures never follow its real frame
  {
    std::lock_guard<std::mutex> lk(s_fg.mu);
    s_fg.stats.held_presents++;
    s_fg.stats.held_early += early != 0;
  }
  if (s_fg.real_covered && s_fg.real_kept) restore_real();
  s_fg.real_covered = s_fg.real_kept = false;
  gl_swap_now();
  gl_fg_note_present(0);
}

// The run's pictures and then the held real frame are shown when due; the real frame at
// once when the producer has run ahead (its next frame is waiting) or the ring pushed
// back since, as the screen would fall behind.
uint64_t gl_fg_tick(void *, uint64_t now_ns) {
  if (!s_fg.held) return 0;
  const bool behind = !s_fg.forced && (rt_frames_ahead() > 0 || rt_backpressure_events() != s_fg.bp_seen);
  if (behind) {
    {
      std::lock_guard<std::mutex> lk(s_fg.mu);
      trip("queue backed up", s_fg.run.n);
      if (s_fg.run.k < s_fg.run.n) s_fg.stats.flushed++;
    }
    gl_fg_release_held(1);
    return 0;
  }
  FgState::Run &r = s_fg.run;
  if (r.k < r.n) {
    if (now_ns < s_fg.due_ns) return s_fg.due_ns;
    GLuint tex = 0;
    int scale = 1, made = 0;
    {
      std::lock_guard<std::mutex> lk(s_fg.mu);
      made = picture(&tex, &scale);
    }
    if (made) {
      gl_overlays_use_snapshot(&s_fg.ov);
      gl_present_generated(tex, scale, r.pw, r.h, r.linear, r.force_4_3);
      gl_overlays_use_snapshot(nullptr);
      s_fg.real_covered = true;
    } else {
      s_fg.due_ns = fg_next_due(s_fg.due_ns, now_ns, r.step_ns);  // a picture not made still takes its step
    }
    if (r.k < r.n) return std::max(s_fg.due_ns, now_ns + 1);
  }
  if (now_ns < s_fg.due_ns) return s_fg.due_ns;
  gl_fg_release_held(0);
  return 0;
}

void gl_fg_frame_boundary() {
  const uint64_t pace_ns = s_fg.pace_ns.load(std::memory_order_relaxed);
  if (!s_fg.inner || !pace_ns) return;
  const double period = (double)pace_ns / 1e9;
  if (fg_pace_note(&s_fg.pace, (double)plat_monotonic_ns() / 1e9, period, 2.0 * period)) s_fg.late.store(1);
}

int gl_fg_presenting() { return s_fg.presenting; }
void gl_fg_set_presenting(int on) {
  s_fg.presenting = on;
  if (!on) return;
  std::lock_guard<std::mutex> lk(s_fg.mu);
  s_fg.stats.generated_presents++;
}

void gl_fg_forget() {
  if (!rt_on_render_thread()) gl_rth_acquire("frame_generation");
  gl_fg_release_held(1);
  forget_real();
  queries_forget();
  for (FgFrame &f : s_fg.frames) {
    FgPrimList kept = f.prims;  // the storage stays for the next frames
    fg_prims_reset(&kept);
    f = FgFrame{};
    f.prims = kept;
  }
  s_fg.shown_id = 0;
  s_fg.run = FgState::Run{};
  s_fg.pending_valid = false;
  if (s_fg.inner) frame_start(open_frame());
}

void gl_fg_exec_source(const void *payload) {
  if (!s_fg.inner) return;
  SourcePayload sp;
  std::memcpy(&sp, payload, sizeof sp);
  int32_t positions[3][3], xs[3], ys[3];
  uint32_t distances[3];
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) positions[i][k] = sp.camera[3 * i + k];
    xs[i] = sp.screen[2 * i], ys[i] = sp.screen[2 * i + 1];
    distances[i] = (uint32_t)sp.distance[i];
  }
  note_source(sp.sources, positions, distances, xs, ys);
}

// ---- Entry points ----

void gl_renderer_set_frame_generation(int on) {
  on = on != 0;
  if (on == s_fg.wanted) return;
  // The render thread records and replays: it is parked while the recorder changes.
  gl_rth_acquire("frame_generation");
  s_fg.wanted = on;
  // The first pictures also make the scratch surfaces: their cost is not the picture's.
  fg_cost_init(&s_fg.cost, 2.0, 16.0);
  fg_cost_cold(&s_fg.cost, 2);
  if (on) {
    const char *force = psx_switch_given(PSX_SW_FRAME_GEN_FORCE);
    s_fg.forced = force && force[0] == '1';
    recorder_start();
    breaker_setup();
    fg_ceiling_init(&s_fg.ceil, 15, 2.0);
    s_fg.pace = FgPace{};
    s_fg.late.store(0);
  } else {
    s_fg.hold_until_ns.store(0);
    gl_fg_forget();
    free_reprojection();
    s_fg.rp.ready = false;
    s_fg.inner = nullptr;
    for (FgFrame &f : s_fg.frames) f.cmds.shrink_to_fit(), fg_prims_free(&f.prims);
    for (FgPrimList &list : s_fg.rp.lists) fg_prims_free(&list);
  }
  gr_refresh_backend();
}

int gl_renderer_frame_generation() { return s_fg.inner ? 1 : 0; }

void gl_renderer_set_frame_generation_method(int method) {
  method = method == 1 ? 1 : 0;
  if (method == s_fg.method) return;
  gl_rth_acquire("frame_generation_method");
  s_fg.method = method;
  if (!method) free_reprojection();
  s_fg.rp.ready = false;
  breaker_setup();
  if (s_fg.inner) gl_fg_forget();  // the history starts again
}

int gl_renderer_frame_generation_method() { return s_fg.method; }

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
  s_fg.refresh_hz.store(refresh_hz > 0.0 && refresh_hz < 10000.0 ? refresh_hz : 0.0, std::memory_order_relaxed);
  // A guest rate of 0 leaves the guest unpaced; one of a second or slower is no rate.
  if (guest_hz <= 0.0)
    s_fg.pace_ns.store(0, std::memory_order_relaxed);
  else if (guest_hz > 1.0 && guest_hz < 10000.0)
    s_fg.pace_ns.store((uint64_t)(1e9 / guest_hz), std::memory_order_relaxed);
}

void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                           const int32_t xs[3], const int32_t ys[3]) {
  if (!s_fg.inner) return;
  if (!rth_record_mode()) return note_source(hashes, positions, distances, xs, ys);
  SourcePayload sp;
  for (int i = 0; i < 3; i++) {
    sp.sources[i] = hashes[i];
    sp.screen[2 * i] = xs[i], sp.screen[2 * i + 1] = ys[i];
    for (int k = 0; k < 3; k++) sp.camera[3 * i + k] = positions[i][k];
    sp.distance[i] = (int32_t)distances[i];
  }
  // A source the ring cannot take is dropped: its triangle is replayed where it was.
  if (void *p = rt_cmd_begin(RTH_OP_FG_SOURCE, 0, sizeof sp)) {
    std::memcpy(p, &sp, sizeof sp);
    rt_cmd_commit();
  }
}

void gl_renderer_frame_gen_hold(int kind, double seconds) {
  if (!s_fg.inner) return;
  s_fg.hold_reason.store(kind == 1 ? "dynres over budget" : "dynres stepped down");
  const uint64_t span = seconds > 0.0 ? (uint64_t)(std::min(seconds, 60.0) * 1e9) : 100000000ull;
  const uint64_t until = plat_monotonic_ns() + span;
  // A hold never shortens an earlier one.
  uint64_t was = s_fg.hold_until_ns.load();
  while (until > was && !s_fg.hold_until_ns.compare_exchange_weak(was, until)) {
  }
}

void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns) {
  std::lock_guard<std::mutex> lk(s_fg.mu);  // the count and the sum as one
  if (generated) *generated = s_fg.stats.generated_presents;
  if (measured) *measured = s_fg.stats.gpu_measured;
  if (cost_ns) *cost_ns = s_fg.stats.cost_ns;
}

void gl_renderer_fg_stats(GlFgStats *out) {
  std::lock_guard<std::mutex> lk(s_fg.mu);
  if (!out) return;
  *out = s_fg.stats;
  out->sources = s_fg.sources.load(std::memory_order_relaxed);
}

int gl_renderer_fg_last_moves(GlFgMove *out, int capacity) {
  std::lock_guard<std::mutex> lk(s_fg.mu);
  const int n = (int)std::min<size_t>(s_fg.moves.size(), capacity > 0 ? (size_t)capacity : 0);
  if (out && n > 0) std::memcpy(out, s_fg.moves.data(), sizeof(GlFgMove) * (size_t)n);
  return (int)s_fg.moves.size();
}

// The spread of the gaps between presents (their standard deviation).
static double gap_sd_ms(const GlFgStats &s) {
  if (s.gaps < 2) return 0.0;
  const double n = (double)s.gaps, mean = (double)s.gap_sum_ns / 1e6 / n;
  return std::sqrt(std::max(s.gap_sq_ms / n - mean * mean, 0.0));
}

int gl_renderer_fg_json(char *buf, size_t size) {
  GlFgStats s;
  FgBreaker brk;
  FgCamFit fit;
  const char *why;
  char noplan[128];
  double match_ms;
  int m;
  RpStats rs;
  {
    std::lock_guard<std::mutex> lk(s_fg.mu);
    s = s_fg.stats;
    rs = gl_fg_rp_stats();  // the render thread counts its pictures under the lock
    brk = s_fg.brk;
    fit = s_fg.rp.fit, why = s_fg.rp.reject_why, match_ms = s_fg.rp.match_ms, m = s_fg.method;
    std::snprintf(noplan, sizeof noplan, "%s", s_fg.noplan_why);
    s.ceiling = fg_ceiling_get(&s_fg.ceil, (double)plat_monotonic_ns() / 1e9);  // now, not at the last plan
  }
  s.sources = s_fg.sources.load(std::memory_order_relaxed);
  const uint64_t now = plat_monotonic_ns(), until = s_fg.hold_until_ns.load();
  const double now_s = (double)now / 1e9;
  const double angle = fit.view_count ? 2.0 * std::acos(std::min(std::fabs(fit.views[0].rotation[0]), 1.0)) : 0.0;
  const double *tr = fit.views[0].translation, shift = std::sqrt(tr[0] * tr[0] + tr[1] * tr[1] + tr[2] * tr[2]);
  const int n = std::snprintf(
      buf, size,
      "\"enabled\":%d,\"method\":\"%s\",\"frames_recorded\":%llu,\"generated\":%llu,"
      "\"generated_presents\":%llu,\"unpaired\":%llu,\"refused\":%llu,\"refused_wide\":%llu,"
      "\"refused_tiles\":%llu,\"not_planned\":%llu,\"not_planned_held\":%llu,\"held_s\":%.2f,"
      "\"last_hold\":\"%s\",\"held_presents\":%llu,\"held_early\":%llu,\"not_planned_breaker\":%llu,"
      "\"breaker_s\":%.2f,\"trips\":%d,\"last_trip\":\"%s\",\"trips_late\":%llu,\"trips_backed_up\":%llu,"
      "\"ignored_late\":%llu,"
      "\"src_triangles\":%llu,\"moved_vertices\":%llu,"
      "\"last_triangles\":%llu,\"last_sourced\":%llu,\"generate_ms\":%.3f,\"gaps\":%llu,"
      "\"gap_min_ms\":%.3f,\"gap_max_ms\":%.3f,\"gap_avg_ms\":%.3f,\"last_n\":%d,\"slots\":%d,"
      "\"refresh_hz\":%.1f,\"ceiling\":%d,\"flushed\":%llu,\"real_presents\":%llu,\"gap_sd_ms\":%.3f,"
      "\"flips\":%llu,\"dups\":%llu,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"gpu_measured\":%llu,"
      "\"reproject\":%d,\"reprojected\":%llu,\"reproject_fallback\":%llu,\"rejected\":%llu,\"reject_why\":\"%s\","
      "\"verdict_ok\":%d,\"match_ms\":%.3f,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"cam_angle_deg\":%.3f,"
      "\"cam_shift\":%.1f,\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,"
      "\"clamped\":%u,\"rp_ms\":[0.000,%.3f,%.3f],\"rp_zn\":%u,\"noplan_why\":\"%s\",\"np\":[%llu,%llu,%llu,%llu],"
      "\"trips_behind\":%llu,\"ignored_bp\":%llu,\"objects_replayed\":%llu,\"object_triangles\":%llu,"
      "\"edge_strips\":%llu",
      gl_renderer_frame_generation(), m ? "reprojection" : "redraw", (unsigned long long)s.frames_recorded, (unsigned long long)s.generated,
      (unsigned long long)s.generated_presents, (unsigned long long)s.unpaired, (unsigned long long)s.refused,
      (unsigned long long)s.refused_wide, (unsigned long long)s.refused_tiles, (unsigned long long)s.not_planned,
      (unsigned long long)s.not_planned_held, until > now ? (double)(until - now) / 1e9 : 0.0, s_fg.hold_reason.load(),
      (unsigned long long)s.held_presents, (unsigned long long)s.held_early, (unsigned long long)s.not_planned_breaker,
      brk.reopen_time > now_s ? brk.reopen_time - now_s : 0.0, brk.trips, brk.last_reason ? brk.last_reason : "",
      (unsigned long long)s.trips_late, (unsigned long long)s.trips_backed_up, (unsigned long long)s.ignored_late,
      (unsigned long long)s.sources, (unsigned long long)s.moved_vertices, (unsigned long long)s.last_triangles, (unsigned long long)s.last_sourced,
      s.generated ? (double)s.generate_ns / 1e6 / (double)s.generated : 0.0, (unsigned long long)s.gaps,
      (double)s.gap_min_ns / 1e6, (double)s.gap_max_ns / 1e6,
      s.gaps ? (double)s.gap_sum_ns / 1e6 / (double)s.gaps : 0.0, (int)s.last_n, (int)s.slots,
      s_fg.refresh_hz.load(std::memory_order_relaxed), (int)s.ceiling, (unsigned long long)s.flushed,
      (unsigned long long)s.real_presents, gap_sd_ms(s), (unsigned long long)s.flips, (unsigned long long)s.dups,
      s.gen_cpu_ms, s.gen_gpu_ms, (unsigned long long)s.gpu_measured, m, (unsigned long long)rs.frames,
      (unsigned long long)rs.fallback, (unsigned long long)s.fits_rejected, why, fit.verdict, match_ms, fit.view_count,
      fit.views[0].pairs, fit.views[0].inliers, angle * 57.29578, shift, fit.placed[1], fit.placed[2], fit.placed[3],
      fit.placed[0], fit.clamped, rs.t_z_ms, rs.t_w_ms, rs.zn, noplan, (unsigned long long)s.not_planned_breaker,
      (unsigned long long)s.not_planned_stale, (unsigned long long)s.not_planned_held,
      (unsigned long long)s.not_planned, (unsigned long long)s.trips_behind, (unsigned long long)s.ignored_bp,
      (unsigned long long)s.objects_replayed, (unsigned long long)s.object_triangles,
      (unsigned long long)rs.edge_strips);
  return n < 0 ? 0 : n;
}
