// 24-bit display state kept with the GPU registers: the widest span uploaded for the
// 24-bit picture, the present hold after a height change, and the last display height.
#include <algorithm>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_queue.h"

static uint32_t s_d24_upload_x1;  // right edge of the uploaded span in VRAM columns; 0 unknown
static int32_t s_d24_present_hold;  // frames for which presenting the 24-bit picture is held back
static uint32_t s_d24_present_skip;  // the current frame's 24-bit picture is not presented
static uint32_t s_d24_prev_disp_h;   // last non-empty display height from GP1(07h)

void gpu_depth24_reset() {
  s_d24_upload_x1 = 0;
  s_d24_present_hold = 0;
  s_d24_present_skip = 0;
  s_d24_prev_disp_h = 0;
}

int gpu_display_is_depth24() { return g_gpu.display_depth & 1; }

void gpu_depth24_upload_span_reset() { s_d24_upload_x1 = 0; }

// A movie changing its picture height uploads frames of the old size for a while: show
// nothing for three frames and rebuild the span from later uploads.
void gpu_depth24_note_display_height(uint32_t y1, uint32_t y2) {
  uint32_t h = y2 > y1 ? y2 - y1 : 0;
  if ((g_gpu.display_depth & 1) && s_d24_prev_disp_h != 0 && h != s_d24_prev_disp_h) {
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 3;
  }
  if (y2 > y1) s_d24_prev_disp_h = h;
}

void gpu_depth24_note_upload(uint32_t x, uint32_t w) {
  if ((g_gpu.display_depth & 1) && w >= 256 && s_d24_present_hold <= 0)
    s_d24_upload_x1 = std::max(s_d24_upload_x1, std::min(x + w, 1024u));
}

void gpu_depth24_vblank() {
  s_d24_present_skip = s_d24_present_hold > 0;
  if (s_d24_present_hold > 0) s_d24_present_hold--;
}

int gpu_depth24_present_hold_tick() { return (int)s_d24_present_skip; }

void gpu_depth24_fields(GpuDepth24Fields *out) {
  *out = {s_d24_upload_x1, 0x200u | (s_d24_present_skip ? 0x100u : 0u) | ((uint32_t)s_d24_present_hold & 0xFF),
          s_d24_prev_disp_h};
}

const char *gpu_depth24_fields_problem(const GpuDepth24Fields &f) {
  if (f.upload_x1 > 1024) return "24-bit upload span beyond VRAM";
  if (f.present_word > 0x3FF) return "unknown present-hold word";
  if (f.prev_disp_h > 0x3FF) return "display height beyond the register";
  return nullptr;
}

void gpu_depth24_set_fields(const GpuDepth24Fields &f) {
  s_d24_upload_x1 = f.upload_x1;
  s_d24_present_hold = (int32_t)(f.present_word & 0xFF);
  s_d24_present_skip = (f.present_word & 0x200) ? (f.present_word >> 8) & 1 : (f.present_word & 0x1FF) != 0;
  s_d24_prev_disp_h = f.prev_disp_h;
}

void gpu_depth24_on_savestate_loaded() {
  s_d24_present_hold = 0;
  s_d24_present_skip = 0;
}

// ---- 24-bit picture read-out ----

int gpu_depth24_rgb_limit(uint32_t x, int limit) {
  if (limit == 0 || !(g_gpu.display_depth & 1)) return limit;
  if (s_d24_upload_x1 == 0 || s_d24_upload_x1 <= (x & 1023)) return 0;
  int bytes = 2 * (int)(s_d24_upload_x1 - (x & 1023));
  return bytes >= 3 ? std::min(bytes / 3, limit) : 0;
}

// A VRAM row is a string of 2048 bytes; display pixels are byte triples R, G, B from
// (vram_x x 2) & 0x7FE on and never wrap into the next row.
void gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t row, uint32_t *out, int row_pixels) {
  if (!info || !out || row_pixels <= 0) return;
  gr_sync();
  const uint16_t *line = vram + ((info->vram_y + row) & 511) * 1024;
  int h = (int)((info->vram_x * 2) & 0x7FE);
  int pixels = h <= 2045 ? std::min((2045 - h) / 3 + 1, row_pixels) : 0;
  for (int k = 0; k < pixels; k++) {
    const uint32_t c = (uint32_t)(h + 3 * k);
    out[k] = 0xFF000000u | (uint32_t)vram_row_byte(line, c) << 16 | (uint32_t)vram_row_byte(line, c + 1) << 8 |
             vram_row_byte(line, c + 2);
  }
  std::fill(out + pixels, out + row_pixels, 0xFF000000u);
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, int row_pixels, int margin) {
  if (!info || !out || row_pixels <= 0 || info->frame_lines == 0) return 0;
  std::fill(out, out + (size_t)row_pixels * info->frame_lines, 0xFF000000u);
  if (info->frame_lines <= info->frame_row) return 0;
  int n = (int)std::min(info->height, info->frame_lines - info->frame_row);
  for (int j = 0; j < n; j++)
    gpu_depth24_present_row(info, info->vram_row_skip + (uint32_t)j, out + (size_t)(info->frame_row + j) * row_pixels,
                            row_pixels);
  // Columns right of what the guest uploaded hold stale data: blank them.
  if (margin < row_pixels && margin > 0 && row_pixels >= 8 && n > 0) {
    int span = (g_gpu.display_depth & 1) ? gpu_depth24_rgb_limit(info->vram_x, row_pixels) : row_pixels;
    int start = span > 0 && span < row_pixels && span < row_pixels - margin ? span : row_pixels - margin;
    for (int j = 0; j < n; j++) {
      uint32_t *row = out + (size_t)(info->frame_row + j) * row_pixels;
      std::fill(row + start, row + row_pixels, 0xFF000000u);
    }
  }
  return n;
}
