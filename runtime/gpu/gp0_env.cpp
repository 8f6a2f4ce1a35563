// GP0 commands that draw no primitive: rectangle fill, VRAM-to-VRAM copy, CPU-to-VRAM and
// VRAM-to-CPU transfers (their histories are gpu_transfer_history's), and the environment
// commands E1h-E6h with the split-screen trace of drawing-area changes.
#include <algorithm>
#include <cstring>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/gpu_timeline.h"

// Staging copy of a finished CPU-to-VRAM rectangle, packed row by row.
static uint16_t vram_write_pixels[1024 * 512];

// ---- Fill and copy ----

void gp0_exec_fill_rect() {
  uint32_t pos = g_gpu.gp0_cmd_buf[1], size = g_gpu.gp0_cmd_buf[2];
  // The mask drops the low four bits of x, so a fill starts on a multiple of 16: 37 becomes 32.
  int x = (int)(pos & 0x3F0), y = (int)((pos >> 16) & 0x1FF);
  // The width rounds up to a multiple of 16: 33 becomes 48, and 1009 to 1023 become 1024. A zero
  // width or height stays zero here, unlike the sizes of copies and transfers.
  int w = (int)(((size & 0x3FF) + 15) & ~15u), h = (int)((size >> 16) & 0x1FF);
  uint16_t colour = gpu_colour15(g_gpu.gp0_cmd_buf[0]);
  gr_fill_rect(x, y, w, h, colour);
  gpu_timeline_note(9, (uint32_t)x | (uint32_t)y << 16, (uint32_t)w | (uint32_t)h << 16);

  // Native-wide: a fill of a widened surface's base also clears its margins.
  if (!gpu_native_wide_in_effect()) return;
  bool clear = false;
  for (int i = 0; i < g_gpu.ws_fb_n && !clear; i++) clear = g_gpu.ws_fb_base[i] == x;
  int base = 0, width = 0;
  // When x is not a remembered display start, the fill still counts if x is the base of the local
  // viewport and the drawing area overlaps that viewport horizontally.
  if (!clear && gpu_hook(g_gpu_hooks.ws.local_viewport_layout, &base, &width, nullptr, nullptr) && width > 0) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    clear = info.height > 0 && g_gpu.draw_area_right >= base && g_gpu.draw_area_left < base + width &&
            g_gpu.draw_area_bottom >= g_gpu.draw_area_top && x == base;
  }
  if (clear) gr_wide_clear(x, y, h, colour);
}

// Transfer and copy sizes: a field of 0 means the whole width (1024) or height (512).
static uint16_t size_w(uint32_t word) { return (word & 0x3FF) ? (uint16_t)(word & 0x3FF) : 1024; }
// A full-size value masks to zero, which is why zero stands for the maximum: 512 is 0x200, and its
// low nine bits are empty.
static uint16_t size_h(uint32_t word) { return ((word >> 16) & 0x1FF) ? (uint16_t)((word >> 16) & 0x1FF) : 512; }

void gp0_exec_copy_rect() {
  uint32_t src = g_gpu.gp0_cmd_buf[1], dst = g_gpu.gp0_cmd_buf[2], size = g_gpu.gp0_cmd_buf[3];
  gr_copy_rect((int)(src & 0x3FF), (int)((src >> 16) & 0x1FF), (int)(dst & 0x3FF), (int)((dst >> 16) & 0x1FF),
               size_w(size), size_h(size));
}

// ---- CPU-to-VRAM and VRAM-to-CPU transfers ----

