// VRAM dirty-row tracking and the rows the rasteriser marks.
#include <gtest/gtest.h>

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
