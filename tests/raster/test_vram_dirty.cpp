// VRAM dirty-row tracking and the rows the rasteriser marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gr_backend.h"
#include "tests/raster/raster_scene.h"

static bool dirty(int row) { return (gpu_vram_dirty_mask()[row >> 6] >> (row & 63)) & 1; }

class VramDirty : public ::testing::Test {
 protected:
  void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(VramDirty, OffAnswersEverything) {
  gpu_vram_dirty_set_tracking(0);
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_rows(3, 2);
  EXPECT_FALSE(dirty(3));
}

TEST_F(VramDirty, SwitchOnReportsAllUntilTheFirstClear) {
  gpu_vram_dirty_set_tracking(1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_any(), 0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
  gpu_vram_dirty_mark_rows(510, 4);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
  for (int r : {510, 511, 0, 1}) EXPECT_TRUE(dirty(r)) << r;
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_rect(0, 5, 0, 10);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
  gpu_vram_dirty_mark_rect(0, 5, 1, 600);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(VramDirty, RasteriserMarksTheRowsItWrites) {
  raster_reset();
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_clear();
  gr_draw_flat_triangle(0, 10, 4, 10, 0, 14, 0x7FFF);  // rows 10-13
  gr_draw_line(0, 100, 0, 101, 1);
  gr_fill_rect(0, 200, 16, 2, 1);
  gr_copy_rect(0, 0, 0, 300, 1, 1);
  gr_set_draw_area(0, 0, 1023, 400);
  gr_draw_flat_rect(0, 399, 4, 4, 1);  // rows 399-400: the rest is clipped
  for (int r : {10, 11, 12, 13, 100, 101, 200, 201, 300, 399, 400}) EXPECT_TRUE(dirty(r)) << r;
  EXPECT_EQ(gpu_vram_dirty_row_count(), 11);
}

// Textured rows are marked where any of their pixels was written, wherever in a group of
// eight it lies, and not where every texel was transparent or every pixel kept its mask
// bit: a row is marked exactly where it changed, for rectangles (plain and stretched) and
// triangles, with and without the mask test.
TEST_F(VramDirty, TexturedRowsAreMarkedWhereAnyPixelWasWritten) {
  for (int check = 0; check < 2; check++)
    for (int shape = 0; shape < 3; shape++) {
      raster_reset();
      // A 15-bit page at x 640 where texel row v is transparent but for column v % 24.
      std::vector<uint16_t> page(256 * 64, 0);
      for (int v = 0; v < 64; v++) page[v * 256 + v % 24] = (uint16_t)(0x0421 + v);
      gr_vram_transfer_in(640, 0, 256, 64, page.data());
      // Rows 100-163 with the mask bit in every other row, where the mask test keeps them.
      std::vector<uint16_t> back(64 * 64);
      for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) back[r * 64 + c] = (uint16_t)((r & 1 ? 0x8000 : 0) | 0x1234);
      gr_vram_transfer_in(0, 100, 64, 64, back.data());
      gr_set_mask_bits(0, check);
      gr_set_color_modulation(128, 128, 128, 1);
      gpu_vram_dirty_set_tracking(1);
      gpu_vram_dirty_clear();
      const std::vector<uint16_t> before(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
      if (shape == 0) gr_draw_textured_rect(0, 100, 24, 64, 0, 0, 0, 0, 10 | 2 << 7);
      if (shape == 1) gr_draw_textured_rect_scaled(0, 100, 48, 64, 0, 0, 24, 64, 0, 0, 10 | 2 << 7);
      if (shape == 2) {
        gr_draw_textured_triangle(0, 100, 0, 0, 24, 100, 24, 0, 0, 164, 0, 64, 0, 0, 10 | 2 << 7);
        gr_draw_textured_triangle(24, 100, 24, 0, 24, 164, 24, 64, 0, 164, 0, 64, 0, 0, 10 | 2 << 7);
      }
      const uint16_t *vram = gpu_get_vram();
      int changed_rows = 0;
      for (int r = 100; r < 164; r++) {
        const bool changed = !std::equal(vram + r * 1024, vram + r * 1024 + 64, before.begin() + r * 1024);
        changed_rows += changed;
        EXPECT_EQ(dirty(r), changed) << "row " << r << " shape " << shape << " mask test " << check;
      }
      EXPECT_GT(changed_rows, 20) << "shape " << shape;
    }
}
