// OpenGL renderer drawing compared with the software rasteriser, read back pixel for
// pixel: the rasteriser's golden scenes, flat triangles, lines and rectangles in every
// blend mode with the mask bits and the dither bit, fills with wrap, and copies
// (overlapping, wrapping, masked). What differs by design: Gouraud shading (GL
// interpolates the 8-bit colours and rounds once, the rasteriser truncates 5-bit values
// twice; they agree within one step), dithering (the rasteriser never dithers; GL
// applies the console's matrix), and lines above scale 1 (thin quads, not the 1x walk).
#include <algorithm>
#include <cmath>
#include <random>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/raster/raster_golden_scenes.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

using GlDraw = GlSceneTest;

TEST_F(GlDraw, GoldenScenesEqualTheRasteriser) {
  for (int i = 0; i < kRasterGoldenSceneCount; i++) {
    const RasterGoldenScene &s = kRasterGoldenScenes[i];
    if (std::string(s.name) == "tri_flat_gouraud") continue;  // Gouraud: see below
    both(s.draw);
    EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "") << s.name;
    gl_test_stop();
  }
}

// At 2x and 4x each VRAM pixel reads back from the top-left surface pixel of its block,
// which samples the console's grid point: everything but lines (thin quads there) and
// Gouraud shading still reads back as the rasteriser's picture.
TEST_F(GlDraw, GoldenScenesReadBackEqualAtHigherScales) {
  for (int scale : {2, 4})
    for (const char *name : {"rects", "copy_overlap", "texture_window", "blend_mask", "tri_textured_depths"}) {
      both(raster_golden_scene(name).draw, scale);
      EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "") << name << " at " << scale << "x";
      gl_test_stop();
    }
}

// Gouraud shading follows the plane through the vertex colours exactly (8-bit colour
// rounded once, then cut to 5 bits), where the rasteriser applies truncated edge colours
// at the rounded span ends: the same pixels, colours within a few steps on steep ramps.
struct GouraudTri {
  int x[3], y[3];
  uint16_t c[3];
};

static std::vector<GouraudTri> gouraud_cells() {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> off(0, 60), ch(1, 31);
  std::vector<GouraudTri> tris;
  for (int cell = 0; cell < 64; cell++) {
    int ox = (cell % 8) * 64, oy = (cell / 8) * 64;
    GouraudTri t;
    for (int i = 0; i < 3; i++) {
      t.x[i] = ox + off(rng), t.y[i] = oy + off(rng);
      t.c[i] = rgb15(ch(rng), ch(rng), ch(rng));
    }
    tris.push_back(t);
  }
  return tris;
}

static void draw_gouraud_cells() {
  for (const GouraudTri &t : gouraud_cells())
    gr_draw_gouraud_triangle(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2], t.y[2], t.c[2]);
}

