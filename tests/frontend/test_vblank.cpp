// The sample game through the frontend's VBlank callback: presented in a hidden window
// on the virtual X server, the window shows exactly the headless picture; the callback
// runs its steps in order; headless runs never present or pace; and the session's end
// writes the memory cards and the game options before anything else stops.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/config/game_options_values.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/video_timing.h"
#include "runtime/devices/memcard.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_steps.h"
#include "runtime/frontend/host_toggles.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "tests/frontend/window_session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint64_t kFrames = 100;  // the cube is drawn by then

// Counts the pacer's clock reads: a run that never paces never reads it.
uint64_t g_clock_reads = 0;
uint64_t counting_counter() {
  g_clock_reads++;
  return frame_pacer_host_clock().counter();
}
uint64_t host_frequency() { return frame_pacer_host_clock().frequency(); }
void host_sleep(uint32_t ms) { frame_pacer_host_clock().sleep_ms(ms); }
const FramePacerClock kCountingClock = {counting_counter, host_frequency, host_sleep};

std::vector<std::string> names(const std::vector<HostStep> &steps) {
  std::vector<std::string> out;
  for (HostStep s : steps) out.push_back(host_step_name(s));
  return out;
}

// The steps of the last VBlank: from its cadence sync to its end.
std::vector<std::string> last_vblank_steps() {
  const std::vector<std::string> all = names(host_steps_recent());
  size_t start = all.size();
  while (start > 0 && all[start - 1] != "cadence_sync") start--;
  return std::vector<std::string>(all.begin() + (start ? start - 1 : 0), all.end());
}

FrontendPicture headless_picture(uint64_t frames) {
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  EXPECT_EQ(host_set_up(HostSetup()), 1);
  EXPECT_EQ(headless_run_frames(&cpu, frames), frames);
  FrontendPicture p;
  headless_capture_display(&p);
  session_release_cpu();
  return p;
}

}  // namespace

TEST(VBlank, HeadlessNeverPresentsOrPaces) {
  launch_set_headless(true);
  frame_pacer_set_clock(&kCountingClock);
  g_clock_reads = 0;
  frame_pacer_state() = FramePacer();
  testing::internal::CaptureStdout();
  const FrontendPicture p = headless_picture(kFrames);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("psxvarn: headless frontend enabled\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("present cadence"), std::string::npos) << said;
  EXPECT_EQ(g_clock_reads, 0u);
  EXPECT_EQ(frame_pacer_state().deadline, 0u);
  EXPECT_EQ(host_window(), nullptr);
  EXPECT_EQ(sw_present_renderer(), nullptr);
  EXPECT_EQ(last_vblank_steps(),
            (std::vector<std::string>{"cadence_sync", "frame_begin", "input", "latency_begin", "audio", "frame_end"}));
  EXPECT_EQ(p.width, 320u);
  frame_pacer_set_clock(nullptr);
  launch_set_headless(false);
}

// A hidden OpenGL run draws through the OpenGL renderer on a hidden window of its own,
// yet presents and paces nothing; its end shuts the context down and goes back to
// software. Without a context it refuses instead of falling back.
TEST(VBlank, HiddenOpenGLValidatesItsContextAndNeverPresentsOrPaces) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_headless_opengl(true);
  launch_set_headless(true);
  gl_renderer_install();
  frame_pacer_set_clock(&kCountingClock);
  g_clock_reads = 0;
  frame_pacer_state() = FramePacer();
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  testing::internal::CaptureStdout();
  const int up = host_set_up(HostSetup());
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_EQ(up, 1) << said;
  EXPECT_NE(said.find("psxvarn: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
  EXPECT_EQ(host_window_gl_active(), 1);
  EXPECT_EQ(host_window(), nullptr);
  EXPECT_EQ(headless_run_frames(&cpu, 10), 10u);
  EXPECT_EQ(g_clock_reads, 0u);
  EXPECT_EQ(sw_present_renderer(), nullptr);
  EXPECT_EQ(last_vblank_steps(),
            (std::vector<std::string>{"cadence_sync", "frame_begin", "input", "latency_begin", "audio", "frame_end"}));
  session_run_teardown_keep_lobby();
  EXPECT_EQ(host_window_gl_active(), 0);
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  session_release_cpu();
  plat_sdl_quit();

  PlatGlHost no_context = plat_sdl_gl_host();
  no_context.create_context = [](SDL_Window *) -> PlatGlContext { return nullptr; };
  gl_renderer_set_host(&no_context);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  testing::internal::CaptureStderr();
  const int refused = host_set_up(HostSetup());
  const std::string complaint = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, 0);
  EXPECT_NE(complaint.find("psxvarn: hidden OpenGL validation unavailable; refusing fallback\n"), std::string::npos)
      << complaint;
  EXPECT_EQ(host_window_gl_active(), 0);
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_FALSE(plat_sdl_was_init(false));
  gl_renderer_set_host(nullptr);
  session_release_cpu();
  frame_pacer_set_clock(nullptr);
  launch_set_headless_opengl(false);
  launch_set_headless(false);
}

// The window's renderer draws the frame at twice its size (640 x 480 logical on the
// 720-line display) with nearest sampling: every second output pixel is a frame pixel.
TEST(VBlank, HiddenWindowShowsTheHeadlessPicture) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_headless(true);
  const FrontendPicture headless = headless_picture(kFrames);
  launch_set_headless(false);
  ASSERT_EQ(headless.width, 320u);
  ASSERT_EQ(headless.height, 240u);

  launch_set_hidden_window(true);
  host_window_set_video_aa(0);
  cadence_set_frame_period_ms(0.0);  // uncapped: the test need not wait for the wall clock
  g_video_timing_generation_seen = 0;
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  cadence_set_frame_period_ms(0.0);
  g_video_timing_generation_seen = psx_video_timing_generation();
  ASSERT_EQ(headless_run_frames(&cpu, kFrames), kFrames);
  FrontendPicture windowed;
  headless_capture_display(&windowed);
  EXPECT_EQ(windowed.argb, headless.argb);  // the run itself is the same

  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(sw_present_read_back(&shown, &w, &h));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  int differ = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++)
      if ((shown[(size_t)(2 * y) * 640 + 2 * x] | 0xFF000000u) != headless.argb[(size_t)y * 320 + x]) differ++;
  EXPECT_EQ(differ, 0);
  // Something was drawn: the picture is not one colour.
  size_t distinct = 0;
  for (uint32_t px : headless.argb) distinct += px != headless.argb[0];
  EXPECT_GT(distinct, 1000u);

  end_window_session();
}

