// The committed plan in a running headless session of the sample game: its plugin is
// activated and called every VBlank, the frame hook it registers runs once a VBlank, its
// RAM writes land at the game's start, its disc-request provider is asked once the game
// has started, and a state load puts the writes back over a state that held the stock
// bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/mod_settings.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/headless_sample.h"
#include "tests/support/sample_session.h"

using namespace PSXVarnV4;

namespace {

int g_activations = 0, g_vblanks = 0, g_frames = 0, g_loads = 0, g_wanted_disc = 0;
std::string g_asking;
void count_frame() { g_frames++; }
int disc_wanted(int *ready) {
  g_asking = mod_current_plugin() ? mod_current_plugin()->id : "";
  *ready = g_wanted_disc > 0;
  return g_wanted_disc;
}
void activate() {
  g_activations++;
  psx_mod_set_disc_request_provider(disc_wanted);
  static bool registered = false;
  if (!registered) mod_register_frame_hook(count_frame);
  registered = true;
}
void vblank() { g_vblanks++; }
void loaded() { g_loads++; }

std::string exe_bytes() {
  std::ifstream in(psx_test_sample_exe(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t word_at(const std::string &exe, size_t at) {
  return (uint8_t)exe[at] | (uint8_t)exe[at + 1] << 8 | (uint8_t)exe[at + 2] << 16 | (uint32_t)(uint8_t)exe[at + 3] << 24;
}

class ModRunningGame : public HeadlessSampleTest {
 protected:
  void run(uint64_t frames) { ASSERT_EQ(headless_run_frames(&cpu, frames), frames); }
};

}  // namespace

TEST_F(ModRunningGame, PluginsRunEveryVBlankAndAStateLoadRestoresTheWrites) {
  // Registered here, not before main: the program's other tests audit the registry.
  static const int registered = psx_mod_register_activation_plugin("test.running", activate) +
                                psx_mod_register_vblank_plugin("test.running", vblank) +
                                psx_mod_register_savestate_plugin("test.running", loaded);
  ASSERT_EQ(registered, 3);
  // The plan: the sky colour's first immediate (addiu a0, a0, 0x1E14) turned red.
  const std::string exe = exe_bytes();
  size_t site = 0;
  for (size_t i = 2048; i + 4 <= exe.size() && !site; i += 4)
    if (word_at(exe, i) >> 26 == 0x09 && (word_at(exe, i) & 0xFFFF) == 0x1E14) site = i;
  ASSERT_NE(site, 0u);
  const uint32_t address = 0x80010000u + (uint32_t)(site - 2048);
  RuntimeMods &s = mod_runtime_state();
  s.initialized = true;
  s.plan = ModResolution();
  s.plan.ok = true;
  s.plan.fingerprint = "5ky";
  ModResolution::Write w;
  w.address = address;
  w.expected.assign(exe.begin() + (long)site, exe.begin() + (long)site + 4);
  w.replace = w.expected;
  w.replace[0] = 0xF0;
  s.plan.writes.push_back(w);
  ModResolution::Plugin p;
  p.id = "test.running";
  s.plan.plugins.push_back(p);
  s.plan_trigger = word_at(exe, 0x10) & 0x1FFFFFFF;
  s.plan_applied = s.plan_rejected = false;

  g_activations = g_vblanks = g_frames = g_loads = 0;
  ASSERT_TRUE(boot_headless(true));
  EXPECT_EQ(g_activations, 1);
  run(60);
  EXPECT_GE(g_vblanks, 50);
  EXPECT_EQ(g_frames, 60) << "the frame hook runs once a VBlank";
  ASSERT_TRUE(s.plan_applied);
  EXPECT_EQ(psx_read_byte(address), 0xF0u) << "applied at the game's start";
  int ready = -1;
  g_wanted_disc = 2;
  EXPECT_EQ(mod_runtime_disc_request(&ready), 2) << "the game has started: the plugin is asked";
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(g_asking, "test.running");
  g_wanted_disc = 0;

  psx_host_write_byte(address, (uint8_t)exe[site]);  // a state with the stock bytes
  ASSERT_EQ(savestate_request_save(3), 1);
  for (int i = 0; i < 200 && savestate_pending(); i++) headless_run_frames(&cpu, 1);
  ASSERT_EQ(savestate_slot_exists(3), 1);
  ASSERT_EQ(savestate_request_load(3), 1);
  testing::internal::CaptureStdout();
  bool done = false;
  for (int i = 0; i < 200 && !done; i++) {
    headless_run_frames(&cpu, 1);
    done = savestate_take_load_completed();
  }
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done);
  EXPECT_EQ(psx_read_byte(address), 0xF0u) << "put back over the loaded RAM";
  EXPECT_NE(said.find("reapplied mod plan 5ky after savestate restore"), std::string::npos) << said;
  EXPECT_EQ(g_loads, 1);
  mod_runtime_activate_plugins({});
  session_release_cpu();
  s.plan = ModResolution();
}
