// Software rasteriser display output (15-bit, high resolution and the GPU model's 24-bit
// picture), internal scale and the wide surfaces.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/sw_backend.h"
#include "tests/raster/raster_scene.h"

// Draws into VRAM or a wide surface, reads the result back as 32-bit rows and checks the pixels on
// either side of an edge, where a position off by one would show. Scale, wide layout, filter and
// hooks are global state, so each test starts from raster_reset and undoes what it changed.
// RasterWide does the reset in SetUp and configures the margins; its tests then pick a target
// surface by its base column, draw, and read through row().
TEST(RasterDisplay, ChannelExpansion) {
  raster_reset();
  // Red is the low five bits in VRAM but bits 16 to 23 in the output. 0x8000 has only the mask
  // bit, which the display drops, so it reads as opaque black.
  raster_upload(0, 0, 3, 1, {0x7FFF, 0x8000, 0x001F});
  uint32_t out[3];
  EXPECT_EQ(gr_render_display(out, sizeof out, 0, 0, 3, 1), 3);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFF000000u);
  EXPECT_EQ(out[2], 0xFFFF0000u);
  EXPECT_EQ(gr_render_display(out, sizeof out, 0, 0, 0, 1), 0);
}

TEST(RasterDisplay, ColumnsWrapAndPitchIsInBytes) {
  raster_reset();
  gr_vram_write(1023, 3, 0x001F);
  gr_vram_write(0, 3, 0x03E0);
  gr_vram_write(23, 4, 0x7C00);
  // The pitch of 64 pixels is wider than the 48 read, so the prefilled value shows whether
  // anything is written between the rows.
  std::vector<uint32_t> out(64 * 2, 0x12345678);
  // Columns 1000 to 1023 fill out[0] to out[23], then reading goes on at column 0 of the same row:
  // column 23 lands at 24 + 23 = 47.
  EXPECT_EQ(gr_render_display(out.data(), 64 * 4, 1000, 3, 48, 2), 96);
  EXPECT_EQ(out[23], 0xFFFF0000u);
  EXPECT_EQ(out[24], 0xFF00FF00u);
  EXPECT_EQ(out[64 + 47], 0xFF0000FFu);
  EXPECT_EQ(out[48], 0x12345678u);  // past the width: untouched
}

TEST(RasterDisplay, HiresAtScaleOneReadsVram) {
  raster_reset();
  gr_vram_write(5, 5, 0x7FFF);
  uint32_t out[4];
  EXPECT_EQ(gr_render_display_hires(out, 16, 4, 5, 4, 1), 4);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
}

// A 24-bit picture uploaded as bytes and read out by the GPU model's 24-bit path.
TEST(RasterDisplay, TwentyFourBitPicture) {
  raster_reset();
  gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
  // Three bytes per pixel and two per VRAM word: 32 pixels take 48 words. An odd w would lose half
  // a word here.
  const int w = 32, h = 16, words = w * 3 / 2;
  std::vector<uint8_t> bytes((size_t)w * 3 * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &bytes[(y * w + x) * 3];
      p[0] = (uint8_t)(x * 8), p[1] = (uint8_t)(y * 16), p[2] = (uint8_t)((x ^ y) & 1 ? 255 : 40);
    }
  std::vector<uint16_t> pixels((size_t)words * h);
  // The first byte goes into the low half of the word, so pixel 1, starting at byte 3, begins in
  // the high half of word 1.
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
  raster_upload(0, 0, words, h, pixels);
  GpuDisplayInfo info{};
  info.height = h;
  info.frame_lines = h + 4;
  // The picture starts at output row 2, which leaves two rows free above its 16 lines and two
  // below.
  info.frame_row = 2;
  info.is_24bit = 1;
  std::vector<uint32_t> out(40 * (h + 4));
  EXPECT_EQ(gpu_depth24_stage_scanout(&info, out.data(), 40, 0), h);
  EXPECT_EQ(out[2 * 40 + 1], 0xFF000000u | 8u << 16 | 0u << 8 | 255u);
  // Picture pixel (2, 3): red 2 x 8 = 16, green 3 x 16 = 48, and blue 255 because 2 ^ 3 is odd.
  EXPECT_EQ(out[(2 + 3) * 40 + 2], 0xFF000000u | 16u << 16 | 48u << 8 | 255u);
  EXPECT_EQ(out[2 * 40 + 32], 0xFF000000u | px(48, 0) | (uint32_t)(px(49, 0) & 0xFF) << 16);
  EXPECT_EQ(out[0], 0xFF000000u);  // above the picture
  EXPECT_EQ(raster_golden_argb("display24", out, 40, h + 4), "");
  gpu_write_gp1(0x08000000);
}

