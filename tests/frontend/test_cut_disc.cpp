// A disc image cut short below its file system, as a copy that stopped early leaves it:
// the launch warns that the ISO9660 volume does not fit in the image, and the drive's
// first read past the end is reported on standard error, on screen and in the exit
// report, where the game itself would only show a black screen.
#include <gtest/gtest.h>

#include "runtime/devices/cdrom.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/vblank.h"
#include "runtime/platform/launch_state.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kRawSector = 2352;

// The sample disc's track cut after `sectors` sectors; its volume spans more.
std::string cut_copy(const TempDir &t, uint32_t sectors) {
  const std::string whole = text_of(psx_test_build_dir() + "/guest/pellacort.bin");
  EXPECT_GT(whole.size(), (size_t)sectors * kRawSector);
  psx_test_write_file(t.file("cut.bin"), whole.substr(0, (size_t)sectors * kRawSector));
  return t.file("cut.bin");
}

}  // namespace

TEST(CutDisc, TheLaunchWarnsAndTheReadPastTheEndIsReported) {
  TempDir t;
  const std::string cut = cut_copy(t, 26);
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  EXPECT_EQ(tree.run({"--headless", "--disc", cut}, &out, {"PSX_FRAME_LIMIT=120"}), 0) << out;
  EXPECT_TRUE(appear_in_order(
      out, {"Disc Image Warning: The disc image is shorter than the file system on it: its ISO9660 volume spans 41 "
            "sectors, but the image holds only 26.",
            "Selected path:\n" + cut, "The runtime will try to run it anyway.\n",
            "psxvarn: the drive was asked for sector ", ", past the end of the disc image (26 sectors): the image is "
                                                       "cut short"}));
  EXPECT_EQ(occurrences(out, "past the end of the disc image"), 1u) << "said once\n" << out;
  const std::string report = text_of(tree.file("psx_last_run_report.json"));
  EXPECT_EQ(report.find("  \"disc_reads_past_end\": 0,\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  \"disc_reads_past_end\": "), std::string::npos) << report;
  EXPECT_EQ(report.find("  \"disc_first_read_past_end\": -1,\n"), std::string::npos) << report;

  // The whole image draws neither.
  EXPECT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=120"}), 0) << out;
  EXPECT_EQ(out.find("Disc Image Warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("past the end"), std::string::npos) << out;
  EXPECT_NE(text_of(tree.file("psx_last_run_report.json"))
                .find("  \"disc_reads_past_end\": 0,\n  \"disc_first_read_past_end\": -1,\n"),
            std::string::npos);
}

// The notice the player sees over the picture, from the VBlank after the first read past
// the end; none for the whole image.
TEST(CutDisc, TheFirstReadPastTheEndIsShownOnScreen) {
  TempDir t;
  struct Case {
    const char *what;
    std::string disc;
    const char *notice;
  };
  // The whole image first: a notice, once up, stays for seconds.
  const Case cases[] = {{"whole", psx_test_sample_disc(), ""}, {"cut short", cut_copy(t, 26), kDiscPastEndNotice}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    launch_set_headless(true);
    static CPUState cpu;
    testing::internal::CaptureStderr();
    psx_test_boot_sample(&cpu, c.disc);
    ASSERT_EQ(host_set_up(HostSetup()), 1);
    EXPECT_EQ(headless_run_frames(&cpu, 120), 120u);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(host_osd_notice(), c.notice);
    EXPECT_EQ(cdrom_reads_past_end() > 0, c.notice[0] != 0);
    session_release_cpu();
    launch_set_headless(false);
  }
}
