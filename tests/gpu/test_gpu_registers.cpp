// GPU register interface: GPUSTAT after reset and after each GP1 command, GP0 packet
// lengths, GPUREAD answers, polylines and the fatal stops for commands the model cannot run.
#include <cstring>
#include <functional>

#include "runtime/core/interrupts.h"

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

using Log = std::vector<std::string>;

class GpuRegisters : public testing::Test {
 protected:
  void SetUp() override { gpu_test_reset(); }
  void TearDown() override {
    gpu_set_power_on_video_mode(0);
    gpu_reset_state(1);
  }
};

TEST_F(GpuRegisters, GpustatAfterResetAndAfterPalStartUp) {
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
  gpu_set_power_on_video_mode(1);
  gpu_init();
  EXPECT_EQ(gpu_read_gpustat(), 0x14900000u);
  EXPECT_EQ(psx_video_timing_is_pal(), 1);
}

TEST_F(GpuRegisters, GpustatAfterEachGp1Command) {
  struct Case {
    uint32_t word;
    uint32_t gpustat;
  };
  const Case cases[] = {
      {0x00000000, 0x14800000},  // reset
      {0x01000000, 0x14800000},  // FIFO reset
      {0x02000000, 0x14800000},  // acknowledge IRQ1
      {0x03000000, 0x14000000},  // display on
      {0x03000001, 0x14800000},  // display off
      {0x04000001, 0x36800000},  // DMA direction 1: bits 25 and 29
      {0x04000002, 0x56800000},
      {0x04000003, 0x76800000},
      {0x05040140, 0x14800000},  // display start
      {0x06C60260, 0x14800000},  // horizontal range
      {0x07040010, 0x14800000},  // vertical range
      {0x08000001, 0x14820000},  // hres1 = 1
      {0x08000040, 0x14810000},  // hres2 (368)
      {0x08000080, 0x14804000},  // reverse flag
      {0x0800003F, 0x14FE0000},  // 640, 480 lines, PAL, 24-bit, interlaced
      {0x10000007, 0x14800000},  // GPU information
  };
  for (const Case &c : cases) {
    gpu_reset_state(0);
    gpu_write_gp1(c.word);
    EXPECT_EQ(gpu_read_gpustat(), c.gpustat) << std::hex << "GP1 word " << c.word;
  }
}

TEST_F(GpuRegisters, GpustatReflectsDrawModeAndMaskBits) {
  gp0({0xE10007FF});  // page x 15, y 1, semi 3, colours 3, dither, draw to display, texture disable
  gp0({0xE6000003});
  EXPECT_EQ(gpu_read_gpustat(), 0x14801FFFu);
  EXPECT_EQ(RecordingBackend::calls({"set_dither", "set_mask_bits"}), (Log{"set_dither(1)", "set_mask_bits(1,1)"}));
}

