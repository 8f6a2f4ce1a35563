// Display geometry, video timing, the VBlank tick (interrupt before callback) and the
// deferred present.
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

// Feeds the GPU model GP0 and GP1 words and vblank ticks, then compares its display queries,
// timing globals and g_gpu counters with worked values. SetUp gives each test a freshly reset GPU,
// so expectations can count from NTSC timing and a cleared line flag. Callbacks are lambdas
// without captures that report through s_events and s_presents, which the tests empty before use.
// The callback, a pending present and i_stat outlive a test body, so TearDown removes the first
// two and tests that tick clear i_stat themselves.
class GpuDisplay : public testing::Test {
 protected:
  void SetUp() override { gpu_test_reset(); }
  void TearDown() override {
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    gpu_reset_state(1);
  }
};

static GpuDisplayInfo display_info() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info;
}

// x1 fills bits 0-11 and x2 bits 12-23, in video clocks: 0x260 to 0xC60 is 2560 clocks, or 320
// pixels at 8 clocks each.
static uint32_t hrange(uint32_t x1, uint32_t x2) { return 0x06000000 | x1 | x2 << 12; }
// Scanline fields are 10 bits wide, so y2 starts at bit 10 here and not at bit 12.
static uint32_t vrange(uint32_t y1, uint32_t y2) { return 0x07000000 | y1 | y2 << 10; }

// Width is the horizontal range over the mode's clocks per pixel, held between 4 and 640; an empty
// or inverted range gives the mode's nominal width. NTSC lines above 16 are cut: range 0-240
// leaves 224 lines whose centre, 128, lies 8 above the nominal 136, hence -8. The PAL rows measure
// from 163, so 40-300 with centre 170 gives 7, and in 24-bit mode the picture begins at row 40 -
// 20 = 20 of 288.
TEST_F(GpuDisplay, Geometry) {
  struct Case {
    const char *name;
    uint32_t mode, h, v;
    uint32_t width, height, frame_lines, frame_row, row_skip;
    int32_t centre;
  };
  const Case cases[] = {
      {"ntsc 320 wide", 0x08000001, hrange(0x260, 0xC60), vrange(16, 256), 320, 240, 240, 0, 0, 0},
      {"368, empty range", 0x08000040, hrange(0x300, 0x300), vrange(16, 256), 368, 240, 240, 0, 0, 0},
      {"range 0-240", 0x08000001, hrange(0x260, 0xC60), vrange(0, 240), 320, 224, 224, 0, 0, -8},
      {"range 0-240, 24-bit", 0x08000011, hrange(0x260, 0xC60), vrange(0, 240), 320, 224, 240, 0, 16, -8},
      {"pal, y1 = y2", 0x08000009, hrange(0x260, 0xC60), vrange(100, 100), 320, 240, 240, 0, 0, 0},
      {"pal full", 0x08000009, hrange(0x260, 0xC60), vrange(20, 308), 320, 288, 288, 0, 0, 1},
      {"pal 24-bit late start", 0x08000019, hrange(0x260, 0xC60), vrange(40, 300), 320, 260, 288, 20, 0, 7},
      {"ntsc interlaced 24-bit", 0x08000035, hrange(0x260, 0xC60), vrange(16, 256), 320, 480, 480, 0, 0, 0},
      {"tiny range rounds to 4", 0x08000000, hrange(0x200, 0x201), vrange(16, 256), 4, 240, 240, 0, 0, 0},
      {"capped at 640", 0x08000003, hrange(0, 0xFFF), vrange(16, 256), 640, 240, 240, 0, 0, 0},
      {"vertical range below top", 0x08000000, hrange(0x260, 0xC60), vrange(2, 10), 256, 0, 0, 0, 0, 0},
      {"inverted ranges", 0x08000002, hrange(0xC00, 0x200), vrange(256, 16), 512, 240, 240, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Puts the registers back first, so that no row of the table depends on the one before it.
    gpu_reset_state(0);
    gpu_write_gp1(c.mode);
    gpu_write_gp1(c.h);
    gpu_write_gp1(c.v);
    GpuDisplayInfo info = display_info();
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    EXPECT_EQ(info.frame_lines, c.frame_lines) << c.name;
    EXPECT_EQ(info.frame_row, c.frame_row) << c.name;
    EXPECT_EQ(info.vram_row_skip, c.row_skip) << c.name;
    EXPECT_EQ(info.center_offset, c.centre) << c.name;
    EXPECT_EQ(info.is_24bit, (c.mode >> 4) & 1) << c.name;
  }
}

TEST_F(GpuDisplay, OriginAndBlanking) {
  GpuDisplayInfo info = display_info();
  EXPECT_EQ(info.disabled, 1u);
  gpu_write_gp1(0x03000000);
  // The origin packs x into bits 0-9 and y from bit 10 up.
  gpu_write_gp1(0x05000000 | 256u << 10 | 512);
  info = display_info();
  EXPECT_EQ(info.disabled, 0u);
  EXPECT_EQ(info.vram_x, 512u);
  EXPECT_EQ(info.vram_y, 256u);
  gpu_write_gp1(0x08000024);  // 480-line interlaced: centre doubled
  gpu_write_gp1(vrange(0, 240));
  info = display_info();
  // The range 0-240 loses its first 16 lines as in the geometry table; doubling 224 and -8 for 480
  // lines gives 448 and -16.
  EXPECT_EQ(info.height, 448u);
  EXPECT_EQ(info.center_offset, -16);
}

TEST_F(GpuDisplay, VideoTiming) {
  // The counts below need NTSC at the start: under PAL the first set_pal(1) would change nothing
  // and return 0.
  ASSERT_EQ(psx_video_timing_is_pal(), 0);
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 564480u);
  // A line is the frame divided by its line count, rounded down: 564480 / 263 is 2146.3, and for
  // PAL 677376 / 314 is 2157.3.
  EXPECT_EQ(g_psx_video_timing.hblank_cycles, 2146u);
  EXPECT_EQ(g_psx_video_timing.lines_per_frame, 263u);
  EXPECT_EQ(g_psx_video_timing.vblank_cycles * 60u, 33868800u);

  uint32_t generation = psx_video_timing_generation();
  EXPECT_EQ(psx_video_timing_set_pal(1), 1);
  EXPECT_EQ(psx_video_timing_set_pal(1), 0);
  // Only a real change moves the generation, so the repeated call adds nothing.
  EXPECT_EQ(psx_video_timing_generation(), generation + 1);
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 677376u);
  EXPECT_EQ(g_psx_video_timing.hblank_cycles, 2157u);
  EXPECT_EQ(g_psx_video_timing.lines_per_frame, 314u);
  EXPECT_EQ(g_psx_video_timing.vblank_cycles * 50u, 33868800u);

  gpu_write_gp1(0x08000000);  // the guest selects NTSC
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 564480u);
  gpu_write_gp1(0x08000008);  // and PAL again
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 677376u);
  gpu_write_gp1(0x00000000);  // a reset always selects NTSC
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 564480u);
  // One step for the direct call to PAL, then one each for the NTSC write, the PAL write and the
  // reset.
  EXPECT_EQ(psx_video_timing_generation(), generation + 4);
}

