// The rewind browser on the sample game in a real window, driven by real key presses on
// the virtual X display: F8 opens it and the game stands still while the panel slides
// in; held arrows step through the snapshots on the loop's (fake) clock; Return loads
// the chosen one, whose picture is the one recorded then, and the held Return does not
// reach the game; Escape closes it again and the game goes on from where it stood.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/video_timing.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_osd_sdl.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/rewind_host.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/window_session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_keys.h"

namespace {

// The loop's clock: each read while the browser is open first runs the next scripted
// step (which may press keys and move the time), then answers the scripted time.
uint64_t s_now = 0;
std::vector<std::function<void()>> s_steps;
size_t s_next = 0;
uint64_t scripted_clock() {
  if (psx_rewind_is_open() && s_next < s_steps.size()) s_steps[s_next++]();
  return s_now;
}

// The frontend's own record, with the moment right after a load kept: the picture the
// display shows then, against the loaded snapshot's.
SavestateFrontendHooks s_frontend;
int s_loads = 0;
bool s_picture_matched = false;
void loaded_probe() {
  s_loads++;
  uint32_t now[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
  savestate_sample_thumb(now, 0);
  const int last = psx_rewind_snap_count() - 1;
  s_picture_matched = last >= 0 && std::memcmp(now, psx_rewind_thumb_at(last), sizeof now) == 0;
  if (s_frontend.loaded) s_frontend.loaded();
}

// The input guard's clock, moved by hand.
uint64_t s_guard_now = 100000;
uint64_t guard_clock() { return s_guard_now; }

uint64_t ram_hash() {
  const uint8_t *ram = memory_get_ram_ptr();
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < memory_get_ram_bytes(); i++) h = (h ^ ram[i]) * 1099511628211ull;
  return h;
}

}  // namespace

