// Captures: owns the capture mark's state. The wide image goes through the program's PNG
// writer; every buffer is released on every path, and a failure leaves no file.
#include "runtime/debug/capture.h"

#include <fmt/format.h>

#include <new>
#include <vector>

#include "runtime/debug/diag_files.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/png.h"
#include "runtime/support/present_image_ring.h"
#include "runtime/widescreen/widescreen.h"

// Turns the wide picture now on display into a PNG, in memory or on disk, and keeps a mark that
// holds the diagnostic rings still around one moment. The encode and write steps return null on
// success or a fixed reason text. Taking a mark runs both steps, then freezes the image ring and
// the GPU timeline until the release call.
static CaptureMarkState s_mark = {0, 0, 0, std::string(), 0};

const char *capture_encode_wide_png(std::vector<uint8_t> *png, int *out_width, int *out_height) {
  if (!gr_wide_supported()) return "active backend has no wide compositor";
  const int extra = ws_nw_extra();
  if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) return "display disabled";
  const int scale = gr_scale() < 1 ? 1 : gr_scale();
  int base_x = 0, view_w = 0;
  const bool local = ws_local_viewport_layout(&base_x, &view_w, nullptr, nullptr) && view_w > 0;
  const int src_x = local ? base_x : (int)info.vram_x;
  // Without a local viewport the extra columns add to the display width: scale 2, extra 106 and
  // width 320 give 2 * (106 + 320) = 852 pixels.
  const int width = scale * (local ? view_w : extra + (int)info.width);
  const int height = scale * (int)info.height;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> rgb;
  try {
    pixels.resize((size_t)width * height);
  } catch (const std::bad_alloc &) {
    return "alloc failed";
  }
  // The pitch is in bytes, four per pixel; a result below 1 means nothing was drawn.
  if (gr_render_wide_display(pixels.data(), width * 4, src_x, (int)info.vram_y, (int)info.height) < 1)
    return "no wide surface for displayed buffer";
  try {
    rgb.resize(pixels.size() * 3);
  } catch (const std::bad_alloc &) {
    return "alloc failed";
  }
  for (size_t i = 0; i < pixels.size(); i++) {
    // Red, green, blue order, with the top byte dropped: 0x00112233 becomes 11 22 33.
    rgb[i * 3] = (uint8_t)(pixels[i] >> 16);
    rgb[i * 3 + 1] = (uint8_t)(pixels[i] >> 8);
    rgb[i * 3 + 2] = (uint8_t)pixels[i];
  }
  if (!png_encode_rgb(rgb.data(), (uint32_t)width, (uint32_t)height, png)) return "png encode failed";
  // Sizes are stored only once encoding has succeeded, so an encoding failure leaves the caller's
  // values untouched.
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
  return nullptr;
}

const char *capture_write_wide_png(const std::string &path, int *out_width, int *out_height) {
  std::vector<uint8_t> png;
  if (const char *why = capture_encode_wide_png(&png, out_width, out_height)) return why;
  std::string err;
  if (!plat_write_file_atomic(path, png.data(), png.size(), &err)) return "cannot open file";
  return nullptr;
}

void debug_server_capture_mark() {
  // A second mark before release changes nothing, so the state keeps describing the frozen moment.
  if (s_mark.frozen) return;
  s_mark.frame = diag_frame();
  s_mark.count++;
  s_mark.wide_path = fmt::format("capture_mark_{}_wide.png", s_mark.frame);
  // The picture goes into the diagnostics folder with the other files commands write.
  std::string err;
  // The capture is tried only if the folder opens; if either fails, wide_written is 0 but the mark
  // still freezes everything.
  s_mark.wide_written =
      diag_open_folder(&err) && !capture_write_wide_png(diag_folder_path() + "/" + s_mark.wide_path, nullptr, nullptr);
  s_mark.frozen = 1;
  present_image_ring_set_frozen(1);
  gpu_timeline_set_frozen(1);
}

void capture_mark_release() {
  // Frame, count and path stay readable after release.
  s_mark.frozen = 0;
  present_image_ring_set_frozen(0);
  gpu_timeline_set_frozen(0);
}

void capture_mark_state(CaptureMarkState *out) { *out = s_mark; }
