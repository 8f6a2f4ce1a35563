// The present thread's GL side: a second context sharing objects with the main one, the
// image slots the render thread draws finished frames into (framebuffer 0 is redirected to
// the current slot), the fenced hand-over of each frame, and the present that copies a
// slot to the window and swaps. Owns the shared context, the slot objects on both
// contexts, the main context's own surface while the thread runs and the wish for the
// thread.
#include <algorithm>
#include <cstdio>

#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/pt_pipeline.h"

enum { SLOTS = 4 };

static PlatGlContext s_pt_ctx = nullptr;
// While the present thread runs the window's surface is its own: EGL binds a surface in
// one thread at a time, so the main context (render thread, or the emulation thread after
// a hand-over) is current on a hidden surface of the same configuration instead. It only
// draws into the slots. Null when the host gave none; the main context then shares the
// window, as GLX allows.
static SDL_Window *s_pt_surface = nullptr;
static GLenum s_pt_format = GL_RGBA8;
static bool s_pt_on = false;
static int s_pt_want = 0, s_pt_slots = 3;
static PFNGLBINDFRAMEBUFFERPROC s_real_bind = nullptr;

// Render thread's context: the slots it draws into.
static GLuint s_pts_fbo[SLOTS], s_pts_tex[SLOTS], s_pts_rb[SLOTS];
static int s_pts_w[SLOTS], s_pts_h[SLOTS], s_pts_gen[SLOTS];
// Present context: framebuffers are not shared between contexts, textures are.
static GLuint s_ptp_fbo[SLOTS];
static int s_ptp_gen[SLOTS];
static int s_ptp_interval = -99;

void gl_renderer_set_present_thread(int want, int slots) {
  s_pt_want = want != 0;
  s_pt_slots = slots < 3 ? 2 : std::min(slots, 4);
}

int gl_renderer_present_thread_active() { return s_pt_on ? 1 : 0; }

static void window_pixels(int *w, int *h) {
  *w = *h = 0;
  g_gl.host->window_size_in_pixels(g_gl.win, w, h);
  *w = std::max(*w, 1), *h = std::max(*h, 1);
}

// The current slot's framebuffer at the window's size; 0 when there is none or it cannot
// be made complete.
static unsigned pt_target_fbo() {
  const int slot = pt_current();
  if (slot < 0) return 0;
  int w, h;
  window_pixels(&w, &h);
  if (s_pts_fbo[slot] && s_pts_w[slot] == w && s_pts_h[slot] == h) return s_pts_fbo[slot];
  GLint tex = 0, rb = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
  if (s_pts_fbo[slot]) gl.DeleteFramebuffers(1, &s_pts_fbo[slot]);
  if (s_pts_rb[slot]) gl.DeleteRenderbuffers(1, &s_pts_rb[slot]);
  if (s_pts_tex[slot]) glDeleteTextures(1, &s_pts_tex[slot]);
  s_pts_tex[slot] = make_tex((GLint)s_pt_format, w, h, s_pt_format == GL_RGBA8 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE);
  gl.GenRenderbuffers(1, &s_pts_rb[slot]);
  gl.BindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[slot]);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  gl.GenFramebuffers(1, &s_pts_fbo[slot]);
  s_real_bind(GL_FRAMEBUFFER, s_pts_fbo[slot]);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[slot]);
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
  gl.BindRenderbuffer(GL_RENDERBUFFER, (GLuint)rb);
  s_pts_w[slot] = w, s_pts_h[slot] = h;
  s_pts_gen[slot]++;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::printf("psxvarn: present thread: slot FBO incomplete\n");
    return 0;
  }
  return s_pts_fbo[slot];
}

// Installed as the renderer's framebuffer binding while the present thread runs: the
// window's framebuffer is the current slot.
static void APIENTRY bind_fb_redirect(GLenum target, GLuint fb) {
  if (fb == 0 && s_pt_on) fb = pt_target_fbo();
  s_real_bind(target, fb);
}

// ---- Callbacks (present thread) ----

static int pt_cb_ctx(void *, int make_current) {
  if (make_current) {
    if (!g_gl.host->make_current(g_gl.win, s_pt_ctx)) return 0;
    s_ptp_interval = -99;
    return 1;
  }
  for (int i = 0; i < SLOTS; i++) {
    if (s_ptp_fbo[i]) gl.DeleteFramebuffers(1, &s_ptp_fbo[i]);
    s_ptp_fbo[i] = 0, s_ptp_gen[i] = 0;
  }
  glFinish();
  g_gl.host->make_current(g_gl.win, nullptr);
  return 1;
}

