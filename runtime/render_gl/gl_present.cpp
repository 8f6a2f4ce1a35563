// Presentation of the OpenGL renderer: the ways a VBlank's picture reaches the window
// (the display area of the VRAM surface, a wide surface, a frame the CPU rendered,
// black), how it is fitted (letterbox to the display aspect, a short frame's share of a
// 240-line screen, cropping), how it is drawn (filter, area resolve, scanlines, gamma,
// the full range of 5-bit colours), when a present may be skipped because nothing
// changed, the bezel, the hold image for re-presenting, the present log and probes, and
// the picture settings. Every path ends in the swap with overlays (gl_swap.cpp). Owns
// the present state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_openxr.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/psx_switch.h"

enum { PRES_RING = 4096, FORCE_AFTER_INVALIDATE = 8, FORCE_AFTER_GAMMA = 2 };
// The held picture: none, the window copy in hold_tex, or the last present drawn again
// (and copied) only when a pause first shows it, so presents make no copy.
enum { HOLD_NONE = 0, HOLD_CAPTURED = 1, HOLD_REDRAW = 2 };
enum { TIMELINE_PRESENT = 6, TIMELINE_PRESENT_SKIP = 7, TIMELINE_WIDE = 1, TIMELINE_DISPLAY_AREA = 2 };

struct GlPresentState {
  int last_path = -1;
  int force_remaining = 0;
  int last_x = 0, last_y = 0, last_w = 0, last_h = 0;
  uint64_t probe_skip = 0, probe_swap = 0, probe_dirty_marks = 0, hold_copies = 0;
  int present_w = 0, present_h = 0;  // size of g_gl.present_tex
  int crop_dx = 0, crop_dy = 0, crop_w = 0, crop_h = 0;
  GLuint hold_tex = 0, hold_fbo = 0;
  int hold_tw = 0, hold_th = 0, hold_kind = 0;  // HOLD_*
  int hold_path = -1, hold_args[6] = {};        // a HOLD_REDRAW's present and its arguments
  int aspect_num = 4, aspect_den = 3;
  int fmv_filter = 0, fmv_chroma = 0, present_d24 = 0;
  uint64_t fmv_chroma_frames = 0;
  int scanline_on = 0;
  float scanline_strength = 0.5f;
  float gamma = 1.0f;
  int probe = -1;  // PSX_GL_PRESENT_PROBE, read at the first record
};
static GlPresentState s_pres;

static GlPresentEntry s_pres_ring[PRES_RING];
static uint64_t s_pres_seq = 0;

void gl_present_note_dirty_mark() { s_pres.probe_dirty_marks++; }

// A context went away: its objects with it; the settings stay.
void gl_present_forget() {
  if (g_gl.ctx) {
    if (s_pres.hold_fbo) gl.DeleteFramebuffers(1, &s_pres.hold_fbo);
    if (s_pres.hold_tex) glDeleteTextures(1, &s_pres.hold_tex);
  }
  s_pres.hold_tex = s_pres.hold_fbo = 0;
  s_pres.hold_tw = s_pres.hold_th = 0;
  s_pres.hold_kind = HOLD_NONE;
  s_pres.present_w = s_pres.present_h = 0;
  s_pres.last_path = -1;
  s_pres.force_remaining = 0;  // presents owed to the old context's pictures
  gl_postfx_forget();
  gl_interp_forget();
  gl_swap_forget();
  gl_pass_forget();
  gl_openxr_forget();
  gl_fg_forget();
  gl_coherence_async_forget();
}

void gl_present_context_created() {
  gl_present_forget();
  gl_coherence_present_dirty_all();
}

static void window_size(int *w, int *h) {
  *w = *h = 0;
  if (g_gl.ctx && g_gl.win) g_gl.host->window_size_in_pixels(g_gl.win, w, h);
}

// ---- Fitting ----

GlRect gl_letterbox(int win_w, int win_h, int num, int den) {
  int64_t fit_w = win_w, fit_h = (int64_t)win_w * den / num;
  if (win_h < fit_h) {
    fit_h = win_h;
    fit_w = (int64_t)win_h * num / den;
  }
  return {(int)((win_w - fit_w) / 2), (int)((win_h - fit_h) / 2), (int)fit_w, (int)fit_h};
}

// A frame of fewer than 240 lines is shown at its share of a 240-line screen, centred in
// the letterbox (a 224-line movie keeps its borders); taller frames fill it.
GlRect gl_short_frame_rect(const GlRect &box, int height) {
  if (height < 1 || height >= 240) return box;
  int h = std::max(1, (int)((int64_t)height * box.h / 240));
  return {box.x, box.y + (box.h - h) / 2, box.w, h};
}

