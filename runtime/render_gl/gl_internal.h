// OpenGL renderer internals shared by its files (context and surfaces, programs, batching,
// backend operations, VRAM coherence) and by the renderers built on it: the GL entry
// points, the renderer's objects and scale, the GPU drawing state it mirrors, and the
// operations its files call on one another. No module outside the renderers includes it.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"

struct SDL_Window;
struct PlatGlHost;

// ---- GL entry points above version 1.1, loaded once a context is current ----

#define GL_REQUIRED_ENTRY_POINTS(X)                                    \
  X(PFNGLCREATESHADERPROC, CreateShader)                               \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                               \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                             \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                 \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                       \
  X(PFNGLDELETESHADERPROC, DeleteShader)                               \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                             \
  X(PFNGLATTACHSHADERPROC, AttachShader)                               \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                 \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                               \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                     \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                   \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                     \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                     \
  X(PFNGLUNIFORM2IPROC, Uniform2i)                                     \
  X(PFNGLUNIFORM4IPROC, Uniform4i)                                     \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                     \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                     \
  X(PFNGLUNIFORM3FPROC, Uniform3f)                                     \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                   \
  X(PFNGLBLENDCOLORPROC, BlendColor)                                   \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                     \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)             \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                         \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                         \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                             \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                   \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                             \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                   \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                   \
  X(PFNGLBUFFERDATAPROC, BufferData)                                   \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                 \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)               \
  X(PFNGLCLEARBUFFERUIVPROC, ClearBufferuiv)                           \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)         \
  X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, BindFragDataLocationIndexed) \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                         \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                         \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                   \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)               \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)           \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                         \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                       \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                 \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                       \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                 \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)

#define GL_OPTIONAL_ENTRY_POINTS(X)                    \
  X(PFNGLGENQUERIESPROC, GenQueries)                   \
  X(PFNGLDELETEQUERIESPROC, DeleteQueries)             \
  X(PFNGLBEGINQUERYPROC, BeginQuery)                   \
  X(PFNGLENDQUERYPROC, EndQuery)                       \
  X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v) \
  X(PFNGLGETQUERYOBJECTIVPROC, GetQueryObjectiv)       \
  X(PFNGLQUERYCOUNTERPROC, QueryCounter)               \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)             \
  X(PFNGLMAPBUFFERPROC, MapBuffer)                     \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                 \
  X(PFNGLFENCESYNCPROC, FenceSync)                     \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)           \
  X(PFNGLWAITSYNCPROC, WaitSync)                       \
  X(PFNGLDELETESYNCPROC, DeleteSync)

struct GlApi {
#define GL_ENTRY_POINT_FIELD(type, name) type name;
  GL_REQUIRED_ENTRY_POINTS(GL_ENTRY_POINT_FIELD)
  GL_OPTIONAL_ENTRY_POINTS(GL_ENTRY_POINT_FIELD)
#undef GL_ENTRY_POINT_FIELD
};
extern GlApi gl;
// The table, for files of other modules (hiw.cpp), which only call through it.
const GlApi &gl_api();

// ---- Programs (gl_programs.cpp) ----

struct GlDrawProgram {  // geometry and textured programs share the position uniforms
  GLuint id;
  GLint shift, xoff, xhalf, yoff, yhalf, xscale, xcenter, zbias, bcls, dither, accurate;
  GLint badd, semi_cut;                                                                     // geometry
  GLint vram, palette, hd_texture, semipass, semimode, maskset, aniso, scale, texel_shift, walk_x;  // textured
};
struct GlCopyProgram {  // copy and high-resolution copy
  GLuint id;
  GLint shift, src, stp_pass, maskset, src_div, src_off, xoff, xhalf;
};
struct GlPresentProgram {  // present and interpolation
  GLuint id;
  GLint tex, uv_rect, viewport, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scanline_strength, scanline_lines,
      scanline_scale;
  GLint prev, curr, alpha, blend_mode, expand5;
};
// The texel walks and texture depths a basic textured program is built with.
enum {
  GL_TEX_PATH_PLANE = 1,
  GL_TEX_PATH_TRIANGLE = 2,
  GL_TEX_PATH_SPRITE = 4,
  GL_TEX_PATH_DEPTH4 = 8,
  GL_TEX_PATH_DEPTH8 = 16,
  GL_TEX_PATH_DEPTH15 = 32,
  GL_TEX_PATHS = 64
};
// The paths a flat batch's program is built with.
enum { GL_GEO_PATH_DITHER = 1, GL_GEO_PATH_CUT = 2, GL_GEO_PATH_PERSPECTIVE = 4, GL_GEO_PATHS = 8 };
struct GlPrograms {
  GlPresentProgram present, present_plain, present_resolve, interp;
  GlDrawProgram geo, tex;
  // The flat batch's programs, one per set of paths, built when first needed (id 0 until
  // then); depth-tested batches and every other flat draw take geo.
  GlDrawProgram geo_batch[GL_GEO_PATHS];
  uint64_t geo_batch_failed;
  // Plain texels only, one program per set of paths, built when a batch first needs it
  // (id 0 until then; see gl_programs.cpp).
  GlDrawProgram tex_basic[GL_TEX_PATHS];
  uint64_t tex_basic_failed;  // paths whose program did not build: the full one draws them
  GlCopyProgram blit, blit_hi;
  GLuint pack;
  GLint pack_hr, pack_scale;
  GLuint stencil;
  GLint stencil_src, stencil_off;
};

