// GPU snapshots: the 288-byte image round trip with a packet and an upload half received,
// the refusals that leave the GPU as it was, the older present-hold word, the renderer
// brought in line by a restore, the render-pass checkpoint, the state hash and the dump.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/support/snap_io.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

static std::vector<uint8_t> image() {
  std::vector<uint8_t> b(gpu_snapshot_bytes());
  gpu_snapshot_write(b.data());
  return b;
}

class GpuSnapshot : public testing::Test {
 protected:
  void SetUp() override { gpu_test_reset(); }
  void TearDown() override {
    gpu_set_power_on_video_mode(0);
    gpu_reset_state(1);
  }
  // Registers away from their reset values, a PAL 24-bit display and a textured
  // triangle's packet half received.
  static void busy_state() {
    gp0({0xE1000629, 0xE2012345, 0xE3004010, 0xE4060230, 0xE5001FFB, 0xE6000003});
    gpu_write_gp1(0x05000140);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x08000039);
    gpu_write_gp1(0x04000002);
    gp0({0x24808080, 0x00100010, 0x00000000});
  }
};

TEST_F(GpuSnapshot, ImageIs288BytesAndRoundTripsEveryRegister) {
  busy_state();
  EXPECT_EQ(gpu_snapshot_bytes(), 288u);
  const std::vector<uint8_t> saved = image();
  const uint32_t gpustat = gpu_read_gpustat();
  gpu_reset_state(1);
  ASSERT_NE(image(), saved);
  EXPECT_EQ(psx_video_timing_is_pal(), 0);
  ASSERT_EQ(gpu_snapshot_validate(saved.data(), 288), 1);
  ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1);
  EXPECT_EQ(image(), saved);
  EXPECT_EQ(gpu_read_gpustat(), gpustat);
  EXPECT_EQ(psx_video_timing_is_pal(), 1);  // the restored display mode's timing
  // The half-received packet completes as it would have.
  RecordingBackend::clear();
  gp0({0x00100030, 0x00000000, 0x00200010, 0x00000000});
  EXPECT_EQ(RecordingBackend::draws().size(), 1u);
}

TEST_F(GpuSnapshot, RestoreBringsTheRendererInLine) {
  busy_state();
  const std::vector<uint8_t> saved = image();
  gpu_reset_state(1);
  RecordingBackend::clear();
  ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1);
  EXPECT_EQ(RecordingBackend::log(),
            (std::vector<std::string>{"set_texture_window(0x12345)", "set_draw_area(16,16,560,384)",
                                      "set_draw_offset(-5,3)", "set_mask_bits(1,1)", "set_dither(1)",
                                      "flush_texture_cache()", "vram_upload_open(0)"}));
}

// An upload stream interrupted by a save ends the same after the load: the backend's
// upload is open again and the rest of the words land where they would have.
TEST_F(GpuSnapshot, UploadStreamContinuesAfterRestore) {
  gp0({0xA0000000, 0x00200040, 0x00020003});  // 3 x 2 pixels at (64, 32)
  gp0({0x00020001});
  const std::vector<uint8_t> saved = image();
  const std::vector<uint16_t> saved_vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);  // VRAM travels apart
  gp0({0x00040003, 0x00060005});
  std::vector<uint16_t> want(6);
  for (int i = 0; i < 6; i++) want[i] = gpu_get_vram()[(32 + i / 3) * 1024 + 64 + i % 3];
  gpu_reset_state(1);
  std::copy(saved_vram.begin(), saved_vram.end(), gpu_get_vram());
  RecordingBackend::clear();
  ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1);
  EXPECT_EQ(RecordingBackend::calls({"vram_upload_open"}), std::vector<std::string>{"vram_upload_open(1)"});
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_CPU_TO_VRAM);
  gp0({0x00040003, 0x00060005});
  for (int i = 0; i < 6; i++) EXPECT_EQ(gpu_get_vram()[(32 + i / 3) * 1024 + 64 + i % 3], want[i]) << i;
  EXPECT_EQ(want[5], 6u);
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
}

