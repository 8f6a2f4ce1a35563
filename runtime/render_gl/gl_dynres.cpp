// Dynamic resolution in the OpenGL renderer: moving the VRAM surface between internal
// scales 1..ceiling at run time without losing what VRAM shows. A step reduces the
// surface to one texel per VRAM pixel, keeps the display and drawing rectangles at full
// detail beside it, allocates the surface at the new scale, expands the snapshot into it
// and draws the kept rectangles back, each new sub-pixel taking the matching old one.
// A grow the GPU cannot allocate is refused before anything is replaced. Owns the
// feature switch and ceiling, the step programs and snapshot, the pending level, the
// step statistics and the host ledger the frontend's controller reads.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/rt_ring.h"
#include "runtime/support/psx_switch.h"

struct GlDynresGl {
  GLuint reduce, expand, rescale;
  GLint reduce_s, expand_s, rs_old, rs_new, rs_off, rs_src_off;
  GLuint snap_tex, snap_fbo;
};

struct GlDynresState {
  int on = 0;
  int ceiling = 0;
  int pending = 0;
  int timing = -1;  // PSX_DYNRES_TIMING, read at the first step
  // The display a recorded step was told about (on the render thread, where the GPU
  // model's display may already be ahead): disabled, x, y, width, lines.
  int32_t rth_disp[5] = {1, 0, 0, 0, 0};
  bool rth_disp_valid = false;
  GlDynresGl gl = {};
};

static GlDynresState s_dyn;
static GlDynresStats s_dyn_stats = {};
static std::atomic_flag s_dyn_stats_lock = ATOMIC_FLAG_INIT;
static GlHostLedger s_dyn_ledger = {};

static void stats_lock() {
  while (s_dyn_stats_lock.test_and_set(std::memory_order_acquire)) {
  }
}
static void stats_unlock() { s_dyn_stats_lock.clear(std::memory_order_release); }

// ---- Programs ----

static const char kReduceFs[] =
    "#version 330\n"
    "uniform sampler2D u_hr;\n"
    "uniform int u_s;\n"
    "out vec4 o;\n"
    "void main() { o = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }\n";

static const char kExpandFs[] =
    "#version 330\n"
    "uniform sampler2D u_src;\n"
    "uniform int u_s;\n"
    "out vec4 o;\n"
    "void main() { o = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }\n";

// Every native pixel's new sub-pixels pick the matching old sub-pixels.
static const char kRescaleFs[] =
    "#version 330\n"
    "uniform sampler2D u_src;\n"
    "uniform int u_old, u_new;\n"
    "uniform ivec2 u_off, u_src_off;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "  ivec2 d = ivec2(gl_FragCoord.xy) - u_off;\n"
    "  ivec2 b = d / u_new;\n"
    "  ivec2 r = d - b * u_new;\n"
    "  o = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);\n"
    "}\n";

void gl_dynres_forget() {
  GlDynresGl &g = s_dyn.gl;
  if (g_gl.ctx) {
    for (GLuint p : {g.reduce, g.expand, g.rescale})
      if (p && gl.DeleteProgram) gl.DeleteProgram(p);
    if (g.snap_fbo) gl.DeleteFramebuffers(1, &g.snap_fbo);
    if (g.snap_tex) glDeleteTextures(1, &g.snap_tex);
  }
  g = GlDynresGl{};
  s_dyn.ceiling = 0;
  s_dyn.pending = 0;
}

