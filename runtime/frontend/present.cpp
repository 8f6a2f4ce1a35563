// The present dispatch and the read-out of the displayed frame, and the OpenGL
// renderer's window: it opens the renderer's context on it and, once per presented
// vertical blank, asks the renderer to show what the display shows now.
#include "runtime/frontend/present.h"

#include <algorithm>
#include <vector>

#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/present_ring.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/sdl_gl.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/log.h"

int32_t s_disabled_frame_presented = 0;
int32_t s_force_present_after_load = 0;

void present_assemble_frame(const GpuDisplayInfo &info, uint32_t *out, int scale) {
  const int w = (int)info.width, h = (int)info.height;
  if (info.is_24bit) {
    for (int row = 0; row < h; row++)
      gpu_depth24_present_row(&info, info.vram_row_skip + row, out + (size_t)row * w, w);
    return;
  }
  if (scale >= 2)
    gr_render_display_hires(out, scale * w * 4, (int)info.vram_x, (int)info.vram_y, w, h);
  else
    gr_render_display(out, w * 4, (int)info.vram_x, (int)info.vram_y, w, h);
  const size_t n = (size_t)scale * w * (size_t)scale * h;
  for (size_t i = 0; i < n; i++) out[i] |= 0xFF000000u;
}

enum { GL_WINDOW_W = 640, GL_WINDOW_H = 480 };

static SDL_Window *s_gl_window = nullptr;
static std::vector<uint32_t> s_gl_frame;  // a 24-bit picture as the CPU renders it

int frontend_present_open(bool hidden) {
  if (s_gl_window) return 1;
  s_gl_window = hidden ? plat_sdl_gl_create_hidden_window("psxvarn", GL_WINDOW_W, GL_WINDOW_H)
                       : plat_sdl_gl_create_window("psxvarn", GL_WINDOW_W, GL_WINDOW_H);
  if (!s_gl_window) {
    psx_log("no OpenGL window (%s); drawing in software\n", plat_sdl_get_error());
    return 0;
  }
  if (!gl_renderer_init_context(s_gl_window)) {  // the renderer has said why
    plat_sdl_destroy_window(s_gl_window);
    s_gl_window = nullptr;
    return 0;
  }
  static GlHostHooks hooks = {};
  present_shots_fill_hooks(&hooks);
  // The on-screen notices and the volume bar are drawn over the picture, as the software
  // presentation draws them.
  hooks.osd_image = host_osd_image;
  hooks.volume_image = host_osd_volume_image;
  hooks.osd_needs_present = host_osd_needs_present;
  hooks.osd_present_done = host_osd_present_done;
  hooks.rewind_image = psx_rewind_overlay_image;
  hooks.rewind_slide = psx_rewind_slide;
  gl_renderer_set_host_hooks(&hooks);
  return 1;
}

bool frontend_present_active() { return s_gl_window != nullptr; }

SDL_Window *frontend_present_window() { return s_gl_window; }

// The display area through the OpenGL renderer: a 24-bit picture as a CPU frame, black
// while the display is off; then the CPU side (save states, captures) sees what GL drew.
static void gl_present(const GpuDisplayInfo &info) {
  if (info.disabled || !info.width || !info.height) {
    gl_renderer_present_blank();
  } else if (info.is_24bit) {
    // 24-bit pictures (movies) stay on the CPU side: their rows are read out as a frame.
    s_gl_frame.resize((size_t)info.width * info.height);
    for (uint32_t row = 0; row < info.height; row++)
      gpu_depth24_present_row(&info, info.vram_row_skip + row, s_gl_frame.data() + (size_t)row * info.width,
                              (int)info.width);
    gl_renderer_note_present_depth24(1);
    gl_renderer_present(s_gl_frame.data(), (int)info.width, (int)info.height, 0, 1, 0);
  } else {
    gl_renderer_note_present_depth24(0);
    gl_renderer_present_vram((int)info.vram_x, (int)info.vram_y, (int)info.width, (int)info.height, 0, 0);
  }
  gl_renderer_sync_cpu();
}

void frontend_present_sync() {
  if (s_gl_window) gl_renderer_sync_cpu();
}

void frontend_present_close() {
  if (!s_gl_window) return;
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gl_renderer_set_host_hooks(nullptr);
  gl_renderer_shutdown();
  plat_sdl_destroy_window(s_gl_window);
  s_gl_window = nullptr;
  s_gl_frame = {};
}

static void present_blank() {
  if (s_disabled_frame_presented && !s_force_present_after_load) return;
  s_disabled_frame_presented = 1;
  s_force_present_after_load = 0;
  if (s_gl_window) {
    gl_renderer_present_blank();
  } else {
    sw_present_blank();
  }
}

void present_paused_frame() {
  if (!s_gl_window) return sw_present_held();
  gl_renderer_set_interpolation_suspended(1);
  if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
}

// Interpolating between the frames before and after a pause would blend across it.
void present_pause_ended() {
  if (s_gl_window) gl_renderer_set_interpolation_suspended(0);
}

void present_dispatch() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) {
    present_ring_commit(PRESENT_BLANK, (int)info.width, (int)info.height, 0);
    return present_blank();
  }
  // Without the widescreen layer every frame is a 4:3 frame.
  present_ring_commit(PRESENT_43, (int)info.width, (int)info.height, (int)info.width);
  s_disabled_frame_presented = 0;
  s_force_present_after_load = 0;
  if (s_gl_window) return gl_present(info);
  const int lines = (int)info.height;
  // Only a 24-bit picture is held to the 4:3 box.
  const bool box = info.is_24bit != 0;
  const int s = std::clamp(std::max(gr_scale(), (int)g_video_scale), 1, 4);
  if (!ensure_sdl_pixel_buf_capacity((size_t)info.width * lines * s * s)) return;
  // Without the OpenGL renderer the frame goes the CPU path into the software
  // presentation.
  // A raised video scale shows the rasteriser's high-resolution surface at its own scale.
  const int scale = !info.is_24bit && g_video_scale >= 2 && gr_scale() >= 2 && gr_scale() <= s ? gr_scale() : 1;
  uint32_t *pixels = sw_present_pixels();
  present_assemble_frame(info, pixels, scale);
  const int w = scale * (int)info.width, h = scale * lines;
  if (scale == 1 && !info.is_24bit) sw_frame_blend(pixels, w, h);
  gpu_timeline_note(6, 3, info.vram_y << 16 | info.vram_x);
  sw_present_frame(w, h, box, info.is_24bit != 0, lines);
}