// Which pair of sources a program is built from.
enum GlProgramKind {
  GL_PROG_PRESENT,
  GL_PROG_PRESENT_PLAIN,
  GL_PROG_PRESENT_RESOLVE,
  GL_PROG_INTERP,
  GL_PROG_GEO,
  GL_PROG_TEX,
  GL_PROG_BLIT,
  GL_PROG_BLIT_HI,
  GL_PROG_PACK,
  GL_PROG_STENCIL,
  GL_PROG_FEEDBACK,
  GL_PROG_COUNT
};
// Builds one program from its sources (0 on failure, reported).
GLuint gl_program_build(GlProgramKind kind);
// The vertex source of a kind, for programs built on it elsewhere (the present program's
// full-screen triangle with `u_uv_rect`; the pack program's bare one).
const char *gl_program_vs(GlProgramKind kind);
// The basic textured program of a set of GL_TEX_PATH_* bits, and the flat batch's of a
// set of GL_GEO_PATH_* bits (0 on failure, reported).
GLuint gl_program_build_tex_basic(unsigned paths);
GLuint gl_program_build_geo_batch(unsigned paths);
// Uniform locations of the programs already built, and of one drawing program.
void gl_programs_lookup(GlPrograms *p);
void gl_program_lookup_draw(GlDrawProgram *p);

// ---- Context, scale and surfaces (gl_context.cpp) ----

struct GlState {
  SDL_Window *win = nullptr;
  void *ctx = nullptr;  // the host's context, null when there is none
  const PlatGlHost *host = nullptr;
  bool raster_ok = false;  // every GL operation checks it
  int swap_interval = 1;
  GLuint bezel_tex = 0;

  int req_scale = 1, out_scale = 1, hr_scale = 1, hr_alloc = 0;
  int gl_max_dim = 0;
  uint64_t vram_budget = 0;
  int scale_clamp_reason = 0;
  int scale_alloc_retries = 0;
  float shift_hr = 0.484375f;    // copies and textured sampling: 0.5 / scale - 1/64
  float grid_hr = 0.5f;          // primitives: 0.5 / scale, scaled pixel centres on the console's grid
  int guard_x = 0, guard_y = 0;  // VRAM units of the drawing programs' guard band beyond each edge

  GLuint present_tex = 0, interp_tex[3] = {}, present_vao = 0;
  GLuint up_tex = 0, raw_tex = 0, raw_fbo = 0;
  GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0;
  GLuint scratch_tex = 0, scratch_fbo = 0;
  int scratch_w = 0, scratch_h = 0;
  int scratch_refused = 0;  // "copy/stencil scratch" refusal reported
  GLuint geo_vao = 0, geo_vbo = 0, tex_vao = 0, tex_vbo = 0, blit_vao = 0, blit_vbo = 0, empty_vao = 0;
  GlPrograms prog = {};
  uint32_t *conv = nullptr;  // 1024 x 512 RGBA8 words for uploads
  GLenum last_fbo_status = 0;
};
extern GlState g_gl;
// The context record, read-only, for files of other modules (hiw.cpp).
const GlState &gl_state();

// Largest texture the GL and budget allow and why a request was lowered.
enum { GL_CLAMP_TEXTURE = 1, GL_CLAMP_BUDGET = 2, GL_CLAMP_CEILING = 4 };
struct GlScaleChoice {
  int scale;
  int reason;
};
GlScaleChoice gl_choose_scale(int requested, int max_dim, uint64_t budget);
int gl_max_scale(int max_dim, uint64_t budget);
// PSX_GL_VRAM_BUDGET_MB in bytes; out of range, the 2 GiB default. 0 means no budget.
uint64_t gl_budget_bytes(int64_t mib);
// PSX_GL_MAX_DIM over the GPU's limit (0 when it reports none): a positive request no
// larger than the limit (any, without one) replaces it.
int gl_cap_max_dim(int64_t requested, int current);

// The programs' scale-dependent uniforms (sub-pixel shifts, guard band) for the current
// scale; set-up and every dynamic-resolution step call it.
void gl_setup_uniforms();
// The basic textured program of a set of GL_TEX_PATH_* bits, built and set up on first
// use; the full textured program when it cannot be built.
const GlDrawProgram &gl_tex_basic_program(unsigned paths);
// The flat batch's program of a set of GL_GEO_PATH_* bits, likewise (geo when it cannot).
const GlDrawProgram &gl_geo_batch_program(unsigned paths);
GLuint build_program_ex(const char *vs, const char *fs, int dual_source);
GLuint make_tex(GLint internal_format, int w, int h, GLenum format, GLenum type);
int make_fbo(GLuint *fbo, GLuint tex, GLuint rb);
int hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
int stage_tex_grow(GLuint tex, int *w, int *h, int need_w, int need_h, const char *label, int *once);
void gl_drain_errors();

// One vertex of the textured batch: 27 floats named after the textured program's
// attributes, then two integer quadruples for the texel walk (a_walk, a_walk_attr; see
// gl_programs.cpp).
struct GlTexVertex {
  float a_pos[2], a_uv[2], a_col[4], a_tpage[2], a_clut[2], a_depth, a_raw, a_limits[4], a_semi, a_q, a_twin,
      a_hd_source[4], a_hd_mode, a_filter;
  uint32_t a_walk[4], a_walk_attr[4];
};
static_assert(sizeof(GlTexVertex) == 140, "matches the textured vertex array");

// ---- Drawing state mirrored from the GPU (gl_backend.cpp) ----

struct GlDrawState {
  uint16_t *vram;  // the CPU copy (1024 x 512)
  int semi_en, semi_mode;
  bool dither_bit;
  bool mask_set, mask_check;
  int tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
  int mod_r, mod_g, mod_b;
  bool mod_raw;
  bool pc_valid, pq_valid, pz_valid, proj_uv_valid;
  float pc_x[3], pc_y[3], pq[3], pz[3], proj_u[3], proj_v[3];
  int area_x1, area_y1, area_x2, area_y2;
  int off_x, off_y;
  int tex_filter;
  bool prim_shaded, prim_rect;
  int prim_class, bd_pct, bd_thresh;  // the widescreen class of the primitives (gr_set_prim_class)
};
extern GlDrawState g_gld;
// The draw state, read-only, for files of other modules (hiw.cpp).
const GlDrawState &gl_draw_state();

