// Rewind: the configuration decided from settings and environment, captures on the
// running sample machine (depth, order, the newest selected), browser navigation with
// its key repeat, and a load that brings back the picture recorded at that moment and
// drops every newer snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

// Each row sets preferences and switches first and then calls psx_rewind_configure, which makes
// the decision. A null text in a row stands for a switch that is not given.
TEST(Rewind, ConfigurationFromSettingsAndEnvironment) {
  struct Case {
    int pref_enabled, pref_depth, pref_interval;
    const char *env_on, *env_depth, *env_interval, *env_fmv;
    int enabled;
    uint32_t depth, interval, fmv;
  };
  // Depths and intervals settle on fixed steps: 75 becomes 50, 125 becomes 100, and an interval of
  // 10 becomes 8. A usable switch beats the preference, while "-5" is ignored and 15 stays. The
  // FMV interval is kept within 1 to 16, with 4 when not given. An empty on-switch leaves the
  // preference in charge.
  const Case cases[] = {
      {1, 75, 10, nullptr, nullptr, nullptr, nullptr, 1, 50, 8, 4},
      {1, 125, 14, nullptr, nullptr, nullptr, nullptr, 1, 100, 15, 4},
      {1, 0, 60, nullptr, "1000", "0", "0", 1, 200, 1, 1},
      {1, 50, 15, nullptr, "3", "-5", "99", 1, 50, 15, 16},
      {1, 50, 15, "0", nullptr, nullptr, nullptr, 0, 50, 15, 4},
      {0, 50, 15, "1", nullptr, nullptr, nullptr, 1, 50, 15, 4},
      {0, 50, 15, "", nullptr, nullptr, nullptr, 0, 50, 15, 4},
  };
  for (const Case &c : cases) {
    // Drops the decision of the previous row, so that each one is made afresh.
    psx_rewind_shutdown();
    ScopedSwitch on(PSX_SW_REWIND, c.env_on), depth(PSX_SW_REWIND_DEPTH, c.env_depth),
        interval(PSX_SW_REWIND_INTERVAL, c.env_interval), fmv(PSX_SW_REWIND_FMV_INTERVAL, c.env_fmv);
    psx_rewind_set_enabled(c.pref_enabled);
    psx_rewind_set_depth(c.pref_depth);
    psx_rewind_set_interval(c.pref_interval);
    psx_rewind_configure(1, 0x80010000);
    EXPECT_EQ(psx_rewind_enabled(), c.enabled) << c.pref_enabled << " " << (c.env_on ? c.env_on : "-");
    EXPECT_EQ(psx_rewind_depth(), c.depth) << c.pref_depth << " " << (c.env_depth ? c.env_depth : "-");
    EXPECT_EQ(psx_rewind_interval(), c.interval) << c.pref_interval << " " << (c.env_interval ? c.env_interval : "-");
    EXPECT_EQ(psx_rewind_fmv_interval(), c.fmv);
  }
  // Preferences set after the decision change the effective values directly.
  psx_rewind_set_depth(175);
  EXPECT_EQ(psx_rewind_depth(), 150u);
  psx_rewind_shutdown();
  EXPECT_EQ(psx_rewind_snap_count(), 0);
}

// Kept at file scope because the hooks are plain functions without a context argument; this is how
// they report back to the test.
std::vector<std::string> s_notices;
bool s_picture_matched = false;

void on_notice(const char *text, int ms) { s_notices.push_back(std::string(text) + " " + std::to_string(ms)); }
// Right after a rewind load, before the guest runs: the display must show the picture
// recorded with the snapshot that was loaded (now the newest entry).
void on_loaded() {
  uint32_t now[128 * 96];
  savestate_sample_thumb(now, 0);
  // Loading drops every newer snapshot, so the last entry is the loaded one. The check for an
  // empty history comes before the index is used.
  const int last = psx_rewind_snap_count() - 1;
  s_picture_matched = last >= 0 && std::memcmp(now, psx_rewind_thumb_at(last), sizeof now) == 0;
}