TEST(RasterDisplay, TwentyFourBitSpanBlanking) {
  raster_reset();
  gpu_write_gp1(0x08000011);
  std::vector<uint16_t> white(480 * 2, 0xFFFF);
  raster_upload(0, 0, 480, 2, white);  // uploaded span ends at column 480: 320 pixels
  GpuDisplayInfo info{};
  info.height = 2;
  info.frame_lines = 2;
  info.is_24bit = 1;
  std::vector<uint32_t> out(368 * 2);
  EXPECT_EQ(gpu_depth24_stage_scanout(&info, out.data(), 368, 8), 2);
  // 480 words are 960 bytes, or 320 pixels, so pixel 319 is the last one uploaded and the rest of
  // the 368 columns must be black.
  EXPECT_EQ(out[319], 0xFFFFFFFFu);
  EXPECT_EQ(out[320], 0xFF000000u);
  info.vram_x = 1023;  // h = 2046: no pixels on the line
  gpu_depth24_present_row(&info, 0, out.data(), 4);
  EXPECT_EQ(out[0], 0xFF000000u);
  gpu_write_gp1(0x08000000);
}

TEST(RasterScale, ClampsAndDropsTheSurface) {
  raster_reset();
  // The return value is the scale in force after clamping to 1 to 4, not the one asked for.
  EXPECT_EQ(gr_set_scale(7), 4);
  EXPECT_EQ(gr_scale(), 4);
  EXPECT_EQ(gr_set_scale(0), 1);
  uint32_t out[1];
  // One VRAM pixel gives one output pixel again; at scale 4 it would give 16.
  EXPECT_EQ(gr_render_display_hires(out, 4, 0, 0, 1, 1), 1);
}

TEST(RasterScale, SpriteTexelsBecomeBlocks) {
  raster_reset();
  raster_load_textures();
  gr_set_scale(2);
  // Command 0x7D draws a 16 x 16 sprite with raw texels, so its colour of zero does not darken
  // them.
  raster_gp0({0xE1000000 | PAGE_15BIT, 0x7D000000, xy(10, 10), uvw(0, 0, 0)});
  std::vector<uint32_t> hi(32 * 32), lo(16 * 16);
  EXPECT_EQ(gr_render_display_hires(hi.data(), 32 * 4, 10, 10, 16, 16), 32 * 32);
  gr_render_display(lo.data(), 16 * 4, 10, 10, 16, 16);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(hi[y * 32 + x], lo[(y / 2) * 16 + x / 2]) << x << "," << y;
  gr_set_scale(1);
}

TEST(RasterScale, WholeVramTransferFillsEveryBlock) {
  raster_reset();
  gr_set_scale(3);
  std::vector<uint16_t> all(1024 * 512);
  // The multiplication scatters the values so that horizontal neighbours differ, and a block
  // filled from the wrong column shows.
  for (size_t i = 0; i < all.size(); i++) all[i] = (uint16_t)(i * 2654435761u >> 17);
  gr_vram_transfer_in(0, 0, 1024, 512, all.data());
  std::vector<uint32_t> hi(3 * 1024 * 3), lo(1024);
  // First, middle and last row; each gives three output rows of 3072 pixels, which must all repeat
  // the 1x row.
  for (int row : {0, 255, 511}) {
    gr_render_display_hires(hi.data(), 3 * 1024 * 4, 0, row, 1024, 1);
    gr_render_display(lo.data(), 1024 * 4, 0, row, 1024, 1);
    for (int i = 0; i < 3; i++)
      for (int x = 0; x < 3 * 1024; x++) ASSERT_EQ(hi[i * 3 * 1024 + x], lo[x / 3]) << row << "," << x;
  }
  gr_set_scale(1);
}