// ---- Batching and blend state (gl_batch.cpp) ----

// Flush sites: where a batch was asked out (batch-site statistics).
enum GlSite {
  GL_SITE_FILL = 1,
  GL_SITE_COPY,
  GL_SITE_MASK,
  GL_SITE_DRAW_AREA,
  GL_SITE_DRAW_OFFSET,
  GL_SITE_UPLOAD,
  GL_SITE_ENSURE_CPU,
  GL_SITE_FLUSH_UPLOADS,
  GL_SITE_SETTINGS,
  GL_SITE_TEXTURED,
  GL_SITE_SHUTDOWN,
  GL_SITE_UNTEXTURED,
  GL_SITE_SAMPLING,
  GL_SITE_HD_CACHE,
  GL_SITE_PRESENT,
  GL_SITE_DEPTH24,
  GL_SITE_READ_DISPLAY,
  GL_SITE_PEEK,
  GL_SITE_AUTHORITY,
  GL_SITE_WIDE,
  GL_SITE_DEPTH,
  GL_SITE_PACE,
};

void gpu_geometry(int gl_mode, const int32_t xs[], const int32_t ys[], const uint16_t colours[], int count, int semi);
// Queues one triangle with its packed vertex code `a` and the batch state it needs: the
// backdrop gate, the depth test and the 3D flag (0 until widescreen and precise depth).
void gl_flat_queue_triangle(const int32_t xs[3], const int32_t ys[3], const uint16_t colours[3], int semi, float a,
                            int gate, int depth, int b3d);
// Queues a triangle at sub-pixel positions with per-vertex alpha codes (precise and
// depth-tested triangles; depth 1 tests, 0 does not).
void gl_flat_queue_precise(const float xs[3], const float ys[3], const uint16_t colours[3], int semi,
                           const float a[3], int depth);
struct GlFlatBatchInfo {
  int n, semi, mask, gate, depth, b3d;
};
GlFlatBatchInfo gl_flat_batch_info();
void flush_flat_batch_impl();
// Flushes the flat and then the textured batch, each counted under `site`.
void gl_flush_batches(int site);
void batch_site_note(int kind, int site);
void fill_segment(int x, int y, int w, int h, float r, float g, float b);
void hr_begin(int with_scissor);
// The drawing programs' viewport: the surface and its guard band, so no vertex of a
// primitive the console can draw leaves the clip volume (a GL that clips would move the
// edges that pixel centres lie on). The scissor keeps drawing on the surface.
void gl_batch_hr_viewport_guard();
// Blend state of a semi-transparency value (-1 opaque, 0..3, 4 mixed) and the mask-bit
// stencil rule for a written mask bit under the current check-mask bit.
void gl_blend_apply(int semi);
void gl_mask_stencil_apply(int written_bit, bool check_mask);
// The state every drawing operation leaves behind.
void gl_draw_end_state();
void gl_batch_reset();
// The mask bit lives in the surface's alpha and, as a fast mirror, in stencil bit 0. A
// draw that sets alpha without the stencil marks the mirror stale; it is rebuilt from
// alpha before anything tests the mask bit again.
void gl_stencil_mark_stale();
// A GPU reset or set-up: the stencil mirrors the alpha everywhere.
void gl_stencil_reset();
bool gl_stencil_valid();
void accurate_apply_uniforms();
void dither_apply_uniforms();
int gl_accurate();
// A 5-bit channel in the surfaces' colour basis.
float gl_channel(int k);

// ---- Textured primitives (gl_textured.cpp) ----

