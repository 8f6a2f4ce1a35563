// Precise depth, seams and projected triangles of the OpenGL renderer. The console has
// no depth buffer; with precise geometry's per-vertex screen Z the renderer can keep the
// game's draw order and still reject opaque 3D triangles hidden behind earlier ones
// beyond a tolerance. Owns the depth settings and statistics, the automatic depth clears
// and their reasons, seam expansion (growing depth-tested triangles so neighbours leave
// no cracks at high resolution), the triangle log and the clip of homogeneous triangles
// of the native-wide projective path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/psx_switch.h"

// Decides which triangles take part in the depth test, clears depth lazily when it no longer
// applies, and sets the GL state around each batch. An invalidation merely marks the buffer as
// stale; depth_before_tri then draws the clear just ahead of the next tested triangle. Seam
// expansion moves the corners outward and returns barycentric weights, with which the attribute
// helpers extrapolate colour, texture and depth. Projected triangles are clipped in homogeneous
// space, cut into a fan and passed on with precise positions through g_gld.
static int s_pgxp_depth = 0, s_pgxp_cpersp = 0, s_pgxp_seam = 0;
static float s_pgxp_depth_threshold = 4096.0f;

static uint8_t s_depth_need_clear = 0;  // 1: cleared since the last invalidation
// Reason counted by the next clear; a later invalidation replaces it.
static int s_depth_need_reason = 0;
// Set by the first depth-tested triangle after a set-up. While it is 0, jumps are not checked and
// most invalidations are ignored.
static uint8_t s_depth_used = 0;
static float s_depth_last_avg = 0.0f;
static uint64_t s_depth_tris = 0, s_depth_clears = 0, s_seam_tris = 0, s_depth_clear_reason[GL_DEPTH_REASONS];

static FILE *s_tri_log = nullptr;
static std::string s_tri_log_path;  // PSX_PGXP_TRI_LOG (at most 400 characters), read at each set-up
static FILE *pgxp_tri_log();  // the log file while its ".on" marker exists, else null

// A number from a switch's text the way atof reads it; `fallback` when unset or empty.
static float switch_number(PsxSwitch id, float fallback) {
  const char *text = psx_switch_given(id);
  return text && *text ? (float)std::atof(text) : fallback;
}

// Text that is null or empty gives 0.02; anything else is limited to 0 to 0.5, so "3" becomes 0.5.
float gl_depth_tolerance_parse(const char *text) {
  return std::clamp(text && *text ? (float)std::atof(text) : 0.02f, 0.0f, 0.5f);
}

// Read once on first use; later changes to the switch have no effect while the program runs. The
// near limit and the seam width below work the same way.
float gl_pgxp_depth_tolerance() {
  static const float tol = gl_depth_tolerance_parse(psx_switch_given(PSX_SW_PGXP_DEPTH_TOL));
  return tol;
}

float gl_pgxp_depth_near() {
  static const float near_limit = switch_number(PSX_SW_PGXP_DEPTH_NEAR, 1024.0f);
  return near_limit;
}

float gl_pgxp_seam_px() {
  static const float px = std::max(switch_number(PSX_SW_PGXP_SEAM_PX, 1.0f), 0.0f);
  return px;
}

// ---- Settings ----

// Bloom's marking of 3D primitives needs their precise depths as much as the depth buffer does.
int gl_renderer_pgxp_render_wanted() { return s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam || gl_bloom_marking(); }

int gl_renderer_set_pgxp_depth(int on) {
  on = on != 0;
  // Triangles already queued belong to the old setting, so they are drawn before it changes.
  // Reducing the value to 0 or 1 first avoids a needless flush when, say, 2 follows 1.
  if (on != s_pgxp_depth && g_gl.raster_ok) gl_flush_batches(GL_SITE_SETTINGS);
  s_pgxp_depth = on;
  gl_depth_invalidate(GL_DEPTH_SETTING);
  g_gld.pz_valid = false;
  return gl_renderer_pgxp_render_wanted();
}
int gl_renderer_get_pgxp_depth() { return s_pgxp_depth; }

