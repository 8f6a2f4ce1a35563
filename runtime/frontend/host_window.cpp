// Host window and presentation set-up of a game session.
#include "runtime/frontend/host_window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/audio/host_audio.h"
#include "runtime/audio/spu.h"
#include "runtime/config/host_keymap.h"
#include "runtime/config/input_config.h"
#include "runtime/content/texture_image.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_steps.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/relaunch.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/frontend/vblank.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/log.h"

static struct {
  int32_t video_scale = 1;
  int32_t video_aa = 1;
  int32_t video_aspect_num = 4;
  int32_t video_aspect_den = 3;
  int32_t video_win_w = 0;
  int32_t fullscreen = 0;
  uint8_t gl_active = 0;
  uint8_t vk_active = 0;
} s_host_window;

int32_t host_window_video_scale() { return s_host_window.video_scale; }
void host_window_set_video_scale(int32_t v) { s_host_window.video_scale = v; }
int32_t host_window_video_aa() { return s_host_window.video_aa; }
void host_window_set_video_aa(int32_t v) { s_host_window.video_aa = v; }
int32_t host_window_video_aspect_num() { return s_host_window.video_aspect_num; }
void host_window_set_video_aspect_num(int32_t v) { s_host_window.video_aspect_num = v; }
int32_t host_window_video_aspect_den() { return s_host_window.video_aspect_den; }
void host_window_set_video_aspect_den(int32_t v) { s_host_window.video_aspect_den = v; }
void host_window_set_video_win_w(int32_t v) { s_host_window.video_win_w = v; }
int32_t host_window_fullscreen() { return s_host_window.fullscreen; }
void host_window_set_fullscreen(int32_t v) { s_host_window.fullscreen = v; }
uint8_t host_window_gl_active() { return s_host_window.gl_active; }
void host_window_set_gl_active(uint8_t v) { s_host_window.gl_active = v; }
uint8_t host_window_vk_active() { return s_host_window.vk_active; }

static SDL_Window *sdl_window = nullptr;  // the software presentation's window
static PsxWindowFullscreen s_window_fullscreen;
static bool s_window_icon = false;  // the program's icon was set on the game window

bool host_window_has_icon() { return s_window_icon; }

// With the OpenGL renderer drawing, its window (opened with the session's machine, before
// the GPU's reset) is the game window.
SDL_Window *host_window() { return sdl_window ? sdl_window : launch_headless() ? nullptr : present_window(); }

PsxWindowFullscreen *host_window_mode() { return &s_window_fullscreen; }

void host_window_destroy() {
  sw_present_release();
  host_step(HOST_STEP_PRESENTATION_RELEASE);
  if (sdl_window) {
    plat_sdl_destroy_window(sdl_window);
    host_step(HOST_STEP_WINDOW_DESTROY);
  }
  sdl_window = nullptr;
  s_window_icon = false;
  present_close();
  s_host_window.gl_active = 0;
  s_window_fullscreen = PsxWindowFullscreen();
}

// SDL's own failures at set-up are reported in its bare form ("SDL_Init failed: ...").
static int sdl_failure(const char *what) {
  std::fprintf(stderr, "%s failed: %s\n", what, plat_sdl_get_error());
  std::fflush(stderr);
  return 0;
}

// The input maps, keyboard binds and hotkeys from the program's folder, then player 1's
// gamepad.
static std::string s_config_dir;  // where input.ini and keybinds.ini were read from

void host_reload_bindings() {
  if (s_config_dir.empty()) return;
  input_config_load((s_config_dir + "/").c_str());
  player_input_refresh_devices();
}

static void set_up_input(const HostSetup &setup) {
  if (!plat_sdl_gamepad_init()) std::fprintf(stderr, "gamepads unavailable: %s\n", plat_sdl_get_error());
  s_config_dir = setup.config_dir;
  if (!setup.config_dir.empty()) {
    input_config_load((setup.config_dir + "/").c_str());
    host_keymap_load(host_keymap_config_path(setup.config_dir).c_str());
  }
  if (setup.deadzone >= 0) input_config_set_deadzone(setup.deadzone);
  player_input_refresh_devices();
}

// The audio path: the device (windowed runs only) and its ring, the mid-frame pump and
// the SPU's output gate. Without a device the game runs silent.
static void start_audio(const HostSetup &setup, bool device) {
  HostAudioSetup audio;
  audio.open_device = device;
  audio.rate = setup.audio_rate;
  audio.buffer_ms = setup.audio_buffer_ms;
  host_audio_set_volume_source(host_volume_get);
  spu_set_output_gate(load_accel_spu_output_suppressed);
  host_audio_start(audio);
}

// The bezel artwork a mod chose, around the OpenGL picture (a path relative to the
// program's folder).
static void load_bezel(const HostSetup &setup) {
  if (settings_entry_bezel_path().empty()) return;
  std::filesystem::path path(settings_entry_bezel_path());
  if (path.is_relative() && !setup.config_dir.empty()) path = std::filesystem::path(setup.config_dir) / path;
  DecodedTextureImage bezel;
  std::string err;
  if (texture_image_load_file(path.string(), 64u << 20, bezel, err) &&
      gl_renderer_set_bezel(bezel.pixels.data(), (int)bezel.width, (int)bezel.height))
    psx_log("bezel artwork %ux%u from %s\n", bezel.width, bezel.height, path.c_str());
  else
    psx_log("bezel artwork not loaded: %s\n", path.c_str());
}