TEST_F(GpuRegisters, CommandWordCounts) {
  struct Case {
    uint32_t opcode;
    int words;
  };
  const Case cases[] = {{0x00, 1}, {0x02, 3}, {0x1F, 1},  {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9},
                        {0x30, 6}, {0x34, 9}, {0x38, 8},  {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4},
                        {0x5F, -1}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2}, {0x74, 3},
                        {0x78, 2}, {0x7C, 3}, {0x80, 4}, {0xA0, 3}, {0xC0, 3}, {0xE0, 1}, {0xEF, 1},
                        {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
  for (const Case &c : cases) EXPECT_EQ(gpu_gp0_command_word_count(c.opcode), c.words) << std::hex << c.opcode;
}

TEST_F(GpuRegisters, IgnoredOneWordCommandsOnlyCount) {
  uint32_t e0 = gpu_get_opcode_count(0xE0), e7 = gpu_get_opcode_count(0xE7), ff = gpu_get_opcode_count(0xFF);
  gp0({0xE0000000, 0xE7000000, 0xFF000000});
  EXPECT_EQ(gpu_get_opcode_count(0xE0), e0 + 1);
  EXPECT_EQ(gpu_get_opcode_count(0xE7), e7 + 1);
  EXPECT_EQ(gpu_get_opcode_count(0xFF), ff + 1);
  EXPECT_TRUE(RecordingBackend::log().empty());
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
}

TEST_F(GpuRegisters, UnknownAndUnimplementedCommandsStopTheProgram) {
  EXPECT_EXIT(gpu_write_gp0(0xF0000000), testing::ExitedWithCode(1),
              "GPU GP0 unknown command 0xF0 \\(word 0xF0000000\\)");
  EXPECT_EXIT(gpu_write_gp0(0xFE123456), testing::ExitedWithCode(1),
              "GPU GP0 unknown command 0xFE \\(word 0xFE123456\\)");
  EXPECT_EXIT(gpu_write_gp0(0x1F00ABCD), testing::ExitedWithCode(1),
              "GPU GP0 unimplemented command 0x1F \\(word 0x1F00ABCD\\)");
  EXPECT_EXIT(gpu_write_gp1(0x0A000000), testing::ExitedWithCode(1),
              "GPU GP1 unknown command 0x0A \\(word 0x0A000000\\)");
  // The command number is bits 24-29; the message carries the whole word.
  EXPECT_EXIT(gpu_write_gp1(0x60000001), testing::ExitedWithCode(1),
              "GPU GP1 unknown command 0x20 \\(word 0x60000001\\)");
  EXPECT_EXIT(gpu_write_gp1(0x3F000000), testing::ExitedWithCode(1),
              "GPU GP1 unknown command 0x3F \\(word 0x3F000000\\)");
}

// GP1(09h), the texture-disable permission, is taken: the run goes on and GPUSTAT (bit 15
// included, as GP0(E1h) left it) does not change.
TEST_F(GpuRegisters, TextureDisablePermissionIsTaken) {
  gpu_write_gp0(0xE1000800);
  const uint32_t stat = gpu_read_gpustat();
  EXPECT_EQ(stat & 0x8000u, 0x8000u);
  for (uint32_t word : {0x09000001u, 0x09000000u}) {
    gpu_write_gp1(word);
    EXPECT_EQ(gpu_read_gpustat(), stat) << std::hex << word;
  }
}

TEST_F(GpuRegisters, PolylineDispatchedThroughTheDecoderStops) {
  g_gpu.gp0_cmd_buf[0] = 0x4A000000;
  EXPECT_EXIT(gpu_gp0_dispatch_command(0x4A), testing::ExitedWithCode(1),
              "GPU GP0 unimplemented command 0x4A \\(word 0x4A000000\\)");
}

TEST_F(GpuRegisters, GpuInformationLatch) {
  gp0({0xE2012345, 0xE30FFC00, 0xE4000000 | 200 << 10 | 300, 0xE53FF800});
  struct Case {
    uint32_t word;
    uint32_t answer;
  };
  const Case cases[] = {
      {0x10000002, 0x12345},            // texture window
      {0x10000003, 1023u << 10 | 0},    // top 1023 (10-bit field), left 0
      {0x10000004, 200u << 10 | 300},   // bottom, right
      {0x10000005, 0x3FF800},           // offset x 0, y -1
      {0x10000007, 2},                  // GPU version
      {0x10000006, 2},                  // unchanged
      {0x10000008, 0},
      {0x10000001, 0},                  // unchanged
  };
  for (const Case &c : cases) {
    gpu_write_gp1(c.word);
    EXPECT_EQ(gpu_read_gpuread(), c.answer) << std::hex << c.word;
  }
  gp0({0xE5000400});  // x = -1024, y = 0
  gpu_write_gp1(0x10000005);
  EXPECT_EQ(gpu_read_gpuread(), 0x400u);
}

TEST_F(GpuRegisters, DisplayStartListAndTimeline) {
  g_gpu.ws_fb_n = 0;
  for (uint32_t x : {0u, 320u, 0u, 640u, 100u, 200u}) gpu_write_gp1(0x05000000 | x);
  ASSERT_EQ(g_gpu.ws_fb_n, 4);
  EXPECT_EQ(std::vector<int32_t>(g_gpu.ws_fb_base, g_gpu.ws_fb_base + 4), (std::vector<int32_t>{320, 640, 100, 200}));
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  EXPECT_EQ(info.vram_x, 200u);
  gpu_write_gp1(0x05000000 | 300u << 10 | 5);
  gpu_get_display_info(&info);
  EXPECT_EQ(info.vram_x, 5u);
  EXPECT_EQ(info.vram_y, 300u);
  g_gpu.ws_fb_n = 0;
}

TEST_F(GpuRegisters, ResetKeepsVramAndDisplayStartsButSelectsNtsc) {
  gp0({0xA0000000, 0x00050004, 0x00010001, 0x00001234});
  gpu_write_gp1(0x08000008);
  ASSERT_EQ(psx_video_timing_is_pal(), 1);
  g_gpu.ws_fb_n = 0;
  gpu_write_gp1(0x05000140);
  gpu_write_gp1(0x00000000);
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 4], 0x1234);
  EXPECT_EQ(g_gpu.ws_fb_n, 1);
  EXPECT_EQ(g_gpu.ws_fb_base[0], 320);
  EXPECT_EQ(psx_video_timing_is_pal(), 0);
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
  gpu_reset_state(1);
  EXPECT_EQ(gpu_get_vram()[5 * 1024 + 4], 0);
  g_gpu.ws_fb_n = 0;
}