static GlRect display_letterbox(int win_w, int win_h, int force_4_3) {
  return force_4_3 ? gl_letterbox(win_w, win_h, 4, 3)
                   : gl_letterbox(win_w, win_h, s_pres.aspect_num, s_pres.aspect_den);
}

// ---- Drawing ----

static void present_uniforms_plain(const GlPresentProgram &p, float gamma) {
  gl.Uniform1i(p.tex, 0);
  gl.Uniform1f(p.gamma, gamma);
  gl.Uniform1i(p.sharp, 0);
  gl.Uniform1i(p.chroma, 0);
  gl.Uniform1i(p.scanline, 0);
  gl.Uniform1i(p.expand5, 0);
}

// The full present program, or the plain one for a picture through none of its filters,
// scanlines and gamma (the same picture, drawn far cheaper by a software GL).
const GlPresentProgram &gl_present_program(bool plain) { return plain ? g_gl.prog.present_plain : g_gl.prog.present; }

// A present program's draw over the viewport set.
static void draw_fullscreen_triangle(const GlPresentProgram &p) {
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  gl.Uniform4f(p.viewport, (float)vp[0], (float)vp[1], (float)vp[2], (float)vp[3]);
  gl.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
}

void present_target_quad(GLuint tex, float tex_w, float tex_h, int src_x, int src_y, int src_w, int src_h, int linear,
                         int dst_x, int dst_y, int dst_w, int dst_h, int guest_oriented, int apply_gamma, int scale) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(dst_x, dst_y, dst_w, dst_h);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  const bool resolve = scale >= 2 && src_w > 0 && src_h > 0 && dst_w > 0 && dst_h > 0 &&
                       ((double)scale * src_w / dst_w > 1.25 || (double)scale * src_h / dst_h > 1.25);
  const bool scanlines = guest_oriented && tex_h > 0 && s_pres.scanline_on && dst_h > 0 && src_h > 0;
  const float gamma = apply_gamma ? s_pres.gamma : 1.0f;
  // Without scanlines and gamma a resolve needs no other path of the full program.
  const bool rest_plain = !scanlines && gamma == 1.0f;
  const GlPresentProgram &p = !rest_plain ? g_gl.prog.present
                              : resolve   ? g_gl.prog.present_resolve
                                          : g_gl.prog.present_plain;
  const GLint filter = linear || resolve ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.UseProgram(p.id);
  present_uniforms_plain(p, gamma);
  // Surfaces hold 5-bit channels; the window shows them over the full 8-bit range.
  gl.Uniform1i(p.expand5, guest_oriented && gl_accurate());
  if (resolve) {
    gl.Uniform1i(p.sharp, 3);
    gl.Uniform2f(p.tex_size, tex_w * (float)scale, tex_h * (float)scale);
    gl.Uniform2f(p.sharp_scale, (float)dst_w / ((float)scale * (float)src_w), (float)dst_h / ((float)scale * src_h));
  }
  if (scanlines) {
    gl.Uniform1i(p.scanline, 1);
    gl.Uniform1f(p.scanline_strength, s_pres.scanline_strength);
    gl.Uniform1f(p.scanline_lines, tex_h);
    gl.Uniform1f(p.scanline_scale, (float)dst_h / (float)src_h);
  }
  const float k = scale >= 2 ? 0.5f / (float)scale : 0.5f;
  const float u0 = ((float)src_x + k) / tex_w, u1 = ((float)(src_x + src_w) - k) / tex_w;
  const float v_top = ((float)src_y + k) / tex_h, v_bottom = ((float)(src_y + src_h) - k) / tex_h;
  if (guest_oriented)
    gl.Uniform4f(p.uv_rect, u0, v_top, u1, v_bottom);
  else
    gl.Uniform4f(p.uv_rect, u0, v_bottom, u1, v_top);
  draw_fullscreen_triangle(p);
}

static void present_bezel(int win_w, int win_h, const GlRect &dst) {
  if (win_w <= 0 || win_h <= 0 || !g_gl.bezel_tex) return;
  if (dst.x <= 0 && dst.y <= 0 && dst.w >= win_w && dst.h >= win_h) return;
  const GlPresentProgram &p = gl_present_program(true);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, win_w, win_h);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.bezel_tex);
  gl.UseProgram(p.id);
  present_uniforms_plain(p, 1.0f);
  gl.Uniform4f(p.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
  draw_fullscreen_triangle(p);
}

// The window, cleared to opaque black unless `keep` covers it whole.
static void begin_window(int win_w, int win_h, const GlRect *keep) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, win_w, win_h);
  if (keep && keep->x == 0 && keep->y == 0 && keep->w == win_w && keep->h == win_h) return;
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// ---- Hold image ----

