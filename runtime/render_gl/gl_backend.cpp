// The OpenGL renderer's backend table GL_BACKEND and its operations: state setters that
// mirror the GPU's drawing state (and keep the software rasteriser informed), drawing
// operations handed to the batches, and fills, copies, CPU writes and reads on the VRAM
// surface. Owns the mirrored drawing state g_gld and the registration with the GPU model.
//
// The software rasteriser keeps drawing at 1x whenever its copy must be exact: without a
// live GL raster and while an authority mode makes the CPU copy the truth.
#include <algorithm>

#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"

GlDrawState g_gld = {};
const GlDrawState &gl_draw_state() { return g_gld; }

static const GrBackend &SW = SW_BACKEND;

// The software rasteriser draws too: its copy is the only one, or the authoritative one.
static bool mirror() { return !g_gl.raster_ok || gl_cpu_authority(); }

static void clear_triangle_inputs() { g_gld.pc_valid = g_gld.pq_valid = g_gld.pz_valid = g_gld.proj_uv_valid = false; }

static int semi_or_opaque() { return g_gld.semi_en ? g_gld.semi_mode : -1; }

// ---- State setters ----

// A reset: the drawing state goes back to what the rasteriser's reset gives, and the CPU
// copy becomes the truth (whatever GL held or had queued is dropped). The texture filter
// is the user's, not the console's: the guest's GPU reset keeps it, as the rasteriser does.
static void glb_init(uint16_t *vram) {
  gl_batch_reset();
  const int filter = g_gld.tex_filter;
  g_gld = GlDrawState{};
  g_gld.tex_filter = filter;
  g_gld.vram = vram;
  g_gld.area_x2 = 1023, g_gld.area_y2 = 511;
  g_gld.mod_r = g_gld.mod_g = g_gld.mod_b = 128;
  SW.init(vram);
  if (g_gl.raster_ok) gl_coherence_restage();
}

static int glb_set_scale(int scale) {
  g_gl.req_scale = std::clamp(scale, 1, 32);
  SW.set_scale(1);  // the rasteriser's copy stays at 1x
  return g_gl.out_scale;
}

static int glb_scale() { return g_gl.out_scale; }

static void glb_set_texture_filter(int mode) {
  g_gld.tex_filter = mode >= 0 && mode < 4 ? mode : 0;
  SW.set_texture_filter(mode != 0);
}

static int glb_texture_filter() { return g_gld.tex_filter; }

static void glb_set_semi_transparency(int enabled, int mode) {
  g_gld.semi_en = enabled;
  g_gld.semi_mode = mode & 3;
  SW.set_semi_transparency(enabled, mode);
}

static void glb_set_mask_bits(int set_mask, int check_mask) {
  bool check = check_mask != 0;
  if (check != g_gld.mask_check && g_gl.raster_ok) {
    gl_flush_batches(GL_SITE_MASK);
    if (check) {
      flush_cpu_upload();
      rebuild_mask_stencils();  // the mask bits are tested from here on
    }
  }
  g_gld.mask_set = set_mask != 0;
  g_gld.mask_check = check;
  SW.set_mask_bits(set_mask, check_mask);
}

static void glb_set_texture_window(uint32_t word) {
  g_gld.tw_mask_x = (int)(word & 31);
  g_gld.tw_mask_y = (int)((word >> 5) & 31);
  g_gld.tw_off_x = (int)((word >> 10) & 31);
  g_gld.tw_off_y = (int)((word >> 15) & 31);
  SW.set_texture_window(word);
}

static void glb_set_color_modulation(int r, int g, int b, int raw) {
  g_gld.mod_r = r, g_gld.mod_g = g, g_gld.mod_b = b;
  g_gld.mod_raw = raw != 0;
  SW.set_color_modulation(r, g, b, raw);
}

static void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2) {
  g_gld.pc_valid = valid != 0;
  if (g_gld.pc_valid) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) g_gld.pc_x[i] = (float)xs[i] / 65536.0f, g_gld.pc_y[i] = (float)ys[i] / 65536.0f;
  }
  SW.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

static void glb_set_perspective_triangle(int valid, float w0, float w1, float w2) {
  g_gld.pq_valid = valid != 0 && w0 > 0 && w1 > 0 && w2 > 0;
  g_gld.pq[0] = w0, g_gld.pq[1] = w1, g_gld.pq[2] = w2;
  SW.set_perspective_triangle(valid, w0, w1, w2);
}

