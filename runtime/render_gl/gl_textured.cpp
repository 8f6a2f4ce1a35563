// Textured primitives of the OpenGL renderer: triangles and sprites turned into vertices
// of the textured batch, the batch's join rules and state, and its flush with the
// console's semi-transparency passes and mask bits. Owns the textured batch and its
// diagnostics.
//
// Texels are sampled in the fragment program from the raw 16-bit VRAM texture (or a mod
// texture bank, or a replacement image). Integer triangles and sprites carry what the
// program needs to repeat the software rasteriser's own texel walk, so at every VRAM
// pixel they take the texel the rasteriser takes; precise and perspective triangles use
// the plane through their texture coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"

enum {
  TB_MAX = 8190,   // a batch never holds more
  TB_FULL = 8188,  // a triangle finding this many flushes first
  WALK_PLANE = 0,
  WALK_TRIANGLE = 1,
  WALK_SPRITE = 2,
  WALK_SHADED = 4,
  WALK_RANGE = 16383,  // vertices beyond this walk the plane (they do not pack into 16 bits)
};

// Why a primitive did not join the batch (s_batch_reason).
enum { JOIN_SOURCE, JOIN_POLICY, JOIN_MASK, JOIN_FILTER, JOIN_GATE, JOIN_WINDOW, JOIN_CAPACITY, JOIN_DEPTH };

static GlTexVertex s_tb[TB_MAX];
static int s_tb_n = 0;
// What a batch's primitives share: policy value (-2 before the first), set-mask bit,
// sampling code, backdrop gate, depth test and 3D flags, bank texture and its live
// palette, replacement texture, texture window, whether its one primitive is drawn by
// itself, and whether its primitives all sample plain texels (the basic program's).
struct TexState {
  int semi, mask, filter, gate, depth, b3d, live_clut;
  GLuint bank, hd;
  int twin[4];
  bool alone, basic;
};
static TexState s_tb_state = {-2, 0, 0, 0, 0, 0, 0, 0, 0, {}, false, false};
// The texel walks and depths of the batch's primitives (GL_TEX_PATH_*): the basic program
// it draws with is built with those alone.
static unsigned s_tb_paths = 0;
static uint64_t s_batch_total = 0;
static uint64_t s_batch_reason[8] = {};
static uint64_t s_scene_prims_tex = 0;

int gl_tex_batch_count() { return s_tb_n; }

void gl_tex_batch_reset() {
  s_tb_n = 0;
  s_tb_state.semi = -2;
  s_tb_state.bank = s_tb_state.hd = 0;
  s_tb_state.alone = false;
}

void gl_renderer_batch_diag(GlBatchDiag *out) {
  if (!out) return;
  out->flushes = s_batch_total;
  std::memcpy(out->reasons, s_batch_reason, sizeof s_batch_reason);
}

uint64_t gl_renderer_perf_prim_split(double *textured_fraction) {
  uint64_t all = gl_scene_prims();
  if (textured_fraction) *textured_fraction = all ? (double)s_scene_prims_tex / (double)all : 0.0;
  return all;
}

// ---- Passes ----

static void draw_pass(const GlDrawProgram &p, int n, int semipass) {
  gl.Uniform1i(p.semipass, semipass);
  glDrawArrays(GL_TRIANGLES, 0, n);
}

// The colour passes of n uploaded vertices. Texels without bit 15 are opaque and write
// the set-mask bit; texels with it blend (semi-transparent primitives) and always write
// the mask bit. With check-mask on every primitive comes alone, so the stencil the first
// pass leaves is exact for the second.
static void tex_draw_passes(const GlDrawProgram &p, int n, int semi, int mask_set, bool mask_check) {
  gl.Uniform1i(p.semimode, std::max(semi, 0));
  if (semi < 0) {
    gl_blend_apply(-1);
    gl_mask_stencil_apply(mask_set, mask_check);
    draw_pass(p, n, 0);
    if (mask_set) return;
    if (mask_check) {  // texels with bit 15 leave the mask bit behind them
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilFunc(GL_EQUAL, 0, 1);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
      draw_pass(p, n, 2);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
      gl_stencil_mark_stale();
    }
    return;
  }
  if (semi == 4 && !mask_check) {  // one pass: the program gives each texel its factor
    gl_blend_apply(4);
    if (mask_set) {
      gl_mask_stencil_apply(1, false);
    } else {
      glDisable(GL_STENCIL_TEST);
      gl_stencil_mark_stale();
    }
    draw_pass(p, n, 0);
    return;
  }
  gl_blend_apply(-1);
  gl_mask_stencil_apply(mask_set, mask_check);
  draw_pass(p, n, 1);
  gl_blend_apply(semi);
  gl_mask_stencil_apply(1, mask_check);
  draw_pass(p, n, 2);
}

