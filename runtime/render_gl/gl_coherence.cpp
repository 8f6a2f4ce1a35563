// CPU and GPU VRAM coherence of the OpenGL renderer: the CPU copy (the GPU model's
// 1024 x 512 halfwords) and the GL copy (the scaled surface with its mask stencil, and the
// 1x raw texture of halfwords) kept in step with as little transfer as possible. CPU
// writes are collected as rectangles and uploaded (scaled up on the GPU) when GL needs
// them; GL drawing is packed into the raw texture and read back into the CPU copy only
// when the CPU side reads VRAM. Authority modes make the CPU copy the truth; a 24-bit
// scan-out keeps movie frames on the CPU side. Owns the pending rectangles, the dirty
// state, the authority flags, the 24-bit band, the coherence log and the present-dirty
// map.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/psx_switch.h"

namespace {
struct DirtyRect {  // inclusive; flag: set
  int x0, y0, x1, y1, flag;
};
}  // namespace

enum { UP_RECTS = 16, PACK_RECTS = 4, COH_RING = 65536 };

static DirtyRect s_up_rects[UP_RECTS];
static int s_up_nrects = 0;
// What GL drew that the raw texture lacks, as a few rectangles: a frame drawn into one
// buffer stays apart from the buffer on show, so a read of either packs only its own.
static DirtyRect s_pack_rects[PACK_RECTS];
static int s_pack_n = 0;
// What the queued batches draw over (reset when a primitive finds both batches empty). A
// pack outside it commutes with them: they read no texel it writes (each primitive's
// texels were packed when it was queued, and nothing else draws before they are flushed)
// and write no pixel it reads, so the batches need not be drawn first.
static DirtyRect s_queued_draws = {};
static DirtyRect s_cpu_dirty = {};  // flag 0 with s_gpu_dirty set: the whole VRAM
static bool s_gpu_dirty = false;
// The three authority flags are set by whichever thread runs the GL work (the render
// thread while it is on) and read by the emulation thread's frame-boundary check.
static std::atomic<bool> s_cpu_auth_dual{false};
static std::atomic<bool> s_hd_native_authority{false};
static std::atomic<bool> s_depth24_skip_up{false};
static DirtyRect s_d24_skip_fb = {};  // the recorded 24-bit scan-out band
static uint64_t s_scene_prims = 0;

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

bool gl_cpu_authority() { return s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up; }
bool gl_hd_native_authority() { return s_hd_native_authority; }
bool gl_depth24_skip_upload() { return s_depth24_skip_up; }
uint64_t gl_scene_prims() { return s_scene_prims; }

static bool raster_ready() { return g_gl.raster_ok && g_gld.vram; }

// Binds a surface for a CPU read-back of what was just drawn into it. The drawing is
// finished first: llvmpipe's threaded rasteriser can let glReadPixels of a framebuffer
// other than the bound draw one see it before its last draw (the pack) has landed, so a
// read-back of a fresh triangle found the old pixels. That draw is the last queued work,
// so the finish costs what the read had to wait for anyway.
static void bind_read_after_draws(GLuint fbo) {
  glFinish();
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
}

// ---- Logs ----

void gl_coherence_log(int kind, int x0, int y0, int x1, int y1) {
  GlCoherenceEntry &e = s_coh_ring[s_coh_seq % COH_RING];
  e.frame = psx_machine_frame_shared();  // the render thread logs too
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

void gl_coherence_present_dirty_mark(int x0, int y0, int x1, int y1) {
  int r0 = 0, r1 = -1;
  uint64_t cols = present_cells(x0, y0, x1, y1, &r0, &r1);
  if (!cols) return;
  gl_present_note_dirty_mark();
  for (int r = r0; r <= r1; r++) s_present_dirty[r] |= cols;
}

void gl_coherence_present_dirty_all() { std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty); }

