// Widescreen surfaces of the OpenGL renderer: up to four surfaces as tall as VRAM and as
// wide as the configured wide width, one per display base, holding the 4:3 picture in
// their centre between two margins. Owns the slots, the current wide target and view,
// the second (wide) pass of every batch, the clears, the fast path that fills the centre
// from VRAM, the read-backs, the debug ablation switch and the aspect fit to GPU limits.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_tags.h"

int g_wide_w = 0;
static struct {
  int wide_off = 0;
  GLuint wide_cur = 0;
} s_gl_wide;

int gl_wide_margin() { return s_gl_wide.wide_off; }
GLuint gl_wide_current() { return s_gl_wide.wide_cur; }
int g_wide_cur_base = 0;

static GLuint s_wide_fbo[GL_WIDE_SLOTS], s_wide_tex[GL_WIDE_SLOTS], s_wide_rb[GL_WIDE_SLOTS];
static int s_wide_base[GL_WIDE_SLOTS] = {-1, -1, -1, -1};
static int s_wide_as[GL_WIDE_SLOTS];

static int s_view_enabled = 0, s_view_shift = 0, s_view_pad_left = 0, s_view_pad_right = 0;
static bool s_wide_fast = true;
static int s_ws_ablate = 0;
static int s_wide_triangle_recovery_count = 0;
static bool s_wide_refused_logged = false;
static bool s_wide_suppress = false;
static bool s_wide_queue = true;  // PSX_GL_WIDE_QUEUE, read at each set-up
// The render thread's copies of two widescreen queries (command 33): the split-screen
// local viewport width and whether the background needs a full composite.
static int s_rths_vp_w = 0, s_rths_bg_full = 0;
static GLuint s_feedback_prog = 0;  // built on first use
// The feedback copy's source rows when the shown picture shares the target's wide surface
// (frame buffers one above the other): a surface like the wide ones, made on first use.
struct FeedbackCopy {
  GLuint tex = 0, rb = 0, fbo = 0;
  int scale = 0, w = 0;
};
static FeedbackCopy s_feedback_copy;
static uint64_t s_cw_wide_cfgs = 0, s_cw_wide_sets = 0, s_cw_wide_clears = 0, s_cw_fbo_creates = 0;
static uint64_t s_cw_passes = 0, s_cw_centre_skips = 0;
static double s_cw_wide_ms = 0.0;
// Backdrop stretching: batches drawn stretched and gated primitives queued (read by the
// debug commands on the emulation thread), the last stretched pass's surface, and per slot
// whether a stretched batch reached it since it was last cleared (its centre then no
// longer equals VRAM's, so the fast path must not refill it).
static std::atomic<uint64_t> s_bd_stretched{0}, s_bd_prims{0};
static std::atomic<int> s_bd_cur{0}, s_bd_base{0}, s_bd_w{0}, s_bd_off{0};
static bool s_bd_slot_stretched[GL_WIDE_SLOTS];

// Milliseconds spent in the wide operations, from the moment it was made to its end.
struct WideTimer {
  uint64_t start = SDL_GetPerformanceCounter();
  ~WideTimer() {
    static const double freq = SDL_GetPerformanceFrequency() ? (double)SDL_GetPerformanceFrequency() : 1.0;
    s_cw_wide_ms += (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / freq;
  }
};

int gl_wide_slot_of(GLuint fbo) {
  for (int i = 0; fbo && i < GL_WIDE_SLOTS; i++)
    if (s_wide_fbo[i] == fbo) return i;
  return -1;
}

GLuint gl_wide_slot_fbo(int slot) { return slot >= 0 && slot < GL_WIDE_SLOTS ? s_wide_fbo[slot] : 0; }
int gl_wide_slot_base(int slot) { return slot >= 0 && slot < GL_WIDE_SLOTS ? s_wide_base[slot] : -1; }

static int slot_of_base(int base) {
  for (int i = 0; i < GL_WIDE_SLOTS; i++)
    if (s_wide_fbo[i] && s_wide_base[i] == base) return i;
  return -1;
}

int gl_wide_present_source(int base, GLuint *fbo, GLuint *tex, int *scale) {
  const int slot = slot_of_base(base);
  if (slot < 0) return 0;
  *fbo = s_wide_fbo[slot], *tex = s_wide_tex[slot], *scale = s_wide_as[slot];
  return 1;
}

GLuint gl_wide_rb_of(GLuint fbo) {
  for (int i = 0; fbo && i < GL_WIDE_SLOTS; i++)
    if (s_wide_fbo[i] == fbo) return s_wide_rb[i];
  return 0;
}

bool gl_wide_pass_active() { return s_gl_wide.wide_cur && !s_wide_suppress && s_ws_ablate != 1 && g_wide_w > 0; }

void gl_wide_forget() {
  std::fill(std::begin(s_wide_fbo), std::end(s_wide_fbo), 0);
  std::fill(std::begin(s_wide_tex), std::end(s_wide_tex), 0);
  std::fill(std::begin(s_wide_rb), std::end(s_wide_rb), 0);
  std::fill(std::begin(s_wide_base), std::end(s_wide_base), -1);
  std::fill(std::begin(s_wide_as), std::end(s_wide_as), 0);
  std::fill(std::begin(s_bd_slot_stretched), std::end(s_bd_slot_stretched), false);
  g_wide_w = s_gl_wide.wide_off = 0;
  s_gl_wide.wide_cur = 0;
  g_wide_cur_base = 0;
  s_view_enabled = s_view_shift = s_view_pad_left = s_view_pad_right = 0;
  s_wide_refused_logged = false;
  s_feedback_prog = 0;
  s_feedback_copy = {};
  s_wide_queue = psx_switch_on(PSX_SW_GL_WIDE_QUEUE);
  s_rths_vp_w = s_rths_bg_full = 0;
  gl_stencil_wst_forget();
}

void gl_wide_exec_state(int vp_w, int bg_full) { s_rths_vp_w = vp_w, s_rths_bg_full = bg_full != 0; }

int gl_wide_local_viewport_width() {
  return rt_on_render_thread() ? s_rths_vp_w : gpu_ws_netplay_local_viewport_width();
}

int gl_wide_background_full() {
  return rt_on_render_thread() ? s_rths_bg_full : gpu_ws_background_requires_full_composite() != 0;
}

// The wide surfaces' 4:3 centre is VRAM's display area: the fast path fills it from the
// VRAM surface, which a split-screen viewport, a background composited over the whole
// width or a moved view rule out.
bool gl_wide_centre_from_vram() {
  return s_wide_fast && !s_view_enabled && gl_wide_local_viewport_width() <= 0 && !gl_wide_background_full();
}

static int wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
  s_cw_fbo_creates++;
  const int w = scale * g_wide_w, h = scale * 512;
  *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  gl.GenRenderbuffers(1, rb);
  gl.BindRenderbuffer(GL_RENDERBUFFER, *rb);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  if (make_fbo(fbo, *tex, *rb)) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
  }
  if (*fbo) gl.DeleteFramebuffers(1, fbo);
  if (*tex) glDeleteTextures(1, tex);
  if (*rb) gl.DeleteRenderbuffers(1, rb);
  *fbo = *tex = *rb = 0;
  return 0;
}

