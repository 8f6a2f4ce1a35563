// The frontend's dynamic resolution on a hidden OpenGL window: the range set up from the
// floor setting and the renderer's ceiling, forcing, the summary, the hold labels of the
// per-VBlank samples, the status members and the trace file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "runtime/frontend/dynres_session.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/session_video.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/support/test_support.h"

class VideoDynres : public testing::Test {
 protected:
  void SetUp() override {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
    GL_BACKEND.set_scale(4);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(present_open(true), 1);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
  }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    dynres_setup(DynresConfig{});
    present_close();
    gl_renderer_set_dynamic_resolution(0);
    GL_BACKEND.set_scale(1);
  }
  // A started game at 60 Hz in a 640x480 window, its VBlanks one frame apart from t = 10 s.
  DynresVblank v = [] {
    DynresVblank g;
    g.frame_period_s = 1.0 / 60.0;
    g.game_started = true;
    g.win_w = 640, g.win_h = 480;
    return g;
  }();
  double t = 10.0;
  void sample() {
    v.now_s = t;
    t += v.frame_period_s;
    dynres_vblank(v);
  }
  static std::string setup(bool requested, int floor_code) {
    DynresConfig c;
    c.requested = requested;
    c.floor_code = floor_code;
    testing::internal::CaptureStdout();
    dynres_setup(c);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(VideoDynres, RangeFromTheFloorAndTheCeiling) {
  struct {
    bool requested;
    int floor_code;
    const char *line;
    int enabled, floor;
  } cases[] = {
      {true, 1, "psxvarn: dynamic resolution on: 1x..4x (240..960 lines)\n", 1, 1},
      {true, 720, "psxvarn: dynamic resolution on: 3x..4x (720..960 lines)\n", 1, 3},
      {true, 1080, "psxvarn: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n", 0, 0},
      {false, 1, "", 0, 0},
  };
  for (auto c : cases) {
    EXPECT_EQ(setup(c.requested, c.floor_code), c.line) << c.floor_code;
    int enabled = -1, floor = -1, ceiling = -1;
    psx_dynres_summary(&enabled, nullptr, &floor, &ceiling);
    EXPECT_EQ(enabled, c.enabled) << c.floor_code;
    EXPECT_EQ(floor, c.floor) << c.floor_code;
    EXPECT_EQ(ceiling, 4);
    if (!c.enabled) {
      EXPECT_EQ(psx_dynres_force(2), -1);
    }
  }
}

// A step down also holds frame generation's pictures back for a moment.
TEST_F(VideoDynres, ForcingStepsTheRenderer) {
  setup(true, 1);
  gl_renderer_set_frame_generation(1);
  EXPECT_EQ(psx_dynres_force(2), 2);
  char fg[2048];
  ASSERT_GT(gl_renderer_fg_json(fg, sizeof fg), 0);
  gl_renderer_set_frame_generation(0);
  EXPECT_NE(std::string(fg).find("\"last_hold\":\"dynres stepped down\""), std::string::npos) << fg;
  EXPECT_EQ(std::string(fg).find("\"held_s\":0.00,"), std::string::npos) << fg;
  int level = 0;
  psx_dynres_summary(nullptr, &level, nullptr, nullptr);
  EXPECT_EQ(level, 2);
  char json[2048];
  const int n = psx_dynres_status_json(json, sizeof json);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, (int)sizeof json);
  const std::string s(json);
  EXPECT_NE(s.find("\"enabled\":1,\"requested\":1,\"ceiling\":4,\"floor\":1,\"level\":2,\"internal_lines\":480,"
                   "\"forced\":2"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\"last_from\":4,\"last_to\":2"), std::string::npos) << s;
}