TEST_F(GpuRegisters, ResetDuringAnUploadClosesIt) {
  gp0({0xA0000000, 0x00000000, 0x00020002, 0x11112222});
  RecordingBackend::clear();
  gpu_write_gp1(0x00000000);
  EXPECT_EQ(RecordingBackend::log(), (Log{"vram_upload_open(0)", "init()", "set_dither(0)"}));
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
}

static int poll_gpustat_1000_times() {
  i_stat = 0;
  uint32_t lcf_before = gpu_read_gpustat() >> 31;
  for (int i = 1; i < 1000; i++) gpu_read_gpustat();
  return (i_stat & 1) && (gpu_read_gpustat() >> 31) != lcf_before;
}

TEST_F(GpuRegisters, SubstituteVblankForHeavyGpustatPolling) {
  // The switch is read at the GPU's power-on reset.
  auto with_pollhack = [](const char *value, const std::function<void()> &check) {
    {
      ScopedSwitch pollhack(PSX_SW_POLLHACK_VBLANK, value);
      gpu_init();
      check();
    }
    gpu_init();
  };
  with_pollhack("1", [] { EXPECT_TRUE(poll_gpustat_1000_times()); });
  with_pollhack("0", [] { EXPECT_FALSE(poll_gpustat_1000_times()); });
  // A VBlank tick restarts the count.
  with_pollhack("1", [] {
    for (int i = 0; i < 999; i++) gpu_read_gpustat();
    gpu_vblank_tick();
    i_stat = 0;
    gpu_read_gpustat();
    EXPECT_FALSE(i_stat & 1);
  });
}

TEST_F(GpuRegisters, ResetDropsAHalfReceivedPacket) {
  gp0({0x20FFFFFF, 0x00000000});
  gpu_write_gp1(0x00000000);
  gp0({0xE1000001});
  EXPECT_EQ(gpu_read_gpustat() & 0xF, 1u);  // taken as a command, not as vertex data
}

TEST_F(GpuRegisters, SinglePolylineTerminatesOnlyAfterTwoVertices) {
  // 0x55555555 read as a vertex is (-683, -683).
  gp0({0x48FFFFFF, 0x05A805A8 /* (-600, -600) */, 0x55555555, 0x05440576 /* (-650, -700) */, 0x55555555});
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
  EXPECT_EQ(RecordingBackend::log(), (Log{"set_semi_transparency(0,0)", "draw_line(-600,-600,-683,-683,0x7fff)",
                                          "draw_line(-683,-683,-650,-700,0x7fff)"}));
}

TEST_F(GpuRegisters, PolylineWithOffsetSkipsLongSegments) {
  gp0({0xE5000000 | (0x7FFu & (uint32_t)-3) << 11 | 5});  // offset (5, -3)
  RecordingBackend::clear();
  gp0({0x4A0000FF, 0x00000000, 0x00000400 /* x -1024 */, 0x000A07FF /* (-1, 10) */, 0x50005000});
  EXPECT_EQ(RecordingBackend::log(),
            (Log{"set_semi_transparency(1,0)", "draw_line(-1019,-3,4,7,0x1f)"}));  // first segment too long
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
}

TEST_F(GpuRegisters, GouraudPolylineEndsOnlyOnATerminatorInColourPosition) {
  gp0({0x580000FF, 0x00000000, 0x0000FF00, 0x50005000});
  // The marker word sits in a vertex position: it is the vertex (0, 0), not a terminator.
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_POLYLINE_SHADED);
  gp0({0x00FF0000, 0x00100010, 0x55555555});
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
  EXPECT_EQ(RecordingBackend::calls({"draw_"}),
            (Log{"draw_shaded_line(0,0,0x1f,0,0,0x3e0)", "draw_shaded_line(0,0,0x3e0,16,16,0x7c00)"}));
}

