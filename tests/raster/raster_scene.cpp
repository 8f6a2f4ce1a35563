// Texture fixtures of the rasteriser tests: patterns that show orientation, palettes with
// transparent and bit-15 entries.
#include "tests/raster/raster_scene.h"

#include <vector>

// Builds three texel patterns and two palettes in memory and uploads them as GP0 packets. Call it
// after raster_reset, which clears VRAM.
void raster_load_textures() {
  std::vector<uint16_t> tex4(4 * 16), tex8(8 * 16), tex15(16 * 16), clut4(16), clut8(256);
  for (int v = 0; v < 16; v++)
    for (int u = 0; u < 16; u++) {
      int i4 = ((u >> 2) + (v >> 2) * 3 + (u == v ? 7 : 0)) & 15;
      // Four texels share a word, the leftmost in the low bits: u = 5 goes to word 1, bits 4 to 7.
      tex4[v * 4 + u / 4] |= (uint16_t)(i4 << ((u & 3) * 4));
      int i8 = (v * 16 + u) & 255;
      tex8[v * 8 + u / 2] |= (uint16_t)(i8 << ((u & 1) * 8));
      // Texel (15, 15) is forced to zero, the pattern's one transparent texel; elsewhere blue is
      // at least 2.
      tex15[v * 16 + u] = (u == 15 && v == 15) ? 0 : (uint16_t)(rgb15(u * 2, v * 2, 31 - u - v) | (u == v ? 0x8000 : 0));
    }
  for (int i = 1; i < 16; i++) clut4[i] = (uint16_t)(rgb15(i * 2, 31 - i * 2, (i & 1) * 31) | (i >= 12 ? 0x8000 : 0));
  for (int i = 1; i < 256; i++) clut8[i] = (uint16_t)(rgb15(i & 31, (i >> 3) & 31, 31 - (i >> 4) * 2) | (i % 17 == 0 ? 0x8000 : 0));
  raster_upload(512, 0, 4, 16, tex4);
  raster_upload(576, 0, 8, 16, tex8);
  raster_upload(640, 0, 16, 16, tex15);
  raster_upload(CLUT4_X, CLUT4_Y, 16, 1, clut4);
  raster_upload(CLUT8_X, CLUT8_Y, 256, 1, clut8);
}