// The window's back buffer (without overlays) kept for re-presenting.
static void hold_capture_drawable() {
  int w = 0, h = 0;
  window_size(&w, &h);
  if (w <= 0 || h <= 0) return;
  if (!s_pres.hold_tex || s_pres.hold_tw != w || s_pres.hold_th != h) {
    if (s_pres.hold_fbo) gl.DeleteFramebuffers(1, &s_pres.hold_fbo);
    if (s_pres.hold_tex) glDeleteTextures(1, &s_pres.hold_tex);
    s_pres.hold_fbo = 0;
    s_pres.hold_tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!make_fbo(&s_pres.hold_fbo, s_pres.hold_tex, 0)) {
      glDeleteTextures(1, &s_pres.hold_tex);
      s_pres.hold_tex = 0;
      s_pres.hold_kind = HOLD_NONE;
      return;
    }
    s_pres.hold_tw = w, s_pres.hold_th = h;
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_pres.hold_tex);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
  glBindTexture(GL_TEXTURE_2D, 0);
  s_pres.hold_kind = HOLD_CAPTURED;
  s_pres.hold_copies++;
}

static GlRect cpu_frame_draw(int width, int height, int linear, int force_4_3, int crop_width);
static GlRect vram_frame_draw(int x, int y, int width, int height, int linear, int force_4_3);

// A present that can be drawn again from what it drew from holds nothing yet: the copy is
// made when a pause first shows it. Others are copied now.
static void hold_note_present(int path, const int *args) {
  if (!args) return hold_capture_drawable();
  s_pres.hold_kind = HOLD_REDRAW;
  s_pres.hold_path = path;
  std::memcpy(s_pres.hold_args, args, sizeof s_pres.hold_args);
}

// The last present drawn again into the window and copied; false when nothing is held.
static bool hold_realise() {
  if (s_pres.hold_kind != HOLD_REDRAW) return s_pres.hold_kind == HOLD_CAPTURED && s_pres.hold_tex;
  const int *a = s_pres.hold_args;
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  if (s_pres.hold_path == GL_PRESENT_CPU)
    cpu_frame_draw(a[0], a[1], a[2], a[3], a[4]);
  else if (s_pres.hold_path == GL_PRESENT_VRAM)
    vram_frame_draw(a[0], a[1], a[2], a[3], a[4], a[5]);
  else
    begin_window(win_w, win_h, nullptr);
  hold_capture_drawable();
  return s_pres.hold_kind == HOLD_CAPTURED && s_pres.hold_tex;
}

int gl_renderer_present_hold_last() {
  gl_rth_acquire("present_hold_last");
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  if (!g_gl.ctx || win_w <= 0 || win_h <= 0 || !hold_realise()) return 0;
  begin_window(win_w, win_h, nullptr);
  // The held window copy keeps its own aspect.
  const int tw = s_pres.hold_tw, th = s_pres.hold_th;
  GlRect dst = {0, 0, win_w, win_h};
  if ((int64_t)tw * win_h < (int64_t)th * win_w) {
    dst.w = std::max(1, (int)((int64_t)tw * win_h / th));
    dst.x = (win_w - dst.w) / 2;
  } else if ((int64_t)tw * win_h > (int64_t)th * win_w) {
    dst.h = std::max(1, (int)((int64_t)win_w * th / tw));
    dst.y = (win_h - dst.h) / 2;
  }
  present_target_quad(s_pres.hold_tex, (float)tw, (float)th, 0, 0, tw, th, 0, dst.x, dst.y, dst.w, dst.h, 0, 0, 1);
  gpu_timeline_note(TIMELINE_PRESENT, 4, 0);
  latency_ring_mark(2);
  gl_swap_with_osd();
  latency_ring_mark(3);
  s_pres.probe_swap++;
  // The window shows the held picture under a pause's overlays now, not the last present:
  // the next present is drawn even if VRAM did not change, so a closed menu does not stay.
  s_pres.last_path = -1;
  return 1;
}

// ---- Present log ----