// A textured triangle: vertices after the drawing offset, texel coordinates, per-vertex
// modulation colours r, g, b in 0..1 (8-bit / 255), the 9 texpage bits, the palette
// origin, the raw flag, semi -1 (opaque) or the mode 0..3, and the inclusive texel bounds
// when the caller has them (else null).
void gpu_textured_triangle(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                           const float rgb[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
                           const int32_t uv_bounds[4]);
// A sprite: screen rectangle and the texel rectangle from (ua, va) to the exclusive far
// corner (ub, vb); the current modulation colour and raw flag.
void gpu_textured_rect(int x, int y, int w, int h, int ua, int va, int ub, int vb, uint16_t clut_x, uint16_t clut_y,
                       uint16_t texpage, int semi);
void flush_tex_batch_impl();
int gl_tex_batch_count();
void gl_tex_batch_reset();

// ---- Texture sources (gl_texture_sources.cpp) ----

// The selected mod texture bank's texture (0: VRAM) and whether its palette is live.
GLuint gl_bank_texture();
bool gl_bank_live_clut();
int gl_bank_batchable(int mask_check, int semi);
// The GL texture of a replacement image (held by the caller), from the cache or uploaded
// into it; 0 when it cannot be used.
GLuint gl_hd_texture_for(const struct GpuHdTextureImage &image);
// A texture-replacement note (kinds of the GPU model's notes: 0 overwritten, 1 upload
// tracked, 2 upload begun, 3 copy begun from (c, d), 4 copy ended) passed to the service.
void hd_note_exec(int kind, int a, int b, int w, int h, int c, int d);
int gl_texture_lod();
// Context set-up and shutdown: the bank textures, the selection and the cache are gone.
void gl_texture_sources_forget();

// Calls f(x, y, w, h) for each of the up to four pieces of a rectangle that wraps at the
// VRAM edges: x and y taken modulo 1024 and 512, the size capped at 1024 x 512; the main
// piece first, then the columns wrapped to the left edge, the rows wrapped to the top and
// the corner.
template <class F>
void gl_for_each_wrapped(int x, int y, int w, int h, F &&f) {
  if (w <= 0 || h <= 0) return;
  x &= 1023, y &= 511;
  w = std::min(w, 1024), h = std::min(h, 512);
  int mw = std::min(w, 1024 - x), mh = std::min(h, 512 - y);
  f(x, y, mw, mh);
  if (w > mw) f(0, y, w - mw, mh);
  if (h > mh) {
    f(x, 0, mw, h - mh);
    if (w > mw) f(0, 0, w - mw, h - mh);
  }
}

// ---- VRAM coherence (gl_coherence.cpp) ----

enum GlCoherenceKind {
  COH_UPLOAD = 1,
  COH_FILL = 2,
  COH_COPY_SRC = 3,
  COH_COPY_DST = 4,
  COH_DRAW = 5,
  COH_PACK = 6,
  COH_READBACK = 7,
  COH_PRESENT = 8,
  COH_TRANSFER_IN = 9,
  COH_PEEK = 10,
  COH_DIFF = 11,
  COH_READ_ASYNC = 12
};

void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void mark_prim_dirty(const int32_t xs[], const int32_t ys[], int vertex_mode);
void ensure_cpu();
// A direct reader of the CPU copy is about to read it (the GPU model's hook).
void gl_coherence_sync_for_reader();
// The context's read-back buffer and fence gone with it.
void gl_coherence_async_forget();
// The texels of its page a textured primitive may sample: per axis an inclusive range of
// page coordinates taken modulo 256 (lo above hi wraps past 255; a span of 256 or more is
// the whole axis).
struct GlTexelSpan {
  int u0, u1, v0, v1;
};
// Before a textured draw samples the raw texture: packs what GL drew there when it meets
// the texels the primitive samples of its page (skipped for page_x < 0) or, for palette
// depths, the palette row.
void flush_pack_if_sampling(int page_x, int page_y, int depth, const GlTexelSpan &texels, int clut_x, int clut_y);
// The 24-bit display policy, first in every backend operation (see gl_coherence.cpp).
void depth24_upload_policy();
// A transfer the 24-bit scan-out keeps on the CPU side: 1 when it was not uploaded.
int gl_coherence_depth24_transfer_kept(int x, int y, int w, int h);
// HD-native authority: the raw texture follows the CPU copy.
bool gl_hd_native_authority();
// The 24-bit scan-out keeps transfers on the CPU side.
bool gl_depth24_skip_upload();
void gl_coherence_log(int kind, int x0, int y0, int x1, int y1);
// The coherence and presentation state a render pass puts back: pending uploads, the
// dirty rectangles and the present-dirty map.
struct GlCoherenceSnapshot {
  int up_rects[16][5], up_nrects, pack_rects[4][5], pack_n, cpu_dirty[5];
  bool gpu_dirty;
  uint64_t present_dirty[32];
};
void gl_coherence_save(GlCoherenceSnapshot *out);
void gl_coherence_restore(const GlCoherenceSnapshot *in);
// Sets the present-dirty cells under an inclusive VRAM rectangle (clamped to VRAM).
void gl_coherence_present_dirty_mark(int x0, int y0, int x1, int y1);
// Clears the cells under a rectangle once it has been presented.
void gl_coherence_present_dirty_clear(int x0, int y0, int x1, int y1);
void gl_coherence_present_dirty_all();
// Whether any cell under an inclusive rectangle (clamped to VRAM) is set.
bool gl_coherence_present_dirty_any(int x0, int y0, int x1, int y1);
// Counts one marking event for the present probes (gl_present.cpp).
void gl_present_note_dirty_mark();
// Primitives drawn (the scene statistics).
uint64_t gl_scene_prims();
// The GL copy changed an inclusive rectangle outside the batches (fills, copies): the
// raw texture lacks it and, unless the CPU copy is authoritative, so does the CPU copy.
void gl_vram_changed(int x0, int y0, int x1, int y1);
// The CPU copy is authoritative (dual raster, HD-native authority, 24-bit scan-out); GL
// changes are never read back.
bool gl_cpu_authority();
// Set-up and GPU resets: everything clean, the whole CPU copy queued for upload.
void gl_coherence_restage();
bool gl_present_dirty(int cx, int cy);

// ---- Presentation and swap (gl_present.cpp, gl_swap.cpp) ----

struct GlRect {
  int x, y, w, h;  // window pixels, y from the bottom
};
// The largest num:den rectangle centred in the window.
GlRect gl_letterbox(int win_w, int win_h, int num, int den);
// The picture of a frame `height` lines tall inside its letterbox.
GlRect gl_short_frame_rect(const GlRect &box, int height);
// The full present program, or the plain one (no filters, scanlines or gamma).
const GlPresentProgram &gl_present_program(bool plain);
// Draws a source rectangle of `tex` (extent tex_w x tex_h in source units, `scale` texels
// per unit) into a window rectangle with the present program; guest-oriented textures
// hold row 0 on top (VRAM surfaces, guest frames).
void present_target_quad(GLuint tex, float tex_w, float tex_h, int src_x, int src_y, int src_w, int src_h, int linear,
                         int dst_x, int dst_y, int dst_w, int dst_h, int guest_oriented, int apply_gamma, int scale);
void gl_present_context_created();
void gl_present_forget();
// A setting changed the picture: the next present is never skipped.
void gl_present_setting_changed();

// Overlay scale n (window height / 480, 1..8) and margin 8n.
struct GlOverlayLayout {
  int scale, margin;
};
GlOverlayLayout gl_overlay_layout(int win_h);
// pixels img_w x img_h BGRA, row 0 on top, drawn over (x, y)..(x + dst_w, y + dst_h) of
// the window counted from the top, clipped (squeezed) to it.
void gl_draw_osd_image(const uint32_t *pixels, int img_w, int img_h, int dst_w, int dst_h, int x, int y, int win_w,
                       int win_h);
// Overlays, present shots, then the swap.
void gl_swap_with_osd();
void gl_swap_now();
void gl_swap_forget();
int gl_host_osd_needs_present();
int gl_host_vsync_owns_cadence();
// For the blended presents: the display letterbox, the window cleared around it with the
// bezel, and the present log with the hold image.
GlRect gl_present_letterbox(int win_w, int win_h, int force_4_3);
void gl_present_begin(int win_w, int win_h, const GlRect &dst);
void gl_present_record(int path, int sx, int sy, int sw, int sh, const GlRect &dst);
void gl_host_telemetry_compose(int kind, int scale, int src_w, int src_h, int win_w, int win_h, int dst_w, int dst_h);

// ---- Widescreen surfaces (gl_wide.cpp) ----

enum { GL_WIDE_SLOTS = 4 };
extern int g_wide_w;  // native width of the wide surfaces (0: off)
int gl_wide_margin();      // native width of each margin
GLuint gl_wide_current();  // the current wide target, 0 for none
extern int g_wide_cur_base;

void gl_wide_forget();
int gl_wide_slot_of(GLuint fbo);
GLuint gl_wide_slot_fbo(int slot);
int gl_wide_slot_base(int slot);
GLuint wide_fbo_for(int base);
// The wide columns [x0[i], x1[i]) a dynamic-resolution step carries over.
struct GlWideColumns {
  int n, x0[2], x1[2];
};
// The wide surfaces of a dynamic-resolution step, each carried over by `rescale`, or by
// `in_place` where one keeps its larger objects (`width` its native width); returns how
// many were made again at the new scale.
int gl_wide_rescale_surfaces(int old_scale, int scale,
                          void (*rescale)(GLuint src, int src_scale, GLuint dst_fbo, const GlWideColumns &cols,
                                          int dst_scale),
                          void (*in_place)(GLuint fbo, int src_scale, int width, const GlWideColumns &cols,
                                           int dst_scale));
// The wide pass's x offset: view shift + margin - current base.
int gl_wide_x_offset();
// Where the 4:3 picture lies in a wide surface: view shift + margin.
int gl_wide_picture_offset();
int gl_wide_current_base();
// Puts back a wide target (0 none) and base kept from before a draw into another.
void gl_wide_target_restore(GLuint fbo, int base);
void gl_wide_target_end(const GlDrawProgram &p);
// A batch already drawn into VRAM drawn again into the current wide target (when one is
// current and nothing suppresses it) by `draw`, its stencil staleness noted; a batch of
// backdrop gate `gate` is stretched there.
struct GlQueuedDraw;
// The bloom-source passes of a batch (gl_bloom_mark_passes): the program's additive-flat
// uniform (-1 none), its semi-transparency, 3D flag and whether it adds light.
struct GlBloomMarks {
  GLint badd;
  int semi, b3d, additive;
};
// A batch's second draw into the current wide surface, with its bloom-source passes; none
// for a batch inside the 4:3 centre while the fast path fills that from VRAM. With the
// wide queue on (PSX_GL_WIDE_QUEUE) the draw is not made now: its wide part is written
// into `queued` for the draw queue.
void gl_wide_pass(const GlDrawProgram &p, GlQueuedDraw *queued, const float *vertices, int count, int stride_floats,
                  int gate, const GlBloomMarks &bloom, void (*draw)(void *), void *ctx);
bool gl_wide_pass_active();
// The stretch of a gated batch (factor 1, centre 0 for gate 0), and the wide surface's
// scissor over the drawing area's rows: between the view's pads, or the whole width.
void gl_wide_stretch(int gate, float *factor, float *centre);
void gl_wide_scissor(bool padded, int rect[4]);
// The depth-stencil renderbuffer of the wide surface drawn through `fbo`, or 0.
GLuint gl_wide_rb_of(GLuint fbo);
// A queued wide draw's placement: `fbo` bound with its viewport (0: already bound), the
// record's scissor, the program's position and stretch uniforms.
void gl_wide_replay_begin(GLuint fbo, const GlQueuedDraw &q, const GlDrawProgram &p);
// The widescreen layer's split-screen local viewport width and whether the background
// needs a full composite; on the render thread the copies command 33 brought.
int gl_wide_local_viewport_width();
int gl_wide_background_full();
void gl_wide_exec_state(int vp_w, int bg_full);
// The fast path fills the wide surfaces' 4:3 centre from the VRAM surface.
bool gl_wide_centre_from_vram();
void gl_wide_suppress(bool on);
// Whether a flat rectangle from column x, w wide covers the current target's whole centre.
bool gl_wide_backdrop(int x, int w);
// The backdrop gate of a primitive at VRAM x positions `xs`: 0 drawn as it is on the wide
// surface, 1 stretched about the 4:3 picture's centre, 2 only its parts beyond the centre.
int gl_wide_backdrop_gate(const int32_t *xs, int count, bool textured);
void gl_wide_backdrop_quad(int y, int h, uint16_t colour, int semi);
// The fast wide mode's 4:3 centre of rows row0..row1 (native) refreshed from VRAM.
void wide_blit_center(GLuint fbo, int base, int row0 = 0, int row1 = 512);
// The surface of a display base as a present draws it: framebuffer, texture and the scale
// it was made at; 0 when that base has none.
int gl_wide_present_source(int base, GLuint *fbo, GLuint *tex, int *scale);

void glb_wide_configure(int width, int offset);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int base);
void glb_wide_disable_target();
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int glb_render_wide_display(uint32_t *dst, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t *dst, int capacity, int *out_w, int *out_h, int base);
int gl_wide_margins_read(int base, uint32_t *out, int capacity, GrWideGeometry *geometry);
int gl_wide_margins_write(int base, const uint32_t *in, const GrWideGeometry *from);
void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend);

