// Precise depth in the OpenGL renderer, driven with depth-tagged triangles through the
// backend table: which triangles are tested, the automatic clears and their reasons,
// rejection of hidden triangles, seam expansion, the settings' clamps, the triangle log
// and the clip and draw of projected triangles.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/raster/raster_scene.h"
#include "tests/render_gl/gl_test_support.h"
#include "tests/support/test_support.h"

namespace {

int32_t fx(float v) { return (int32_t)std::lround(v * 65536.0f); }

// A flat triangle with precise positions (the integer ones) and depths z0..z2.
void depth_triangle(int x0, int y0, int x1, int y1, int x2, int y2, float z0, float z1, float z2, uint16_t colour) {
  gr_set_precise_triangle(1, fx((float)x0), fx((float)y0), fx((float)x1), fx((float)y1), fx((float)x2), fx((float)y2));
  gr_set_depth_triangle(1, z0, z1, z2);
  gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}

void flat_depth_triangle(float z, uint16_t colour) { depth_triangle(0, 0, 200, 0, 0, 200, z, z, z, colour); }

struct DepthCounts {
  uint64_t tris, clears, reasons[5];
};
DepthCounts counts() {
  DepthCounts c = {};
  gl_renderer_pgxp_render_stats(&c.tris, &c.clears, nullptr);
  gl_renderer_pgxp_depth_clear_reasons(c.reasons);
  return c;
}

class GlDepth : public testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_NEED_DISPLAY();
    ASSERT_EQ(gl_test_start(2), 1);
    gl_renderer_set_pgxp_depth(1);
  }
  void TearDown() override {
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_depth_threshold(4096.0f);
    gl_test_stop();
  }
};

TEST_F(GlDepth, OnlyOpaquePreciseTrianglesBeyondTheNearLimitAreTested) {
  struct Case {
    float z[3];
    bool semi;
    int tested;
  } cases[] = {
      {{900, 1500, 2000}, false, 0},
      {{1100, 1500, 2000}, false, 1},
      {{1100, 1500, 2000}, true, 0},
      {{0, 1500, 2000}, false, 0},  // depths not all given
  };
  for (const Case &c : cases) {
    gr_set_semi_transparency(c.semi, 0);
    const uint64_t before = counts().tris;
    depth_triangle(0, 0, 50, 0, 0, 50, c.z[0], c.z[1], c.z[2], rgb15(1, 2, 3));
    EXPECT_EQ(counts().tris - before, (uint64_t)c.tested) << c.z[0];
  }
  gr_set_semi_transparency(0, 0);
  const uint64_t before = counts().tris;
  gr_draw_flat_triangle(0, 0, 50, 0, 0, 50, rgb15(1, 2, 3));  // no precise data
  EXPECT_EQ(counts().tris, before);
}

TEST_F(GlDepth, ClearsCarryTheirReasons) {
  DepthCounts c0 = counts();
  flat_depth_triangle(1100, rgb15(1, 1, 1));  // the first after the setting: reason 0
  DepthCounts c1 = counts();
  EXPECT_EQ(c1.clears - c0.clears, 1u);
  EXPECT_EQ(c1.reasons[0] - c0.reasons[0], 1u);
  flat_depth_triangle(5100, rgb15(1, 1, 1));  // a jump of 4000: no clear
  EXPECT_EQ(counts().clears, c1.clears);
  flat_depth_triangle(1100, rgb15(1, 1, 1));
  flat_depth_triangle(5300, rgb15(1, 1, 1));  // 4200: reason 3
  DepthCounts c2 = counts();
  EXPECT_EQ(c2.clears - c1.clears, 1u);
  EXPECT_EQ(c2.reasons[3] - c1.reasons[3], 1u);
  gr_set_draw_area(0, 0, 1023, 511);  // the same area: nothing
  flat_depth_triangle(5300, rgb15(1, 1, 1));
  EXPECT_EQ(counts().clears, c2.clears);
  gr_set_draw_area(0, 0, 639, 479);
  flat_depth_triangle(5300, rgb15(1, 1, 1));
  DepthCounts c3 = counts();
  EXPECT_EQ(c3.reasons[1] - c2.reasons[1], 1u);
  gr_fill_rect(600, 400, 8, 8, 0);
  flat_depth_triangle(5300, rgb15(1, 1, 1));
  EXPECT_EQ(counts().reasons[2] - c3.reasons[2], 1u);
  gl_renderer_set_pgxp_depth_threshold(0.0f);  // the jump rule off
  flat_depth_triangle(1100, rgb15(1, 1, 1));
  const uint64_t clears = counts().clears;
  flat_depth_triangle(60000, rgb15(1, 1, 1));
  EXPECT_EQ(counts().clears, clears);
}

