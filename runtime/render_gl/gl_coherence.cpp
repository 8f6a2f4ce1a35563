// CPU and GPU VRAM coherence of the OpenGL renderer: the CPU copy (the GPU model's
// 1024 x 512 halfwords) and the GL copy (the scaled surface with its mask stencil, and the
// 1x raw texture of halfwords) kept in step with as little transfer as possible. CPU
// writes are collected as rectangles and uploaded (scaled up on the GPU) when GL needs
// them; GL drawing is packed into the raw texture and read back into the CPU copy only
// when the CPU side reads VRAM. Owns the pending rectangles, the dirty state, the
// dual-raster authority flag, the coherence log and the present-dirty map.
#include <algorithm>
#include <cstring>

#include "runtime/core/machine.h"
#include "runtime/platform/clock.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/switches.h"

namespace {
struct DirtyRect {  // inclusive; flag: set
  int x0, y0, x1, y1, flag;
};
}  // namespace

enum { UP_RECTS = 16, COH_RING = 65536 };

static DirtyRect s_up_rects[UP_RECTS];
static int s_up_nrects = 0;
static DirtyRect s_pack_dirty = {};
static DirtyRect s_cpu_dirty = {};  // flag 0 with s_gpu_dirty set: the whole VRAM
static bool s_gpu_dirty = false;
static bool s_cpu_auth_dual = false;

static GlCoherenceEntry s_coh_ring[COH_RING];
static uint64_t s_coh_seq = 0;

// One bit per 16 x 16 VRAM cell: changed since it was last presented.
static uint64_t s_present_dirty[32];

static GlRuntimeUploadDiag s_rt_up_diag = {};
static int s_rt_diag_on = -1;  // read once

static bool runtime_diag_on() {
  if (s_rt_diag_on < 0) s_rt_diag_on = psx_switch_on(PSX_SW_RUNTIME_PERF_DIAG);
  return s_rt_diag_on != 0;
}

bool gl_cpu_authority() { return s_cpu_auth_dual; }

static bool raster_ready() { return g_gl.raster_ok && g_gld.vram; }

// ---- Logs ----

void coh_log(int kind, int x0, int y0, int x1, int y1) {
  GlCoherenceEntry &e = s_coh_ring[s_coh_seq % COH_RING];
  e.frame = s_frame_count;
  e.kind = (uint8_t)kind;
  e.x0 = (int16_t)x0, e.y0 = (int16_t)y0, e.x1 = (int16_t)x1, e.y1 = (int16_t)y1;
  s_coh_seq++;
}

uint64_t gl_renderer_coh_total() { return s_coh_seq; }

int gl_renderer_coh_get(uint64_t i, GlCoherenceEntry *out) {
  if (!out || i >= s_coh_seq || s_coh_seq - i > COH_RING) return 0;
  *out = s_coh_ring[i % COH_RING];
  return 1;
}

// The column bits and rows of the cells under an inclusive rectangle (clamped to VRAM);
// no bits when it is empty.
static uint64_t present_cells(int x0, int y0, int x1, int y1, int *row0, int *row1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return 0;
  *row0 = y0 / 16, *row1 = y1 / 16;
  uint64_t cols = 0;
  for (int c = x0 / 16; c <= x1 / 16; c++) cols |= 1ull << c;
  return cols;
}

void present_dirty_mark(int x0, int y0, int x1, int y1) {
  int r0 = 0, r1 = -1;
  uint64_t cols = present_cells(x0, y0, x1, y1, &r0, &r1);
  for (int r = r0; r <= r1; r++) s_present_dirty[r] |= cols;
}

void present_dirty_clear(int x0, int y0, int x1, int y1) {
  int r0 = 0, r1 = -1;
  uint64_t cols = present_cells(x0, y0, x1, y1, &r0, &r1);
  for (int r = r0; r <= r1; r++) s_present_dirty[r] &= ~cols;
}

bool gl_present_dirty(int cx, int cy) {
  return cx >= 0 && cx < 64 && cy >= 0 && cy < 32 && (s_present_dirty[cy] >> cx & 1);
}

// ---- Rectangles ----

static void rect_grow(DirtyRect *r, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  if (!r->flag) {
    *r = {x0, y0, x1, y1, 1};
    return;
  }
  r->x0 = std::min(r->x0, x0), r->y0 = std::min(r->y0, y0);
  r->x1 = std::max(r->x1, x1), r->y1 = std::max(r->y1, y1);
}

void gl_vram_changed(int x0, int y0, int x1, int y1) {
  rect_grow(&s_pack_dirty, x0, y0, x1, y1);
  if (gl_cpu_authority()) return;
  rect_grow(&s_cpu_dirty, x0, y0, x1, y1);
  s_gpu_dirty = true;
}

