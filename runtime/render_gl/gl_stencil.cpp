// Mask-bit stencil rebuild of the OpenGL renderer. The console's mask bit lives twice in
// every surface: in the colour alpha (written by every draw, copy and upload) and in
// stencil bit 0, which check-mask drawing tests. Draws that set alpha without the stencil
// leave it stale; this module records where (the VRAM surface's stale rectangle and one
// rectangle per wide slot) and rebuilds stencil bit 0 from alpha before check-mask
// drawing needs it, in scratch-sized tiles (a surface cannot be sampled while drawn into).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/support/psx_switch.h"

// Turns recorded stale areas into stencil rebuilds. Wide draws pass through wst_note_draw and
// wst_add into one bounding rectangle per slot, while VRAM changes gather in a separate inclusive
// rectangle beside a validity flag. wide_stencil_ready settles just the current wide surface;
// rebuild_mask_stencils settles VRAM, its tiles and the wide slots. Both flush the queued wide
// draws first, and each rebuild copies colour into the scratch before a stencil-only draw.
// Rectangles are kept in unscaled pixels and multiplied by the surface scale only when a rebuild
// runs.
struct StaleRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open, empty when x0 >= x1 or y0 >= y1
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

static StaleRect s_wst[GL_WIDE_SLOTS];
// Running totals that gl_stencil_wst_forget leaves alone. s_wst_px counts unscaled pixels, so the
// output scale does not change it.
static uint64_t s_wst_rebuilds = 0, s_wst_px = 0, s_wst_deferred = 0;

static bool s_stencil_valid = true;  // the VRAM surface's stencil mirrors its alpha
// At an output scale of 2 or more the VRAM rebuild needs both this flag set and s_stencil_valid
// false, so a change there has to be marked and its rectangle noted.
static bool s_stencil_stale_set = false;
static int s_stale_x0, s_stale_y0, s_stale_x1, s_stale_y1;  // inclusive

static bool s_full_rebuild = false;  // PSX_GL_WIDE_STENCIL_FULL, read at each set-up

bool gl_stencil_full_rebuild() { return s_full_rebuild; }

void gl_stencil_wst_forget() {
  // Only the first character is compared, so "1" and "10" both switch the full rebuild on.
  s_full_rebuild = std::strncmp(psx_switch_text(PSX_SW_GL_WIDE_STENCIL_FULL), "1", 1) == 0;
  for (StaleRect &r : s_wst) r = StaleRect{};
  s_stencil_valid = true;
  s_stencil_stale_set = false;
}

void gl_stencil_wst_clear(int slot) {
  if (slot >= 0 && slot < GL_WIDE_SLOTS) s_wst[slot] = StaleRect{};
}

void wst_add(int slot, int x0, int y0, int x1, int y1) {
  if (slot < 0 || slot >= GL_WIDE_SLOTS) return;
  // Clipping comes before the union, so a draw wholly outside the surface cannot widen the slot's
  // rectangle.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, g_wide_w), y1 = std::min(y1, 512);
  if (x0 >= x1 || y0 >= y1) return;
  StaleRect &r = s_wst[slot];
  // An empty rectangle is replaced, not merged: joining {0, 0, 0, 0} with {100, 50, 120, 60} would
  // drag the result to the origin.
  if (r.empty())
    r = {x0, y0, x1, y1};
  else
    r = {std::min(r.x0, x0), std::min(r.y0, y0), std::max(r.x1, x1), std::max(r.y1, y1)};
}

GlStaleRect gl_stencil_wst_get(int slot) {
  if (slot < 0 || slot >= GL_WIDE_SLOTS) return {};
  const StaleRect &r = s_wst[slot];
  return {r.x0, r.y0, r.x1, r.y1};
}

// A negative scale keeps a centre band unchanged and stretches only what lies outside it; a
// positive one scales everything about x_centre. With g_wide_w 640, x_scale -2 and x_centre 320,
// the band is 160 to 480: x = 300 stays, and x = 100 becomes 160 + 2 * (100 - 160) = 40.
float gl_stencil_wide_stretch_x(float x, float x_scale, float x_centre) {
  if (x_scale < 0) {
    const float s = -x_scale, h = (float)g_wide_w / (2.0f * s), l = x_centre - h, r = x_centre + h;
    if (x < l) return l + s * (x - l);
    if (x > r) return r + s * (x - r);
    return x;
  }
  if (x_scale != 1.0f) return (x - x_centre) * x_scale + x_centre;
  return x;
}