static void wide_free_all() {
  if (g_gl.ctx) hiw_flush_queue();  // queued draws name these surfaces
  for (int i = 0; i < GL_WIDE_SLOTS; i++) {
    if (g_gl.ctx) {
      if (s_wide_fbo[i]) gl.DeleteFramebuffers(1, &s_wide_fbo[i]);
      if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
      if (s_wide_rb[i]) gl.DeleteRenderbuffers(1, &s_wide_rb[i]);
    }
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
    s_wide_as[i] = 0;
    s_bd_slot_stretched[i] = false;
    gl_stencil_wst_clear(i);
  }
  s_gl_wide.wide_cur = 0;
  if (g_gl.ctx && s_feedback_copy.fbo) {
    gl.DeleteFramebuffers(1, &s_feedback_copy.fbo);
    gl.DeleteRenderbuffers(1, &s_feedback_copy.rb);
    glDeleteTextures(1, &s_feedback_copy.tex);
  }
  s_feedback_copy = {};
}

GLuint wide_fbo_for(int base) {
  if (g_wide_w <= 0) return 0;
  int found = slot_of_base(base);
  if (found >= 0) return s_wide_fbo[found];
  int slot = -1;
  for (int i = 0; i < GL_WIDE_SLOTS && slot < 0; i++)
    if (!s_wide_fbo[i]) slot = i;
  if (slot < 0) return 0;
  const int d = g_gl.gl_max_dim, s = g_gl.out_scale;
  if (d > 0 && ((int64_t)d < (int64_t)g_wide_w * s || d < 512 * s)) {
    if (!s_wide_refused_logged) {
      s_wide_refused_logged = true;
      std::printf("psxvarn: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                  g_wide_w * s, 512 * s, s, d);
    }
    return 0;
  }
  if (!wide_alloc_surface(s, &s_wide_tex[slot], &s_wide_rb[slot], &s_wide_fbo[slot])) return 0;
  s_wide_base[slot] = base;
  s_wide_as[slot] = s;
  gl_stencil_wst_clear(slot);
  return s_wide_fbo[slot];
}

// A dynamic-resolution step from `old_scale` to `scale`: each wide surface is made again
// at the new scale and its picture carried over by `rescale` (old texture, its scale, new
// framebuffer, wide width, new scale); one that cannot grow is dropped and made afresh
// when next wanted, one that cannot be made again at a smaller scale keeps its larger
// objects and is rescaled where it is by `in_place` (framebuffer, old scale, wide width,
// new scale). The mask stencil of every kept surface is rebuilt before it is next relied
// on. Returns the surfaces made again.
// A surface whose centre the next present fills from VRAM again has only its margins
// carried; one a stretched backdrop reached keeps a centre of its own and is carried whole.
int gl_wide_rescale_surfaces(int old_scale, int scale, void (*rescale)(GLuint, int, GLuint, const GlWideColumns &, int),
                          void (*in_place)(GLuint, int, int, const GlWideColumns &, int)) {
  if (g_wide_w <= 0) return 0;
  const bool margins = gl_wide_centre_from_vram() && s_gl_wide.wide_off > 0 && 2 * s_gl_wide.wide_off < g_wide_w;
  int made = 0;
  for (int i = 0; i < GL_WIDE_SLOTS; i++) {
    if (!s_wide_fbo[i]) continue;
    const GlWideColumns cols = margins && !s_bd_slot_stretched[i]
                                   ? GlWideColumns{2, {0, g_wide_w - s_gl_wide.wide_off}, {s_gl_wide.wide_off, g_wide_w}}
                                   : GlWideColumns{1, {0, 0}, {g_wide_w, 0}};
    GLuint tex = 0, rb = 0, fbo = 0;
    if (wide_alloc_surface(scale, &tex, &rb, &fbo)) {
      rescale(s_wide_tex[i], old_scale, fbo, cols, scale);
      if (s_gl_wide.wide_cur == s_wide_fbo[i]) s_gl_wide.wide_cur = fbo;
      gl.DeleteFramebuffers(1, &s_wide_fbo[i]);
      gl.DeleteRenderbuffers(1, &s_wide_rb[i]);
      glDeleteTextures(1, &s_wide_tex[i]);
      s_wide_tex[i] = tex, s_wide_rb[i] = rb, s_wide_fbo[i] = fbo;
      s_wide_as[i] = scale;
      made++;
    } else if (scale > s_wide_as[i]) {
      if (s_gl_wide.wide_cur == s_wide_fbo[i]) s_gl_wide.wide_cur = 0;
      gl.DeleteFramebuffers(1, &s_wide_fbo[i]);
      gl.DeleteRenderbuffers(1, &s_wide_rb[i]);
      glDeleteTextures(1, &s_wide_tex[i]);
      s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
      s_wide_base[i] = -1;
      s_wide_as[i] = 0;
      gl_stencil_wst_clear(i);
      continue;
    } else {
      in_place(s_wide_fbo[i], old_scale, g_wide_w, cols, scale);
    }
    wst_add(i, 0, 0, g_wide_w, 512);
  }
  return made;
}

// ---- Backend operations ----

void glb_wide_configure(int width, int offset) {
  if (!g_gl.raster_ok) return;
  WideTimer timer;
  s_cw_wide_cfgs++;
  gl_flush_batches(GL_SITE_WIDE);
  if (width <= 0) {
    wide_free_all();
    g_wide_w = s_gl_wide.wide_off = 0;
    return;
  }
  if (width != g_wide_w) {
    wide_free_all();
    s_wide_refused_logged = false;
  }
  g_wide_w = width;
  s_gl_wide.wide_off = offset;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
  if (!enabled) shift = pad_left = pad_right = 0;
  enabled = enabled != 0;
  if (enabled == s_view_enabled && shift == s_view_shift && pad_left == s_view_pad_left &&
      pad_right == s_view_pad_right)
    return;
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_WIDE);
  s_view_enabled = enabled, s_view_shift = shift, s_view_pad_left = pad_left, s_view_pad_right = pad_right;
}

