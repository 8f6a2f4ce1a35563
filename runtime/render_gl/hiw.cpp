// High-resolution window tiles of the OpenGL renderer. When the whole VRAM surface cannot
// be held at the wanted scale (GPU texture limit or memory budget) the renderer keeps the
// base surface at 1x and gives only the VRAM column strips that hold the displayed
// picture high-resolution copies (tiles, four at most, aligned to 64 columns and merged
// as the display moves). Every batch drawn into the base surface is drawn again into each
// tile it touches, at the tile's scale. Owns the mode flag, the tiles and their messages.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"

// The renderer's function table, context and draw state, read (never written) on every
// GL call: references fetched once.
static const GlApi &s_api = gl_api();
static const GlState &s_gl = gl_state();
static const GlDrawState &s_gld = gl_draw_state();

static bool s_hiw = false;
static GlHiwTile s_hiw_t[GL_HIW_TILES];
static int s_hiw_n = 0;
static uint32_t s_hiw_grows = 0;
static int s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
static bool s_hiw_refused_logged = false;
// The draw queue: records and their vertex pool, emptied by every replay.
static std::vector<GlQueuedDraw> s_hq;
static std::vector<float> s_hq_v;
static uint64_t s_hq_cmds = 0, s_hq_flushes = 0;
// The high-resolution copy scratch: a copy's source gathered at tile scale (made on first use).
static GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
static int s_hiw_scratch_w = 0, s_hiw_scratch_h = 0, s_hiw_scratch_refused = 0;

bool hiw_on() { return s_hiw; }
int hiw_tile_count() { return s_hiw ? s_hiw_n : 0; }
const GlHiwTile *hiw_tile(int i) { return i >= 0 && i < s_hiw_n ? &s_hiw_t[i] : nullptr; }

static uint64_t tile_bytes(int x0, int x1, int s) { return (uint64_t)(x1 - x0) * 4096ull * (uint64_t)s * s; }

static void tile_delete(GlHiwTile &t) {
  if (t.fbo) s_api.DeleteFramebuffers(1, &t.fbo);
  if (t.rb) s_api.DeleteRenderbuffers(1, &t.rb);
  if (t.tex) glDeleteTextures(1, &t.tex);
  t = GlHiwTile{};
}

void hiw_forget(bool on) {
  s_hiw = on;
  for (GlHiwTile &t : s_hiw_t) t = GlHiwTile{};
  s_hiw_n = 0;
  s_hiw_grows = 0;
  s_hiw_last_x0 = s_hiw_last_x1 = 0;
  s_hiw_refused_logged = false;
  s_hq.clear();
  s_hq_v.clear();
  s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;  // died with the context
  s_hiw_scratch_w = s_hiw_scratch_h = s_hiw_scratch_refused = 0;
}

int hiw_window_scale(int requested, int max_dim, uint64_t budget) {
  const int c = std::clamp(requested, 1, 32);
  if (max_dim <= 0 && budget == 0) return c;
  for (int s = c; s >= 2; s--)
    if ((max_dim <= 0 || 512 * s <= max_dim) && (budget == 0 || (uint64_t)s * s * 1310720ull <= budget)) return s;
  return 1;
}