void wst_note_draw(GLuint fbo, const float *vertices, int count, int stride, float x_offset, float x_scale,
                   float x_centre, bool check_mask) {
  const int slot = gl_wide_slot_of(fbo);
  if (slot < 0 || count <= 0 || check_mask) return;
  float x0 = vertices[0], x1 = x0, y0 = vertices[1], y1 = y0;
  for (int i = 1; i < count; i++) {
    // The stride counts floats, not bytes, and each vertex starts with x and y.
    const float *v = vertices + (size_t)i * stride;
    x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]);
    y0 = std::min(y0, v[1]), y1 = std::max(y1, v[1]);
  }
  // Neither form of the stretch reverses the order of x, so mapping the two extremes is enough to
  // bound the whole draw.
  x0 = gl_stencil_wide_stretch_x(x0, x_scale, x_centre) + x_offset;
  x1 = gl_stencil_wide_stretch_x(x1, x_scale, x_centre) + x_offset;
  // The box is padded outwards, as too large a rectangle only costs extra work. An x range of
  // 10.25 to 20.5 becomes 8 to 24, half-open.
  wst_add(slot, (int)std::floor(x0) - 2, (int)std::floor(y0) - 2, (int)std::ceil(x1) + 3, (int)std::ceil(y1) + 3);
}

// ---- The rebuild passes ----