TEST_F(GlDraw, GouraudFollowsTheColourPlane) {
  both(draw_gouraud_cells);
  int covered = 0, differ = 0;
  for (const GouraudTri &t : gouraud_cells()) {
    double area = (double)(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (double)(t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
    int x0 = std::min({t.x[0], t.x[1], t.x[2]}), x1 = std::max({t.x[0], t.x[1], t.x[2]});
    int y0 = std::min({t.y[0], t.y[1], t.y[2]}), y1 = std::max({t.y[0], t.y[1], t.y[2]});
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) {
        uint16_t want = expected_[y * 1024 + x], got = actual_[y * 1024 + x];
        ASSERT_EQ(want != 0, got != 0) << "coverage at " << x << "," << y;
        if (!got) continue;
        covered++;
        differ += want != got;
        double w1 = ((double)(x - t.x[0]) * (t.y[2] - t.y[0]) - (double)(t.x[2] - t.x[0]) * (y - t.y[0])) / area;
        double w2 = ((double)(t.x[1] - t.x[0]) * (y - t.y[0]) - (double)(x - t.x[0]) * (t.y[1] - t.y[0])) / area;
        for (int sh = 0; sh < 15; sh += 5) {
          double c = (1 - w1 - w2) * ((t.c[0] >> sh) & 31) + w1 * ((t.c[1] >> sh) & 31) + w2 * ((t.c[2] >> sh) & 31);
          int k = (got >> sh) & 31, lo = (int)std::floor(c + 0.0625 - 1e-3), hi = (int)std::floor(c + 0.0625 + 1e-3);
          ASSERT_TRUE(k == lo || k == hi) << x << "," << y << " channel " << sh / 5 << ": " << k << " for " << c;
        }
      }
  }
  EXPECT_GT(covered, 15000);
  EXPECT_GT(differ, 0);  // the rasteriser's span approximation shows
}

// One 48 x 48 cell per blend mode (opaque, 0-3), mask setting (none, set, check, both) and
// dither bit: a fill, a stripe of pixels with and without bit 15, then a flat triangle
// over a rectangle, lines and a polyline, and (dither bit clear) a shaded line and a
// Gouraud triangle of one colour.
static void blend_mask_dither_cells() {
  int cell = 0;
  for (int dither = 0; dither < 2; dither++)
    for (int mask = 0; mask < 4; mask++)
      for (int semi = -1; semi < 4; semi++, cell++) {
        int x = (cell % 8) * 48, y = (cell / 8) * 48;
        raster_gp0({0xE6000000, 0x02000000u | rgb24(96, 160 - cell, 64 + cell * 4), xy(x, y), xy(48, 48)});
        std::vector<uint16_t> stripe(48 * 6);
        for (int i = 0; i < 48 * 6; i++) stripe[i] = (uint16_t)(rgb15(i % 31, 12, 20) | ((i / 3) % 2 ? 0x8000 : 0));
        raster_upload(x, y + 20, 48, 6, stripe);
        uint32_t st = semi >= 0 ? 0x02000000u : 0;
        raster_gp0({0xE1000000u | (uint32_t)(semi >= 0 ? semi : 0) << 5 | (uint32_t)dither << 9,
                    0xE6000000u | (uint32_t)mask});
        raster_gp0({0x60000000u | st | rgb24(200, 40, 120), xy(x + 4, y + 4), xy(30, 30)});
        raster_gp0({0x20000000u | st | rgb24(40, 230, 90), xy(x + 2, y + 3), xy(x + 45, y + 12), xy(x + 14, y + 44)});
        raster_gp0({0x40000000u | st | rgb24(250, 250, 20), xy(x + 1, y + 46), xy(x + 46, y + 30)});
        raster_gp0({0x48000000u | st | rgb24(20, 250, 250), xy(x + 40, y + 2), xy(x + 30, y + 40), xy(x + 47, y + 47),
                    0x55555555});
        if (!dither) {
          raster_gp0({0x50000000u | st | rgb24(255, 0, 0), xy(x + 2, y + 40), 0x0000FF00, xy(x + 44, y + 18)});
          raster_gp0({0x30000000u | st | rgb24(64, 128, 200), xy(x + 20, y + 20), rgb24(64, 128, 200),
                      xy(x + 46, y + 26), rgb24(64, 128, 200), xy(x + 26, y + 46)});
        }
      }
  raster_gp0({0xE6000000, 0xE1000000});
}

TEST_F(GlDraw, BlendModesMaskBitsAndDitherBitEqualTheRasteriser) {
  both(blend_mask_dither_cells);
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// Many small overlapping semi-transparent triangles fill one batch past its capacity;
// they still blend in order.
TEST_F(GlDraw, FullBatchesBlendInOrder) {
  both([] {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pos(0, 120), col(0, 0xFFFFFF), mode(0, 3);
    for (int i = 0; i < 3500; i++) {
      raster_gp0({0xE1000000u | (uint32_t)mode(rng) << 5});
      int x = pos(rng), y = pos(rng);
      raster_gp0({0x22000000u | (uint32_t)col(rng), xy(x, y), xy(x + 17, y + 3), xy(x + 5, y + 19)});
    }
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// Edges of every slope through lattice points, sharing edges without gaps or overlap.
TEST_F(GlDraw, TriangleEdgesFollowTheRasterisersRule) {
  both([] {
    raster_gp0({0xE1000020});  // additive: a pixel drawn twice shows it
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> jitter(-6, 6);
    const int n = 12, cell = 20;
    int vx[n + 1][n + 1], vy[n + 1][n + 1];
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) {
        vx[j][i] = 10 + i * cell + jitter(rng);
        vy[j][i] = 10 + j * cell + jitter(rng);
      }
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        raster_gp0(
            {0x22040404, xy(vx[j][i], vy[j][i]), xy(vx[j][i + 1], vy[j][i + 1]), xy(vx[j + 1][i], vy[j + 1][i])});
        raster_gp0({0x22040404, xy(vx[j][i + 1], vy[j][i + 1]), xy(vx[j + 1][i + 1], vy[j + 1][i + 1]),
                    xy(vx[j + 1][i], vy[j + 1][i])});
      }
    // Long thin slivers and steep and shallow edges.
    raster_gp0({0x20FFFFFF, xy(300, 10), xy(1000, 11), xy(300, 12)});
    raster_gp0({0x20FFFFFF, xy(300, 20), xy(301, 500), xy(302, 20)});
    raster_gp0({0x20FFFFFF, xy(400, 30), xy(900, 270), xy(410, 300)});
    raster_gp0({0x20FFFFFF, xy(-200, -100), xy(1200, 400), xy(100, 600)});
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// A triangle reaching above VRAM's top edge keeps its edges where the rasteriser has
// them: a GL that clipped it at the viewport would move the edges pixel centres lie on.
TEST_F(GlDraw, TrianglesCrossingTheTopEdgeKeepTheirEdges) {
  both([] {
    gr_draw_flat_triangle(246, -7, 182, 21, 287, 76, 0x1234);
    gr_draw_flat_triangle(546, -37, 482, 21, 587, 176, 0x4321);
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// Dithering, which the rasteriser does not do: a Gouraud triangle of 8-bit colour 80 per
// channel (5-bit 10) comes out 9 where the console's matrix offset is negative and 10
// elsewhere; a flat one is never dithered, nor is anything with dithering off.
TEST_F(GlDraw, DitherFollowsTheConsolesMatrix) {
  ASSERT_EQ(gl_test_start(1), 1);
  static const int kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
  const uint32_t c = rgb24(80, 80, 80);
  raster_gp0({0xE1000200});  // dither bit
  raster_gp0({0x38000000 | c, xy(0, 0), c, xy(64, 0), c, xy(0, 64), c, xy(64, 64)});
  raster_gp0({0x28000000 | c, xy(100, 0), xy(164, 0), xy(100, 64), xy(164, 64)});
  gl_renderer_set_dithering(0);
  raster_gp0({0x38000000 | c, xy(200, 0), c, xy(264, 0), c, xy(200, 64), c, xy(264, 64)});
  gl_renderer_set_dithering(1);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      int k = 10 + (kMatrix[y & 3][x & 3] < 0 ? -1 : 0);
      ASSERT_EQ(gr_vram_read(x, y), rgb15(k, k, k)) << x << "," << y;
      ASSERT_EQ(gr_vram_read(100 + x, y), rgb15(10, 10, 10)) << x << "," << y;
      ASSERT_EQ(gr_vram_read(200 + x, y), rgb15(10, 10, 10)) << x << "," << y;
    }
  EXPECT_EQ(gl_renderer_dithering(), 1);
  gl_renderer_set_dithering(3);
  EXPECT_EQ(gl_renderer_dithering(), 0);
  gl_renderer_set_dithering(-1);
  EXPECT_EQ(gl_renderer_dithering(), 0);
  gl_renderer_set_dithering(1);
}

// A fill at the corner wraps into four pieces; each is cleared and marked changed for the
// present-skip rule.
TEST_F(GlDraw, FillWrapsIntoFourPiecesAllMarkedChanged) {
  both([] {
    gr_fill_rect(0, 0, 1024, 512, 0x7FFF);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(1000, 490, 24, 22, 0x1F);  // mask bits under the fill
    gr_set_mask_bits(0, 1);
    gr_fill_rect(1016, 508, 16, 8, 0x1234);  // check-mask does not stop a fill
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
  for (auto [x, y] : {std::pair{1016, 508}, {0, 508}, {1016, 0}, {0, 0}}) {
    EXPECT_EQ(actual_[y * 1024 + x], 0x1234) << x << "," << y;
    EXPECT_EQ(actual_[(y + 3) * 1024 + x + 7], 0x1234) << x << "," << y;
  }
  EXPECT_EQ(actual_[4 * 1024 + 8], 0x7FFF);
  gl_coherence_present_dirty_clear(0, 0, 1023, 511);
  gr_fill_rect(1016, 508, 16, 8, 0x4321);
  EXPECT_TRUE(gl_present_dirty(63, 31));  // (1016, 508)
  EXPECT_TRUE(gl_present_dirty(0, 31));   // wrapped columns
  EXPECT_TRUE(gl_present_dirty(63, 0));   // wrapped rows
  EXPECT_TRUE(gl_present_dirty(0, 0));    // the corner
  EXPECT_FALSE(gl_present_dirty(1, 0));
  EXPECT_FALSE(gl_present_dirty(62, 31));
}

// Copies as the console makes them: row by row, each row read whole, wrapping at the
// VRAM edges, honouring the mask bits.
TEST_F(GlDraw, CopiesOverlapWrapAndMaskLikeTheRasteriser) {
  both([] {
    std::vector<uint16_t> pattern(64 * 64);
    for (int i = 0; i < 64 * 64; i++) pattern[i] = (uint16_t)(i * 37 + 1) | ((i % 7) == 0 ? 0x8000 : 0);
    raster_upload(100, 100, 64, 64, pattern);
    raster_upload(990, 490, 34, 22, std::vector<uint16_t>(pattern.begin(), pattern.begin() + 34 * 22));
    raster_gp0({0x80000000, xy(100, 100), xy(100, 103), xy(40, 50)});              // down over itself: rows repeat
    raster_gp0({0x80000000, xy(100, 100), xy(104, 100), xy(50, 10)});              // right within the rows
    raster_gp0({0x80000000, xy(110, 120), xy(106, 117), xy(30, 30)});              // up and left
    raster_gp0({0x80000000, xy(100, 100), xy(1000, 300), xy(100, 10)});            // wraps to column 0
    raster_gp0({0x80000000, xy(990, 490), xy(600, 500), xy(34, 22)});              // wraps to row 0
    raster_gp0({0x80000000, xy(0, 0), xy(1000, 505), xy(40, 20)});                 // both ways
    raster_gp0({0x80000000, xy(1000, 300), xy(1010, 302), xy(30, 30)});            // overlapping across the edge
    raster_gp0({0xE6000002, 0x80000000, xy(100, 100), xy(300, 100), xy(64, 64)});  // check
    raster_gp0({0xE6000001, 0x80000000, xy(100, 100), xy(400, 100), xy(64, 64)});  // set
    raster_gp0({0xE6000003, 0x80000000, xy(400, 100), xy(401, 101), xy(64, 64)});  // both, overlapping
    raster_gp0({0xE6000000});
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

static void copies_over_textures() {
  raster_load_textures();
  raster_gp0({0x80000000, xy(640, 0), xy(20, 20), xy(16, 16)});
  raster_gp0({0x80000000, xy(20, 20), xy(20, 22), xy(16, 16)});
  raster_gp0({0x80000000, xy(512, 0), xy(1016, 508), xy(128, 16)});
}

TEST_F(GlDraw, CopiesAtHigherScalesReadBackEqual) {
  for (int scale : {2, 3}) {
    both(copies_over_textures, scale);
    EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "") << scale;
    gl_test_stop();
  }
}

TEST_F(GlDraw, LineQuadOpensABatchWithoutAnEarlierGate) {
  ASSERT_EQ(gl_test_start(2), 1);
  const int32_t xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
  const uint16_t cs[3] = {0x1F, 0x1F, 0x1F};
  gl_flat_queue_triangle(xs, ys, cs, -1, 0.0f, 1, 0, 1);  // a backdrop triangle of a 3D batch
  EXPECT_EQ(gl_flat_batch_info().gate, 1);
  gl_flush_batches(GL_SITE_SETTINGS);
  EXPECT_EQ(gl_flat_batch_info().n, 0);
  gr_draw_line(0, 20, 30, 25, 0x7C00);  // a quad at 2x opens the batch
  GlFlatBatchInfo b = gl_flat_batch_info();
  EXPECT_EQ(b.n, 6);
  EXPECT_EQ(b.gate, 0);
  EXPECT_EQ(b.b3d, 0);
  // A quad joins a triangle batch whatever its gate.
  gl_flat_queue_triangle(xs, ys, cs, -1, 0.0f, 1, 0, 1);
  EXPECT_EQ(gl_flat_batch_info().n, 3);  // a different gate: the triangle opened its own
  gr_draw_line(0, 30, 30, 35, 0x7C00);
  EXPECT_EQ(gl_flat_batch_info().n, 9);
}

TEST_F(GlDraw, LineQuadsAtHigherScalesCoverTheLine) {
  ASSERT_EQ(gl_test_start(2), 1);
  gr_draw_line(10, 10, 40, 10, 0x7FFF);
  gr_draw_line(10, 20, 10, 50, 0x7FFF);
  gr_draw_shaded_line(50, 10, 0x001F, 80, 40, 0x7C00);
  for (int x = 10; x <= 40; x++) EXPECT_EQ(gr_vram_read(x, 10), 0x7FFF) << x;
  for (int y = 20; y <= 50; y++) EXPECT_EQ(gr_vram_read(10, y), 0x7FFF) << y;
  EXPECT_EQ(gr_vram_read(41, 10), 0);
  EXPECT_GE(gr_vram_read(50, 10) & 31, 29);  // the quad's colour ramps from its outer edge
  EXPECT_GE(gr_vram_read(80, 40) >> 10, 29);
}

TEST(GlBatchPolicy, Lle) {
  auto low = [](uint64_t v) { return (int32_t)(uint32_t)v; };
  auto alone = [](uint64_t v) { return (v >> 32) & 1; };
  EXPECT_EQ(low(gl_batch_policy_lle(-1, 0, 0)), -1);
  EXPECT_EQ(alone(gl_batch_policy_lle(-1, 0, 0)), 0u);
  EXPECT_EQ(gl_batch_policy_lle(2, 0, 1), 2u);
  EXPECT_EQ(low(gl_batch_policy_lle(0, 0, 0)), 4);
  EXPECT_EQ(alone(gl_batch_policy_lle(0, 0, 0)), 1u);
  EXPECT_EQ(gl_batch_policy_lle(3, 1, 1), 3u);
  EXPECT_EQ(gl_batch_policy_lle(1, 0, 1), 4u);
  EXPECT_EQ(gl_batch_classify(1, 0, 1), gl_batch_policy_lle(1, 0, 1));
  EXPECT_STREQ(gl_batch_policy_name(), "LLE");
  EXPECT_EQ(gl_renderer_set_texture_window_batching(5), 1);
  EXPECT_EQ(gl_renderer_get_texture_window_batching(), 1);
  gl_renderer_set_texture_window_batching(0);
}

TEST_F(GlDraw, BatchSitesCountWhoFlushedAFullBatch) {
  ASSERT_EQ(gl_test_start(1), 1);
  int32_t sites[128];
  uint64_t counts[128];
  EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, 0), 0);
  gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x1F);
  gr_fill_rect(100, 100, 16, 16, 0);
  gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x1F);
  gr_fill_rect(100, 100, 16, 16, 0);
  gr_fill_rect(100, 100, 16, 16, 0);  // an empty batch is not counted
  gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x1F);
  gr_set_draw_area(0, 0, 500, 500);
  int n = gl_renderer_batch_sites(1, sites, counts, 128);
  uint64_t fills = 0, areas = 0;
  for (int i = 0; i < n; i++) {
    if (sites[i] == GL_SITE_FILL) fills = counts[i];
    if (sites[i] == GL_SITE_DRAW_AREA) areas = counts[i];
  }
  EXPECT_GE(fills, 2u);
  EXPECT_GE(areas, 1u);
  // The textured table counts its own batches: a fill after a textured sprite counts
  // there once, the empty flat batch not at all.
  auto textured_fills = [&] {
    int m = gl_renderer_batch_sites(0, sites, counts, 128);
    for (int i = 0; i < m; i++)
      if (sites[i] == GL_SITE_FILL) return counts[i];
    return (uint64_t)0;
  };
  const uint64_t before = textured_fills();
  const uint64_t flat_fills = fills;
  gr_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, 0);
  gr_fill_rect(100, 100, 16, 16, 0);
  EXPECT_EQ(textured_fills(), before + 1);
  n = gl_renderer_batch_sites(1, sites, counts, 128);
  for (int i = 0; i < n; i++) {
    if (sites[i] == GL_SITE_FILL) {
      EXPECT_EQ(counts[i], flat_fills);
    }
  }
}

TEST_F(GlDraw, AccurateBlendingSettingFlushesAndIsKept) {
  ASSERT_EQ(gl_test_start(1), 1);
  EXPECT_EQ(gl_renderer_accurate_blending(), 1);
  gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x1F);
  gl_renderer_set_accurate_blending(0);
  EXPECT_EQ(gl_flat_batch_info().n, 0);
  EXPECT_EQ(gl_renderer_accurate_blending(), 0);
  gr_fill_rect(32, 0, 16, 1, rgb15(31, 16, 1));  // k / 31 basis: still the same words
  EXPECT_EQ(gr_vram_read(40, 0), rgb15(31, 16, 1));
  gl_renderer_set_accurate_blending(1);
}