const GlHiwTile *hiw_alloc_tile(int x0, int x1, uint32_t replace_mask) {
  hiw_flush_queue();  // the tiles it copies from hold every draw first
  const int s = std::max(s_gl.out_scale, 1);
  uint64_t bytes = tile_bytes(x0, x1, s);
  int stay = 0;
  for (int i = 0; i < s_hiw_n; i++)
    if (!(replace_mask >> i & 1)) stay++, bytes += tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, s);
  if (stay > GL_HIW_TILES - 1) return nullptr;
  const int w = (x1 - x0) * s, h = 512 * s;
  if (s_gl.gl_max_dim >= 1 && (w > s_gl.gl_max_dim || h > s_gl.gl_max_dim)) return nullptr;
  if (s_gl.vram_budget && bytes > s_gl.vram_budget) return nullptr;

  GlHiwTile t{};
  t.x0 = x0, t.x1 = x1;
  gl_drain_errors();
  t.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  s_api.GenRenderbuffers(1, &t.rb);
  s_api.BindRenderbuffer(GL_RENDERBUFFER, t.rb);
  s_api.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  s_api.BindRenderbuffer(GL_RENDERBUFFER, 0);
  if (glGetError() != GL_NO_ERROR || !make_fbo(&t.fbo, t.tex, t.rb)) {
    tile_delete(t);
    if (!s_hiw_refused_logged) {
      s_hiw_refused_logged = true;
      std::printf("psxvarn: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", w, h);
    }
    return nullptr;
  }
  // The tile starts as the base surface scaled up, then what older tiles hold finer.
  glDisable(GL_SCISSOR_TEST);
  s_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
  s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, s_gl.hr_fbo);
  const int hs = s_gl.hr_scale;
  s_api.BlitFramebuffer(x0 * hs, 0, x1 * hs, 512 * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  for (int i = 0; i < s_hiw_n; i++) {
    const GlHiwTile &o = s_hiw_t[i];
    const int a = std::max(o.x0, x0), b = std::min(o.x1, x1);
    if (a >= b) continue;
    s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
    s_api.BlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, h, (a - x0) * s, 0, (b - x0) * s, h, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
  }
  s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  s_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);

  int kept = 0;
  for (int i = 0; i < s_hiw_n; i++) {
    if (replace_mask >> i & 1)
      tile_delete(s_hiw_t[i]);
    else
      s_hiw_t[kept++] = s_hiw_t[i];
  }
  s_hiw_t[kept] = t;
  s_hiw_n = kept + 1;
  s_hiw_grows++;
  rebuild_target_stencil(t.fbo, w, h);
  std::printf("psxvarn: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s, w, h,
              (unsigned long long)(tile_bytes(x0, x1, s) >> 20), s_hiw_n, s_hiw_n == 1 ? "" : "s");
  return &s_hiw_t[s_hiw_n - 1];
}

const GlHiwTile *hiw_ensure(int x0, int x1) {
  if (!s_hiw || !s_gl.raster_ok) return nullptr;
  x0 = std::max(x0, 0), x1 = std::min(x1, 1024);
  if (x1 <= x0) return nullptr;
  gl_flush_batches(GL_SITE_PRESENT);
  s_hiw_last_x0 = x0, s_hiw_last_x1 = x1;
  for (int i = 0; i < s_hiw_n; i++)
    if (x0 >= s_hiw_t[i].x0 && s_hiw_t[i].x1 >= x1) return &s_hiw_t[i];
  const int a = x0 / 64 * 64, b = std::min((x1 + 63) / 64 * 64, 1024);
  int ua = a, ub = b;  // all tiles and the range
  int oa = a, ob = b;  // the overlapping tiles and the range
  uint32_t all = 0, overlap = 0;
  for (int i = 0; i < s_hiw_n; i++) {
    const GlHiwTile &t = s_hiw_t[i];
    all |= 1u << i;
    ua = std::min(ua, t.x0), ub = std::max(ub, t.x1);
    if (t.x0 < b && t.x1 > a) overlap |= 1u << i, oa = std::min(oa, t.x0), ob = std::max(ob, t.x1);
  }
  if (const GlHiwTile *t = hiw_alloc_tile(ua, ub, all)) return t;
  if (overlap && overlap != all)
    if (const GlHiwTile *t = hiw_alloc_tile(oa, ob, overlap)) return t;
  if (s_hiw_n > 0)
    if (const GlHiwTile *t = hiw_alloc_tile(a, b, 0)) return t;
  if (!s_hiw_refused_logged) {
    s_hiw_refused_logged = true;
    std::printf(
        "psxvarn: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, %llu MiB "
        "budget); that display presents at 1x\n",
        a, b, s_gl.out_scale, s_hiw_n, s_hiw_n == 1 ? "" : "s", s_gl.gl_max_dim,
        (unsigned long long)(s_gl.vram_budget >> 20));
  }
  return nullptr;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
  if (!s_hiw || s_hiw_n == 0 || w <= 0 || h <= 0) return;
  hiw_flush_queue();
  const int s = s_gl.out_scale;
  for (int i = 0; i < s_hiw_n; i++) {
    const GlHiwTile &t = s_hiw_t[i];
    const int a = std::max(x, t.x0), e = std::min(x + w, t.x1);
    if (a >= e) continue;
    s_api.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor((a - t.x0) * s, y * s, (e - a) * s, h * s);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(r, g, b, 0.0f);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  gl_draw_end_state();
}

// A rectangle the base surface took outside the batches (uploads, copies) brought into
// the tiles: scaled up from the base, the mask stencil rebuilt from its alpha. Copied
// pixels lose the detail finer than the base there; uploads are whole pixels anyway.
void hiw_refresh_rect(int x, int y, int w, int h) {
  if (!s_hiw || s_hiw_n == 0 || w <= 0 || h <= 0) return;
  hiw_flush_queue();
  const int s = s_gl.out_scale, hs = s_gl.hr_scale;
  for (int i = 0; i < s_hiw_n; i++) {
    const GlHiwTile &t = s_hiw_t[i];
    const int a = std::max(x, t.x0), e = std::min(x + w, t.x1);
    if (a >= e) continue;
    glDisable(GL_SCISSOR_TEST);
    s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, s_gl.hr_fbo);
    s_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    s_api.BlitFramebuffer(a * hs, y * hs, e * hs, (y + h) * hs, (a - t.x0) * s, y * s, (e - t.x0) * s, (y + h) * s,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * s, 512 * s, (a - t.x0) * s, y * s, (e - a) * s, h * s);
  }
}