int gl_renderer_set_pgxp_color_perspective(int on) {
  on = on != 0;
  if (on != s_pgxp_cpersp && g_gl.raster_ok) gl_flush_batches(GL_SITE_SETTINGS);
  s_pgxp_cpersp = on;
  return gl_renderer_pgxp_render_wanted();
}
int gl_renderer_get_pgxp_color_perspective() { return s_pgxp_cpersp; }

int gl_renderer_set_pgxp_seam(int mode) {
  // 0 is off, 1 widens by a width given in scaled pixels, 2 by half a VRAM pixel.
  mode = std::clamp(mode, 0, 2);
  if (mode != s_pgxp_seam && g_gl.raster_ok) gl_flush_batches(GL_SITE_SETTINGS);
  s_pgxp_seam = mode;
  return gl_renderer_pgxp_render_wanted();
}
int gl_renderer_get_pgxp_seam() { return s_pgxp_seam; }

// A threshold of 0 or less turns off the clears caused by depth jumps.
void gl_renderer_set_pgxp_depth_threshold(float threshold) { s_pgxp_depth_threshold = threshold; }

void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[GL_DEPTH_REASONS]) {
  if (out) std::copy(s_depth_clear_reason, s_depth_clear_reason + GL_DEPTH_REASONS, out);
}

void gl_renderer_pgxp_render_stats(uint64_t *tris, uint64_t *clears, uint64_t *seams) {
  if (tris) *tris = s_depth_tris;
  if (clears) *clears = s_depth_clears;
  if (seams) *seams = s_seam_tris;
}

// Resets the depth tracking for a new context, so the first tested triangle clears again. The
// settings and the running statistics are kept.
void gl_depth_forget() {
  const char *p = psx_switch_given(PSX_SW_PGXP_TRI_LOG);
  s_tri_log_path.assign(p ? p : "", p ? std::min<size_t>(std::strlen(p), 400) : 0);
  if (s_tri_log) std::fclose(s_tri_log);
  s_tri_log = nullptr;
  s_depth_need_clear = 0;
  s_depth_need_reason = 0;
  s_depth_used = 0;
  s_depth_last_avg = 0.0f;
}

// ---- Depth state ----

void gl_depth_invalidate(int reason) {
  // Before any tested triangle there is nothing to discard, and the first one clears anyway. A
  // settings change is recorded regardless, so its reason is the one counted.
  if (reason != GL_DEPTH_SETTING && !s_depth_used) return;
  s_depth_need_clear = 0;
  s_depth_need_reason = reason;
}

// Takes only opaque triangles (semi below 0) with valid precise positions and depths. The nearest
// corner decides: depths of 900, 2000 and 3000 fail a near limit of 1024.
bool gl_depth_tested(int semi) {
  if (!s_pgxp_depth || semi >= 0 || !g_gld.pc_valid || !g_gld.pz_valid) return false;
  return std::min({g_gld.pz[0], g_gld.pz[1], g_gld.pz[2]}) >= gl_pgxp_depth_near();
}

int gl_depth_seam_mode() { return s_pgxp_seam; }

// A depth clear: two triangles over the drawing area widened by a VRAM width either side
// (so the wide pass covers its margins), drawn at the far plane with depth mode 2.
static void depth_clear() {
  s_depth_need_clear = 1;
  // Queued triangles were meant to be tested against the old depth, so they must be drawn before
  // the clear; the clear itself is flushed at once, ahead of what follows.
  gl_flush_batches(GL_SITE_DEPTH);
  const GlDrawState &d = g_gld;
  // Right and bottom are made exclusive. An area from 0 to 319 gives columns -1024 to 1344.
  const int32_t x0 = d.area_x1 - 1024, x1 = d.area_x2 + 1 + 1024, y0 = d.area_y1, y1 = d.area_y2 + 1;
  const uint16_t cs[3] = {0, 0, 0};
  const int32_t xa[3] = {x0, x1, x0}, ya[3] = {y0, y0, y1}, xb[3] = {x1, x0, x1}, yb[3] = {y0, y1, y1};
  gl_flat_queue_triangle(xa, ya, cs, -1, -1.0f, 0, 2, 0);
  gl_flat_queue_triangle(xb, yb, cs, -1, -1.0f, 0, 2, 0);
  flush_flat_batch_impl();
  s_depth_clears++;
  s_depth_clear_reason[std::clamp(s_depth_need_reason, 0, GL_DEPTH_REASONS - 1)]++;
  if (FILE *log = pgxp_tri_log()) std::fputs("C\n", log);
}