// ---- Mask-bit stencil rebuild (gl_stencil.cpp) ----

struct GlStaleRect {
  int x0, y0, x1, y1;  // half-open, empty when x0 >= x1 or y0 >= y1
};
void gl_stencil_wst_forget();
void gl_stencil_wst_clear(int slot);
void wst_add(int slot, int x0, int y0, int x1, int y1);
GlStaleRect gl_stencil_wst_get(int slot);
// The backdrop x-stretch of the drawing programs (x_scale < 0 stretches the margins only).
float gl_stencil_wide_stretch_x(float x, float x_scale, float x_centre);
void wst_note_draw(GLuint fbo, const float *vertices, int count, int stride, float x_offset, float x_scale,
                   float x_centre, bool check_mask);
void wide_stencil_ready();
void wst_rebuild(int slot, bool centre_deferrable);
void rebuild_target_stencil_tiled(GLuint fbo, int surface_w, int surface_h, int x, int y, int w, int h);
void rebuild_target_stencil(GLuint fbo, int w, int h);
void rebuild_mask_stencils();
// A primitive's inclusive VRAM rectangle: where the VRAM surface's stencil may go stale.
void gl_stencil_note_rect(int x0, int y0, int x1, int y1);
bool gl_stencil_full_rebuild();
void gl_stencil_stats(uint64_t *rebuilds, uint64_t *pixels, uint64_t *deferred);

