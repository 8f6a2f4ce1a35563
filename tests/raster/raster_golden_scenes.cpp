// Golden-image scenes of the rasteriser: lines, sprites and tiles, clipping, overlapping
// copies, texture windows, blend modes with mask bits, flat and Gouraud triangles and
// textured triangles of each depth.
#include "tests/raster/raster_golden_scenes.h"

#include <cstdlib>
#include <cstring>

#include "tests/raster/raster_scene.h"

static void scene_lines() {
  const int cx = 32, cy = 32;
  const int ends[][2] = {{62, 32}, {62, 48}, {62, 62}, {48, 62}, {32, 62}, {16, 62}, {2, 62}, {2, 48},
                         {2, 32},  {2, 16},  {2, 2},   {16, 2},  {32, 2},  {48, 2},  {62, 2}, {62, 16}};
  int i = 0;
  for (auto &e : ends) {
    if (i++ % 2)
      raster_gp0({0x40000000u | rgb24(255, i * 16, 0), xy(cx, cy), xy(e[0], e[1])});
    else
      raster_gp0({0x500000FF, xy(cx, cy), 0x00FF0000u | (uint32_t)(i * 16) << 8, xy(e[0], e[1])});
  }
  raster_gp0({0x4800FFFF, xy(66, 4), xy(96, 10), xy(70, 30), xy(100, 60), 0x55555555});
}

static void scene_rects() {
  raster_load_textures();
  const uint32_t cl4 = clut_field(CLUT4_X, CLUT4_Y), cl8 = clut_field(CLUT8_X, CLUT8_Y);
  raster_gp0({0x60FF8040, xy(1, 1), xy(20, 10)});  // tiles of each size
  raster_gp0({0x6840FF40, xy(24, 1)});
  raster_gp0({0x704040FF, xy(28, 1)});
  raster_gp0({0x78FFFF40, xy(38, 1)});
  raster_gp0({0xE1000000 | PAGE_4BIT, 0x7C808080, xy(1, 20), uvw(0, 0, cl4)});              // 16 x 16, 4-bit
  raster_gp0({0xE1000000 | PAGE_8BIT, 0x74808080, xy(20, 20), uvw(4, 4, cl8)});             // 8 x 8, 8-bit
  raster_gp0({0xE1000000 | PAGE_15BIT, 0x64FF8040, xy(30, 20), uvw(2, 0, 0), xy(20, 16)});  // modulated
  raster_gp0({0x6D000000, xy(52, 20), uvw(15, 15, 0)});                                     // 1 x 1 raw
}

// Every primitive kind inside a drawing area of (10, 10)-(20, 20); the area is whole again
// at the end.
static void scene_clip() {
  raster_load_textures();
  raster_gp0({0xE3000000 | 10 << 10 | 10, 0xE4000000 | 20 << 10 | 20});
  raster_gp0({0x20FFFFFF, xy(0, 0), xy(40, 0), xy(0, 40)});
  raster_gp0({0x600000FF, xy(15, 5), xy(20, 20)});
  raster_gp0({0x4000FF00, xy(0, 30), xy(30, 0)});
  raster_gp0({0xE1000000 | PAGE_15BIT, 0x7C808080, xy(5, 14), uvw(0, 0, 0)});
  raster_gp0({0xE3000000, 0xE407FFFF});
}

// Overlapping copies in each direction over a pattern.
static void scene_copy_overlap() {
  raster_load_textures();
  raster_gp0({0x80000000, xy(640, 0), xy(0, 0), xy(16, 16)});
  raster_gp0({0x80000000, xy(640, 0), xy(24, 0), xy(16, 16)});
  raster_gp0({0x80000000, xy(640, 0), xy(48, 0), xy(16, 16)});
  raster_gp0({0x80000000, xy(0, 0), xy(4, 3), xy(16, 16)});    // right and down over itself
  raster_gp0({0x80000000, xy(24, 0), xy(20, 0), xy(16, 16)});  // left within the rows
  raster_gp0({0x80000000, xy(48, 4), xy(48, 0), xy(16, 12)});  // upward
}

// 32 x 32 sprites of the 15-bit page: no window, an 8-texel window at (8, 0), a 4-bit
// window repeating 8 x 8 texels.
static void scene_texture_window() {
  raster_load_textures();
  const uint32_t windows[3] = {0, 1 | 1 << 5 | 1 << 10, 1 | 1 << 5};
  const uint32_t pages[3] = {PAGE_15BIT, PAGE_15BIT, PAGE_4BIT};
  for (int i = 0; i < 3; i++) {
    raster_gp0({0xE1000000 | pages[i], 0xE2000000 | windows[i]});
    raster_gp0({0x64808080, xy(i * 34, 0), uvw(0, 0, clut_field(CLUT4_X, CLUT4_Y)), xy(32, 32)});
  }
}

