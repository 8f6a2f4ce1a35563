// Textured drawing of the OpenGL renderer compared with the software rasteriser pixel for
// pixel: triangles and sprites of every texel depth, palettes, texture windows, mirrored
// and scaled sprites, modulation (flat, shaded, raw), the four semi-transparency modes
// with texels' bit 15, the mask bits, and textures GL itself drew; then the texel bounds,
// batching, the filter modes, the mask-bit mirror, mod texture banks and replacement
// images.
#include <algorithm>
#include <random>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"

using GlTextured = GlSceneTest;

// Texture pages of each depth at 640 and 896 (15-bit 640..895 on rows 256..511, 8-bit at
// 896, 4-bit at 960) and palettes on row 500: random texels, some transparent, some with
// bit 15.
static void load_random_textures(std::mt19937 &rng) {
  std::uniform_int_distribution<int> word(0, 0xFFFF), pct(0, 99);
  std::vector<uint16_t> page(256 * 256);
  for (auto &p : page) p = pct(rng) < 8 ? 0 : (uint16_t)word(rng);
  gr_vram_transfer_in(640, 256, 256, 256, page.data());
  for (auto &p : page) p = (uint16_t)word(rng);
  gr_vram_transfer_in(896, 0, 128, 256, page.data());
  std::vector<uint16_t> clut(512);
  for (auto &p : clut) p = pct(rng) < 10 ? 0 : (uint16_t)word(rng);
  gr_vram_transfer_in(0, 500, 512, 1, clut.data());
}

static const int kPages[3] = {15 | 0 << 7, 14 | 1 << 7, 10 | 0x10 | 2 << 7};  // 4-bit, 8-bit, 15-bit at 640,256

static void random_textured_scene() {
  std::mt19937 rng(1234);
  load_random_textures(rng);
  std::uniform_int_distribution<int> pos(0, 620), size(2, 90), uv(0, 255), col(0, 255), pct(0, 99), mode(0, 3);
  std::uniform_int_distribution<int> depth(0, 2), clut_x(0, 15), win(0, 31);
  for (int i = 0; i < 900; i++) {
    int semi = pct(rng) < 40, mask = pct(rng) < 20 ? mode(rng) : 0;
    gr_set_semi_transparency(semi, mode(rng));
    gr_set_mask_bits(mask & 1, mask >> 1);
    gr_set_texture_window(pct(rng) < 25 ? (uint32_t)(win(rng) | win(rng) << 5 | win(rng) << 10 | win(rng) << 15) : 0);
    int d = depth(rng), page = kPages[d] | ((semi ? mode(rng) : 0) << 5);
    int cx = clut_x(rng) * 16, cy = 500;
    int x = pos(rng) - 50, y = pos(rng) % 480 - 30, s = size(rng);
    int xs[3] = {x, x + size(rng) * (pct(rng) < 50 ? 1 : -1), x + s / 2};
    int ys[3] = {y, y + size(rng) / 3, y + s};
    int us[3], vs[3];
    for (int k = 0; k < 3; k++) us[k] = uv(rng), vs[k] = uv(rng);
    int kind = pct(rng) % 5;
    if (kind == 0) {
      gr_set_color_modulation(col(rng), col(rng), col(rng), pct(rng) < 20);
      gr_draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2], vs[2], cx,
                                cy, page);
    } else if (kind == 1) {
      uint32_t c[3];
      for (uint32_t &k : c) k = (uint32_t)(col(rng) | col(rng) << 8 | col(rng) << 16);
      gr_draw_shaded_textured_triangle(xs[0], ys[0], us[0], vs[0], c[0], xs[1], ys[1], us[1], vs[1], c[1], xs[2], ys[2],
                                       us[2], vs[2], c[2], cx, cy, page, pct(rng) < 20);
    } else if (kind == 2) {
      // A quad as two triangles sharing the diagonal, as the GPU model sends it.
      int w = size(rng), h = size(rng), u0 = uv(rng) % 128, v0 = uv(rng) % 128;
      gr_set_color_modulation(128, 128, 128, 0);
      gr_draw_textured_triangle(x, y, u0, v0, x + w, y + 2, u0 + 60, v0, x + 3, y + h, u0, v0 + 60, cx, cy, page);
      gr_draw_textured_triangle(x + w, y + 2, u0 + 60, v0, x + 3, y + h, u0, v0 + 60, x + w + 1, y + h + 1, u0 + 60,
                                v0 + 60, cx, cy, page);
    } else if (kind == 3) {
      gr_set_color_modulation(col(rng), col(rng), col(rng), pct(rng) < 20);
      gr_draw_textured_rect(x, y, size(rng), size(rng), uv(rng), uv(rng), cx, cy, page);
    } else {
      gr_set_color_modulation(col(rng), col(rng), col(rng), pct(rng) < 20);
      int w = size(rng), h = size(rng);
      gr_draw_textured_rect_scaled(x, y, w, h, uv(rng), uv(rng), uv(rng), uv(rng), cx, cy, page);
    }
  }
  gr_set_mask_bits(0, 0);
  gr_set_semi_transparency(0, 0);
  gr_set_texture_window(0);
}