void glb_wide_set_target(int base) {
  if (!g_gl.raster_ok) {
    s_gl_wide.wide_cur = 0;
    return;
  }
  WideTimer timer;
  s_cw_wide_sets++;
  gl_flush_batches(GL_SITE_WIDE);
  s_gl_wide.wide_cur = wide_fbo_for(base);
  g_wide_cur_base = base;
}

void glb_wide_disable_target() {
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_WIDE);
  s_gl_wide.wide_cur = 0;
}

static void wide_clear_colour(uint16_t colour) {
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(gl_channel(colour & 31), gl_channel((colour >> 5) & 31), gl_channel((colour >> 10) & 31),
               (colour & 0x8000) ? 1.0f : 0.0f);
  glStencilMask(0xFF);
  glClearStencil((colour & 0x8000) ? 1 : 0);
}

// The cleared rows in texels, or false when none; binds the surface of `base`.
static bool wide_clear_begin(int base, int y, int h, int *y0, int *y1) {
  GLuint fb = wide_fbo_for(base);
  if (!fb) return false;
  const int s = g_gl.out_scale;
  int r0 = y, r1 = y + h;
  gl_pass_limit_rows(&r0, &r1);  // a render pass restores its own rows only
  *y0 = std::max(r0 * s, 0);
  *y1 = std::min(r1 * s, 512 * s);
  if (*y1 <= *y0) return false;
  gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
  glViewport(0, 0, s * g_wide_w, s * 512);
  glEnable(GL_SCISSOR_TEST);
  return true;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
  if (!g_gl.raster_ok || s_ws_ablate == 1) return;
  WideTimer timer;
  s_cw_wide_clears++;
  batch_site_note(0, GL_SITE_WIDE);
  flush_tex_batch_impl();
  hiw_flush_queue();
  int y0, y1;
  if (!wide_clear_begin(base, y, h, &y0, &y1)) return;
  s_bd_slot_stretched[slot_of_base(base)] = false;
  gl_coherence_present_dirty_mark(0, y, 1023, y + h - 1);  // the wide present sees its rows changed
  wide_clear_colour(colour);
  glScissor(0, y0, g_gl.out_scale * g_wide_w, y1 - y0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_draw_end_state();
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
  if (!g_gl.raster_ok || s_ws_ablate == 1 || s_gl_wide.wide_off < 1) return;
  WideTimer timer;
  s_cw_wide_clears++;
  gl_flush_batches(GL_SITE_WIDE);
  int y0, y1;
  if (!wide_clear_begin(base, y, h, &y0, &y1)) return;
  const int s = g_gl.out_scale;
  if (2 * s * s_gl_wide.wide_off < s * g_wide_w) {
    gl_coherence_present_dirty_mark(0, y, 1023, y + h - 1);
    wide_clear_colour(colour);
    if (flags & 1) {
      glScissor(0, y0, s * s_gl_wide.wide_off, y1 - y0);
      glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    if (flags & 2) {
      glScissor(s * (g_wide_w - s_gl_wide.wide_off), y0, s * s_gl_wide.wide_off, y1 - y0);
      glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
  }
  gl_draw_end_state();
}

// The semi-transparency blend of the wide quads (backdrop and feedback): constant
// factors for the halving and quartering modes, no per-texel factor.
static void wide_blend_apply(int mode) {
  if (mode < 0) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  gl.BlendEquationSeparate(mode == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
  const bool exact = gl_accurate() != 0;
  if (mode == 0 || mode == 3) {
    const float k = mode == 0 ? (exact ? 128.0f / 255.0f : 0.5f) : (exact ? 64.0f / 255.0f : 0.25f);
    gl.BlendColor(k, k, k, k);
    gl.BlendFuncSeparate(GL_CONSTANT_COLOR, mode == 0 ? GL_CONSTANT_COLOR : GL_ONE, GL_ONE, GL_ZERO);
  } else {
    gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
  }
}

// ---- The wide pass of a batch ----

// The drawing area's rows (0..511), in native pixels: first and one past the last.
static void area_rows(int *y0, int *y1) {
  *y0 = std::clamp(g_gld.area_y1, 0, 512);
  *y1 = std::clamp(g_gld.area_y2 + 1, *y0, 512);
  gl_pass_limit_rows(y0, y1);
}

static void wide_program_place(const GlDrawProgram &p, float xoff, float xhalf) {
  gl.UseProgram(p.id);
  gl.Uniform1f(p.xoff, xoff);
  gl.Uniform1f(p.xhalf, xhalf);
  gl.Uniform1f(p.yoff, 0.0f);
  gl.Uniform1f(p.yhalf, 256.0f);
}

int gl_wide_x_offset() { return s_view_shift + s_gl_wide.wide_off - g_wide_cur_base; }
int gl_wide_picture_offset() { return s_view_shift + s_gl_wide.wide_off; }
int gl_wide_current_base() { return g_wide_cur_base; }

void gl_wide_target_restore(GLuint fbo, int base) {
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_WIDE);
  s_gl_wide.wide_cur = fbo;
  g_wide_cur_base = base;
}

// The pass's scissor in native pixels of the wide surface: the columns between the view's
// pads (the whole width when not `padded`), the drawing area's rows.
void gl_wide_scissor(bool padded, int rect[4]) {
  int y0, y1;
  area_rows(&y0, &y1);
  const int x0 = padded ? std::max(s_view_pad_left, 0) : 0;
  const int x1 = padded ? std::max(g_wide_w - s_view_pad_right, x0) : g_wide_w;
  rect[0] = x0, rect[1] = y0, rect[2] = x1 - x0, rect[3] = y1 - y0;
}

// The current wide target bound (unless `bind` is false) with its whole viewport and a
// scissor over the drawing area's rows and, when `padded`, the columns between the pads.
static void wide_target_bind(bool bind, bool padded) {
  const int s = g_gl.out_scale;
  if (bind) gl.BindFramebuffer(GL_FRAMEBUFFER, s_gl_wide.wide_cur);
  glViewport(0, 0, s * g_wide_w, s * 512);
  glEnable(GL_SCISSOR_TEST);
  int r[4];
  gl_wide_scissor(padded, r);
  glScissor(r[0] * s, r[1] * s, r[2] * s, r[3] * s);
}

static void wide_target_begin(int x_offset, const GlDrawProgram &p) {
  wide_target_bind(s_ws_ablate != 3, true);
  wide_program_place(p, (float)x_offset, (float)g_wide_w * 0.5f);
  if (p.walk_x >= 0) gl.Uniform1i(p.walk_x, x_offset);
}

// Back to the VRAM surface's placement (its guard band) after a wide pass.
void gl_wide_target_end(const GlDrawProgram &p) {
  gl.UseProgram(p.id);
  gl.Uniform1f(p.xoff, (float)g_gl.guard_x);
  gl.Uniform1f(p.xhalf, 512.0f + (float)g_gl.guard_x);
  gl.Uniform1f(p.yoff, (float)g_gl.guard_y);
  gl.Uniform1f(p.yhalf, 256.0f + (float)g_gl.guard_y);
  if (p.walk_x >= 0) gl.Uniform1i(p.walk_x, 0);
  if (s_ws_ablate == 3) return;
  hr_begin(1);
  gl_batch_hr_viewport_guard();  // what follows (the bloom passes) draws with the guard band's placement
}

// The stretch of a gated batch: the factor (negative: only beyond the centre span) and the
// centre it is taken about; 1 and 0 when none applies.
void gl_wide_stretch(int gate, float *factor, float *centre) {
  *factor = 1.0f, *centre = 0.0f;
  const int span = g_wide_w - 2 * s_gl_wide.wide_off;
  if (!gate || span <= 0) return;
  const float f = g_gld.bd_pct > 0 ? (float)g_gld.bd_pct / 100.0f : (float)g_wide_w / (float)span;
  *factor = gate == 2 ? -f : f;
  *centre = (float)g_wide_cur_base + (float)span * 0.5f;
}

// A batch drawn stretched: counted, and its surface noted as keeping a centre of its own.
static void note_stretched(float factor) {
  if (factor == 1.0f) return;
  s_bd_stretched.fetch_add(1, std::memory_order_relaxed);
  s_bd_cur.store(s_gl_wide.wide_cur != 0, std::memory_order_relaxed);
  s_bd_base.store(g_wide_cur_base, std::memory_order_relaxed);
  s_bd_w.store(g_wide_w, std::memory_order_relaxed);
  s_bd_off.store(s_gl_wide.wide_off, std::memory_order_relaxed);
  const int slot = gl_wide_slot_of(s_gl_wide.wide_cur);
  if (slot >= 0) s_bd_slot_stretched[slot] = true;
}

// A batch wholly inside the 4:3 centre while nothing but the fast path's copy from VRAM
// fills that centre: no backdrop stretch, no view, no split or full composite.
static bool inside_centre(const float *vertices, int count, int stride_floats) {
  const int span = g_wide_w - 2 * s_gl_wide.wide_off, base = g_wide_cur_base;
  if ((g_gld.prim_class & 1) || !gl_wide_centre_from_vram() || span <= 0 || count <= 0) return false;
  float lo = vertices[0], hi = vertices[0];
  for (int i = 1; i < count; i++) {
    const float x = vertices[(size_t)i * (size_t)stride_floats];
    lo = std::min(lo, x), hi = std::max(hi, x);
  }
  return std::floor(lo) >= (float)base && std::ceil(hi) < (float)(base + span);
}

void gl_wide_pass(const GlDrawProgram &p, GlQueuedDraw *queued, const float *vertices, int count, int stride_floats,
                  int gate, const GlBloomMarks &bloom, void (*draw)(void *), void *ctx) {
  if (!gl_wide_pass_active()) return;
  if (inside_centre(vertices, count, stride_floats)) {
    s_cw_centre_skips++;
    return;
  }
  s_cw_passes++;
  const int xo = gl_wide_x_offset();
  float factor, centre;
  gl_wide_stretch(gate, &factor, &centre);
  note_stretched(factor);
  wst_note_draw(s_gl_wide.wide_cur, vertices, count, stride_floats, (float)xo, factor, centre, g_gld.mask_check);
  if (s_wide_queue && s_ws_ablate == 0) {
    hiw_wide_set(queued, gate);
    return;
  }
  wide_target_begin(xo, p);
  gl.Uniform1f(p.xscale, factor);
  gl.Uniform1f(p.xcenter, centre);
  if (s_ws_ablate != 2) {
    draw(ctx);
    gl_bloom_mark_passes(p.bcls, bloom.badd, bloom.semi, bloom.b3d, bloom.additive, count);
  }
  gl.UseProgram(p.id);
  gl.Uniform1f(p.xscale, 1.0f);
  gl.Uniform1f(p.xcenter, 0.0f);
  gl_wide_target_end(p);
}

void gl_wide_replay_begin(GLuint fbo, const GlQueuedDraw &q, const GlDrawProgram &p) {
  const int s = g_gl.out_scale;
  if (fbo) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, s * g_wide_w, s * 512);
    glEnable(GL_SCISSOR_TEST);
  }
  glScissor(q.wide_rect[0] * s, q.wide_rect[1] * s, q.wide_rect[2] * s, q.wide_rect[3] * s);
  wide_program_place(p, (float)q.wide_xoff, (float)g_wide_w * 0.5f);
  if (p.walk_x >= 0) gl.Uniform1i(p.walk_x, q.wide_xoff);
  gl.Uniform1f(p.xscale, q.xscale);
  gl.Uniform1f(p.xcenter, q.xcenter);
}

// ---- Backdrop gate and rectangles ----

int gl_wide_backdrop_gate(const int32_t *xs, int count, bool textured) {
  const int flags = g_gld.prim_class;
  if (g_wide_w <= 0 || !(flags & 1)) return 0;
  if (!textured && (flags & 32)) return 1;
  int gate = 0;
  if (flags & 16) {
    gate = flags >> 2 & 3;
  } else {
    const int span = g_wide_w - 2 * s_gl_wide.wide_off, base = g_wide_cur_base, tol = g_gld.bd_thresh;
    gate = span > 0 && !(flags & 2);
    for (int i = 0; gate && i < count; i++)
      if (xs[i] < base - tol || xs[i] > base + span + tol) gate = 0;
  }
  if (gate) s_bd_prims.fetch_add(1, std::memory_order_relaxed);
  return gate;
}

void gl_renderer_backdrop_stats(GlBackdropStats *out) {
  out->stretched_batches = s_bd_stretched.load(std::memory_order_relaxed);
  out->gated_prims = s_bd_prims.load(std::memory_order_relaxed);
  out->wide_cur = s_bd_cur.load(std::memory_order_relaxed);
  out->base = s_bd_base.load(std::memory_order_relaxed);
  out->wide_w = s_bd_w.load(std::memory_order_relaxed);
  out->off = s_bd_off.load(std::memory_order_relaxed);
}

bool gl_wide_backdrop(int x, int w) {
  if (!gl_wide_pass_active() || 2 * s_gl_wide.wide_off >= g_wide_w) return false;
  return x <= g_wide_cur_base && x + w >= g_wide_cur_base + g_wide_w - 2 * s_gl_wide.wide_off;
}

// A rectangle covering the whole 4:3 centre is a backdrop: after its VRAM draw it is
// drawn once over the whole wide width of its rows, margins included.
void gl_wide_backdrop_quad(int y, int h, uint16_t colour, int semi) {
  if (s_ws_ablate == 1 || g_wide_w <= 0) return;
  wide_stencil_ready();
  hiw_flush_queue();
  const int slot = gl_wide_slot_of(s_gl_wide.wide_cur);
  if (!g_gld.mask_check) wst_add(slot, 0, y, g_wide_w, y + h);
  const float r = (float)((colour & 31) * 8) / 255.0f, g = (float)(((colour >> 5) & 31) * 8) / 255.0f,
              b = (float)(((colour >> 10) & 31) * 8) / 255.0f, a = g_gld.mask_set ? 1.0f : 0.0f;
  const float x0 = 0.0f, x1 = (float)g_wide_w, y0 = (float)y, y1 = (float)(y + h);
  const float quad[6][6] = {{x0, y0, r, g, b, a}, {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a},
                            {x1, y0, r, g, b, a}, {x0, y1, r, g, b, a}, {x1, y1, r, g, b, a}};
  const GlDrawProgram &p = g_gl.prog.geo;
  wide_target_bind(s_ws_ablate != 3, false);
  wide_program_place(p, 0.0f, (float)g_wide_w * 0.5f);
  gl.Uniform1i(p.semi_cut, semi < 0 ? 0 : semi == 3 ? 2 : 1);
  wide_blend_apply(semi);
  gl_mask_stencil_apply(g_gld.mask_set, g_gld.mask_check);
  gl.BindVertexArray(g_gl.geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_gl.geo_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof quad, quad, GL_STREAM_DRAW);
  if (s_ws_ablate != 2) glDrawArrays(GL_TRIANGLES, 0, 6);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl_wide_target_end(p);
  gl_draw_end_state();
}

// ---- Fast path and read-backs ----

void wide_blit_center(GLuint fbo, int base, int row0, int row1) {
  if (!gl_wide_centre_from_vram() || g_wide_w <= 0 || 2 * s_gl_wide.wide_off >= g_wide_w) return;
  row0 = std::clamp(row0, 0, 512), row1 = std::clamp(row1, row0, 512);
  if (row1 <= row0) return;
  const int slot = gl_wide_slot_of(fbo);
  if (slot >= 0 && s_bd_slot_stretched[slot]) return;
  if (slot >= 0) wst_add(slot, s_gl_wide.wide_off, row0, g_wide_w - s_gl_wide.wide_off, row1);
  const int span = g_wide_w - 2 * s_gl_wide.wide_off, s = g_gl.out_scale;
  const GLbitfield mask = GL_COLOR_BUFFER_BIT;
  glDisable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  const GlHiwTile *tile = hiw_ensure(base, base + span);
  if (tile) {
    const int ts = g_gl.out_scale;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, tile->fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl.BlitFramebuffer((base - tile->x0) * ts, row0 * ts, (base + span - tile->x0) * ts, row1 * ts,
                       s * s_gl_wide.wide_off, row0 * s, s * (g_wide_w - s_gl_wide.wide_off), row1 * s, mask, GL_NEAREST);
  } else {
    const int hs = g_gl.hr_scale;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
    gl.BlitFramebuffer(base * hs, row0 * hs, (base + span) * hs, row1 * hs, s * s_gl_wide.wide_off, row0 * s,
                       s * (g_wide_w - s_gl_wide.wide_off), row1 * s, mask, GL_NEAREST);
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Everything a read-back must see drawn (both batches: a dump that left queued flat
// primitives out would show a picture the guest never drew), then the fast centre; the
// slot or -1.
static int wide_readback_begin(int base) {
  if (!g_gl.raster_ok || !g_gl.ctx || g_wide_w <= 0) return -1;
  const int slot = slot_of_base(base);
  if (slot < 0) return -1;
  gl_flush_batches(GL_SITE_WIDE);
  flush_cpu_upload();
  wide_blit_center(s_wide_fbo[slot], base);
  glFinish();
  return slot;
}

// Rows [y0, y0 + rows) of a slot as BGRA words, full width.
static bool wide_read_rows(int slot, int y0, int rows, std::vector<uint32_t> *out) {
  const int w = g_gl.out_scale * g_wide_w;
  try {
    out->resize((size_t)w * (size_t)rows);
  } catch (const std::bad_alloc &) {
    return false;
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, y0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return true;
}

int glb_render_wide_display(uint32_t *dst, int stride, int base, int y, int h) {
  if (!dst) return 0;
  const int slot = wide_readback_begin(base);
  if (slot < 0) return 0;
  const int s = g_gl.out_scale, w = s * g_wide_w;
  const int y0 = std::max(y * s, 0);
  const int rows = std::min(h * s, 512 * s - y0);
  if (rows <= 0 || stride < w * 4) return 0;
  std::vector<uint32_t> buf;
  if (!wide_read_rows(slot, y0, rows, &buf)) return 0;
  for (int r = 0; r < rows; r++) {
    uint32_t *row = (uint32_t *)((uint8_t *)dst + (size_t)r * (size_t)stride);
    for (int x = 0; x < w; x++) row[x] = buf[(size_t)r * w + x] | 0xFF000000u;
  }
  return w * rows;
}

// A capacity of 0 or less holds nothing: the dump writes no pixel and returns 0.
int glb_wide_dump_full(uint32_t *dst, int capacity, int *out_w, int *out_h, int base) {
  if (!dst || capacity <= 0) return 0;
  const int slot = wide_readback_begin(base);
  if (slot < 0) return 0;
  const int s = g_gl.out_scale, w = s * g_wide_w;
  int h = 512 * s;
  if ((int64_t)capacity < (int64_t)w * h) h = capacity / w;
  if (h <= 0) return 0;
  std::vector<uint32_t> buf;
  if (!wide_read_rows(slot, 0, h, &buf)) return 0;
  std::memcpy(dst, buf.data(), buf.size() * sizeof(uint32_t));
  if (out_w) *out_w = w;
  if (out_h) *out_h = h;
  return w * h;
}

// ---- Margins for saved states ----

static bool wide_has_margins() { return s_gl_wide.wide_off > 0 && 2 * s_gl_wide.wide_off < g_wide_w; }

// The two margins as one row each of the caller's words: the left strip, then the right.
static void margin_strips(int slot, int *m, int *rows, int *right) {
  const int s = s_wide_as[slot];
  *m = s * s_gl_wide.wide_off, *rows = s * 512, *right = s * g_wide_w - *m;
}

int gl_wide_margins_read(int base, uint32_t *out, int capacity, GrWideGeometry *geometry) {
  if (!g_gl.raster_ok || !g_gl.ctx || !wide_has_margins()) return 0;
  const int slot = slot_of_base(base);
  if (slot < 0) return 0;
  const GrWideGeometry g{g_wide_w, s_gl_wide.wide_off, s_wide_as[slot]};
  const int64_t n = gr_wide_margins_pixels(g);
  if (geometry) *geometry = g;
  if (!out) return (int)n;
  if (capacity < n) return 0;
  gl_flush_batches(GL_SITE_WIDE);  // the margins as drawn up to now, queued draws included
  int m, rows, right;
  margin_strips(slot, &m, &rows, &right);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 2 * m);
  glReadPixels(0, 0, m, rows, GL_RGBA, GL_UNSIGNED_BYTE, out);
  glReadPixels(right, 0, m, rows, GL_RGBA, GL_UNSIGNED_BYTE, out + m);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return (int)n;
}

int gl_wide_margins_write(int base, const uint32_t *in, const GrWideGeometry *from) {
  if (!g_gl.raster_ok || !g_gl.ctx || !wide_has_margins() || from->width != g_wide_w ||
      from->offset != s_gl_wide.wide_off || from->scale < 1)
    return 0;
  gl_flush_batches(GL_SITE_WIDE);
  if (!wide_fbo_for(base)) return 0;
  const int slot = slot_of_base(base);
  int m, rows, right;
  margin_strips(slot, &m, &rows, &right);
  std::vector<uint32_t> resampled;
  const uint32_t *px = in;
  if (from->scale != s_wide_as[slot]) {
    resampled.resize((size_t)rows * 2 * m);
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < 2 * m; c++)
        resampled[(size_t)r * 2 * m + c] = gr_wide_margins_at(in, *from, s_wide_as[slot], r, c);
    px = resampled.data();
  }
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_wide_tex[slot]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 2 * m);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m, rows, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glTexSubImage2D(GL_TEXTURE_2D, 0, right, 0, m, rows, GL_RGBA, GL_UNSIGNED_BYTE, px + m);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The mask stencil follows the restored alpha before it is next relied on.
  wst_add(slot, 0, 0, s_gl_wide.wide_off, 512);
  wst_add(slot, g_wide_w - s_gl_wide.wide_off, 0, g_wide_w, 512);
  gl_coherence_present_dirty_mark(0, 0, 1023, 511);
  return 1;
}

// ---- Feedback copy ----

// A rectangle of the wide surface of display `sb` drawn into the current wide target at
// (dx, dy) of the current display, margins included: the console's copy of a previous
// frame into the new one, widened.
// Rows [y, y + h) of wide slot `src` into the feedback copy, at the same place.
static bool feedback_copy_rows(int src, int y, int h) {
  const int s = s_wide_as[src], y0 = std::max(y, 0) * s, y1 = std::min(y + h, 512) * s;
  FeedbackCopy &c = s_feedback_copy;
  if (c.fbo && (c.scale != s || c.w != g_wide_w)) {
    gl.DeleteFramebuffers(1, &c.fbo);
    gl.DeleteRenderbuffers(1, &c.rb);
    glDeleteTextures(1, &c.tex);
    c = {};
  }
  if (y1 <= y0 || (!c.fbo && !wide_alloc_surface(s, &c.tex, &c.rb, &c.fbo))) return false;
  c.scale = s, c.w = g_wide_w;
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[src]);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, c.fbo);
  gl.BlitFramebuffer(0, y0, s * g_wide_w, y1, 0, y0, s * g_wide_w, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  return true;
}

void glb_wide_feedback_rect(int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend) {
  if (w <= 0 || h <= 0 || !g_gl.raster_ok || !s_gl_wide.wide_cur || g_wide_w <= 0) return;
  const int src = slot_of_base(sb);
  if (src < 0) return;
  gl_flush_batches(GL_SITE_WIDE);
  GLuint sample = s_wide_tex[src];
  if (s_wide_fbo[src] == s_gl_wide.wide_cur) {  // the target's own surface: read from a copy
    if ((sx == dx && sy == dy) || !feedback_copy_rows(src, sy, h)) return;
    sample = s_feedback_copy.tex;
  }
  if (!s_feedback_prog && !(s_feedback_prog = gl_program_build(GL_PROG_FEEDBACK))) return;
  const int s = g_gl.out_scale;
  wide_target_bind(true, true);
  glDisable(GL_STENCIL_TEST);
  const GLuint p = s_feedback_prog;
  gl.UseProgram(p);
  gl.BindVertexArray(g_gl.empty_vao);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sample);
  const int t = gl_wide_x_offset() + dx;  // the target's wide-local x
  gl.Uniform1i(gl.GetUniformLocation(p, "u_src"), 0);
  gl.Uniform4f(gl.GetUniformLocation(p, "u_rect"), (float)t, (float)dy, (float)(t + w), (float)(dy + h));
  gl.Uniform2f(gl.GetUniformLocation(p, "u_size"), (float)g_wide_w, 512.0f);
  gl.Uniform1f(gl.GetUniformLocation(p, "u_dst_scale"), (float)s);
  gl.Uniform2f(gl.GetUniformLocation(p, "u_src_delta"), (float)(sx + g_wide_cur_base - sb - dx), (float)(sy - dy));
  gl.Uniform3f(gl.GetUniformLocation(p, "u_mod"), (float)r, (float)g, (float)b);
  gl.Uniform1i(gl.GetUniformLocation(p, "u_raw"), raw);
  gl.Uniform1i(gl.GetUniformLocation(p, "u_accurate"), gl_accurate());
  wide_blend_apply(blend);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_draw_end_state();
  const int slot = gl_wide_slot_of(s_gl_wide.wide_cur);
  wst_add(slot, std::max(t, 0), std::max(dy, 0), std::min(t + w, g_wide_w), std::min(dy + h, 512));
  gl_coherence_present_dirty_mark(0, dy, 1023, dy + h - 1);
}

