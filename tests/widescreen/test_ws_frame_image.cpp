// The widescreen frame history of a saved state carries the background layers' brackets
// of the frame: a load goes on with the packet ranges and views the engine's hooks
// recorded, an image of the first version (without them) loads with none, and a damaged
// bracket refuses the image without changing anything.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_view.h"
#include "tests/support/test_support.h"
#include "tests/widescreen/ws_display_test.h"

namespace {

constexpr size_t kFirstVersionBytes = 13 * 4, kLayerBytes = 9 * 4;
constexpr size_t kLayerOne = kFirstVersionBytes + 4 + kLayerBytes;  // its start word

class WsFrameImage : public WsDisplayTest {
 protected:
  void SetUp() override {
    WsDisplayTest::SetUp();
    widescreen_install();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    ws_view_reset();
  }
  void TearDown() override {
    ws_view_reset();
    WsDisplayTest::TearDown();
  }
  static std::vector<uint8_t> image() {
    std::vector<uint8_t> b(widescreen_frame_snapshot_bytes());
    widescreen_frame_snapshot_write(b.data());
    return b;
  }
  static uint32_t brackets(WsLayerBracket out[kWsViewLayers]) { return ws_view_brackets(out); }
};

TEST_F(WsFrameImage, TheLayersBracketsOfTheFrameTravel) {
  ASSERT_EQ(ws_native_wide_active(), 1);
  psx_machine_frame_set(500);
  ws_view_bg2d_begin_layer(1, 0x80100000, 0x2);
  ws_view_bg2d_end_layer(1, 0x80100040);
  WsLayerBracket want[kWsViewLayers];
  ASSERT_EQ(brackets(want), 0x2u);
  ASSERT_TRUE(want[1].valid);
  EXPECT_EQ(want[1].start, 0x00100000u);
  EXPECT_EQ(want[1].end, 0x00100040u);
  EXPECT_EQ(want[1].view.left, 53) << "no camera: the plain view";
  const std::vector<uint8_t> saved = image();
  EXPECT_EQ(saved.size(), kFirstVersionBytes + 4 + kWsViewLayers * kLayerBytes);
  EXPECT_EQ(snap_le32(saved.data()), 2u);

  psx_machine_frame_set(900);  // the state is loaded later on: its frame is as recent as at the save
  ws_view_reset();
  ASSERT_EQ(widescreen_frame_snapshot_read(saved.data(), (uint32_t)saved.size()), 1);
  WsLayerBracket got[kWsViewLayers];
  EXPECT_EQ(brackets(got), 0x2u);
  EXPECT_TRUE(got[1].valid);
  EXPECT_EQ(got[1].start, want[1].start);
  EXPECT_EQ(got[1].end, want[1].end);
  EXPECT_EQ(got[1].frame, 900u);
  EXPECT_EQ(got[1].view.right, want[1].view.right);
  EXPECT_FALSE(got[0].valid);
  EXPECT_EQ(image(), saved);

  // The first version: the same history without brackets; it loads with none.
  std::vector<uint8_t> first(saved.begin(), saved.begin() + kFirstVersionBytes);
  snap_put_le32(first.data(), 1);
  EXPECT_EQ(widescreen_frame_snapshot_problem(first.data(), (uint32_t)first.size()), nullptr);
  ASSERT_EQ(widescreen_frame_snapshot_read(first.data(), (uint32_t)first.size()), 1);
  EXPECT_EQ(brackets(got), 0u);
  for (const WsLayerBracket &b : got) EXPECT_FALSE(b.valid);
}

TEST_F(WsFrameImage, ADamagedBracketRefusesTheImageAndChangesNothing) {
  psx_machine_frame_set(500);
  ws_view_bg2d_begin_layer(1, 0x80100000, 0x2);
  ws_view_bg2d_end_layer(1, 0x80100040);
  const std::vector<uint8_t> saved = image();
  struct Case {
    const char *why;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"unknown version", 0, 3},
      {"a layer's packets outside RAM's map", kLayerOne, 0x20000000},
      {"a layer's packets outside RAM's map", kLayerOne + 4, 0x000FFFFF},
      {"a layer older than any the history keeps", kLayerOne + 8, 1001},
      {"a layer neither recorded nor not", kLayerOne + 12, 2},
      {"a layer's view wider than any picture", kLayerOne + 16, 0x80000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at);
    std::vector<uint8_t> bad = saved;
    snap_put_le32(bad.data() + c.at, c.value);
    const char *why = widescreen_frame_snapshot_problem(bad.data(), (uint32_t)bad.size());
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.why);
    ws_view_reset();
    EXPECT_EQ(widescreen_frame_snapshot_read(bad.data(), (uint32_t)bad.size()), 0);
    WsLayerBracket got[kWsViewLayers];
    EXPECT_EQ(brackets(got), 0u);
    EXPECT_FALSE(got[1].valid);
  }
  std::vector<uint8_t> longer = saved;
  longer.push_back(0);
  EXPECT_STREQ(widescreen_frame_snapshot_problem(longer.data(), (uint32_t)longer.size()), "bytes after the history");
}

}  // namespace
