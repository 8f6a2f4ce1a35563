// Render-thread mode of the OpenGL renderer: when it may run, start and stop, the
// hand-over by which an operation that needs GL at once takes the context from the render
// thread, the guest-frame boundary that gives it back, the ring's context callback, the
// recorded presents and the diagnostics. Owns the public and private VRAM copies: while
// the render thread owns the context, the rasteriser and the renderer's CPU copy use the
// private one, so the emulation thread's picture of VRAM never changes under it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"

enum : uint64_t { VRAM_BYTES = 1024 * 512 * 2, RING_BYTES = 32u << 20 };

static struct {
  bool on = false;
  uint16_t *pub = nullptr, *priv = nullptr;
  std::atomic<uint64_t> presents{0}, presents_stale{0};
  bool last_skipped = false;  // render thread
} M;

int gl_renderer_render_thread_active() { return M.on ? 1 : 0; }

// Conditions under which the render thread may own the context, in the order checked.
static bool eligible(bool starting) {
  if (!g_gl.ctx || !g_gl.raster_ok) return false;
  if (starting && !g_gld.vram) return false;
  if (gl_depth24_skip_upload() || gl_renderer_cpu_auth_dual()) return false;
  if (gl_hd_native_authority() && gl_rth_upload_open()) return false;
  if (gpu_display_is_depth24()) return false;
  // Temporal blending paces its presents on the thread that presents the frame.
  if (gl_interp_enabled()) return false;
  return gr_backend() == GR_BACKEND_OPENGL;
}

static void bind_vram(uint16_t *vram) {
  g_gld.vram = vram;
  sw_renderer_rebind_vram(vram);
  const GpuContentHooks &content = gpu_content_hooks();
  if (content.hd_bind_vram) content.hd_bind_vram(vram);
}

void gl_rth_set_public_vram(uint16_t *vram) {
  if (M.on) M.pub = vram;
}

void gl_rth_ctx(void *, int make_current) {
  if (make_current) {
    g_gl.host->make_current(gl_main_surface(), g_gl.ctx);
    return;
  }
  if (rt_on_render_thread()) {
    gl_fg_release_held(1);  // the caller's pictures come after it
    gl_rth_cost_taint();
  }
  glFlush();
  g_gl.host->make_current(g_gl.win, nullptr);
}

int gl_renderer_render_thread_start(int frames_ahead) {
  if (M.on) return 1;
  if (!eligible(true)) return 0;
  uint16_t *priv = (uint16_t *)std::malloc(VRAM_BYTES);
  if (!priv) return 0;
  gl_flush_batches(GL_SITE_SETTINGS);
  flush_cpu_upload();
  std::memcpy(priv, g_gld.vram, VRAM_BYTES);
  M.pub = g_gld.vram;
  M.priv = priv;
  M.last_skipped = false;
  gl_fg_forget();  // frame generation's history starts over on the render thread
  gl_rth_mirrors_refresh();
  bind_vram(priv);
  M.on = true;
  gl_present_thread_begin();
  const RtConfig cfg = {RING_BYTES, std::clamp(frames_ahead, 1, 8), gl_rth_exec, gl_rth_ctx, nullptr, gl_fg_tick};
  if (!rt_start(&cfg)) {
    gl_present_thread_end();
    M.on = false;
    bind_vram(M.pub);
    std::free(M.priv);
    M.priv = nullptr;
    return 0;
  }
  gr_refresh_backend();
  return 1;
}

void gl_renderer_render_thread_stop() {
  if (!M.on) return;
  const bool held = rt_held() != 0;
  rt_stop();  // runs everything recorded first unless held
  gl_rth_cost_stop();
  gl_present_thread_end();
  // The render thread's CPU copy holds what it drew; a held context copied it already.
  if (!held) std::memcpy(M.pub, M.priv, VRAM_BYTES);
  M.on = false;
  bind_vram(M.pub);
  std::free(M.priv);
  M.priv = nullptr;
  gr_refresh_backend();
}

void gl_rth_acquire(const char *reason) {
  if (!M.on || rt_on_render_thread() || rt_held()) return;
  rt_acquire(reason);
  // The ring is drained and the render thread parked: its copy is complete. Every change
  // it made (uploads as well as drawing) is taken over, so reads see the whole picture.
  std::memcpy(M.pub, M.priv, VRAM_BYTES);
  bind_vram(M.pub);
}

void gl_renderer_render_thread_sync(const char *reason) { gl_rth_acquire(reason); }

int gl_rth_mode_recording() { return M.on && !rt_on_render_thread() && !rt_held(); }

int rth_record_mode() {
  if (!gl_rth_mode_recording()) return 0;
  if (gpu_display_is_depth24()) {
    gl_rth_acquire("depth24");
    return 0;
  }
  gl_rth_wide_state_note();
  return 1;
}

void gl_renderer_render_thread_frame_boundary() {
  if (!M.on) return;
  gl_fg_frame_boundary();
  if (rt_held()) {
    if (eligible(false)) {
      std::memcpy(M.priv, M.pub, VRAM_BYTES);
      bind_vram(M.priv);
      gl_rth_mirrors_refresh();
      rt_release();
    }
  } else if (!eligible(false)) {
    gl_rth_acquire("ineligible");
  }
  if (!rt_held() && gl_rth_cost_wanted()) {
    if (void *p = rt_cmd_begin(RTH_OP_FRAME_END, 0, 4)) {
      std::memset(p, 0, 4);
      rt_cmd_commit();
    }
  }
  rt_frame_end();
}

// ---- Presents ----

