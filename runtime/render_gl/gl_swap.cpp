// The end of every present of the OpenGL renderer: the host's overlay images drawn over
// the finished picture in a fixed order, present screenshots (single shots and bursts)
// written as new PNG files into the folder the host names or the screenshots folder,
// then the window swap. Owns the host's hook record, the overlay texture, the shot state
// and the swap count.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_openxr.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/support/log.h"
#include "runtime/support/png.h"
#include "runtime/support/psx_switch.h"

enum { SHOT_NAME_MAX = 512, BURST_MAX = 240 };

static GlHostHooks s_host = {};
static std::string s_shot_dir;

static GLuint s_osd_tex = 0;
static int s_osd_tw = 0, s_osd_th = 0;
static uint64_t s_swaps_total = 0;

// A burst of shots: one request captures this many consecutive presents.
struct ShotBurst {
  int count = 0;  // captured so far; 0 = none running
  int length = 0;
  int w = 0, h = 0;
  std::string folder, base;                  // the request's target: the names extend its base
  std::vector<std::vector<uint8_t>> images;  // RGB rows bottom-up as read
  std::string kinds;                         // per image: 'g' generated, 'r' real
};
static ShotBurst s_burst;

void gl_renderer_set_host_hooks(const GlHostHooks *hooks) { s_host = hooks ? *hooks : GlHostHooks{}; }

void gl_renderer_set_screenshot_dir(const char *dir) { s_shot_dir = dir ? dir : ""; }
const char *gl_renderer_screenshot_dir() { return s_shot_dir.c_str(); }

// A recorded present carries the overlays of its moment; the render thread draws those.
static thread_local const GlOverlaySet *t_overlay_snapshot = nullptr;

void gl_overlays_use_snapshot(const GlOverlaySet *set) { t_overlay_snapshot = set; }

const GlOverlaySet *gl_overlays_snapshot() { return t_overlay_snapshot; }

void gl_overlays_gather(GlOverlaySet *out) {
  *out = GlOverlaySet{};
  int (*const getters[4])(const uint32_t **, int *, int *) = {s_host.osd_image, s_host.volume_image,
                                                              s_host.rewind_image, s_host.menu_image};
  for (int i = 0; i < 4; i++) {
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (getters[i] && getters[i](&px, &w, &h) && px && w > 0 && h > 0) out->px[i] = px, out->w[i] = w, out->h[i] = h;
  }
  out->slide = s_host.rewind_slide ? s_host.rewind_slide() : 1.0f;
  out->needs_present = s_host.osd_needs_present ? s_host.osd_needs_present() : 0;
}

int gl_host_osd_needs_present() {
  if (t_overlay_snapshot) return t_overlay_snapshot->needs_present;
  return s_host.osd_needs_present ? s_host.osd_needs_present() : 0;
}

void gl_host_osd_present_done() {
  if (s_host.osd_present_done) s_host.osd_present_done();
}

void gl_host_telemetry_present(int ok) {
  if (s_host.telemetry_present) s_host.telemetry_present(ok);
}
int gl_host_vsync_owns_cadence() { return s_host.vsync_owns_cadence ? s_host.vsync_owns_cadence() : 0; }

void gl_host_telemetry_compose(int kind, int scale, int src_w, int src_h, int win_w, int win_h, int dst_w, int dst_h) {
  if (s_host.telemetry_compose) s_host.telemetry_compose(kind, scale, src_w, src_h, win_w, win_h, dst_w, dst_h);
}

uint64_t gl_renderer_swaps_total() { return s_swaps_total; }

void gl_swap_forget() {
  if (s_osd_tex && g_gl.ctx) glDeleteTextures(1, &s_osd_tex);
  s_osd_tex = 0;
  s_osd_tw = s_osd_th = 0;
  s_burst = ShotBurst{};
}

// ---- Overlays ----