// ---- Precise depth, seams and projected triangles (gl_depth.cpp) ----

// Why the depth buffer was cleared.
enum { GL_DEPTH_SETTING, GL_DEPTH_AREA, GL_DEPTH_FILL, GL_DEPTH_JUMP, GL_DEPTH_PRESENT, GL_DEPTH_REASONS };
void gl_depth_forget();
// An invalidation (after depth was first used; a setting change always) asks for a clear.
void gl_depth_invalidate(int reason);
// Whether a triangle of this semi-transparency is depth-tested with the current inputs.
bool gl_depth_tested(int semi);
void depth_before_tri();
void depth_apply_ex(int mode, int textured);
void depth_restore_ex(int mode, int textured, int n);
// A flat vertex's alpha code with its depth (and perspective-colour flag) added.
float gl_depth_flat_code(float z, float mask_and_dither);
int gl_depth_seam_mode();
float gl_seam_width(int mode, int scale);
float gl_pgxp_depth_tolerance();
// PSX_PGXP_DEPTH_TOL's rule: atof, 0.02 when unset or empty, clamped to 0..0.5.
float gl_depth_tolerance_parse(const char *text);
float gl_pgxp_depth_near();
float gl_pgxp_seam_px();
int seam_expand(float xs[3], float ys[3], float width, float bary[3][3]);
void seam_attr(const float bary[3][3], float *attr, int stride, int count, const float weights[3]);
// New perspective weights (when given) and depths at the expanded positions.
void gl_depth_seam_weights(const float bary[3][3], float q[3], float z[3], bool have_q);
void pgxp_tri_log_tri(char kind, int depth, int semi, const float *vertices, int stride);
struct GlProjectedClip {
  double xmin, xmax, ymin, ymax;
};
GlProjectedClip gl_projected_clip_planes();
// Clips a homogeneous triangle against w >= 1 and the four planes; the vertex count (0
// when nothing is left).
int gl_projected_clip(const GlProjectedVertex in[3], const GlProjectedClip &clip, GlProjectedVertex out[8]);

// ---- High-resolution window tiles (hiw.cpp) ----

enum { GL_HIW_TILES = 4 };
struct GlHiwTile {
  int x0, x1;  // VRAM columns [x0, x1); rows always 0..511
  GLuint tex, fbo, rb;
};
void hiw_forget(bool on);
bool hiw_on();
// The largest window scale up to `requested` a tile fits at (1: none).
int hiw_window_scale(int requested, int max_dim, uint64_t budget);
int hiw_tile_count();
const GlHiwTile *hiw_tile(int i);
const GlHiwTile *hiw_ensure(int x0, int x1);
const GlHiwTile *hiw_alloc_tile(int x0, int x1, uint32_t replace_mask);
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
void hiw_refresh_rect(int x, int y, int w, int h);
// Rows [a, a + n) of a VRAM copy repeated in the tiles at their scale; false when the
// destination must be refreshed from the base surface instead.
bool hiw_copy_rows(int sx, int sy, int dx, int dy, int w, int a, int n);
// The draw queue: every batch drawn into the base surface while tiles exist, and every
// batch's second draw into the current wide surface, is queued (its state, textures and
// vertices) and replayed (into each tile it touches, then into its wide surface) by
// hiw_flush_queue, which every operation that reads or changes what the draws use calls
// first (batch flushes of both kinds, raw-texture packs, tile clears, copies, refreshes,
// wide clears, stencil rebuilds, presents).
struct GlQueuedDraw {
  uint8_t kind;  // 1 textured, 2 flat
  int8_t semi;   // flat: -1 or the mode; textured: the batch's policy value
  uint8_t mask_set, mask_check;
  GLuint vram_tex, palette_tex, hd_tex;  // textured; hd 0 = the placeholder
  uint64_t voff;                         // first float in the vertex pool
  int32_t count;
  uint8_t floats;  // per vertex
  uint8_t depth;
  int32_t area[4];  // drawing area x1, y1, x2, y2 at queue time
  // The batch's second draw into a wide surface, 0: tiles only; its x offset, backdrop
  // stretch and scissor (native pixels of the wide surface).
  GLuint wide_fbo;
  int32_t wide_xoff;
  float xscale, xcenter;
  int32_t wide_rect[4];
};
void hiw_enqueue(GlQueuedDraw draw, const float *vertices, int floats_per_vertex);
// A record's draw into the current wide surface: its x offset, the backdrop stretch of
// `gate` and its scissor (the whole width with window tiles, else between the view's pads).
void hiw_wide_set(GlQueuedDraw *q, int gate);
void hiw_flush_queue();
// The draws the queue replays (gl_batch.cpp, gl_textured.cpp): program, textures and
// vertices bound by the caller.
void gl_flat_draw(int n, int depth);
void gl_tex_draw(const GlDrawProgram &p, int n, int semi, int mask_set, bool mask_check, int depth);
// ---- Post effects (gl_postfx.cpp) ----
// The surface a present draws from (its framebuffer and colour texture, its size and the
// shown rectangle in source units), noted before the present draws it; the centre form
// notes a second surface supplying the columns from `offset` of a `total`-wide frame.
void postfx_note_source(GLuint fbo, GLuint tex, float src_w, float src_h, int x, int y, int w, int h);
void postfx_note_center(GLuint fbo, GLuint tex, float src_w, float src_h, int x, int y, int w, int h, int offset,
                        int total);
