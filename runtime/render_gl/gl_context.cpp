// OpenGL renderer context and surfaces: set-up and shutdown on the host's GL (through the
// SDL layer's PlatGlHost), the GL entry points, the internal scale with its limits,
// budget and allocation retry, the VRAM surface and its scratch, the object helpers the
// other renderer files use, the swap interval, the bezel and the scale report. Owns the
// renderer-wide state g_gl.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/openxr_bridge.h"

// Brings the GL renderer up and down and keeps its shared state in g_gl, with the loaded entry
// points in gl. Set-up runs in a fixed order: context, entry points, presentation programs, limits
// and scale, drawing programs, VRAM surface, uniforms, vertex arrays. Allocation may still lower
// the chosen scale, so whatever is derived from the scale is computed after it. A failure once the
// context is current goes through pipeline_failure, which destroys the context and returns 0. The
// public setters at the end call gl_rth_acquire before they touch g_gl.
GlApi gl = {};
GlState g_gl;
const GlApi &gl_api() { return gl; }
const GlState &gl_state() { return g_gl; }

// Null selects the SDL host. The pointer is kept as given, so the host object must outlive its use
// here.
static const PlatGlHost *s_host_override = nullptr;
static const uint64_t kMiB = 1024ull * 1024ull;
// 2048 MiB admits scale 22 (22 x 22 x 4 = 1936 MiB) but not 23 (2116 MiB).
static const uint64_t kDefaultBudget = 2048ull * kMiB;

void gl_renderer_set_host(const PlatGlHost *host) { s_host_override = host; }

static const PlatGlHost &host() { return s_host_override ? *s_host_override : plat_sdl_gl_host(); }

// ---- Scale choice ----

// The candidate's surface: 1024 x s pixels wide and s^2 x 4 MiB of colour.
static bool too_wide(int s, int max_dim) { return max_dim > 0 && 1024 * s > max_dim; }
// A budget of 0 means no limit. The cast comes first because scale 32 needs 4096 MiB, which does
// not fit in 32 bits.
static bool over_budget(int s, uint64_t budget) { return budget > 0 && (uint64_t)s * s * 4 * kMiB > budget; }

// Walks down from the capped request to the first scale that passes both limits and collects the
// reasons on the way. With 40 requested, a limit of 16384 and 2048 MiB, it starts at 32, which is
// too wide and too big, and stops at 16 (16384 wide, 1024 MiB) with all three reason bits set.
// Scale 1 is the result when nothing larger fits, and it is not tested against the limits.
GlScaleChoice gl_choose_scale(int requested, int max_dim, uint64_t budget) {
  GlScaleChoice out = {1, requested >= 33 ? GL_CLAMP_CEILING : 0};
  if (requested < 2) return out;
  int c = requested > 32 ? 32 : requested;
  bool both = max_dim > 0 && budget > 0;
  // With both limits known, the loop below gathers the bits for each rejected scale instead, so a
  // limit that fails only at a lower scale is reported too.
  if (!both) {  // one known limit: its bit once, when the capped request fails it
    if (too_wide(c, max_dim)) out.reason |= GL_CLAMP_TEXTURE;
    if (over_budget(c, budget)) out.reason |= GL_CLAMP_BUDGET;
  }
  for (int s = c; s >= 2; s--) {
    bool wide = too_wide(s, max_dim), big = over_budget(s, budget);
    if (!wide && !big) {
      out.scale = s;
      return out;
    }
    if (both) out.reason |= (wide ? GL_CLAMP_TEXTURE : 0) | (big ? GL_CLAMP_BUDGET : 0);
  }
  return out;
}

// The highest scale worth offering for these limits, between 1 and 32. A max_dim of 0 or less
// means the GPU limit is not known, and the budget alone decides.
int gl_max_scale(int max_dim, uint64_t budget) {
  if (max_dim > 0) {
    int best = 1;
    for (int s = 2; s <= 32; s++)
      if (!too_wide(s, max_dim) && !over_budget(s, budget)) best = s;
    // A limit of 8192 allows 8x for the full 1024-wide surface but 16x by height. The budget is
    // not applied to this second figure.
    int by_height = max_dim / 512;  // the high-resolution window needs only the height
    if (by_height > best) best = by_height > 32 ? 32 : by_height;
    return best;
  }
  // The largest scale, 32, takes exactly 4096 MiB, so a budget from there up rules nothing out.
  if (budget == 0 || budget >= 4096 * kMiB) return 32;
  int best = 1;
  for (int s = 2; s <= 32; s++)
    if (!over_budget(s, budget)) best = s;
  return best;
}

// Zero passes through as 0, which over_budget reads as unlimited. Negative or very large values
// fall back to the default, which also keeps the multiplication from overflowing.
uint64_t gl_budget_bytes(int64_t mib) { return mib < 0 || mib > 16777216 ? kDefaultBudget : (uint64_t)mib * kMiB; }

