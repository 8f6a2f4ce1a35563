// Frames run in several frame-limited runs leave the sample game's machine as one run of
// as many frames does: each run stops where the next continues exactly, so the game's
// disc reads keep their count across the calls and it gets its data.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/gpu/gpu.h"
#include "runtime/platform/launch_state.h"
#include "runtime/state/netplay_digests.h"
#include "tests/frontend/headless_sample.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint64_t kFrames = 90;

// What a session left: the machine and the drive as digests, VRAM, the displayed picture
// and what the game printed.
struct Outcome {
  uint32_t machine = 0, drive = 0;
  std::vector<uint16_t> vram;
  FrontendPicture picture;
  std::string said;
};

class RunFramesSplit : public HeadlessSampleTest {
 protected:
  // A fresh boot of the sample game run in one frame-limited run per entry of `runs`.
  Outcome session(const std::vector<uint64_t> &runs) {
    Outcome out;
    testing::internal::CaptureStderr();
    boot_headless(false);
    for (uint64_t frames : runs) EXPECT_EQ(headless_run_frames(&cpu, frames), frames);
    out.machine = netplay_core_digest(&cpu);
    out.drive = netplay_cdrom_digest();
    const uint16_t *vram = gpu_get_vram();
    out.vram.assign(vram, vram + gpu_get_vram_bytes() / 2);
    headless_capture_display(&out.picture);
    session_release_cpu();
    launch_set_headless(false);
    out.said = testing::internal::GetCapturedStderr();
    return out;
  }
};

TEST_F(RunFramesSplit, SplitRunsLeaveTheMachineOfOneRun) {
  const Outcome whole = session({kFrames});
  ASSERT_NE(whole.said.find("pellacort: data loaded from the disc"), std::string::npos) << whole.said;
  ASSERT_GT(whole.picture.width, 0u);

  struct Case {
    const char *what;
    std::vector<uint64_t> runs;
  };
  const std::vector<Case> cases = {
      {"a frame, then the rest", {30, 1, 59}},
      {"two halves", {45, 45}},
      {"one frame at a time from boot", std::vector<uint64_t>(kFrames, 1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::accumulate(c.runs.begin(), c.runs.end(), uint64_t{0}), kFrames);
    const Outcome split = session(c.runs);
    EXPECT_EQ(split.said.find("cannot read"), std::string::npos) << split.said;
    EXPECT_NE(split.said.find("pellacort: data loaded from the disc"), std::string::npos) << split.said;
    EXPECT_EQ(split.machine, whole.machine);
    EXPECT_EQ(split.drive, whole.drive);
    EXPECT_TRUE(split.vram == whole.vram);
    EXPECT_EQ(split.picture.width, whole.picture.width);
    EXPECT_EQ(split.picture.height, whole.picture.height);
    EXPECT_TRUE(split.picture.argb == whole.picture.argb);
  }
}

}  // namespace
