// On-screen notices and the volume gauge with a fake clock: cutting, replacing and
// expiring notices, the status and diagnostics lines stacked in one image, glyph pixels
// at twice their size, and the gauge's bar for 0, 50 and 100 percent.
#include <gtest/gtest.h>

#include <string>

#include "runtime/frontend/host_osd.h"
#include "runtime/support/font8x8.h"

namespace {

// Shared by the fixture and the tests: time stands still until a test adds to it, so expiry can be
// checked to the millisecond.
uint64_t s_now = 1000;
uint64_t fake_now() { return s_now; }

class HostOsd : public ::testing::Test {
 protected:
  void SetUp() override {
    s_now = 1000;
    host_osd_set_clock(fake_now);
    host_osd_set_status(nullptr);
    host_osd_set_diagnostics(nullptr, nullptr);
    // A notice left by an earlier test expires by the real clock: one of this clock's
    // takes its place, and expires.
    host_osd_push("-", 1);
    // The jump outlasts the 1 ms notice, and the two calls below use up the clearing present its
    // expiry asks for. Without them a test would start with a present still due.
    s_now += 1000000;
    host_osd_needs_present();
    host_osd_present_done();
  }
  void TearDown() override { host_osd_set_clock(nullptr); }
  static std::string size() {
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h)) return "none";
    return std::to_string(w) + "x" + std::to_string(h);
  }
};

TEST_F(HostOsd, NoticesAreCutReplacedAndExpire) {
  EXPECT_EQ(size(), "none");
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_push(std::string(100, 'a').c_str(), 500);
  EXPECT_EQ(size(), "1016x24") << "63 characters on one line";
  host_osd_push("first", 5000);
  host_osd_push("second", 5000);
  // Notices don't queue: the two 5000 ms ones are dropped, so nothing reappears when this one
  // ends.
  host_osd_push("last", 0);
  EXPECT_EQ(size(), "72x24") << "only the last, 4 characters";
  // One millisecond short of the limit the notice still shows; at exactly 2000 it is gone.
  s_now += 1999;
  EXPECT_EQ(host_osd_needs_present(), 1);
  s_now += 1;
  EXPECT_EQ(size(), "none") << "duration 0 lasts 2000 ms";
  EXPECT_EQ(host_osd_needs_present(), 1) << "one more present clears it";
  host_osd_present_done();
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_push("", 100);
  host_osd_push(nullptr, 100);
  EXPECT_EQ(size(), "none");
}

TEST_F(HostOsd, StatusAndDiagnosticsStackUpToThreeLines) {
  host_osd_set_status("60 FPS");
  EXPECT_EQ(size(), "104x24");
  EXPECT_EQ(host_osd_set_diagnostics("diag one", nullptr), 1);
  // A null second line and an empty one count as the same.
  EXPECT_EQ(host_osd_set_diagnostics("diag one", ""), 0) << "unchanged";
  EXPECT_EQ(size(), "136x40");
  EXPECT_EQ(host_osd_set_diagnostics("diag one", "two"), 1);
  EXPECT_EQ(size(), "136x56");
  host_osd_push("a notice replaces the status", 1000);
  EXPECT_EQ(size(), std::to_string(16 * 28 + 8) + "x56");
  // Clearing both lines returns 0 here, although they were set; the size check below shows that
  // they went.
  EXPECT_EQ(host_osd_set_diagnostics(nullptr, nullptr), 0);
  host_osd_set_status(nullptr);
  s_now += 1000;
  EXPECT_EQ(size(), "none");
  // The glyph of 'A' at twice its size, from (4, 4), white on the background.
  host_osd_push("A", 1000);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
  for (int j = 0; j < 8; j++) {
    for (int k = 0; k < 8; k++) {
      // The font table starts at the space, code 32, and bit 0 of a row is its leftmost pixel.
      const uint32_t want = FONT8X8['A' - 32][j] >> k & 1 ? 0xFFFFFFFFu : 0xFF202020u;
      // The top left and bottom right pixels of each 2 x 2 block are compared.
      ASSERT_EQ(px[(4 + 2 * j) * w + 4 + 2 * k], want) << j << "," << k;
      ASSERT_EQ(px[(5 + 2 * j) * w + 5 + 2 * k], want) << j << "," << k;
    }
  }
}

TEST_F(HostOsd, VolumeGaugeBars) {
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
  // The bar has 240 - 2 * 4 = 232 rows inside the frame, so 50 percent fills 116; 250 is held to
  // 100 percent.
  for (const auto &[percent, rows] : {std::pair{0, 0}, {50, 116}, {100, 232}, {250, 232}}) {
    host_osd_show_volume(percent, 0);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(px[0], 0xFFE0E0E0u) << "frame";
    EXPECT_EQ(px[239 * 32 + 31], 0xFFE0E0E0u);
    int bar = 0;
    for (int y = 4; y < 236; y++) bar += px[y * 32 + 16] == 0xFFFFFFFFu;
    EXPECT_EQ(bar, rows) << percent;
    if (rows) {
      EXPECT_EQ(px[235 * 32 + 4], 0xFFFFFFFFu) << "rising from row 235";
    }
  }
  host_volume_set(95);
  EXPECT_EQ(host_volume_adjust(10), 100);
  EXPECT_EQ(host_volume_adjust(-130), 0);
  EXPECT_EQ(host_volume_get(), 0);
  s_now += 2000;
  EXPECT_EQ(host_osd_needs_present(), 1) << "the expired gauge once more";
  EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
  host_osd_present_done();
  EXPECT_EQ(host_osd_needs_present(), 0);
  // The volume outlives the test, so the 0 reached above is not left to later ones.
  host_volume_set(100);
}

}  // namespace