// The override can lower a known limit but not raise it: 4096 against 16384 gives 4096, while
// 32768 against 16384 leaves 16384. When the current limit is unknown (0), the request is taken as
// it is.
int gl_cap_max_dim(int64_t requested, int current) {
  if (requested <= 0 || requested > 1 << 30) return current;
  return (current <= 0 || requested <= current) ? (int)requested : current;
}

// ---- Object helpers ----

void gl_drain_errors() {
  // The loop is bounded because glGetError can keep returning an error when no usable context is
  // current, and an open loop would then hang.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
}

// Whether a shader or program reached `status`; if not, its log is printed after `what`.
static bool gl_object_ok(GLuint obj, PFNGLGETSHADERIVPROC get, PFNGLGETSHADERINFOLOGPROC get_log, GLenum status,
                         const char *what) {
  // Stays 0 if the query itself fails, so that counts as a failure as well.
  GLint ok = 0;
  get(obj, status, &ok);
  if (ok) return true;
  char log[1024] = "";
  get_log(obj, sizeof log, nullptr, log);
  std::printf("psxvarn: GL %s failed: %s\n", what, log);
  return false;
}

// Compiles one stage; 0 (reported, deleted) on failure.
static GLuint compile_stage(GLenum stage, const char *source) {
  // The caller owns the returned shader and must delete it.
  GLuint sh = gl.CreateShader(stage);
  if (!sh) return 0;
  gl.ShaderSource(sh, 1, &source, nullptr);
  gl.CompileShader(sh);
  if (gl_object_ok(sh, gl.GetShaderiv, gl.GetShaderInfoLog, GL_COMPILE_STATUS, "shader compile")) return sh;
  gl.DeleteShader(sh);
  return 0;
}

// Returns a linked program owned by the caller, or 0 with nothing left allocated. Both stages are
// compiled before either is checked, so errors in both are printed in one run.
GLuint build_program_ex(const char *vs, const char *fs, int dual_source) {
  GLuint v = compile_stage(GL_VERTEX_SHADER, vs);
  GLuint f = compile_stage(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) {
    if (v) gl.DeleteShader(v);
    if (f) gl.DeleteShader(f);
    return 0;
  }
  GLuint prog = gl.CreateProgram();
  if (prog) {
    gl.AttachShader(prog, v);
    gl.AttachShader(prog, f);
    // Output locations take effect at link time, so they must be bound before LinkProgram. Index 1
    // makes blend_factor the second source colour for dual-source blending.
    if (dual_source) {
      gl.BindFragDataLocationIndexed(prog, 0, 0, "frag");
      gl.BindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    gl.LinkProgram(prog);
  }
  // Deleting a shader that is still attached only marks it; GL frees it together with the program.
  // This covers the success path and both failure paths below.
  gl.DeleteShader(v);
  gl.DeleteShader(f);
  if (!prog) return 0;
  if (gl_object_ok(prog, gl.GetProgramiv, gl.GetProgramInfoLog, GL_LINK_STATUS, "program link")) return prog;
  // This pointer is tested before the call, unlike the others used here, so a host may leave it
  // null.
  if (gl.DeleteProgram) gl.DeleteProgram(prog);
  return 0;
}

// Leaves the new texture bound to the active unit, which the set-up code relies on when it calls
// glTexSubImage2D straight afterwards. A size of 0 x 0 creates a name with its parameters set and
// no storage yet.
GLuint make_tex(GLint internal_format, int w, int h, GLenum format, GLenum type) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // The default minifying filter needs mipmaps, and a texture without them would be incomplete and
  // sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
  return tex;
}

// Passing 0 for rb gives a colour-only framebuffer. On failure the name stays in *fbo for the
// caller to delete. Framebuffer 0 is bound on return either way.
int make_fbo(GLuint *fbo, GLuint tex, GLuint rb) {
  gl.GenFramebuffers(1, fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (rb) gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
  g_gl.last_fbo_status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (g_gl.last_fbo_status == GL_FRAMEBUFFER_COMPLETE) return 1;
  std::printf("psxvarn: GL FBO incomplete (0x%X)\n", g_gl.last_fbo_status);
  return 0;
}

// Packs depth and stencil into one renderbuffer, so make_fbo can attach both through a single
// attachment point.
static GLuint make_depth_stencil(int w, int h) {
  GLuint rb = 0;
  gl.GenRenderbuffers(1, &rb);
  gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  return rb;
}

// Accepts a partly built surface, since zero names are skipped, and zeroes all three so that a
// repeated call does nothing.
static void delete_surface(GLuint *tex, GLuint *rb, GLuint *fbo) {
  if (*fbo) gl.DeleteFramebuffers(1, fbo);
  if (*rb) gl.DeleteRenderbuffers(1, rb);
  if (*tex) glDeleteTextures(1, tex);
  *tex = *rb = *fbo = 0;
}

// Creates a complete surface of 1024 x 512 times the scale, or returns 0 with all three names
// zero. The colour contents are left undefined; depth and stencil are cleared here.
int hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
  // Errors left by earlier calls would otherwise be taken for a failed allocation below.
  gl_drain_errors();
  *fbo = 0;
  *tex = make_tex(GL_RGBA8, 1024 * scale, 512 * scale, GL_RGBA, GL_UNSIGNED_BYTE);
  *rb = make_depth_stencil(1024 * scale, 512 * scale);
  bool ok = glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb);
  if (ok) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
    // glClear honours the scissor box and the stencil mask, so both are opened up first or parts
    // of the buffers would keep undefined values.
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Checked again after the clear, because a driver may report running out of memory only when
    // the storage is first used.
    ok = glGetError() == GL_NO_ERROR;
  }
  if (!ok) delete_surface(tex, rb, fbo);
  return ok;
}

