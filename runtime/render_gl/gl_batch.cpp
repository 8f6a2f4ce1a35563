// Draw batching and blend state of the OpenGL renderer: the flat batch of untextured
// primitives (triangles, line quads and line runs) with the state that decides whether a
// primitive may join it, its flush into the VRAM surface with the console's four
// semi-transparency modes and the mask bit kept in stencil bit 0 (and its rebuild from
// alpha), fills, the accurate blending and dithering settings, the textured batch policy
// and the batch diagnostics.
//
// Lines at a base scale of 1 are drawn as the runs of the console's line walk (both end
// points, one quad per run of pixels), so they cover exactly the pixels the software
// rasteriser draws; GL's own line rule leaves out the last point and picks other pixels
// on some slopes. At higher scales they are thin quads between pixel centres; with window
// tiles (a 1x base surface beside high-resolution strips) the base surface draws the
// lines themselves and the tiles the quads.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"

// One vertex of the flat batch. `a` packs mask + 2 x (depth + 65536 x perspective colour)
// + 262144 x dither; negative marks a depth clear.
struct GlFlatVertex {
  float x, y, r, g, b, a;
};
static_assert(sizeof(GlFlatVertex) == 24, "matches the geometry vertex array");

enum {
  FB_VERTICES = 10920,  // batch vertices plus, at flush time, recorded lines of the window tiles
  FB_MAX = 8190,        // a batch never holds more
  FB_TRI_FULL = 8188,   // a triangle finding this many flushes first
  FB_QUAD_FULL = 8185,  // so does a line quad
  DITHER_CODE = 262144,
};

static GlFlatVertex s_fb[FB_VERTICES];
static int s_fb_n = 0;
// Window-tile mode: the lines of the batch's line quads (both ends at their integer
// points, after the batch's vertices at flush time) and where each quad starts.
static GlFlatVertex s_fbl[2 * (FB_MAX / 6)];
static int s_fbl_at[FB_MAX / 6];
static int s_fbl_n = 0;
static int s_fb_semi = -2;  // matches no primitive before the first batch
static int s_fb_mask = 0;
static int s_fb_gate = 0;
static int s_fb_depth = 0;
static int s_fb_b3d = 0;
static unsigned s_fb_paths = 0;  // GL_GEO_PATH_* of the batch's vertices

static int s_accurate_blend = 1;
static int s_dither_mode = 1;
static int s_twin_batching = 0;

struct GlBatchSiteSlot {
  int32_t site;
  uint64_t count;
};
static GlBatchSiteSlot s_batch_sites[2][128];  // textured, flat

int gl_accurate() { return s_accurate_blend; }

float gl_channel(int k) { return s_accurate_blend ? (float)(k * 8) / 255.0f : (float)k / 31.0f; }

void gl_batch_reset() {
  s_fb_n = s_fbl_n = 0;
  s_fb_semi = -2;
  s_fb_mask = s_fb_gate = s_fb_depth = s_fb_b3d = 0;
  s_fb_paths = 0;
  gl_stencil_reset();
  gl_tex_batch_reset();
}

// ---- Blend and mask state ----

// With accurate blending the surfaces hold 5-bit channels as k x 8/255, perhaps with a
// remainder below the cut left by an earlier blend. B/2 + F/2 takes F x 0.5 (exactly 4k
// for a cut source) and B x 0.499 (at most 3 above 4k whatever the remainder), so the
// sum never carries past the console's floor; the rest add whole steps.
void gl_blend_apply(int semi) {
  if (semi < 0) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  const bool exact = s_accurate_blend != 0;
  switch (semi) {
    case 0:
      if (exact) {
        gl.BlendColor(0.499f, 0.499f, 0.499f, 0.5f);
        gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
      } else {
        gl.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
      }
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      break;
    case 1:
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    case 2:
      gl.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    case 3:
      gl.BlendColor(0.25f, 0.25f, 0.25f, 0.25f);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
      break;
    default:
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
  }
}

