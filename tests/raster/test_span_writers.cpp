// Every span writer of the software rasteriser pinned by hash: each scene of the table
// draws the same primitives (flat, Gouraud, textured and shaded textured triangles of each
// texture depth, flat, textured and scaled rectangles, lines) over a noisy background
// under one draw state (semi-transparency mode, mask set/test, modulation), at 1x into
// VRAM and at 2x into the high-resolution surface. The hashes were taken from the
// rasteriser before its spans were rewritten, so any change of a single pixel shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/sw_backend.h"
#include "runtime/gpu/sw_internal.h"
#include "tests/raster/raster_support.h"

namespace {

struct Scene {
  int semi;  // -1 off, else the mode
  int mask_set, mask_check;
  int mod;     // 0 neutral, 1 modulated, 2 raw
  int window;  // a texture window on
};

uint32_t lcg(uint32_t &seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

// Background noise (with mask bits) where the primitives land; texture pages of each depth
// with transparent and semi-transparent texels; two palettes.
void load_fixture() {
  uint32_t seed = 99;
  std::vector<uint16_t> bg(512 * 256);
  for (auto &p : bg) p = (uint16_t)lcg(seed);
  gr_vram_transfer_in(0, 0, 512, 256, bg.data());
  std::vector<uint16_t> page(256 * 256);
  for (auto &p : page) {
    uint32_t r = lcg(seed);
    p = (r & 0x70000) == 0 ? 0 : (uint16_t)r;  // some 0x0000 texels and palette index 0
  }
  gr_vram_transfer_in(512, 0, 256, 256, page.data());
  std::vector<uint16_t> clut(256);
  for (auto &p : clut) {
    uint32_t r = lcg(seed);
    p = (r & 0x300000) == 0 ? 0 : (uint16_t)r;
  }
  gr_vram_transfer_in(768, 480, 256, 1, clut.data());
  std::vector<uint16_t> wide_clut(1024);  // a palette row for one that wraps past x 1023
  for (auto &p : wide_clut) p = (uint16_t)lcg(seed);
  gr_vram_transfer_in(0, 481, 1024, 1, wide_clut.data());
}

const int PAGE4 = 8, PAGE8 = 9 | 1 << 7, PAGE15 = 10 | 2 << 7, CX = 768, CY = 480;

void draw_scene(const Scene &s) {
  gr_set_draw_area(3, 2, 500, 250);
  gr_set_semi_transparency(s.semi >= 0, s.semi < 0 ? 0 : s.semi);
  gr_set_mask_bits(s.mask_set, s.mask_check);
  if (s.mod == 0) gr_set_color_modulation(128, 128, 128, 0);
  if (s.mod == 1) gr_set_color_modulation(200, 90, 31, 0);
  if (s.mod == 2) gr_set_color_modulation(40, 70, 250, 1);
  gr_set_texture_window(s.window ? 0xE2000000u | 3 | 2 << 5 | 1 << 10 | 4 << 15 : 0xE2000000u);

  gr_draw_flat_triangle(-20, 5, 130, 0, 40, 90, 0x3A5B);
  gr_draw_gouraud_triangle(0, 0, 0x001F, 250, 3, 0x03E0, 10, 240, 0x7C00);
  gr_draw_gouraud_triangle(250, 3, 0x7FFF, 260, 247, 0x0000, 10, 240, 0x4210);
  gr_draw_gouraud_triangle(300, 10, 0x1234, 303, 200, 0x6E5F, 297, 120, 0x0421);  // thin
  gr_draw_gouraud_triangle(480, 100, 0x7FFF, 530, 130, 0x03FF, 470, 260, 0x7C1F);  // clipped
  const int pages[3] = {PAGE4, PAGE8, PAGE15};
  for (int d = 0; d < 3; d++) {
    int ox = 20 + d * 150, oy = 30 + d * 60;
    gr_draw_textured_triangle(ox, oy, 0, 0, ox + 140, oy + 7, 255, 10, ox + 3, oy + 120, 5, 200, CX, CY, pages[d]);
    gr_draw_textured_triangle(ox + 140, oy + 7, 255, 10, ox + 150, oy + 130, 100, 255, ox + 3, oy + 120, 5, 200, CX,
                              CY, pages[d]);
    gr_draw_textured_triangle(ox + 90, oy, 200, 30, ox, oy + 50, 17, 40, ox + 60, oy + 90, 70, 3, CX, CY, pages[d]);
    gr_draw_shaded_textured_triangle(ox + 10, oy + 100, 3, 3, 0xFF8040, ox + 130, oy + 110, 250, 60, 0x10E0FF,
                                     ox + 40, oy + 190, 90, 250, 0x808080, CX, CY, pages[d], s.mod == 2);
    gr_draw_textured_rect(ox + 5, oy + 130, 61, 37, 7 * d, 11, CX, CY, pages[d]);
    gr_draw_textured_rect_scaled(ox + 70, oy + 140, 77, 29, 10, 20, 40, 60, CX, CY, pages[d]);
  }
  // An 8-bit palette that wraps past the end of its VRAM row.
  gr_draw_textured_rect(330, 200, 45, 21, 100, 30, 784, 481, PAGE8);
  gr_draw_textured_triangle(380, 190, 0, 0, 470, 195, 90, 5, 385, 245, 3, 60, 784, 481, PAGE8);
  gr_draw_flat_rect(200, 200, 97, 33, 0x5555);
  gr_draw_line(5, 250, 490, 12, 0x7E0F);
  gr_draw_shaded_line(490, 240, 0x001F, 8, 30, 0x7C00);
}

uint64_t fnv(const void *data, size_t bytes, uint64_t h = 1469598103934665603ull) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Hash of VRAM after the scene at 1x, then of the 2x surface's picture of the drawn area.
uint64_t scene_hash(const Scene &s) {
  raster_reset();
  load_fixture();
  draw_scene(s);
  uint64_t h = fnv(gpu_get_vram(), 1024 * 512 * 2);
  raster_reset();
  gr_set_scale(2);
  load_fixture();
  draw_scene(s);
  std::vector<uint32_t> argb(1024 * 512);
  gr_render_display_hires(argb.data(), 1024, 0, 0, 512, 256);
  EXPECT_NE(std::count(argb.begin(), argb.end(), argb[0]), (long)argb.size()) << "no 2x picture";
  h = fnv(argb.data(), argb.size() * 4, h);
  gr_set_scale(1);
  return h;
}

const Scene kScenes[] = {
    {-1, 0, 0, 0, 0}, {-1, 0, 0, 1, 0}, {-1, 0, 0, 2, 0}, {-1, 1, 0, 0, 0}, {-1, 0, 1, 0, 0}, {-1, 1, 1, 1, 0},
    {0, 0, 0, 0, 0},  {0, 0, 0, 1, 0},  {0, 1, 1, 2, 0},  {1, 0, 0, 0, 0},  {1, 0, 1, 1, 0},  {1, 1, 0, 2, 0},
    {2, 0, 0, 0, 0},  {2, 1, 0, 1, 0},  {2, 0, 1, 2, 0},  {3, 0, 0, 0, 0},  {3, 0, 1, 1, 0},  {3, 1, 1, 0, 0},
    {-1, 0, 0, 0, 1}, {1, 0, 1, 1, 1},
};

const uint64_t kHashes[] = {
    0xe84bf2c4c6a3de4bull, 0xf32b6e3dceab966ull, 0x7aad59deecc4f6f4ull, 0x783c2c60a820484bull,
    0xaec79d5882530a5eull, 0xf0ba2f0842d63cf7ull, 0x1704fd3f13069a18ull, 0x9d22a9e7eaedcdcfull,
    0xfe0401a6ed8eb76dull, 0xf83c1fd0b849a5dbull, 0x9b9754378f805722ull, 0x550c2f047822a1ddull,
    0x5f88c5a61af21493ull, 0x2ff5e42ebe037258ull, 0x598f94cdbca21f7aull, 0x2c4ecb1b6eaf81cbull,
    0x11427fd1cc98ba0eull, 0x977bdd79dd479663ull, 0x8da9f25d870edabfull, 0x457250f2bd189e0cull,
};

}  // namespace

TEST(RasterSpanWriters, EverySceneMatchesItsHash) {
  const size_t n = sizeof kScenes / sizeof kScenes[0];
  ASSERT_EQ(sizeof kHashes / sizeof kHashes[0], n);
  for (size_t i = 0; i < n; i++) {
    uint64_t h = scene_hash(kScenes[i]);
    EXPECT_EQ(h, kHashes[i]) << "scene " << i << ": 0x" << std::hex << h;
  }
}

// The spans built for baseline x86-64 and for AVX2 (texel gathers) give the same pixels:
// on a CPU with AVX2 the first test checks the AVX2 build, this one the baseline build.
TEST(RasterSpanWriters, BaselineSpansMatchTheSameHashes) {
  const int was = sw_set_span_baseline(1);
  const size_t n = sizeof kScenes / sizeof kScenes[0];
  for (size_t i = 0; i < n; i++) {
    uint64_t h = scene_hash(kScenes[i]);
    EXPECT_EQ(h, kHashes[i]) << "scene " << i << ": 0x" << std::hex << h;
  }
  sw_set_span_baseline(was);
}

// Texels are gathered as pairs of VRAM words counted from VRAM's start: a VRAM copy that
// is not 4-byte aligned (the OpenGL renderer draws into its own) comes out the same.
TEST(RasterSpanWriters, UnalignedVramCopyDrawsTheSame) {
  raster_reset();
  load_fixture();
  uint16_t *vram = gpu_get_vram();
  std::vector<uint16_t> aligned(vram, vram + 1024 * 512), store(1024 * 512 + 1);
  uint16_t *odd = store.data() + 1;  // 2 bytes past the vector's aligned start
  std::copy(aligned.begin(), aligned.end(), odd);
  const int pages[3] = {PAGE4, PAGE8, PAGE15};
  for (uint16_t *target : {aligned.data(), odd}) {
    sw_renderer_rebind_vram(target);
    for (int d = 0; d < 3; d++)
      gr_draw_textured_triangle(20 + d * 150, 30, 0, 0, 160 + d * 150, 37, 255, 10, 23 + d * 150, 150, 5, 200, CX, CY,
                                pages[d]);
  }
  sw_renderer_rebind_vram(vram);
  EXPECT_NE(aligned, std::vector<uint16_t>(vram, vram + 1024 * 512)) << "nothing drawn";
  EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), odd));
}