enum { PRESENT_HEADER = 80, PRESENT_ARGS = 8 };

struct PresentHeader {
  uint32_t needs_present, image_flags;
  int32_t w[4], h[4];
  float slide;
  int32_t args[PRESENT_ARGS];
  uint32_t arg_count;
};
static_assert(sizeof(PresentHeader) == PRESENT_HEADER, "present payload header");

int gl_rth_record_present(uint16_t opcode, int words, const int32_t *args) {
  GlOverlaySet o;
  gl_overlays_gather(&o);
  PresentHeader hd = {};
  hd.needs_present = (uint32_t)o.needs_present;
  uint64_t bytes = PRESENT_HEADER;
  for (int i = 0; i < 4; i++) {
    if (!o.px[i]) continue;
    hd.image_flags |= 1u << i;
    hd.w[i] = o.w[i], hd.h[i] = o.h[i];
    bytes += 4ull * (uint64_t)o.w[i] * (uint64_t)o.h[i];
  }
  hd.slide = o.slide;
  words = std::clamp(words, 0, (int)PRESENT_ARGS);
  std::copy(args, args + words, hd.args);
  hd.arg_count = (uint32_t)words;
  uint8_t *p = bytes <= UINT32_MAX ? (uint8_t *)rt_cmd_begin(opcode, 0, (uint32_t)bytes) : nullptr;
  if (!p) return 0;
  std::memcpy(p, &hd, sizeof hd);
  p += sizeof hd;
  for (int i = 0; i < 4; i++) {
    if (!o.px[i]) continue;
    const size_t n = 4 * (size_t)o.w[i] * (size_t)o.h[i];
    std::memcpy(p, o.px[i], n);
    p += n;
  }
  rt_cmd_commit();
  gl_host_osd_present_done();
  M.presents.fetch_add(1);
  return 1;
}

int gl_rth_defer_present(uint16_t opcode, int words, const int32_t *args) {
  if (!rth_record_mode()) return 0;
  if (gl_rth_record_present(opcode, words, args)) return 1;
  gl_rth_acquire("present_oversize");
  return 0;
}

void gl_rth_exec_present(const RtCmd *cmd, const void *payload) {
  gl_fg_release_held(1);  // a real frame still held is shown before anything newer
  // Under back-pressure (two more frames queued behind this one) every second present is
  // dropped, so the render thread catches up without freezing the picture.
  if (rt_frames_ahead() >= 2 && !M.last_skipped) {
    M.presents_stale.fetch_add(1);
    M.last_skipped = true;
    return;
  }
  M.last_skipped = false;
  PresentHeader hd;
  std::memcpy(&hd, payload, sizeof hd);
  GlOverlaySet o = {};
  const uint8_t *px = (const uint8_t *)payload + sizeof hd;
  for (int i = 0; i < 4; i++) {
    if (!(hd.image_flags & (1u << i))) continue;
    o.px[i] = (const uint32_t *)px;
    o.w[i] = hd.w[i], o.h[i] = hd.h[i];
    px += 4 * (size_t)hd.w[i] * (size_t)hd.h[i];
  }
  o.slide = hd.slide;
  o.needs_present = (int)hd.needs_present;
  gl_overlays_use_snapshot(&o);
  if (cmd->opcode == RTH_OP_PRESENT_VRAM)
    gl_renderer_present_vram(hd.args[0], hd.args[1], hd.args[2], hd.args[3], hd.args[4], hd.args[5]);
  else
    gl_renderer_present_wide_fbo(hd.args[0], hd.args[1], hd.args[2], hd.args[3]);
  gl_overlays_use_snapshot(nullptr);
}

// ---- Diagnostics ----

int gl_renderer_render_thread_json(char *buf, size_t size) {
  RtStats s;
  rt_get_stats(&s);
  size_t used = 0;
  int total = 0;
  auto put = [&](int n) {
    if (n < 0) return;
    total += n;
    used = std::min(size, used + (size_t)n);
  };
  auto room = [&] { return used < size; };
  put(std::snprintf(buf, size,
                    "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%"
                    "llu,\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,"
                    "\"releases\":%llu,\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_"
                    "full_waits\":%llu,\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_"
                    "idle_ms\":%.3f,\"ring_high_water\":%llu,\"recent_acquires\":[",
                    M.on ? 1 : 0, s.held, s.max_frames, (unsigned long long)s.records, (unsigned long long)s.bytes,
                    (unsigned long long)s.frames_produced, (unsigned long long)s.frames_consumed,
                    (unsigned long long)M.presents.load(), (unsigned long long)M.presents_stale.load(),
                    (unsigned long long)s.acquires, (unsigned long long)s.releases, (unsigned long long)s.oversize,
                    (unsigned long long)s.frame_waits, (double)s.frame_wait_ns / 1e6, (unsigned long long)s.full_waits,
                    (double)s.full_wait_ns / 1e6, (double)s.acquire_wait_ns / 1e6, (double)s.busy_ns / 1e6,
                    (double)s.idle_ns / 1e6, (unsigned long long)s.high_water));
  RtAcquireEvent ev[16];
  const int n = rt_acquire_events(ev, 16);
  for (int i = 0; i < n && room(); i++)
    put(std::snprintf(buf + used, size - used, "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "",
                      (unsigned long long)ev[i].frame, (double)ev[i].wait_ns / 1000.0, ev[i].reason));
  if (room()) put(std::snprintf(buf + used, size - used, "],"));
  if (room()) put(gl_renderer_present_thread_json(buf + used, size - used));
  return total;
}