void gl_mask_stencil_apply(int written_bit, bool check_mask) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  if (check_mask) {
    glStencilFunc(GL_EQUAL, 0, 1);  // pixels holding the mask bit are not written
    glStencilOp(GL_KEEP, GL_KEEP, written_bit ? GL_INVERT : GL_KEEP);
  } else {
    glStencilFunc(GL_ALWAYS, written_bit, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}

void gl_draw_end_state() {
  glDisable(GL_BLEND);
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hr_begin(int with_scissor) {
  int s = g_gl.hr_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glEnable(GL_SCISSOR_TEST);
  if (!with_scissor) return;
  const GlDrawState &d = g_gld;
  int x1 = std::clamp(d.area_x1, 0, 1023), y1 = std::clamp(d.area_y1, 0, 511);
  int x2 = std::clamp(d.area_x2, 0, 1023), y2 = std::clamp(d.area_y2, 0, 511);
  if (x2 < x1 || y2 < y1)
    glScissor(0, 0, 0, 0);
  else
    glScissor(x1 * s, y1 * s, (x2 - x1 + 1) * s, (y2 - y1 + 1) * s);
}

void gl_batch_hr_viewport_guard() {
  const int s = g_gl.hr_scale, gx = g_gl.guard_x, gy = g_gl.guard_y;
  glViewport(-gx * s, -gy * s, (1024 + 2 * gx) * s, (512 + 2 * gy) * s);
}

// ---- Flat batch ----

struct FlatDraw {
  int n, depth;
};

void gl_flat_draw(int n, int depth) {
  depth_apply_ex(depth, 0);
  glDrawArrays(GL_TRIANGLES, 0, n);
  depth_restore_ex(depth, 0, n);
}

// The colour draw of the flat batch, with its depth state, into whatever is bound.
static void flat_draw(void *ctx) {
  const FlatDraw &d = *(const FlatDraw *)ctx;
  gl_flat_draw(d.n, d.depth);
}

// A batch whose line quads were recorded as lines too (window tiles): the base surface's
// draw of its n vertices, the recorded lines following them in the bound buffer. Each run
// of consecutive quads is drawn as its lines, the triangles around the runs as they are.
void flat_batch_draw_hr_lines(int n, int lines) {
  glLineWidth((float)g_gl.hr_scale);
  int done = 0;  // vertices drawn (or replaced by lines) so far
  for (int i = 0; i < lines;) {
    int j = i + 1;
    while (j < lines && s_fbl_at[j] == s_fbl_at[j - 1] + 6) j++;
    if (s_fbl_at[i] > done) glDrawArrays(GL_TRIANGLES, done, s_fbl_at[i] - done);
    glDrawArrays(GL_LINES, n + 2 * i, 2 * (j - i));
    done = s_fbl_at[j - 1] + 6;
    i = j;
  }
  if (n > done) glDrawArrays(GL_TRIANGLES, done, n - done);
  glLineWidth(1.0f);
}

void flush_flat_batch_impl() {
  if (s_fb_n == 0) return;
  if (s_fb_depth == 0) wide_stencil_ready();
  int n = s_fb_n;
  const int lines = s_fbl_n;
  s_fb_n = s_fbl_n = 0;
  const unsigned paths = s_fb_paths | (s_fb_semi >= 0 ? GL_GEO_PATH_CUT : 0);
  s_fb_paths = 0;
  // Depth-tested batches take the full program, whose depth uniforms the depth state sets.
  const GlDrawProgram &p = s_fb_depth ? g_gl.prog.geo : gl_geo_batch_program(paths);
  hr_begin(1);
  gl_batch_hr_viewport_guard();
  gl_blend_apply(s_fb_semi);
  gl_mask_stencil_apply(s_fb_mask, g_gld.mask_check);
  gl.UseProgram(p.id);
  gl.Uniform1i(p.semi_cut, s_fb_semi < 0 ? 0 : s_fb_semi == 3 ? 2 : 1);
  gl.BindVertexArray(g_gl.geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_gl.geo_vbo);
  if (lines) std::memcpy(&s_fb[n], s_fbl, (size_t)lines * 2 * sizeof(GlFlatVertex));
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((n + 2 * lines) * sizeof(GlFlatVertex)), s_fb, GL_STREAM_DRAW);
  FlatDraw draw = {n, s_fb_depth};
  if (lines) flat_batch_draw_hr_lines(n, lines);
  else flat_draw(&draw);
  GlQueuedDraw q = {};
  q.kind = 2, q.semi = (int8_t)s_fb_semi, q.mask_set = (uint8_t)s_fb_mask;
  q.count = n, q.depth = (uint8_t)s_fb_depth;
  // Lines recorded: both bloom passes, since the quads' 3D flag is not known.
  const int b3d = lines ? 2 : s_fb_b3d;
  const GlBloomMarks bloom = {p.badd, s_fb_semi, b3d, s_fb_semi == 1 || s_fb_semi == 3};
  gl_wide_pass(p, &q, &s_fb[0].x, n, 6, s_fb_gate, bloom, flat_draw, &draw);
  gl_bloom_mark_passes(p.bcls, p.badd, s_fb_semi, b3d, s_fb_semi == 1 || s_fb_semi == 3, n);
  hiw_enqueue(q, &s_fb[0].x, (int)(sizeof(GlFlatVertex) / sizeof(float)));
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl_draw_end_state();
}

// Only a batch holding primitives counts.
void batch_site_note(int kind, int site) {
  if ((kind == 1 ? s_fb_n : gl_tex_batch_count()) == 0) return;
  GlBatchSiteSlot *table = s_batch_sites[kind == 1 ? 1 : 0];
  for (int i = 0; i < 128; i++) {
    GlBatchSiteSlot &slot = table[(site + i) & 127];
    if (slot.site == site) {
      slot.count++;
      return;
    }
    if (slot.site == 0) {
      slot.site = site;
      slot.count = 1;
      return;
    }
  }
}

void gl_flush_batches(int site) {
  batch_site_note(1, site);
  flush_flat_batch_impl();
  batch_site_note(0, site);
  flush_tex_batch_impl();
  hiw_flush_queue();  // whatever follows may read or change what the tiles' draws use
}

// Opens the batch for a primitive's state unless the queued batch has the same state;
// `compare_gate` is false for line quads, whose gate and 3D flag are not compared.
static void flat_batch_join(int semi, int mask, int gate, int depth, int b3d, bool compare_gate, int full_at) {
  if (s_fb_n > 0 && (s_fb_semi != semi || s_fb_mask != mask || s_fb_depth != depth ||
                     (compare_gate && (s_fb_gate != gate || s_fb_b3d != b3d))))
    flush_flat_batch_impl();
  if (s_fb_n >= full_at) flush_flat_batch_impl();
  if (s_fb_n == 0) {
    // A line quad that opens the batch leaves no gate or 3D flag of an earlier batch.
    s_fb_semi = semi;
    s_fb_mask = mask;
    s_fb_gate = gate;
    s_fb_depth = depth;
    s_fb_b3d = b3d;
  }
}

// The shading paths of a vertex code: dither and perspective colour.
static unsigned flat_paths_of(float a) {
  if (a < 0.0f) return 0;
  float code = std::floor(a / 2.0f);
  unsigned paths = 0;
  if (code >= 131072.0f) paths |= GL_GEO_PATH_DITHER, code -= 131072.0f;
  if (code >= 65536.0f) paths |= GL_GEO_PATH_PERSPECTIVE;
  return paths;
}

static void put_vertex(float x, float y, uint16_t c, float a) {
  s_fb_paths |= flat_paths_of(a);
  GlFlatVertex &v = s_fb[s_fb_n++];
  v.x = x;
  v.y = y;
  v.r = (float)((c & 31) * 8) / 255.0f;
  v.g = (float)(((c >> 5) & 31) * 8) / 255.0f;
  v.b = (float)(((c >> 10) & 31) * 8) / 255.0f;
  v.a = a;
}

// A vertex of an 8-bit colour already interpolated along a line (dithered lines).
static void put_vertex8(float x, float y, const int rgb8[3], float a) {
  s_fb_paths |= flat_paths_of(a);
  GlFlatVertex &v = s_fb[s_fb_n++];
  v.x = x;
  v.y = y;
  v.r = (float)rgb8[0] / 255.0f;
  v.g = (float)rgb8[1] / 255.0f;
  v.b = (float)rgb8[2] / 255.0f;
  v.a = a;
}

// Pixels [x0, x1) x [y0, y1) in one colour, as two triangles.
static void put_quad8(int x0, int y0, int x1, int y1, const int rgb8[3], float a) {
  const float fx0 = (float)x0, fy0 = (float)y0, fx1 = (float)x1, fy1 = (float)y1;
  put_vertex8(fx0, fy0, rgb8, a);
  put_vertex8(fx1, fy0, rgb8, a);
  put_vertex8(fx0, fy1, rgb8, a);
  put_vertex8(fx1, fy0, rgb8, a);
  put_vertex8(fx0, fy1, rgb8, a);
  put_vertex8(fx1, fy1, rgb8, a);
}

void gl_flat_queue_triangle(const int32_t xs[3], const int32_t ys[3], const uint16_t colours[3], int semi, float a,
                            int gate, int depth, int b3d) {
  flat_batch_join(semi, g_gld.mask_set, gate, depth, b3d, true, FB_TRI_FULL);
  for (int i = 0; i < 3; i++) put_vertex((float)xs[i], (float)ys[i], colours[i], a);
}

void gl_flat_queue_precise(const float xs[3], const float ys[3], const uint16_t colours[3], int semi,
                           const float a[3], int depth) {
  flat_batch_join(semi, g_gld.mask_set, 0, depth, 1, true, FB_TRI_FULL);
  for (int i = 0; i < 3; i++) put_vertex(xs[i], ys[i], colours[i], a[i]);
}

GlFlatBatchInfo gl_flat_batch_info() { return {s_fb_n, s_fb_semi, s_fb_mask, s_fb_gate, s_fb_depth, s_fb_b3d}; }

// A thin quad between the pixel centres of the end points, each end pushed out half a
// pixel along the major axis and the quad half a pixel wide either side.
static void queue_line_quad(const int32_t xs[], const int32_t ys[], const uint16_t colours[], int semi, float a) {
  flat_batch_join(semi, g_gld.mask_set, 0, 0, 0, false, FB_QUAD_FULL);
  float x0 = (float)xs[0] + 0.5f, y0 = (float)ys[0] + 0.5f, x1 = (float)xs[1] + 0.5f, y1 = (float)ys[1] + 0.5f;
  float dx = x1 - x0, dy = y1 - y0;
  float hx, hy;
  if (std::abs(dy) <= std::abs(dx)) {
    float sx = dx < 0 ? -1.0f : 1.0f, slope = dx != 0 ? dy / dx : 0.0f;
    x0 -= 0.5f * sx, y0 -= 0.5f * sx * slope;
    x1 += 0.5f * sx, y1 += 0.5f * sx * slope;
    hx = 0.0f, hy = 0.5f;
  } else {
    float sy = dy < 0 ? -1.0f : 1.0f, slope = dx / dy;
    y0 -= 0.5f * sy, x0 -= 0.5f * sy * slope;
    y1 += 0.5f * sy, x1 += 0.5f * sy * slope;
    hx = 0.5f, hy = 0.0f;
  }
  const int at = s_fb_n;
  put_vertex(x0 - hx, y0 - hy, colours[0], a);
  put_vertex(x1 - hx, y1 - hy, colours[1], a);
  put_vertex(x0 + hx, y0 + hy, colours[0], a);
  put_vertex(x1 - hx, y1 - hy, colours[1], a);
  put_vertex(x0 + hx, y0 + hy, colours[0], a);
  put_vertex(x1 + hx, y1 + hy, colours[1], a);
  if (!hiw_on()) return;
  // The 1x base surface of the window tiles draws the line itself.
  const GlFlatVertex &p0 = s_fb[at], &p1 = s_fb[at + 1];
  s_fbl[2 * s_fbl_n] = GlFlatVertex{(float)xs[0], (float)ys[0], p0.r, p0.g, p0.b, a};
  s_fbl[2 * s_fbl_n + 1] = GlFlatVertex{(float)xs[1], (float)ys[1], p1.r, p1.g, p1.b, a};
  s_fbl_at[s_fbl_n++] = at;
}

// A line at base scale 1: the console's line walk (both end points drawn) cut into runs
// of pixels in one row or column and one colour, each queued as a quad. Shaded lines
// step each 5-bit channel as a + k(b - a)/n; dithered ones step the 8-bit colour and
// leave the 5-bit cut to the dither.
static void queue_line_runs(const int32_t xs[], const int32_t ys[], const uint16_t colours[], int semi, float a,
                            bool dithered) {
  flat_batch_join(semi, g_gld.mask_set, 0, 0, 0, true, FB_MAX - 5);
  const int x0 = xs[0], y0 = ys[0], x1 = xs[1], y1 = ys[1];
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  const int n = std::max({dx, dy, 1});
  int ends[2][3];
  for (int e = 0; e < 2; e++)
    for (int c = 0; c < 3; c++) ends[e][c] = (colours[e] >> (5 * c)) & 31;
  auto colour_at = [&](int k, int rgb8[3]) {
    for (int c = 0; c < 3; c++) {
      int lo = ends[0][c], hi = ends[1][c];
      rgb8[c] = dithered ? 8 * lo + (k * 8 * (hi - lo)) / n : 8 * (lo + (k * (hi - lo)) / n);
    }
  };
  int run_x0 = x0, run_y0 = y0, run_x1 = x0, run_y1 = y0, run_rgb[3];
  colour_at(0, run_rgb);
  auto emit = [&]() {
    if (s_fb_n > FB_MAX - 6) flush_flat_batch_impl();
    put_quad8(std::min(run_x0, run_x1), std::min(run_y0, run_y1), std::max(run_x0, run_x1) + 1,
              std::max(run_y0, run_y1) + 1, run_rgb, a);
  };
  int err = dx - dy, x = x0, y = y0;
  for (int k = 1; x != x1 || y != y1; k++) {
    int e2 = 2 * err;
    if (e2 >= -dy) err -= dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
    int rgb[3];
    colour_at(k, rgb);
    bool same_colour = std::equal(rgb, rgb + 3, run_rgb);
    bool along_row = y == run_y0 && y == run_y1 && x == run_x1 + sx;
    bool along_col = x == run_x0 && x == run_x1 && y == run_y1 + sy;
    if (same_colour && (along_row || along_col)) {
      run_x1 = x, run_y1 = y;
      continue;
    }
    emit();
    run_x0 = run_x1 = x, run_y0 = run_y1 = y;
    std::copy(rgb, rgb + 3, run_rgb);
  }
  emit();
}

void gpu_geometry(int gl_mode, const int32_t xs[], const int32_t ys[], const uint16_t colours[], int count, int semi) {
  batch_site_note(0, GL_SITE_UNTEXTURED);
  flush_tex_batch_impl();  // batches never interleave out of order
  flush_cpu_upload();
  mark_prim_dirty(xs, ys, count == 2 ? 2 : 3);
  bool dithered = g_gld.prim_shaded && g_gld.dither_bit && s_dither_mode != 0;
  float a = (float)(g_gld.mask_set ? 1 : 0) + (dithered ? (float)DITHER_CODE : 0.0f);
  if (gl_mode == GL_TRIANGLES)
    gl_flat_queue_triangle(xs, ys, colours, semi, a, gl_wide_backdrop_gate(xs, 3, false), 0, 0);
  else if (g_gl.out_scale >= 2)
    queue_line_quad(xs, ys, colours, semi, a);
  else
    queue_line_runs(xs, ys, colours, semi, a, dithered);
}

// ---- Fills ----

void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
  if (w <= 0 || h <= 0) return;
  int s = g_gl.hr_scale;
  glScissor(x * s, y * s, w * s, h * s);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(r, g, b, 0.0f);
  glStencilMask(0xFF);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_vram_changed(x, y, std::min(x + w - 1, 1023), std::min(y + h - 1, 511));
}