static void pres_record(int path, int sx, int sy, int sw, int sh, const GlRect &dst) {
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  const bool picture =
      path == GL_PRESENT_VRAM || path == GL_PRESENT_WIDE || path == GL_PRESENT_CPU || path == GL_PRESENT_BLANK;
  gl_openxr_note_present(picture, dst.x, dst.y, dst.w, dst.h);
  gl_host_telemetry_compose(2, g_gl.out_scale, sw, sh, win_w, win_h, dst.w, dst.h);
  if (s_pres.probe < 0) s_pres.probe = psx_switch_on(PSX_SW_GL_PRESENT_PROBE);
  GlPresentEntry &e = s_pres_ring[s_pres_seq % PRES_RING];
  e = GlPresentEntry{};
  e.frame = psx_machine_frame_shared();
  e.ticks = (uint32_t)(plat_monotonic_ns() / 1000000u);
  e.path = (uint8_t)path;
  e.src_x = (int16_t)sx, e.src_y = (int16_t)sy, e.src_w = (int16_t)sw, e.src_h = (int16_t)sh;
  e.dst_x = (int16_t)dst.x, e.dst_y = (int16_t)dst.y, e.dst_w = (int16_t)dst.w, e.dst_h = (int16_t)dst.h;
  if (s_pres.probe) {
    e.gl_error = (uint16_t)glGetError();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (dst.w > 0 && dst.h > 0) {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glReadBuffer(GL_BACK);
      glReadPixels(dst.x + dst.w / 2, dst.y + dst.h / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, e.window_rgb);
    }
    if (path == GL_PRESENT_VRAM && g_gl.hr_fbo && sw > 0 && sh > 0) {
      const int s = g_gl.out_scale;
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
      glReadPixels((sx + sw / 2) * s, (sy + sh / 2) * s, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, e.surface_rgb);
      e.surface_valid = 1;
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  s_pres_seq++;
}

uint64_t gl_renderer_pres_total() { return s_pres_seq; }

int gl_renderer_pres_get(uint64_t i, GlPresentEntry *out) {
  if (!out || i >= s_pres_seq || s_pres_seq - i > PRES_RING) return 0;
  *out = s_pres_ring[i % PRES_RING];
  return 1;
}

// Swaps the finished picture between the latency marks and closes the present; `hold` is
// what draws it again (null: it is copied now).
static void finish_present(int path, const int *hold) {
  hold_note_present(path, hold);
  latency_ring_mark(2);
  const uint64_t t0 = plat_monotonic_ns();
  gl_swap_with_osd();
  gl_dynres_note_swap(plat_monotonic_ns() - t0);
  gl_fg_note_present(path == GL_PRESENT_GENERATED);
  latency_ring_mark(3);
  s_pres.probe_swap++;
  if (s_pres.force_remaining > 0) s_pres.force_remaining--;
  s_pres.last_path = path;
}

// ---- Present paths ----

void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force_4_3, int crop_width) {
  gl_rth_acquire("present");
  if (!g_gl.ctx || !g_gl.raster_ok) return;
  gl_interp_reset();
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.present_tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (pixels && width > 0 && height > 0) {
    if (width == s_pres.present_w && height == s_pres.present_h) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
      s_pres.present_w = width, s_pres.present_h = height;
    }
  }
  const GlRect dst = cpu_frame_draw(width, height, linear, force_4_3, crop_width);
  if (s_pres.fmv_chroma && s_pres.present_d24) s_pres.fmv_chroma_frames++;
  pres_record(GL_PRESENT_CPU, 0, 0, width, height, dst);
  const int hold[6] = {width, height, linear, force_4_3, crop_width, 0};
  finish_present(GL_PRESENT_CPU, hold);
}

// The CPU frame in g_gl.present_tex drawn into the window; its place there.
static GlRect cpu_frame_draw(int width, int height, int linear, int force_4_3, int crop_width) {
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  begin_window(win_w, win_h, nullptr);
  const GlRect box = display_letterbox(win_w, win_h, force_4_3);
  GlRect dst = gl_short_frame_rect(box, height);
  const float fw = (float)width, fh = (float)height;
  float u1 = width > 0 ? 1.0f - 0.5f / fw : 1.0f;
  if (crop_width > 0 && crop_width < width) {
    dst.w = std::max(1, (int)((int64_t)crop_width * box.w / width));
    u1 = (float)crop_width / fw - 0.5f / fw;
  }
  const float u0 = width > 0 ? 0.5f / fw : 0.0f;
  const float v_top = height > 0 ? 0.5f / fh : 0.0f, v_bottom = height > 0 ? 1.0f - 0.5f / fh : 1.0f;

  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.present_tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const int m = linear ? s_pres.fmv_filter - 1 : -1;
  const GLint filter = m >= 0 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

  const bool sharp = m >= 1 && width > 0 && height > 0, scanlines = s_pres.scanline_on && height > 0 && dst.h > 0;
  const bool chroma = s_pres.fmv_chroma && s_pres.present_d24;
  const GlPresentProgram &p = gl_present_program(!sharp && !scanlines && !chroma && s_pres.gamma == 1.0f);
  glViewport(dst.x, dst.y, dst.w, dst.h);
  gl.UseProgram(p.id);
  present_uniforms_plain(p, s_pres.gamma);
  if (sharp) {
    gl.Uniform1i(p.sharp, m);
    gl.Uniform2f(p.tex_size, fw, fh);
    gl.Uniform2f(p.sharp_scale, (float)dst.w / fw, (float)dst.h / fh);
  }
  if (scanlines) {
    gl.Uniform1i(p.scanline, 1);
    gl.Uniform1f(p.scanline_strength, s_pres.scanline_strength);
    gl.Uniform1f(p.scanline_lines, fh);
    gl.Uniform1f(p.scanline_scale, (float)dst.h / fh);
  }
  if (chroma) {
    gl.Uniform1i(p.chroma, 1);
    gl.Uniform2f(p.tex_size, fw, fh);
  }
  gl.Uniform4f(p.uv_rect, u0, v_top, u1, v_bottom);
  draw_fullscreen_triangle(p);
  return dst;
}

