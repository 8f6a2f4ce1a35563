// Helpers of the OpenGL renderer tests: a hidden window on the X display (the test
// command runs under xvfb-run with Mesa's llvmpipe), a renderer started at a given scale
// as the GPU model's backend, and VRAM comparisons with the software rasteriser.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// True when an X display is named. Without one (a run outside the test command) the GL
// tests skip with that reason; with one, any failure to get a GL window fails them.
bool gl_test_have_display();
// A hidden window for GL contexts, made once per program; null on failure.
SDL_Window *gl_test_window();

#define GL_TEST_NEED_DISPLAY()                                                                                \
  do {                                                                                                        \
    if (!gl_test_have_display()) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)"; \
    ASSERT_NE(gl_test_window(), nullptr) << "the display gives no OpenGL 3.3 window";                         \
  } while (0)

// Starts the renderer at `scale` on the test window (or the given one) and makes it the
// GPU model's backend after a GPU reset (VRAM cleared, whole drawing area); 1 on success.
int gl_test_start(int scale);
int gl_test_start_on(SDL_Window *window, int scale);
// Back to the software backend with the renderer shut down.
void gl_test_stop();
// The software backend after a GPU reset with the whole drawing area.
void gl_test_software_reset();

typedef std::vector<uint16_t> Vram;
// The whole VRAM as the active backend reads it back (the GL copy brought to the CPU).
Vram gl_test_read_vram();
// A GL framebuffer's texels under a rectangle as BGRA words, row 0 (VRAM row 0) first.
std::vector<uint32_t> gl_test_read_fbo(unsigned fbo, int x, int y, int w, int h);
// Where two VRAM images differ: the count and the first few pixels; empty when equal.
std::string gl_test_vram_diff(const Vram &expected, const Vram &actual);
// Draws `scene` on the software backend and returns the VRAM it leaves.
Vram gl_test_software_vram(void (*scene)());

// A test that draws a scene on the rasteriser and on the renderer: SetUp needs the
// display, TearDown stops the renderer.
class GlSceneTest : public testing::Test {
 protected:
  void SetUp() override { GL_TEST_NEED_DISPLAY(); }
  void TearDown() override { gl_test_stop(); }

  // The scene on the rasteriser, then on the renderer at `scale`; both VRAM images.
  void both(void (*scene)(), int scale = 1) {
    expected_ = gl_test_software_vram(scene);
    ASSERT_EQ(gl_test_start(scale), 1);
    scene();
    actual_ = gl_test_read_vram();
  }
  Vram expected_, actual_;
};
