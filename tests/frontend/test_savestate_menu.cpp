// The save-state menu on the sample game in a real window: the hotkey opens it inside
// the VBlank and the game waits until it closes; each pass shows the menu's picture over
// the held frame and moves the selection; saving and loading a slot through it continues
// exactly as the saved run did.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/config/host_keymap.h"
#include "runtime/core/memory.h"
#include "runtime/core/video_timing.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/savestate_host.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/window_session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

class SavestateMenu : public ::testing::Test {
 protected:
  CPUState cpu{};
  TempDir slots;

  void SetUp() override {
    PSX_TEST_NEED_DISPLAY();
    launch_set_hidden_window(true);
    host_window_set_video_aa(0);
    psx_test_boot_sample(&cpu, psx_test_sample_disc());
    ASSERT_EQ(host_set_up(HostSetup()), 1);
    cadence_set_frame_period_ms(0.0);  // uncapped: the test need not wait for the wall clock
    g_video_timing_generation_seen = psx_video_timing_generation();
    host_keymap_load(nullptr);  // the default hotkeys: F7 opens the menu
    savestate_configure(slots.path().c_str(), memory_get_bios_checksum(), 0x80010000, "openbios", 0);
    ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  }
  void TearDown() override {
    if (savestate_menu_is_open()) savestate_menu_toggle(0);
    savestate_cancel_pending();
    end_window_session();
  }
  // Queues SDL key presses (press and release) by key name.
  static void press(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      ASSERT_EQ(plat_sdl_push_key(n, true, host_window()), 1) << n;
      ASSERT_EQ(plat_sdl_push_key(n, false, host_window()), 1) << n;
    }
  }
  // The window as shown: its pixel at (x, y) of the 640 x 480 menu, without alpha.
  static uint32_t shown(int x, int y) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!sw_present_read_back(&px, &w, &h)) return 0xDEADBEEF;
    return px[(size_t)(y * h / 480) * w + x * w / 640] & 0xFFFFFFu;
  }
  // What the guest machine is: its RAM and its displayed picture.
  std::pair<uint32_t, std::vector<uint32_t>> machine() {
    NetplayCoreDigestParts parts;
    netplay_core_digest_parts(&cpu, &parts);
    FrontendPicture p;
    headless_capture_display(&p);
    return {parts.ram, p.argb};
  }
  // Runs frame by frame until `done`, at most 120 frames; false when it never was.
  bool run_until(const std::function<bool()> &done) {
    for (int i = 0; i < 120; i++) {
      headless_run_frames(&cpu, 1);
      if (done()) return true;
    }
    return false;
  }
};

}  // namespace

// F7 opens the menu; each pass shows it over the game with the selected card lit; arrows
// move the selection with wrap-around, digits pick a slot; Escape closes it.
TEST_F(SavestateMenu, HotkeyOpensItAndPassesShowAndNavigate) {
  press({"F7"});
  drain_host_events();
  ASSERT_EQ(savestate_menu_is_open(), 1);
  constexpr uint32_t kLit = 0x2B2830, kDim = 0x191D27, kHeader = 0x171B25;
  savestate_menu_pause_pass();
  EXPECT_EQ(shown(4, 4), kHeader);
  EXPECT_EQ(shown(31, 61), kLit) << "slot 1's card";
  EXPECT_EQ(shown(31, 61 + 114), kDim) << "slot 2's card";

  press({"Down"});
  savestate_menu_pause_pass();
  EXPECT_EQ(psx_savestate_menu_selected(), 1);
  EXPECT_EQ(shown(31, 61), kDim);
  EXPECT_EQ(shown(31, 61 + 114), kLit);

  const struct {
    const char *key;
    int slot;
  } steps[] = {{"Up", 0}, {"Left", 11}, {"Right", 0}, {"0", 9}, {"=", 11}, {"Down", 0}, {"5", 4}};
  for (const auto &s : steps) {
    press({s.key});
    savestate_menu_pause_pass();
    EXPECT_EQ(psx_savestate_menu_selected(), s.slot) << s.key;
  }
  EXPECT_EQ(shown(31, 61 + 114), kLit) << "slot 5 sits in the middle row";

  press({"Escape"});
  savestate_menu_pause_pass();
  EXPECT_EQ(savestate_menu_is_open(), 0);
  EXPECT_STREQ(host_osd_notice(), "Save states closed");
}

// Inside a VBlank the opened menu holds the game until it closes: the frame does not end
// before the Escape another thread sends a moment later.
TEST_F(SavestateMenu, TheVBlankWaitsWhileItIsOpen) {
  press({"F7"});
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    plat_sdl_push_key("Escape", true, nullptr);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(headless_run_frames(&cpu, 1), 1u);
  const auto took = std::chrono::steady_clock::now() - start;
  closer.join();
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_EQ(savestate_menu_is_open(), 0);
  EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
  EXPECT_EQ(headless_run_frames(&cpu, 5), 5u) << "and the game runs on";
}

// 's' saves to the chosen slot and closes the menu; 'l' later loads it, and the game
// continues exactly as it did after the save. An empty slot is not loaded and the menu
// stays open.
TEST_F(SavestateMenu, SaveAndLoadTheChosenSlotContinueAlike) {
  savestate_menu_toggle(0);
  press({"7", "l"});
  savestate_menu_pause_pass();
  EXPECT_EQ(savestate_menu_is_open(), 1);
  EXPECT_STREQ(host_osd_notice(), "Slot 7 is empty");
  press({"s"});
  savestate_menu_pause_pass();
  EXPECT_EQ(savestate_menu_is_open(), 0) << "an accepted request closes the menu";
  ASSERT_TRUE(run_until([] { return !savestate_pending(); }));
  ASSERT_EQ(savestate_slot_exists(6), 1);
  headless_run_frames(&cpu, 30);
  const auto after_save = machine();

  headless_run_frames(&cpu, 20);
  savestate_menu_toggle(0);
  EXPECT_EQ(psx_savestate_menu_selected(), 6) << "the menu opens on the slot it had";
  press({"l"});
  savestate_menu_host_pause_loop();  // one pass: the load is accepted and the menu closes
  ASSERT_TRUE(run_until([] { return savestate_take_load_completed() != 0; }));
  headless_run_frames(&cpu, 30);
  const auto after_load = machine();
  EXPECT_EQ(after_load.first, after_save.first) << "the same RAM";
  EXPECT_TRUE(after_load.second == after_save.second) << "the same picture";
}