// Sub-pixel positions move only the high-resolution copy; they are used once.
TEST(RasterScale, PrecisePositionsApplyToTheHighResolutionCopyOnly) {
  raster_reset();
  gr_set_scale(3);
  // Positions are 16.16 fixed point: adding 0x8000 puts the second vertex at x 20.5, while the
  // draw call below still says 20.
  gr_set_precise_triangle(1, 10 << 16, 10 << 16, (20 << 16) + 0x8000, 10 << 16, 10 << 16, 20 << 16);
  gr_draw_flat_triangle(10, 10, 20, 10, 10, 20, 0x7FFF);
  // 1x: integer vertices, the row's span ends before x 20.
  EXPECT_EQ(px(19, 10), 0x7FFF);
  EXPECT_EQ(px(20, 10), 0);
  // High resolution: x1 = round(3 x 20.5) = 62 (61.5 rounds away from zero).
  std::vector<uint32_t> hi(3 * 96);  // three rows of 96
  gr_render_display_hires(hi.data(), 96 * 4, 0, 10, 32, 1);
  EXPECT_EQ(hi[61], 0xFFFFFFFFu);
  EXPECT_EQ(hi[62], 0xFF000000u);
  gr_draw_flat_triangle(10, 100, 20, 100, 10, 110, 0x7FFF);  // next triangle: integer x 3
  gr_render_display_hires(hi.data(), 96 * 4, 0, 100, 32, 1);
  // Without the half pixel the right vertex is at 3 x 20 = 60, and a span stops before its right
  // end, so column 59 is the last one lit.
  EXPECT_EQ(hi[59], 0xFFFFFFFFu);
  EXPECT_EQ(hi[60], 0xFF000000u);
  gr_set_scale(1);
}

TEST(RasterScale, HighResolutionClipIsScaled) {
  raster_reset();
  gr_set_scale(2);
  gr_set_draw_area(10, 10, 20, 20);
  gr_draw_flat_rect(0, 0, 64, 64, 0x7FFF);
  std::vector<uint32_t> hi(64 * 64);
  gr_render_display_hires(hi.data(), 64 * 4, 0, 0, 32, 32);
  // The drawing area includes its last column: x 20 covers high-resolution columns 40 and 41, so
  // the lit range is 20 to 41, not 20 to 40.
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      ASSERT_EQ(hi[y * 64 + x] == 0xFFFFFFFFu, x >= 20 && x <= 41 && y >= 20 && y <= 41) << x << "," << y;
  gr_set_scale(1);
}

// ---- Wide surfaces ----

class RasterWide : public ::testing::Test {
 protected:
  void SetUp() override {
    raster_reset();
    gr_wide_configure(400, 40);  // a 320-wide picture with 40 columns each side
  }
  void TearDown() override { gr_wide_configure(0, 0); }
  // Reads one row at scale 1 only, as the buffer holds 400 pixels. The count check also fails when
  // the base has no surface, since the read then returns 0.
  std::vector<uint32_t> row(int base, int y) {
    std::vector<uint32_t> out(400);
    EXPECT_EQ(gr_render_wide_display(out.data(), 400 * 4, base, y, 1), 400);
    return out;
  }
};

TEST_F(RasterWide, FullScreenRectangleReachesTheMargins) {
  gr_wide_set_target(0);
  // Drawn as it is, the rectangle would cover columns 40 to 359. Because it spans the whole
  // picture it is widened to 0 to 399, unlike the small one below.
  gr_draw_flat_rect(0, 0, 320, 240, 0x001F);
  std::vector<uint32_t> r = row(0, 100);
  EXPECT_EQ(r[0], 0xFFFF0000u);
  EXPECT_EQ(r[399], 0xFFFF0000u);
  gr_draw_flat_rect(10, 10, 5, 1, 0x03E0);  // lands at column 10 + 40
  r = row(0, 10);
  EXPECT_EQ(r[50], 0xFF00FF00u);
  EXPECT_EQ(r[49], 0xFFFF0000u);
  EXPECT_EQ(px(10, 10), 0x03E0);  // VRAM first
}

TEST_F(RasterWide, FifthBaseGetsNoSurface) {
  for (int base : {0, 320, 640, 960}) {
    gr_wide_set_target(base);
    // x is a VRAM column, and the surface subtracts its base: 961 - 960 + 40 gives column 41, read
    // back below.
    gr_draw_flat_rect(base + 1, 1, 1, 1, 0x7FFF);
  }
  gr_wide_set_target(64);
  gr_draw_flat_rect(65, 1, 1, 1, 0x7FFF);
  uint32_t out[400];
  // Four surfaces are already taken, so base 64 has nothing to read, yet the pixel still reaches
  // VRAM.
  EXPECT_EQ(gr_render_wide_display(out, sizeof out, 64, 0, 1), 0);
  EXPECT_EQ(row(960, 1)[41], 0xFFFFFFFFu);
  EXPECT_EQ(px(65, 1), 0x7FFF);
}

