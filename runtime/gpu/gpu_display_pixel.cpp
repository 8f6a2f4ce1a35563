// Reading single display pixels (screenshots, thumbnails, previews, diagnostics) and the
// screen kind whose colour-response table 15-bit pixels pass through. Owns the configured
// kind and the table, rebuilt lazily at the first 15-bit read after the kind changed.
#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/support/psx_switch.h"

static uint32_t s_screen_kind_cfg = SCREEN_RAW;
static int s_screen_lut_init = 0;  // 0: rebuild the table before its next use
static ColorLut *s_screen_lut = nullptr;

void gpu_set_screen_kind(uint32_t kind) {
  if (kind > SCREEN_TRINITRON) kind = SCREEN_RAW;
  if (kind == s_screen_kind_cfg) return;
  s_screen_kind_cfg = kind;
  s_screen_lut_init = 0;
}

uint32_t gpu_screen_kind() {
  int kind = (int)s_screen_kind_cfg;
  color_lut_screen_kind_from_name(psx_switch_text(PSX_SW_SCREEN), &kind);
  return (uint32_t)kind;
}

// The kind's table; raw, and a table that turns out to pass colours through, leave none.
// A failed allocation is not retried until the kind changes.
static const ColorLut *screen_lut() {
  if (s_screen_lut_init) return s_screen_lut;
  s_screen_lut_init = 1;
  color_lut_destroy(s_screen_lut);
  s_screen_lut = nullptr;
  const int kind = (int)gpu_screen_kind();
  if (kind == SCREEN_RAW) return nullptr;
  const ColorLutCreate record = {kind, -1.0, 0};
  s_screen_lut = color_lut_create(&record);
  if (color_lut_is_passthrough(s_screen_lut)) {
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
  }
  return s_screen_lut;
}

void gpu_display_pixel_rgb_in(const uint16_t *vram_image, const GpuDisplayInfo *info, uint32_t x, uint32_t y,
                              uint8_t *r, uint8_t *g, uint8_t *b) {
  if (info->is_24bit) {
    const uint32_t c = 3 * x + (info->vram_x & 1023) * 2;
    const uint16_t *row = vram_image + ((y + info->vram_y) & 511) * 1024;
    if (c <= 2045)
      *r = vram_row_byte(row, c), *g = vram_row_byte(row, c + 1), *b = vram_row_byte(row, c + 2);
    else
      *r = *g = *b = 0;
    return;
  }
  const uint16_t p = vram_image[((y + info->vram_y) & 511) * 1024 + ((x + info->vram_x) & 1023)];
  if (const ColorLut *lut = screen_lut()) return color_lut_map555(lut, p, r, g, b);
  *r = (uint8_t)((p << 3) & 0xF8);
  *g = (uint8_t)((p >> 2) & 0xF8);
  *b = (uint8_t)((p >> 7) & 0xF8);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b) {
  gpu_display_pixel_rgb_in(gpu_vram_for_read(), info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y) {
  uint8_t r, g, b;
  gpu_display_pixel_rgb_in(gpu_vram_for_read(), info, x, y, &r, &g, &b);
  return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

void gpu_display_screen_colours(uint32_t *argb, size_t count) {
  const ColorLut *lut = screen_lut();
  if (!lut) return;
  for (size_t i = 0; i < count; i++) {
    const uint32_t p = argb[i];
    const uint32_t c = (p >> 19 & 31) | (p >> 11 & 31) << 5 | (p >> 3 & 31) << 10;
    uint8_t r, g, b;
    color_lut_map555(lut, c, &r, &g, &b);
    argb[i] = 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
  }
}