TEST_F(VideoDynres, SamplesCarryTheirHoldLabels) {
  setup(true, 1);
  DynresVblank v;
  v.frame_period_s = 1.0 / 60.0;
  v.win_w = 640, v.win_h = 480;
  auto hold = [&](double at) {
    v.now_s = at;
    dynres_vblank(v);
    char json[2048];
    psx_dynres_status_json(json, sizeof json);
    const std::string s(json);
    const size_t a = s.find("\"hold\":\"") + 8;
    return s.substr(a, s.find('"', a) - a);
  };
  EXPECT_EQ(hold(10.0), "");  // the first sample only takes its baselines
  EXPECT_EQ(hold(10.02), "boot");
  v.game_started = true;
  EXPECT_EQ(hold(10.04), "game entry");
  v.win_w = 800;
  EXPECT_EQ(hold(10.06), "window resize");
  dynres_note_state_load();
  EXPECT_EQ(hold(10.08), "savestate load");
  v.fast_forward = true;
  EXPECT_EQ(hold(10.10), "fast-forward");
  v.fast_forward = false;
  EXPECT_EQ(hold(10.12), "fast-forward") << "the label stays while the hold lasts";
  EXPECT_EQ(hold(30.0), "") << "and goes when it has expired";
}

// The code in force (the environment's first), else the supersampling setting, limited
// by the backend.
TEST(InternalResolution, CodesBecomeTheRenderersScale) {
  struct {
    int32_t code, env, ss_milli, display_lines, setting;
    bool opengl;
    int32_t scale;
  } cases[] = {{0, 0, 1000, 0, 3, true, 3},     {1, 0, 1000, 0, 3, true, 1},     {1080, 0, 1000, 0, 1, true, 5},
               {1080, 0, 1500, 0, 1, true, 7},  {-1, 0, 1000, 1440, 1, true, 6}, {2160, 0, 4000, 0, 1, true, 32},
               {1080, 0, 1000, 0, 1, false, 4}, {0, 0, 1000, 0, 8, false, 4},    {0, 720, 1000, 0, 1, false, 3},
               {1080, 1, 1000, 0, 4, true, 1}};
  for (auto c : cases) {
    PSXVarnV4::VideoSettings v;
    v.internal_res = c.code;
    v.internal_res_env = c.env;
    v.ss_milli = c.ss_milli;
    v.scale = c.setting;
    EXPECT_EQ(session_video_scale(v, c.opengl, c.display_lines), c.scale) << c.code << " " << c.env;
  }
}

// PSX_DYNRES_TRACE: the header at set-up, a step line at the first sample after a step,
// and a file that cannot be opened only loses the trace.
TEST_F(VideoDynres, TraceFileHasTheHeaderAndTheSteps) {
  TempDir dir;
  const std::string path = dir.file("dynres_trace.csv");
  {
    ScopedSwitch trace(PSX_SW_DYNRES_TRACE, path.c_str());
    setup(true, 1);
  }
  ASSERT_EQ(psx_dynres_force(2), 2);
  DynresVblank v;
  v.frame_period_s = 1.0 / 60.0;
  v.now_s = 10.0;
  dynres_vblank(v);  // baselines only
  v.now_s = 10.02;
  dynres_vblank(v);
  dynres_setup(DynresConfig{});  // closes the file
  std::ifstream in(path);
  std::string header, step;
  std::getline(in, header);
  std::getline(in, step);
  EXPECT_EQ(header, "t_s,level,load,late,vblank_hz,decision");
  EXPECT_NE(step.find(",2,,,,step 4->2 "), std::string::npos) << step;
  EXPECT_NE(step.find(" ms interval 20.00 ms"), std::string::npos) << step;

  ScopedSwitch bad(PSX_SW_DYNRES_TRACE, dir.file("no/such/folder/trace.csv").c_str());
  EXPECT_EQ(setup(true, 1), "psxvarn: dynamic resolution on: 1x..4x (240..960 lines)\n");
  EXPECT_EQ(psx_dynres_force(3), 3);
}