// One pass over a texel rectangle already copied into the scratch at (0, 0).
static void stencil_pass(GLuint fbo, int surface_w, int surface_h, int x, int y, int w, int h) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, surface_w, surface_h);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glDisable(GL_BLEND);
  glEnable(GL_STENCIL_TEST);
  // Confines both the clear and the draw to bit 0. The scissor limits both to the tile as well, so
  // stencil outside it survives.
  glStencilMask(1);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  // After the clear the draw can only write ones, so a pixel ends at 0 exactly where no fragment
  // of the program survives.
  glStencilFunc(GL_ALWAYS, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  // Alpha is the source the stencil is derived from, so this pass must not write colour. The mask
  // is opened again below, or later draws would leave no colour.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.UseProgram(g_gl.prog.stencil);
  gl.Uniform2i(g_gl.prog.stencil_off, x, y);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
  gl.BindVertexArray(g_gl.empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.Uniform2i(g_gl.prog.stencil_off, 0, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

static void copy_to_scratch(GLuint fbo, int x, int y, int w, int h) {
  // A blit obeys the scissor, and stencil_pass leaves it set to the previous tile's rectangle,
  // which would cut off the next copy at (0, 0).
  glDisable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
  gl.BlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void rebuild_target_stencil_tiled(GLuint fbo, int surface_w, int surface_h, int x, int y, int w, int h) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, surface_w), y1 = std::min(y + h, surface_h);
  if (!fbo || x1 <= x0 || y1 <= y0) return;
  const int tw = std::min(x1 - x0, 2048), th = std::min(y1 - y0, 2048);
  if (!stage_tex_grow(g_gl.scratch_tex, &g_gl.scratch_w, &g_gl.scratch_h, tw, th, "copy/stencil scratch",
                      &g_gl.scratch_refused))
    return;
  // The last tile in each direction takes the remainder: a width of 5000 is done as 2048, 2048 and
  // 904.
  for (int ty = y0; ty < y1; ty += th)
    for (int tx = x0; tx < x1; tx += tw) {
      const int cw = std::min(tw, x1 - tx), ch = std::min(th, y1 - ty);
      copy_to_scratch(fbo, tx, ty, cw, ch);
      stencil_pass(fbo, surface_w, surface_h, tx, ty, cw, ch);
    }
  gl_draw_end_state();
}

void rebuild_target_stencil(GLuint fbo, int w, int h) {
  if (!fbo || w <= 0 || h <= 0) return;
  if (g_gl.scratch_w < w || g_gl.scratch_h < h) {
    // Old errors are drained so that the glGetError below speaks for this allocation alone. The
    // recorded size changes only on success, and taking the larger of each dimension means the
    // scratch never shrinks here.
    gl_drain_errors();
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
    const int nw = std::max(g_gl.scratch_w, w), nh = std::max(g_gl.scratch_h, h);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) return;
    g_gl.scratch_w = nw, g_gl.scratch_h = nh;
  }
  copy_to_scratch(fbo, 0, 0, w, h);
  stencil_pass(fbo, w, h, 0, 0, w, h);
  gl_draw_end_state();
}

// The slot must be in range, because it is used as an index before any check. Without deferral the
// whole rectangle is rebuilt and emptied.
void wst_rebuild(int slot, bool centre_deferrable) {
  StaleRect &r = s_wst[slot];
  if (r.empty() || !gl_wide_slot_fbo(slot)) return;
  const int m = gl_wide_margin(), right = g_wide_w - m, s = g_gl.out_scale;
  const GLuint fbo = gl_wide_slot_fbo(slot);
  auto part = [&](int x0, int x1) {
    if (x1 <= x0) return;
    rebuild_target_stencil_tiled(fbo, s * g_wide_w, s * 512, x0 * s, r.y0 * s, (x1 - x0) * s, (r.y1 - r.y0) * s);
    s_wst_rebuilds++;
    s_wst_px += (uint64_t)(x1 - x0) * (uint64_t)(r.y1 - r.y0);
  };
  // Only the side margins are rebuilt now and the centre stays recorded. With g_wide_w 640 and a
  // margin of 60, a stale range of 20 to 600 rebuilds 20 to 60 and 580 to 600, and keeps 60 to 580
  // with its rows unchanged.
  if (centre_deferrable && m > 0 && m < right) {
    part(r.x0, std::min(r.x1, m));
    part(std::max(r.x0, right), r.x1);
    const int cx0 = std::max(r.x0, m), cx1 = std::min(r.x1, right);
    if (cx0 < cx1) {
      r.x0 = cx0, r.x1 = cx1;
      s_wst_deferred++;
    } else {
      r = StaleRect{};
    }
    return;
  }
  part(r.x0, r.x1);
  r = StaleRect{};
}

void wide_stencil_ready() {
  if (!gl_wide_current() || !g_gld.mask_check || g_gl.out_scale < 2) return;
  if (gl_stencil_full_rebuild()) return;
  const int slot = gl_wide_slot_of(gl_wide_current());
  if (slot < 0 || s_wst[slot].empty()) return;
  hiw_flush_queue();  // the queued wide draws land before the stencil is read from alpha
  // Passing false also rebuilds a centre that rebuild_mask_stencils had deferred.
  wst_rebuild(slot, false);
}

// ---- The VRAM surface ----

void gl_stencil_mark_stale() { s_stencil_valid = false; }
void gl_stencil_reset() {
  s_stencil_valid = true;
  s_stencil_stale_set = false;
}
bool gl_stencil_valid() { return s_stencil_valid; }

void gl_stencil_note_rect(int x0, int y0, int x1, int y1) {
  // The bounds are inclusive, so x1 == x0 is a valid single column. Below scale 2 nothing is
  // noted, since whole surfaces are rebuilt there.
  if (g_gl.out_scale < 2 || x1 < x0 || y1 < y0) return;
  if (!s_stencil_stale_set) {
    s_stale_x0 = x0, s_stale_y0 = y0, s_stale_x1 = x1, s_stale_y1 = y1;
    s_stencil_stale_set = true;
    return;
  }
  s_stale_x0 = std::min(s_stale_x0, x0), s_stale_y0 = std::min(s_stale_y0, y0);
  s_stale_x1 = std::max(s_stale_x1, x1), s_stale_y1 = std::max(s_stale_y1, y1);
}

// The VRAM surface is rebuilt only when its stencil went stale; the wide surfaces keep
// their own stale rectangles and are rebuilt whatever the VRAM surface's state.
void rebuild_mask_stencils() {
  if (!g_gl.raster_ok) return;
  hiw_flush_queue();  // the tiles' draws land before their stencils are rebuilt
  const bool full = gl_stencil_full_rebuild(), vram = !s_stencil_valid;
  const int s = g_gl.out_scale, hs = g_gl.hr_scale;
  if (s >= 2) {
    if (vram && s_stencil_stale_set) {
      const int x = s_stale_x0, y = s_stale_y0, w = s_stale_x1 - x + 1, h = s_stale_y1 - y + 1;
      rebuild_target_stencil_tiled(g_gl.hr_fbo, 1024 * hs, 512 * hs, x * hs, y * hs, w * hs, h * hs);
      for (int i = 0; i < hiw_tile_count(); i++) {
        const GlHiwTile &t = *hiw_tile(i);
        // Tile bounds are half-open VRAM columns, and the overlap is shifted to the tile's own
        // origin. A stale x of 200 with w 100 against a tile spanning 256 to 512 gives 256 to 300,
        // rebuilt as local columns 0 to 44.
        const int cx0 = std::max(x, t.x0), cx1 = std::min(x + w, t.x1);
        if (cx0 < cx1)
          rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * s, 512 * s, (cx0 - t.x0) * s, y * s, (cx1 - cx0) * s,
                                       h * s);
      }
    }
    for (int slot = 0; slot < GL_WIDE_SLOTS; slot++) {
      if (!gl_wide_slot_fbo(slot)) continue;
      if (full) s_wst[slot] = {0, 0, g_wide_w, 512};
      wst_rebuild(slot, gl_wide_centre_from_vram() && !full);
    }
  } else {
    // Below scale 2 the wide slots are rebuilt whole whether or not anything was recorded for
    // them.
    if (vram) rebuild_target_stencil(g_gl.hr_fbo, 1024 * hs, 512 * hs);
    for (int slot = 0; slot < GL_WIDE_SLOTS; slot++) {
      if (gl_wide_slot_fbo(slot)) rebuild_target_stencil(gl_wide_slot_fbo(slot), g_wide_w * s, 512 * s);
      s_wst[slot] = StaleRect{};
    }
  }
  s_stencil_stale_set = false;
  s_stencil_valid = true;
}

void gl_stencil_stats(uint64_t *rebuilds, uint64_t *pixels, uint64_t *deferred) {
  if (rebuilds) *rebuilds = s_wst_rebuilds;
  if (pixels) *pixels = s_wst_px;
  if (deferred) *deferred = s_wst_deferred;
}