// Whether any chain is switched on; the present then calls postfx_present over the window
// rectangle it drew (y from the bottom). mask_usable: the notes describe this picture.
bool gl_postfx_wanted();
void postfx_present(int mask_usable, int real_frame, int x, int y, int w, int h);
// Whether draws mark bloom sources, and the marking passes of a draw whose n vertices
// and program are bound (bcls/badd the program's uniforms; semi -1 opaque; b3d 0 none, 1
// all 3D, other values both passes; additive: the flat program's additive flag).
int gl_bloom_marking();
void gl_bloom_mark_passes(GLint bcls, GLint badd, int semi, int b3d, int additive, int n);
void gl_postfx_forget();
// ---- Dynamic resolution (gl_dynres.cpp) ----
void gl_dynres_context_created();
void gl_dynres_forget();
// After the display area was presented: a pending level is applied.
void gl_dynres_after_present();
// The render thread's side of a recorded step: level, display disabled, display x, y,
// width, lines.
void gl_dynres_exec_step(const int32_t payload[6]);
// A swap took `ticks` nanoseconds (the host ledger counts it while the feature is on).
void gl_dynres_note_swap(uint64_t ticks);
// Blend presents and their pacing waits (nanoseconds), counted while the feature is on.
void gl_dynres_note_blend(uint64_t ticks);
void gl_dynres_note_blend_wait(uint64_t ticks);
// ---- Temporal frame blending (gl_interp.cpp) ----
// Tests: the clock (nanoseconds) and sleep blending paces with; null for the host's.
void gl_interp_set_clock(uint64_t (*now)(), void (*sleep_ns)(uint64_t));
// Blending's clock now (nanoseconds): what its schedule and budgets are measured in.
uint64_t gl_interp_now();
// The suspension switch as the render thread executes it (blending resets on a change).
void gl_interp_apply_suspended(int on);
// Blending is configured on (whether or not it is suspended now).
bool gl_interp_enabled();
// No frame held, schedule and flip tracker from the start.
void gl_interp_reset();
void gl_interp_forget();
// Offers a displayed frame (the source rectangle of fbo in VRAM units); 1 when blending
// took it, and the caller then presents the interval with interp_present_source_interval.
int interp_capture(GLuint fbo, int src_x, int src_y, int src_w, int src_h, int linear, int force_4_3, int source_path,
                   int origin_x, int origin_y, int dirty);