TEST_F(GpuDisplay, PowerOnModeAppliesItsTiming) {
  gpu_set_power_on_video_mode(1);
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 677376u);
  // Unlike the GP1 reset, which goes to NTSC, initialisation keeps the chosen power-on mode and
  // shows it in GPUSTAT bit 20.
  gpu_init();
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 677376u);
  EXPECT_EQ(gpu_read_gpustat() & (1u << 20), 1u << 20);
  // Puts NTSC back as the power-on mode, because TearDown makes no call for it.
  gpu_set_power_on_video_mode(0);
  EXPECT_EQ(g_psx_video_timing.vblank_cycles, 564480u);
}

static std::vector<std::string> s_events;

TEST_F(GpuDisplay, VblankTickRaisesTheInterruptBeforeTheCallback) {
  s_events.clear();
  i_stat = 0;
  gpu_set_vblank_callback([] {
    s_events.push_back((i_stat & 1) ? "callback after irq" : "callback before irq");
    s_events.push_back((gpu_read_gpustat() >> 31) ? "lcf 1" : "lcf 0");
  });
  gpu_vblank_tick();
  EXPECT_EQ(s_events, (std::vector<std::string>{"callback after irq", "lcf 1"}));
  EXPECT_EQ(i_stat & 1, 1u);
  // The tick only sets bit 0 of i_stat; it is cleared by hand so that the next tick has to raise
  // it again.
  i_stat = 0;
  gpu_vblank_tick();
  EXPECT_EQ(s_events.back(), "lcf 0");

  // Without a callback the tick still raises VBlank.
  gpu_set_vblank_callback(nullptr);
  i_stat = 0;
  gpu_vblank_tick();
  EXPECT_EQ(i_stat & 1, 1u);
  i_stat = 0;
}

// The field in GPUSTAT bit 13 must be the opposite of the line flag in bit 31. Four ticks show
// both values of the flag twice.
TEST_F(GpuDisplay, InterlaceFieldFollowsTheLineFlag) {
  gpu_write_gp1(0x08000020);
  for (int i = 0; i < 4; i++) {
    gpu_vblank_tick();
    uint32_t s = gpu_read_gpustat();
    EXPECT_EQ((s >> 13) & 1, 1 - (s >> 31)) << i;
  }
  gpu_write_gp1(0x08000000);  // interlace off clears the field; ticks leave it alone
  for (int i = 0; i < 3; i++) {
    gpu_vblank_tick();
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 0u) << i;
  }
  i_stat = 0;
}