bool gl_coherence_present_dirty_any(int x0, int y0, int x1, int y1) {
  int r0 = 0, r1 = -1;
  uint64_t cols = present_cells(x0, y0, x1, y1, &r0, &r1);
  for (int r = r0; r <= r1; r++)
    if (s_present_dirty[r] & cols) return true;
  return false;
}

void gl_coherence_present_dirty_clear(int x0, int y0, int x1, int y1) {
  int r0 = 0, r1 = -1;
  uint64_t cols = present_cells(x0, y0, x1, y1, &r0, &r1);
  for (int r = r0; r <= r1; r++) s_present_dirty[r] &= ~cols;
}

// ---- Render-pass snapshot ----

static_assert(sizeof(DirtyRect) == 5 * sizeof(int), "a snapshot keeps rectangles as five ints");

void gl_coherence_save(GlCoherenceSnapshot *out) {
  std::memcpy(out->up_rects, s_up_rects, sizeof s_up_rects);
  out->up_nrects = s_up_nrects;
  std::memcpy(out->pack_rects, s_pack_rects, sizeof s_pack_rects);
  out->pack_n = s_pack_n;
  std::memcpy(out->cpu_dirty, &s_cpu_dirty, sizeof s_cpu_dirty);
  out->gpu_dirty = s_gpu_dirty;
  std::memcpy(out->present_dirty, s_present_dirty, sizeof s_present_dirty);
}