static void present_vram_draw(int x, int y, int width, int height, int linear, int force_4_3);

// A published stereo pair side by side, each eye letterboxed in its half of the window
// (the output without a headset).
static void present_stereo_draw(const GLuint eyes[2], int scale, int width, int height, int linear, int force_4_3) {
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  begin_window(win_w, win_h, nullptr);
  // While a headset shows the pair the window mirrors the eye (or eyes) its switch names.
  const int mirror = gl_openxr_mirror_active() ? gl_openxr_mirror_mode() : 2;
  if (mirror == 1 || mirror == 3) {
    const GlRect dst = display_letterbox(win_w, win_h, force_4_3);
    present_target_quad(eyes[mirror == 3], (float)width, (float)height, 0, 0, width, height, linear, dst.x, dst.y,
                        dst.w, dst.h, 1, 1, scale);
    pres_record(GL_PRESENT_STEREO, 0, 0, width, height, dst);
    finish_present(GL_PRESENT_STEREO, nullptr);
    return;
  }
  const int half = std::max(1, win_w / 2);
  GlRect dst = display_letterbox(half, win_h, force_4_3);
  for (int e = 0; e < 2; e++)
    present_target_quad(eyes[e], (float)width, (float)height, 0, 0, width, height, linear, dst.x + e * half, dst.y,
                        dst.w, dst.h, 1, 1, scale);
  pres_record(GL_PRESENT_STEREO, 0, 0, width, height, GlRect{dst.x, dst.y, half + dst.w, dst.h});
  finish_present(GL_PRESENT_STEREO, nullptr);
}

// An in-between picture of the display area, shown ahead of the real frame.
void gl_present_generated(GLuint tex, int scale, int width, int height, int linear, int force_4_3) {
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  const GlRect dst = display_letterbox(win_w, win_h, force_4_3);
  begin_window(win_w, win_h, &dst);
  present_bezel(win_w, win_h, dst);
  present_target_quad(tex, (float)width, (float)height, 0, 0, width, height, linear, dst.x, dst.y, dst.w, dst.h, 1, 1,
                      scale);
  pres_record(GL_PRESENT_GENERATED, 0, 0, width, height, dst);
  gl_fg_set_presenting(1);
  finish_present(GL_PRESENT_GENERATED, nullptr);
  gl_fg_set_presenting(0);
}

void gl_renderer_flush_frame() {
  if (!g_gl.ctx || !g_gl.raster_ok || gl_renderer_render_thread_active()) return;
  gl_flush_batches(GL_SITE_PACE);
  flush_cpu_upload();
  glFlush();
}

