// The run: the guest run for a number of presented frames, and the displayed picture
// read out and written as a PNG file.
#include "runtime/frontend/headless_boot.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/frontend/present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/png.h"

static uint64_t s_frame_limit = 0;

// The VBlank callback of the run: the frame is presented (through the OpenGL renderer
// when it draws; a software run has no window) and stamped in the host profile with the
// interpreted instructions and the static overlay checks so far, the drive's post-load
// boost counts down, and the run loop is left once the limit is reached or the user
// closed the window.
static void present_headless_frame() {
  s_frame_count++;
  const bool closed = frontend_present_frame();
  uint64_t overlay_checks = 0;
  psx_overlay_static_get_stats(&overlay_checks, nullptr, nullptr, nullptr);
  host_frame_stamp((int)s_frame_count, (int)g_dirty_ram_insns_run, (int)overlay_checks);
  psx_scheduler_top_level_resume_clear();
  cdrom_savestate_boost_vblank();
  if (closed || (s_frame_limit && s_frame_count >= s_frame_limit)) psx_request_return_to_lobby();
}

uint64_t frontend_run_frames(CPUState *cpu, uint64_t frames) {
  s_frame_count = 0;
  s_frame_limit = frames;
  gpu_set_vblank_callback(present_headless_frame);
  if (!psx_return_to_lobby_requested()) psx_scheduler_run(cpu);
  psx_clear_return_to_lobby();
  gpu_set_vblank_callback(nullptr);
  return s_frame_count;
}

void frontend_capture_display(FrontendPicture *out) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  out->width = info.width;
  out->height = info.height;
  out->argb.assign((size_t)info.width * info.height, 0xFF000000u);
  if (info.disabled || !info.width || !info.height) return;
  if (info.is_24bit) {
    for (uint32_t row = 0; row < info.height; row++)
      gpu_depth24_present_row(&info, info.vram_row_skip + row, out->argb.data() + (size_t)row * info.width,
                              (int)info.width);
  } else {
    gr_render_display(out->argb.data(), (int)info.width * 4, (int)info.vram_x, (int)info.vram_y, (int)info.width,
                      (int)info.height);
  }
  for (uint32_t &p : out->argb) p |= 0xFF000000u;
}

int frontend_write_png(const std::string &path, const FrontendPicture &picture, std::string *err) {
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