static uint64_t pt_cb_present(void *, int slot, uint64_t fence) {
  if (s_ptp_interval != g_gl.swap_interval) {
    s_ptp_interval = g_gl.swap_interval;
    if (!g_gl.host->set_swap_interval(s_ptp_interval) && s_ptp_interval < 0) g_gl.host->set_swap_interval(1);
  }
  if (fence) {
    gl.WaitSync((GLsync)fence, 0, GL_TIMEOUT_IGNORED);
    gl.DeleteSync((GLsync)fence);
  }
  if (!s_ptp_fbo[slot]) gl.GenFramebuffers(1, &s_ptp_fbo[slot]);
  s_real_bind(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
  if (s_ptp_gen[slot] != s_pts_gen[slot]) {
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
    s_ptp_gen[slot] = s_pts_gen[slot];
  }
  s_real_bind(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  int w, h;
  window_pixels(&w, &h);
  const int sw = s_pts_w[slot], sh = s_pts_h[slot];
  if (sw == w && sh == h) {
    gl.BlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.BlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  const GLsync back = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  const bool ok = g_gl.host->swap_window(g_gl.win);
  gl_host_telemetry_present(ok);
  return (uint64_t)(uintptr_t)back;
}

static void pt_cb_dispose(void *, uint64_t fence) {
  if (fence) gl.DeleteSync((GLsync)fence);
}

// ---- Producer side (render thread) ----

int gl_present_thread_swap() {
  if (!s_pt_on) return 0;
  if (!pt_target_fbo()) {  // the slot cannot be drawn: swaps go back to this thread
    gl_present_thread_end();
    return 0;
  }
  const GLsync fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  uint64_t prev = 0;
  pt_submit((uint64_t)(uintptr_t)fence, &prev, nullptr);
  if (prev) {
    gl.WaitSync((GLsync)prev, 0, GL_TIMEOUT_IGNORED);
    gl.DeleteSync((GLsync)prev);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);  // the redirect binds the new slot
  return 1;
}

// ---- Start and teardown (main context current) ----

static void forget_slots() {
  for (int i = 0; i < SLOTS; i++) {
    if (s_pts_fbo[i]) gl.DeleteFramebuffers(1, &s_pts_fbo[i]);
    if (s_pts_rb[i]) gl.DeleteRenderbuffers(1, &s_pts_rb[i]);
    if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = s_pts_gen[i] = 0;
  }
}

static GLenum choose_format() {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_drain_errors();
  auto query = (PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC)g_gl.host->get_proc_address(
      "glGetFramebufferAttachmentParameteriv");
  GLint alpha = 8;
  if (query) query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
  return alpha > 0 || glGetError() != GL_NO_ERROR ? GL_RGBA8 : GL_RGB8;
}

// Windows belong to the thread that made them: a present thread ended on the render
// thread leaves its surface to the mode's stop.
static void free_surface() {
  if (!s_pt_surface || rt_on_render_thread()) return;
  if (g_gl.host->destroy_window) g_gl.host->destroy_window(s_pt_surface);
  s_pt_surface = nullptr;
}

static void back_to_main() { g_gl.host->make_current(g_gl.win, g_gl.ctx); }

SDL_Window *gl_main_surface() { return s_pt_on && s_pt_surface ? s_pt_surface : g_gl.win; }

// Moves the main context off the window onto a hidden surface of its own, so the present
// thread can take the window; stays on the window when the host has no such surface.
static void main_off_window() {
  if (g_gl.host->create_hidden_window) s_pt_surface = g_gl.host->create_hidden_window("psxvarn", 1, 1);
  if (s_pt_surface && g_gl.host->make_current(s_pt_surface, g_gl.ctx)) return;
  free_surface();
  back_to_main();
}

void gl_present_thread_begin() {
  if (!s_pt_want || s_pt_on || !g_gl.win || !g_gl.ctx) return;
  if (!gl.FenceSync || !gl.WaitSync || !gl.DeleteSync) {
    std::printf("psxvarn: present thread: no sync objects; swaps stay on the render thread\n");
    return;
  }
  s_pt_format = choose_format();
  s_pt_ctx = g_gl.host->create_shared_context ? g_gl.host->create_shared_context(g_gl.win) : nullptr;
  if (!s_pt_ctx) {
    std::printf("psxvarn: present thread: shared context failed (%s); swaps stay on the render thread\n",
                g_gl.host->get_error());
    back_to_main();
    return;
  }
  g_gl.host->make_current(g_gl.win, nullptr);  // the present context leaves this thread
  main_off_window();
  forget_slots();
  s_real_bind = gl.BindFramebuffer;
  const PtConfig cfg = {s_pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
  if (!pt_start(&cfg)) {
    std::printf("psxvarn: present thread: start failed; swaps stay on the render thread\n");
    g_gl.host->destroy_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    back_to_main();
    free_surface();
    return;
  }
  s_pt_on = true;
  // A slot that cannot be made complete would show black forever: that is a failed start.
  if (!pt_target_fbo()) {
    std::printf("psxvarn: present thread: start failed; swaps stay on the render thread\n");
    gl_present_thread_end();
    return;
  }
  s_real_bind(GL_FRAMEBUFFER, 0);
  gl.BindFramebuffer = bind_fb_redirect;
  std::printf("psxvarn: present thread on (%d slots)\n", s_pt_slots);
}

void gl_present_thread_end() {
  if (s_pt_on) {
    glFlush();
    pt_stop();
    s_pt_on = false;
    if (gl.BindFramebuffer == bind_fb_redirect) gl.BindFramebuffer = s_real_bind;
    forget_slots();
    g_gl.host->destroy_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    back_to_main();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  free_surface();
}

int gl_renderer_present_thread_json(char *buf, size_t size) {
  PtStats s;
  pt_get_stats(&s);
  return std::snprintf(buf, size,
                       "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%"
                       "llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
                       s_pt_on ? 1 : 0, s.slots, (unsigned long long)s.submits, (unsigned long long)s.presents,
                       (unsigned long long)s.waits, (double)s.wait_ns / 1e6,
                       s.presents ? (double)s.swap_ns / (double)s.presents / 1e6 : 0.0, (double)s.swap_ns_max / 1e6,
                       s.queued_high);
}