TEST(RewindHost, HotkeyOpensBrowsesLoadsAndCancels) {
  PSX_TEST_NEED_DISPLAY();
  launch_set_hidden_window(false);  // a window that can have the keyboard focus
  cadence_set_frame_period_ms(0.0);
  static CPUState cpu;
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  psx_test_rewind_afresh();
  TempDir config;  // no config.ini there: the default host keys, F8 for rewind
  HostSetup setup;
  setup.config_dir = config.path();
  ASSERT_EQ(host_set_up(setup), 1);
  cadence_set_frame_period_ms(0.0);
  g_video_timing_generation_seen = psx_video_timing_generation();
  player_configure(0, "keyboard", 1, 3277);
  player_input_refresh_devices();
  s_frontend = savestate_frontend_hooks();
  SavestateFrontendHooks probe = s_frontend;
  probe.loaded = loaded_probe;
  savestate_set_frontend_hooks(&probe);
  rewind_host_set_clock(scripted_clock);
  savestate_input_guard_set_clock(guard_clock);
  // Put back however the test ends: the tests after it in this process run sessions too.
  struct Restore {
    ~Restore() {
      rewind_host_set_clock(nullptr);
      savestate_input_guard_set_clock(nullptr);
      savestate_set_frontend_hooks(&s_frontend);
      psx_rewind_shutdown();
      end_window_session();
    }
  } restore;
  X11Keys keys;
  ASSERT_TRUE(keys.attach(host_window())) << "libX11, libXtst and the window's focus are needed";

  ASSERT_EQ(headless_run_frames(&cpu, 150), 150u);
  const int count = psx_rewind_snap_count();
  ASSERT_GE(count, 30);
  ASSERT_EQ(psx_rewind_selected(), count - 1);

  // F8 opens the browser; inside its loop the script steps the keys and the clock.
  uint32_t frame_at_open = 0;
  uint64_t ram_at_open = 0;
  uint32_t chosen_tick = 0;
  bool chosen_differs = false;
  s_now = 1000;
  s_next = 0;
  s_steps = {
      [&] {
        frame_at_open = psx_machine_frame();
        ram_at_open = ram_hash();
        keys.key("F8", false);
        rewind_poll_nav(1000.0);  // keys held as it opened act only once released
      },
      [&] {
        s_now = 1300;  // the slide is in by now
        keys.key("Left", true);
        rewind_poll_nav(1300.0);
        EXPECT_EQ(psx_rewind_selected(), count - 2) << "a press steps at once";
      },
      [&] {
        const struct {
          uint64_t at;
          int selected;
        } held[] = {{1579, count - 2}, {1580, count - 3}, {1649, count - 3}, {1650, count - 4}};
        for (const auto &h : held) {
          s_now = h.at;
          rewind_poll_nav((double)h.at);
          EXPECT_EQ(psx_rewind_selected(), h.selected) << "held until " << h.at;
        }
        keys.key("Left", false);
      },
      [&] {
        EXPECT_EQ(psx_machine_frame(), frame_at_open) << "no VBlank while the browser is open";
        EXPECT_EQ(ram_hash(), ram_at_open) << "the game stands still";
        EXPECT_EQ(psx_rewind_slide(), 1.0f);
        const uint32_t *panel = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_rewind_overlay_image(&panel, &w, &h), 1);
        EXPECT_EQ(w, REWIND_PANEL_W);
        // The window shows it along the bottom: the selected picture's gold frame.
        std::vector<uint32_t> shown;
        int ow = 0, oh = 0;
        ASSERT_TRUE(sw_present_read_back(&shown, &ow, &oh));
        ASSERT_EQ(ow, 640);
        ASSERT_EQ(oh, 480);
        EXPECT_EQ(shown[(size_t)(480 - REWIND_PANEL_H + 18) * 640 + 258] & 0xFFFFFFu, 0xFFD24Du);
        EXPECT_NE(shown[(size_t)(480 - REWIND_PANEL_H - 1) * 640 + 258] & 0xFFFFFFu, 0xFFD24Du);
        chosen_tick = psx_rewind_tick_at(count - 4);
        chosen_differs = std::memcmp(psx_rewind_thumb_at(count - 4), psx_rewind_thumb_at(count - 1),
                                     SAVESTATE_THUMB_W * SAVESTATE_THUMB_H * 4) != 0;
        keys.key("Return", true);
        rewind_poll_nav((double)s_now);
        EXPECT_EQ(psx_rewind_is_open(), 0) << "Return loads and closes";
      },
  };
  keys.key("F8", true, false);  // its key-down stays queued for the VBlank's events
  ASSERT_EQ(headless_run_frames(&cpu, 1), 1u);
  EXPECT_EQ(s_next, s_steps.size()) << "the browser opened and ran the script";
  EXPECT_EQ(savestate_input_guard_active(), 1);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "the held Return (Start) stays from the game";
  ASSERT_EQ(headless_run_frames(&cpu, 2), 2u);
  EXPECT_EQ(s_loads, 1);
  EXPECT_TRUE(s_picture_matched) << "the picture recorded with the snapshot";
  EXPECT_TRUE(chosen_differs) << "an older picture than the newest";
  EXPECT_EQ(psx_rewind_tick_at(count - 4), chosen_tick);
  keys.key("Return", false);
  s_guard_now += 90;
  EXPECT_EQ(savestate_input_guard_active(), 0) << "released, the game has its pad again";

  // Opened again, Escape closes it: nothing is loaded and the game goes on.
  const int kept = psx_rewind_snap_count();
  uint64_t ram_before_cancel = 0;
  s_now = 5000;
  s_next = 0;
  s_steps = {
      [&] {
        ram_before_cancel = ram_hash();
        keys.key("F8", false);
        rewind_poll_nav(5000.0);
      },
      [&] {
        s_now = 5200;
        keys.key("Escape", true);
        rewind_poll_nav(5200.0);
        EXPECT_EQ(psx_rewind_is_open(), 0);
        EXPECT_EQ(ram_hash(), ram_before_cancel);
        keys.key("Escape", false);
      },
  };
  keys.key("F8", true, false);
  ASSERT_EQ(headless_run_frames(&cpu, 5), 5u);
  EXPECT_EQ(s_next, s_steps.size());
  EXPECT_EQ(s_loads, 1) << "cancel loads nothing";
  EXPECT_GE(psx_rewind_snap_count(), kept) << "and drops nothing";
  EXPECT_NE(ram_hash(), ram_before_cancel) << "the game runs on";
}

// The strip sits at the bottom, raised by slide x its height, scaled with the
// presentation's height unless that leaves fewer than 8 rows.
TEST(RewindHost, StripPlaceBySlideAndHeight) {
  struct Case {
    int height, strip_h;
    float slide;
    int y, t;
  };
  for (const Case &c : {Case{480, 176, 1.0f, 304, 176}, Case{960, 176, 1.0f, 608, 352}, Case{960, 176, 0.5f, 784, 352},
                        Case{20, 176, 1.0f, -156, 176}, Case{480, 176, 0.0f, 480, 176}}) {
    const RewindStripPlace p = host_osd_rewind_strip_place(c.height, c.strip_h, c.slide);
    EXPECT_EQ(p.y, c.y) << c.height << " " << c.slide;
    EXPECT_EQ(p.height, c.t);
  }
}
