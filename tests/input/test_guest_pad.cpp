// The whole road: a virtual gamepad's buttons and sticks, sampled each VBlank of a
// windowed session, read by a guest program through the serial port's registers and
// printed on its debug TTY.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/vblank.h"
#include "runtime/gpu/gpu.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "tests/input/virtual_pad.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

// The pad lines the guest printed, in order.
static std::vector<std::string> pad_lines(const std::string &err) {
  std::vector<std::string> out;
  for (size_t at = err.find("tty: pad"); at != std::string::npos; at = err.find("tty: pad", at + 1))
    out.push_back(err.substr(at + 5, err.find('\n', at) - at - 5));
  return out;
}

// One state of the virtual gamepad from a given frame on.
struct PadStep {
  uint64_t frame;
  std::vector<int> buttons;
  std::vector<std::pair<int, int16_t>> axes;
};
static VirtualPad *s_pad;
static const std::vector<PadStep> *s_script;

// The frontend's VBlank callback, with the gamepad's state changed first as the script says.
static void scripted_vblank() {
  for (const PadStep &step : *s_script)
    if (step.frame == psx_machine_frame()) {
      for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) s_pad->button(b, false);
      for (int b : step.buttons) s_pad->button(b, true);
      for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++)
        s_pad->axis(a, a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? (int16_t)-32768 : (int16_t)0);
      for (auto [a, v] : step.axes) s_pad->axis(a, v);
    }
  vblank_sdl_present();
}

// Runs the session for `frames` VBlanks in one go (the run loop resumes the guest only
// from its own start) with the script's gamepad states.
static std::string run_script(CPUState *cpu, uint64_t frames, const std::vector<PadStep> &script) {
  s_script = &script;
  psx_machine_frame_set(0);
  vblank_set_frame_limit(frames);
  gpu_set_vblank_callback(scripted_vblank);
  testing::internal::CaptureStderr();
  psx_scheduler_run(cpu);
  std::string err = testing::internal::GetCapturedStderr();
  psx_clear_return_to_lobby();
  gpu_set_vblank_callback(nullptr);
  vblank_set_frame_limit(0);
  EXPECT_EQ(psx_machine_frame(), frames);
  return err;
}

TEST(GuestPad, VirtualGamepadReachesTheGuestsPadReads) {
  PSX_TEST_NEED_DISPLAY();
  TempDir t;
  launch_set_hidden_window(true);
  static CPUState cpu;
  ASSERT_EQ(session_activate_bios(psx_test_sample_bios(), psx_test_build_dir()), 1);
  SessionSetup setup;
  setup.disc = psx_test_build_dir() + "/guest/padprint.cue";
  setup.memcard_folder = t.path();
  setup.card_inserted[0] = setup.card_inserted[1] = false;
  setup.pad.device = "gamepad";
  setup.pad.mode = 1;
  ASSERT_EQ(session_set_up(setup, nullptr), 1);
  ASSERT_EQ(host_set_up(HostSetup()), 1);
  VirtualPad pad;
  drain_gamepad_events();
  player_input_refresh_devices();
  ASSERT_NE(player_input_slot(0).gamepad, nullptr);
  session_start_cpu(&cpu);
  cadence_set_frame_period_ms(0.0);

  s_pad = &pad;
  // The boot takes up to 250 frames; then the states change while the guest runs.
  const std::vector<PadStep> script = {
      {0, {SDL_CONTROLLER_BUTTON_A}, {{SDL_CONTROLLER_AXIS_LEFTX, 32767}}},
      {300, {SDL_CONTROLLER_BUTTON_DPAD_UP}, {{SDL_CONTROLLER_AXIS_RIGHTY, -32768}}},
      {310, {SDL_CONTROLLER_BUTTON_START}, {{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767}}},
      {320, {}, {{SDL_CONTROLLER_AXIS_LEFTX, -32768}, {SDL_CONTROLLER_AXIS_LEFTY, 32767}}},
  };
  const std::string err = run_script(&cpu, 330, script);
  // Analog pad: ID 0x73, 0x5A, then the button word's low and high byte, right X, right
  // Y, left X, left Y.
  EXPECT_EQ(pad_lines(err), (std::vector<std::string>{
                                "pad ff 73 5a ff bf 80 80 ff 80",  // cross, left stick right
                                "pad ff 73 5a ef ff 80 00 80 80",  // d-pad up, right stick up
                                "pad ff 73 5a f7 fd 80 80 80 80",  // start, R2 (right trigger)
                                "pad ff 73 5a ff ff 80 80 25 da",  // left stick down-left, scaled radially
                            }))
      << err;

  session_run_teardown_keep_lobby();
  session_release_cpu();
  plat_sdl_quit();
  launch_set_hidden_window(false);
  cadence_set_frame_period_ms(cadence_guest_frame_period_ms());
}
