// The on-screen notices of save-state slots on the running sample machine: a load that
// fails says why in a few words, and the machine runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/state_glue.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

TEST(StateNotices, AFailedLoadSaysWhyOnScreen) {
  TempDir dir;
  sm_boot();
  state_glue_install();
  PsxStateHooks hooks = psx_hooks_state();
  hooks.savestate_poll = savestate_poll;
  psx_hooks_set_state(&hooks);
  savestate_configure(dir.path().c_str(), sm_bios(), sm_entry(), "openbios", 0);

  std::vector<std::string> notices;
  uint32_t steps = 0;
  testing::internal::CaptureStderr();
  sm_run([&](uint32_t) {
    ++steps;
    if (steps == 20) {
      // Slot 3 holds a whole image with bytes after it; slot 5 holds nothing.
      uint8_t *data = nullptr;
      size_t len = 0;
      EXPECT_EQ(boot_state_save_buffer(sm_cpu(), sm_bios(), sm_entry(), &data, &len), 1);
      std::vector<uint8_t> longer(data, data + len);
      std::free(data);
      longer.insert(longer.end(), 8, 0);
      EXPECT_EQ(savestate_write_slot(2, longer.data(), longer.size()), 1);
      savestate_request_load(2);
    }
    if (steps == 40) savestate_request_load(4);
    if ((steps == 30 || steps == 50) && host_osd_notice()) notices.push_back(host_osd_notice());
    return steps >= 60;
  });
  testing::internal::GetCapturedStderr();
  savestate_set_frontend_hooks(nullptr);
  EXPECT_EQ(notices, (std::vector<std::string>{"Load failed slot 3: file damaged", "Load failed slot 5: slot is empty"}));
  EXPECT_EQ(steps, 60u) << "the machine ran on";
}

}  // namespace