struct TexDraw {
  const GlDrawProgram *p;
  int n, semi, mask, depth;
};

// Depth-tested draws come through the full program only (the depth state sets its
// uniforms).
void gl_tex_draw(const GlDrawProgram &p, int n, int semi, int mask_set, bool mask_check, int depth) {
  depth_apply_ex(depth, 1);
  tex_draw_passes(p, n, semi, mask_set, mask_check);
  depth_restore_ex(depth, 1, n);
}

// The textured batch's passes, with its depth state, into whatever is bound.
static void tex_draw(void *ctx) {
  const TexDraw &d = *(const TexDraw *)ctx;
  gl_tex_draw(*d.p, d.n, d.semi, d.mask, g_gld.mask_check, d.depth);
}

void flush_tex_batch_impl() {
  if (s_tb_n == 0) return;
  if (s_tb_state.depth == 0) wide_stencil_ready();
  const int n = s_tb_n;
  s_tb_n = 0;
  s_tb_state.alone = false;
  s_batch_total++;
  hr_begin(1);
  gl_batch_hr_viewport_guard();
  const GlDrawProgram &p = s_tb_state.basic ? gl_tex_basic_program(s_tb_paths) : g_gl.prog.tex;
  gl.UseProgram(p.id);
  gl.ActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, !s_tb_state.bank || s_tb_state.live_clut ? g_gl.raw_tex : s_tb_state.bank);
  gl.ActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, s_tb_state.hd ? s_tb_state.hd : g_gl.up_tex);  // the sampler always has a texture
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_tb_state.bank ? s_tb_state.bank : g_gl.raw_tex);
  gl.Uniform1i(p.maskset, s_tb_state.mask);
  gl.BindVertexArray(g_gl.tex_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_gl.tex_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(GlTexVertex)), s_tb, GL_STREAM_DRAW);
  TexDraw draw = {&p, n, s_tb_state.semi, s_tb_state.mask, s_tb_state.depth};
  tex_draw(&draw);
  const GLuint vram = s_tb_state.bank ? s_tb_state.bank : g_gl.raw_tex;
  const GLuint palette = !s_tb_state.bank || s_tb_state.live_clut ? g_gl.raw_tex : s_tb_state.bank;
  GlQueuedDraw q = {};
  q.kind = 1, q.semi = (int8_t)s_tb_state.semi, q.mask_set = (uint8_t)s_tb_state.mask;
  q.vram_tex = vram, q.palette_tex = palette, q.hd_tex = s_tb_state.hd;
  q.count = n, q.depth = (uint8_t)s_tb_state.depth;
  const GlBloomMarks bloom = {-1, s_tb_state.semi, s_tb_state.b3d, 0};
  gl_wide_pass(p, &q, s_tb[0].a_pos, n, (int)(sizeof(GlTexVertex) / sizeof(float)), s_tb_state.gate, bloom, tex_draw,
               &draw);
  gl_bloom_mark_passes(p.bcls, -1, s_tb_state.semi, s_tb_state.b3d, 0, n);
  hiw_enqueue(q, s_tb[0].a_pos, (int)(sizeof(GlTexVertex) / sizeof(float)));
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  // Nothing keeps sampling the raw texture while later draws render into it.
  for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
    gl.ActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  gl_draw_end_state();
}

// ---- Queueing ----

// Opens the batch for the primitive's state unless the queued batch may take it.
static void tex_batch_join(const TexState &st) {
  if (s_tb_n > 0) {
    int reason = -1;
    bool window_per_vertex = gl_renderer_get_texture_window_batching() && !g_gld.mask_check;
    if (s_tb_state.bank != st.bank || s_tb_state.live_clut != st.live_clut || s_tb_state.hd != st.hd || st.alone ||
        s_tb_state.alone)
      reason = JOIN_SOURCE;
    else if (s_tb_state.semi != st.semi)
      reason = JOIN_POLICY;
    else if (s_tb_state.mask != st.mask)
      reason = JOIN_MASK;
    else if ((g_gld.mask_check && s_tb_state.filter != st.filter) || s_tb_state.basic != st.basic)
      reason = JOIN_FILTER;
    else if (s_tb_state.gate != st.gate)
      reason = JOIN_GATE;
    else if (!window_per_vertex && !std::equal(st.twin, st.twin + 4, s_tb_state.twin))
      reason = JOIN_WINDOW;
    else if (s_tb_state.depth != st.depth || s_tb_state.b3d != st.b3d)
      reason = JOIN_DEPTH;
    if (reason >= 0) {
      s_batch_reason[reason]++;
      flush_tex_batch_impl();
    }
  }
  if (s_tb_n >= TB_FULL) {
    s_batch_reason[JOIN_CAPACITY]++;
    flush_tex_batch_impl();
  }
  if (s_tb_n == 0) {
    s_tb_state = st;
    // A stretched backdrop samples the plane wherever its walk would be.
    s_tb_paths = st.gate ? GL_TEX_PATH_PLANE : 0;
  }
}