void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3) {
  if (!g_gl.ctx) return;
  if (!rt_on_render_thread()) {  // the GPU model belongs to the emulation thread
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    s_pres.crop_dx = x - (int)info.vram_x, s_pres.crop_dy = y - (int)info.vram_y;
    s_pres.crop_w = width, s_pres.crop_h = height;
    const int32_t args[6] = {x, y, width, height, linear, force_4_3};
    if (gl_rth_defer_present(RTH_OP_PRESENT_VRAM, 6, args)) return;
  }
  if (!g_gl.raster_ok) return;
  gl_flush_batches(GL_SITE_PRESENT);
  flush_cpu_upload();

  const bool same_rect = x == s_pres.last_x && y == s_pres.last_y && width == s_pres.last_w && height == s_pres.last_h;
  const bool dirty = gl_coherence_present_dirty_any(x, y, x + width - 1, y + height - 1);
  if (s_pres.force_remaining < 1 && s_pres.last_path == GL_PRESENT_VRAM && same_rect && !dirty &&
      !gl_host_osd_needs_present() && !gl_host_vsync_owns_cadence() && !gl_renderer_interpolation_owns_cadence()) {
    s_pres.probe_skip++;
    gpu_timeline_note(TIMELINE_PRESENT_SKIP, TIMELINE_DISPLAY_AREA, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16);
    return;
  }

  GLuint eyes[2] = {};
  int eye_scale = 1;
  const bool stereo = gl_stereo_presentable(x, y, width, height, eyes, &eye_scale);
  GLuint generated = 0;
  int generated_scale = 1;
  if (!stereo && gl_fg_generate(x, y, width, height, linear, force_4_3, 0, &generated, &generated_scale)) {
    gl_present_generated(generated, generated_scale, width, height, linear, force_4_3);
    while (gl_fg_next_picture(&generated, &generated_scale))
      gl_present_generated(generated, generated_scale, width, height, linear, force_4_3);
    gl_fg_pace_real();
  }
  if (stereo) {
    present_stereo_draw(eyes, eye_scale, width, height, linear, force_4_3);
  } else if (interp_capture(g_gl.hr_fbo, x, y, width, height, linear, force_4_3, GL_PRESENT_VRAM, x, y, dirty)) {
    interp_present_source_interval();
    if (s_pres.force_remaining > 0) s_pres.force_remaining--;
    s_pres.last_path = GL_PRESENT_VRAM;
  } else {
    present_vram_draw(x, y, width, height, linear, force_4_3);
  }
  gl_coherence_present_dirty_clear(x, y, x + width - 1, y + height - 1);
  s_pres.last_x = x, s_pres.last_y = y, s_pres.last_w = width, s_pres.last_h = height;
  gl_coherence_log(COH_PRESENT, x, y, x + width - 1, y + height - 1);
  gl_dynres_after_present();
}

static void present_vram_draw(int x, int y, int width, int height, int linear, int force_4_3) {
  const GlRect dst = vram_frame_draw(x, y, width, height, linear, force_4_3);
  gl_depth_invalidate(GL_DEPTH_PRESENT);
  const bool postfx = gl_postfx_wanted();
  if (postfx) postfx_present(1, 1, dst.x, dst.y, dst.w, dst.h);
  pres_record(GL_PRESENT_VRAM, x, y, width, height, dst);
  gpu_timeline_note(TIMELINE_PRESENT, TIMELINE_DISPLAY_AREA, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16);
  // Post effects keep history of their own: a picture through them is copied now.
  const int hold[6] = {x, y, width, height, linear, force_4_3};
  finish_present(GL_PRESENT_VRAM, postfx ? nullptr : hold);
}

// The display area of the VRAM surface drawn into the window with its bezel; its place.
static GlRect vram_frame_draw(int x, int y, int width, int height, int linear, int force_4_3) {
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  const GlRect dst = display_letterbox(win_w, win_h, force_4_3);
  begin_window(win_w, win_h, &dst);
  present_bezel(win_w, win_h, dst);
  // In window mode the display comes from its high-resolution tile when one can be had.
  // Otherwise a shrink that kept the larger surface fills only its first columns and rows.
  const int s = g_gl.out_scale;
  const float ext = s >= 1 && s < g_gl.hr_alloc ? (float)g_gl.hr_alloc / (float)s : 1.0f;
  if (const GlHiwTile *tile = hiw_ensure(x, x + width)) {
    postfx_note_source(tile->fbo, tile->tex, (float)(tile->x1 - tile->x0), 512.0f, x - tile->x0, y, width, height);
    present_target_quad(tile->tex, (float)(tile->x1 - tile->x0), 512.0f, x - tile->x0, y, width, height, linear,
                        dst.x, dst.y, dst.w, dst.h, 1, 1, s);
  } else {
    postfx_note_source(g_gl.hr_fbo, g_gl.hr_tex, 1024.0f * ext, 512.0f * ext, x, y, width, height);
    present_target_quad(g_gl.hr_tex, 1024.0f * ext, 512.0f * ext, x, y, width, height, linear, dst.x, dst.y, dst.w,
                        dst.h, 1, 1, s);
  }
  return dst;
}

