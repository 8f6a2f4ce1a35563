// Triangle preparation: span rejection rules, precise-vertex recovery decisions, the
// drawing-area box test, and the side-data slots with the correction features off.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

using Log = std::vector<std::string>;

class GpuTriangle : public testing::Test {
 protected:
  void SetUp() override { gpu_test_reset(); }
  void TearDown() override {
    gpu_texture_correction_set(0);
    psx_mod_set_native_wide_projection_correction(0);
    gpu_set_gp0_source(0xFFFFFFFF);
    gpu_reset_state(1);
  }
};

static int32_t fx(double v) { return (int32_t)(v * 65536.0); }

TEST_F(GpuTriangle, SpanRejection) {
  struct Case {
    int32_t xs[4], ys[4];
    int a, b;
    int rejected;
  };
  const Case cases[] = {
      {{0, 1023, 0}, {0, 0, 511}, 0, 2, 0},
      {{-1, 1023, 0}, {0, 0, 1}, 0, 2, 1},
      {{0, 0, 1}, {0, 512, 0}, 0, 2, 1},
      {{-1020, 10, 0, 10}, {0, 0, 10, 10}, 0, 2, 1},  // quad triangle A
      {{-1020, 10, 0, 10}, {0, 0, 10, 10}, 2, 3, 0},  // quad triangle B: (V2, V1, V3)
  };
  for (const Case &c : cases) EXPECT_EQ(gpu_triangle_rejected(c.xs, c.ys, c.a, c.b), c.rejected);
}

TEST_F(GpuTriangle, PreciseDataConfirmsClampedVertices) {
  struct Case {
    int32_t x, y;
    double px, py;
    uint32_t z;
    int confirms, substitutes;
  };
  const Case cases[] = {
      {1023, 5, 1500.25, 5.5, 100, 1, 1},     // clamped at the right edge, really further right
      {1023, 5, 1022.5, 5.0, 100, 0, 0},      // precise x left of the edge
      {1023, 5, 1023.5, 5.0, 100, 1, 0},      // on the edge: not beyond 1024.0
      {-1024, 5, -1024.0, 5.0, 100, 1, 0},    // integer part -1024: confirmed, but not < -1024.0
      {-1024, 5, -1030.75, 5.0, 100, 1, 1},
      {-1024, 5, -1023.0, 5.0, 100, 0, 0},
      {100, 5, 100.9, 5.0, 100, 1, 0},        // inside: integer parts equal
      {100, 5, 101.0, 5.0, 100, 0, 0},
      {1023, 5, 1500.0, 6.0, 100, 0, 0},      // another row
      {1023, 5, 1500.0, 5.0, 0, 0, 0},        // no depth
      {1023, 5, 4096.0, 5.0, 100, 0, 0},      // out of the precise range
      {1023, 1023, 1500.0, 1023.0, 100, 0, 1},  // y on the edge: never confirmed
      {-1024, -2, -2000.0, -1.5, 100, 1, 1},  // integer part of -1.5 is -2
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gpu_precise_vertex_confirms(c.x, c.y, fx(c.px), fx(c.py), c.z), c.confirms) << c.x << " " << c.px;
    EXPECT_EQ(gpu_precise_clamp_substitutes(c.x, c.y, fx(c.px), fx(c.py), c.z), c.substitutes) << c.x << " " << c.px;
  }
}

TEST_F(GpuTriangle, BoundingBoxAgainstTheDrawingArea) {
  gp0({0xE3000000 | 10u << 10 | 10, 0xE4000000 | 20u << 10 | 20});
  struct Case {
    int32_t xs[4], ys[4];
    int n, outside;
  };
  const Case cases[] = {
      {{0, 5, 9}, {0, 5, 9}, 3, 1},     {{0, 5, 10}, {0, 5, 10}, 3, 0},   {{21, 30, 40}, {10, 10, 10}, 3, 1},
      {{0, 30, 0}, {15, 15, 15}, 3, 0}, {{12, 12}, {21, 40}, 2, 1},       {{12, 12, 12, 12}, {0, 9, 5, 9}, 4, 1},
      {{12, 12, 12, 12}, {0, 9, 5, 30}, 4, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(gpu_triangle_draw_area_out_bbox(c.xs, c.ys, c.n), c.outside);
  EXPECT_EQ(gpu_triangle_draw_area_wide_x_margin(), 0);
}

TEST_F(GpuTriangle, SideDataSlotsAreClearedForEveryTriangleWhenCorrectionIsOff) {
  gp0({0x28000000, 0, 0x00000010, 0x00100000, 0x00100010});
  Log want = {"set_semi_transparency(0,0)",
              "set_perspective_triangle(0,0,0,0)",
              "set_precise_triangle(0,0,0,0,0,0,0)",
              "draw_flat_triangle(0,0,16,0,0,16,0x0)",
              "set_perspective_triangle(0,0,0,0)",
              "set_precise_triangle(0,0,0,0,0,0,0)",
              "draw_flat_triangle(0,16,16,0,16,16,0x0)"};
  EXPECT_EQ(RecordingBackend::log(), want);
}

TEST_F(GpuTriangle, PerspectiveWeightStatistics) {
  uint64_t calls, set, off, no_address, missing;
  auto stats = [&] { gpu_texture_correction_stats(&calls, &set, &off, &no_address, &missing); };
  stats();
  const uint64_t c0 = calls, o0 = off, n0 = no_address, m0 = missing;
  const std::initializer_list<uint32_t> triangle = {0x24808080, 0x00000000, 0, 0x00000010, 0, 0x00100000, 0};
  gp0(triangle);  // correction off
  gpu_texture_correction_set(1);
  EXPECT_EQ(gpu_texture_correction_enabled(), 1);
  gp0(triangle);  // packet address unknown
  gpu_set_gp0_source(0x80010000);
  gp0(triangle);  // no precise depth for the vertices
  stats();
  EXPECT_EQ(calls - c0, 3u);
  EXPECT_EQ(off - o0, 1u);
  EXPECT_EQ(no_address - n0, 1u);
  EXPECT_EQ(missing - m0, 1u);
  EXPECT_EQ(set, 0u);
  gpu_texture_correction_stats(nullptr, nullptr, nullptr, nullptr, nullptr);  // every pointer optional
}

TEST_F(GpuTriangle, NativeWideProjectionCorrectionSetting) {
  uint64_t vertices = 99;
  EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 0);
  psx_mod_set_native_wide_projection_correction(7);
  EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 1);
  EXPECT_EQ(vertices, 0u);
  psx_mod_set_native_wide_near_clip();
  // Correction on but no precise data: triangles still get cleared slots and draw.
  gp0({0x20000000, 0x00000000, 0x00000010, 0x00100000});
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_triangle(0,0,16,0,0,16,0x0)"}));
  EXPECT_EQ(RecordingBackend::calls({"set_precise"}), (Log{"set_precise_triangle(0,0,0,0,0,0,0)"}));
  EXPECT_EQ(gpu_texture_correction_hits(), 0u);
}