static bool hiw_scratch_grow(int w, int h) {
  if (!s_hiw_scratch_tex) {
    s_hiw_scratch_tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
      if (s_hiw_scratch_fbo) s_api.DeleteFramebuffers(1, &s_hiw_scratch_fbo);
      glDeleteTextures(1, &s_hiw_scratch_tex);
      s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
      return false;
    }
    s_hiw_scratch_w = w, s_hiw_scratch_h = h;
    return true;
  }
  return stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, w, h, "high-resolution copy scratch",
                        &s_hiw_scratch_refused) != 0;
}

// Rows [a, a + n) of a VRAM copy (the span the base surface copied) repeated in the tiles
// at their scale, so copied pictures keep their detail: the source is gathered whole into
// the scratch, from the base surface scaled up and then from every tile holding it finer,
// and drawn into each tile the destination touches with the copy's two mask passes. False
// when the tiles could not take it this way (a wrapping span, no scratch); the caller then
// refreshes the destination from the base surface.
bool hiw_copy_rows(int sx, int sy, int dx, int dy, int w, int a, int n) {
  if (!s_hiw || s_hiw_n == 0 || w <= 0 || n <= 0) return true;
  hiw_flush_queue();
  const int ry = sy + a, ty = dy + a;
  if (sx + w > 1024 || dx + w > 1024 || ry + n > 512 || ty + n > 512) return false;
  bool any = false;
  for (int i = 0; i < s_hiw_n; i++) any = any || (s_hiw_t[i].x0 < dx + w && s_hiw_t[i].x1 > dx);
  if (!any) return true;
  const int s = s_gl.out_scale, hs = s_gl.hr_scale;
  if (!hiw_scratch_grow(w * s, n * s)) return false;

  glDisable(GL_SCISSOR_TEST);
  s_api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
  s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, s_gl.hr_fbo);
  s_api.BlitFramebuffer(sx * hs, ry * hs, (sx + w) * hs, (ry + n) * hs, 0, 0, w * s, n * s, GL_COLOR_BUFFER_BIT,
                     GL_NEAREST);
  for (int i = 0; i < s_hiw_n; i++) {
    const GlHiwTile &t = s_hiw_t[i];
    const int c0 = std::max(sx, t.x0), c1 = std::min(sx + w, t.x1);
    if (c0 >= c1) continue;
    s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    s_api.BlitFramebuffer((c0 - t.x0) * s, ry * s, (c1 - t.x0) * s, (ry + n) * s, (c0 - sx) * s, 0, (c1 - sx) * s, n * s,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  s_api.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);

  const GlCopyProgram &p = s_gl.prog.blit_hi;
  const float q[12] = {(float)dx,       (float)ty,       (float)(dx + w), (float)ty,
                       (float)dx,       (float)(ty + n), (float)(dx + w), (float)ty,
                       (float)dx,       (float)(ty + n), (float)(dx + w), (float)(ty + n)};
  s_api.UseProgram(p.id);
  s_api.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_hiw_scratch_tex);
  s_api.Uniform1i(p.maskset, s_gld.mask_set);
  s_api.Uniform1i(p.src_div, 1);
  s_api.Uniform1f(p.shift, 0.5f / (float)s - 0.015625f);
  s_api.BindVertexArray(s_gl.blit_vao);
  s_api.BindBuffer(GL_ARRAY_BUFFER, s_gl.blit_vbo);
  s_api.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof q, q, GL_STREAM_DRAW);
  s_api.BindBuffer(GL_ARRAY_BUFFER, 0);
  glDisable(GL_BLEND);
  for (int i = 0; i < s_hiw_n; i++) {
    const GlHiwTile &t = s_hiw_t[i];
    const int c0 = std::max(dx, t.x0), c1 = std::min(dx + w, t.x1);
    if (c0 >= c1) continue;
    s_api.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor((c0 - t.x0) * s, ty * s, (c1 - c0) * s, n * s);
    s_api.Uniform1f(p.xoff, (float)-t.x0);
    s_api.Uniform1f(p.xhalf, (float)(t.x1 - t.x0) * 0.5f);
    s_api.Uniform2i(p.src_off, (t.x0 - dx) * s, -ty * s);
    for (int pass = 1; pass <= 2; pass++) {  // texels without, then with bit 15
      gl_mask_stencil_apply(pass == 1 ? s_gld.mask_set : 1, s_gld.mask_check);
      s_api.Uniform1i(p.stp_pass, pass);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
  }
  gl_draw_end_state();
  return true;
}