// Returns 1 when the texture is at least the needed size. Growing replaces the storage, so the old
// contents are lost and the caller must upload again. *once limits the refusal message to one
// print per flag.
int stage_tex_grow(GLuint tex, int *w, int *h, int need_w, int need_h, const char *label, int *once) {
  if (*w >= need_w && *h >= need_h) return 1;
  // Each side grows on its own and never shrinks: 1024x256 with a need of 512x512 becomes
  // 1024x512.
  int nw = *w > need_w ? *w : need_w, nh = *h > need_h ? *h : need_h;
  bool fits = nw > 0 && nh > 0 && (g_gl.gl_max_dim <= 0 || (nw <= g_gl.gl_max_dim && nh <= g_gl.gl_max_dim));
  if (fits) {
    gl_drain_errors();
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() == GL_NO_ERROR) {
      *w = nw;
      *h = nh;
      return 1;
    }
    // A failed respecification can leave the texture without usable storage, so the old size is
    // specified again to match the *w and *h that the caller still holds. The texels are not
    // restored.
    if (*w > 0 && *h > 0) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_drain_errors();
  }
  if (!*once) {
    *once = 1;
    std::printf("psxvarn: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, nw, nh, g_gl.gl_max_dim, *w, *h);
  }
  return 0;
}

// ---- Set-up ----

static const char *gl_text(GLenum name) {
  // glGetString may return null, which printf must not receive for %s.
  const GLubyte *s = glGetString(name);
  return s ? (const char *)s : "?";
}