static void glb_set_dither(int on) { g_gld.dither_bit = on != 0; }
static void glb_set_prim_class(int flags, int pct, int thresh) {
  g_gld.prim_class = flags, g_gld.bd_pct = pct, g_gld.bd_thresh = thresh;
}

static void glb_set_depth_triangle(int valid, float z0, float z1, float z2) {
  g_gld.pz_valid = valid != 0 && z0 > 0 && z1 > 0 && z2 > 0;
  g_gld.pz[0] = z0, g_gld.pz[1] = z1, g_gld.pz[2] = z2;
}

static void glb_set_draw_area(int left, int top, int right, int bottom) {
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_DRAW_AREA);
  if (left != g_gld.area_x1 || top != g_gld.area_y1 || right != g_gld.area_x2 || bottom != g_gld.area_y2)
    gl_depth_invalidate(GL_DEPTH_AREA);
  g_gld.area_x1 = left, g_gld.area_y1 = top, g_gld.area_x2 = right, g_gld.area_y2 = bottom;
  SW.set_draw_area(left, top, right, bottom);
}

static void glb_get_draw_area(int *left, int *top, int *right, int *bottom) {
  SW.get_draw_area(left, top, right, bottom);
}

// The GPU model adds the offset to every vertex; it is kept for the batches' sake only.
static void glb_set_draw_offset(int x, int y) {
  if (g_gl.raster_ok) gl_flush_batches(GL_SITE_DRAW_OFFSET);
  g_gld.off_x = x, g_gld.off_y = y;
  SW.set_draw_offset(x, y);
}

// ---- Fill and copy ----

static void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  depth24_upload_policy();
  if (pass_refuse_write("fill", x, y, w, h)) return;
  if (mirror()) SW.fill_rect(x, y, w, h, colour);
  if (!g_gl.raster_ok || w < 1 || h < 1) return;
  gl_flush_batches(GL_SITE_FILL);
  flush_cpu_upload();
  float r = gl_channel(colour & 31), g = gl_channel((colour >> 5) & 31), b = gl_channel((colour >> 10) & 31);
  hr_begin(0);
  // Every piece of a fill that wraps at the VRAM edges is cleared and counts as changed.
  gl_for_each_wrapped(x, y, w, h, [&](int px, int py, int pw, int ph) {
    fill_segment(px, py, pw, ph, r, g, b);
    gl_coherence_present_dirty_mark(px, py, px + pw - 1, py + ph - 1);
  });
  gl_for_each_wrapped(x, y, w, h, [&](int px, int py, int pw, int ph) { hiw_clear_rect(px, py, pw, ph, r, g, b); });
  gl_draw_end_state();
  gl_depth_invalidate(GL_DEPTH_FILL);
  x &= 1023, y &= 511;
  gl_coherence_log(COH_FILL, x, y, x + std::min(w, 1024) - 1, y + std::min(h, 512) - 1);
}

// Pieces [starts[j], starts[j + 1]) of the index range [lo, hi) in which neither a + i
// nor b + i crosses a multiple of m (a range is never longer than m). Returns the count.
static int axis_pieces(int lo, int hi, int a, int b, int m, int starts[4]) {
  int n = 0;
  starts[n++] = lo;
  int cuts[2] = {lo + (m - (a + lo) % m) % m, lo + (m - (b + lo) % m) % m};
  std::sort(cuts, cuts + 2);
  for (int c : cuts)
    if (c > starts[n - 1] && c < hi) starts[n++] = c;
  starts[n] = hi;
  return n;
}

