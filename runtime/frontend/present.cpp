// The present dispatch and the read-out of the displayed frame.
#include "runtime/frontend/present.h"

#include <algorithm>

#include "runtime/frontend/host_window.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/gpu_timeline.h"

int32_t s_disabled_frame_presented = 0;
int32_t s_force_present_after_load = 0;

void present_assemble_frame(const GpuDisplayInfo &info, uint32_t *out, int scale) {
  const int w = (int)info.width, h = (int)info.height;
  if (info.is_24bit) {
    for (int row = 0; row < h; row++) gpu_depth24_present_row(&info, info.vram_row_skip + row, out + (size_t)row * w, w);
    return;
  }
  if (scale >= 2)
    gr_render_display_hires(out, scale * w * 4, (int)info.vram_x, (int)info.vram_y, w, h);
  else
    gr_render_display(out, w * 4, (int)info.vram_x, (int)info.vram_y, w, h);
  const size_t n = (size_t)scale * w * (size_t)scale * h;
  for (size_t i = 0; i < n; i++) out[i] |= 0xFF000000u;
}

static void present_blank() {
  if (s_disabled_frame_presented && !s_force_present_after_load) return;
  s_disabled_frame_presented = 1;
  s_force_present_after_load = 0;
  // The OpenGL presentation shows its blank frame here once it is built.
  sw_present_blank();
}

void present_dispatch() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) return present_blank();
  s_disabled_frame_presented = 0;
  s_force_present_after_load = 0;
  const int lines = (int)info.height;
  // Without the widescreen layer every frame is a 4:3 frame; only a 24-bit picture is
  // held to the 4:3 box.
  const bool box = info.is_24bit != 0;
  const int s = std::clamp(std::max(gr_scale(), (int)g_video_scale), 1, 4);
  if (!ensure_sdl_pixel_buf_capacity((size_t)info.width * lines * s * s)) return;
  // The OpenGL presentation takes the frame here once it is built; everything else goes
  // the CPU path into the software presentation.
  // A raised video scale shows the rasteriser's high-resolution surface at its own scale.
  const int scale = !info.is_24bit && g_video_scale >= 2 && gr_scale() >= 2 && gr_scale() <= s ? gr_scale() : 1;
  uint32_t *pixels = sw_present_pixels();
  present_assemble_frame(info, pixels, scale);
  const int w = scale * (int)info.width, h = scale * lines;
  if (scale == 1 && !info.is_24bit) sw_frame_blend(pixels, w, h);
  gpu_timeline_note(6, 3, info.vram_y << 16 | info.vram_x);
  sw_present_frame(w, h, box, info.is_24bit != 0, lines);
}