TEST_F(RasterWide, MarginsClearAndSameWidthKeepsContents) {
  gr_wide_clear(0, 0, 512, 0x7C00);
  // The last argument picks the sides: 1 left, 2 right, 3 both. Rows 5 and 6 are painted, so row 7
  // keeps the blue.
  gr_wide_clear_margins(0, 5, 2, 0x001F, 1);
  EXPECT_EQ(row(0, 5)[39], 0xFFFF0000u);
  EXPECT_EQ(row(0, 5)[40], 0xFF0000FFu);
  EXPECT_EQ(row(0, 7)[0], 0xFF0000FFu);
  gr_wide_configure(400, 0);  // same width: contents stay
  gr_wide_clear_margins(0, 5, 2, 0x03E0, 3);  // offset 0: nothing
  EXPECT_EQ(row(0, 5)[39], 0xFFFF0000u);
  EXPECT_EQ(row(0, 5)[399], 0xFF0000FFu);
}

TEST_F(RasterWide, DumpNeedsTheWholeCapacity) {
  gr_wide_clear(0, 0, 512, 0x7FFF);
  std::vector<uint32_t> out(400 * 512);
  int w = 0, h = 0;
  // One pixel short of 400 x 512 the dump returns 0 and leaves w alone, rather than giving a
  // cut-off picture.
  EXPECT_EQ(gr_wide_dump_full(out.data(), 400 * 512 - 1, &w, &h, 0), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(gr_wide_dump_full(out.data(), 400 * 512, &w, &h, 0), 400 * 512);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(out[400 * 512 - 1], 0xFFFFFFFFu);
}

TEST_F(RasterWide, FeedbackBlendsAnotherSurfaceButNotItself) {
  gr_wide_clear(320, 0, 512, 0x001F);
  gr_wide_set_target(0);
  // Source and destination are the same area of one surface, so nothing is drawn and column 40
  // stays black.
  gr_wide_feedback_rect(0, 0, 0, 0, 0, 8, 8, 128, 128, 128, 0, -1);  // itself: nothing
  EXPECT_EQ(row(0, 0)[40], 0xFF000000u);
  // Eight columns from the red surface land at 40 to 47, so 48 is the first one untouched.
  gr_wide_feedback_rect(320, 320, 0, 0, 0, 8, 8, 128, 128, 128, 0, -1);
  EXPECT_EQ(row(0, 0)[40], 0xFFFF0000u);
  EXPECT_EQ(row(0, 0)[48], 0xFF000000u);
  // Its own surface elsewhere (frame buffers one above the other): rows 0-7 copied to 100.
  gr_wide_clear(0, 0, 8, 0x03E0);
  // The same base is accepted here because the destination starts at row 100, away from the source
  // rows.
  gr_wide_feedback_rect(0, 0, 0, 0, 100, 8, 8, 128, 128, 128, 0, -1);
  EXPECT_EQ(row(0, 100)[40], 0xFF00FF00u);
  EXPECT_EQ(row(0, 100)[48], 0xFF000000u);
}

TEST_F(RasterWide, LinesAndTrianglesReachTheCurrentSurface) {
  gr_wide_set_target(0);
  gr_wide_set_view(1, 4, 50, 0);
  // The line covers 44 to 64 with both end points included; the limit at 50 cuts off the first six
  // columns.
  gr_draw_line(0, 3, 20, 3, 0x7FFF);  // shifted by 4 + 40; columns below 50 are padding
  std::vector<uint32_t> r = row(0, 3);
  EXPECT_EQ(r[49], 0xFF000000u);
  EXPECT_EQ(r[50], 0xFFFFFFFFu);
  EXPECT_EQ(r[64], 0xFFFFFFFFu);
  EXPECT_EQ(r[65], 0xFF000000u);
  gr_draw_flat_triangle(100, 20, 110, 20, 100, 30, 0x001F);
  EXPECT_EQ(row(0, 20)[144], 0xFFFF0000u);
}

// The test and its hook share these because the lambda captures nothing: s_backdrop is the answer
// to give, s_backdrop_asked counts the calls.
static int s_backdrop, s_backdrop_asked;

// A primitive the widescreen layer classifies as backdrop is stretched about the centre
// of the 4:3 picture (by the wide width over the picture width, or the set percentage).
TEST_F(RasterWide, BackdropStretchFollowsTheWidescreenClassification) {
  struct Case {
    int backdrop, on, pct;
    int first, last, asked;
  };
  // first and last are the outermost lit columns. A pct of 0 takes the width ratio, 1.25: the half
  // width of 80 becomes 100, so 60 to 260, plus 40, lights 100 to 299. At 200 it becomes 160,
  // which lights 40 to 359.
  const Case cases[] = {
      {0, 1, 0, 120, 279, 1},   // world primitive: drawn as it is
      {1, 1, 0, 100, 299, 1},   // backdrop: 80..240 about 160 by 400 / 320, 40 columns right
      {1, 0, 0, 120, 279, 0},   // stretch off: the layer is not asked
      {1, 1, 200, 40, 359, 1},  // 200 %
  };
  GpuWidescreenHooks hooks = {};
  hooks.prim_in_backdrop = [] {
    s_backdrop_asked++;
    return s_backdrop;
  };
  gpu_set_widescreen_hooks(&hooks);
  for (const Case &c : cases) {
    GpuWidescreenSettings ws;
    ws.bd_stretch_on = c.on;
    ws.bd_stretch_pct = c.pct;
    gpu_set_widescreen_settings(ws);
    s_backdrop = c.backdrop, s_backdrop_asked = 0;
    // Without this clear the third case would still find the second one's wider bar, 100 to 299
    // instead of 120 to 279.
    gr_wide_clear(0, 0, 512, 0);
    gr_wide_set_target(0);
    gr_draw_flat_rect(80, 10, 160, 1, 0x7FFF);
    std::vector<uint32_t> r = row(0, 10);
    int first = -1, last = -1;
    // Both stay -1 when nothing is lit, which matches no case.
    for (int i = 0; i < 400; i++)
      if (r[i] == 0xFFFFFFFFu) last = i, first = first < 0 ? i : first;
    EXPECT_EQ(first, c.first) << c.backdrop << " " << c.on << " " << c.pct;
    EXPECT_EQ(last, c.last) << c.backdrop << " " << c.on << " " << c.pct;
    EXPECT_EQ(s_backdrop_asked, c.asked);
  }
  // Hooks and settings belong to the GPU model and not to the fixture, so they are taken off here
  // before other tests draw.
  gpu_set_widescreen_hooks(nullptr);
  gpu_set_widescreen_settings({});
}

TEST_F(RasterWide, SpritesAndTilesAtScaleTwo) {
  raster_load_textures();
  gr_set_scale(2);  // drops the surfaces; the next target is created at scale 2
  gr_wide_set_target(0);
  gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, PAGE_15BIT);
  std::vector<uint32_t> out(2 * 800);
  // At scale 2 one row is two lines of 800 pixels, hence a buffer of its own instead of row().
  EXPECT_EQ(gr_render_wide_display(out.data(), 800 * 4, 0, 1, 1), 1600);
  std::vector<uint32_t> lo(16);
  gr_render_display(lo.data(), 64, 0, 1, 16, 1);
  for (int j = 0; j < 32; j++) EXPECT_EQ(out[80 + j], lo[j / 2]) << j;  // column 2 x (0 + 40)
  sw_wide_emit_tile(0, 100, 0, 0, 0, 0, 0, PAGE_15BIT, 0x808080, 0, 0, 0);
  gr_render_wide_display(out.data(), 800 * 4, 0, 1, 1);
  // The tile starts at column 2 x (100 + 40) = 280, and two columns further on is its second
  // texel.
  EXPECT_EQ(out[2 * 140 + 2], lo[1]);
  EXPECT_EQ(px(100, 1), 0);  // the tile reaches the wide surface only
  gr_set_scale(1);
}