// The display's rows of the wide surface of its base, the 4:3 centre refreshed from VRAM
// first. The present-dirty cells of those rows, over every column, decide the skip: the
// margins change only with draws and clears of the same rows.
int gl_renderer_present_wide_fbo(int base_x, int y, int height, int linear) {
  if (!g_gl.ctx) return 0;
  if (rth_record_mode()) {
    if (!g_gl.raster_ok || !gl_rth_wide_base_recorded(base_x)) return 0;
    const int32_t args[4] = {base_x, y, height, linear};
    if (gl_rth_defer_present(RTH_OP_PRESENT_WIDE, 4, args)) return 1;
  }
  GLuint fbo = 0, tex = 0;
  int made_at = 1;
  if (!g_gl.raster_ok || g_wide_w <= 0 || !gl_wide_present_source(base_x, &fbo, &tex, &made_at)) return 0;
  gl_flush_batches(GL_SITE_PRESENT);
  flush_cpu_upload();
  hiw_flush_queue();

  const bool same_rect =
      base_x == s_pres.last_x && y == s_pres.last_y && g_wide_w == s_pres.last_w && height == s_pres.last_h;
  const bool dirty = gl_coherence_present_dirty_any(0, y, 1023, y + height - 1);
  if (s_pres.force_remaining < 1 && s_pres.last_path == GL_PRESENT_WIDE && same_rect && !dirty &&
      !gl_host_osd_needs_present() && !gl_host_vsync_owns_cadence() && !gl_renderer_interpolation_owns_cadence()) {
    s_pres.probe_skip++;
    gpu_timeline_note(TIMELINE_PRESENT_SKIP, TIMELINE_WIDE, (uint32_t)y << 16 | (uint32_t)(base_x & 0xFFFF));
    gl_dynres_after_present();
    return 1;
  }

  // A new wide frame's in-between pictures, as wide as it, go first (the centre the fast
  // path fills from VRAM is part of the picture they are made from).
  wide_blit_center(fbo, base_x);
  GLuint generated = 0;
  int generated_scale = 1;
  const int display_w = g_wide_w - 2 * gl_wide_margin() > 0 ? g_wide_w - 2 * gl_wide_margin() : 320;
  if (gl_fg_generate(base_x, y, display_w, height, linear, 0, 1, &generated, &generated_scale)) {
    gl_present_generated(generated, generated_scale, g_wide_w, height, linear, 0);
    while (gl_fg_next_picture(&generated, &generated_scale))
      gl_present_generated(generated, generated_scale, g_wide_w, height, linear, 0);
    gl_fg_pace_real();
  }
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  const GlRect dst = display_letterbox(win_w, win_h, 0);
  begin_window(win_w, win_h, &dst);
  if (interp_capture(fbo, 0, y, g_wide_w, height, linear, 0, GL_PRESENT_WIDE, base_x, y, dirty)) {
    interp_present_source_interval();
    if (s_pres.force_remaining > 0) s_pres.force_remaining--;
    s_pres.last_path = GL_PRESENT_WIDE;
  } else {
    // A surface made at a larger scale than the current one holds the picture in its
    // first columns and rows.
    const int s = g_gl.out_scale;
    const float ext = s >= 1 && s < made_at ? (float)made_at / (float)s : 1.0f;
    const float tw = (float)g_wide_w * ext, th = 512.0f * ext;
    postfx_note_source(fbo, tex, tw, th, 0, y, g_wide_w, height);
    // The centre the fast path copied from VRAM: post effects read its mask bits there.
    if (!hiw_on() && gl_wide_centre_from_vram() && 2 * gl_wide_margin() < g_wide_w) {
      const float hr_ext = s >= 1 && s < g_gl.hr_alloc ? (float)g_gl.hr_alloc / (float)s : 1.0f;
      postfx_note_center(g_gl.hr_fbo, g_gl.hr_tex, 1024.0f * hr_ext, 512.0f * hr_ext, base_x, y,
                         g_wide_w - 2 * gl_wide_margin(), height, gl_wide_margin(), g_wide_w);
    }
    present_target_quad(tex, tw, th, 0, y, g_wide_w, height, linear, dst.x, dst.y, dst.w, dst.h, 1, 1, s);
    gl_depth_invalidate(GL_DEPTH_PRESENT);
    if (gl_postfx_wanted()) postfx_present(1, 1, dst.x, dst.y, dst.w, dst.h);
    pres_record(GL_PRESENT_WIDE, base_x, y, g_wide_w, height, dst);
    gpu_timeline_note(TIMELINE_PRESENT, TIMELINE_WIDE, (uint32_t)y << 16 | (uint32_t)(base_x & 0xFFFF));
    finish_present(GL_PRESENT_WIDE, nullptr);
    gl_coherence_log(COH_PRESENT, 0, y, g_wide_w - 1, y + height - 1);
  }
  gl_coherence_present_dirty_clear(0, y, 1023, y + height - 1);
  s_pres.last_x = base_x, s_pres.last_y = y, s_pres.last_w = g_wide_w, s_pres.last_h = height;
  gl_dynres_after_present();
  return 1;
}