// A stretched rectangle drawn over its own texture rows reads what its earlier rows
// wrote there, as the console's drawing does: rows that repeat a texture row see it
// as drawn over, at 1x and 2x, for each depth.
TEST(RasterSpanWriters, StretchedRectOverItsOwnTextureReadsWhatItDrew) {
  const int pages[3] = {PAGE4, PAGE8, PAGE15};
  uint64_t h = 1469598103934665603ull;
  for (int d = 0; d < 3; d++) {
    raster_reset();
    gr_set_scale(2);
    load_fixture();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_color_modulation(128, 128, 128, 0);
    const int px = 64 * (pages[d] & 15);  // the page's left edge
    // Texture rows 10-49 over rows 2-71: row 20 is drawn over the texture row it reads.
    gr_draw_textured_rect_scaled(px + 3, 2, 90, 70, 2, 10, 52, 50, CX, CY, pages[d]);
    h = fnv(gpu_get_vram(), 1024 * 512 * 2, h);
    std::vector<uint32_t> argb(1024 * 512);
    gr_render_display_hires(argb.data(), 1024, 0, 0, 512, 256);
    h = fnv(argb.data(), argb.size() * 4, h);
  }
  gr_set_scale(1);
  EXPECT_EQ(h, 0x9f0f9d82c76cce78ull) << "0x" << std::hex << h;
}