// ---- Settings ----

// The current program stays bound while the uniforms of every drawing program change.
static void set_draw_uniform(GLint GlDrawProgram::*field, int value) {
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  for (const GlDrawProgram *p : {&g_gl.prog.geo, &g_gl.prog.tex}) {
    gl.UseProgram(p->id);
    gl.Uniform1i(p->*field, value);
  }
  for (const GlDrawProgram *family : {g_gl.prog.tex_basic, g_gl.prog.geo_batch}) {
    const int count = family == g_gl.prog.tex_basic ? (int)GL_TEX_PATHS : (int)GL_GEO_PATHS;
    for (int i = 0; i < count; i++) {
      if (!family[i].id) continue;
      gl.UseProgram(family[i].id);
      gl.Uniform1i(family[i].*field, value);
    }
  }
  gl.UseProgram((GLuint)current);
}

void accurate_apply_uniforms() { set_draw_uniform(&GlDrawProgram::accurate, s_accurate_blend); }
void dither_apply_uniforms() { set_draw_uniform(&GlDrawProgram::dither, s_dither_mode); }

void gl_renderer_set_accurate_blending(int on) {
  gl_rth_acquire("accurate_blending");
  on = on != 0;
  if (on == s_accurate_blend) return;
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_SETTINGS);
  s_accurate_blend = on;
  if (g_gl.raster_ok) accurate_apply_uniforms();
}

