// In-process runs of a number of frames and the displayed picture as a PNG file.
#include "runtime/frontend/headless_boot.h"

#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/vblank.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/png.h"

uint64_t headless_run_frames(CPUState *cpu, uint64_t frames) {
  psx_machine_frame_set(0);
  vblank_set_frame_limit(frames, true);
  gpu_set_vblank_callback(vblank_sdl_present);
  if (!psx_return_to_lobby_requested()) psx_scheduler_run(cpu);
  psx_clear_return_to_lobby();
  gpu_set_vblank_callback(nullptr);
  vblank_set_frame_limit(0);
  return psx_machine_frame();
}

void headless_capture_display(FrontendPicture *out) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // The renderer's internal scale, as the window would show it (24-bit pictures are read
  // out of VRAM at 1x).
  const uint32_t scale = info.is_24bit || gr_scale() < 2 ? 1 : (uint32_t)gr_scale();
  out->width = info.width * scale;
  out->height = info.height * scale;
  out->argb.assign((size_t)out->width * out->height, 0xFF000000u);
  if (info.disabled || !info.width || !info.height) return;
  present_assemble_frame(info, out->argb.data(), (int)scale);
}

int headless_write_png(const std::string &path, const FrontendPicture &picture, std::string *err) {
  if (!picture.width || !picture.height || picture.argb.size() != (size_t)picture.width * picture.height) {
    *err = "no picture to write";
    return 0;
  }
  std::vector<uint8_t> rgb(picture.argb.size() * 3);
  for (size_t i = 0; i < picture.argb.size(); i++) {
    const uint32_t p = picture.argb[i];
    rgb[i * 3] = (uint8_t)(p >> 16);
    rgb[i * 3 + 1] = (uint8_t)(p >> 8);
    rgb[i * 3 + 2] = (uint8_t)p;
  }
  return png_save_rgb(path, rgb.data(), picture.width, picture.height, err);
}
