// OpenGL renderer context and surfaces: the scale choice and its clamp reasons, the
// budget and texture-size switches, the allocation retry one scale lower, every program
// linking, bringing one's own context, and the entry points that work without a context.
#include <GL/gl.h>

#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/render_gl/gl_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/support/psx_switch.h"
#include "tests/render_gl/gl_test_support.h"
#include "tests/support/test_support.h"

static const uint64_t MiB = 1024ull * 1024ull;

TEST(GlScale, ClampTable) {
  struct Case {
    int requested, max_dim;
    uint64_t budget;
    int scale, reason;
  } cases[] = {
      {1, 16384, 2048 * MiB, 1, 0},
      {0, 16384, 2048 * MiB, 1, 0},
      {40, 0, 0, 32, 4},               // treated as 32, the ceiling bit
      {16, 16384, 2048 * MiB, 16, 0},  // 1024 x 16 = 16384, 16^2 x 4 MiB = 1 GiB
      {24, 16384, 2048 * MiB, 16, 3},  // 24..17 too wide, 24 and 23 also over budget
      {24, 32768, 2048 * MiB, 22, 2},  // 23^2 and 24^2 x 4 MiB exceed 2 GiB
      {8, 4096, 0, 4, 1},              // dimension only: its bit once
      {16, 0, 512 * MiB, 11, 2},       // budget only: 11^2 x 4 = 484 MiB
      {16, 1000, 0, 1, 1},             // nothing from 2 up fits
      {40, 16384, 2048 * MiB, 16, 7},  // ceiling, then both limits
      {4, 0, 0, 4, 0},                 // no limit known
  };
  for (const Case &c : cases) {
    GlScaleChoice got = gl_choose_scale(c.requested, c.max_dim, c.budget);
    EXPECT_EQ(got.scale, c.scale) << c.requested << " " << c.max_dim << " " << c.budget / MiB;
    EXPECT_EQ(got.reason, c.reason) << c.requested << " " << c.max_dim << " " << c.budget / MiB;
  }
}

TEST(GlScale, MaxScaleReport) {
  EXPECT_EQ(gl_max_scale(16384, 2048 * MiB), 32);  // the window needs only 512 x s <= 16384
  EXPECT_EQ(gl_max_scale(8192, 2048 * MiB), 16);
  EXPECT_EQ(gl_max_scale(1000, 0), 1);
  EXPECT_EQ(gl_max_scale(0, 0), 32);
  EXPECT_EQ(gl_max_scale(0, 4096 * MiB), 32);
  EXPECT_EQ(gl_max_scale(0, 512 * MiB), 11);
}

TEST(GlScale, BudgetAndDimensionSwitches) {
  EXPECT_EQ(gl_budget_bytes(2048), 2048 * MiB);
  EXPECT_EQ(gl_budget_bytes(512), 512 * MiB);
  EXPECT_EQ(gl_budget_bytes(0), 0u);  // switches the budget test off
  EXPECT_EQ(gl_budget_bytes(-5), 2048 * MiB);
  EXPECT_EQ(gl_budget_bytes(16777216), 16777216 * MiB);
  EXPECT_EQ(gl_budget_bytes(16777217), 2048 * MiB);
  EXPECT_EQ(gl_cap_max_dim(4096, 16384), 4096);
  EXPECT_EQ(gl_cap_max_dim(32768, 16384), 16384);  // larger than the GPU's: ignored
  EXPECT_EQ(gl_cap_max_dim(32768, 0), 32768);      // any positive value when none is known
  EXPECT_EQ(gl_cap_max_dim(0, 16384), 16384);
  EXPECT_EQ(gl_cap_max_dim(-1, 16384), 16384);
  // A value with a unit is not a whole number: the switch keeps its default budget.
  {
    ScopedSwitch budget(PSX_SW_GL_VRAM_BUDGET_MB, "512MB");
    EXPECT_EQ(gl_budget_bytes(psx_switch_int(PSX_SW_GL_VRAM_BUDGET_MB)), 2048 * MiB);
  }
  ScopedSwitch budget(PSX_SW_GL_VRAM_BUDGET_MB, "512");
  EXPECT_EQ(gl_budget_bytes(psx_switch_int(PSX_SW_GL_VRAM_BUDGET_MB)), 512 * MiB);
}