TEST_F(GpuRegisters, Gp1FifoResetClosesAnInterruptedUpload) {
  gp0({0xA0000000, 0x00000000, 0x00020002, 0x11112222});
  ASSERT_EQ(g_gpu.gp0_state, (uint32_t)GP0_CPU_TO_VRAM);
  RecordingBackend::clear();
  gpu_write_gp1(0x01000000);
  EXPECT_EQ(RecordingBackend::log(), (Log{"vram_upload_open(0)"}));
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
  EXPECT_EQ(gpu_get_vram()[0], 0x2222);  // stored pixels stay, uncommitted
  gp0({0xE1000002});
  EXPECT_EQ(gpu_read_gpustat() & 0xF, 2u);
}

TEST_F(GpuRegisters, VerticalRangeHeightBookkeepingIn24BitMode) {
  gpu_write_gp1(0x08000010);   // 24-bit
  gpu_write_gp1(0x07000000 | 10 | 5 << 10);  // y2 < y1: stored, no height remembered
  uint32_t x1, x2, y1, y2, h1, h2;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
  EXPECT_EQ(y1, 10u);
  EXPECT_EQ(y2, 5u);
  gpu_write_gp1(0x07000000 | 16 | 256 << 10);  // first real height: no hold
  gpu_vblank_tick();
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
  gpu_write_gp1(0x07000000 | 16 | 240 << 10);  // 240 -> 224: three frames held
  for (int i = 0; i < 3; i++) {
    gpu_vblank_tick();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1) << i;
  }
  gpu_vblank_tick();
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
}

TEST_F(GpuRegisters, DisplayOffClearsWideMarginsOnlyInNativeWide) {
  g_gpu.ws_fb_n = 0;
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x05000140);
  gpu_write_gp1(0x03000000);
  RecordingBackend::clear();
  gpu_write_gp1(0x03000001);
  EXPECT_TRUE(RecordingBackend::log().empty());
  GpuWidescreenSettings ws;
  ws.mode = 2;
  ws.clear_reveal = 1;
  gpu_set_widescreen_settings(ws);
  gpu_write_gp1(0x03000000);
  gpu_write_gp1(0x03000001);
  gpu_write_gp1(0x03000001);  // already off: nothing more
  EXPECT_EQ(RecordingBackend::log(), (Log{"wide_clear_margins(0,0,512,0x0,3)", "wide_clear_margins(320,0,512,0x0,3)"}));
  gpu_set_widescreen_settings({});
  g_gpu.ws_fb_n = 0;
}

TEST_F(GpuRegisters, TheSourceAddressTagsTheNextCommandAndWordsCount) {
  gpu_set_gp0_source(0x80012340);
  gp0({0xE1000000});
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u);
  uint64_t words = gpu_get_gp0_count();
  gp0({0, 0});
  EXPECT_EQ(gpu_get_gp0_count(), words + 2);
}

// A run of a node's words goes in word by word: each command knows the address of its own
// first word, and each word is read as it goes in.
TEST_F(GpuRegisters, ARunOfWordsTagsEachCommandWithItsOwnAddress) {
  const uint32_t words[] = {0xE1000001, 0xE2000002, 0x00000000, 0xE3000003};
  uint8_t bytes[sizeof words];
  std::memcpy(bytes, words, sizeof words);
  const uint64_t count = gpu_get_gp0_count();
  gpu_write_gp0_run(0x80020000, bytes, 3);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80020008u);  // the NOP, the third word
  EXPECT_EQ(g_gpu.texture_window_value & 0xFFFFFF, 0x000002u);
  gpu_write_gp0_run(0x80020010, bytes + 12, 1);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80020010u);
  EXPECT_EQ(gpu_get_gp0_count(), count + 4);
}

