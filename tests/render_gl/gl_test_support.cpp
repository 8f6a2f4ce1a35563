// OpenGL renderer test helpers: the hidden test window, starting and stopping the
// renderer as the GPU model's backend, and VRAM comparisons.
#include "tests/render_gl/gl_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_gl_probe.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/raster/raster_support.h"

// Gives the GL tests one shared hidden window and moves the GPU model between its software and
// OpenGL backends, each start ending in a GPU reset and a full drawing area, so a scene begins
// from the same state on both. A comparison takes the software image first, then starts the
// renderer, replays the scene and reads VRAM back through the active backend. Tests of
// presentation swap in a host whose swap function captures the back buffer into file-level state,
// which stays until the next swap.
bool gl_test_have_display() {
  const char *d = std::getenv("DISPLAY");
  return d && *d;
}

static SDL_Window *s_window;

// The window lives for the program; SDL's video goes with it at the end. The system's
// video and GL libraries (SDL's D-Bus input method, Mesa) keep allocations for the life
// of the process, so a sanitizer build ends the program here, with the tests' verdict,
// before the leak report at exit would count them; every other check of the sanitizers
// has run by then.
class GlTestWindowEnvironment : public testing::Environment {
 public:
  void TearDown() override {
    if (!s_window) return;
    plat_sdl_destroy_window(s_window);
    s_window = nullptr;
    plat_sdl_video_quit();
#ifdef PSX_SANITIZE
    // _Exit flushes no stdio buffers, so test output still held in stdout would be lost without
    // this.
    std::fflush(stdout);
    std::_Exit(testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
#endif
  }
};
// Registered during static initialisation, before the tests run; googletest takes ownership of the
// object and deletes it.
static testing::Environment *const s_window_environment =
    testing::AddGlobalTestEnvironment(new GlTestWindowEnvironment);

SDL_Window *gl_test_window() {
  if (!s_window) s_window = plat_sdl_gl_create_hidden_window("psxvarn gl test", 64, 64);
  return s_window;
}

// GP0 words: E3 puts the top-left corner at 0,0, E4 the inclusive bottom-right at 1023,511
// (0x7FFFF is 511 << 10 | 1023), and E5 zeroes the drawing offset.
static void whole_drawing_area() { raster_gp0({0xE3000000, 0xE407FFFF, 0xE5000000}); }

int gl_test_start(int scale) { return gl_test_start_on(gl_test_window(), scale); }

int gl_test_start_on(SDL_Window *window, int scale) {
  GL_BACKEND.set_scale(scale);
  if (!gl_renderer_init_context(window)) return 0;
  gl_renderer_install();
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_reset_state(1);
  whole_drawing_area();
  return gr_backend() == GR_BACKEND_OPENGL;
}

void gl_test_stop() {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gl_renderer_shutdown();
  GL_BACKEND.set_scale(1);
}

static std::vector<uint32_t> s_shown;
static int s_shown_w, s_shown_h, s_swaps;

// Reads before swapping, because the back buffer's contents are undefined once it has been
// swapped.
static bool read_then_swap(SDL_Window *window) {
  std::vector<uint8_t> rgba((size_t)s_shown_w * s_shown_h * 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, s_shown_w, s_shown_h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  s_shown.assign((size_t)s_shown_w * s_shown_h, 0);
  for (int y = 0; y < s_shown_h; y++)
    for (int x = 0; x < s_shown_w; x++) {
      // GL returns the bottom row first, so rows are flipped: with a height of 240, y = 0 takes
      // row 239.
      const uint8_t *p = &rgba[((size_t)(s_shown_h - 1 - y) * s_shown_w + x) * 4];
      s_shown[(size_t)y * s_shown_w + x] = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
  s_swaps++;
  return plat_sdl_gl_swap_window(window);
}

// The swap callback receives only the window, so the size to read travels in file statics: one
// reading size is in force at a time.
void gl_test_reading_host(PlatGlHost *host, int w, int h) {
  *host = plat_sdl_gl_host();
  host->swap_window = read_then_swap;
  s_shown_w = w, s_shown_h = h;
}

SDL_Window *gl_test_open_reading(PlatGlHost *host, int w, int h) {
  SDL_Window *window = plat_sdl_gl_create_hidden_window("psxvarn reading test", w, h);
  if (!window) return nullptr;
  gl_test_reading_host(host, w, h);
  gl_renderer_set_host(host);
  if (gl_test_start_on(window, 1) != 1) {
    // The host is detached before the window goes; on success the caller owns the window.
    gl_renderer_set_host(nullptr);
    plat_sdl_destroy_window(window);
    return nullptr;
  }
  gl_renderer_set_display_aspect(4, 3);
  return window;
}

const std::vector<uint32_t> &gl_test_shown() { return s_shown; }
int gl_test_swaps() { return s_swaps; }

void gl_test_software_reset() {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_reset_state(1);
  whole_drawing_area();
}

Vram gl_test_read_vram() {
  Vram v(1024 * 512);
  gr_vram_transfer_out(0, 0, 1024, 512, v.data());
  return v;
}

// The rectangle is in the framebuffer's own pixels, so callers multiply VRAM coordinates by the
// scale.
std::vector<uint32_t> gl_test_read_fbo(unsigned fbo, int x, int y, int w, int h) {
  std::vector<uint32_t> out((size_t)w * h);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return out;
}

std::string gl_test_vram_diff(const Vram &expected, const Vram &actual) {
  std::ostringstream out;
  int count = 0;
  for (int i = 0; i < 1024 * 512; i++) {
    if (expected[i] == actual[i]) continue;
    if (count < 6)
      out << " (" << i % 1024 << "," << i / 1024 << ") expected 0x" << std::hex << expected[i] << " got 0x" << actual[i]
          << std::dec;
    // Counting goes on past the six listed pixels, so the heading gives the full total.
    count++;
  }
  if (!count) return "";
  std::ostringstream head;
  head << count << " pixels differ:" << out.str();
  return head.str();
}

// Leaves the software backend active, so the renderer must be started after this call, not before.
Vram gl_test_software_vram(void (*scene)()) {
  gl_test_software_reset();
  scene();
  Vram v(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
  return v;
}