void up_add(int x0, int y0, int x1, int y1) {
  x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  for (int i = 0; i < s_up_nrects; i++) {
    DirtyRect &e = s_up_rects[i];
    if (x0 >= e.x0 && x1 <= e.x1 && y0 >= e.y0 && y1 <= e.y1) return;
    if (e.x0 >= x0 && e.x1 <= x1 && e.y0 >= y0 && e.y1 <= y1) {
      e = {x0, y0, x1, y1, 1};
      return;
    }
    if (y0 == e.y0 && y1 == e.y1 && x1 + 1 >= e.x0 && e.x1 >= x0 - 1) {
      e.x0 = std::min(e.x0, x0), e.x1 = std::max(e.x1, x1);
      return;
    }
    if (x0 == e.x0 && x1 == e.x1 && e.y1 >= y0 - 1 && y1 + 1 >= e.y0) {
      e.y0 = std::min(e.y0, y0), e.y1 = std::max(e.y1, y1);
      return;
    }
  }
  if (s_up_nrects < UP_RECTS) {
    s_up_rects[s_up_nrects++] = {x0, y0, x1, y1, 1};
    return;
  }
  if (raster_ready()) {
    flush_cpu_upload();
    s_up_rects[s_up_nrects++] = {x0, y0, x1, y1, 1};
    return;
  }
  DirtyRect all = {x0, y0, x1, y1, 1};
  for (int i = 0; i < s_up_nrects; i++)
    rect_grow(&all, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
  s_up_rects[0] = all;
  s_up_nrects = 1;
}

void up_add_transfer(int x, int y, int w, int h) {
  gl_for_each_wrapped(x, y, w, h, [](int px, int py, int pw, int ph) { up_add(px, py, px + pw - 1, py + ph - 1); });
}

// ---- Upload, pack and read-back ----

void flush_cpu_upload() {
  if (s_up_nrects == 0 || !raster_ready()) return;
  bool diag = runtime_diag_on();
  if (diag) {
    s_rt_up_diag.flushes++;
    s_rt_up_diag.rects += (uint64_t)s_up_nrects;
  }
  gl_flush_batches(GL_SITE_UPLOAD);
  DirtyRect rects[UP_RECTS];
  int n = s_up_nrects;
  std::memcpy(rects, s_up_rects, sizeof(DirtyRect) * (size_t)n);
  s_up_nrects = 0;

  const uint16_t *vram = g_gld.vram;
  gl.ActiveTexture(GL_TEXTURE0);
  for (int i = 0; i < n; i++) {
    const DirtyRect &r = rects[i];
    int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    coh_log(COH_UPLOAD, r.x0, r.y0, r.x1, r.y1);
    present_dirty_mark(r.x0, r.y0, r.x1, r.y1);
    uint64_t t0 = diag ? plat_monotonic_ns() : 0;
    uint32_t *out = g_gl.conv;
    for (int y = r.y0; y <= r.y1; y++)
      for (int x = r.x0; x <= r.x1; x++) {
        uint16_t v = vram[y * 1024 + x];
        *out++ = (uint32_t)((v & 31) << 3) | (uint32_t)(((v >> 5) & 31) << 3) << 8 |
                 (uint32_t)(((v >> 10) & 31) << 3) << 16 | (v & 0x8000 ? 0xFF000000u : 0u);
      }
    uint64_t t1 = diag ? plat_monotonic_ns() : 0;
    glBindTexture(GL_TEXTURE_2D, g_gl.up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_gl.conv);
    glBindTexture(GL_TEXTURE_2D, g_gl.raw_tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, vram + r.y0 * 1024 + r.x0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (diag) {
      s_rt_up_diag.pixels += (uint64_t)w * (uint64_t)h;
      s_rt_up_diag.convert_ticks += t1 - t0;
      s_rt_up_diag.upload_ticks += plat_monotonic_ns() - t1;
    }
  }

  // Scale into the surface: each pixel takes its halfword's colour, and stencil bit 0
  // follows the mask bit (the first pass writes clear texels, the second set ones).
  int s = g_gl.hr_scale;
  const GlCopyProgram &p = g_gl.prog.blit;
  hr_begin(0);
  glDisable(GL_BLEND);
  gl.UseProgram(p.id);
  glBindTexture(GL_TEXTURE_2D, g_gl.up_tex);
  gl.Uniform1i(p.src_div, s);
  gl.Uniform2i(p.src_off, 0, 0);
  gl.Uniform1i(p.maskset, 0);
  float quads[UP_RECTS][12];
  for (int i = 0; i < n; i++) {
    float x0 = (float)rects[i].x0, y0 = (float)rects[i].y0, x1 = (float)rects[i].x1 + 1, y1 = (float)rects[i].y1 + 1;
    const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    std::memcpy(quads[i], q, sizeof q);
  }
  gl.BindVertexArray(g_gl.blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_gl.blit_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(float) * 12 * (size_t)n), quads, GL_STREAM_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  for (int i = 0; i < n; i++) {
    const DirtyRect &r = rects[i];
    glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
    for (int pass = 1; pass <= 2; pass++) {
      gl_mask_stencil_apply(pass - 1, false);
      gl.Uniform1i(p.stp_pass, pass);
      glDrawArrays(GL_TRIANGLES, 6 * i, 6);
    }
  }
  gl_draw_end_state();
}

void pack_flush() {
  if (!raster_ready() || !s_pack_dirty.flag) return;
  const DirtyRect r = s_pack_dirty;
  coh_log(COH_PACK, r.x0, r.y0, r.x1, r.y1);
  s_pack_dirty.flag = 0;
  gl.BindFramebuffer(GL_FRAMEBUFFER, g_gl.raw_fbo);
  glViewport(0, 0, 1024, 512);
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  gl.UseProgram(g_gl.prog.pack);
  gl.Uniform1i(g_gl.prog.pack_scale, g_gl.hr_scale);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.hr_tex);
  gl.BindVertexArray(g_gl.empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl_draw_end_state();
}

void ensure_cpu() {
  if (!raster_ready() || !s_gpu_dirty) return;
  if (gl_cpu_authority()) {
    s_gpu_dirty = false;
    s_cpu_dirty.flag = 0;
    return;
  }
  gl_flush_batches(GL_SITE_ENSURE_CPU);
  flush_cpu_upload();
  pack_flush();
  DirtyRect r = s_cpu_dirty.flag ? s_cpu_dirty : DirtyRect{0, 0, 1023, 511, 1};
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.raw_fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
               g_gld.vram + r.y0 * 1024 + r.x0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  s_gpu_dirty = false;
  s_cpu_dirty.flag = 0;
  coh_log(COH_READBACK, r.x0, r.y0, r.x1, r.y1);
}

void mark_prim_dirty(const int32_t xs[], const int32_t ys[], int vertex_mode) {
  int n = vertex_mode == 2 ? 2 : 3;
  int x0 = *std::min_element(xs, xs + n), x1 = *std::max_element(xs, xs + n);
  int y0 = *std::min_element(ys, ys + n), y1 = *std::max_element(ys, ys + n);
  const GlDrawState &d = g_gld;
  x0 = std::max(x0, d.area_x1), y0 = std::max(y0, d.area_y1);
  x1 = std::min(x1, d.area_x2), y1 = std::min(y1, d.area_y2);
  coh_log(COH_DRAW, x0, y0, x1, y1);
  int vx0 = std::max(x0, 0), vy0 = std::max(y0, 0), vx1 = std::min(x1, 1023), vy1 = std::min(y1, 511);
  bool empty = vx1 < vx0 || vy1 < vy0;
  if (!empty) {
    rect_grow(&s_pack_dirty, vx0, vy0, vx1, vy1);
    present_dirty_mark(vx0, vy0, vx1, vy1);
  }
  if (gl_cpu_authority()) return;
  if (!empty) rect_grow(&s_cpu_dirty, vx0, vy0, vx1, vy1);
  s_gpu_dirty = true;
}

void gl_coherence_restage() {
  s_up_nrects = 0;
  s_pack_dirty = s_cpu_dirty = DirtyRect{};
  s_gpu_dirty = false;
  std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
  up_add(0, 0, 1023, 511);
}

// ---- Entry points ----

void gl_renderer_sync_cpu() { ensure_cpu(); }

void gl_renderer_flush_cpu_uploads() {
  if (!raster_ready()) return;
  gl_flush_batches(GL_SITE_FLUSH_UPLOADS);
  flush_cpu_upload();
}

int gl_renderer_set_cpu_auth_dual(int on) {
  s_cpu_auth_dual = on != 0;
  if (s_cpu_auth_dual) {
    s_gpu_dirty = false;
    s_cpu_dirty.flag = 0;
  }
  return s_cpu_auth_dual;
}

int gl_renderer_cpu_auth_dual() { return s_cpu_auth_dual; }

void gl_renderer_diag(int *gpu_dirty, int uploads[5], int pack[5]) {
  if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
  if (uploads) {
    DirtyRect box = {};
    for (int i = 0; i < s_up_nrects; i++)
      rect_grow(&box, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
    const int out[5] = {s_up_nrects, box.x0, box.y0, box.x1, box.y1};
    std::memcpy(uploads, out, sizeof out);
  }
  if (pack) {
    const int out[5] = {s_pack_dirty.flag, s_pack_dirty.x0, s_pack_dirty.y0, s_pack_dirty.x1, s_pack_dirty.y1};
    std::memcpy(pack, out, sizeof out);
  }
}

void gl_renderer_runtime_diag(GlRuntimeUploadDiag *out) {
  if (out) *out = s_rt_up_diag;
}