void gl_renderer_present_blank() {
  gl_rth_acquire("present_blank");
  if (!g_gl.ctx) return;
  gl_interp_reset();
  int win_w = 0, win_h = 0;
  window_size(&win_w, &win_h);
  begin_window(win_w, win_h, nullptr);
  pres_record(GL_PRESENT_BLANK, 0, 0, 0, 0, GlRect{0, 0, win_w, win_h});
  const int hold[6] = {};
  finish_present(GL_PRESENT_BLANK, hold);
}

void gl_renderer_invalidate_present() {
  gl_coherence_present_dirty_all();
  s_pres.last_path = -1;
  s_pres.force_remaining = FORCE_AFTER_INVALIDATE;
  s_pres.hold_kind = HOLD_NONE;
  gl_interp_reset();
  gl_fg_forget();  // a loaded state's frames are not the recorded ones
}

// ---- Probes ----

void gl_renderer_present_probe_reset() { s_pres.probe_skip = s_pres.probe_swap = s_pres.probe_dirty_marks = 0; }

void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks, int *forced) {
  if (skips) *skips = s_pres.probe_skip, s_pres.probe_skip = 0;
  if (swaps) *swaps = s_pres.probe_swap, s_pres.probe_swap = 0;
  if (dirty_marks) *dirty_marks = s_pres.probe_dirty_marks, s_pres.probe_dirty_marks = 0;
  if (forced) *forced = s_pres.force_remaining;
}

uint64_t gl_renderer_present_hold_copies() { return s_pres.hold_copies; }

int gl_renderer_present_rect_dirty(int x, int y, int width, int height) {
  return g_gl.raster_ok && gl_coherence_present_dirty_any(x, y, x + width - 1, y + height - 1);
}

void gl_renderer_present_crop(int *dx, int *dy, int *w, int *h) {
  if (dx) *dx = s_pres.crop_dx;
  if (dy) *dy = s_pres.crop_dy;
  if (w) *w = s_pres.crop_w;
  if (h) *h = s_pres.crop_h;
}

// ---- Settings ----

int gl_renderer_set_fmv_chroma_smoothing(int on) { return s_pres.fmv_chroma = on != 0; }
int gl_renderer_fmv_chroma_smoothing() { return s_pres.fmv_chroma; }
uint64_t gl_renderer_fmv_chroma_frames() { return s_pres.fmv_chroma_frames; }

void gl_renderer_set_fmv_filter(int mode) {
  if (mode >= 0 && mode <= 3) s_pres.fmv_filter = mode;
}

void gl_renderer_note_present_depth24(int on) { s_pres.present_d24 = on != 0; }

// A setting that changes the picture: the next present is drawn even if VRAM did not
// change (a paused picture would otherwise keep its old look).
void gl_present_setting_changed() { s_pres.last_path = -1; }

int gl_renderer_set_display_aspect(int num, int den) {
  if (num <= 0 || den <= 0) num = 4, den = 3;
  if (num != s_pres.aspect_num || den != s_pres.aspect_den) gl_present_setting_changed();
  s_pres.aspect_num = num, s_pres.aspect_den = den;
  return s_pres.aspect_num;
}

void gl_renderer_set_scanlines(int on, float strength) {
  strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
  if ((on != 0) != (s_pres.scanline_on != 0) || strength != s_pres.scanline_strength) gl_present_setting_changed();
  s_pres.scanline_on = on != 0;
  s_pres.scanline_strength = strength;
}

int gl_renderer_get_scanlines(float *out_strength) {
  if (out_strength) *out_strength = s_pres.scanline_strength;
  return s_pres.scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
  if (!std::isfinite(gamma)) gamma = 1.0f;
  gamma = std::clamp(gamma, 0.5f, 3.0f);
  if (std::fabs(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
  if (gamma == s_pres.gamma) return;
  s_pres.gamma = gamma;
  gl_coherence_present_dirty_all();
  s_pres.last_path = -1;
  s_pres.force_remaining = FORCE_AFTER_GAMMA;
  s_pres.hold_kind = HOLD_NONE;
}

float gl_renderer_get_post_gamma() { return s_pres.gamma; }
int gl_renderer_has_bezel() { return g_gl.bezel_tex != 0; }

// ---- For the blended presents ----

GlRect gl_present_letterbox(int win_w, int win_h, int force_4_3) { return display_letterbox(win_w, win_h, force_4_3); }

void gl_present_begin(int win_w, int win_h, const GlRect &dst) {
  begin_window(win_w, win_h, &dst);
  present_bezel(win_w, win_h, dst);
}

void gl_present_record(int path, int sx, int sy, int sw, int sh, const GlRect &dst) {
  pres_record(path, sx, sy, sw, sh, dst);
  hold_capture_drawable();  // a held picture is the last one shown, without overlays
}