TEST(GlContext, EntryPointsWithoutAContext) {
  EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  const uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_EQ(gl_renderer_set_bezel(pixel, 1, 1), 0);
  GlScaleInfo info;
  EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
  EXPECT_EQ(gl_renderer_scale_info(&info), 0);
  EXPECT_EQ(info.effective_scale, 0);
  EXPECT_EQ(info.fbo_w, 0);
  EXPECT_EQ(gl_backend_get(), nullptr);
  EXPECT_STREQ(GL_BACKEND.name, "opengl");
  GL_BACKEND.set_scale(0);
  EXPECT_EQ(g_gl.req_scale, 1);
  GL_BACKEND.set_scale(99);
  EXPECT_EQ(g_gl.req_scale, 32);
  GL_BACKEND.set_scale(1);
  GL_BACKEND.set_texture_filter(7);
  EXPECT_EQ(GL_BACKEND.texture_filter(), 0);
  GL_BACKEND.set_texture_filter(2);
  EXPECT_EQ(GL_BACKEND.texture_filter(), 2);
  GL_BACKEND.set_texture_filter(0);
}

TEST(GlContext, TableSlots) {
  const void *const *slot = reinterpret_cast<const void *const *>(&GL_BACKEND);
  for (int i = 0; i < 44; i++) {
    bool direct_only = i == 41 || i == 42;
    EXPECT_EQ(slot[1 + i] == nullptr, direct_only) << "slot " << i;
  }
}

TEST(GlContext, EveryProgramLinks) {
  GL_TEST_NEED_DISPLAY();
  testing::internal::CaptureStdout();
  ASSERT_EQ(gl_test_start(1), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("psxvarn: OpenGL context created ("), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: GL GPU pipeline ready (internal scale 1x, mask-bit stencil"), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: GL textured batching = LLE\n"), std::string::npos) << out;
  const GlPrograms &p = g_gl.prog;
  for (GLuint id : {p.present.id, p.interp.id, p.geo.id, p.tex.id, p.blit.id, p.blit_hi.id, p.pack, p.stencil})
    EXPECT_NE(id, 0u);
  GLuint feedback = gl_program_build(GL_PROG_FEEDBACK);  // built on first use by the wide surfaces
  EXPECT_NE(feedback, 0u);
  // The programs' inputs are where the drawing code looks for them.
  EXPECT_GE(p.geo.shift, 0);
  EXPECT_GE(p.geo.dither, 0);
  EXPECT_GE(p.tex.vram, 0);
  EXPECT_GE(p.tex.semimode, 0);
  EXPECT_GE(p.blit.src_off, 0);
  EXPECT_GE(p.blit_hi.xhalf, 0);
  EXPECT_GE(p.pack_scale, 0);
  EXPECT_GE(p.stencil_off, 0);
  EXPECT_GE(p.present.sharp, 0);
  EXPECT_GE(p.interp.blend_mode, 0);
  EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
  gl_test_stop();
  EXPECT_EQ(gl_backend_get(), nullptr);
}

// With the software rasteriser's 1x VRAM the truth (dual raster), set-up says so.
TEST(GlContext, DualRasterSetUpSaysItsForm) {
  GL_TEST_NEED_DISPLAY();
  gl_renderer_set_cpu_auth_dual(1);
  testing::internal::CaptureStdout();
  const int ok = gl_test_start(2);
  const std::string out = testing::internal::GetCapturedStdout();
  gl_test_stop();
  gl_renderer_set_cpu_auth_dual(0);
  ASSERT_EQ(ok, 1) << out;
  EXPECT_NE(out.find("psxvarn: GL GPU pipeline ready (dual-raster, internal scale 2x, SW@1x authority, no FBO "
                     "readback)\n"),
            std::string::npos)
      << out;
}