// With the render thread running the render-cost controller takes over at the renderer's
// level: the switch is a held sample with its own label, measurement follows the thread,
// the status has the render-thread members with what was measured, the trace gets the
// render thread's rows, and a stop hands back to the frame-time controller.
TEST_F(VideoDynres, RenderThreadHandsOverToTheRenderCostController) {
  TempDir dir;
  const std::string path = dir.file("dynres_rt_trace.csv");
  {
    ScopedSwitch trace(PSX_SW_DYNRES_TRACE, path.c_str());
    setup(true, 1);
  }
  auto status = [] {
    char json[4096];
    const int n = psx_dynres_status_json(json, sizeof json);
    EXPECT_LT(n, (int)sizeof json);
    return std::string(json);
  };
  auto member = [](const std::string &s, const char *key) {
    const size_t a = s.find(std::string("\"") + key + "\":");
    return a == std::string::npos ? -1.0 : std::atof(s.c_str() + a + std::strlen(key) + 3);
  };
  sample();  // baselines
  // The GPU model draws through the OpenGL renderer (the session's set-up does this).
  gl_renderer_install();
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_reset_state(1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  sample();
  std::string s = status();
  EXPECT_EQ(s.find("\"mode\":\"render_thread\",\"enabled\":1,\"requested\":1,\"ceiling\":4,\"floor\":1,\"level\":4"),
            0u)
      << s;
  EXPECT_NE(s.find("\"hold\":\"render thread started\""), std::string::npos) << s;
  EXPECT_EQ(gl_renderer_render_thread_measure(1), 1) << "measurement follows the thread";

  t += 2.0;  // past the hold
  for (int f = 0; f < 150; f++) {
    gpu_write_gp0(0x02000080u | (uint32_t)f);
    gpu_write_gp0(0x00000000);
    gpu_write_gp0(0x00F00140);
    gl_renderer_render_thread_frame_boundary();
    sample();
  }
  s = status();
  EXPECT_GT(member(s, "frames_measured"), 0.0) << s;
  EXPECT_GE(member(s, "windows"), 1.0) << s;
  EXPECT_GT(member(s, "cpu_ms"), 0.0) << s;
  EXPECT_EQ(member(s, "frames_dropped"), 0.0) << s;
  EXPECT_EQ(s.find("\"hold\":\"\""), s.find("\"hold\":")) << "the label went with the hold: " << s;

  gl_renderer_render_thread_stop();
  sample();
  s = status();
  EXPECT_EQ(s.find("\"mode\""), std::string::npos) << s;
  EXPECT_EQ(s.find("\"enabled\":1,\"requested\":1,\"ceiling\":4,\"floor\":1,\"level\":"), 0u) << s;
  EXPECT_NE(s.find("\"hold\":\"render thread stopped\""), std::string::npos) << s;
  EXPECT_EQ(gl_renderer_render_thread_measure(0), 0) << "measurement stopped with the thread";

  dynres_setup(DynresConfig{});  // closes the trace
  std::ifstream in(path);
  std::string line, header;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.rfind("# render thread:", 0) == 0)
      header = line;
    else if (!header.empty())
      rows++;
  }
  EXPECT_EQ(header, "# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision");
  EXPECT_GE(rows, 1);
}

// A render thread over its budget holds frame generation's pictures back ("dynres over
// budget") while the controller has not stepped down yet.
TEST_F(VideoDynres, OverBudgetHoldsFrameGeneration) {
  setup(true, 1);
  sample();
  gl_renderer_install();
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_reset_state(1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  gl_renderer_set_frame_generation(1);
  sample();
  t += 2.0;  // past the hold of the start
  // Frames the render thread takes far longer to draw than the guest frame lasts.
  v.frame_period_s = 1e-3;
  std::string last_hold;
  for (int f = 0; f < 3000 && last_hold != "dynres over budget"; f++) {
    gpu_write_gp0(0x02000080u | (uint32_t)f);
    gpu_write_gp0(0x00000000);
    gpu_write_gp0(0x01FF03FF);
    gl_renderer_render_thread_frame_boundary();
    sample();
    char json[4096];
    gl_renderer_fg_json(json, sizeof json);
    const std::string s(json);
    const size_t a = s.find("\"last_hold\":\"") + 13;
    last_hold = s.substr(a, s.find('"', a) - a);
  }
  EXPECT_EQ(last_hold, "dynres over budget");
  gl_renderer_set_frame_generation(0);
}