// Red first then green at these depths, and the colour that must stay: the nearer one
// with the depth buffer, the later one without.
struct DepthCase {
  int depth_on;
  float first, second;
  uint16_t expect;
};
const DepthCase kDepthCases[] = {
    {1, 2000, 5000, rgb15(31, 0, 0)},
    {1, 5000, 2000, rgb15(0, 31, 0)},
    {0, 2000, 5000, rgb15(0, 31, 0)},
};

// A triangle behind one drawn before it is rejected; in front it is drawn; without the
// depth buffer draw order alone decides.
TEST_F(GlDepth, HiddenTrianglesAreRejected) {
  for (const DepthCase &c : kDepthCases) {
    gl_renderer_set_pgxp_depth(c.depth_on);
    gr_fill_rect(0, 0, 256, 256, 0);
    flat_depth_triangle(c.first, rgb15(31, 0, 0));
    gr_set_draw_offset(0, 0);  // a flush: the two never share a batch
    depth_triangle(20, 20, 220, 20, 20, 220, c.second, c.second, c.second, rgb15(0, 31, 0));
    EXPECT_EQ(gl_test_read_vram()[40 * 1024 + 40], c.expect) << c.first << " then " << c.second;
  }
}

// The same for textured triangles: each samples a plain 15-bit texture (red, then green)
// and the nearer one stays whatever the order.
TEST_F(GlDepth, HiddenTexturedTrianglesAreRejected) {
  const int page = 10 | 0x10 | 2 << 7;  // 15-bit texels from (640, 256)
  auto tri = [&](int o, float z, int u) {
    gr_set_precise_triangle(1, fx((float)o), fx((float)o), fx((float)(o + 200)), fx((float)o), fx((float)o),
                            fx((float)(o + 200)));
    gr_set_depth_triangle(1, z, z, z);
    gr_draw_textured_triangle(o, o, u, 0, o + 200, o, u + 60, 0, o, o + 200, u, 60, 0, 0, page);
  };
  gr_set_color_modulation(128, 128, 128, 1);
  for (const DepthCase &c : kDepthCases) {
    gl_renderer_set_pgxp_depth(c.depth_on);
    gr_fill_rect(640, 256, 64, 64, rgb15(31, 0, 0));
    gr_fill_rect(704, 256, 64, 64, rgb15(0, 31, 0));
    gr_fill_rect(0, 0, 256, 256, 0);
    const uint64_t before = counts().tris;
    tri(0, c.first, 0);
    gr_set_draw_offset(0, 0);  // a flush: the two never share a batch
    tri(20, c.second, 64);
    EXPECT_EQ(counts().tris - before, c.depth_on ? 2u : 0u);
    EXPECT_EQ(gl_test_read_vram()[40 * 1024 + 40], c.expect) << c.first << " then " << c.second;
  }
}

TEST(GlSeams, WidthByModeAndScale) {
  EXPECT_EQ(gl_seam_width(2, 1), 0.0f);
  EXPECT_EQ(gl_seam_width(2, 4), 0.5f);
  EXPECT_EQ(gl_seam_width(0, 4), 0.0f);
  EXPECT_FLOAT_EQ(gl_seam_width(1, 4), gl_pgxp_seam_px() / 4.0f);
  EXPECT_EQ(gl_seam_width(1, 1), 0.0f);
}

TEST(GlSeams, EquilateralCornersMoveByTwiceTheWidth) {
  const float h = std::sqrt(3.0f) * 5.0f;
  float xs[3] = {0, 10, 5}, ys[3] = {0, 0, h};
  const float ox[3] = {0, 10, 5}, oy[3] = {0, 0, h};
  float bary[3][3];
  ASSERT_EQ(seam_expand(xs, ys, 0.5f, bary), 1);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(std::hypot(xs[i] - ox[i], ys[i] - oy[i]), 1.0f, 1e-4f) << i;
    EXPECT_NEAR(bary[i][0] + bary[i][1] + bary[i][2], 1.0f, 1e-5f);
  }
  // An attribute linear in x follows the plane to the new positions.
  float attr[3] = {ox[0], ox[1], ox[2]};
  seam_attr(bary, attr, 1, 1, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(attr[i], xs[i], 1e-4f);
  float flat_x[3] = {0, 10, 20}, flat_y[3] = {0, 0, 0};
  EXPECT_EQ(seam_expand(flat_x, flat_y, 0.5f, bary), 0);  // degenerate
  EXPECT_EQ(seam_expand(xs, ys, 0.0f, bary), 0);
}