// ---- The draw queue ----

// One record's draw into what is bound, its program placed: its textures, its vertices
// uploaded, its blend, mask and depth state.
static void draw_record(const GlQueuedDraw &q, const float *v) {
  const bool textured = q.kind == 1;
  const GlDrawProgram &p = textured ? s_gl.prog.tex : s_gl.prog.geo;
  s_api.BindVertexArray(textured ? s_gl.tex_vao : s_gl.geo_vao);
  s_api.BindBuffer(GL_ARRAY_BUFFER, textured ? s_gl.tex_vbo : s_gl.geo_vbo);
  s_api.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)q.count * (size_t)q.floats * sizeof(float)), v, GL_STREAM_DRAW);
  if (textured) {
    s_api.ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, q.palette_tex);
    s_api.ActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, q.hd_tex ? q.hd_tex : s_gl.up_tex);
    s_api.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, q.vram_tex);
    s_api.Uniform1i(p.maskset, q.mask_set);
    gl_tex_draw(p, q.count, q.semi, q.mask_set, q.mask_check != 0, q.depth);
  } else {
    s_api.Uniform1i(p.semi_cut, q.semi < 0 ? 0 : q.semi == 3 ? 2 : 1);
    gl_blend_apply(q.semi);
    gl_mask_stencil_apply(q.mask_set, q.mask_check != 0);
    gl_flat_draw(q.count, q.depth);
  }
  // The bloom sources the draw marks where it lands (both passes: a record keeps no 3D
  // flag); none for a depth pass.
  if (q.depth != 2)
    gl_bloom_mark_passes(p.bcls, textured ? -1 : p.badd, q.semi, 2, !textured && (q.semi == 1 || q.semi == 3), q.count);
}

// One record's draw into the bound tile, its program placed for the tile.
static void replay_record(const GlQueuedDraw &q, const float *v, const GlHiwTile &t, int s) {
  const bool textured = q.kind == 1;
  const GlDrawProgram &p = textured ? s_gl.prog.tex : s_gl.prog.geo;
  s_api.UseProgram(p.id);
  s_api.Uniform1f(p.shift, 0.5f / (float)s);
  s_api.Uniform1f(p.xoff, (float)-t.x0);
  s_api.Uniform1f(p.xhalf, (float)(t.x1 - t.x0) * 0.5f);
  s_api.Uniform1f(p.yoff, 0.0f);
  s_api.Uniform1f(p.yhalf, 256.0f);
  if (textured) {
    s_api.Uniform1i(p.scale, s);
    s_api.Uniform1f(p.texel_shift, 0.5f / (float)s - 0.015625f);
  }
  draw_record(q, v);
}

void hiw_wide_set(GlQueuedDraw *q, int gate) {
  q->wide_fbo = gl_wide_current();
  q->wide_xoff = gl_wide_x_offset();
  gl_wide_stretch(gate, &q->xscale, &q->xcenter);
  // With window tiles the wide surface's own draws cover its whole width (its centre is
  // not copied from the 1x base surface).
  gl_wide_scissor(!s_hiw, q->wide_rect);
}

static void hiw_flush_tail(const GlQueuedDraw *records, int n, const float *pool);

// The records (vertices at `pool`) into every tile, tile by tile, each clipped to its
// drawing area; then the widescreen part (hiw_flush_tail).
static void replay(const GlQueuedDraw *records, int n, const float *pool) {
  const int s = s_gl.out_scale;
  for (int i = 0; s_hiw && i < s_hiw_n; i++) {
    const GlHiwTile &t = s_hiw_t[i];
    bool bound = false;
    for (int k = 0; k < n; k++) {
      const GlQueuedDraw &q = records[k];
      const int cx0 = std::max(q.area[0], t.x0), cx1 = std::min(q.area[2] + 1, t.x1);
      const int ry0 = std::max(q.area[1], 0), ry1 = std::min(q.area[3], 511);
      if (cx1 <= cx0 || ry1 < ry0) continue;
      if (!bound) {
        s_api.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
        glEnable(GL_SCISSOR_TEST);
        bound = true;
      }
      glScissor((cx0 - t.x0) * s, ry0 * s, (cx1 - cx0) * s, (ry1 - ry0 + 1) * s);
      replay_record(q, pool + q.voff, t, s);
    }
  }
  hiw_flush_tail(records, n, pool);
}