// Windowed, a VBlank follows the video standard, counts and stamps the frame, drains the
// host events, sets the pads, sends rumble, opens the latency record, probes the display,
// waits on the pacer, samples the pads again (low-latency input) and presents, in that
// order.
TEST(VBlank, WindowedStepsInOrder) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_hidden_window(true);
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  cadence_set_frame_period_ms(1.0);  // paced, quickly
  g_video_timing_generation_seen = psx_video_timing_generation();
  frame_pacer_state() = FramePacer();
  ASSERT_EQ(headless_run_frames(&cpu, 5), 5u);
  EXPECT_EQ(last_vblank_steps(),
            (std::vector<std::string>{"cadence_sync", "frame_begin", "events", "input", "rumble", "latency_begin",
                                      "audio", "display_probe", "pace", "input", "present", "frame_end"}));
  EXPECT_NE(frame_pacer_state().deadline, 0u);
  end_window_session();
}

// Fast forward (here the latch) at its default 4x: every second VBlank presents, and the
// pacer waits a quarter period instead of the wall pacing's whole one.
TEST(VBlank, FastForwardThinsThePresents) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_hidden_window(true);
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  cadence_set_frame_period_ms(1.0);
  ScopedSwitch speed(PSX_SW_FAST_FORWARD_SPEED, nullptr);
  host_toggles_reset();
  host_toggles_fast_forward_flip();
  host_steps_clear();
  ASSERT_EQ(headless_run_frames(&cpu, 8), 8u);
  size_t presents = 0, paces = 0, frames = 0;
  for (HostStep step : host_steps_recent()) {
    presents += step == HOST_STEP_PRESENT;
    paces += step == HOST_STEP_PACE;
    frames += step == HOST_STEP_FRAME_END;
  }
  EXPECT_EQ(frames, 8u);
  EXPECT_EQ(presents, 4u);
  EXPECT_EQ(paces, 0u);
  host_toggles_reset();
  end_window_session();
}

// The end of a session writes a card the game changed and its options, then closes the
// presentation and the window.
TEST(SessionEnd, ShutdownWritesCardsAndOptionsFirst) {
  PSX_TEST_NEED_DISPLAY();
  TempDir t;
  launch_set_hidden_window(true);
  static CPUState cpu;
  ASSERT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
  SessionSetup setup;
  setup.disc = psx_test_sample_disc();
  setup.memcard_folder = t.path();
  ASSERT_EQ(session_set_up(setup, nullptr), 1);
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  session_start_cpu(&cpu);
  cadence_set_frame_period_ms(0.0);
  ASSERT_EQ(headless_run_frames(&cpu, 3), 3u);

  uint8_t sector[MEMCARD_SECTOR_BYTES];
  for (size_t i = 0; i < sizeof sector; i++) sector[i] = (uint8_t)(i * 7 + 1);
  ASSERT_EQ(memcard_write_sector(0, 100, sector), 0);
  const uint32_t addrs[1] = {0x80100000u};
  const uint8_t sizes[1] = {1};
  const std::string options = t.file("game.options");
  ASSERT_EQ(game_options_configure(options.c_str(), addrs, sizes, nullptr, nullptr, nullptr, 1), 1);
  psx_write_byte(0x80100000u, 42);

  host_steps_clear();
  session_run_shutdown_runtime();
  session_run_teardown_keep_lobby();
  EXPECT_EQ(names(host_steps_recent()),
            (std::vector<std::string>{"netplay_shutdown", "memcard_flush", "game_options_save", "overlay_captures",
                                      "netplay_shutdown", "memcard_flush", "game_options_save", "presentation_release",
                                      "window_destroy"}));
  std::ifstream card(t.file("card1.mcd"), std::ios::binary);
  ASSERT_TRUE(card.good());
  std::vector<char> image((std::istreambuf_iterator<char>(card)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), (size_t)MEMCARD_IMAGE_BYTES);
  EXPECT_EQ(std::memcmp(image.data() + 100 * MEMCARD_SECTOR_BYTES, sector, sizeof sector), 0);
  EXPECT_TRUE(std::filesystem::exists(options));
  EXPECT_EQ(host_window(), nullptr);
  game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_frame_period_ms(cadence_guest_frame_period_ms());
}
