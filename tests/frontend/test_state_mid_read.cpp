// A state saved while the sample game reads its files from the disc, loaded into fresh
// boots of the sample game: every load continues the same way, down to each VBlank's
// digest of the machine and the drive, and the game finishes reading its data. The save
// and the load are asked for from the VBlank hook, so each session is one run of frames
// and nothing but the load decides where the loaded machine goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/platform/launch_state.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/frontend/headless_sample.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kSaveAt = 30, kLoadAt = 40, kFrames = 90;

// One session's plan and what its VBlanks saw.
struct Plan {
  CPUState *cpu = nullptr;
  uint32_t vblanks = 0;
  bool save = false, load = false;
  std::vector<std::pair<uint32_t, uint32_t>> after_load;  // machine and drive digests
} g_plan;

void plan_vblank() {
  const uint32_t n = g_plan.vblanks++;
  if (g_plan.load && n > kLoadAt)
    g_plan.after_load.push_back({netplay_core_digest(g_plan.cpu), netplay_cdrom_digest()});
  if (g_plan.save && n == kSaveAt) savestate_request_save(1);
  if (g_plan.load && n == kLoadAt) savestate_request_load(1);
}

class StateMidRead : public HeadlessSampleTest {
 protected:
  // A fresh boot of the sample game run for kFrames VBlanks with the plan; what it printed.
  std::string session(bool save, bool load) {
    testing::internal::CaptureStderr();
    boot_headless(true);
    g_plan = Plan();
    g_plan.cpu = &cpu;
    g_plan.save = save;
    g_plan.load = load;
    GpuModHooks hooks = {};
    hooks.on_vblank = plan_vblank;
    gpu_set_mod_hooks(&hooks);
    EXPECT_EQ(headless_run_frames(&cpu, kFrames), kFrames);
    gpu_set_mod_hooks(nullptr);
    mod_runtime_activate_plugins({});
    session_release_cpu();
    launch_set_headless(false);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(StateMidRead, EveryLoadOfTheImageContinuesTheSameWay) {
  const std::string saving = session(true, false);
  // Saved before the game had its data: in the middle of its reads.
  ASSERT_TRUE(appear_in_order(saving, {"savestate: SAVED slot 1", "pellacort: data loaded from the disc"}));

  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> runs;
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const std::string said = session(false, true);
    EXPECT_TRUE(appear_in_order(said, {"savestate: LOADED slot 1", "pellacort: data loaded from the disc"}));
    EXPECT_EQ(said.find("cannot read"), std::string::npos) << said;
    ASSERT_EQ(g_plan.after_load.size(), kFrames - kLoadAt - 1);
    runs.push_back(g_plan.after_load);
  }
  for (size_t k = 0; k < runs[0].size(); k++) {
    EXPECT_EQ(runs[0][k].first, runs[1][k].first) << "machine digest, VBlank " << k + 1 << " after the load";
    EXPECT_EQ(runs[0][k].second, runs[1][k].second) << "drive digest, VBlank " << k + 1 << " after the load";
  }
}

}  // namespace