// The second draws into their wide surfaces in order, placed as the base surface's draws
// are (its grid and texel shifts); then the programs placed for the base surface again.
static void hiw_flush_tail(const GlQueuedDraw *records, int n, const float *pool) {
  bool placed = false;
  GLuint wide = 0;
  for (int k = 0; k < n; k++) {
    const GlQueuedDraw &q = records[k];
    if (!q.wide_fbo) continue;
    if (!placed) {
      for (const GlDrawProgram *p : {&s_gl.prog.geo, &s_gl.prog.tex}) {
        s_api.UseProgram(p->id);
        s_api.Uniform1f(p->shift, s_gl.grid_hr);
      }
      s_api.Uniform1i(s_gl.prog.tex.scale, s_gl.hr_scale);
      s_api.Uniform1f(s_gl.prog.tex.texel_shift, s_gl.shift_hr);
      placed = true;
    }
    const GlDrawProgram &p = q.kind == 1 ? s_gl.prog.tex : s_gl.prog.geo;
    gl_wide_replay_begin(q.wide_fbo != wide ? q.wide_fbo : 0, q, p);
    wide = q.wide_fbo;
    draw_record(q, pool + q.voff);
  }
  for (const GlDrawProgram *p : {&s_gl.prog.geo, &s_gl.prog.tex}) {
    s_api.UseProgram(p->id);
    s_api.Uniform1f(p->shift, s_gl.grid_hr);
    s_api.Uniform1f(p->xoff, (float)s_gl.guard_x);
    s_api.Uniform1f(p->xhalf, 512.0f + (float)s_gl.guard_x);
    s_api.Uniform1f(p->yoff, (float)s_gl.guard_y);
    s_api.Uniform1f(p->yhalf, 256.0f + (float)s_gl.guard_y);
    s_api.Uniform1f(p->xscale, 1.0f);
    s_api.Uniform1f(p->xcenter, 0.0f);
    if (p->walk_x >= 0) s_api.Uniform1i(p->walk_x, 0);
  }
  s_api.Uniform1i(s_gl.prog.tex.scale, s_gl.hr_scale);
  s_api.Uniform1f(s_gl.prog.tex.texel_shift, s_gl.shift_hr);
  for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
    s_api.ActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  s_api.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl_draw_end_state();
}

void hiw_enqueue(GlQueuedDraw draw, const float *vertices, int floats_per_vertex) {
  const bool tiles = s_hiw && s_hiw_n > 0;
  if (draw.count <= 0 || (!tiles && !draw.wide_fbo)) return;
  const GlDrawState &d = s_gld;
  draw.mask_check = d.mask_check ? 1 : 0;
  draw.floats = (uint8_t)floats_per_vertex;
  draw.area[0] = d.area_x1, draw.area[1] = d.area_y1, draw.area[2] = d.area_x2, draw.area[3] = d.area_y2;
  const size_t floats = (size_t)draw.count * (size_t)floats_per_vertex;
  try {
    if (s_hq.empty()) s_hq.reserve(256);
    if (s_hq_v.empty()) s_hq_v.reserve(65536);
    draw.voff = s_hq_v.size();
    s_hq_v.insert(s_hq_v.end(), vertices, vertices + floats);
    s_hq.push_back(draw);
  } catch (const std::bad_alloc &) {  // no room: what is queued goes now, this one with it
    s_hq_v.resize(std::min<size_t>(s_hq_v.size(), draw.voff));
    hiw_flush_queue();
    draw.voff = 0;
    replay(&draw, 1, vertices);
    return;
  }
  s_hq_cmds++;
}

void hiw_flush_queue() {
  if (s_hq.empty()) return;
  s_hq_flushes++;
  replay(s_hq.data(), (int)s_hq.size(), s_hq_v.data());
  s_hq.clear();
  s_hq_v.clear();
}

void hiw_stats(GlHiwStats *out) {
  if (!out) return;
  *out = GlHiwStats{};
  out->on = s_hiw;
  out->tiles = s_hiw_n;
  out->grows = s_hiw_grows;
  out->last_x0 = s_hiw_last_x0, out->last_x1 = s_hiw_last_x1;
  out->queued = s_hq_cmds, out->replays = s_hq_flushes;
  for (int i = 0; i < s_hiw_n; i++) out->bytes += tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, s_gl.out_scale);
}
