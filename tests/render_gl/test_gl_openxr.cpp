// The renderer's side of headset output, as far as it goes without a headset runtime: the
// overlay quads projected for each eye, the colour copy into a swapchain-like texture
// (flipped, gamma, sRGB to linear), the native picture's copy from the window, and the
// desktop mirror switch's values.
#include <cmath>
#include <vector>

#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_openxr.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/mod_openxr.h"
#include "tests/render_gl/gl_test_support.h"

namespace {

class GlOpenXr : public testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_NEED_DISPLAY();
    ASSERT_EQ(gl_test_start(1), 1);
  }
  void TearDown() override { gl_test_stop(); }
  static GLuint texture(int w, int h, const std::vector<uint32_t> &rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.empty() ? nullptr : rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
  static std::vector<uint32_t> read(GLuint tex, int w, int h) {
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    std::vector<uint32_t> px((size_t)w * h);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fbo);
    return px;
  }
};

// An eye x metres right of the origin looking down -z, 45 degrees each way.
PsxOpenXrEye eye_at(float x) {
  return PsxOpenXrEye{{x, 0, 0}, {0, 0, 0, 1}, {-0.785398f, 0.785398f, 0.785398f, -0.785398f}};
}

}  // namespace

// A 1 m quad 2 m ahead of an eye with a 90-degree field of view: its corners at a quarter
// of the view's half-width; one behind the eye, or reaching nearer than 2 cm, is not
// drawn for it; one facing the viewer turns to the eyes' midpoint.
TEST(GlOpenXrOverlay, QuadsProjectOffAxisPerEye) {
  static const uint8_t pixels[4] = {255, 255, 255, 255};
  PsxOpenXrSurface s{64, 0, 1, 1, 0, {0, 0, -2}, {0, 0, 0, 1}, 1.0f, 1.0f, pixels};
  const PsxOpenXrEye left = eye_at(-0.03f), right = eye_at(0.03f);
  float v[36];
  ASSERT_EQ(gl_openxr_overlay_vertices(s, left, right, v), 1);
  EXPECT_NEAR(v[0] / v[3], (-0.5 + 0.03) / 2.0, 1e-5) << "corner (0, 0): x over depth";
  EXPECT_NEAR(v[1] / v[3], -0.25, 1e-5);
  EXPECT_FLOAT_EQ(v[3], 2.0f);
  EXPECT_FLOAT_EQ(v[4 + 6], 1.0f) << "the second corner's u";
  s.position[2] = 2;  // behind
  EXPECT_EQ(gl_openxr_overlay_vertices(s, left, right, v), 0);
  s.position[2] = -0.015f;  // nearer than 2 cm
  EXPECT_EQ(gl_openxr_overlay_vertices(s, left, right, v), 0);
  // Facing the viewer from the side: the quad turns, and still lands ahead of both eyes.
  s.position[0] = -1.5f, s.position[2] = -1.5f, s.flags = 1;
  EXPECT_EQ(gl_openxr_overlay_vertices(s, left, right, v), 1);
  EXPECT_EQ(gl_openxr_overlay_vertices(s, right, left, v), 1);
  s.position[0] = 0.0f, s.position[2] = -0.01f;  // the eyes' midpoint nearly on it
  EXPECT_EQ(gl_openxr_overlay_vertices(s, left, right, v), 0);
}

TEST(GlOpenXrMirror, SwitchValues) {
  struct Case {
    const char *value;
    int mode;
  } cases[] = {{nullptr, 1}, {"", 1}, {"0", 0}, {"0x", 0}, {"2", 2}, {"22", 1}, {"both", 2}, {"sbs", 2},
               {"r", 3},     {"rx", 1}, {"right", 3}, {"left", 1}};
  for (const Case &c : cases) EXPECT_EQ(gl_openxr_mirror_mode_of(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

// The colour copy: upside down when asked, with gamma, from sRGB to linear.
TEST_F(GlOpenXr, ColourCopyFlipsAndConverts) {
  const std::vector<uint32_t> src = {0xFF0000FFu, 0xFF0000FFu, 0xFF808080u, 0xFF808080u};  // row 0 red, row 1 grey
  const GLuint from = texture(2, 2, src), to = texture(2, 2, {});
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
  ASSERT_EQ(gl_openxr_color_draw(from, 2, 2, 0, 1.0f, 0), 1);
  std::vector<uint32_t> out = read(to, 2, 2);
  EXPECT_EQ(out[0] & 0xFFFFFF, 0x0000FFu) << "not flipped: row 0 stays red";
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  ASSERT_EQ(gl_openxr_color_draw(from, 2, 2, 1, 1.0f, 0), 1);
  out = read(to, 2, 2);
  EXPECT_EQ(out[0] & 0xFFFFFF, 0x808080u) << "flipped: the grey row first";
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  ASSERT_EQ(gl_openxr_color_draw(from, 2, 2, 1, 1.0f, 1), 1);
  out = read(to, 2, 2);
  const int linear = (int)(out[0] & 0xFF);
  EXPECT_NEAR(linear, 55, 2) << "sRGB 0.5 is linear 0.214";
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  ASSERT_EQ(gl_openxr_color_draw(from, 2, 2, 1, 2.0f, 0), 1);
  out = read(to, 2, 2);
  EXPECT_NEAR((int)(out[0] & 0xFF), 181, 2) << "gamma 2: 0.5 to 0.707";
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &from);
  glDeleteTextures(1, &to);
}

// The native picture's copy: the window's rectangle the last present drew into.
TEST_F(GlOpenXr, NativeCopyTakesThePicturesRectangleOfTheWindow) {
  EXPECT_EQ(psx_openxr_enable(1), 0);  // no runtime; the bridge is built
  ASSERT_EQ(psx_mod_openxr_native_surface(2, 1, 1000), 1);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(8, 8, 16, 16);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  gl_openxr_note_present(1, 8, 8, 16, 16);
  const GLuint to = texture(32, 32, {});
  ASSERT_EQ(gl_openxr_copy_native(0, to, 32, 32), 1);
  const std::vector<uint32_t> out = read(to, 32, 32);
  int red = 0;
  for (uint32_t c : out) red += (c & 0xFFFFFF) == 0x0000FFu;
  EXPECT_EQ(red, 32 * 32) << "the red rectangle fills the target";
  glDeleteTextures(1, &to);
  EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
  EXPECT_EQ(psx_openxr_enable(0), 1);
}