static uint32_t pack_xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

static int channel5(float c) { return std::clamp((int)std::lround(c * 255.0f), 0, 255) >> 3; }

// A sprite's rectangle and texel stepping, as the rasteriser steps it.
struct SpriteWalk {
  int x, y, w, h, ua, va, tw, th;
};

// The vertex order of the rasteriser's walk: sorted by y with its three exchanges, so
// vertices on one row keep the order the walk gives them.
static void walk_order(const int32_t ys[3], int order[3]) {
  order[0] = 0, order[1] = 1, order[2] = 2;
  if (ys[order[1]] < ys[order[0]]) std::swap(order[0], order[1]);
  if (ys[order[2]] < ys[order[1]]) std::swap(order[1], order[2]);
  if (ys[order[1]] < ys[order[0]]) std::swap(order[0], order[1]);
}

static bool walkable(const int32_t xs[3], const int32_t ys[3]) {
  for (int i = 0; i < 3; i++)
    if (std::abs(xs[i]) > WALK_RANGE || std::abs(ys[i]) > WALK_RANGE) return false;
  return true;
}

// Fills the walk words of the triangle's vertices.
static void walk_words(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                       const int m5[3][3], const SpriteWalk *sprite, bool shaded, bool plane, uint32_t walk[4],
                       uint32_t attr[4]) {
  const int *flat = m5[0];
  attr[3] = (uint32_t)flat[0] | (uint32_t)flat[1] << 5 | (uint32_t)flat[2] << 10;
  walk[3] = shaded ? WALK_SHADED : 0;
  if (sprite) {
    walk[0] = pack_xy(sprite->x, sprite->y);
    walk[1] = pack_xy(sprite->w, sprite->h);
    walk[2] = 0;
    walk[3] |= WALK_SPRITE;
    attr[0] = pack_xy(sprite->ua, sprite->va);
    attr[1] = pack_xy(sprite->tw, sprite->th);
    attr[2] = 0;
    return;
  }
  if (plane || !walkable(xs, ys)) {
    walk[0] = walk[1] = walk[2] = attr[0] = attr[1] = attr[2] = 0;
    return;
  }
  walk[3] |= WALK_TRIANGLE;
  int order[3];
  walk_order(ys, order);
  for (int k = 0; k < 3; k++) {
    int i = order[k];
    walk[k] = pack_xy(xs[i], ys[i]);
    attr[k] = (uint32_t)(us[i] & 255) | (uint32_t)(vs[i] & 255) << 8 | (uint32_t)m5[i][0] << 16 |
              (uint32_t)m5[i][1] << 21 | (uint32_t)m5[i][2] << 26;
  }
}

// One axis of what the program may sample: the texture window's reach when it masks the
// axis, else the texel bounds, which the plane and the filters clamp to. The walk does not
// clamp: between pixels at higher scales (and at a span's ends) it carries its edges'
// values on past the vertices, by less than the primitive's whole range.
static void sampled_axis(int mask, int offset, int bound_lo, int bound_hi, const int32_t c[3], bool walked, int *lo,
                         int *hi) {
  if (mask != 0) {
    *lo = (offset & mask) * 8;
    *hi = *lo | (255 & ~(mask * 8));
    return;
  }
  if (!walked) {
    *lo = bound_lo, *hi = bound_hi;
    return;
  }
  const int a = std::min({c[0], c[1], c[2]}), b = std::max({c[0], c[1], c[2]});
  const int reach = b - a + 1;
  *lo = a - reach, *hi = b + reach;
}

static GlTexelSpan sampled_texels(const int32_t bounds[4], const int32_t us[3], const int32_t vs[3], bool walked) {
  const GlDrawState &d = g_gld;
  GlTexelSpan t{};
  sampled_axis(d.tw_mask_x, d.tw_off_x, bounds[0], bounds[2], us, walked, &t.u0, &t.u1);
  sampled_axis(d.tw_mask_y, d.tw_off_y, bounds[1], bounds[3], vs, walked, &t.v0, &t.v1);
  return t;
}