// Every refused image leaves every register as it was.
TEST_F(GpuSnapshot, RefusesImagesTheGpuCannotRunWith) {
  busy_state();
  const std::vector<uint8_t> live = image();
  struct Case {
    const char *what;
    uint32_t offset, value;
  };
  const Case cases[] = {
      {"texture page x", 0, 16},
      {"semi-transparency", 8, 4},
      {"dither flag", 16, 2},
      {"texture window", 28, 0x100000},
      {"drawing area", 56, 0x400},
      {"drawing offset", 64, 1024},
      {"DMA direction", 104, 4},
      {"display start", 116, 0x200},
      {"GP0 state", 140, 5},
      {"packet length", 212, 13},
      {"packet without its command", 212, 4},
      {"polyline vertex", 226, 0x7FFFFFFF},
      {"upload span", 276, 1025},
      {"present-hold word", 280, 0x400},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = live;
    snap_put_le32(bad.data() + c.offset, c.value);
    EXPECT_EQ(gpu_snapshot_validate(bad.data(), 288), 0) << c.what;
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0) << c.what;
    EXPECT_EQ(image(), live) << c.what;
  }
  // A stream past its rectangle, a VRAM-to-CPU read past its own.
  std::vector<uint8_t> bad = live;
  snap_put_le32(bad.data() + 140, GP0_CPU_TO_VRAM);
  EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
  bad = live;
  snap_put_le32(bad.data() + 260, 1);
  EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
  for (uint32_t size : {287u, 289u, 0u}) {
    std::vector<uint8_t> sized(size + 1, 0);
    std::memcpy(sized.data(), live.data(), std::min<size_t>(size, live.size()));
    EXPECT_EQ(gpu_snapshot_read(sized.data(), size), 0) << size;
  }
  EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
  EXPECT_EQ(image(), live);
}

// The present-hold word's older form held only the count.
TEST_F(GpuSnapshot, PresentHoldWordInBothForms) {
  const struct {
    uint32_t word, hold, skip;
  } cases[] = {{0x00000002, 2, 1}, {0x00000202, 2, 0}, {0x00000302, 2, 1}, {0x00000000, 0, 0}};
  for (const auto &c : cases) {
    std::vector<uint8_t> img = image();
    snap_put_le32(img.data() + 280, c.word);
    ASSERT_EQ(gpu_snapshot_read(img.data(), 288), 1) << std::hex << c.word;
    EXPECT_EQ(gpu_depth24_present_hold_tick(), (int)c.skip) << std::hex << c.word;
    EXPECT_EQ(snap_le32(image().data() + 280), 0x200u | c.skip << 8 | c.hold) << std::hex << c.word;
  }
}

TEST_F(GpuSnapshot, HashFollowsTheImageAndThePollCount) {
  busy_state();
  const uint64_t h = gpu_pass_state_hash();
  const std::vector<uint8_t> img = image();
  uint64_t want = 0x14650FB0739D0383ull;
  for (uint8_t b : img) want = (want ^ b) * 0x100000001B3ull;
  want = (want ^ g_gpu.gpustat_poll_count) * 0x100000001B3ull;
  EXPECT_EQ(h, want);
  gpu_read_gpustat();  // only the poll count moves
  EXPECT_EQ(image(), img);
  EXPECT_NE(gpu_pass_state_hash(), h);
}

TEST_F(GpuSnapshot, CheckpointPutsThePassBack) {
  busy_state();
  gpu_read_gpustat();
  const uint64_t before = gpu_pass_state_hash();
  const int32_t doff_count = g_gpu.g_doff_cnt_this;
  ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
  gp0({0xE5000010, 0xE3000000, 0xE2000000, 0xE1000000});
  gpu_write_gp1(0x08000000);
  gpu_read_gpustat();
  ASSERT_NE(gpu_pass_state_hash(), before);
  RecordingBackend::clear();
  gpu_pass_checkpoint_restore();
  EXPECT_EQ(gpu_pass_state_hash(), before);
  EXPECT_EQ(g_gpu.g_doff_cnt_this, doff_count);
  EXPECT_EQ(RecordingBackend::calls(
                {"set_texture_window", "set_draw_area", "set_draw_offset", "set_mask_bits", "set_dither"}),
            (std::vector<std::string>{"set_texture_window(0x12345)", "set_draw_area(16,16,560,384)",
                                      "set_draw_offset(-5,3)", "set_mask_bits(1,1)", "set_dither(1)"}));
  // Consumed: a second restore changes nothing.
  gp0({0xE5000010});
  const uint64_t after = gpu_pass_state_hash();
  gpu_pass_checkpoint_restore();
  EXPECT_EQ(gpu_pass_state_hash(), after);
}

TEST_F(GpuSnapshot, DumpNamesEveryRegisterOnOneLine) {
  gp0({0xE1000005});
  char text[4096];
  gpu_cosim_dump(text, sizeof text);
  const std::string dump = text;
  EXPECT_EQ(dump.rfind(" texpage_x 5 texpage_y 0 semi_transparency 0", 0), 0u) << dump;
  EXPECT_NE(dump.find(" gp0_state 0 gp0_cmd_buf0 e1000005 gp0_cmd_buf1 00000000"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" draw_area_right 3ff draw_area_bottom 1ff"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" vram_read_row 0\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("s_d24"), std::string::npos);
  char small[12];
  gpu_cosim_dump(small, sizeof small);
  EXPECT_EQ(std::string(small), " texpage_x ");
  gpu_cosim_dump(small, 1);  // too small: nothing written
}