// Call this for each tested triangle before it is queued, since the clear flushes what is already
// waiting.
void depth_before_tri() {
  const float avg = (g_gld.pz[0] + g_gld.pz[1] + g_gld.pz[2]) * 0.33333334f;
  // Compares with the previous triangle and reacts to growing distance only. With the threshold at
  // 4096, an average going from 3000 to 7200 forces a clear, while a fall from 7200 to 3000 does
  // not.
  if (s_depth_used && s_pgxp_depth_threshold > 0 && avg - s_depth_last_avg >= s_pgxp_depth_threshold) {
    s_depth_need_reason = GL_DEPTH_JUMP;
    s_depth_last_avg = avg;
    s_depth_need_clear = 0;
  } else {
    s_depth_last_avg = avg;
  }
  if (!s_depth_need_clear) depth_clear();
  s_depth_used = 1;
  s_depth_tris++;
}

// Mode 0 leaves the state alone, 1 tests a batch and 2 writes a clear. Pair it with
// depth_restore_ex using the same mode.
void depth_apply_ex(int mode, int textured) {
  if (mode == 0) return;
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  if (mode == 2) {
    // A clear must win against any stored depth, ignore the mask stencil and leave colour
    // untouched.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    return;
  }
  // Depth is not written during the colour passes, so a batch drawn in several passes is tested
  // against the same stored depth each time. The bias lets surfaces slightly behind the stored
  // depth through.
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);
  const GlDrawProgram &p = textured ? g_gl.prog.tex : g_gl.prog.geo;
  // Uniforms go to the program in use, so the matching one must be bound before this call.
  gl.Uniform1f(p.zbias, gl_pgxp_depth_tolerance());
}

