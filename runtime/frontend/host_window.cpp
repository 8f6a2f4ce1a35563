// Host window and presentation set-up of a game session.
#include "runtime/frontend/host_window.h"

#include <algorithm>
#include <cstdio>

#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_steps.h"
#include "runtime/frontend/host_volume.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/frontend/vblank.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/log.h"

int32_t g_video_scale = 1;
int32_t g_video_aa = 1;
int32_t g_video_aspect_num = 4;
int32_t g_video_aspect_den = 3;
int32_t g_video_win_w = 0;
int32_t g_fullscreen = 0;
uint8_t g_gl_active = 0, g_vk_active = 0;

static SDL_Window *sdl_window = nullptr;
static SDL_Window *s_headless_gl_window = nullptr;  // the hidden OpenGL run's window
static PsxWindowFullscreen s_window_fullscreen;

SDL_Window *host_window() { return sdl_window; }

PsxWindowFullscreen *host_window_mode() { return &s_window_fullscreen; }

void host_window_destroy() {
  sw_present_release();
  host_step(HOST_STEP_PRESENTATION_RELEASE);
  if (sdl_window) {
    plat_sdl_destroy_window(sdl_window);
    host_step(HOST_STEP_WINDOW_DESTROY);
  }
  sdl_window = nullptr;
  plat_sdl_destroy_window(s_headless_gl_window);
  s_headless_gl_window = nullptr;
  s_window_fullscreen = PsxWindowFullscreen();
}

// SDL's own failures at set-up are reported in its bare form ("SDL_Init failed: ...").
static int sdl_failure(const char *what) {
  std::fprintf(stderr, "%s failed: %s\n", what, plat_sdl_get_error());
  std::fflush(stderr);
  return 0;
}

// The audio path: the device (windowed runs only) and its ring, the mid-frame pump and
// the SPU's output gate. Without a device the game runs silent.
static void start_audio(const HostSetup &setup, bool device) {
  HostAudioSetup audio;
  audio.open_device = device;
  audio.rate = setup.audio_rate;
  audio.buffer_ms = setup.audio_buffer_ms;
  host_audio_set_volume_source(host_volume_get);
  spu_set_output_gate(spu_output_suppressed);
  host_audio_start(audio);
}

static int open_window(const HostSetup &setup) {
  plat_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
  plat_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  plat_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1");
  plat_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0");
  plat_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", true);
  plat_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
  if (!plat_sdl_was_init(true) && !plat_sdl_init(true)) return sdl_failure("SDL_Init");
  // The input configuration and player 1's gamepad are set up here by their module.
  start_audio(setup, true);

  uint32_t flags = PLAT_WINDOW_RESIZABLE;
  if (g_hidden_window) {
    g_fullscreen = 0;
    flags |= PLAT_WINDOW_HIDDEN;
  }
  int width = g_video_win_w, height = 0;
  clamp_window_aspect(&width, &height, g_video_aspect_num, g_video_aspect_den);
  sdl_window = plat_sdl_create_window(setup.title.c_str(), width, height, flags);
  if (!sdl_window) return sdl_failure("SDL_CreateWindow");
  // The window icon (psx_apply_window_icon) is applied here once it is built.
  s_window_fullscreen = PsxWindowFullscreen();
  s_window_fullscreen.cursor_visible = plat_sdl_cursor_visible();
  if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, g_fullscreen) != 0) {
    std::fprintf(stderr, "Fullscreen setup failed: %s\n", plat_sdl_get_error());
    std::fflush(stderr);
  }
  refresh_host_display_cadence(1, 1);

  // The OpenGL presentation (renderer 1: its context on this window, the swap interval
  // and the post effects) is chosen here once it is built. Until then every window
  // presents in software, as a session whose context could not be created does.
  g_gl_active = 0;
  if (gr_backend() != GR_BACKEND_SOFTWARE) gr_set_backend(GR_BACKEND_SOFTWARE);
  latency_ring_set_backend("software");
  latency_ring_set_present_mode(present_effective_swap_interval());

  if (!sw_present_open_renderer(sdl_window, present_effective_swap_interval() != 0 ? 3 : 1))
    return sdl_failure("SDL_CreateRenderer");
  const int f = std::min(g_video_scale, 4);
  if (!ensure_sdl_pixel_buf_capacity((size_t)f * f * 640 * 576)) {
    std::fprintf(stderr, "failed to allocate %dx staging buffer\n", f);
    return 0;
  }
  if (ensure_sdl_present_texture(640 * g_video_scale, 576 * g_video_scale) != 0)
    return sdl_failure("SDL_CreateTexture");
  log_present_cadence();
  return 1;
}

// A hidden OpenGL run validates the OpenGL renderer without showing anything: a hidden
// 640 x 480 window with the renderer's context, and the OpenGL backend in use. A run
// that cannot have that refuses rather than falling back, since it would prove nothing.
static int open_hidden_gl() {
  if (!plat_sdl_was_init(false) && !plat_sdl_init(false)) {
    psx_log_err("hidden OpenGL SDL init failed: %s\n", plat_sdl_get_error());
    return 0;
  }
  configure_core_gl_context_attributes();
  s_headless_gl_window =
      plat_sdl_create_window("psxvarn hidden OpenGL validation", 640, 480, PLAT_WINDOW_OPENGL | PLAT_WINDOW_HIDDEN);
  if (!s_headless_gl_window) {
    psx_log_err("hidden OpenGL window failed: %s\n", plat_sdl_get_error());
    plat_sdl_quit();
    return 0;
  }
  gl_renderer_set_swap_interval(0);
  // The post effects (anti-aliasing, bloom, the post shader) are set here once built.
  g_gl_active = gl_renderer_init_context(s_headless_gl_window) != 0;
  if (g_gl_active) gr_set_backend(GR_BACKEND_OPENGL);
  if (g_gl_active && gr_backend() == GR_BACKEND_OPENGL &&
      (plat_sdl_window_flags(s_headless_gl_window) & PLAT_WINDOW_HIDDEN)) {
    g_video_scale = gr_scale();
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    psx_log("hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return 1;
  }
  psx_log_err("hidden OpenGL validation unavailable; refusing fallback\n");
  if (g_gl_active) {
    gl_renderer_shutdown();
    g_gl_active = 0;
  }
  gr_set_backend(GR_BACKEND_SOFTWARE);
  plat_sdl_destroy_window(s_headless_gl_window);
  s_headless_gl_window = nullptr;
  plat_sdl_quit();
  return 0;
}

int host_set_up(const HostSetup &setup) {
  if (g_video_scale < 1) g_video_scale = 1;
  if (g_headless) {
    start_audio(setup, false);
    if (!g_headless_opengl)
      psx_log("headless frontend enabled\n");
    else if (!open_hidden_gl())
      return 0;
  } else if (!open_window(setup)) {
    return 0;
  }
  gpu_set_vblank_callback(sdl_vblank_present);
  return 1;
}
