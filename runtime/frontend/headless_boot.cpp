// The headless run: the guest run for a number of presented frames, and the displayed
// picture read out and written as a PNG file.
#include "runtime/frontend/headless_boot.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/files.h"

static uint64_t s_frame_limit = 0;

// The VBlank callback of a headless run: the frame counts as presented, and the run loop
// is left once the limit is reached.
static void present_headless_frame() {
  s_frame_count++;
  psx_scheduler_top_level_resume_clear();
  if (s_frame_limit && s_frame_count >= s_frame_limit) psx_request_return_to_lobby();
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

static void append_bytes(void *context, void *data, int size) {
  auto *png = static_cast<std::vector<uint8_t> *>(context);
  png->insert(png->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

int frontend_write_png(const std::string &path, const FrontendPicture &picture, std::string *err) {
  if (!picture.width || !picture.height || picture.argb.size() != (size_t)picture.width * picture.height) {
    *err = "no picture to write";
    return 0;
  }
  std::vector<uint8_t> rgba(picture.argb.size() * 4);
  for (size_t i = 0; i < picture.argb.size(); i++) {
    uint32_t p = picture.argb[i];
    rgba[i * 4] = (uint8_t)(p >> 16);
    rgba[i * 4 + 1] = (uint8_t)(p >> 8);
    rgba[i * 4 + 2] = (uint8_t)p;
    rgba[i * 4 + 3] = (uint8_t)(p >> 24);
  }
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(append_bytes, &png, (int)picture.width, (int)picture.height, 4, rgba.data(),
                              (int)picture.width * 4)) {
    *err = "PNG encoding failed";
    return 0;
  }
  return plat_write_file_atomic(path, png.data(), png.size(), err);
}