TEST(GlContext, BrokenShaderIsReportedAndDeleted) {
  GL_TEST_NEED_DISPLAY();
  ASSERT_EQ(gl_test_start(1), 1);
  testing::internal::CaptureStdout();
  GLuint prog = build_program_ex("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                 "#version 330 core\nout vec4 frag;\nvoid main() { frag = nope; }\n", 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(prog, 0u);
  EXPECT_NE(out.find("psxvarn: GL shader compile failed: "), std::string::npos) << out;
  gl_test_stop();
}

// A request the limits allow is kept; PSX_GL_MAX_DIM and PSX_GL_VRAM_BUDGET_MB lower it
// with the reason reported and the surface allocated at the result.
TEST(GlContext, SwitchesClampTheScaleAtSetUp) {
  GL_TEST_NEED_DISPLAY();
  struct Case {
    const char *max_dim, *budget;
    int requested, scale, reason;
    const char *words;
  } cases[] = {
      {nullptr, nullptr, 2, 2, 0, nullptr},
      {"2048", nullptr, 4, 2, 1, "(texture limit ; GPU max texture 2048, budget 2048 MiB)"},
      {nullptr, "64", 8, 4, 2, "(memory budget ; GPU max texture "},
      {"3072", "16", 8, 2, 3, "(texture limit memory budget ; GPU max texture 3072, budget 16 MiB)"},
  };
  for (const Case &c : cases) {
    // The whole surface's clamp: the high-resolution window (which would take these) kept out.
    ScopedSwitch max_dim(PSX_SW_GL_MAX_DIM, c.max_dim), budget(PSX_SW_GL_VRAM_BUDGET_MB, c.budget),
        window(PSX_SW_GL_HIRES_WINDOW, "0");
    testing::internal::CaptureStdout();
    int ok = gl_test_start(c.requested);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << out;
    GlScaleInfo info;
    EXPECT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.requested_scale, c.requested);
    EXPECT_EQ(info.effective_scale, c.scale);
    EXPECT_EQ(info.hr_scale, c.scale);
    EXPECT_EQ(info.gl_clamp_reason, c.reason);
    EXPECT_EQ(info.fbo_w, 1024 * c.scale);
    EXPECT_EQ(info.fbo_h, 512 * c.scale);
    EXPECT_EQ(info.gl_alloc_retries, 0);
    EXPECT_EQ(info.drawable_w, 64);
    EXPECT_EQ(gr_scale(), c.scale);
    if (c.words) {
      char head[96];
      std::snprintf(head, sizeof head, "psxvarn: GL internal scale %dx clamped to %dx ", c.requested, c.scale);
      EXPECT_NE(out.find(std::string(head) + c.words), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
    }
    gl_test_stop();
  }
}

// The GPU refuses depth-stencil storage wider than s_storage_limit (an invalid format
// gives GL_INVALID_ENUM, as an out-of-memory would give its error).
static PFNGLRENDERBUFFERSTORAGEPROC s_real_storage;
static int s_storage_limit;
static void APIENTRY limited_storage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
  s_real_storage(target, w > s_storage_limit ? GL_RGBA : format, w, h);
}
static void *proc_with_limited_storage(const char *name) {
  void *p = plat_sdl_gl_get_proc_address(name);
  if (std::strcmp(name, "glRenderbufferStorage")) return p;
  s_real_storage = (PFNGLRENDERBUFFERSTORAGEPROC)p;
  return (void *)limited_storage;
}

class GlAllocation : public testing::Test {
 protected:
  void SetUp() override {
    host_ = plat_sdl_gl_host();
    host_.get_proc_address = proc_with_limited_storage;
    gl_renderer_set_host(&host_);
  }
  void TearDown() override { gl_renderer_set_host(nullptr); }
  PlatGlHost host_;
};

// A 4x request steps down one scale at a time until the surface fits, and says so.
TEST_F(GlAllocation, FailureRetriesOneScaleLower) {
  GL_TEST_NEED_DISPLAY();
  s_storage_limit = 2048;
  testing::internal::CaptureStdout();
  int ok = gl_test_start(4);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(ok, 1) << out;
  EXPECT_NE(out.find("psxvarn: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n"
                     "psxvarn: GL hr surface 3072x1536 (3x) failed to allocate; retrying at 2x\n"),
            std::string::npos)
      << out;
  GlScaleInfo info;
  gl_renderer_scale_info(&info);
  EXPECT_EQ(info.effective_scale, 2);
  EXPECT_EQ(info.gl_alloc_retries, 2);
  EXPECT_EQ(info.fbo_w, 2048);
  gr_fill_rect(16, 16, 16, 16, 0x1234);  // the lowered surface draws
  EXPECT_EQ(gr_vram_read(20, 20), 0x1234);
  gl_test_stop();
}