// For mode 1 the batch's program and vertex array must still be bound, because its n vertices are
// drawn once more for depth alone.
void depth_restore_ex(int mode, int textured, int n) {
  if (mode == 0) return;
  if (mode == 1) {
    const GlDrawProgram &p = textured ? g_gl.prog.tex : g_gl.prog.geo;
    // The bias is for the colour test; storing biased values would shift the depth that later
    // triangles are compared with. GL_LEQUAL still applies, so nearer stored values survive.
    gl.Uniform1f(p.zbias, 0.0f);
    // Saved because this pass needs both off and later code expects them as they were. Without the
    // stencil test, depth is also written where masked pixels kept their colour.
    const bool blend = glIsEnabled(GL_BLEND), stencil = glIsEnabled(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    if (textured) gl.Uniform1i(p.semipass, 0);
    glDrawArrays(GL_TRIANGLES, 0, n);  // the true depth, written after the colour passes
    if (blend) glEnable(GL_BLEND);
    if (stencil) glEnable(GL_STENCIL_TEST);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
}

// Packs depth, the colour perspective flag and the low code into one float. Depth 1000 with the
// flag set and a code of 1 gives 1 + 2 x (1000 + 65536) = 133073. Without depth the code passes
// through unchanged.
float gl_depth_flat_code(float z, float mask_and_dither) {
  if (z <= 0) return mask_and_dither;
  return mask_and_dither + 2.0f * (z + 65536.0f * (s_pgxp_cpersp ? 1.0f : 0.0f));
}

// ---- Seams ----

float gl_seam_width(int mode, int scale) {
  if (scale < 2) return 0.0f;
  if (mode == 1) return gl_pgxp_seam_px() / (float)scale;
  if (mode == 2) return 0.5f;
  return 0.0f;
}

// Pushes each edge outward by width and moves the corners to where the shifted edges meet. Returns
// 0 with xs and ys untouched for a nearly empty triangle or edge. For (0,0), (4,0), (0,4) and a
// width of 0.25, the first corner moves to (-0.25, -0.25).
int seam_expand(float xs[3], float ys[3], float width, float bary[3][3]) {
  if (width <= 0) return 0;
  const float area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
  if (std::fabs(area) < 1e-4f) return 0;
  float nx[3], ny[3];  // edge k runs from vertex k to vertex k + 1
  const float sign = area > 0 ? 1.0f : -1.0f;
  for (int k = 0; k < 3; k++) {
    const int j = (k + 1) % 3;
    const float ex = xs[j] - xs[k], ey = ys[j] - ys[k], len = std::sqrt(ex * ex + ey * ey);
    if (len < 1e-5f) return 0;
    nx[k] = sign * ey / len;  // outward for either orientation
    ny[k] = -sign * ex / len;
  }
  float ox[3], oy[3];
  for (int v = 0; v < 3; v++) {
    const int a = v, b = (v + 2) % 3;  // the edges leaving and entering vertex v
    float mx = nx[a] + nx[b], my = ny[a] + ny[b];
    // One plus the cosine between the two edge normals. Dividing their sum by it gives the exact
    // meeting point, which runs far out as the corner gets sharper; below 0.25 the corner instead
    // moves two widths along the bisector.
    const float c = 1.0f + nx[a] * nx[b] + ny[a] * ny[b];
    if (c < 0.25f) {
      const float len = std::sqrt(mx * mx + my * my);
      if (len > 1e-6f) mx *= 2.0f / len, my *= 2.0f / len;
    } else {
      mx /= c, my /= c;
    }
    ox[v] = xs[v] + width * mx;
    oy[v] = ys[v] + width * my;
  }
  for (int v = 0; v < 3; v++) {
    for (int j = 0; j < 3; j++) {
      const int p = (j + 1) % 3, q = (j + 2) % 3;
      // Weights of the original corners at the new position. They sum to 1 and go negative
      // outside: in the example above, the first corner gets 1.125, -0.0625 and -0.0625. The old
      // positions are needed here, so xs and ys are overwritten afterwards.
      bary[v][j] = ((xs[p] - ox[v]) * (ys[q] - oy[v]) - (xs[q] - ox[v]) * (ys[p] - oy[v])) / area;
    }
  }
  for (int v = 0; v < 3; v++) xs[v] = ox[v], ys[v] = oy[v];
  s_seam_tris++;
  return 1;
}

// Rewrites three vertices in place from the weights of seam_expand, so the inputs are copied
// first. count may be at most 8. With weights the result is perspective-correct, a weighted sum
// divided by the sum of the weights; a sum near zero falls back to the linear form.
void seam_attr(const float bary[3][3], float *attr, int stride, int count, const float weights[3]) {
  float in[3][8];
  for (int v = 0; v < 3; v++)
    for (int c = 0; c < count; c++) in[v][c] = attr[v * stride + c];
  for (int k = 0; k < 3; k++) {
    float wsum = 0.0f;
    if (weights)
      for (int j = 0; j < 3; j++) wsum += bary[k][j] * weights[j];
    for (int c = 0; c < count; c++) {
      float sum = 0.0f;
      if (weights && std::fabs(wsum) > 1e-12f) {
        for (int j = 0; j < 3; j++) sum += bary[k][j] * weights[j] * in[j][c];
        sum /= wsum;
      } else {
        for (int j = 0; j < 3; j++) sum += bary[k][j] * in[j][c];
      }
      attr[k * stride + c] = sum;
    }
  }
}

// q is extrapolated directly and z through its reciprocal, since 1/z is what varies linearly
// across the screen. A result that is not clearly positive keeps the corner's own value, and depth
// stays within 1 to 65535.
void gl_depth_seam_weights(const float bary[3][3], float q[3], float z[3], bool have_q) {
  float nq[3], nz[3];
  for (int k = 0; k < 3; k++) {
    float sq = 0.0f, sz = 0.0f;
    for (int j = 0; j < 3; j++) {
      if (have_q) sq += bary[k][j] * q[j];
      if (z[j] > 0) sz += bary[k][j] / z[j];
    }
    nq[k] = have_q && sq > 1e-9f ? sq : q[k];
    nz[k] = sz > 1e-9f ? std::clamp(1.0f / sz, 1.0f, 65535.0f) : z[k];
  }
  for (int k = 0; k < 3; k++) {
    if (have_q) q[k] = nq[k];
    z[k] = nz[k];
  }
}

// ---- Triangle log ----

static FILE *pgxp_tri_log() {
  const std::string &path = s_tri_log_path;
  if (path.empty()) return nullptr;
  FILE *on = std::fopen((path + ".on").c_str(), "r");
  if (!on) {
    if (s_tri_log) std::fclose(s_tri_log);
    s_tri_log = nullptr;
    return nullptr;
  }
  std::fclose(on);
  if (!s_tri_log) s_tri_log = std::fopen(path.c_str(), "a");
  return s_tri_log;
}

void pgxp_tri_log_tri(char kind, int depth, int semi, const float *vertices, int stride) {
  FILE *log = pgxp_tri_log();
  if (!log) return;
  const GlDrawState &d = g_gld;
  std::fprintf(log, "%c %d %d %d", kind, depth, semi, d.pz_valid ? 1 : 0);
  for (int i = 0; i < 3; i++)
    std::fprintf(log, " %.3f %.3f %.1f", vertices[i * stride], vertices[i * stride + 1],
                 d.pz_valid ? d.pz[i] : 0.0f);
  std::fprintf(log, " area %d %d %d %d\n", d.area_x1, d.area_y1, d.area_x2, d.area_y2);
  std::fflush(log);
}

// ---- Projected triangles ----

int gl_renderer_projective_supported() {
  return g_gl.raster_ok && gl_rth_wide_target_current() && !gl_cpu_authority() ? 1 : 0;
}

// Walks the vertex as eight consecutive doubles starting at x, so GlProjectedVertex must keep that
// layout.
static GlProjectedVertex lerp(const GlProjectedVertex &a, const GlProjectedVertex &b, double t) {
  const double *pa = &a.x, *pb = &b.x;
  GlProjectedVertex out;
  double *po = &out.x;
  for (int i = 0; i < 8; i++) po[i] = pa[i] + (pb[i] - pa[i]) * t;
  return out;
}

// Clips against five planes in turn, each pass reading one buffer and writing the other. A convex
// polygon gains at most one corner per plane, so 3 + 5 = 8 slots suffice. Returns the corner
// count, or 0 with out untouched when nothing is left.
int gl_projected_clip(const GlProjectedVertex in[3], const GlProjectedClip &c, GlProjectedVertex out[8]) {
  GlProjectedVertex buf[2][8];
  int n = 3;
  std::copy(in, in + 3, buf[0]);
  // Signed distance of a vertex inside each plane (inside when >= 0).
  auto dist = [&](int plane, const GlProjectedVertex &v) {
    switch (plane) {
      // Taken first, so that surviving corners have w of at least 1 and the later division by w is
      // sound.
      case 0: return v.w - 1.0;
      case 1: return v.x - c.xmin * v.w;
      case 2: return c.xmax * v.w - v.x;
      case 3: return v.y - c.ymin * v.w;
      default: return c.ymax * v.w - v.y;
    }
  };
  int cur = 0;
  for (int plane = 0; plane < 5 && n > 0; plane++) {
    const GlProjectedVertex *src = buf[cur];
    GlProjectedVertex *dst = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; i++) {
      const GlProjectedVertex &a = src[i], &b = src[(i + 1) % n];
      const double da = dist(plane, a), db = dist(plane, b);
      if (da >= 0 && m < 8) dst[m++] = a;
      // The edge crosses the plane, so the distances differ in sign and the divisor is not zero.
      // Distances of 1 and -3 put the new corner a quarter of the way along.
      if ((da >= 0) != (db >= 0) && m < 8) dst[m++] = lerp(a, b, da / (da - db));
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return 0;
  std::copy(buf[cur], buf[cur] + n, out);
  return n;
}

GlProjectedClip gl_projected_clip_planes() {
  const GlDrawState &d = g_gld;
  const int o = gl_wide_x_offset();
  GlProjectedClip c;
  // Covers the drawing area or the wide target, whichever reaches further, plus one unit. With an
  // area of 0 to 319, an offset of 53 and a width of 426, x runs from -54 to 374.
  c.xmin = std::min(d.area_x1, -o) - 1;
  c.xmax = std::max(d.area_x2 + 1, g_wide_w - o) + 1;
  c.ymin = d.area_y1 - 1;
  c.ymax = d.area_y2 + 1;
  return c;
}

void gl_renderer_draw_projected_triangle(const GlProjectedVertex v[3], uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y, int raw, int semi, int perspective) {
  if (!gl_renderer_projective_supported()) return;
  // When the call is recorded, nothing is drawn here.
  if (gl_rth_record_projected(v, texpage, clut_x, clut_y, raw, semi, perspective)) return;
  GlProjectedVertex poly[8];
  const int n = gl_projected_clip(v, gl_projected_clip_planes(), poly);
  // Taken from the unclipped triangle, so every piece of the fan carries the same texture bounds.
  int32_t bounds[4] = {(int32_t)std::min({v[0].u, v[1].u, v[2].u}), (int32_t)std::min({v[0].v, v[1].v, v[2].v}),
                       (int32_t)std::max({v[0].u, v[1].u, v[2].u}), (int32_t)std::max({v[0].v, v[1].v, v[2].v})};
  // Fan around corner 0: five corners give the triangles 0-1-2, 0-2-3 and 0-3-4. With no corners
  // left the loop does not run.
  for (int k = 1; k + 1 < n; k++) {
    const GlProjectedVertex *t[3] = {&poly[0], &poly[k], &poly[k + 1]};
    int32_t xs[3], ys[3], us[3], vs[3];
    float rgb[9];
    for (int i = 0; i < 3; i++) {
      const double px = t[i]->x / t[i]->w, py = t[i]->y / t[i]->w;
      g_gld.pc_x[i] = (float)px, g_gld.pc_y[i] = (float)py;
      // Floor keeps negative positions consistent: -0.5 becomes -1, where a plain cast would give
      // 0.
      xs[i] = (int32_t)std::floor(px), ys[i] = (int32_t)std::floor(py);
      g_gld.pq[i] = (float)(1.0 / t[i]->w);
      us[i] = (int32_t)t[i]->u, vs[i] = (int32_t)t[i]->v;
      g_gld.proj_u[i] = (float)t[i]->u, g_gld.proj_v[i] = (float)t[i]->v;
      rgb[3 * i] = (float)t[i]->r, rgb[3 * i + 1] = (float)t[i]->g, rgb[3 * i + 2] = (float)t[i]->b;
    }
    // The flags are dropped after each triangle, so they are set again for the next one.
    g_gld.pc_valid = true;
    g_gld.pq_valid = perspective != 0;
    g_gld.proj_uv_valid = true;
    gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi, bounds);
    g_gld.pc_valid = g_gld.pq_valid = g_gld.pz_valid = g_gld.proj_uv_valid = false;
  }
  // Also covers the case where clipping left nothing, so that no earlier precise data reaches the
  // next primitive.
  g_gld.pc_valid = g_gld.pq_valid = g_gld.pz_valid = g_gld.proj_uv_valid = false;
}