// Rows [a, a + n) of a copy, none of whose destination rows is a source row of a later
// row in the same span: the span's source is read whole into the scratch, then written.
static bool copy_rows(int sx, int sy, int dx, int dy, int w, int a, int n) {
  const int s = g_gl.hr_scale;
  if (!stage_tex_grow(g_gl.scratch_tex, &g_gl.scratch_w, &g_gl.scratch_h, w * s, n * s, "copy/stencil scratch",
                      &g_gl.scratch_refused))
    return false;
  int cols[4], rows[4];
  int nc = axis_pieces(0, w, sx, dx, 1024, cols), nr = axis_pieces(a, a + n, sy, dy, 512, rows);

  glDisable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
  for (int r = 0; r < nr; r++)
    for (int c = 0; c < nc; c++) {
      int k0 = cols[c], kw = cols[c + 1] - k0, i0 = rows[r], ih = rows[r + 1] - i0;
      int px = (sx + k0) & 1023, py = (sy + i0) & 511;
      gl.BlitFramebuffer(s * px, s * py, s * (px + kw), s * (py + ih), s * k0, s * (i0 - a), s * (k0 + kw),
                         s * (i0 - a + ih), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

  const GlCopyProgram &p = g_gl.prog.blit;
  hr_begin(0);
  glDisable(GL_BLEND);
  gl.UseProgram(p.id);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
  gl.Uniform1i(p.maskset, g_gld.mask_set);
  gl.Uniform1i(p.src_div, 1);
  float quads[9][12];
  int np = 0;
  for (int r = 0; r < nr; r++)
    for (int c = 0; c < nc; c++, np++) {
      float x0 = (float)((dx + cols[c]) & 1023), y0 = (float)((dy + rows[r]) & 511);
      float x1 = x0 + (float)(cols[c + 1] - cols[c]), y1 = y0 + (float)(rows[r + 1] - rows[r]);
      const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
      std::copy(q, q + 12, quads[np]);
    }
  gl.BindVertexArray(g_gl.blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_gl.blit_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(float) * 12 * (size_t)np), quads, GL_STREAM_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  np = 0;
  for (int r = 0; r < nr; r++)
    for (int c = 0; c < nc; c++, np++) {
      int k0 = cols[c], i0 = rows[r];
      int qx = (dx + k0) & 1023, qy = (dy + i0) & 511;
      glScissor(s * qx, s * qy, s * (cols[c + 1] - k0), s * (rows[r + 1] - i0));
      gl.Uniform2i(p.src_off, s * (k0 - qx), s * (i0 - a - qy));
      for (int pass = 1; pass <= 2; pass++) {  // texels without, then with bit 15
        gl_mask_stencil_apply(pass == 1 ? g_gld.mask_set : 1, g_gld.mask_check);
        gl.Uniform1i(p.stp_pass, pass);
        glDrawArrays(GL_TRIANGLES, 6 * np, 6);
      }
    }
  gl_draw_end_state();
  return true;
}

// The console copies row by row, each row read whole before it is written, wrapping at
// the VRAM edges. Copying in spans of rows that never feed each other gives the same
// result: a downward overlap of d rows goes d rows at a time and repeats them.
static void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  depth24_upload_policy();
  if (pass_refuse_write("copy", dx, dy, w, h)) return;
  if (mirror()) SW.copy_rect(sx, sy, dx, dy, w, h);
  if (!g_gl.raster_ok || w < 1 || h < 1) return;
  gl_flush_batches(GL_SITE_COPY);
  flush_cpu_upload();
  sx &= 1023, sy &= 511, dx &= 1023, dy &= 511;
  w = std::min(w, 1024);
  int col_gap = std::min((dx - sx) & 1023, (sx - dx) & 1023);
  int down = (dy - sy) & 511;
  int span = (down > 0 && col_gap < w) ? down : 512;
  bool tiles_copied = true;
  for (int a = 0; a < h; a += span) {
    const int n = std::min(span, h - a);
    if (!copy_rows(sx, sy, dx, dy, w, a, n)) return;
    tiles_copied = hiw_copy_rows(sx, sy, dx, dy, w, a, n) && tiles_copied;
  }
  gl_for_each_wrapped(dx, dy, w, h, [tiles_copied](int px, int py, int pw, int ph) {
    gl_vram_changed(px, py, px + pw - 1, py + ph - 1);
    gl_coherence_present_dirty_mark(px, py, px + pw - 1, py + ph - 1);
    if (!tiles_copied) hiw_refresh_rect(px, py, pw, ph);
  });
  gl_coherence_log(COH_COPY_SRC, sx, sy, sx + w - 1, sy + std::min(h, 512) - 1);
  gl_coherence_log(COH_COPY_DST, dx, dy, dx + w - 1, dy + std::min(h, 512) - 1);
}

// ---- Untextured drawing ----

// A flat or Gouraud triangle: depth-tested at its precise positions (seams expanded)
// when the depth buffer takes it, else in draw order through the flat batch.
static void flat_triangle(const int32_t xs[3], const int32_t ys[3], const uint16_t cs[3]) {
  const int semi = semi_or_opaque();
  if (!gl_depth_tested(semi)) {
    gpu_geometry(GL_TRIANGLES, xs, ys, cs, 3, semi);
    return;
  }
  depth_before_tri();
  batch_site_note(0, GL_SITE_UNTEXTURED);
  flush_tex_batch_impl();
  flush_cpu_upload();
  mark_prim_dirty(xs, ys, 3);
  float px[3], py[3], z[3], a[3];
  for (int i = 0; i < 3; i++) px[i] = g_gld.pc_x[i], py[i] = g_gld.pc_y[i], z[i] = g_gld.pz[i];
  float bary[3][3];
  if (seam_expand(px, py, gl_seam_width(gl_depth_seam_mode(), g_gl.out_scale), bary)) {
    float q[3] = {1, 1, 1};
    gl_depth_seam_weights(bary, q, z, false);
  }
  const float mask = g_gld.mask_set ? 1.0f : 0.0f;
  for (int i = 0; i < 3; i++) a[i] = gl_depth_flat_code(z[i], mask);
  gl_flat_queue_precise(px, py, cs, semi, a, 1);
  const float logged[6] = {px[0], py[0], px[1], py[1], px[2], py[2]};
  pgxp_tri_log_tri('G', 1, semi, logged, 2);
}

// The GL draws read palettes live, and a CPU copy drawn beside them does too, so the two
// stay equal; the rasteriser's palette cache holds only while it draws alone.
static void glb_flush_texture_cache() {
  if (mirror()) SW.flush_texture_cache();
}

static void mirror_palette_live() {
  if (g_gl.raster_ok) SW.flush_texture_cache();
}

static void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  depth24_upload_policy();
  if (mirror()) SW.draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
  if (g_gl.raster_ok) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {colour, colour, colour};
    flat_triangle(xs, ys, cs);
  }
  clear_triangle_inputs();
}