TEST_F(GlTextured, RandomScenesEqualTheRasteriser) {
  both(random_textured_scene);
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// At higher scales each VRAM pixel reads back from its block's first surface pixel, where
// the texel walk samples the console's grid point.
TEST_F(GlTextured, RandomScenesReadBackEqualAtHigherScales) {
  for (int scale : {2, 3}) {
    both(random_textured_scene, scale);
    EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "") << scale << "x";
    gl_test_stop();
  }
}

// Sprites of every kind over the whole texel range: plain, scaled, mirrored in either
// axis, one texel wide, crossing the page's 256-texel edge.
TEST_F(GlTextured, SpritesMirroredAndScaled) {
  both([] {
    std::mt19937 rng(77);
    load_random_textures(rng);
    gr_set_color_modulation(128, 128, 128, 0);
    struct S {
      int w, h, u0, v0, u1, v1;
    } cases[] = {{16, 16, 0, 0, 16, 16},    {16, 16, 16, 0, 0, 16},   {16, 16, 0, 16, 16, 0},
                 {40, 23, 250, 3, 10, 200}, {64, 64, 0, 0, 256, 256}, {100, 7, 255, 255, 0, 0},
                 {1, 50, 30, 30, 31, 90},   {37, 61, 5, 9, 5, 9},     {90, 90, 200, 100, 17, 10},
                 {255, 30, 0, 0, 128, 30}};
    int x = 0, y = 0;
    for (int d = 0; d < 3; d++)
      for (const S &c : cases) {
        gr_draw_textured_rect_scaled(x, y, c.w, c.h, c.u0, c.v0, c.u1, c.v1, 16 * d, 500, kPages[d]);
        x += c.w + 3;
        if (x > 600) x = 0, y += 100;
      }
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// Textures GL drew itself: the raw texture takes what was drawn before a draw samples it,
// also when the page wraps past the right edge of VRAM.
TEST_F(GlTextured, SamplesWhatGlDrewIntoThePage) {
  both([] {
    std::mt19937 rng(5);
    load_random_textures(rng);
    gr_draw_flat_triangle(640, 256, 900, 260, 700, 500, 0x7C1F);
    gr_fill_rect(0, 300, 64, 64, 0x1234);                     // the page of x 960 wraps to it
    gr_draw_flat_triangle(0, 500, 511, 500, 0, 501, 0x5555);  // the palette row
    gr_set_color_modulation(128, 128, 128, 0);
    gr_draw_textured_rect(100, 100, 200, 200, 0, 0, 0, 500, 10 | 0x10 | 2 << 7);   // 15-bit page at 640,256
    gr_draw_textured_rect(320, 100, 256, 100, 0, 44, 0, 500, 15 | 0x10 | 2 << 7);  // 960,256: columns wrap to 0
    gr_draw_textured_rect(0, 0, 64, 64, 5, 5, 32, 500, 15 | 0 << 7);               // palette drawn by GL
    gr_draw_flat_triangle(110, 110, 150, 110, 110, 150, 0x7FFF);                   // over the sprite, then sampled
    gr_draw_textured_rect(400, 300, 64, 64, 110 - 100 + 2, 2, 0, 500, 0 | 2 << 7);
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

// Texels with bit 15 under check-mask: overlapping primitives see the mask bits the
// earlier ones wrote, opaque or blended, with or without set-mask; then opaque textures
// drawn with check-mask off leave mask bits that a later check must honour.
TEST_F(GlTextured, MaskBitsOfTexelsProtectLaterDraws) {
  both([] {
    std::mt19937 rng(8);
    load_random_textures(rng);
    gr_set_color_modulation(128, 128, 128, 0);
    int x = 0;
    for (int mask = 0; mask < 4; mask++)
      for (int semi = -1; semi < 4; semi++, x += 40) {
        gr_set_mask_bits(mask & 1, mask >> 1);
        gr_set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
        for (int k = 0; k < 4; k++)
          gr_draw_textured_triangle(x + k * 3, k * 5, 0, 0, x + 36, 10 + k, 40 + k * 20, 3, x + 5, 60, 9, 80 + k, 0,
                                    500, kPages[k % 3]);
      }
    gr_set_mask_bits(0, 0);
    gr_set_semi_transparency(0, 0);
    gr_draw_textured_rect(0, 100, 128, 128, 0, 0, 0, 500, kPages[2]);  // leaves bit 15 where texels had it
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(0, 100, 128, 128, 0x1F);
    gr_draw_textured_rect(20, 120, 100, 100, 30, 30, 0, 500, kPages[1]);
    gr_set_mask_bits(0, 0);
  });
  EXPECT_EQ(gl_test_vram_diff(expected_, actual_), "");
}

TEST_F(GlTextured, StencilMirrorIsRebuiltBeforeMaskTests) {
  ASSERT_EQ(gl_test_start(2), 1);
  std::vector<uint16_t> tex = {0x801F, 0x03E0, 0x801F, 0x03E0};
  gr_vram_transfer_in(640, 0, 4, 1, tex.data());
  gr_set_color_modulation(128, 128, 128, 0);
  gr_draw_textured_rect(0, 0, 4, 1, 0, 0, 0, 0, 10 | 2 << 7);
  gl_flush_batches(GL_SITE_SETTINGS);
  EXPECT_FALSE(gl_stencil_valid());  // alpha has bit 15 where the stencil does not
  gr_set_mask_bits(0, 1);
  EXPECT_TRUE(gl_stencil_valid());
  gr_draw_flat_rect(0, 0, 4, 1, 0x7C00);
  EXPECT_EQ(gr_vram_read(0, 0), 0x801F);
  EXPECT_EQ(gr_vram_read(1, 0), 0x7C00);
  EXPECT_EQ(gr_vram_read(2, 0), 0x801F);
  gr_set_mask_bits(0, 0);
}

// The bounds the program clamps filtered texels to: one texel short at the far end of a
// coordinate that runs along one screen axis, and the whole page across a 256 edge.
TEST(GlTexelBounds, GradientsAndWraps) {
  struct Case {
    int x[3], y[3], u[3], v[3];
    int bounds[4];
    int u_sign, v_sign;
  } cases[] = {
      {{0, 10, 0}, {0, 0, 10}, {0, 10, 0}, {0, 0, 10}, {0, 0, 9, 9}, 1, 1},
      {{10, 0, 10}, {0, 0, 10}, {0, 10, 0}, {0, 0, 10}, {1, 0, 10, 9}, -1, 1},
      {{0, 10, 0}, {0, 0, 10}, {250, 260, 250}, {0, 0, 10}, {0, 0, 255, 9}, 1, 1},
      {{0, 10, 3}, {0, 2, 10}, {0, 10, 5}, {0, 4, 10}, {0, 0, 10, 10}, 0, 0},
  };
  for (const Case &c : cases) {
    GrTexRect r = gr_triangle_texture_rect(c.x, c.y, c.u, c.v, 0);
    EXPECT_EQ(r.u0, c.bounds[0]);
    EXPECT_EQ(r.v0, c.bounds[1]);
    EXPECT_EQ(r.u1, c.bounds[2]);
    EXPECT_EQ(r.v1, c.bounds[3]);
    EXPECT_EQ(gr_texture_gradient_sign(c.x, c.y, c.u), c.u_sign);
    EXPECT_EQ(gr_texture_gradient_sign(c.x, c.y, c.v), c.v_sign);
  }
  GrTexRect plain = gr_rect_texture_rect(0, 0, 16, 16), mirrored = gr_rect_texture_rect(16, 0, 0, 16);
  EXPECT_EQ(plain.u0, 0);
  EXPECT_EQ(plain.u1, 15);
  EXPECT_EQ(mirrored.u0, 1);
  EXPECT_EQ(mirrored.u1, 16);
}

// Opaque primitives share batches; every semi-transparent one (outside mod banks) and
// every one under check-mask is drawn by itself; texture windows break a batch unless
// they travel per vertex.
TEST_F(GlTextured, BatchingRules) {
  ASSERT_EQ(gl_test_start(1), 1);
  GlBatchDiag a, b;
  auto drawn = [&] {
    gl_flush_batches(GL_SITE_SETTINGS);
    gl_renderer_batch_diag(&b);
    uint64_t n = b.flushes - a.flushes;
    a = b;
    return n;
  };
  gl_flush_batches(GL_SITE_SETTINGS);
  gl_renderer_batch_diag(&a);
  for (int i = 0; i < 10; i++) gr_draw_textured_rect(i * 10, 0, 8, 8, 0, 0, 0, 0, 10 | 2 << 7);
  EXPECT_EQ(drawn(), 1u) << b.reasons[0] << " " << b.reasons[1] << " " << b.reasons[2] << " " << b.reasons[3] << " "
                         << b.reasons[4] << " " << b.reasons[5] << " " << b.reasons[6] << " " << b.reasons[7];
  gr_set_semi_transparency(1, 1);
  for (int i = 0; i < 10; i++)
    gr_draw_textured_triangle(i * 10, 0, 0, 0, i * 10 + 8, 0, 8, 0, i * 10, 8, 0, 8, 0, 500, 10);
  EXPECT_EQ(drawn(), 10u);
  gr_set_semi_transparency(0, 0);
  gr_set_mask_bits(0, 1);
  for (int i = 0; i < 4; i++)
    gr_draw_textured_triangle(i * 10, 0, 0, 0, i * 10 + 8, 0, 8, 0, i * 10, 8, 0, 8, 0, 500, 10);
  EXPECT_EQ(drawn(), 4u);
  gr_set_mask_bits(0, 0);
  for (int i = 0; i < 4; i++) {
    gr_set_texture_window((uint32_t)i);
    gr_draw_textured_triangle(i * 10, 0, 0, 0, i * 10 + 8, 0, 8, 0, i * 10, 8, 0, 8, 0, 500, 10);
  }
  EXPECT_EQ(drawn(), 4u);
  EXPECT_GE(b.reasons[5], 3u);  // the window
  gl_renderer_set_texture_window_batching(1);
  for (int i = 0; i < 4; i++) {
    gr_set_texture_window((uint32_t)i);
    gr_draw_textured_triangle(i * 10, 0, 0, 0, i * 10 + 8, 0, 8, 0, i * 10, 8, 0, 8, 0, 500, 10);
  }
  EXPECT_EQ(drawn(), 1u);
  gl_renderer_set_texture_window_batching(0);
  gr_set_texture_window(0);
  double share = 0;
  EXPECT_GT(gl_renderer_perf_prim_split(&share), 0u);
  EXPECT_GT(share, 0.0);
  EXPECT_LE(share, 1.0);
}

// A batch never holds more than 8,190 vertices: the next triangle finds it full.
TEST_F(GlTextured, FullBatchFlushesAtCapacity) {
  ASSERT_EQ(gl_test_start(1), 1);
  GlBatchDiag a, b;
  gl_flush_batches(GL_SITE_SETTINGS);
  gl_renderer_batch_diag(&a);
  for (int i = 0; i < 2731; i++) gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 500, 10);
  EXPECT_EQ(gl_tex_batch_count(), 3);
  gl_renderer_batch_diag(&b);
  EXPECT_EQ(b.flushes - a.flushes, 1u);
  EXPECT_EQ(b.reasons[6] - a.reasons[6], 1u);
}

TEST_F(GlTextured, FilterModesAndLod) {
  ASSERT_EQ(gl_test_start(1), 1);
  gl_renderer_set_texture_lod(1, 0);
  EXPECT_EQ(gl_renderer_anisotropy(), 1);
  gl_renderer_set_texture_lod(1, 99);
  EXPECT_EQ(gl_renderer_anisotropy(), 16);
  EXPECT_EQ(gl_renderer_texture_lod(), 1);
  gl_renderer_set_texture_lod(0, 1);
  // The stable filter needs precise data: without it the draw is the nearest one.
  std::mt19937 rng(3);
  load_random_textures(rng);
  auto draw = [] {
    gr_draw_textured_triangle(10, 10, 0, 0, 200, 30, 90, 10, 40, 180, 20, 120, 0, 500, kPages[2]);
    return gl_test_read_vram();
  };
  Vram nearest = draw();
  gr_set_texture_filter(2);
  Vram stable = draw();
  gr_set_texture_filter(0);
  EXPECT_EQ(gl_test_vram_diff(nearest, stable), "");
}

// Filtered texels come through the full program: each filter mode changes the picture the
// nearest texels give at 2x (the basic program, without filters, draws only those).
TEST_F(GlTextured, FilterModesChangeThePicture) {
  auto surface = [](int mode) {
    EXPECT_EQ(gl_test_start(2), 1);
    std::mt19937 rng(3);
    load_random_textures(rng);
    gr_set_texture_filter(mode);
    gr_draw_textured_triangle(10, 10, 0, 0, 200, 30, 90, 10, 40, 180, 20, 120, 0, 500, kPages[2]);
    gr_set_texture_filter(0);
    gl_flush_batches(GL_SITE_PEEK);
    std::vector<uint32_t> px = gl_test_read_fbo(g_gl.hr_fbo, 0, 0, 420, 400);
    gl_test_stop();
    return px;
  };
  const std::vector<uint32_t> nearest = surface(0);
  for (int mode : {1, 3}) EXPECT_TRUE(surface(mode) != nearest) << mode;
}

// ---- Mod texture banks ----

static uint16_t s_bank_texels[16 * 16];
static int s_bank_asks = 0;

static const uint16_t *bank_pixels(uint32_t id, int32_t *w, int32_t *h) {
  s_bank_asks++;
  *w = *h = 0;
  if ((id & 0xFFFF) != 7) return nullptr;
  *w = *h = 16;
  return s_bank_texels;
}

TEST_F(GlTextured, TextureBanksReplaceVramTexels) {
  ASSERT_EQ(gl_test_start(1), 1);
  for (int i = 0; i < 256; i++) s_bank_texels[i] = (uint16_t)(0x0421 * (i % 31) + 1);
  GpuModHooks mods = {};
  mods.texture_bank_pixels = bank_pixels;
  gpu_set_mod_hooks(&mods);
  EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
  EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1);  // low 16 bits 0: none
  EXPECT_EQ(gl_renderer_select_texture_bank(9), 0);        // no pixels
  s_bank_asks = 0;
  EXPECT_EQ(gl_renderer_select_texture_bank(7), 1);
  EXPECT_EQ(gl_renderer_select_texture_bank(7), 1);
  EXPECT_EQ(s_bank_asks, 1);  // created once
  gr_set_color_modulation(128, 128, 128, 0);
  gr_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, 0 | 2 << 7);  // a 15-bit page at 0,0 of the bank
  EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
  for (int i = 0; i < 256; i += 17) EXPECT_EQ(gr_vram_read(100 + i % 16, 100 + i / 16), s_bank_texels[i]) << i;
  // Under dual raster banks need the online-play profile.
  gl_renderer_set_cpu_auth_dual(1);
  EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
  EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
  gl_renderer_set_cpu_auth_dual(0);
  gpu_set_mod_hooks(nullptr);
}

// ---- Replacement images ----

struct FakeHdSource {
  int images = 0, released = 0, applied = 0, inserted = 0, evicted = 0;
  uint32_t side = 64, height = 0;  // height 0: square
  uint32_t stride_extra = 0;
  int32_t extent = 16;
  uint64_t key = 1;
  std::vector<uint8_t> pixels;
};
static FakeHdSource s_hd;

static int hd_acquire(int, int, int, const int32_t[4], int, int, GpuHdTextureImage *out) {
  s_hd.images++;
  const uint32_t side = s_hd.side, rows = s_hd.height ? s_hd.height : side, stride = side * 4 + s_hd.stride_extra;
  s_hd.pixels.assign((size_t)stride * rows, 0);
  for (uint32_t i = 0; i < side * rows; i++) {
    uint8_t *p = &s_hd.pixels[(i / side) * stride + (i % side) * 4];
    p[0] = 200, p[1] = 16, p[2] = 80, p[3] = 255;
  }
  *out = GpuHdTextureImage{s_hd.pixels.data(), side,        rows, stride, s_hd.key, 3, 0, 0,
                           s_hd.extent,        s_hd.extent, 2,    nullptr};
  return 1;
}
static void hd_release(GpuHdTextureImage *image) {
  s_hd.released++;
  *image = GpuHdTextureImage{};
}
static void hd_applied() { s_hd.applied++; }
static void hd_cache_note(int evicted) { (evicted ? s_hd.evicted : s_hd.inserted)++; }

class GlHdTextures : public GlTextured {
 protected:
  void SetUp() override {
    GlTextured::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(gl_test_start(1), 1);
    s_hd = FakeHdSource{};
    GpuContentHooks content = {};
    content.hd_acquire_gl_draw = hd_acquire;
    content.hd_release_image = hd_release;
    content.hd_note_applied = hd_applied;
    content.hd_note_gl_cache = hd_cache_note;
    gpu_set_content_hooks(&content);
    gl_renderer_set_hd_texture_mode(1);
  }
  void TearDown() override {
    gl_renderer_set_hd_texture_mode(0);
    gpu_set_content_hooks(nullptr);
    GlTextured::TearDown();
  }
  // The surface pixel (B, G, R, A) at a VRAM position.
  uint32_t surface(int x, int y) {
    uint32_t px = 0;
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(x, y, 1, 1, &px, 1, &w, &h), 1);
    return px;
  }
  void sprite() {
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, 10 | 2 << 7);
  }
};

TEST_F(GlHdTextures, ImagesAreDrawnAndCached) {
  std::vector<uint16_t> tex(16 * 16, 0x7FFF);
  gr_vram_transfer_in(640, 0, 16, 16, tex.data());
  sprite();
  EXPECT_EQ(surface(5, 5) & 0xFFFFFF, 0xC81050u);  // the image's colour (BGRA), not the white texels
  EXPECT_EQ(gr_vram_read(5, 5), 0x7FFF);           // the CPU copy, the truth, has the texel
  EXPECT_EQ(s_hd.inserted, 1);
  EXPECT_EQ(s_hd.released, 2);  // one per triangle
  EXPECT_EQ(s_hd.applied, 1);   // the second triangle hit the cache
  int32_t w = 0, h = 0;
  EXPECT_EQ(gl_renderer_hd_texture_cached(1, 3, &w, &h), 1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(gl_renderer_hd_texture_cached(1, 4, nullptr, nullptr), 0);
  gl_renderer_clear_hd_texture_cache();
  EXPECT_EQ(gl_renderer_hd_cache_stats(nullptr), 0);
}

TEST_F(GlHdTextures, UnusableImagesDrawTheVramTexels) {
  std::vector<uint16_t> tex(16 * 16, 0x7FFF);
  gr_vram_transfer_in(640, 0, 16, 16, tex.data());
  s_hd.stride_extra = 4;  // rows not packed
  sprite();
  EXPECT_EQ(surface(5, 5) & 0xFFFFFF, 0xF8F8F8u);
  s_hd.stride_extra = 0;
  s_hd.extent = 0;  // maps no texels
  gr_fill_rect(0, 0, 16, 16, 0);
  sprite();
  EXPECT_EQ(surface(5, 5) & 0xFFFFFF, 0xF8F8F8u);
  s_hd.extent = 16;
  s_hd.side = (uint32_t)g_gl.gl_max_dim + 1;  // wider than the GL takes
  s_hd.height = 1;
  gr_fill_rect(0, 0, 16, 16, 0);
  sprite();
  EXPECT_EQ(surface(5, 5) & 0xFFFFFF, 0xF8F8F8u);
  EXPECT_EQ(s_hd.inserted, 0);
}

TEST_F(GlHdTextures, LeastRecentlyUsedImagesMakeRoom) {
  // 16 MiB images: eight fit the 128 MiB budget; the ninth evicts the oldest, after the
  // first was used again.
  s_hd.side = 2048;
  for (uint64_t k = 1; k <= 8; k++) {
    s_hd.key = k;
    sprite();
  }
  EXPECT_EQ(gl_renderer_hd_cache_stats(nullptr), 8);
  s_hd.key = 1;
  sprite();  // a hit: key 1 is the most recent now
  s_hd.key = 9;
  sprite();
  uint64_t bytes = 0;
  EXPECT_EQ(gl_renderer_hd_cache_stats(&bytes), 8);
  EXPECT_EQ(bytes, 8ull * 2048 * 2048 * 4);
  EXPECT_EQ(s_hd.evicted, 1);
  EXPECT_EQ(gl_renderer_hd_texture_cached(1, 3, nullptr, nullptr), 1);
  EXPECT_EQ(gl_renderer_hd_texture_cached(2, 3, nullptr, nullptr), 0);
  EXPECT_EQ(gl_renderer_hd_texture_cached(9, 3, nullptr, nullptr), 1);
  // 256 entries at most: small images evict one at a time.
  gl_renderer_clear_hd_texture_cache();
  s_hd.side = 8;
  s_hd.evicted = 0;
  for (uint64_t k = 100; k < 100 + 257; k++) {
    s_hd.key = k;
    sprite();
  }
  EXPECT_EQ(gl_renderer_hd_cache_stats(nullptr), 256);
  EXPECT_EQ(s_hd.evicted, 1);
  EXPECT_EQ(gl_renderer_hd_texture_cached(100, 3, nullptr, nullptr), 0);
}