void gl_draw_osd_image(const uint32_t *pixels, int img_w, int img_h, int dst_w, int dst_h, int x, int y, int win_w,
                       int win_h) {
  if (win_w <= 0 || win_h <= 0 || img_w <= 0 || img_h <= 0 || dst_w <= 0 || dst_h <= 0 || !pixels ||
      !g_gl.prog.present.id)
    return;
  const int w = x + dst_w > win_w ? win_w - x : dst_w;
  const int h = y + dst_h > win_h ? win_h - y : dst_h;
  if (w <= 0 || h <= 0) return;
  gl.ActiveTexture(GL_TEXTURE0);
  if (!s_osd_tex) {
    s_osd_tex = make_tex(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    s_osd_tw = s_osd_th = 0;
  }
  glBindTexture(GL_TEXTURE_2D, s_osd_tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (img_w == s_osd_tw && img_h == s_osd_th) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img_w, img_h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img_w, img_h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    s_osd_tw = img_w, s_osd_th = img_h;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // A clipped image is squeezed into the part of the window left to it.
  glViewport(x, win_h - y - h, w, h);
  const GlPresentProgram &p = gl_present_program(true);
  gl.UseProgram(p.id);
  gl.Uniform1i(p.tex, 0);
  gl.Uniform1f(p.gamma, 1.0f);
  gl.Uniform1i(p.sharp, 0);
  gl.Uniform1i(p.chroma, 0);
  gl.Uniform1i(p.scanline, 0);
  gl.Uniform1i(p.expand5, 0);
  gl.Uniform4f(p.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
  gl.Uniform4f(p.viewport, (float)x, (float)(win_h - y - h), (float)w, (float)h);
  gl.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

GlOverlayLayout gl_overlay_layout(int win_h) {
  const int n = std::clamp(win_h / 480, 1, 8);
  return {n, 8 * n};
}

static void draw_overlays(int win_w, int win_h) {
  const GlOverlayLayout lay = gl_overlay_layout(win_h);
  GlOverlaySet now;
  if (!t_overlay_snapshot) gl_overlays_gather(&now);
  const GlOverlaySet &o = t_overlay_snapshot ? *t_overlay_snapshot : now;
  enum { OSD, VOLUME, REWIND, MENU };
  if (o.px[OSD])
    gl_draw_osd_image(o.px[OSD], o.w[OSD], o.h[OSD], lay.scale * o.w[OSD], lay.scale * o.h[OSD], lay.margin, lay.margin,
                      win_w, win_h);
  if (o.px[VOLUME]) {
    const int dw = lay.scale * o.w[VOLUME], dh = lay.scale * o.h[VOLUME];
    const int x = win_w - dw - lay.margin > 0 ? win_w - dw - lay.margin : lay.margin;
    const int y = dh < win_h ? (win_h - dh) / 2 : lay.margin;
    gl_draw_osd_image(o.px[VOLUME], o.w[VOLUME], o.h[VOLUME], dw, dh, x, y, win_w, win_h);
  }
  if (o.px[REWIND]) {
    const int h = o.h[REWIND];
    const int strip_h = (int64_t)h * win_h >= 3840 ? (int)((int64_t)h * win_h / 480) : h;
    const int top = win_h - (int)(o.slide * (float)strip_h + 0.5f);
    gl_draw_osd_image(o.px[REWIND], o.w[REWIND], h, win_w, strip_h, 0, top, win_w, win_h);
  }
  if (o.px[MENU]) gl_draw_osd_image(o.px[MENU], o.w[MENU], o.h[MENU], win_w, win_h, 0, 0, win_w, win_h);
  if (s_host.overlay_draw && win_w > 0 && win_h > 0) s_host.overlay_draw(win_w, win_h);
}

// ---- Present shots ----

// The back buffer as RGB bytes, rows bottom-up; empty when memory ran out.
static std::vector<uint8_t> read_back_buffer(int w, int h) {
  std::vector<uint8_t> rgb;
  try {
    rgb.resize((size_t)w * h * 3);
  } catch (const std::bad_alloc &) {
    return {};
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return rgb;
}

// A present shot's target: the folder the host named, else the screenshots folder.
struct ShotTarget {
  std::string folder, name;
};

// Writes bottom-up RGB rows as a new PNG file.
static bool write_shot(const ShotTarget &t, const std::vector<uint8_t> &bottom_up, int w, int h) {
  std::vector<uint8_t> top_down(bottom_up.size());
  const size_t row = (size_t)w * 3;
  for (int y = 0; y < h; y++) std::memcpy(&top_down[(size_t)y * row], &bottom_up[(size_t)(h - 1 - y) * row], row);
  std::string err;
  if (!png_save_shot(t.folder.empty() ? s_shot_dir : t.folder, t.name, top_down.data(), (uint32_t)w, (uint32_t)h,
                     &err)) {
    psx_log_err("psxvarn: present shot %s: %s\n", t.name.c_str(), err.c_str());
    return false;
  }
  return true;
}

static void shot_done(int ok) {
  if (s_host.shot_done) s_host.shot_done(ok);
}

static bool take_request(ShotTarget *t) {
  char folder[SHOT_NAME_MAX] = "", name[SHOT_NAME_MAX] = "";
  if (!s_host.shot_take || !s_host.shot_take(folder, SHOT_NAME_MAX, name, SHOT_NAME_MAX)) return false;
  folder[SHOT_NAME_MAX - 1] = name[SHOT_NAME_MAX - 1] = 0;
  *t = {folder, name};
  return true;
}

// Writes the burst's images as "<base>_<i>_r_f0.png" and ends it.
static void burst_write() {
  bool ok = s_burst.count == s_burst.length;
  for (int i = 0; i < s_burst.count; i++) {
    char name[600];
    std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst.base.c_str(), i, s_burst.kinds[(size_t)i],
                  0ull);
    ok = write_shot({s_burst.folder, name}, s_burst.images[(size_t)i], s_burst.w, s_burst.h) && ok;
  }
  s_burst = ShotBurst{};
  shot_done(ok);
}

static void present_shots(int win_w, int win_h) {
  if (s_burst.count == 0) {
    const int64_t burst = psx_switch_int(PSX_SW_PRESENT_SHOT_BURST);
    // A single shot asked to show a generated frame waits for one (a burst takes what
    // comes, each tagged with its kind).
    if (burst <= 0 && psx_switch_on(PSX_SW_PRESENT_SHOT_GENERATED) && !gl_fg_presenting()) return;
    ShotTarget target;
    if (!take_request(&target)) return;
    if (win_w <= 0 || win_h <= 0) {
      shot_done(0);
      return;
    }
    std::vector<uint8_t> rgb = read_back_buffer(win_w, win_h);
    if (rgb.empty()) {
      shot_done(0);
      return;
    }
    if (burst <= 0) {
      shot_done(write_shot(target, rgb, win_w, win_h));
      return;
    }
    s_burst.length = (int)std::min<int64_t>(burst, BURST_MAX);
    s_burst.w = win_w, s_burst.h = win_h;
    s_burst.folder = target.folder;
    s_burst.base = target.name;
    s_burst.images.push_back(std::move(rgb));
    s_burst.kinds.push_back(gl_fg_presenting() ? 'g' : 'r');
    s_burst.count = 1;
  } else {
    std::vector<uint8_t> rgb;
    if (win_w == s_burst.w && win_h == s_burst.h) rgb = read_back_buffer(win_w, win_h);
    if (rgb.empty()) {  // resized or out of memory: the burst ends with what it holds
      burst_write();
      return;
    }
    s_burst.images.push_back(std::move(rgb));
    s_burst.kinds.push_back(gl_fg_presenting() ? 'g' : 'r');
    s_burst.count++;
  }
  if (s_burst.count >= s_burst.length) burst_write();
}

// ---- Swap ----

void gl_swap_now() {
  s_swaps_total++;
  const uint64_t t0 = plat_monotonic_ns();
  if (!gl_present_thread_swap()) {  // else the present thread swaps and reports
    const bool ok = g_gl.host && g_gl.host->swap_window(g_gl.win);
    gl_host_telemetry_present(ok);
  }
  // A swap waits on the display, which is not the render thread's frame work.
  if (rt_on_render_thread()) gl_rth_cost_note_swap(plat_monotonic_ns() - t0);
}

void gl_swap_with_osd() {
  int win_w = 0, win_h = 0;
  if (g_gl.ctx && g_gl.win) g_gl.host->window_size_in_pixels(g_gl.win, &win_w, &win_h);
  if (g_gl.ctx && g_gl.prog.present.id && win_w > 0 && win_h > 0) draw_overlays(win_w, win_h);
  if (!t_overlay_snapshot) gl_host_osd_present_done();  // a recorded present said so when recorded
  present_shots(win_w, win_h);
  gl_openxr_native_frame(win_w, win_h);
  if (gl_fg_hold_swap()) return;  // a real frame after its in-between picture, shown when due
  gl_swap_now();
}
