// The frontend's present step: owns the renderer's window, opens the OpenGL renderer's
// context on it, and once per vertical blank asks the renderer to show what the
// display shows now.
#include "runtime/frontend/present.h"

#include <vector>

#include "runtime/frontend/present_shots.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/log.h"

enum { WINDOW_W = 640, WINDOW_H = 480 };

static SDL_Window *s_window = nullptr;
static std::vector<uint32_t> s_frame;  // a 24-bit picture as the CPU renders it

int frontend_present_open(bool hidden) {
  if (s_window) return 1;
  s_window = hidden ? plat_sdl_gl_create_hidden_window("psxvarn", WINDOW_W, WINDOW_H)
                    : plat_sdl_gl_create_window("psxvarn", WINDOW_W, WINDOW_H);
  if (!s_window) {
    psx_log("no OpenGL window (%s); drawing in software\n", plat_sdl_get_error());
    return 0;
  }
  if (!gl_renderer_init_context(s_window)) {  // the renderer has said why
    plat_sdl_destroy_window(s_window);
    s_window = nullptr;
    return 0;
  }
  static GlHostHooks hooks = {};
  present_shots_fill_hooks(&hooks);
  gl_renderer_set_host_hooks(&hooks);
  return 1;
}

bool frontend_present_active() { return s_window != nullptr; }

bool frontend_present_frame() {
  if (!s_window) return false;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) {
    gl_renderer_present_blank();
  } else if (info.is_24bit) {
    // 24-bit pictures (movies) stay on the CPU side: their rows are read out as a frame.
    s_frame.resize((size_t)info.width * info.height);
    for (uint32_t row = 0; row < info.height; row++)
      gpu_depth24_present_row(&info, info.vram_row_skip + row, s_frame.data() + (size_t)row * info.width,
                              (int)info.width);
    gl_renderer_note_present_depth24(1);
    gl_renderer_present(s_frame.data(), (int)info.width, (int)info.height, 0, 1, 0);
  } else {
    gl_renderer_note_present_depth24(0);
    gl_renderer_present_vram((int)info.vram_x, (int)info.vram_y, (int)info.width, (int)info.height, 0, 0);
  }
  gl_renderer_sync_cpu();  // the CPU side (save states, captures) sees the frame GL drew
  return plat_sdl_poll_quit();
}

void frontend_present_close() {
  if (!s_window) return;
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gl_renderer_set_host_hooks(nullptr);
  gl_renderer_shutdown();
  plat_sdl_destroy_window(s_window);
  s_window = nullptr;
  s_frame = {};
}