void gl_coherence_restore(const GlCoherenceSnapshot *in) {
  std::memcpy(s_up_rects, in->up_rects, sizeof s_up_rects);
  s_up_nrects = in->up_nrects;
  std::memcpy(s_pack_rects, in->pack_rects, sizeof s_pack_rects);
  s_pack_n = in->pack_n;
  std::memcpy(&s_cpu_dirty, in->cpu_dirty, sizeof s_cpu_dirty);
  s_gpu_dirty = in->gpu_dirty;
  std::memcpy(s_present_dirty, in->present_dirty, sizeof s_present_dirty);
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

static bool rects_meet(const DirtyRect &r, int x0, int y0, int x1, int y1) {
  return r.flag && x0 <= r.x1 && r.x0 <= x1 && y0 <= r.y1 && r.y0 <= y1;
}

static int64_t rect_area(const DirtyRect &r) { return (int64_t)(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1); }

// An inclusive rectangle (clamped to VRAM) joins the pack rectangles it overlaps; with no
// room for it apart, the one it grows least. Neighbours stay apart: the two buffers of a
// double-buffered display are.
static void pack_dirty_add(int x0, int y0, int x1, int y1) {
  DirtyRect r = {};
  rect_grow(&r, x0, y0, x1, y1);
  if (!r.flag) return;
  for (;;) {
    int i = 0;
    while (i < s_pack_n && !rects_meet(s_pack_rects[i], r.x0, r.y0, r.x1, r.y1)) i++;
    if (i == s_pack_n && s_pack_n == PACK_RECTS) {  // the cheapest join
      int64_t least = INT64_MAX;
      for (int k = 0; k < s_pack_n; k++) {
        DirtyRect g = s_pack_rects[k];
        rect_grow(&g, r.x0, r.y0, r.x1, r.y1);
        if (rect_area(g) - rect_area(s_pack_rects[k]) < least) least = rect_area(g) - rect_area(s_pack_rects[k]), i = k;
      }
    }
    if (i == s_pack_n) break;
    rect_grow(&r, s_pack_rects[i].x0, s_pack_rects[i].y0, s_pack_rects[i].x1, s_pack_rects[i].y1);
    s_pack_rects[i] = s_pack_rects[--s_pack_n];
  }
  s_pack_rects[s_pack_n++] = r;
}

void gl_vram_changed(int x0, int y0, int x1, int y1) {
  pack_dirty_add(x0, y0, x1, y1);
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

// Halfwords of the CPU copy into the raw texture over an inclusive rectangle.
static void raw_upload(const DirtyRect &r) {
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.raw_tex);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                  g_gld.vram + r.y0 * 1024 + r.x0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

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
  for (int i = 0; i < n; i++) {
    const DirtyRect &r = rects[i];
    int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    gl_coherence_log(COH_UPLOAD, r.x0, r.y0, r.x1, r.y1);
    gl_coherence_present_dirty_mark(r.x0, r.y0, r.x1, r.y1);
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
    raw_upload(r);
    if (diag) {
      s_rt_up_diag.pixels += (uint64_t)w * (uint64_t)h;
      s_rt_up_diag.convert_ticks += t1 - t0;
      s_rt_up_diag.upload_ticks += plat_monotonic_ns() - t1;
    }
  }

  // Scale into the surface: each pixel takes its halfword's colour, and stencil bit 0
  // follows the mask bit (the first pass writes clear texels, the second set ones).
  const uint64_t draw_from = diag ? plat_monotonic_ns() : 0;
  int s = g_gl.hr_scale;
  const GlCopyProgram &p = g_gl.prog.blit;
  hr_begin(0);
  glDisable(GL_BLEND);
  gl.UseProgram(p.id);
  gl.ActiveTexture(GL_TEXTURE0);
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
  for (int i = 0; i < n; i++)
    hiw_refresh_rect(rects[i].x0, rects[i].y0, rects[i].x1 - rects[i].x0 + 1, rects[i].y1 - rects[i].y0 + 1);
  if (diag) s_rt_up_diag.draw_ticks += plat_monotonic_ns() - draw_from;
}

// Brings the raw texture up to what GL drew within an inclusive rectangle: the parts of
// the pack rectangles inside it are packed; what lies outside stays to pack (in pieces
// while there is room for them, else the rectangle stays whole and is packed again).
static void pack_meeting(int x0, int y0, int x1, int y1) {
  if (!raster_ready()) return;
  DirtyRect packed[PACK_RECTS];
  int n = 0;
  for (int i = 0; i < s_pack_n;) {
    const DirtyRect r = s_pack_rects[i];
    if (!rects_meet(r, x0, y0, x1, y1)) {
      i++;
      continue;
    }
    const DirtyRect in = {std::max(r.x0, x0), std::max(r.y0, y0), std::min(r.x1, x1), std::min(r.y1, y1), 1};
    packed[n++] = in;
    const DirtyRect pieces[4] = {{r.x0, r.y0, r.x1, in.y0 - 1, in.y0 > r.y0},
                                 {r.x0, in.y1 + 1, r.x1, r.y1, in.y1 < r.y1},
                                 {r.x0, in.y0, in.x0 - 1, in.y1, in.x0 > r.x0},
                                 {in.x1 + 1, in.y0, r.x1, in.y1, in.x1 < r.x1}};
    int left = 0;
    for (const DirtyRect &p : pieces) left += p.flag;
    if (s_pack_n - 1 + left > PACK_RECTS) {
      i++;  // no room for the pieces: r stays whole
      continue;
    }
    // The last rectangle takes r's place and is looked at next; the pieces, appended,
    // lie outside the rectangle asked for and are passed over.
    s_pack_rects[i] = s_pack_rects[--s_pack_n];
    for (const DirtyRect &p : pieces)
      if (p.flag) s_pack_rects[s_pack_n++] = p;
  }
  if (n == 0) return;
  hiw_flush_queue();  // queued tile draws sample the raw texture as it was
  DirtyRect box = {};  // one pack: the log gives what it spans
  for (int i = 0; i < n; i++) rect_grow(&box, packed[i].x0, packed[i].y0, packed[i].x1, packed[i].y1);
  gl_coherence_log(COH_PACK, box.x0, box.y0, box.x1, box.y1);
  if (s_hd_native_authority) {  // the CPU copy holds what was drawn, exactly
    for (int i = 0; i < n; i++) raw_upload(packed[i]);
    return;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, g_gl.raw_fbo);
  glViewport(0, 0, 1024, 512);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  gl.UseProgram(g_gl.prog.pack);
  gl.Uniform1i(g_gl.prog.pack_scale, g_gl.hr_scale);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.hr_tex);
  gl.BindVertexArray(g_gl.empty_vao);
  for (int i = 0; i < n; i++) {
    const DirtyRect &r = packed[i];
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  gl_draw_end_state();
}

void pack_flush() { pack_meeting(0, 0, 1023, 511); }

// One axis of a texel span as at most two ranges within 0..255; their count.
static int span_ranges(int lo, int hi, int out[2][2]) {
  if (hi - lo >= 255) {
    out[0][0] = 0, out[0][1] = 255;
    return 1;
  }
  lo &= 255, hi &= 255;
  if (lo <= hi) {
    out[0][0] = lo, out[0][1] = hi;
    return 1;
  }
  out[0][0] = lo, out[0][1] = 255;
  out[1][0] = 0, out[1][1] = hi;
  return 2;
}

void flush_pack_if_sampling(int page_x, int page_y, int depth, const GlTexelSpan &texels, int clut_x, int clut_y) {
  if (s_pack_n == 0) return;
  // The sampled areas (at most four, and a palette row) with what meets them packed.
  DirtyRect areas[5];
  int n = 0;
  auto test = [&](int x, int y, int w, int h) {
    for (int i = 0; i < s_pack_n; i++)
      if (rects_meet(s_pack_rects[i], x, y, x + w - 1, y + h - 1)) {
        if (n < 5) areas[n++] = {x, y, x + w - 1, y + h - 1, 1};
        return;
      }
  };
  if (page_x >= 0) {
    // Texels to halfwords: four 4-bit or two 8-bit texels share one.
    const int shift = depth == 0 ? 2 : depth == 1 ? 1 : 0;
    int us[2][2], vs[2][2];
    const int nu = span_ranges(texels.u0, texels.u1, us), nv = span_ranges(texels.v0, texels.v1, vs);
    for (int i = 0; i < nu; i++)
      for (int j = 0; j < nv; j++)
        gl_for_each_wrapped(page_x + (us[i][0] >> shift), page_y + vs[j][0], (us[i][1] >> shift) - (us[i][0] >> shift) + 1,
                            vs[j][1] - vs[j][0] + 1, test);
  }
  if (depth < 2) gl_for_each_wrapped(clut_x, clut_y, depth == 0 ? 16 : 256, 1, test);
  if (n == 0) return;
  for (int i = 0; i < n; i++)
    if (rects_meet(s_queued_draws, areas[i].x0, areas[i].y0, areas[i].x1, areas[i].y1)) {
      gl_flush_batches(GL_SITE_SAMPLING);
      break;
    }
  for (int i = 0; i < n; i++) pack_meeting(areas[i].x0, areas[i].y0, areas[i].x1, areas[i].y1);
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
  bind_read_after_draws(g_gl.raw_fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
               g_gld.vram + r.y0 * 1024 + r.x0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  s_gpu_dirty = false;
  s_cpu_dirty.flag = 0;
  gl_coherence_log(COH_READBACK, r.x0, r.y0, r.x1, r.y1);
}

void mark_prim_dirty(const int32_t xs[], const int32_t ys[], int vertex_mode) {
  s_scene_prims++;
  int n = vertex_mode == 2 ? 2 : 3;
  int x0 = *std::min_element(xs, xs + n), x1 = *std::max_element(xs, xs + n);
  int y0 = *std::min_element(ys, ys + n), y1 = *std::max_element(ys, ys + n);
  const GlDrawState &d = g_gld;
  x0 = std::max(x0, d.area_x1), y0 = std::max(y0, d.area_y1);
  x1 = std::min(x1, d.area_x2), y1 = std::min(y1, d.area_y2);
  gl_coherence_log(COH_DRAW, x0, y0, x1, y1);
  int vx0 = std::max(x0, 0), vy0 = std::max(y0, 0), vx1 = std::min(x1, 1023), vy1 = std::min(y1, 511);
  bool empty = vx1 < vx0 || vy1 < vy0;
  if (!empty) {
    if (gl_flat_batch_info().n == 0 && gl_tex_batch_count() == 0) s_queued_draws.flag = 0;
    rect_grow(&s_queued_draws, vx0, vy0, vx1, vy1);
    pack_dirty_add(vx0, vy0, vx1, vy1);
    gl_coherence_present_dirty_mark(vx0, vy0, vx1, vy1);
    gl_stencil_note_rect(vx0, vy0, vx1, vy1);
  }
  if (gl_cpu_authority()) return;
  if (!empty) rect_grow(&s_cpu_dirty, vx0, vy0, vx1, vy1);
  s_gpu_dirty = true;
}

void gl_coherence_restage() {
  s_up_nrects = 0;
  s_pack_n = 0;
  s_cpu_dirty = DirtyRect{};
  s_gpu_dirty = false;
  gl_coherence_present_dirty_all();
  up_add(0, 0, 1023, 511);
}

// ---- 24-bit scan-out ----

// The display area of a 24-bit picture in halfwords (one and a half per pixel).
static DirtyRect scanout_band() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  int w = std::max(8, (3 * (int)info.width + 1) / 2), h = std::max(1, (int)info.height);
  int x0 = (int)(info.vram_x % 1024), y0 = (int)(info.vram_y % 512);
  return {x0, y0, std::min(x0 + w - 1, 1023), std::min(y0 + h - 1, 511), 1};
}

static void depth24_mark_scanout_band() {
  if (!gpu_display_is_depth24()) return;
  DirtyRect b = scanout_band();
  rect_grow(&s_d24_skip_fb, b.x0, b.y0, b.x1, b.y1);
}

// Clears the recorded band to transparent black in every GL copy; the CPU copy takes it
// at the next read-back unless it is the truth.
static void depth24_clear_band() {
  const DirtyRect b = s_d24_skip_fb;
  s_d24_skip_fb = {};
  gl_flush_batches(GL_SITE_DEPTH24);
  hr_begin(0);
  fill_segment(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, 0.0f, 0.0f, 0.0f);
  gl.BindFramebuffer(GL_FRAMEBUFFER, g_gl.raw_fbo);
  glViewport(0, 0, 1024, 512);
  glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
  const GLuint zero[4] = {0, 0, 0, 0};
  gl.ClearBufferuiv(GL_COLOR, 0, zero);
  gl_draw_end_state();
  gl_coherence_present_dirty_mark(b.x0, b.y0, b.x1, b.y1);
}

void depth24_upload_policy() {
  if (!raster_ready()) return;
  const bool d24 = gpu_display_is_depth24() != 0;
  if (d24 && !s_depth24_skip_up) {
    // Pending uploads reach the GL copy before the CPU copy becomes the truth: they may
    // hold more than the movie's first frame.
    ensure_cpu();
    flush_cpu_upload();
    s_d24_skip_fb = {};
  } else if (!d24 && s_depth24_skip_up) {
    s_depth24_skip_up = false;
    if (s_d24_skip_fb.flag) depth24_clear_band();
    flush_cpu_upload();
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
  }
  s_depth24_skip_up = d24;
}

int gl_coherence_depth24_transfer_kept(int x, int y, int w, int h) {
  if (!s_depth24_skip_up || w <= 0 || h <= 0 || !gpu_display_is_depth24()) return 0;
  if (w <= 256 && h <= 256) return 0;
  const DirtyRect band = scanout_band();
  int ox0 = std::max(x & 1023, band.x0), oy0 = std::max(y & 511, band.y0);
  int ox1 = std::min((x & 1023) + w - 1, band.x1), oy1 = std::min((y & 511) + h - 1, band.y1);
  if (ox1 < ox0 || oy1 < oy0) return 0;
  const int band_w = band.x1 - band.x0 + 1, band_h = band.y1 - band.y0 + 1;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const int dh = (int)info.height;
  const bool frame_sized = h >= dh - 8 && h <= dh + 16 && 4 * w >= 3 * band_w;
  const bool covers_half = 2 * (int64_t)(ox1 - ox0 + 1) * (oy1 - oy0 + 1) >= (int64_t)band_w * band_h;
  if (!frame_sized && !covers_half) return 0;
  const bool whole = w >= 1024 && h >= 512;
  if (whole) {  // all of VRAM: the GL copy takes it too, and the band starts afresh
    up_add_transfer(x, y, w, h);
    s_d24_skip_fb = {};
  }
  depth24_mark_scanout_band();
  return whole ? 0 : 1;
}

// ---- Authority ----

int gl_renderer_set_hd_texture_mode(int mode) {
  gl_rth_acquire("set_hd_texture_mode");
  const bool on = mode != 0;
  if (on == s_hd_native_authority) return on;
  if (raster_ready()) {
    gl_flush_batches(GL_SITE_AUTHORITY);
    flush_cpu_upload();
    if (on) ensure_cpu();
  }
  s_hd_native_authority = on;
  sw_set_faithful_authority(on);
  if (!on && raster_ready()) gl_renderer_restage_vram_after_savestate();
  s_gpu_dirty = false;
  s_cpu_dirty.flag = 0;
  if (on) gl_renderer_select_texture_bank(0);
  return on;
}

int gl_renderer_hd_texture_mode() { return s_hd_native_authority; }

int gl_renderer_restage_vram_after_savestate() {
  gl_rth_acquire("restage_vram_after_savestate");
  const GpuContentHooks &content = gpu_content_hooks();
  if (content.hd_restage) content.hd_restage();
  if (!raster_ready()) return 0;
  gl_flush_batches(GL_SITE_AUTHORITY);
  s_depth24_skip_up = false;
  s_d24_skip_fb = {};
  gl_coherence_restage();
  flush_cpu_upload();
  if (gpu_display_is_depth24()) {
    s_depth24_skip_up = true;
    depth24_mark_scanout_band();
  }
  return gl_cpu_authority() ? 1 : 0;
}

// ---- Reads of the GL copy ----

static bool rect_in_vram(int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}

// The raw texture brought up to the surface over a rectangle, for a read of the GL copy.
static void pack_for_read(int kind, int x, int y, int w, int h) {
  gl_flush_batches(GL_SITE_PEEK);
  flush_cpu_upload();
  pack_dirty_add(x, y, x + w - 1, y + h - 1);
  pack_meeting(x, y, x + w - 1, y + h - 1);
  gl_coherence_log(kind, x, y, x + w - 1, y + h - 1);
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out) {
  gl_rth_acquire("fbo_peek");
  if (!raster_ready() || !g_gl.ctx || !out || !rect_in_vram(x, y, w, h)) return 0;
  pack_for_read(COH_PEEK, x, y, w, h);
  bind_read_after_draws(g_gl.raw_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return 1;
}

// In render-thread mode the peek is recorded and made in stream order, after the draws
// before it; the caller keeps `out` until the render thread has run it. Otherwise (or
// when the ring refuses it) it is made now.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out) {
  if (!out || !rect_in_vram(x, y, w, h)) return 0;
  if (gl_rth_record_fbo_peek(x, y, w, h, out)) return 1;
  gl_rth_acquire("fbo_peek_deferred");
  return gl_renderer_fbo_peek(x, y, w, h, out);
}

// The surface's pixels under a VRAM rectangle as BGRA words, rows `stride_bytes` apart,
// row 0 being VRAM row y; the pixel count, 0 when refused.
static int read_display_argb(int x, int y, int w, int h, uint32_t *dst, uint64_t capacity, int64_t stride_bytes,
                             int *out_w, int *out_h) {
  const int s = g_gl.out_scale;
  if (!dst || !raster_ready() || !g_gl.ctx || !rect_in_vram(x, y, w, h)) return 0;
  if (capacity < (uint64_t)w * s * h * s || stride_bytes % 4 != 0 || stride_bytes < (int64_t)w * s * 4) return 0;
  gl_flush_batches(GL_SITE_READ_DISPLAY);
  flush_cpu_upload();
  GLint read_fbo = 0, pack_buffer = 0, row = 0, align = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
  glGetIntegerv(GL_PACK_ALIGNMENT, &align);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  bind_read_after_draws(g_gl.hr_fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(stride_bytes / 4));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, dst);
  glPixelStorei(GL_PACK_ROW_LENGTH, row);
  glPixelStorei(GL_PACK_ALIGNMENT, align);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buffer);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fbo);
  for (int i = 0; i < h * s; i++) {
    uint32_t *p = (uint32_t *)((uint8_t *)dst + i * stride_bytes);
    for (int j = 0; j < w * s; j++) p[j] |= 0xFF000000u;
  }
  if (out_w) *out_w = w * s;
  if (out_h) *out_h = h * s;
  return w * s * h * s;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *dst, uint64_t capacity, int *out_w,
                                   int *out_h) {
  gl_rth_acquire("read_display_hires");
  const int s = g_gl.out_scale;
  return read_display_argb(x, y, w, h, dst, capacity, (int64_t)w * s * 4, out_w, out_h);
}