void interp_present_source_interval();
int interp_present_pair(GLuint prev_tex, GLuint cur_tex, float alpha, int blend_mode);
// What render-pass planning reads of frame blending: whether it is on with the guest's
// frame flips as its source, its captures, its schedule and its clock accumulators.
struct GlInterpPassView {
  int on, valid, hold, blend_mode, wide, capture_w, capture_h;
  double frequency, source_hz, next_present, present_interval, interval_end;
  uint64_t intervals, idle_ticks, present_ticks;
  double present_cost_ema;
  uint64_t vblanks;  // frames the present path offered (new or repeated): a host-side clock
  uint64_t now;      // blending's clock
};
void gl_interp_pass_view(GlInterpPassView *out);
// The schedule's next present slot when it is due now, while the guest still runs its
// frame (at most one source frame past the interval's end): 1 with its tick. Once it was
// presented, gl_interp_present_consume moves the schedule past it.
int gl_interp_present_due(uint64_t *tick);
void gl_interp_present_consume();
// ---- Render passes (gl_pass.cpp) ----
// Fills the render passes' GL slots (the renderer's installation).
void gl_pass_install();
// A context went away: the backups, journal copies and stereo pairs with it.
void gl_pass_forget();
// Before a VRAM write of `kind` ("fill", "copy", "poke", "upload") while a pass is open:
// 1 when it must be dropped (outside the pass rectangle and not journaled).
int pass_refuse_write(const char *kind, int x, int y, int w, int h);
int gl_pass_open();
// While a pass is open, rows [*y0, *y1) are cut to the pass's rows: wide surfaces have
// backups of those rows only.
void gl_pass_limit_rows(int *y0, int *y1);
// The published stereo pair's eye textures (scale texels per VRAM pixel) when it is
// presented side by side in place of a display area of w x h.
int gl_stereo_presentable(int x, int y, int w, int h, GLuint tex[2], int *scale);
// The published stereo pair (its id and guest cycle, each eye's framebuffer and texture,
// their size in texels) and whether stereo passes may run at all; 1 with a valid pair.
struct GlStereoPublished {
  int available, valid;
  uint64_t id, cycle;
  GLuint fbo[2], tex[2];
  int w, h;
};
int gl_stereo_published(GlStereoPublished *out);
// Frame blending's side of in-between frames: a new guest frame (its origin, wide flag
// and capture size) decides which generation of pass images it continues; a source
// interval's start promotes it; a present shows its images when it can (1), else the
// caller blends as usual.
void gl_pass_gen_new_frame(int x, int y, int wide, int w, int h);
// Blending was reset: every generation is closed and none waits for promotion.
void gl_pass_gen_close_all();
void gl_pass_gen_interval_begin(double phase_start, double phase_end);
int pass_gen_present(uint64_t tick);
// A scratch transaction over a VRAM rectangle: what is drawn between the two calls is
// kept as a picture (scale texels per VRAM pixel, valid until the next one) and every
// surface is restored as if nothing was drawn. With `wide`, that wide surface's rows of
// the rectangle are kept and restored too, and the picture is those rows across the
// whole wide width. 0 when refused or not kept.
int gl_pass_scratch_begin(int x, int y, int w, int h, GLuint wide = 0);
int gl_pass_scratch_end(GLuint *tex, int *scale);
// ---- Frame generation (gl_fg.cpp) ----
// Before the real present of display area (x, y, w, h) with its filter and 4:3 fit: plans
// the run of in-between pictures of the two newest guest frames shown there and draws its
// first (scale texels per VRAM pixel), 0 when there is none. `wide`: the display is shown
// by its wide surface (display x its base), and so are the pictures (g_wide_w columns).
int gl_fg_generate(int x, int y, int w, int h, int linear, int force_4_3, int wide, GLuint *tex, int *scale);
// On the emulation thread, the run's next picture when it is due (waiting for it), 0 when
// the run has no more (the render thread's tick shows them instead).
int gl_fg_next_picture(GLuint *tex, int *scale);
// Presents an in-between picture of the display area (gl_present.cpp).
void gl_present_generated(GLuint tex, int scale, int width, int height, int linear, int force_4_3);
// Each swap of a present (generated or real), for the pacing figures.
void gl_fg_note_present(int generated);
// After an in-between picture: waits until its real frame is due (the render thread
// instead arms the hold of the real frame's swap).
void gl_fg_pace_real();
// The swap of a present, after overlays and shots: 1 when it is held (the render thread
// shows it at its tick or at the next present).
int gl_fg_hold_swap();
// Shows a held real frame now (early: before it was due).
void gl_fg_release_held(int early);
// The render thread's tick: shows the run's pictures and then the held real frame when
// due; the next deadline or 0.
uint64_t gl_fg_tick(void *user, uint64_t now_ns);
// The guest's frame boundary in render-thread mode (emulation thread): notes a late guest
// frame for the breaker.
void gl_fg_frame_boundary();
// The executor's camera source of the next triangle (the ring's payload).
void gl_fg_exec_source(const void *payload);
// Whether the swap in progress shows a generated picture.
int gl_fg_presenting();
void gl_fg_set_presenting(int on);
struct GrBackend;
// The recording table wrapped around the direct one while frame generation is on.
const GrBackend *gl_fg_backend();
// The table the render thread's executor (and a caller holding its context) draws
// through: the recording one while frame generation is on, else the direct one.
const GrBackend *gl_fg_table();
// A context went away: the recorded frames with it.
void gl_fg_forget();
// ---- Depth reprojection (gl_fg_reproject.cpp) ----
struct FgPrimList;
struct FgCamFit;
struct FgVertPlace;
// A recorded draw as the ID image sees it, relative to the display origin: a triangle
// (its primitive, -1 none) or a rectangle (x[0], y[0])-(x[1], y[1]).
struct RpDraw {
  int32_t prim;
  uint8_t rect;
  float x[3], y[3];
};
struct RpFrame {
  uint64_t id;               // the recorded frame's identity
  const FgPrimList *prims;  // relative to the display origin
  const RpDraw *draws;
  uint32_t draw_count;
  int ox;  // the 4:3 picture's offset inside a wide surface (0 otherwise)
};
struct RpStats {
  uint64_t frames, fallback, new_id_images;
  uint64_t edge_strips;     // border strips put back from the real picture
  uint32_t zn;              // vertices of the last ID image
  double t_z_ms, t_w_ms;    // the last ID pass and the last warp and resolve
};
// Keeps the real picture of rectangle (x, y, w, h) of fbo (the high-resolution surface's
// display area, or a wide surface's rows across its width), frame `id`, for its
// reprojection.
int gl_fg_rp_store(uint64_t id, GLuint fbo, int x, int y, int w, int h);
// The picture at t (0 other, 1 frame) of frame's stored picture warped by the fit made
// from other to frame, w x h native pixels (a wide picture's whole width, frame->ox the
// offset of its 4:3 picture), into a texture of its own (scale texels per pixel, valid
// until the next); 0 when it could not be made (the caller replays).
int gl_fg_reproject(const RpFrame *frame, const RpFrame *other, const FgCamFit *fit, const FgVertPlace *verts,
                    double t, int w, int h, GLuint *tex, int *scale);
// The last ID image's moving-2D flags, one per primitive of its frame.
const uint8_t *gl_fg_rp_needle(uint32_t *count);
// Copies the last reprojected picture into fbo with its corner at pixel (x0, y0); 0 when
// there is none.
int gl_fg_rp_copy_to(GLuint fbo, int x0, int y0);
// The borders the moved geometry uncovered (margins: left, top, right, bottom of each of
// the fit's views, native pixels relative to the 4:3 picture) put back from the real
// picture the last reprojection warped, into fbo at pixel (x0, y0) (fbo 0: into that
// picture itself); the strips filled.
int gl_fg_rp_fill_edges(const FgCamFit *fit, const float *margins, GLuint fbo, int x0, int y0);
// Frees the programs, images and stored pictures (the counters stay). The counters change
// under frame generation's lock: these two and gl_fg_reproject are called holding it.
void gl_fg_rp_free();
RpStats gl_fg_rp_stats();