// Failing at 1x is a pipeline failure: no context is left and software stays.
TEST_F(GlAllocation, FailureAtOneTimesFallsBackToSoftware) {
  GL_TEST_NEED_DISPLAY();
  s_storage_limit = 512;
  GL_BACKEND.set_scale(2);
  testing::internal::CaptureStdout();
  int ok = gl_renderer_init_context(gl_test_window());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 0);
  EXPECT_NE(out.find("retrying at 1x\n"), std::string::npos) << out;
  EXPECT_NE(out.find("psxvarn: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(gl_backend_get(), nullptr);
  EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
  GL_BACKEND.set_scale(1);
}

// A caller's own context: set-up adopts it and shutdown leaves it alive.
static SDL_Window *s_own_window;
static PlatGlContext s_own_context;
static int s_own_destroyed;
static PlatGlContext own_create(SDL_Window *) { return s_own_context; }
static void own_destroy(PlatGlContext) { s_own_destroyed++; }

TEST(GlContext, BringsItsOwnContext) {
  GL_TEST_NEED_DISPLAY();
  s_own_window = gl_test_window();
  s_own_context = plat_sdl_gl_create_context(s_own_window);
  ASSERT_NE(s_own_context, nullptr) << plat_sdl_get_error();
  PlatGlHost host = plat_sdl_gl_host();
  host.create_context = own_create;
  host.destroy_context = own_destroy;
  gl_renderer_set_host(&host);
  ASSERT_EQ(gl_test_start(1), 1);
  gr_fill_rect(0, 0, 16, 1, 0x7FFF);
  EXPECT_EQ(gr_vram_read(3, 0), 0x7FFF);
  gl_test_stop();
  EXPECT_EQ(s_own_destroyed, 1);
  ASSERT_TRUE(plat_sdl_gl_make_current(s_own_window, s_own_context));
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  gl_renderer_set_host(nullptr);
  plat_sdl_gl_make_current(s_own_window, nullptr);
  plat_sdl_gl_destroy_context(s_own_context);
}

static PlatGlContext no_context(SDL_Window *) { return nullptr; }
static const char *no_context_error() { return "no GL here"; }

TEST(GlContext, FailedContextKeepsSoftware) {
  GL_TEST_NEED_DISPLAY();
  PlatGlHost host = plat_sdl_gl_host();
  host.create_context = no_context;
  host.get_error = no_context_error;
  gl_renderer_set_host(&host);
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_renderer_init_context(gl_test_window()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "psxvarn: GL context creation failed (no GL here)\n");
  gl_renderer_install();
  testing::internal::CaptureStdout();
  gr_set_backend(GR_BACKEND_OPENGL);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  gl_renderer_set_host(nullptr);
}

// Shutdown brings the CPU copy up to date: the software rasteriser continues from the
// picture GL drew.
TEST(GlContext, ShutdownLeavesTheCpuCopyCurrent) {
  GL_TEST_NEED_DISPLAY();
  ASSERT_EQ(gl_test_start(2), 1);
  gr_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x03E0);
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 5], 0);  // drawn on the GL side only so far
  gl_renderer_shutdown();
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 5], 0x03E0);
  // Without a live raster the table still works, on the rasteriser alone.
  gr_fill_rect(100, 100, 4, 4, 0x1F);
  EXPECT_EQ(gpu_get_vram()[101 * 1024 + 101], 0x1F);
  gl_test_stop();
}

// A second set-up replaces the first: the CPU copy keeps what the first one drew.
TEST(GlContext, SecondSetUpReplacesTheFirst) {
  GL_TEST_NEED_DISPLAY();
  ASSERT_EQ(gl_test_start(2), 1);
  gr_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x03E0);
  GL_BACKEND.set_scale(1);
  ASSERT_EQ(gl_renderer_init_context(gl_test_window()), 1);
  EXPECT_EQ(gr_scale(), 1);
  EXPECT_EQ(gr_vram_read(5, 5), 0x03E0);
  gl_test_stop();
}

TEST(GlContext, SwapIntervalAndBezelWithAContext) {
  GL_TEST_NEED_DISPLAY();
  ASSERT_EQ(gl_test_start(1), 1);
  gl_renderer_set_swap_interval(0);
  EXPECT_EQ(gl_renderer_get_swap_interval(), 0);
  const uint8_t rgba[2 * 2 * 4] = {};
  EXPECT_EQ(gl_renderer_set_bezel(rgba, 2, 2), 1);
  EXPECT_NE(g_gl.bezel_tex, 0u);
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  EXPECT_EQ(g_gl.bezel_tex, 0u);
  gl_renderer_set_swap_interval(1);
  gl_test_stop();
}