// Stretched rows that no texel leaves or blends come from the row's stored values, eight
// pixels at a time: they match what the writer stores texel by texel with the mask test
// on over a background without mask bits, for each depth, modulation, mask-set bit and
// semi-transparency mode (texels without bit 15 where the writer blends), plain and
// mirrored, with a short last group and a clipped edge.
TEST(RasterSpanWriters, PlainStretchedRowsStoreWhatTheMaskTestedWriterStores) {
  auto draw = [](int depth, int mod, int set, int semi, int check, bool rects = true) {
    raster_reset();
    uint32_t seed = 7;
    const uint16_t keep = semi < 0 ? 0xFFFF : 0x7FFF;  // no semi-transparent texel to blend
    std::vector<uint16_t> bg(512 * 256), page(256 * 256), clut(256);
    for (auto &p : bg) p = (uint16_t)(lcg(seed) & 0x7FFF);
    for (auto &p : page) p = (uint16_t)((lcg(seed) | 1) & (depth == 2 ? keep : 0xFFFF));  // no 0x0000 texel
    for (auto &p : clut) p = (uint16_t)((lcg(seed) | 1) & keep);                        // no transparent entry
    gr_vram_transfer_in(0, 0, 512, 256, bg.data());
    gr_vram_transfer_in(512, 0, 256, 256, page.data());
    gr_vram_transfer_in(768, 480, 256, 1, clut.data());
    gr_set_draw_area(3, 2, 300, 250);
    gr_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
    gr_set_mask_bits(set, check);
    if (mod == 0) gr_set_color_modulation(128, 128, 128, 0);
    if (mod == 1) gr_set_color_modulation(200, 90, 31, 0);
    if (mod == 2) gr_set_color_modulation(40, 70, 250, 1);
    const int pages[3] = {PAGE4, PAGE8, PAGE15};
    if (rects) {
      gr_draw_textured_rect_scaled(10, 20, 77, 29, 10, 20, 40, 60, CX, CY, pages[depth]);
      gr_draw_textured_rect_scaled(20, 60, 250, 40, 40, 0, 10, 63, CX, CY, pages[depth]);  // mirrored
      gr_draw_textured_rect_scaled(240, 110, 100, 20, 0, 0, 63, 19, CX, CY, pages[depth]);  // past the area
      gr_draw_textured_rect_scaled(5, 150, 200, 9, 230, 3, 290, 12, CX, CY, pages[depth]);  // u wraps past 255
      gr_draw_textured_rect_scaled(5, 170, 150, 7, 250, 3, 290, 10, CX, CY, pages[depth]);  // at once
    }
    const uint16_t *vram = gpu_get_vram();
    return std::vector<uint16_t>(vram, vram + 1024 * 256);
  };
  for (int depth = 0; depth < 3; depth++)
    for (int mod = 0; mod < 3; mod++)
      for (int set = 0; set < 2; set++)
        for (int semi = -1; semi < 4; semi++) {
          SCOPED_TRACE(testing::Message() << "depth " << depth << " modulation " << mod << " mask set " << set
                                          << " semi " << semi);
          const std::vector<uint16_t> plain = draw(depth, mod, set, semi, 0), tested = draw(depth, mod, set, semi, 1);
          EXPECT_EQ(plain, tested);
          EXPECT_NE(plain, draw(depth, mod, set, semi, 0, false)) << "nothing drawn";
        }
}