// The loaded pointers; the name of the first required one that is missing, else null.
static const char *load_entry_points() {
  // Fills the whole table even after a miss, so the optional pointers are set as well. A missing
  // optional entry stays null and does not fail the load.
  const PlatGlHost &h = host();
  const char *missing = nullptr;
#define GL_LOAD_REQUIRED(type, name)              \
  gl.name = (type)h.get_proc_address("gl" #name); \
  if (!gl.name && !missing) missing = "gl" #name;
#define GL_LOAD_OPTIONAL(type, name) gl.name = (type)h.get_proc_address("gl" #name);
  GL_REQUIRED_ENTRY_POINTS(GL_LOAD_REQUIRED)
  GL_OPTIONAL_ENTRY_POINTS(GL_LOAD_OPTIONAL)
#undef GL_LOAD_REQUIRED
#undef GL_LOAD_OPTIONAL
  return missing;
}

// The surface has to serve as texture, renderbuffer and viewport at once, so the smallest positive
// limit counts. A query that yields nothing is skipped, and 0 means that none of them answered.
static int max_dim_from_gl() {
  GLint tex = 0, rb = 0, vp[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
  gl_drain_errors();
  int d = 0;
  for (GLint v : {tex, rb, vp[0], vp[1]})
    if (v > 0 && (d == 0 || v < d)) d = v;
  return d;
}

// High-resolution-window mode: PSX_GL_HIRES_WINDOW "0" forbids it, "1" forces it
// whenever a window scale of 2 or more fits; otherwise it is taken when a window can be
// finer than the whole surface. The base surface then stays at 1x.
static bool choose_window_mode(int full_scale) {
  const char *sw = psx_switch_given(PSX_SW_GL_HIRES_WINDOW);
  if (sw && sw[0] == '0') return false;
  const int w = hiw_window_scale(g_gl.req_scale, g_gl.gl_max_dim, g_gl.vram_budget);
  // Unforced, the window must beat the full surface: with the full surface at 8x, a window of 16x
  // is taken and one of 8x is not. Forced, 8x is enough.
  if (w < 2 || (!(sw && sw[0] == '1') && w <= full_scale)) return false;
  std::printf(
      "psxvarn: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, budget %llu "
      "MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
      g_gl.req_scale, full_scale, g_gl.gl_max_dim, (unsigned long long)(g_gl.vram_budget / kMiB), w);
  // Overrides what choose_scale stored just before. From here hr_scale is the scale of the VRAM
  // surface and out_scale that of the displayed area; outside this mode they are equal.
  g_gl.hr_scale = 1;
  g_gl.out_scale = w;
  g_gl.scale_clamp_reason = w < g_gl.req_scale ? 1 : 0;
  return true;
}

static void choose_scale() {
  // The full-surface result is stored first, because choose_window_mode leaves those fields alone
  // when it declines.
  GlScaleChoice c = gl_choose_scale(g_gl.req_scale, g_gl.gl_max_dim, g_gl.vram_budget);
  g_gl.hr_scale = g_gl.out_scale = c.scale;
  g_gl.scale_clamp_reason = c.reason;
  hiw_forget(choose_window_mode(c.scale));
  if (c.scale == g_gl.req_scale || hiw_on()) return;
  std::printf("psxvarn: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
              g_gl.req_scale, c.scale, (c.reason & GL_CLAMP_TEXTURE) ? "texture limit " : "",
              (c.reason & GL_CLAMP_BUDGET) ? "memory budget " : "", (c.reason & GL_CLAMP_CEILING) ? "ceiling " : "",
              g_gl.gl_max_dim, (unsigned long long)(g_gl.vram_budget / kMiB));
}

// Copy scratch size: the whole surface up to 2x (2048x1024), then 2048x1536 at 3x and 2048x2048
// from 4x on. Above 2x it is smaller than the surface.
static void scratch_size_for(int s, int *w, int *h) {
  if (s < 3) {
    *w = 1024 * s;
    *h = 512 * s;
  } else {
    *w = 2048;
    *h = 512 * s < 2048 ? 512 * s : 2048;
  }
}

// The VRAM surface and the copy scratch at the current scale, stepping the scale down
// one at a time when the GPU cannot allocate them; 0 when even 1x fails.
static int alloc_vram_surface() {
  for (;;) {
    int s = g_gl.hr_scale;
    gl_drain_errors();
    scratch_size_for(s, &g_gl.scratch_w, &g_gl.scratch_h);
    g_gl.hr_tex = make_tex(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    g_gl.scratch_tex = make_tex(GL_RGBA8, g_gl.scratch_w, g_gl.scratch_h, GL_RGBA, GL_UNSIGNED_BYTE);
    g_gl.hr_rb = make_depth_stencil(1024 * s, 512 * s);
    // The errors of the three allocations are read before any framebuffer is built, and && stops
    // at the first failure. The handles made so far are then released below.
    bool ok = glGetError() == GL_NO_ERROR && make_fbo(&g_gl.hr_fbo, g_gl.hr_tex, g_gl.hr_rb) &&
              make_fbo(&g_gl.scratch_fbo, g_gl.scratch_tex, 0) && glGetError() == GL_NO_ERROR;
    if (ok) {
      // Records the scale that really has storage; the scale report takes the surface size from
      // it.
      g_gl.hr_alloc = s;
      return 1;
    }
    // Everything from this attempt is released before the next, so a failed larger surface does
    // not hold memory that the smaller one needs.
    if (g_gl.scratch_fbo) gl.DeleteFramebuffers(1, &g_gl.scratch_fbo);
    if (g_gl.scratch_tex) glDeleteTextures(1, &g_gl.scratch_tex);
    g_gl.scratch_fbo = g_gl.scratch_tex = 0;
    delete_surface(&g_gl.hr_tex, &g_gl.hr_rb, &g_gl.hr_fbo);
    g_gl.scratch_w = g_gl.scratch_h = 0;
    g_gl.hr_alloc = 0;
    if (s == 1) return 0;
    std::printf("psxvarn: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s, s,
                s - 1);
    g_gl.hr_scale = s - 1;
    // In window mode hr_scale is already 1, so a failure there returns above; out_scale follows
    // the step down only when it describes this same surface.
    g_gl.out_scale = hiw_on() ? g_gl.out_scale : s - 1;
    g_gl.scale_alloc_retries++;
  }
}

// Builds a vertex array with n float attributes at locations 0 to n - 1, with offsets and stride
// in bytes. A null vbo gives an array without attributes, for draws that need some array bound but
// read no vertex data.
static GLuint make_vao(GLuint *vbo, const int *counts, const int *offsets, int n, int stride) {
  GLuint vao = 0;
  gl.GenVertexArrays(1, &vao);
  gl.BindVertexArray(vao);
  if (vbo) {
    gl.GenBuffers(1, vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, *vbo);
    for (int i = 0; i < n; i++) {
      gl.EnableVertexAttribArray((GLuint)i);
      // The attribute remembers the buffer bound to GL_ARRAY_BUFFER at this call, so the buffer
      // must be bound first and can be unbound afterwards.
      gl.VertexAttribPointer((GLuint)i, counts[i], GL_FLOAT, GL_FALSE, stride, (const void *)(intptr_t)offsets[i]);
    }
  }
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  return vao;
}

// The textured batch's array: 14 float attributes, then the two integer walk words.
static GLuint make_tex_vao(GLuint *vbo) {
  // The offsets below are sums of these counts (0, 8, 16, 32 and so on, 108 bytes in all), so
  // GlTexVertex must begin with the same floats in the same order without padding. Changing either
  // one means changing the other.
  static const int counts[] = {2, 2, 4, 2, 2, 1, 1, 4, 1, 1, 1, 4, 1, 1};
  int offsets[14], at = 0;
  for (int i = 0; i < 14; i++) offsets[i] = at, at += 4 * counts[i];
  GLuint vao = make_vao(vbo, counts, offsets, 14, (int)sizeof(GlTexVertex));
  gl.BindVertexArray(vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, *vbo);
  for (GLuint loc = 14; loc < 16; loc++) {
    gl.EnableVertexAttribArray(loc);
    // The integer form hands the shader the bits unchanged; VertexAttribPointer would convert the
    // words to float and lose low bits of large values.
    gl.VertexAttribIPointer(
        loc, 4, GL_UNSIGNED_INT, (GLsizei)sizeof(GlTexVertex),
        (const void *)(intptr_t)(loc == 14 ? offsetof(GlTexVertex, a_walk) : offsetof(GlTexVertex, a_walk_attr)));
  }
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  return vao;
}

static void make_vertex_arrays() {
  static const int geo_counts[] = {2, 4}, geo_offsets[] = {0, 8};
  // Two floats and then four make 24 bytes, so the second attribute starts at byte 8.
  g_gl.geo_vao = make_vao(&g_gl.geo_vbo, geo_counts, geo_offsets, 2, 24);
  g_gl.tex_vao = make_tex_vao(&g_gl.tex_vbo);
  static const int blit_counts[] = {2}, blit_offsets[] = {0};
  g_gl.blit_vao = make_vao(&g_gl.blit_vbo, blit_counts, blit_offsets, 1, 8);
  g_gl.empty_vao = make_vao(nullptr, nullptr, nullptr, 0, 0);
}

// Resets the position mapping shared by the drawing programs and leaves p in use, so callers can
// go on setting uniforms. The offset and half extent include the guard band: a margin of 1536
// gives xhalf 2048, half of 4096 columns.
static void set_draw_program_defaults(const GlDrawProgram &p) {
  gl.UseProgram(p.id);
  gl.Uniform1f(p.xscale, 1.0f);
  gl.Uniform1f(p.xcenter, 0.0f);
  gl.Uniform1f(p.xoff, (float)g_gl.guard_x);
  gl.Uniform1f(p.xhalf, 512.0f + (float)g_gl.guard_x);
  gl.Uniform1f(p.yoff, (float)g_gl.guard_y);
  gl.Uniform1f(p.yhalf, 256.0f + (float)g_gl.guard_y);
}

// The widest guard band the GL's viewport limits allow at this scale: the mapped extent
// stays a power of two (1024 to 4096 columns, 512 to 2048 rows), so positions map to the
// surface exactly. Vertices of drawable primitives reach 2,047 units past VRAM at most.
static void choose_guard_band() {
  GLint dims[2] = {0, 0};
  GLfloat bounds[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  glGetFloatv(GL_VIEWPORT_BOUNDS_RANGE, bounds);
  gl_drain_errors();
  const int s = g_gl.hr_scale;
  // Tries 4x and then 2x the base extent. At scale 4 with a limit of 16384, 4096 columns just fit
  // and the margin is 1536; at scale 8 only 2048 fit, giving 512; at scale 16 neither fits and the
  // margin is 0.
  auto margin = [&](int base, int dim) {
    for (int total = 4 * base; total > base; total /= 2) {
      int m = (total - base) / 2;
      // The viewport starts at minus margin times scale, which must not pass the lower bound GL
      // reports. A bound of 0 means the query gave nothing, so that test is skipped.
      if ((int64_t)total * s <= dim && (bounds[0] == 0 || -(float)(m * s) >= bounds[0])) return m;
    }
    return 0;
  };
  g_gl.guard_x = margin(1024, dims[0]);
  g_gl.guard_y = margin(512, dims[1]);
}

// Samplers take units 0 to 2. The shifts and the scale come from g_gl, so those must be current
// before this runs.
static void textured_program_defaults(const GlDrawProgram &t) {
  set_draw_program_defaults(t);
  gl.Uniform1i(t.vram, 0);
  gl.Uniform1i(t.palette, 1);
  gl.Uniform1i(t.hd_texture, 2);
  gl.Uniform1i(t.aniso, gl_renderer_anisotropy());
  gl.Uniform1f(t.shift, g_gl.grid_hr);
  gl.Uniform1f(t.texel_shift, g_gl.shift_hr);
  gl.Uniform1i(t.scale, g_gl.hr_scale);
}

static void geo_program_defaults(const GlDrawProgram &g) {
  set_draw_program_defaults(g);
  gl.Uniform1f(g.shift, g_gl.grid_hr);
}

// The program of a family built for a set of paths, set up as the family's full program
// is when first asked for; the full program when it does not build.
static const GlDrawProgram &program_of_paths(GlDrawProgram *family, uint64_t *failed, unsigned paths,
                                             GLuint (*build)(unsigned), void (*defaults)(const GlDrawProgram &),
                                             const GlDrawProgram &full) {
  GlDrawProgram &b = family[paths];
  if (b.id) return b;
  // A failed build is remembered as one bit per path set, so it is not compiled again on every
  // request. This requires paths to stay below 64.
  if (*failed >> paths & 1) return full;
  GLint current = 0;
  // A build can be triggered while another program is in use, and setting defaults switches
  // programs, so the current one is saved here and put back afterwards.
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  b.id = build(paths);
  if (!b.id) {
    *failed |= 1ull << paths;
    return full;
  }
  gl_program_lookup_draw(&b);
  defaults(b);
  gl.UseProgram((GLuint)current);
  accurate_apply_uniforms();
  dither_apply_uniforms();
  return b;
}

// The mask keeps the index inside the table, which works as long as GL_TEX_PATHS is a power of
// two.
const GlDrawProgram &gl_tex_basic_program(unsigned paths) {
  GlPrograms &p = g_gl.prog;
  return program_of_paths(p.tex_basic, &p.tex_basic_failed, paths & (GL_TEX_PATHS - 1), gl_program_build_tex_basic,
                          textured_program_defaults, p.tex);
}

const GlDrawProgram &gl_geo_batch_program(unsigned paths) {
  GlPrograms &p = g_gl.prog;
  return program_of_paths(p.geo_batch, &p.geo_batch_failed, paths & (GL_GEO_PATHS - 1), gl_program_build_geo_batch,
                          geo_program_defaults, p.geo);
}

// Recomputes everything that depends on hr_scale and writes it to the programs. Must run after the
// surface has its final scale and after the main programs are built.
void gl_setup_uniforms() {
  GlPrograms &p = g_gl.prog;
  choose_guard_band();
  gl_programs_lookup(&p);
  int s = g_gl.hr_scale;
  // Half a scaled pixel less 1/64: at 1x this is 0.484375, at 4x 0.109375. grid_hr is the plain
  // half, 0.5 and 0.125. Both must be set before the defaults below copy them into the programs.
  g_gl.shift_hr = 0.5f / (float)s - 0.015625f;
  g_gl.grid_hr = 0.5f / (float)s;
  geo_program_defaults(p.geo);
  // Variants are built on demand, so an unbuilt slot has id 0 and is skipped; it gets these values
  // in program_of_paths when it is built.
  for (const GlDrawProgram &g : p.geo_batch)
    if (g.id) geo_program_defaults(g);
  textured_program_defaults(p.tex);
  for (const GlDrawProgram &t : p.tex_basic)
    if (t.id) textured_program_defaults(t);
  gl.UseProgram(p.blit.id);
  gl.Uniform1f(p.blit.shift, g_gl.shift_hr);
  gl.Uniform1i(p.blit.src, 0);
  gl.UseProgram(p.blit_hi.id);
  gl.Uniform1i(p.blit_hi.src, 0);
  gl.UseProgram(p.pack);
  gl.Uniform1i(p.pack_hr, 0);
  gl.UseProgram(p.stencil);
  gl.Uniform1i(p.stencil_src, 0);
  gl.UseProgram(0);
  accurate_apply_uniforms();
  dither_apply_uniforms();
}

// Returns 0 so that set-up can end with it directly. The GL objects made so far go with the
// context, and ctx is cleared so that a later shutdown does not destroy it twice.
static int pipeline_failure() {
  std::printf("psxvarn: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
  const PlatGlHost &h = host();
  // The context is released from this thread before it is destroyed.
  h.make_current(g_gl.win, nullptr);
  h.destroy_context(g_gl.ctx);
  g_gl.ctx = nullptr;
  g_gl.raster_ok = false;
  std::free(g_gl.conv);
  g_gl.conv = nullptr;
  return 0;
}

// A fresh set-up forgets every object of an earlier context (they died with it).
static void forget_objects() {
  gl_texture_sources_forget();
  gl_wide_forget();
  gl_depth_forget();
  hiw_forget(false);
  // Just the window, the swap interval and the requested scale survive the reset. Any new setting
  // that must outlast a context has to be copied back here, or it returns to its default.
  GlState keep = g_gl;
  g_gl = GlState{};
  g_gl.win = keep.win;
  g_gl.swap_interval = keep.swap_interval;
  g_gl.req_scale = keep.req_scale;
  g_gl.out_scale = g_gl.hr_scale = 1;
}

// Stops at the first program that fails, leaving the later slots at 0. The caller then abandons
// the whole pipeline.
static bool build_programs(std::initializer_list<std::pair<GLuint *, GlProgramKind>> list) {
  for (auto &[slot, kind] : list)
    if (!(*slot = gl_program_build(kind))) return false;
  return true;
}

int gl_renderer_init_context(SDL_Window *window) {
  // Must come before win is replaced, because shutdown detaches the old context through the old
  // window.
  if (g_gl.ctx) gl_renderer_shutdown();  // a second set-up replaces the first, leaking nothing
  g_gl.win = window;
  forget_objects();
  const PlatGlHost &h = host();
  // Remembered so that shutdown and the swap calls use the host that made this context, even if
  // the override changes later.
  g_gl.host = &h;
  g_gl.ctx = h.create_context(window);
  if (!g_gl.ctx) {
    std::printf("psxvarn: GL context creation failed (%s)\n", h.get_error());
    return 0;
  }
  if (!h.make_current(window, g_gl.ctx)) {
    std::printf("psxvarn: MakeCurrent failed (%s)\n", h.get_error());
    h.destroy_context(g_gl.ctx);
    g_gl.ctx = nullptr;
    return 0;
  }
  // A negative interval asks for adaptive sync, which not every driver offers; it falls back to
  // ordinary sync at 1. Other refused values stay stored as requested.
  if (!h.set_swap_interval(g_gl.swap_interval) && g_gl.swap_interval < 0) {
    g_gl.swap_interval = 1;
    h.set_swap_interval(1);
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  std::printf("psxvarn: OpenGL context created (%s; %s)\n", gl_text(GL_VERSION), gl_text(GL_RENDERER));
  // Nothing above this point may call through gl, whose pointers are loaded here.
  if (const char *missing = load_entry_points()) {
    std::printf("psxvarn: GL entry point %s missing\n", missing);
    return pipeline_failure();
  }

  GlPrograms &p = g_gl.prog;
  g_gl.present_tex = make_tex(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!build_programs({{&p.present.id, GL_PROG_PRESENT},
                       {&p.present_plain.id, GL_PROG_PRESENT_PLAIN},
                       {&p.present_resolve.id, GL_PROG_PRESENT_RESOLVE},
                       {&p.interp.id, GL_PROG_INTERP}}))
    return pipeline_failure();
  gl.GenVertexArrays(1, &g_gl.present_vao);
  for (GLuint &t : g_gl.interp_tex) t = make_tex(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);

  // The limits must be known before choose_scale, and they need a current context to be queried.
  g_gl.gl_max_dim = gl_cap_max_dim(psx_switch_int(PSX_SW_GL_MAX_DIM), max_dim_from_gl());
  g_gl.vram_budget = gl_budget_bytes(psx_switch_int(PSX_SW_GL_VRAM_BUDGET_MB));
  choose_scale();

  if (!build_programs({{&p.geo.id, GL_PROG_GEO},
                       {&p.tex.id, GL_PROG_TEX},
                       {&p.blit.id, GL_PROG_BLIT},
                       {&p.blit_hi.id, GL_PROG_BLIT_HI},
                       {&p.pack, GL_PROG_PACK},
                       {&p.stencil, GL_PROG_STENCIL}}))
    return pipeline_failure();
  g_gl.conv = (uint32_t *)std::malloc(1024 * 512 * sizeof(uint32_t));
  if (!g_gl.conv) return pipeline_failure();

  const uint32_t zero = 0;
  g_gl.up_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
  g_gl.raw_tex = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
  glFinish();

  // Earlier errors are drained inside, so a failure here concerns this surface and its scratch.
  if (!alloc_vram_surface()) return pipeline_failure();
  if (!make_fbo(&g_gl.raw_fbo, g_gl.raw_tex, 0)) return pipeline_failure();

  // Follows the allocation because a retry may have lowered hr_scale, on which the guard band and
  // the shifts depend.
  gl_setup_uniforms();
  make_vertex_arrays();

  // New texture storage has undefined contents, so colour and stencil are zeroed before the
  // surface is first used.
  gl.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glStencilMask(0xFF);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

  gl_batch_reset();
  g_gl.raster_ok = true;
  gl_coherence_restage();
  gl_present_context_created();

  const char *windowed = hiw_on() ? " windowed" : "";
  if (gl_renderer_cpu_auth_dual())
    std::printf(
        "psxvarn: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO readback)\n",
        g_gl.out_scale, windowed);
  else
    std::printf(
        "psxvarn: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU copy/upload)\n",
        g_gl.out_scale, windowed);
  std::printf("psxvarn: GL textured batching = %s\n", gl_batch_policy_name());
  gl_dynres_context_created();
  return 1;
}

// May be called with no context: the GL steps are then skipped and freeing null is harmless. The
// bezel is dropped while the context still exists, since set_bezel deletes its texture only then.
void gl_renderer_shutdown() {
  gl_renderer_render_thread_stop();
  psx_openxr_shutdown();
  gl_renderer_set_bezel(nullptr, 0, 0);
  if (g_gl.ctx) {
    // These steps run before the context goes, as GL work in them would be impossible afterwards.
    ensure_cpu();
    gl_renderer_clear_hd_texture_cache();
    gl_present_forget();
    gl_dynres_forget();
    const PlatGlHost &h = *g_gl.host;
    h.make_current(g_gl.win, nullptr);
    h.destroy_context(g_gl.ctx);
    g_gl.ctx = nullptr;
  }
  std::free(g_gl.conv);
  g_gl.conv = nullptr;
  g_gl.raster_ok = false;
}

// ---- Swap interval, bezel, scale report ----

void gl_renderer_set_swap_interval(int interval) {
  gl_rth_acquire("set_swap_interval");
  // Stored even without a context; forget_objects keeps the value and the next set-up applies it.
  g_gl.swap_interval = interval;
  if (!g_gl.ctx) return;
  if (!g_gl.host->set_swap_interval(interval) && interval < 0) {
    g_gl.swap_interval = 1;
    g_gl.host->set_swap_interval(1);
  }
}

// Returns -2 when there is no context or the host cannot tell, since -1 is itself a valid
// interval.
int gl_renderer_get_swap_interval() {
  gl_rth_acquire("get_swap_interval");
  if (!g_gl.ctx) return -2;
  int n = 0;
  return g_gl.host->get_swap_interval(&n) ? n : -2;
}

// Replaces the bezel; a null image or an empty size just removes it and returns 1. Returns 0 when
// an image is given but there is no working pipeline or no texture name, and the old bezel is gone
// by then too.
int gl_renderer_set_bezel(const uint8_t *rgba, int w, int h) {
  gl_rth_acquire("set_bezel");
  gl_present_setting_changed();
  if (g_gl.bezel_tex && g_gl.ctx) glDeleteTextures(1, &g_gl.bezel_tex);
  g_gl.bezel_tex = 0;
  if (w <= 0 || h <= 0 || !rgba) return 1;
  if (!g_gl.ctx || !g_gl.raster_ok) return 0;
  glGenTextures(1, &g_gl.bezel_tex);
  if (!g_gl.bezel_tex) return 0;
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.bezel_tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Puts back 4, the GL default, so that later uploads are not affected by this one.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return 1;
}

// Fills the report even when the pipeline is down: the live sizes are then 0 and the return value
// is 0, while the requested scale, the limits and the reasons still hold.
int gl_renderer_scale_info(GlScaleInfo *out) {
  gl_rth_acquire("scale_info");
  if (!out) return 0;
  bool live = g_gl.raster_ok;
  *out = GlScaleInfo{};
  out->requested_scale = g_gl.req_scale;
  out->effective_scale = live ? g_gl.out_scale : 0;
  out->gl_max_scale = gl_max_scale(g_gl.gl_max_dim, g_gl.vram_budget);
  out->gl_max_dim = g_gl.gl_max_dim;
  out->gl_clamp_reason = g_gl.scale_clamp_reason;
  out->gl_alloc_retries = g_gl.scale_alloc_retries;
  out->gl_budget_mib = (int32_t)(g_gl.vram_budget / kMiB);
  // Uses the allocated scale. In window mode this is the 1x surface, 1024x512, while
  // effective_scale gives the finer displayed area.
  out->fbo_w = live ? 1024 * g_gl.hr_alloc : 0;
  out->fbo_h = live ? 512 * g_gl.hr_alloc : 0;
  if (g_gl.ctx && g_gl.win) g_gl.host->window_size_in_pixels(g_gl.win, &out->drawable_w, &out->drawable_h);
  out->hr_scale = live ? g_gl.hr_scale : 0;
  out->windowed = live && hiw_on();
  GlHiwStats hiw;
  hiw_stats(&hiw);
  // Position and width come from the latest window, and the framebuffer size from the last tile in
  // the list.
  if (live && hiw.tiles > 0) {
    out->hires_window_x = hiw.last_x0;
    out->hires_window_w = hiw.last_x1 - hiw.last_x0;
    const GlHiwTile &last = *hiw_tile(hiw.tiles - 1);
    out->hires_fbo_w = (last.x1 - last.x0) * g_gl.out_scale;
    out->hires_fbo_h = 512 * g_gl.out_scale;
  }
  out->hires_window_grows = (int32_t)hiw.grows;
  out->hires_window_tiles = hiw.tiles;
  out->hires_window_mib = (int32_t)(hiw.bytes >> 20);
  out->alloc_scale = 0;
  return live ? 1 : 0;
}