// The step programs and the native snapshot, once per context; 0 when they cannot be
// made (tried again next time).
static int dyn_resources() {
  GlDynresGl &g = s_dyn.gl;
  const char *vs = gl_program_vs(GL_PROG_PACK);
  if (!g.reduce) g.reduce = build_program_ex(vs, kReduceFs, 0);
  if (!g.expand) g.expand = build_program_ex(vs, kExpandFs, 0);
  if (!g.rescale) g.rescale = build_program_ex(vs, kRescaleFs, 0);
  if (!g.reduce || !g.expand || !g.rescale) return 0;
  g.reduce_s = gl.GetUniformLocation(g.reduce, "u_s");
  g.expand_s = gl.GetUniformLocation(g.expand, "u_s");
  g.rs_old = gl.GetUniformLocation(g.rescale, "u_old");
  g.rs_new = gl.GetUniformLocation(g.rescale, "u_new");
  g.rs_off = gl.GetUniformLocation(g.rescale, "u_off");
  g.rs_src_off = gl.GetUniformLocation(g.rescale, "u_src_off");
  if (!g.snap_tex) {
    g.snap_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!make_fbo(&g.snap_fbo, g.snap_tex, 0)) {
      glDeleteTextures(1, &g.snap_tex);
      g.snap_tex = g.snap_fbo = 0;
      return 0;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, g.snap_fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  return 1;
}

// ---- One step ----

struct DynRect {
  int x, y, w, h, src_x;
};

static void full_triangle() {
  gl.BindVertexArray(g_gl.empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

static void plain_target(GLuint fbo, int x, int y, int w, int h) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(x, y, w, h);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The reduce or expand program over a whole target, reading `src`.
static void full_pass(GLuint fbo, int w, int h, GLuint prog, GLint scale_loc, int scale, GLuint src) {
  plain_target(fbo, 0, 0, w, h);
  gl.UseProgram(prog);
  gl.Uniform1i(scale_loc, scale);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src);
  full_triangle();
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_draw_end_state();
}

static void dyn_rescale_rect(GLuint src, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w,
                             int h, int n) {
  const GlDynresGl &g = s_dyn.gl;
  plain_target(dst_fbo, x * n, y * n, w * n, h * n);
  gl.UseProgram(g.rescale);
  gl.Uniform1i(g.rs_old, old_scale);
  gl.Uniform1i(g.rs_new, n);
  gl.Uniform2i(g.rs_off, x * n, y * n);
  gl.Uniform2i(g.rs_src_off, src_x, src_y);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src);
  full_triangle();
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_draw_end_state();
}

// The carried columns of a wide surface, from `src` (its rows from src_y) into rows
// [y, y + h) of `dst_fbo`.
static void wide_rescale_columns(GLuint src, int src_y, int old_scale, GLuint dst_fbo, const GlWideColumns &cols,
                                 int y, int h, int n) {
  for (int i = 0; i < cols.n; i++)
    dyn_rescale_rect(src, cols.x0[i] * old_scale, src_y, old_scale, dst_fbo, cols.x0[i], y, cols.x1[i] - cols.x0[i], h,
                     n);
}

// A wide surface that keeps its objects across a step is rescaled where it is, in bands of
// 64 native rows through the scratch: upwards when shrinking, downwards when growing, so
// no band is overwritten before it is read. Without scratch room its pixels stay as they
// are.
static void wide_rescale_in_place(GLuint fbo, int old_scale, int w, const GlWideColumns &cols, int n) {
  constexpr int BAND = 64;
  if (!stage_tex_grow(g_gl.scratch_tex, &g_gl.scratch_w, &g_gl.scratch_h, w * old_scale, BAND * old_scale,
                      "copy/stencil scratch", &g_gl.scratch_refused))
    return;
  const int bands = (512 + BAND - 1) / BAND;
  for (int k = 0; k < bands; k++) {
    const int y = (n < old_scale ? k : bands - 1 - k) * BAND, h = std::min(BAND, 512 - y);
    glDisable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
    gl.BlitFramebuffer(0, y * old_scale, w * old_scale, (y + h) * old_scale, 0, 0, w * old_scale, h * old_scale,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    wide_rescale_columns(g_gl.scratch_tex, 0, old_scale, fbo, cols, y, h, n);
  }
}

// Clipped to VRAM; false when nothing is left or it cannot be held at scale s.
static bool clip_rect(DynRect *r, int s) {
  const int x0 = std::max(r->x, 0), y0 = std::max(r->y, 0);
  const int x1 = std::min(r->x + r->w, 1024), y1 = std::min(r->y + r->h, 512);
  if (x1 <= x0 || y1 <= y0) return false;
  *r = {x0, y0, x1 - x0, y1 - y0, 0};
  return g_gl.gl_max_dim <= 0 || (r->w * s <= g_gl.gl_max_dim && r->h * s <= g_gl.gl_max_dim);
}

// The display rectangle and, unless it lies inside it, the drawing area: what the
// picture and the next draws need at full detail.
static int carried_rects(DynRect out[2], int s) {
  int n = 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (rt_on_render_thread()) {
    const int32_t *d = s_dyn.rth_disp;
    const bool valid = s_dyn.rth_disp_valid;
    info.disabled = valid ? (uint32_t)d[0] : 1;
    info.vram_x = (uint32_t)d[1], info.vram_y = (uint32_t)d[2];
    info.width = (uint32_t)d[3], info.height = (uint32_t)d[4];
  }
  DynRect disp = {(int)info.vram_x, (int)info.vram_y, (int)info.width, (int)info.height, 0};
  const bool disp_on = !info.disabled && info.width > 0 && info.height > 0;
  if (disp_on && clip_rect(&disp, s)) out[n++] = disp;
  const GlDrawState &d = g_gld;
  if (d.area_x2 >= d.area_x1 && d.area_y2 >= d.area_y1) {
    DynRect area = {d.area_x1, d.area_y1, d.area_x2 - d.area_x1 + 1, d.area_y2 - d.area_y1 + 1, 0};
    const bool inside = disp_on && area.x >= (int)info.vram_x && area.y >= (int)info.vram_y &&
                        area.x + area.w <= (int)(info.vram_x + info.width) &&
                        area.y + area.h <= (int)(info.vram_y + info.height);
    if (!inside && clip_rect(&area, s)) out[n++] = area;
  }
  return n;
}

static double ms_since(uint64_t t0, bool finish) {
  if (finish) glFinish();
  return (double)(plat_monotonic_ns() - t0) / 1e6;
}

static void delete_hr_surface() {
  if (g_gl.hr_fbo) gl.DeleteFramebuffers(1, &g_gl.hr_fbo);
  if (g_gl.hr_rb) gl.DeleteRenderbuffers(1, &g_gl.hr_rb);
  if (g_gl.hr_tex) glDeleteTextures(1, &g_gl.hr_tex);
}

// 1 when the renderer is at `level` afterwards.
static int dyn_apply(int level) {
  const int S = g_gl.hr_scale;
  if (!s_dyn.ceiling || !g_gl.raster_ok || !g_gl.ctx) {
    stats_lock();
    s_dyn_stats.refused++;
    stats_unlock();
    return 0;
  }
  const int N = std::clamp(level, 1, s_dyn.ceiling);
  if (N == S) return 1;
  if (s_dyn.timing < 0) s_dyn.timing = psx_switch_on(PSX_SW_DYNRES_TIMING);
  const bool timing = s_dyn.timing != 0;
  const GlDynresGl &g = s_dyn.gl;
  const uint64_t t_start = plat_monotonic_ns();

  gl_flush_batches(GL_SITE_SETTINGS);
  flush_cpu_upload();
  pack_flush();
  const double prep_ms = ms_since(t_start, timing);

  uint64_t t = plat_monotonic_ns();
  full_pass(g.snap_fbo, 1024, 512, g.reduce, g.reduce_s, S, g_gl.hr_tex);

  DynRect rects[2];
  int nrects = carried_rects(rects, S);
  int sum_w = 0, max_h = 0;
  for (int i = 0; i < nrects; i++) {
    rects[i].src_x = sum_w;
    sum_w += rects[i].w * S;
    max_h = std::max(max_h, rects[i].h * S);
  }
  if (nrects && !stage_tex_grow(g_gl.scratch_tex, &g_gl.scratch_w, &g_gl.scratch_h, sum_w, max_h,
                                "copy/stencil scratch", &g_gl.scratch_refused))
    nrects = 0;  // only the detail of the rectangles is lost
  glDisable(GL_SCISSOR_TEST);
  for (int i = 0; i < nrects; i++) {
    const DynRect &r = rects[i];
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
    gl.BlitFramebuffer(r.x * S, r.y * S, (r.x + r.w) * S, (r.y + r.h) * S, r.src_x, 0, r.src_x + r.w * S, r.h * S,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

  GLuint tex = 0, rb = 0, fbo = 0;
  if (hr_alloc_surface(N, &tex, &rb, &fbo)) {
    delete_hr_surface();
    g_gl.hr_tex = tex, g_gl.hr_rb = rb, g_gl.hr_fbo = fbo;
    g_gl.hr_alloc = N;
    stats_lock();
    s_dyn_stats.hr_reallocs++;
    stats_unlock();
  } else if (N > g_gl.hr_alloc) {
    stats_lock();
    s_dyn_stats.refused++;
    stats_unlock();
    std::printf("psxvarn: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", S, N);
    return 0;
  }  // else the larger surface stays in use at the new scale

  full_pass(g_gl.hr_fbo, 1024 * N, 512 * N, g.expand, g.expand_s, N, g.snap_tex);
  const double seed_ms = ms_since(t, timing);

  t = plat_monotonic_ns();
  for (int i = 0; i < nrects; i++) {
    const DynRect &r = rects[i];
    dyn_rescale_rect(g_gl.scratch_tex, r.src_x, 0, S, g_gl.hr_fbo, r.x, r.y, r.w, r.h, N);
  }
  const double rects_ms = ms_since(t, timing);

  t = plat_monotonic_ns();
  const int wide_made = gl_wide_rescale_surfaces(
      S, N,
      [](GLuint src, int s, GLuint dst, const GlWideColumns &cols, int n) {
        wide_rescale_columns(src, 0, s, dst, cols, 0, 512, n);
      },
      wide_rescale_in_place);
  const double wide_ms = ms_since(t, timing);

  const int cap_w = std::min(N * 1024, 2048), cap_h = std::min(N * 512, 2048);
  if (g_gl.scratch_w > cap_w || g_gl.scratch_h > cap_h) {
    glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cap_w, cap_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_gl.scratch_w = cap_w, g_gl.scratch_h = cap_h;
  }

  g_gl.out_scale = g_gl.hr_scale = N;
  gl_setup_uniforms();
  gl_stencil_mark_stale();  // the new surface's stencil starts clear
  if (g_gld.mask_check) rebuild_mask_stencils();
  gl_coherence_present_dirty_all();
  gl_present_setting_changed();

  const double total_ms = ms_since(t_start, timing);
  stats_lock();
  s_dyn_stats.steps++;
  s_dyn_stats.last_from = S, s_dyn_stats.last_to = N;
  s_dyn_stats.last_ms = total_ms, s_dyn_stats.last_prep_ms = prep_ms, s_dyn_stats.last_seed_ms = seed_ms;
  s_dyn_stats.last_rects_ms = rects_ms, s_dyn_stats.last_wide_ms = wide_ms;
  s_dyn_stats.wide_reallocs += (uint64_t)wide_made;
  s_dyn_stats.rects = nrects;
  stats_unlock();
  if (timing)
    std::printf(
        "psxvarn: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects back %.2f, "
        "wide %.2f)\n",
        S, N, total_ms, prep_ms, seed_ms, seed_ms, rects_ms, wide_ms);
  return 1;
}

// ---- Entry points ----

// A context exists: with the feature asked for, its ceiling is the scale the context
// was made at.
void gl_dynres_context_created() {
  s_dyn.ceiling = s_dyn.pending = 0;
  if (!s_dyn.on) return;
  const int s = g_gl.hr_scale;
  if (s < 2) return;
  if (!dyn_resources()) {
    std::printf("psxvarn: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n", s);
    return;
  }
  s_dyn.ceiling = s;
  std::printf("psxvarn: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n", s, s);
}

int gl_renderer_set_dynamic_resolution(int on) {
  gl_renderer_render_thread_sync("set_dynamic_resolution");
  s_dyn.on = on != 0;
  if (!g_gl.raster_ok) return s_dyn.on;
  if (s_dyn.on) {
    if (s_dyn.ceiling) return s_dyn.ceiling;
    if (g_gl.hr_scale < 2 || gl_renderer_cpu_auth_dual()) return 0;
    if (!dyn_resources()) return 0;
    s_dyn.ceiling = g_gl.hr_scale;
    return s_dyn.ceiling;
  }
  if (s_dyn.ceiling && g_gl.hr_scale != s_dyn.ceiling) s_dyn.pending = s_dyn.ceiling;
  return s_dyn.ceiling;
}

int gl_renderer_dynamic_resolution_ceiling() { return g_gl.raster_ok && s_dyn.on ? s_dyn.ceiling : 0; }

int gl_renderer_request_internal_scale(int level) {
  if (!s_dyn.ceiling || !g_gl.raster_ok) return 0;
  level = std::clamp(level, 1, s_dyn.ceiling);
  if (!gl_rth_record_dynres_step(level)) s_dyn.pending = level == g_gl.hr_scale ? 0 : level;
  return 1;
}

int gl_renderer_step_internal_scale_now(int level) {
  if (!s_dyn.ceiling || !g_gl.raster_ok) return 0;
  level = std::clamp(level, 1, s_dyn.ceiling);
  if (gl_rth_record_dynres_step(level)) return 1;
  s_dyn.pending = 0;
  return dyn_apply(level) && g_gl.hr_scale == level;
}

void gl_dynres_exec_step(const int32_t payload[6]) {
  std::memcpy(s_dyn.rth_disp, payload + 1, sizeof s_dyn.rth_disp);
  s_dyn.rth_disp_valid = true;
  dyn_apply(payload[0]);
  s_dyn.rth_disp_valid = false;
}

// After a present of the display area: a pending step is taken now that the picture is
// out.
void gl_dynres_after_present() {
  if (!s_dyn.pending) return;
  const int level = s_dyn.pending;
  s_dyn.pending = 0;
  dyn_apply(level);
}

void gl_renderer_dynres_stats(GlDynresStats *out) {
  if (!out) return;
  stats_lock();
  *out = s_dyn_stats;
  stats_unlock();
  // Seen from beside a running render thread, the level is the one last recorded for it.
  const bool recorded = gl_rth_mode_recording();
  out->scale = !g_gl.raster_ok ? 0 : recorded ? gl_rth_recorded_scale() : g_gl.hr_scale;
  out->ceiling = gl_renderer_dynamic_resolution_ceiling();
  out->pending = recorded ? 0 : s_dyn.pending;
}

void gl_renderer_host_ledger(GlHostLedger *out) {
  if (out) *out = s_dyn_ledger;
}

void gl_dynres_note_swap(uint64_t ticks) {
  if (!s_dyn.on) return;
  s_dyn_ledger.swap_ticks += ticks;
  s_dyn_ledger.swaps++;
}

void gl_dynres_note_blend(uint64_t ticks) {
  if (!s_dyn.on) return;
  s_dyn_ledger.blend_ticks += ticks;
  s_dyn_ledger.blend_presents++;
}

void gl_dynres_note_blend_wait(uint64_t ticks) {
  if (s_dyn.on) s_dyn_ledger.blend_wait_ticks += ticks;
}