int gl_renderer_capture_display_hires(uint32_t *dst, int stride_bytes, int x, int y, int w, int h) {
  gl_rth_acquire("capture_display_hires");
  if (w <= 0 || h <= 0 || !dst || stride_bytes < w * g_gl.out_scale * 4) return 0;
  depth24_upload_policy();
  if (stride_bytes % 4 == 0 && raster_ready() && !s_depth24_skip_up) {
    int n = read_display_argb(x, y, w, h, dst, UINT64_MAX, stride_bytes, nullptr, nullptr);
    if (n) return n;
  }
  ensure_cpu();
  return SW_BACKEND.render_display_hires(dst, stride_bytes, x, y, w, h);
}

int gl_renderer_vram_diff(uint32_t *count, int bbox[4], int sample_xy[16], uint16_t sample_values[16]) {
  gl_rth_acquire("vram_diff");
  if (!raster_ready() || !g_gl.ctx) return 0;
  std::vector<uint16_t> gl_vram;
  try {
    gl_vram.resize(1024 * 512);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  pack_for_read(COH_DIFF, 0, 0, 1024, 512);
  bind_read_after_draws(g_gl.raw_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gl_vram.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  uint32_t n = 0;
  int samples = 0;
  int box[4] = {1024, 512, -1, -1};
  const uint16_t *cpu = g_gld.vram;
  for (int y = 0; y < 512; y++)
    for (int x = 0; x < 1024; x++) {
      const uint16_t a = gl_vram[y * 1024 + x], b = cpu[y * 1024 + x];
      if (a == b) continue;
      n++;
      box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
      if (n % 977 == 1 && samples < 8) {
        if (sample_xy) sample_xy[2 * samples] = x, sample_xy[2 * samples + 1] = y;
        if (sample_values) sample_values[2 * samples] = a, sample_values[2 * samples + 1] = b;
        samples++;
      }
    }
  if (count) *count = n;
  if (bbox) std::copy(box, box + 4, bbox);
  return 1 + samples;
}

// ---- Asynchronous read of a rectangle ----

// A reader that can wait a frame takes the GL copy through a pixel-buffer object: the read
// is queued behind the frame's drawing with a fence and collected at the next request,
// by when the fence has long passed, so neither side waits on the other.
struct AsyncRead {
  GLuint pbo = 0;
  GLsync fence = nullptr;
  int x = 0, y = 0, w = 0, h = 0, tag = 0;
};
static AsyncRead s_async;

static bool async_supported() {
  return gl.FenceSync && gl.ClientWaitSync && gl.DeleteSync && gl.MapBuffer && gl.UnmapBuffer;
}

void gl_coherence_async_forget() {
  if (g_gl.ctx) {
    if (s_async.fence) gl.DeleteSync(s_async.fence);
    if (s_async.pbo) gl.DeleteBuffers(1, &s_async.pbo);
  }
  s_async = AsyncRead{};
}

int gl_renderer_read_async_start(int x, int y, int w, int h, int tag) {
  if (!raster_ready() || !g_gl.ctx || !rect_in_vram(x, y, w, h) || !async_supported()) return 0;
  if (s_async.fence) return 0;  // the last one not collected yet
  if (!s_async.pbo) gl.GenBuffers(1, &s_async.pbo);
  pack_for_read(COH_READ_ASYNC, x, y, w, h);
  // Bound for drawing as well: llvmpipe orders a read of the draw framebuffer behind its
  // last draw without a finish.
  gl.BindFramebuffer(GL_FRAMEBUFFER, g_gl.raw_fbo);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, s_async.pbo);
  gl.BufferData(GL_PIXEL_PACK_BUFFER, (GLsizeiptr)w * h * 2, nullptr, GL_STREAM_READ);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  s_async.fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!s_async.fence) return 0;
  s_async.x = x, s_async.y = y, s_async.w = w, s_async.h = h, s_async.tag = tag;
  return 1;
}