// A stretched 15-bit row stores the texel at u + (tw x column / w) (toward zero) of its
// texture row, wrapping at 256, whether the row's texels are read eight at a time in one
// piece or not: plain and mirrored stretches across the end of the page.
TEST(RasterSpanWriters, StretchedRowsReadTheirTexelsAcrossThePageEnd) {
  const struct {
    int u0, u1;
  } cases[] = {{250, 290}, {246, 300}, {200, 262}, {5, 250}, {40, 3}, {3, 250}};
  for (const auto &c : cases) {
    raster_reset();
    uint32_t seed = 11;
    std::vector<uint16_t> page(256 * 16);
    for (auto &p : page) p = (uint16_t)((lcg(seed) | 1) & 0x7FFF);
    gr_vram_transfer_in(640, 0, 256, 16, page.data());
    gr_set_color_modulation(128, 128, 128, 0);
    const int x = 5, y = 100, w = 150, h = 7, v0 = 3, v1 = 10, tw = c.u1 - c.u0;
    gr_draw_textured_rect_scaled(x, y, w, h, c.u0, v0, c.u1, v1, CX, CY, PAGE15);
    for (int r = 0; r < h; r++)
      for (int k = 0; k < w; k++) {
        const int tu = (c.u0 + (tw < 0 ? -1 : 1) * (std::abs(tw) * k / w)) & 0xFF, tv = v0 + (v1 - v0) * r / h;
        ASSERT_EQ(px(x + k, y + r), page[tv * 256 + tu]) << "u " << c.u0 << "-" << c.u1 << " at " << k << "," << r;
      }
  }
}

