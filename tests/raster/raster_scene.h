// Packet builders and texture fixtures shared by the rasteriser tests.
#pragma once
#include <cstdint>

#include "tests/raster/raster_support.h"

inline uint32_t xy(int x, int y) { return (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF); }
inline uint32_t rgb24(int r, int g, int b) { return (uint32_t)(b << 16 | g << 8 | r); }
inline uint16_t rgb15(int r, int g, int b) { return (uint16_t)(b << 10 | g << 5 | r); }
inline uint32_t uvw(int u, int v, int high) { return (uint32_t)high << 16 | (uint32_t)(v << 8 | u); }
inline uint32_t clut_field(int x, int y) { return (uint32_t)(y << 6 | x >> 4); }

// Texture fixtures: 16 x 16 texels of each depth with their palettes.
enum : uint32_t {
  PAGE_4BIT = 8,              // VRAM x 512
  PAGE_8BIT = 9 | 1 << 7,     // VRAM x 576
  PAGE_15BIT = 10 | 2 << 7,   // VRAM x 640
};
enum { CLUT4_X = 512, CLUT4_Y = 256, CLUT8_X = 512, CLUT8_Y = 257 };

// Palette index 0 and texel 0x0000 are transparent; some entries carry bit 15.
void raster_load_textures();