void gp0_exec_cpu_to_vram_start() {
  g_gpu.vram_write_x = (uint16_t)(g_gpu.gp0_cmd_buf[1] & 0x3FF);
  g_gpu.vram_write_y = (uint16_t)((g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF);
  g_gpu.vram_write_w = size_w(g_gpu.gp0_cmd_buf[2]);
  g_gpu.vram_write_h = size_h(g_gpu.gp0_cmd_buf[2]);
  gr_vram_upload_begin(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
  gpu_a0_history_open();
  g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
  // Counted in words of two pixels, rounded up: a 3 x 3 rectangle has 9 pixels and takes 5 words,
  // the upper half of the last one being ignored.
  g_gpu.vram_write_remaining = ((uint32_t)g_gpu.vram_write_w * g_gpu.vram_write_h + 1) / 2;
  // The port goes idle before it executes a collected packet, so this state survives and the
  // following GP0 words are taken as pixels, not commands.
  g_gpu.gp0_state = GP0_CPU_TO_VRAM;
}

void gp0_commit_cpu_to_vram() {
  const uint32_t x = g_gpu.vram_write_x, y = g_gpu.vram_write_y, w = g_gpu.vram_write_w, h = g_gpu.vram_write_h;
  if (w && h) {
    // The pixels are read back from VRAM because the mask settings may have kept old pixels or set
    // bit 15 in new ones. Coordinates wrap as they did in the stream: x 1020 with width 8 covers
    // columns 1020 to 1023, then 0 to 3.
    for (uint32_t i = 0; i < h; i++)
      for (uint32_t j = 0; j < w; j++) vram_write_pixels[i * w + j] = vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
  }
  gr_vram_upload_commit((int)x, (int)y, (int)w, (int)h, vram_write_pixels);
  gpu_depth24_note_upload(x, w);
  g_gpu.gp0_state = GP0_IDLE;
  // The word that completes the rectangle commits before it is counted off, so one word is still
  // outstanding here.
  g_gpu.vram_write_remaining = 0;
  gpu_hook(g_gpu_hooks.content.text_vram_upload, (int)x, (int)y, (int)w, (int)h);
}

void gp0_exec_vram_to_cpu_start() {
  g_gpu.vram_read_x = (uint16_t)(g_gpu.gp0_cmd_buf[1] & 0x3FF);
  g_gpu.vram_read_y = (uint16_t)((g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF);
  g_gpu.vram_read_w = size_w(g_gpu.gp0_cmd_buf[2]);
  g_gpu.vram_read_h = size_h(g_gpu.gp0_cmd_buf[2]);
  gpu_c0_history_open();
  g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
  // gpu_read_gpuread now returns two pixels per read until the last one clears this flag. The GP0
  // state is untouched, so the port goes on taking commands meanwhile.
  g_gpu.vram_read_active = 1;
}

// ---- Environment ----

void gp0_exec_draw_mode() {
  uint32_t w = g_gpu.gp0_cmd_buf[0];
  g_gpu.texpage_x = w & 0xF;
  g_gpu.texpage_y = (w >> 4) & 1;
  g_gpu.semi_transparency = (w >> 5) & 3;
  g_gpu.texpage_colors = (w >> 7) & 3;
  g_gpu.dither_enabled = (w >> 9) & 1;
  gr_set_dither((int)g_gpu.dither_enabled);
  g_gpu.draw_to_display = (w >> 10) & 1;
  // Bit 11 of the command shows up as GPUSTAT bit 15; bits 0 to 10 keep their positions there.
  g_gpu.texture_disable = (w >> 11) & 1;
}

void gp0_exec_texture_window() {
  g_gpu.texture_window_value = g_gpu.gp0_cmd_buf[0] & 0xFFFFF;
  gr_set_texture_window(g_gpu.texture_window_value);
}

void gp0_exec_draw_area_tl() {
  g_gpu.draw_area_left = (int32_t)(g_gpu.gp0_cmd_buf[0] & 0x3FF);
  g_gpu.draw_area_top = (int32_t)((g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FF);
  // Runs after the new corner is stored but pairs it with the old bottom-right one, so a half may
  // only be recognised once the other corner command arrives.
  split_trace_note_draw_area();
  gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
  gpu_hook(g_gpu_hooks.ws.nw_sync_target);
  gpu_timeline_note(3, (uint32_t)g_gpu.draw_area_left, (uint32_t)g_gpu.draw_area_top);
}

void gp0_exec_draw_area_br() {
  g_gpu.draw_area_right = (int32_t)(g_gpu.gp0_cmd_buf[0] & 0x3FF);
  g_gpu.draw_area_bottom = (int32_t)((g_gpu.gp0_cmd_buf[0] >> 10) & 0x3FF);
  split_trace_note_draw_area();
  gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
  gpu_hook(g_gpu_hooks.ws.nw_sync_target);
}

void gp0_exec_draw_offset() {
  g_gpu.draw_offset_x = gpu_sext11(g_gpu.gp0_cmd_buf[0]);
  g_gpu.draw_offset_y = gpu_sext11(g_gpu.gp0_cmd_buf[0] >> 11);
  // Only the vertical offset is tracked, as a running minimum and maximum with a count.
  g_gpu.g_doff_min_this = std::min(g_gpu.g_doff_min_this, g_gpu.draw_offset_y);
  g_gpu.g_doff_max_this = std::max(g_gpu.g_doff_max_this, g_gpu.draw_offset_y);
  g_gpu.g_doff_cnt_this++;
  gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}

void gp0_exec_mask_bits() {
  // CPU-to-VRAM streams obey both flags too: this one sets bit 15 of stored pixels, the next
  // protects pixels that already have it.
  g_gpu.set_mask_bit = g_gpu.gp0_cmd_buf[0] & 1;
  g_gpu.check_mask_bit = (g_gpu.gp0_cmd_buf[0] >> 1) & 1;
  gr_set_mask_bits((int)g_gpu.set_mask_bit, (int)g_gpu.check_mask_bit);
}

// A game drawing the left and right halves of the display through separate drawing
// areas is running a vertical split screen.
void split_trace_note_draw_area() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const int32_t x = (int32_t)info.vram_x, y = (int32_t)info.vram_y;
  const int32_t width = (int32_t)info.width, height = (int32_t)info.height;
  // An odd width has no exact middle, and an empty drawing area, possible between the two corner
  // commands, says nothing about a split.
  if (info.is_24bit || info.disabled || (width & 1) || width < 256 || height < 128 || x + width > 1024 ||
      y + height > 512 || g_gpu.draw_area_left >= g_gpu.draw_area_right ||
      g_gpu.draw_area_top >= g_gpu.draw_area_bottom)
    return;
  // The tolerance in pixels around each expected edge: 8 for a width of 256, 10 for 320, 20 for
  // 640.
  const int32_t t = width < 288 ? 8 : width / 32;
  const int32_t m = x + width / 2;
  GpuSplitTrace &s = g_gpu.split_trace_this;
  // Halves seen at another display size do not combine with those of the new one.
  if (s.display_w != 0 && (s.display_w != width || s.display_h != height)) s.left_seen = s.right_seen = 0;
  s.display_w = (uint16_t)width;
  s.display_h = (uint16_t)height;
  // For a 320-pixel display at x 0, the left edge may be at most 10 and the right edge 149 to 169.
  // An area of 0 to 159 passes; the full width, ending at 319, does not.
  if (g_gpu.draw_area_left <= x + t && g_gpu.draw_area_right >= m - 1 - t && g_gpu.draw_area_right <= m + t - 1)
    s.left_seen = 1;
  // With the same display, the left edge must lie in 150 to 170 and the right edge at 309 or
  // beyond, so no single area can mark both halves.
  if (g_gpu.draw_area_left >= m - t && g_gpu.draw_area_left <= m + t && g_gpu.draw_area_right >= x + width - 1 - t)
    s.right_seen = 1;
}
