// Test helpers for the software rasteriser: GPU reset, packets and golden images.
#include "tests/raster/raster_support.h"

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "tests/support/golden_image.h"

void raster_reset() {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gr_wide_configure(0, 0);
  gr_wide_set_view(0, 0, 0, 0);
  gpu_reset_state(1);
  raster_gp0({0xE3000000, 0xE407FFFF, 0xE5000000});
}

void raster_gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) gpu_write_gp0(w);
}

void raster_upload(int x, int y, int w, int h, const std::vector<uint16_t> &pixels) {
  raster_gp0({0xA0000000, (uint32_t)(y << 16 | x), (uint32_t)(h << 16 | w)});
  size_t n = (size_t)w * h;
  for (size_t i = 0; i < n; i += 2)
    gpu_write_gp0((uint32_t)pixels[i] | (uint32_t)(i + 1 < n ? pixels[i + 1] : 0) << 16);
}

uint16_t px(int x, int y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }

int raster_nonzero_count() {
  int n = 0;
  for (int i = 0; i < 1024 * 512; i++) n += gpu_get_vram()[i] != 0;
  return n;
}

// A VRAM pixel as RGBA: channels expanded to 8 bits, alpha 255 without and 128 with the
// mask bit, so the image is viewable and still holds the exact 16-bit value.
std::string raster_golden(const std::string &name, int x, int y, int w, int h) {
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      uint16_t p = px(x + j, y + i);
      uint8_t *o = &rgba[((size_t)i * w + j) * 4];
      for (int c = 0; c < 3; c++) {
        int v = (p >> (5 * c)) & 31;
        o[c] = (uint8_t)(v << 3 | v >> 2);
      }
      o[3] = (p & 0x8000) ? 128 : 255;
    }
  return psx_test_golden_rgba(PSX_RASTER_GOLDEN_DIR, name, rgba, w, h);
}

std::string raster_golden_argb(const std::string &name, const std::vector<uint32_t> &argb, int w, int h) {
  return psx_test_golden_rgba(PSX_RASTER_GOLDEN_DIR, name, psx_test_argb_to_rgba(argb), w, h);
}