int gl_renderer_accurate_blending() { return s_accurate_blend; }

void gl_renderer_set_dithering(int mode) {
  gl_rth_acquire("dithering");
  if (mode != 1 && mode != 2) mode = 0;
  if (mode == s_dither_mode) return;
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_SETTINGS);
  s_dither_mode = mode;
  if (g_gl.raster_ok) dither_apply_uniforms();
}

int gl_renderer_dithering() { return s_dither_mode; }

int gl_renderer_set_texture_window_batching(int on) { return s_twin_batching = on != 0; }
int gl_renderer_get_texture_window_batching() { return s_twin_batching; }

// ---- Textured batch policy and diagnostics ----

uint64_t gl_batch_policy_lle(int semi, int mask_check, int batchable) {
  int32_t value = semi < 0 ? -1 : (mask_check || semi == 2) ? semi : 4;
  uint64_t alone = semi >= 0 && !batchable ? 1ull << 32 : 0;
  return (uint64_t)(uint32_t)value | alone;
}

uint64_t gl_batch_classify(int semi, int mask_check, int batchable) {
  return gl_batch_policy_lle(semi, mask_check, batchable);
}

const char *gl_batch_policy_name() { return "LLE"; }

int gl_renderer_perf_aggregate(int, GlPerfAggregate *out) {
  gl_rth_acquire("perf_aggregate");
  if (out) *out = GlPerfAggregate{};
  return 0;
}

int gl_renderer_batch_sites(int flat, int32_t sites[], uint64_t counts[], int max) {
  int n = 0;
  for (const GlBatchSiteSlot &slot : s_batch_sites[flat ? 1 : 0]) {
    if (n >= max) break;
    if (slot.site == 0) continue;
    sites[n] = slot.site;
    counts[n] = slot.count;
    n++;
  }
  return n;
}