TEST(Rewind, CapturesBrowsingAndLoadingOnTheSampleMachine) {
  psx_rewind_shutdown();
  psx_rewind_set_enabled(1);
  psx_rewind_set_depth(50);
  // With interval 1 the history of 50 is full and has dropped entries well before frame 80, when
  // the browser is opened.
  psx_rewind_set_interval(1);
  sm_boot();
  const SavestateFrontendHooks hooks{nullptr, nullptr, on_loaded, on_notice, nullptr};
  savestate_set_frontend_hooks(&hooks);  // the session installed the frontend's own
  // Copies the installed hooks and replaces one, so the others set up by the boot keep working.
  PsxStateHooks state = psx_hooks_state();
  state.rewind_poll = psx_rewind_poll;
  psx_hooks_set_state(&state);
  psx_rewind_configure(sm_bios(), sm_entry());
  ASSERT_EQ(psx_rewind_enabled(), 1);

  uint32_t loaded_tick = 0;
  int loaded_at = -1;
  std::vector<uint32_t> ticks_after;
  // Runs once per frame, and returning true ends the run. At frame 80 it opens the browser,
  // navigates and accepts. The load itself happens after that call returns, and on_loaded sets the
  // flag that a later frame picks up.
  sm_run([&](uint32_t frame) {
    if (psx_rewind_is_open()) return false;
    psx_rewind_note_frame();
    if (frame == 80) {
      EXPECT_EQ(psx_rewind_snap_count(), 50) << "the oldest are dropped";
      EXPECT_EQ(psx_rewind_selected(), 49) << "the newest selected";
      for (int i = 1; i < 50; i++) EXPECT_LT(psx_rewind_tick_at(i - 1), psx_rewind_tick_at(i));
      EXPECT_EQ(psx_rewind_toggle(), 1);
      // The panel, slid in: the newest picture large in the middle, older ones to its
      // left, nothing to its right.
      psx_rewind_present_tick(100);
      psx_rewind_present_tick(280);
      const uint32_t *panel = nullptr;
      int w = 0, h = 0;
      EXPECT_EQ(psx_rewind_overlay_image(&panel, &w, &h), 1);
      if (panel) {
        EXPECT_EQ(panel[17 * w + 257], 0xFFFFD24Du) << "the selected picture's gold frame";
        // Compares centre with centre: the large picture begins at (260,20) and its middle is 60
        // across and 45 down, which corresponds to (64,48) in the 128 by 96 thumbnail.
        EXPECT_EQ(panel[(20 + 45) * w + 260 + 60], psx_rewind_thumb_at(49)[48 * 128 + 64]);
        EXPECT_EQ(panel[(28 + 36) * w + 154 + 48], psx_rewind_thumb_at(48)[48 * 128 + 64]) << "the one before";
        // Counts pixels that differ from the background to the right of the middle; the newest
        // snapshot is selected, so there must be none.
        int strip_right = 0;
        for (int x = 384; x < w; x++) strip_right += panel[(28 + 36) * w + x] != 0xE0101218u;
        EXPECT_EQ(strip_right, 0);
      }
      // Accept held as the browser opens does nothing until pressed again.
      psx_rewind_nav_held(0, 0, 1, 0, 0);
      EXPECT_EQ(psx_rewind_is_open(), 1);
      // Releasing accept here is what lets the later press count.
      psx_rewind_nav_held(0, 0, 0, 0, 500);
      const struct {
        int left, right;
        double at;
        int selected;
      } steps[] = {{1, 0, 1000, 48}, {1, 0, 1279, 48}, {1, 0, 1280, 47}, {1, 0, 1349, 47}, {1, 0, 1350, 46},
                   {0, 0, 1400, 46}, {0, 1, 2000, 47}, {0, 1, 2280, 48}, {0, 1, 2350, 49}, {0, 1, 2420, 49}};
      for (const auto &s : steps) {
        psx_rewind_nav_held(s.left, s.right, 0, 0, s.at);
        EXPECT_EQ(psx_rewind_selected(), s.selected) << "at " << s.at;
      }
      psx_rewind_nav_held(0, 0, 0, 0, 3000);
      // From 49 the selection goes to 39; its tick is noted now, because the entries above it
      // disappear with the load.
      psx_rewind_move(-10);
      loaded_tick = psx_rewind_tick_at(39);
      psx_rewind_nav_held(0, 0, 1, 0, 3100);
      EXPECT_EQ(psx_rewind_is_open(), 0) << "accept closes the browser and asks for the load";
      return false;
    }
    if (frame > 80 && loaded_at < 0 && s_picture_matched) {
      loaded_at = (int)frame;
      // Indexes 0 to 39 remain, with the loaded snapshot as the last of 40.
      EXPECT_EQ(psx_rewind_snap_count(), 40) << "entries up to the loaded tick stay";
      EXPECT_EQ(psx_rewind_tick_at(39), loaded_tick);
    }
    if (loaded_at >= 0 && (int)frame == loaded_at + 3) {
      EXPECT_GT(psx_rewind_tick_at(psx_rewind_snap_count() - 1), loaded_tick) << "captures go on after it";
      return true;
    }
    // A limit for the case that the load never happens; the checks after the run then fail instead
    // of the run going on forever.
    return frame >= 200;
  });
  EXPECT_TRUE(s_picture_matched) << "the picture recorded with the snapshot";
  EXPECT_GE(loaded_at, 0);
  EXPECT_NE(std::find(s_notices.begin(), s_notices.end(), "Rewind 1200"), s_notices.end());
  EXPECT_NE(std::find(s_notices.begin(), s_notices.end(), "Rewind loaded 1200"), s_notices.end());
  EXPECT_GT(psx_rewind_discard_history(), 0) << "another disc empties the history";
  EXPECT_EQ(psx_rewind_snap_count(), 0);
  // The installed hooks point at functions of this test, so they are removed before another test
  // can trigger them.
  savestate_set_frontend_hooks(nullptr);
  psx_rewind_shutdown();
  EXPECT_EQ(psx_rewind_toggle(), 0) << "off after shutdown";
}

}  // namespace