// A stretched row takes its texels from the row's stored values only where none of the
// texels its pixels read is transparent (or semi-transparent where the writer blends):
// with one such texel at each column of the texture area in turn, plain and mirrored, the
// pixels reading it keep (or blend with) the background and the others get their texel.
TEST(RasterSpanWriters, OneLeftTexelAnywhereInAStretchedRowIsSeen) {
  const uint16_t bg = 0x1234;
  for (int semi : {-1, 0})
    for (int tw : {13, 16, 21, -16})
      for (int c = 0; c < std::abs(tw); c++) {
        raster_reset();
        std::vector<uint16_t> page(256 * 4);
        uint32_t seed = 3;
        for (auto &p : page) p = (uint16_t)((lcg(seed) | 1) & 0x7FFF);
        const int u0 = tw < 0 ? 40 : 20, v0 = 1, x = 7, y = 30, w = 50;
        const int col = u0 + (tw < 0 ? -c : c);
        page[v0 * 256 + col] = semi < 0 ? 0 : 0x8421;
        gr_vram_transfer_in(640, 0, 256, 4, page.data());
        std::vector<uint16_t> back(64, bg);
        gr_vram_transfer_in(x, y, 64, 1, back.data());
        gr_set_color_modulation(128, 128, 128, 1);
        gr_set_semi_transparency(semi >= 0, 0);
        gr_draw_textured_rect_scaled(x, y, w, 1, u0, v0, u0 + tw, v0 + 1, CX, CY, PAGE15);
        for (int j = 0; j < w; j++) {
          const uint16_t texel = page[v0 * 256 + u0 + (tw < 0 ? -1 : 1) * (std::abs(tw) * j / w)];
          uint16_t want = texel;
          if (texel == 0) want = bg;
          if (texel == 0x8421) {  // mode 0: the average of each channel
            want = 0x8000;
            for (int shift = 0; shift < 15; shift += 5)
              want |= (uint16_t)((((bg >> shift) & 31) + ((texel >> shift) & 31)) >> 1 << shift);
          }
          ASSERT_EQ(px(x + j, y), want) << "tw " << tw << " column " << c << " pixel " << j << " semi " << semi;
        }
      }
}

// 4-bit spans modulate the palette's entries once per palette and factors: a draw with
// other factors under the same palette (no reload between), or with the same factors
// under another palette, draws what the baseline spans (which modulate every texel) draw.
TEST(RasterSpanWriters, OtherFactorsOrPalettesAfterADrawAreSeen) {
  const int factors[][3] = {{200, 90, 31}, {200, 90, 60}, {200, 70, 60}, {40, 70, 60}, {128, 128, 128}, {40, 70, 60}};
  auto draw = [](const int *f, int clut_x, int clut_y, int dx) {
    gr_set_color_modulation(f[0], f[1], f[2], 0);
    gr_draw_textured_triangle(20 + dx, 30, 0, 0, 160 + dx, 37, 255, 10, 23 + dx, 150, 5, 200, clut_x, clut_y, PAGE4);
  };
  const struct {
    int before, now, before_x, before_y;
  } cases[] = {{0, 1, CX, CY}, {1, 2, CX, CY}, {2, 3, CX, CY}, {3, 4, CX, CY}, {4, 5, CX, CY}, {1, 1, 16, 481}};
  for (const auto &c : cases) {
    std::vector<uint16_t> vram[2];
    for (int baseline = 0; baseline < 2; baseline++) {
      const int was = sw_set_span_baseline(baseline);
      raster_reset();
      load_fixture();
      draw(factors[c.before], c.before_x, c.before_y, 250);
      draw(factors[c.now], CX, CY, 0);
      vram[baseline].assign(gpu_get_vram(), gpu_get_vram() + 1024 * 256);
      sw_set_span_baseline(was);
    }
    EXPECT_EQ(vram[0], vram[1]) << "factors " << c.before << " then " << c.now;
  }
}