TEST_F(GpuDisplay, DrawingOffsetStatisticsRollOverEachFrame) {
  // Closes the frame that was open, so that the counts below start from nothing.
  gpu_vblank_tick();
  // The y offset is an 11-bit signed field at bit 11: -8 travels as 0x7F8 and must come back as
  // -8.
  auto offset = [](int32_t y) { gp0({0xE5000000 | ((uint32_t)y & 0x7FF) << 11}); };
  offset(-8);
  offset(20);
  offset(4);
  EXPECT_EQ(g_gpu.g_doff_min_this, -8);
  EXPECT_EQ(g_gpu.g_doff_max_this, 20);
  EXPECT_EQ(g_gpu.g_doff_cnt_this, 3);
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.g_doff_min_last, -8);
  EXPECT_EQ(g_gpu.g_doff_max_last, 20);
  EXPECT_EQ(g_gpu.g_doff_cnt_last, 3);
  // The new frame starts with the extremes swapped, so that its first offset replaces both.
  EXPECT_EQ(g_gpu.g_doff_min_this, 0x7FFFFFFF);
  EXPECT_EQ(g_gpu.g_doff_max_this, -0x7FFFFFFF);
  EXPECT_EQ(g_gpu.g_doff_cnt_this, 0);
  gpu_vblank_tick();  // a frame without offsets keeps the last one
  EXPECT_EQ(g_gpu.g_doff_cnt_last, 3);
  i_stat = 0;
}

TEST_F(GpuDisplay, SplitScreenSightings) {
  gpu_write_gp1(0x03000000);
  gpu_write_gp1(0x08000001);
  gpu_write_gp1(hrange(0x260, 0xC60));  // 320 x 240 at (0, 0)
  // An age of 255 means that half has not been seen.
  EXPECT_EQ(g_gpu.split_recent_left_age, 255);
  auto area = [](uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
    gp0({0xE3000000 | t << 10 | l, 0xE4000000 | b << 10 | r});
  };
  // Drawing area corners are inclusive, so 0 to 159 is exactly half of the 320 pixels.
  area(0, 0, 159, 239);    // left half
  area(160, 0, 319, 239);  // right half
  EXPECT_EQ(g_gpu.split_trace_this.left_seen, 1);
  EXPECT_EQ(g_gpu.split_trace_this.right_seen, 1);
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.split_recent_left_age, 0);
  EXPECT_EQ(g_gpu.split_recent_right_age, 0);
  EXPECT_EQ(g_gpu.split_recent_display_w, 320);
  EXPECT_EQ(g_gpu.split_recent_display_h, 240);
  area(0, 0, 319, 239);  // whole screen: neither half
  gpu_vblank_tick();
  // A tick with a sighting sets the age to 0, and one without adds 1.
  EXPECT_EQ(g_gpu.split_recent_left_age, 1);
  EXPECT_EQ(g_gpu.split_recent_right_age, 1);
  EXPECT_EQ(g_gpu.split_trace_this.display_w, 0);
  // A new display size forgets earlier sightings.
  gpu_write_gp1(0x08000002);
  gpu_write_gp1(hrange(0x200, 0xC00));  // 512 wide
  area(0, 0, 255, 239);
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.split_recent_display_w, 512);
  EXPECT_EQ(g_gpu.split_recent_left_age, 0);
  // Ageing alone would give 2 here; 255 shows that the change from 320 to 512 dropped the old
  // sighting.
  EXPECT_EQ(g_gpu.split_recent_right_age, 255);
  gpu_reset_state(0);
  EXPECT_EQ(g_gpu.split_recent_left_age, 255);
  i_stat = 0;
}

static int s_presents;

TEST_F(GpuDisplay, DeferredPresent) {
  s_presents = 0;
  gpu_vblank_flush_present();  // nothing pending
  gpu_set_vblank_callback([] {
    // The first present asks for one more.
    if (++s_presents == 1) gpu_vblank_arm_deferred_present();
  });
  gpu_vblank_arm_deferred_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  gpu_vblank_flush_present();
  // The flush goes on until nothing is pending, so the present armed inside the callback runs
  // within the same call.
  EXPECT_EQ(s_presents, 2);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);

  gpu_set_vblank_callback(nullptr);
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  // A flush without a callback still uses up the request, so it cannot fire once a callback is
  // installed later.
  EXPECT_EQ(gpu_vblank_present_pending(), 0);

  gpu_vblank_arm_deferred_present();
  gpu_vblank_clear_deferred_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuDisplay, PresentFlushIsNotReentered) {
  s_presents = 0;
  // The outer flush repeats for as long as the callback arms, and the third present clears the
  // request. The clear stands after the nested flush, so a flush that did re-enter would recurse
  // and never reach it.
  gpu_set_vblank_callback([] {
    s_presents++;
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();  // nested flush: ignored while flushing
    if (s_presents >= 3) gpu_vblank_clear_deferred_present();
  });
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(s_presents, 3);
}