// A packet's words may come over several runs, and one run may end a packet and start
// the next: each command is drawn from its own words and knows its first word's address,
// and every word counts.
TEST_F(GpuRegisters, PacketsAcrossRunsCollectTheirOwnWords) {
  const uint32_t words[] = {0x20112233, 0x0014000A, 0x00140064, 0x0078000A,   // triangle (10,20) (100,20) (10,120)
                            0x20112233, 0x00020001, 0x0002001E, 0x00280001,   // triangle (1,2) (30,2) (1,40)
                            0xE1000001};
  uint8_t bytes[sizeof words];
  std::memcpy(bytes, words, sizeof words);
  const uint64_t count = gpu_get_gp0_count();
  RecordingBackend::clear();
  gpu_write_gp0_run(0x80030000, bytes, 2);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80030000u);
  EXPECT_EQ(g_gpu.gp0_next_source_addr, 0x80030004u);  // the last word's, as a snapshot keeps it
  EXPECT_TRUE(RecordingBackend::draws().empty());
  gpu_write_gp0_run(0x80030008, bytes + 8, 5);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80030010u);
  EXPECT_EQ(RecordingBackend::draws(), (Log{"draw_flat_triangle(10,20,100,20,10,120,0x886)"}));
  gpu_write_gp0_run(0x8003001C, bytes + 28, 2);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80030020u);
  EXPECT_EQ(g_gpu.texpage_x, 1u);
  EXPECT_EQ(RecordingBackend::draws(),
            (Log{"draw_flat_triangle(10,20,100,20,10,120,0x886)", "draw_flat_triangle(1,2,30,2,1,40,0x886)"}));
  EXPECT_EQ(gpu_get_gp0_count(), count + 9);
}

namespace {
// The port's packet state, as the next word and a snapshot see it.
struct PortState {
  std::vector<uint32_t> buffer;
  uint32_t source, next_source, state, collected, needed;
  bool operator==(const PortState &o) const {
    return buffer == o.buffer && source == o.source && next_source == o.next_source && state == o.state &&
           collected == o.collected && needed == o.needed;
  }
};
PortState port_state() {
  return {std::vector<uint32_t>(std::begin(g_gpu.gp0_cmd_buf), std::end(g_gpu.gp0_cmd_buf)),
          g_gpu.gp0_cmd_source_addr,
          g_gpu.gp0_next_source_addr,
          (uint32_t)g_gpu.gp0_state,
          (uint32_t)g_gpu.gp0_words_collected,
          (uint32_t)g_gpu.gp0_words_needed};
}
}  // namespace

// Whole packets inside one run go in as their words would one by one: the same draws, the
// same counts and the port left the same after each cut of the run.
TEST_F(GpuRegisters, WholePacketsInARunGoInAsWordByWord) {
  const uint32_t words[] = {0xE3000000, 0xE407FFFF,                          // the whole drawing area
                            0x20112233, 0x0014000A, 0x00140064, 0x0078000A,  // triangle
                            0x60445566, 0x00100010, 0x00080004,              // 4 x 8 rectangle
                            0xE1000003, 0x00000000,                          // draw mode, NOP
                            0x28010203, 0x00000000, 0x00000010, 0x00100000, 0x00100010,  // quad
                            0x20112233, 0x00010001};                         // a triangle's start
  const uint32_t n = sizeof words / 4;
  uint8_t bytes[sizeof words];
  std::memcpy(bytes, words, sizeof words);
  for (uint32_t cut = 0; cut <= n; ++cut) {
    SCOPED_TRACE(testing::Message() << "run cut after word " << cut);
    gpu_reset_state(0);
    RecordingBackend::clear();
    uint64_t count = gpu_get_gp0_count();
    PortState port_at_cut{};
    for (uint32_t i = 0; i < n; ++i) {
      if (i == cut) port_at_cut = port_state();
      gpu_write_gp0_from(0x80040000 + 4 * i, words[i]);
    }
    const Log by_word = RecordingBackend::draws();
    const PortState port_by_word = port_state();
    const uint64_t words_by_word = gpu_get_gp0_count() - count;
    const uint32_t texpage_by_word = g_gpu.texpage_x;

    gpu_reset_state(0);
    RecordingBackend::clear();
    count = gpu_get_gp0_count();
    gpu_write_gp0_run(0x80040000, bytes, cut);
    if (cut < n) {
      EXPECT_TRUE(port_state() == port_at_cut);
    }
    gpu_write_gp0_run(0x80040000 + 4 * cut, bytes + 4 * cut, n - cut);
    EXPECT_EQ(RecordingBackend::draws(), by_word);
    EXPECT_TRUE(port_state() == port_by_word);
    EXPECT_EQ(gpu_get_gp0_count() - count, words_by_word);
    EXPECT_EQ(g_gpu.texpage_x, texpage_by_word);
  }
  EXPECT_EQ(RecordingBackend::draws().size(), 4u);  // the triangle, the rectangle and the quad's two
}