// A span's last, short group is stored in one piece only where eight pixels fit in its
// row, and then leaves every pixel past the span as it was.
TEST(RasterSpanWriters, ShortGroupsUseOnlyTheirRowsRoom) {
  static const struct {
    int x, end, width, lanes;
  } kGroups[] = {
      {0, 8, 1024, 8},     {0, 20, 1024, 8},   {1016, 1019, 1024, 3 | SW_LANES_ROOM},
      {1017, 1020, 1024, 3}, {1021, 1024, 1024, 3}, {0, 1, 8, 1 | SW_LANES_ROOM}, {5, 6, 8, 1},
  };
  for (const auto &g : kGroups) EXPECT_EQ(sw_group_lanes(g.x, g.end, g.width), g.lanes) << g.x << "-" << g.end;

  const SwV8u16 drawn = (SwV8u16){} + 0x1234, keep_none = {};
  for (int n = 1; n < 8; n++) {
    for (int room = 0; room < 2; room++) {
      const int lanes = n | (room ? SW_LANES_ROOM : 0);
      uint16_t row[2][9];
      for (int i = 0; i < 9; i++) row[0][i] = row[1][i] = (uint16_t)(0x7000 + i);
      sw_store_lanes(row[0], drawn, lanes);
      sw_store_kept(row[1], sw_load_lanes(row[1], lanes), drawn, keep_none, lanes);
      for (int w = 0; w < 2; w++)
        for (int i = 0; i < 9; i++)
          ASSERT_EQ(row[w][i], i < n ? 0x1234 : 0x7000 + i) << "n " << n << " room " << room << " writer " << w
                                                            << " pixel " << i;
    }
  }
}

// Narrow unscaled rectangles (one group of eight a row, as glyphs are) draw what the
// baseline spans draw, at every depth, width and writer, modulated (4-bit texels then
// come from the palette modulated once), neutral or raw, with their texel columns at odd
// nibbles, near a page's end and through a window.
TEST(RasterSpanWriters, NarrowRectsDrawWhatTheBaselineDraws) {
  const int pages[] = {PAGE4, PAGE8, PAGE15};
  const int factors[][4] = {{200, 90, 31, 0}, {128, 128, 128, 0}, {40, 70, 250, 1}};
  for (int semi = -1; semi < 4; semi++)
    for (int mask = 0; mask < 4; mask++)
      for (const auto &f : factors)
        for (int window = 0; window < 2; window++) {
          std::vector<uint16_t> vram[2];
          for (int baseline = 0; baseline < 2; baseline++) {
            const int was = sw_set_span_baseline(baseline);
            raster_reset();
            load_fixture();
            gr_set_draw_area(3, 2, 500, 250);
            gr_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
            gr_set_mask_bits(mask & 1, mask >> 1);
            gr_set_texture_window(window ? 0xE2000000u | 0x1Eu | 3u << 10 : 0xE2000000u);
            gr_set_color_modulation(f[0], f[1], f[2], f[3]);
            int at = 0;
            for (int page : pages)
              for (int w = 1; w <= 8; w++)
                for (int u : {0, 1, 3, 100, 241, 248}) {
                  gr_draw_textured_rect(4 + 11 * (at % 40), 4 + 11 * (at / 40), w, 8, u, (at * 7) & 255, CX, CY, page);
                  at++;
                }
            vram[baseline].assign(gpu_get_vram(), gpu_get_vram() + 1024 * 256);
            sw_set_span_baseline(was);
          }
          EXPECT_EQ(vram[0], vram[1]) << "semi " << semi << " mask " << mask << " factors " << f[0] << " window "
                                      << window;
        }
}
