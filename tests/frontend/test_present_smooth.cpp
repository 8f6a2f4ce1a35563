// 60 FPS smoothing on small frames (a 30 FPS game, a static screen, a scene cut, size
// changes and frames it must not touch) and the 24-bit cut-over driven by real MDEC
// decodes at chosen guest times.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/mdec.h"
#include "runtime/frontend/present_smooth.h"
#include "runtime/gpu/gpu.h"
#include "tests/mdec/mdec_reference.h"

namespace {

using Frame = std::vector<uint32_t>;

Frame solid(uint32_t argb, size_t n = 64 * 48) { return Frame(n, argb); }

uint32_t average(uint32_t a, uint32_t b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

class Smooth60 : public ::testing::Test {
 protected:
  void SetUp() override {
    present_smooth_reset();
    psx_smooth_60fps_set(7);
  }
  void TearDown() override {
    psx_smooth_60fps_set(0);
    present_smooth_reset();
  }
  // Presents `f` as a 64 x 48 software frame; what the player sees.
  static Frame present(Frame f, uint32_t w = 64, uint32_t h = 48, int software = 1) {
    present_smooth_60_present(f.data(), w, h, software);
    return f;
  }
};

TEST_F(Smooth60, ThirtyFpsGameBlendsTheVblankWhereANewFrameReplacesARepeat) {
  EXPECT_EQ(g_smooth_60fps, 1);
  const Frame a = solid(0xFF102030), b = solid(0xFF405060), c = solid(0xFF203040);
  // A A B B C C is shown as A A (A+B)/2 B (B+C)/2 C.
  const std::vector<std::pair<Frame, uint32_t>> run = {{a, 0xFF102030},          {a, 0xFF102030},
                                                       {b, average(a[0], b[0])}, {b, 0xFF405060},
                                                       {c, average(b[0], c[0])}, {c, 0xFF203040}};
  int i = 0;
  for (const auto &[frame, want] : run) {
    const Frame shown = present(frame);
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [&](uint32_t p) { return p == want; }))
        << "VBlank " << i << " shows " << std::hex << shown[0] << " not " << want;
    i++;
  }
}

TEST_F(Smooth60, StaticScreensSceneCutsAndEveryVblankChangesAreNotBlended) {
  const Frame a = solid(0xFF808080);
  for (int i = 0; i < 5; i++) EXPECT_EQ(present(a), a) << "static screen";
  // A hard cut after a repeat: almost every sample changes by more than 320.
  const Frame dark = solid(0xFF000000), light = solid(0xFFFFFFFF);
  present(dark);
  present(dark);
  EXPECT_EQ(present(light), light);
  // Content that changes every VBlank is never blended.
  present_smooth_reset();
  for (uint32_t v = 0; v < 6; v++) {
    const Frame f = solid(0xFF000000 | (v * 0x010101));
    EXPECT_EQ(present(f), f) << v;
  }
  // One pixel differs: the hash samples may miss it, the full comparison does not.
  Frame b = a;
  b[4 * 64 + 1] = 0xFF818181;
  present(a);
  present(a);
  const Frame shown = present(b);
  EXPECT_EQ(shown[0], a[0]);
  EXPECT_EQ(shown[4 * 64 + 1], average(a[0], 0xFF818181)) << "a new frame after a repeat is blended";
}

TEST_F(Smooth60, SizeChangesAndOtherFramesResetTheStoredFrame) {
  const Frame a = solid(0xFF102030), b = solid(0xFF405060);
  present(a);
  present(a);
  EXPECT_EQ(present(b, 32, 96), b) << "a new size is stored, not blended";
  present(a);
  present(a);
  EXPECT_EQ(present(b, 64, 48, 0), b) << "an OpenGL or 24-bit frame is left alone";
  EXPECT_EQ(present_smooth_state().valid, 0);
  psx_smooth_60fps_set(0);
  present(a);
  present(a);
  EXPECT_EQ(present(b), b) << "switched off";
  EXPECT_EQ(present_smooth_state().valid, 0);
}

// The 24-bit cut-over against real MDEC colour decodes at chosen guest times.
class Depth24Cutover : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_device_set_install();
    psx_machine_reset();
    const RefTables t = ref_standard_tables();
    for (uint32_t w : ref_quant_command(t, true)) mdec_write(0x1F801820, w);
    for (uint32_t w : ref_scale_command(t)) mdec_write(0x1F801820, w);
    std::fill_n(gpu_get_vram(), 1024 * 512, 0x7FFF);  // a white picture once staged
    info_ = GpuDisplayInfo{0, 0, 320, 240, 240, 0, 0, 0, 1, 0};
    present_smooth_depth24_cutover_tick(0);
  }
  // A colour decode now, as a movie frame.
  static void decode() {
    for (uint32_t w : ref_decode_command(ref_random_stream(3, 6), 3, false, false)) mdec_write(0x1F801820, w);
    while (!(mdec_read(0x1F801824) & 0x80000000u)) mdec_read(0x1F801820);
  }
  // One presented 24-bit VBlank a frame later in guest time; true when it was black.
  bool vblank() {
    psx_cycle_count += 564480;  // one 60 Hz frame
    present_smooth_depth24_cutover_tick(1);
    std::vector<uint32_t> px(320 * 240, 0x12345678);
    present_smooth_depth24_stage_scanout(&info_, px.data(), 320);
    return std::all_of(px.begin(), px.end(), [](uint32_t p) { return p == 0xFF000000u; });
  }
  GpuDisplayInfo info_{};
};

TEST_F(Depth24Cutover, AMovieAfterAnIdleSpellShowsTwoBlackFramesFirst) {
  EXPECT_FALSE(vblank()) << "a 24-bit picture without a movie";
  std::vector<bool> black;
  for (int i = 0; i < 5; i++) {
    decode();
    black.push_back(vblank());
  }
  EXPECT_EQ(black, (std::vector<bool>{true, true, false, false, false}));
  // A pause of about 100 ms of guest time, then the movie goes on: nothing blanked.
  for (int i = 0; i < 6; i++) vblank();
  decode();
  EXPECT_FALSE(vblank());
  // After a second of no decoding, it blanks again.
  for (int i = 0; i < 60; i++) vblank();
  decode();
  EXPECT_TRUE(vblank());
  decode();
  EXPECT_TRUE(vblank());
  decode();
  EXPECT_FALSE(vblank());
  std::vector<uint32_t> none;
  present_smooth_depth24_stage_scanout(&info_, none.data(), 0);  // no pixels: nothing happens
}

}  // namespace