static void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                      uint16_t c2) {
  depth24_upload_policy();
  if (mirror()) SW.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  if (g_gl.raster_ok) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    g_gld.prim_shaded = true;
    flat_triangle(xs, ys, cs);
    g_gld.prim_shaded = false;
  }
  clear_triangle_inputs();
}

static void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  depth24_upload_policy();
  if (mirror()) SW.draw_flat_rect(x, y, w, h, colour);
  if (!g_gl.raster_ok || w < 1 || h < 1) return;
  const uint16_t cs[3] = {colour, colour, colour};
  const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  const bool backdrop = gl_wide_backdrop(x, w);
  if (backdrop) {
    gl_flush_batches(GL_SITE_WIDE);
    gl_wide_suppress(true);
  }
  gpu_geometry(GL_TRIANGLES, xa, ya, cs, 3, semi_or_opaque());
  gpu_geometry(GL_TRIANGLES, xb, yb, cs, 3, semi_or_opaque());
  if (!backdrop) return;
  flush_flat_batch_impl();
  gl_wide_suppress(false);
  gl_wide_backdrop_quad(y, h, colour, semi_or_opaque());
}

static void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  depth24_upload_policy();
  if (mirror()) SW.draw_line(x0, y0, x1, y1, colour);
  if (!g_gl.raster_ok) return;
  const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const uint16_t cs[2] = {colour, colour};
  gpu_geometry(GL_LINES, xs, ys, cs, 2, semi_or_opaque());
}

static void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  depth24_upload_policy();
  if (mirror()) SW.draw_shaded_line(x0, y0, c0, x1, y1, c1);
  if (!g_gl.raster_ok) return;
  const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const uint16_t cs[2] = {c0, c1};
  g_gld.prim_shaded = true;
  gpu_geometry(GL_LINES, xs, ys, cs, 2, semi_or_opaque());
  g_gld.prim_shaded = false;
}

// ---- Textured drawing ----

static void rgb_of(uint32_t c, float *out) {
  for (int k = 0; k < 3; k++) out[k] = (float)((c >> (8 * k)) & 0xFF) / 255.0f;
}

static void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                       int u2, int v2, int clut_x, int clut_y, int texpage) {
  depth24_upload_policy();
  if (mirror()) {
    mirror_palette_live();
    SW.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  }
  if (g_gl.raster_ok) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t mod = (uint32_t)g_gld.mod_r | (uint32_t)g_gld.mod_g << 8 | (uint32_t)g_gld.mod_b << 16;
    float rgb[9];
    for (int i = 0; i < 3; i++) rgb_of(mod, rgb + 3 * i);
    gpu_textured_triangle(xs, ys, us, vs, rgb, (uint16_t)texpage, (uint16_t)clut_x, (uint16_t)clut_y, g_gld.mod_raw,
                          semi_or_opaque(), nullptr);
  }
  clear_triangle_inputs();
}

static void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                              int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                              int clut_x, int clut_y, int texpage, int raw) {
  depth24_upload_policy();
  if (mirror()) {
    mirror_palette_live();
    SW.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     texpage, raw);
  }
  if (g_gl.raster_ok) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    float rgb[9];
    rgb_of(c0, rgb), rgb_of(c1, rgb + 3), rgb_of(c2, rgb + 6);
    g_gld.prim_shaded = true;
    gpu_textured_triangle(xs, ys, us, vs, rgb, (uint16_t)texpage, (uint16_t)clut_x, (uint16_t)clut_y, raw,
                          semi_or_opaque(), nullptr);
    g_gld.prim_shaded = false;
  }
  clear_triangle_inputs();
}