// The OpenGL renderer's window as the game window: its title and mode; the renderer
// presents and swaps.
static int use_gl_window(const HostSetup &setup) {
  SDL_Window *window = present_window();
  plat_sdl_set_window_title(window, setup.title.c_str());
  // The renderer made its window before the session's size was known: it takes the width
  // the settings ask for and the height of the session's aspect, as a software window does.
  int width = s_host_window.video_win_w, height = 0;
  plat_sdl_window_clamp_aspect(&width, &height, s_host_window.video_aspect_num, s_host_window.video_aspect_den);
  plat_sdl_set_window_size(window, width, height);
  s_window_icon = relaunch_apply_window_icon(window, setup.argv0.c_str()) != 0;
  s_window_fullscreen = PsxWindowFullscreen();
  s_window_fullscreen.cursor_visible = plat_sdl_cursor_visible();
  if (plat_sdl_window_fullscreen_set(window, &s_window_fullscreen, s_host_window.fullscreen) != 0) {
    std::fprintf(stderr, "Fullscreen setup failed: %s\n", plat_sdl_get_error());
    std::fflush(stderr);
  }
  cadence_refresh_host_display(1, 1);
  s_host_window.gl_active = 1;
  load_bezel(setup);
  present_apply_interpolation();
  latency_ring_set_backend("opengl");
  latency_ring_set_present_mode(cadence_present_effective_swap_interval());
  cadence_log_present();
  return 1;
}

static int open_window(const HostSetup &setup) {
  plat_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", s_host_window.video_aa ? "1" : "0");
  plat_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  plat_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1");
  plat_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0");
  plat_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", true);
  plat_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
  if (!plat_sdl_was_init(true) && !plat_sdl_init(true)) return sdl_failure("SDL_Init");
  set_up_input(setup);
  start_audio(setup, true);

  if (present_active()) return use_gl_window(setup);

  uint32_t flags = PLAT_WINDOW_RESIZABLE;
  if (launch_hidden_window()) {
    s_host_window.fullscreen = 0;
    flags |= PLAT_WINDOW_HIDDEN;
  }
  int width = s_host_window.video_win_w, height = 0;
  plat_sdl_window_clamp_aspect(&width, &height, s_host_window.video_aspect_num, s_host_window.video_aspect_den);
  sdl_window = plat_sdl_create_window(setup.title.c_str(), width, height, flags);
  if (!sdl_window) return sdl_failure("SDL_CreateWindow");
  s_window_icon = relaunch_apply_window_icon(sdl_window, setup.argv0.c_str()) != 0;
  s_window_fullscreen = PsxWindowFullscreen();
  s_window_fullscreen.cursor_visible = plat_sdl_cursor_visible();
  if (plat_sdl_window_fullscreen_set(sdl_window, &s_window_fullscreen, s_host_window.fullscreen) != 0) {
    std::fprintf(stderr, "Fullscreen setup failed: %s\n", plat_sdl_get_error());
    std::fflush(stderr);
  }
  cadence_refresh_host_display(1, 1);

  // No OpenGL context: this window presents in software.
  s_host_window.gl_active = 0;
  if (gr_backend() != GR_BACKEND_SOFTWARE) gr_set_backend(GR_BACKEND_SOFTWARE);
  latency_ring_set_backend("software");
  latency_ring_set_present_mode(cadence_present_effective_swap_interval());

  if (!sw_present_open_renderer(sdl_window, cadence_present_effective_swap_interval() != 0 ? 3 : 1))
    return sdl_failure("SDL_CreateRenderer");
  const int f = std::min(s_host_window.video_scale, 4);
  if (!sw_present_ensure_pixel_buf_capacity((size_t)f * f * 640 * 576)) {
    std::fprintf(stderr, "failed to allocate %dx staging buffer\n", f);
    return 0;
  }
  if (sw_present_ensure_texture(640 * s_host_window.video_scale, 576 * s_host_window.video_scale) != 0)
    return sdl_failure("SDL_CreateTexture");
  cadence_log_present();
  return 1;
}

// A hidden OpenGL run validates the OpenGL renderer without showing anything: the
// hidden window and context the session opened, and the OpenGL backend in use. A run
// that cannot have that refuses rather than falling back, since it would prove nothing.
static int use_hidden_gl() {
  s_host_window.gl_active = present_active() && gr_backend() == GR_BACKEND_OPENGL;
  if (s_host_window.gl_active && (plat_sdl_window_flags(present_window()) & PLAT_WINDOW_HIDDEN)) {
    gl_renderer_set_swap_interval(0);
    s_host_window.video_scale = gr_scale();
    gl_renderer_set_interpolation(0, 0.0, 0.0, 59.94, 0);
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    psx_log("hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return 1;
  }
  psx_log_err("hidden OpenGL validation unavailable; refusing fallback\n");
  s_host_window.gl_active = 0;
  present_close();
  plat_sdl_quit();
  return 0;
}

int host_set_up(const HostSetup &setup) {
  if (s_host_window.video_scale < 1) s_host_window.video_scale = 1;
  // Present shots named without a folder go into "screenshots" beside the program.
  if (!setup.config_dir.empty()) gl_renderer_set_screenshot_dir((setup.config_dir + "/screenshots").c_str());
  if (launch_headless()) {
    start_audio(setup, false);
    if (!launch_headless_opengl())
      psx_log("headless frontend enabled\n");
    else if (!use_hidden_gl())
      return 0;
  } else if (!open_window(setup)) {
    return 0;
  }
  gpu_set_vblank_callback(vblank_sdl_present);
  return 1;
}