TEST(RasterFilterState, FaithfulAuthorityTurnsFilteringOffAndRemembersTheRequest) {
  raster_reset();
  gr_set_texture_filter(1);
  EXPECT_EQ(gr_texture_filter(), 1);
  EXPECT_EQ(sw_set_faithful_authority(1), 0);
  EXPECT_EQ(gr_texture_filter(), 0);
  // Giving up the authority brings back the filter asked for earlier, so it has to be switched off
  // explicitly afterwards.
  EXPECT_EQ(sw_set_faithful_authority(0), 1);
  gr_set_texture_filter(0);
}

// A saved state's margins: read out as RGBA with the mask bit in alpha, the left strip
// then the right for every row; written back into the surface (or a new one) without
// touching its centre, resampled when the scale changed since; refused for another shape.
TEST_F(RasterWide, MarginsTravelOutAndBackInWithTheMaskBit) {
  gr_wide_clear(0, 0, 512, 0x7C00);
  gr_wide_clear_margins(0, 5, 2, 0x801F, 1);
  gr_wide_clear_margins(0, 0, 512, 0x03E0, 2);
  GrWideGeometry g{};
  // With a null buffer the call only reports the size, 512 rows of 40 + 40 columns, and fills in
  // the geometry that the write needs later.
  ASSERT_EQ(gr_wide_margins_read(0, nullptr, 0, &g), 512 * 80);
  EXPECT_EQ(g.width, 400);
  EXPECT_EQ(g.offset, 40);
  EXPECT_EQ(g.scale, 1);
  std::vector<uint32_t> saved(512 * 80);
  EXPECT_EQ(gr_wide_margins_read(0, saved.data(), 512 * 80 - 1, nullptr), 0) << "too small";
  EXPECT_EQ(gr_wide_margins_read(64, saved.data(), 512 * 80, nullptr), 0) << "no such surface";
  ASSERT_EQ(gr_wide_margins_read(0, saved.data(), 512 * 80, nullptr), 512 * 80);
  // Here red is the lowest byte and alpha is the mask bit, so this blue is 0x00FF0000, while row()
  // gives the same blue as 0xFF0000FF.
  EXPECT_EQ(saved[0], 0x00FF0000u) << "blue, no mask";
  EXPECT_EQ(saved[5 * 80 + 39], 0xFF0000FFu) << "red with the mask bit";
  EXPECT_EQ(saved[5 * 80 + 40], 0x0000FF00u) << "the right margin follows";

  // White over the whole surface shows which columns the write restores: the margins change back,
  // and the centre must stay white.
  gr_wide_clear(0, 0, 512, 0x7FFF);
  ASSERT_EQ(gr_wide_margins_write(0, saved.data(), &g), 1);
  EXPECT_EQ(row(0, 5)[0], 0xFFFF0000u);
  EXPECT_EQ(row(0, 4)[39], 0xFF0000FFu);
  EXPECT_EQ(row(0, 5)[40], 0xFFFFFFFFu) << "the centre is the surface's own";
  EXPECT_EQ(row(0, 5)[399], 0xFF00FF00u);
  std::vector<uint32_t> again(512 * 80);
  ASSERT_EQ(gr_wide_margins_read(0, again.data(), 512 * 80, nullptr), 512 * 80);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(gr_wide_margins_write(320, saved.data(), &g), 1) << "a surface made for it";
  EXPECT_EQ(row(320, 6)[39], 0xFFFF0000u);
  // A different width, a different offset and a scale of zero are each refused.
  for (GrWideGeometry other : {GrWideGeometry{402, 40, 1}, GrWideGeometry{400, 41, 1}, GrWideGeometry{400, 40, 0}})
    EXPECT_EQ(gr_wide_margins_write(0, saved.data(), &other), 0);

  gr_set_scale(2);
  // g still describes the saved data at scale 1, so each saved pixel becomes a 2 x 2 block. The
  // read below overwrites g with the new geometry, so it must come after.
  ASSERT_EQ(gr_wide_margins_write(0, saved.data(), &g), 1);
  ASSERT_EQ(gr_wide_margins_read(0, nullptr, 0, &g), 1024 * 160);
  EXPECT_EQ(g.scale, 2);
  std::vector<uint32_t> twice(1024 * 160);
  ASSERT_EQ(gr_wide_margins_read(0, twice.data(), 1024 * 160, nullptr), 1024 * 160);
  // Saved rows 5 and 6 become rows 10 to 13, and the left margin's 40 columns become 0 to 79. Row
  // 9 therefore still comes from row 4, and column 80 opens the right margin.
  for (int r : {10, 11, 12, 13})
    for (int c : {0, 79}) EXPECT_EQ(twice[(size_t)r * 160 + c], 0xFF0000FFu) << r << " " << c;
  EXPECT_EQ(twice[9 * 160], 0x00FF0000u);
  EXPECT_EQ(twice[10 * 160 + 80], 0x0000FF00u);
  gr_set_scale(1);
}