static void queue_textured(const int32_t xs[3], const int32_t ys[3], const int32_t us_in[3], const int32_t vs_in[3],
                           const float rgb[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
                           const int32_t uv_bounds[4], const SpriteWalk *sprite) {
  const GlDrawState &d = g_gld;
  const GLuint bank = gl_bank_texture();
  const bool perspective = !sprite && d.pq_valid;
  const bool precise = !sprite && (d.pc_valid || d.pq_valid);

  // Sampling code: the stable filter needs precise data; LOD applies only with it.
  int code = 0;
  if (!bank) {
    code = d.tex_filter;
    if (code == 2 && !precise) code = 0;
    if (gl_texture_lod() && precise) code += 16;
  }

  // Texel bounds and, for the plane, the one-texel shift of falling coordinates.
  int32_t us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
  int32_t bounds[4];
  if (uv_bounds) {
    std::copy(uv_bounds, uv_bounds + 4, bounds);
  } else {
    const int x[3] = {xs[0], xs[1], xs[2]}, y[3] = {ys[0], ys[1], ys[2]};
    GrTexRect r = gr_triangle_texture_rect(x, y, us, vs, perspective);
    bounds[0] = r.u0, bounds[1] = r.v0, bounds[2] = r.u1, bounds[3] = r.v1;
    if (!perspective) {
      if (gr_texture_gradient_sign(x, y, us) < 0)
        for (int32_t &u : us) u++;
      if (gr_texture_gradient_sign(x, y, vs) < 0)
        for (int32_t &v : vs) v++;
    }
  }

  s_scene_prims_tex++;
  const int page_x = (texpage & 15) * 64, page_y = (texpage & 0x10) ? 256 : 0;
  const int depth = std::min((texpage >> 7) & 3, 2);
  flush_cpu_upload();
  const bool walked = !sprite && !precise && walkable(xs, ys);  // as walk_words decides
  if (!bank)
    flush_pack_if_sampling(page_x, page_y, depth, sampled_texels(bounds, us_in, vs_in, walked), clut_x, clut_y);
  else if (gl_bank_live_clut())
    flush_pack_if_sampling(-1, 0, depth, GlTexelSpan{}, clut_x, clut_y);

  // A replacement image, while HD-native authority feeds the raw texture from the CPU.
  GpuHdTextureImage image = {};
  GLuint hd = 0;
  const GpuContentHooks &content = gpu_content_hooks();
  const int twin = d.tw_mask_x | d.tw_mask_y << 5 | d.tw_off_x << 10 | d.tw_off_y << 15;
  const bool acquired = gl_hd_native_authority() && !bank && content.hd_acquire_gl_draw &&
                        content.hd_acquire_gl_draw(texpage, clut_x, clut_y, bounds, twin, semi >= 0, &image);
  if (acquired) hd = gl_hd_texture_for(image);

  // Precise depth on an opaque triangle: drawn depth-tested in a batch of its own kind, the
  // depth buffer cleared first when the frame or the scene asks for it.
  const bool depth_tested = !sprite && gl_depth_tested(semi);
  if (depth_tested) depth_before_tri();
  mark_prim_dirty(xs, ys, 3);
  batch_site_note(1, GL_SITE_TEXTURED);
  flush_flat_batch_impl();
  const uint64_t policy = gl_batch_classify(semi, d.mask_check, bank ? gl_bank_batchable(d.mask_check, semi) : 0);

  TexState st = {};
  st.semi = (int32_t)(uint32_t)policy;
  st.mask = d.mask_set;
  st.filter = code;
  st.bank = bank;
  st.live_clut = bank && gl_bank_live_clut();
  st.hd = hd;
  st.gate = precise ? 0 : gl_wide_backdrop_gate(xs, 3, true);
  st.depth = depth_tested ? 1 : 0;
  // A triangle with precise depths carries them whether or not it is depth-tested: they
  // mark it 3D for bloom and give perspective colour its weights.
  const bool deep = !sprite && d.pc_valid && d.pz_valid;
  st.b3d = depth_tested || (deep && gl_bloom_marking()) ? 1 : 0;
  st.twin[0] = d.tw_mask_x, st.twin[1] = d.tw_mask_y, st.twin[2] = d.tw_off_x, st.twin[3] = d.tw_off_y;
  // With check-mask on, texels an earlier primitive marked must stop a later one.
  st.alone = (policy >> 32 & 1) || d.mask_check;
  st.basic = code == 0 && !hd && !deep;
  tex_batch_join(st);

  const bool shaded = d.prim_shaded;
  const bool dither = gl_renderer_dithering() != 0 && d.dither_bit && !raw && !sprite;
  int m5[3][3];
  for (int i = 0; i < 3; i++)
    for (int c = 0; c < 3; c++) m5[i][c] = channel5(rgb[i * 3 + c]);
  uint32_t walk[4], attr[4];
  walk_words(xs, ys, us_in, vs_in, m5, sprite, shaded, precise, walk, attr);
  static const unsigned kWalkPath[3] = {GL_TEX_PATH_PLANE, GL_TEX_PATH_TRIANGLE, GL_TEX_PATH_SPRITE};
  static const unsigned kDepthPath[3] = {GL_TEX_PATH_DEPTH4, GL_TEX_PATH_DEPTH8, GL_TEX_PATH_DEPTH15};
  s_tb_paths |= kWalkPath[walk[3] & 3] | kDepthPath[depth];
  const float hd_mode = hd ? (float)image.kind : 0.0f;
  for (int i = 0; i < 3; i++) {
    GlTexVertex &v = s_tb[s_tb_n++];
    v.a_pos[0] = d.pc_valid && !sprite ? d.pc_x[i] : (float)xs[i];
    v.a_pos[1] = d.pc_valid && !sprite ? d.pc_y[i] : (float)ys[i];
    v.a_uv[0] = d.proj_uv_valid && !sprite ? d.proj_u[i] : (float)us[i];
    v.a_uv[1] = d.proj_uv_valid && !sprite ? d.proj_v[i] : (float)vs[i];
    v.a_col[0] = (float)m5[i][0], v.a_col[1] = (float)m5[i][1], v.a_col[2] = (float)m5[i][2];
    v.a_col[3] = deep ? -(d.pz[i] + (gl_renderer_get_pgxp_color_perspective() ? 65536.0f : 0.0f)) : 1.0f;
    v.a_tpage[0] = (float)page_x, v.a_tpage[1] = (float)page_y;
    v.a_clut[0] = (float)clut_x, v.a_clut[1] = (float)clut_y;
    v.a_depth = (float)depth;
    v.a_raw = raw ? 1.0f : 0.0f;
    for (int k = 0; k < 4; k++) v.a_limits[k] = (float)bounds[k];
    v.a_semi = (float)((semi < 0 ? 0 : semi + 1) + (dither ? 8 : 0));
    v.a_q = perspective ? d.pq[i] : 0.0f;
    v.a_twin = (float)twin;
    v.a_hd_source[0] = (float)image.origin_x, v.a_hd_source[1] = (float)image.origin_y;
    v.a_hd_source[2] = (float)image.extent_w, v.a_hd_source[3] = (float)image.extent_h;
    v.a_hd_mode = hd_mode;
    v.a_filter = (float)code;
    std::copy(walk, walk + 4, v.a_walk);
    std::copy(attr, attr + 4, v.a_walk_attr);
  }
  if (s_tb_state.alone) flush_tex_batch_impl();
  // An image the renderer already held comes without pixels but with a lease all the same.
  if (acquired && content.hd_release_image) content.hd_release_image(&image);
}

void gpu_textured_triangle(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                           const float rgb[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
                           const int32_t uv_bounds[4]) {
  queue_textured(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi, uv_bounds, nullptr);
}

void gpu_textured_rect(int x, int y, int w, int h, int ua, int va, int ub, int vb, uint16_t clut_x, uint16_t clut_y,
                       uint16_t texpage, int semi) {
  if (w <= 0 || h <= 0) return;
  GrTexRect r = gr_rect_texture_rect(ua, va, ub, vb);
  const int32_t bounds[4] = {r.u0, r.v0, r.u1, r.v1};
  const SpriteWalk sprite = {x, y, w, h, ua, va, ub - ua, vb - va};
  // A mirrored axis samples one texel further along (the plane's rounding).
  int a0 = ua + (ub < ua), a1 = ub + (ub < ua), b0 = va + (vb < va), b1 = vb + (vb < va);
  const float m[3] = {(float)g_gld.mod_r / 255.0f, (float)g_gld.mod_g / 255.0f, (float)g_gld.mod_b / 255.0f};
  const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
  const int raw = g_gld.mod_raw;
  const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua3[3] = {a0, a1, a0}, va3[3] = {b0, b0, b1};
  const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub3[3] = {a1, a0, a1}, vb3[3] = {b0, b1, b1};
  g_gld.prim_rect = true;
  queue_textured(xa, ya, ua3, va3, rgb, texpage, clut_x, clut_y, raw, semi, bounds, &sprite);
  queue_textured(xb, yb, ub3, vb3, rgb, texpage, clut_x, clut_y, raw, semi, bounds, &sprite);
  g_gld.prim_rect = false;
}