int gl_renderer_read_async_take(uint16_t *out, uint64_t capacity, int *w, int *h, int *tag) {
  if (!s_async.fence) return 0;
  gl_rth_acquire("read_async_take");
  if (!g_gl.ctx || !out || capacity < (uint64_t)s_async.w * s_async.h) return 0;
  const GLenum waited = gl.ClientWaitSync(s_async.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
  gl.DeleteSync(s_async.fence);
  s_async.fence = nullptr;
  if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) return 0;
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, s_async.pbo);
  const void *mapped = gl.MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  if (mapped) std::memcpy(out, mapped, (size_t)s_async.w * s_async.h * 2);
  if (mapped) gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (!mapped) return 0;
  *w = s_async.w, *h = s_async.h, *tag = s_async.tag;
  return 1;
}

// ---- Entry points ----

void gl_coherence_sync_for_reader() {
  if (gl_renderer_render_thread_active()) return;  // its copy lands at the thread's own syncs
  ensure_cpu();
}

void gl_renderer_sync_cpu() {
  gl_rth_acquire("sync_cpu");
  ensure_cpu();
}

void gl_renderer_flush_cpu_uploads() {
  gl_rth_acquire("flush_cpu_uploads");
  if (!raster_ready()) return;
  gl_flush_batches(GL_SITE_FLUSH_UPLOADS);
  flush_cpu_upload();
}

int gl_renderer_set_cpu_auth_dual(int on) {
  gl_rth_acquire("set_cpu_auth_dual");
  if (on && !s_cpu_auth_dual) ensure_cpu();  // what GL drew alone reaches the copy that becomes the truth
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
    DirtyRect box = {};
    for (int i = 0; i < s_pack_n; i++)
      rect_grow(&box, s_pack_rects[i].x0, s_pack_rects[i].y0, s_pack_rects[i].x1, s_pack_rects[i].y1);
    const int out[5] = {box.flag, box.x0, box.y0, box.x1, box.y1};
    std::memcpy(pack, out, sizeof out);
  }
}

void gl_renderer_runtime_diag(GlRuntimeUploadDiag *out) {
  if (out) *out = s_rt_up_diag;
}