TEST(GlDepthSettings, ClampsAndTolerance) {
  EXPECT_EQ(gl_renderer_set_pgxp_seam(7), 1);
  EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
  EXPECT_EQ(gl_renderer_set_pgxp_seam(-1), 0);
  EXPECT_EQ(gl_renderer_get_pgxp_seam(), 0);
  EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(5), 1);
  EXPECT_EQ(gl_renderer_get_pgxp_color_perspective(), 1);
  EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(0), 0);
  struct Case {
    const char *text;
    float value;
  } cases[] = {{"0.9", 0.5f}, {"abc", 0.0f}, {"", 0.02f}, {nullptr, 0.02f}, {"0.1", 0.1f}, {"-1", 0.0f}};
  for (const Case &c : cases) EXPECT_FLOAT_EQ(gl_depth_tolerance_parse(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(GlProjected, ClipAgainstTheNearPlaneAndTheArea) {
  const GlProjectedClip wide = {-1000, 2000, -1000, 2000};
  auto v = [](double x, double y, double w) { return GlProjectedVertex{x * w, y * w, w, 0, 0, 1, 1, 1}; };
  GlProjectedVertex out[8];
  const GlProjectedVertex behind[3] = {v(0, 0, 0.5), v(10, 0, 0.9), v(0, 10, 0.2)};
  EXPECT_EQ(gl_projected_clip(behind, wide, out), 0);
  const GlProjectedVertex inside[3] = {v(0, 0, 2), v(10, 0, 2), v(0, 10, 2)};
  EXPECT_EQ(gl_projected_clip(inside, wide, out), 3);
  const GlProjectedVertex crossing[3] = {v(0, 0, 0.5), v(10, 0, 2), v(0, 10, 2)};
  ASSERT_EQ(gl_projected_clip(crossing, wide, out), 4);  // two triangles in the fan
  for (int i = 0; i < 4; i++) EXPECT_GE(out[i].w, 1.0 - 1e-9);
  const GlProjectedClip narrow = {-1, 5, -1000, 2000};
  ASSERT_EQ(gl_projected_clip(inside, narrow, out), 4);
  for (int i = 0; i < 4; i++) EXPECT_LE(out[i].x / out[i].w, 5.0 + 1e-9);
}

class GlProjectedDraw : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override { gl_test_stop(); }
};

TEST_F(GlProjectedDraw, NeedsAWideTargetAndDrawsThroughTheTexturedPath) {
  ASSERT_EQ(gl_test_start(1), 1);
  std::vector<uint16_t> texels(64 * 64, rgb15(4, 20, 28));
  gr_vram_transfer_in(512, 0, 64, 64, texels.data());
  auto v = [](double x, double y, double w, double u, double t) { return GlProjectedVertex{x * w, y * w, w, u, t, 0.5, 0.5, 0.5}; };
  const GlProjectedVertex tri[3] = {v(10, 10, 2, 0, 0), v(100, 10, 3, 60, 0), v(10, 100, 2, 0, 60)};
  const uint16_t texpage = (512 / 64) | (2 << 7);
  EXPECT_EQ(gl_renderer_projective_supported(), 0);
  gl_renderer_draw_projected_triangle(tri, texpage, 0, 0, 1, -1, 1);
  EXPECT_EQ(gl_test_read_vram()[20 * 1024 + 20], 0);
  gr_wide_configure(426, 53);
  gr_wide_set_target(0);
  ASSERT_EQ(gl_renderer_projective_supported(), 1);
  const GlProjectedVertex behind[3] = {v(10, 10, 0.5, 0, 0), v(100, 10, 0.5, 60, 0), v(10, 100, 0.5, 0, 60)};
  gl_renderer_draw_projected_triangle(behind, texpage, 0, 0, 1, -1, 1);
  EXPECT_EQ(gl_test_read_vram()[20 * 1024 + 20], 0);
  gl_renderer_draw_projected_triangle(tri, texpage, 0, 0, 1, -1, 1);
  EXPECT_EQ(gl_test_read_vram()[20 * 1024 + 20], rgb15(4, 20, 28));
}

TEST(GlTriLog, FollowsTheOnFile) {
  GL_TEST_NEED_DISPLAY();
  const TempDir dir;  // its own: other test runs on the machine log too
  const std::string path = dir.file("trilog.txt");
  psx_switch_override(PSX_SW_PGXP_TRI_LOG, path.c_str());
  ASSERT_EQ(gl_test_start(1), 1);
  gl_renderer_set_pgxp_depth(1);
  flat_depth_triangle(2000, rgb15(1, 1, 1));
  EXPECT_FALSE(std::filesystem::exists(path));
  std::ofstream(path + ".on").put('\n');
  flat_depth_triangle(2000, rgb15(1, 1, 1));
  gl_renderer_set_pgxp_depth(0);
  gl_renderer_set_pgxp_depth(1);
  flat_depth_triangle(2000, rgb15(1, 1, 1));  // a clear, then the triangle
  std::filesystem::remove(path + ".on");
  flat_depth_triangle(2000, rgb15(1, 1, 1));
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("G 1 -1 1 0.000 0.000 2000.0 200.000 0.000 2000.0", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "C");
  EXPECT_NE(lines[2].find(" area 0 0 1023 511"), std::string::npos) << lines[2];
  gl_renderer_set_pgxp_depth(0);
  gl_test_stop();
  psx_switch_restore(PSX_SW_PGXP_TRI_LOG);
}

}  // namespace