// Four bands, one per blend mode, over a background; each band has a flat semi-transparent
// rectangle and a sprite whose texels with bit 15 blend and the others stay opaque. The
// second set repeats it with the mask-set flag, the third with mask check over a
// background whose left half carries bit 15.
static void scene_blend_mask() {
  raster_load_textures();
  for (int set = 0; set < 3; set++) {
    int y0 = set * 34;
    raster_gp0({0xE6000000});
    for (int x = 0; x < 128; x += 8)
      raster_gp0({0x02000000u | rgb24(x * 2, 128 - x, 64 + (x & 16) * 8), xy(x * 2 & ~15, y0), xy(16, 32)});
    if (set == 2) {
      raster_gp0({0xE6000001});  // mask set: the left half gets bit 15
      raster_gp0({0x60000000u | rgb24(0, 0, 80), xy(0, y0), xy(64, 32)});
    }
    raster_gp0({set == 1 ? 0xE6000001u : set == 2 ? 0xE6000002u : 0xE6000000u});
    for (int mode = 0; mode < 4; mode++) {
      raster_gp0({0xE1000000u | PAGE_8BIT | (uint32_t)mode << 5});
      raster_gp0({0x62000000u | rgb24(200, 100, 40), xy(mode * 32 + 2, y0 + 2), xy(12, 28)});
      raster_gp0({0x66808080, xy(mode * 32 + 16, y0 + 2), uvw(0, 0, clut_field(CLUT8_X, CLUT8_Y)), xy(14, 14)});
      raster_gp0({0x2E808080, xy(mode * 32 + 16, y0 + 18), uvw(0, 0, clut_field(CLUT4_X, CLUT4_Y)),
                  xy(mode * 32 + 30, y0 + 18), uvw(15, 0, PAGE_4BIT | (uint32_t)mode << 5), xy(mode * 32 + 16, y0 + 32),
                  uvw(0, 15, 0), xy(mode * 32 + 30, y0 + 32), uvw(15, 15, 0)});
    }
  }
}

static void scene_tri_flat_gouraud() {
  raster_gp0({0x20FF4020, xy(2, 2), xy(30, 6), xy(8, 28)});
  raster_gp0({0x300000FF, xy(34, 2), 0x0000FF00, xy(62, 12), 0x00FF0000, xy(40, 30)});
  raster_gp0({0x2840C0C0, xy(4, 34), xy(28, 36), xy(2, 60), xy(30, 62)});
  raster_gp0({0x38FFFFFF, xy(36, 36), 0x00000000, xy(60, 34), 0x00FF00FF, xy(34, 60), 0x0000FFFF, xy(62, 62)});
}

// One quad per texture depth, then the same quads shaded and with raw texels.
static void scene_tri_textured_depths() {
  raster_load_textures();
  const uint32_t cl4 = clut_field(CLUT4_X, CLUT4_Y), cl8 = clut_field(CLUT8_X, CLUT8_Y);
  const uint32_t pages[3] = {PAGE_4BIT, PAGE_8BIT, PAGE_15BIT}, cluts[3] = {cl4, cl8, 0};
  for (int d = 0; d < 3; d++) {
    int x = 2 + d * 34;
    raster_gp0({0x2C808080, xy(x, 2), uvw(0, 0, cluts[d]), xy(x + 31, 4), uvw(15, 0, pages[d]), xy(x + 2, 30),
                uvw(0, 15, 0), xy(x + 30, 31), uvw(15, 15, 0)});
    raster_gp0({0x3C2020FF, xy(x, 36), uvw(0, 0, cluts[d]), 0x0020FF20, xy(x + 30, 36), uvw(15, 0, pages[d]),
                0x00FF2020, xy(x, 66), uvw(0, 15, 0), 0x00FFFFFF, xy(x + 30, 66), uvw(15, 15, 0)});
    raster_gp0({0x25000000, xy(x, 70), uvw(15, 0, cluts[d]), xy(x + 30, 72), uvw(0, 0, pages[d]), xy(x + 12, 100),
                uvw(8, 15, 0)});
  }
}

const RasterGoldenScene kRasterGoldenScenes[] = {
    {"lines", 0, 0, 104, 64, scene_lines},
    {"rects", 0, 0, 56, 40, scene_rects},
    {"clip", 0, 0, 32, 32, scene_clip},
    {"copy_overlap", 0, 0, 64, 20, scene_copy_overlap},
    {"texture_window", 0, 0, 100, 32, scene_texture_window},
    {"blend_mask", 0, 0, 128, 100, scene_blend_mask},
    {"tri_flat_gouraud", 0, 0, 64, 64, scene_tri_flat_gouraud},
    {"tri_textured_depths", 0, 0, 104, 104, scene_tri_textured_depths},
};
const int kRasterGoldenSceneCount = (int)(sizeof kRasterGoldenScenes / sizeof kRasterGoldenScenes[0]);

const RasterGoldenScene &raster_golden_scene(const char *name) {
  for (const RasterGoldenScene &s : kRasterGoldenScenes)
    if (!std::strcmp(s.name, name)) return s;
  std::abort();
}

std::string raster_draw_golden(const char *name) {
  raster_reset();
  const RasterGoldenScene &s = raster_golden_scene(name);
  s.draw();
  return raster_golden(s.name, s.x, s.y, s.w, s.h);
}