static void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
  depth24_upload_policy();
  if (mirror()) {
    mirror_palette_live();
    SW.draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  }
  if (g_gl.raster_ok)
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, (uint16_t)clut_x, (uint16_t)clut_y, (uint16_t)texpage,
                      semi_or_opaque());
}

static void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                          int clut_y, int texpage) {
  depth24_upload_policy();
  if (mirror()) {
    mirror_palette_live();
    SW.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  }
  if (g_gl.raster_ok)
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, (uint16_t)clut_x, (uint16_t)clut_y, (uint16_t)texpage,
                      semi_or_opaque());
}

// ---- CPU access ----

static int glb_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
  depth24_upload_policy();
  ensure_cpu();
  return SW.render_display(out, pitch, x, y, w, h);
}

static int glb_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h) {
  return gl_renderer_capture_display_hires(out, pitch, x, y, w, h);
}

static uint16_t glb_vram_read(int x, int y) {
  depth24_upload_policy();
  ensure_cpu();
  return SW.vram_read(x, y);
}

static void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
  depth24_upload_policy();
  ensure_cpu();
  SW.vram_transfer_out(x, y, w, h, dst);
}

static void glb_vram_write(int x, int y, uint16_t pixel) {
  depth24_upload_policy();
  x &= 1023, y &= 511;
  if (pass_refuse_write("poke", x, y, 1, 1)) return;
  SW.vram_write(x, y, pixel);
  up_add(x, y, x, y);
}

// A render pass journals the transfer's rectangle before the first word lands in the
// shared VRAM (at vram_transfer_in the old pixels are gone).
static void glb_vram_upload_begin(int x, int y, int w, int h) {
  gl_for_each_wrapped(x, y, w, h, [](int px, int py, int pw, int ph) { pass_refuse_write("upload", px, py, pw, ph); });
}

static void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
  depth24_upload_policy();
  if (pass_refuse_write("upload", x, y, w, h)) return;
  SW.vram_transfer_in(x, y, w, h, pixels);
  if (!gl_coherence_depth24_transfer_kept(x, y, w, h)) up_add_transfer(x, y, w, h);
  gl_coherence_log(COH_TRANSFER_IN, x, y, x + w - 1, y + h - 1);
}

// ---- The table ----

const GrBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // HD-texture notes: not offered in direct mode
    nullptr,  // VRAM upload window: not offered in direct mode
    glb_wide_feedback_rect,
    glb_flush_texture_cache,
    glb_set_prim_class,
    glb_vram_upload_begin,
    gl_wide_margins_read,
    gl_wide_margins_write,
};

const GrBackend *gl_backend_get() {
  if (!g_gl.ctx) return nullptr;
  if (gl_renderer_render_thread_active()) return &GL_RT_BACKEND;
  const GrBackend *recording = gl_fg_backend();
  return recording ? recording : &GL_BACKEND;
}

static int select_bank_hook(int bank) { return gl_renderer_select_texture_bank((uint32_t)bank); }

static void projected_hook(const GlProjectedVertex *v0, const GlProjectedVertex *v1, const GlProjectedVertex *v2,
                           int texpage9, int clut_x, int clut_y, int raw, int blend, int perspective) {
  const GlProjectedVertex v[3] = {*v0, *v1, *v2};
  gl_renderer_draw_projected_triangle(v, (uint16_t)texpage9, (uint16_t)clut_x, (uint16_t)clut_y, raw, blend,
                                      perspective);
}

void gl_renderer_install() {
  gr_register_backend(GR_BACKEND_OPENGL, gl_backend_get);
  gl_pass_install();
  GpuGlHooks hooks = {};
  hooks.select_texture_bank = select_bank_hook;
  hooks.texture_banks_supported = gl_renderer_texture_banks_supported;
  hooks.draw_projected_triangle = projected_hook;
  hooks.note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
  hooks.pgxp_render_wanted = gl_renderer_pgxp_render_wanted;
  hooks.projective_supported = gl_renderer_projective_supported;
  hooks.fg_source = gl_renderer_fg_source;
  hooks.frame_generation = gl_renderer_frame_generation;
  hooks.sync_cpu_copy = gl_coherence_sync_for_reader;
  gpu_set_gl_hooks(&hooks);
}