// ---- Renderer entry points ----

int gl_renderer_set_wide_fast(int on) { return (s_wide_fast = on != 0) ? 1 : 0; }
int gl_renderer_get_wide_fast() { return s_wide_fast ? 1 : 0; }
int gl_renderer_set_ws_ablate(int mode) { return s_ws_ablate = mode >= 0 && mode < 4 ? mode : 0; }
int gl_renderer_get_ws_ablate() { return s_ws_ablate; }

// Counted where the wide target is known: on the render thread in its mode.
void gl_renderer_note_wide_triangle_recovery(int n) {
  if (gl_rth_record_word(RTH_OP_WIDE_TRIANGLE_RECOVERY, n)) return;
  if (n != 0 && g_gl.raster_ok && s_gl_wide.wide_cur) s_wide_triangle_recovery_count++;
}
int gl_renderer_wide_triangle_recovery_count() {
  gl_rth_acquire("wide_triangle_recovery_count");
  return s_wide_triangle_recovery_count;
}

int gl_wide_fit_aspect(int base_width, int *num, int *den, int max_dim, int scale) {
  if (max_dim <= 0 || !num || !den || base_width <= 0) return 0;
  const int s = std::max(scale, 1);
  const int64_t g = 512 * s > max_dim ? 1 : std::max(max_dim / s, 1);
  int64_t need = base_width;
  const int64_t n = *num, d = *den;
  if (n > 0 && d > 0 && 3 * n > 4 * d) need = base_width + 2 * ((base_width * (3 * n - 4 * d) + 4 * d) / (8 * d));
  if (need <= g) return 0;
  if (g - 1 <= base_width) {
    *num = 4, *den = 3;
    return 1;
  }
  const int64_t an = 4 * (g - 1), ad = 3 * (int64_t)base_width, k = std::gcd(an, ad);
  *num = (int)(an / k), *den = (int)(ad / k);
  return 1;
}

int gl_renderer_fit_wide_aspect(int base_width, int *num, int *den) {
  if (!g_gl.raster_ok) return 0;
  return gl_wide_fit_aspect(base_width, num, den, g_gl.gl_max_dim, g_gl.out_scale);
}

void gl_wide_stats(GlWideStats *out) {
  if (!out) return;
  *out = GlWideStats{};
  out->width = g_wide_w;
  out->offset = s_gl_wide.wide_off;
  for (int i = 0; i < GL_WIDE_SLOTS; i++) out->slots += s_wide_fbo[i] != 0;
  out->configures = s_cw_wide_cfgs;
  out->targets = s_cw_wide_sets;
  out->clears = s_cw_wide_clears;
  out->creations = s_cw_fbo_creates;
  out->ms = s_cw_wide_ms;
  out->passes = s_cw_passes;
  out->centre_skips = s_cw_centre_skips;
}

// Draws into VRAM only while set (an operation that draws its own wide part).
void gl_wide_suppress(bool on) { s_wide_suppress = on; }
