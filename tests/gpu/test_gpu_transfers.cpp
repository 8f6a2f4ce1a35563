// CPU-to-VRAM and VRAM-to-CPU transfers, mask bits on the pixel stream, the transfer
// histories, and fills of widened surfaces.
#include "runtime/debug/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

using Log = std::vector<std::string>;

// Each test starts from a reset GPU and ends with another reset, so a transfer left open or a mask
// setting does not reach the next test. The transfer histories are not assumed to start empty: the
// tests on them take the current count first and compare against it.
class GpuTransfers : public testing::Test {
 protected:
  void SetUp() override { gpu_test_reset(); }
  void TearDown() override { gpu_reset_state(1); }
};

// Reads the GPU's own VRAM array, not the recording backend's copy. There is no bounds check or
// wrapping, so x must be 0 to 1023 and y 0 to 511.
static uint16_t gpu_px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }

TEST_F(GpuTransfers, CpuToVramToCpuRoundTripAcrossTheRightEdge) {
  gp0({0xA0000000, 0x000A03FC, 0x00030006});  // (1020, 10), 6 x 3: crosses x = 1024
  EXPECT_EQ(RecordingBackend::log(), (Log{"vram_upload_begin(1020,10,6,3)", "vram_upload_open(1)"}));
  std::vector<uint32_t> words;
  // Pixel k holds 0x100 + k, the earlier pixel in the low half: the first word is 0x01010100. The
  // 18 pixels make nine words, and each value tells its place in the rectangle.
  for (uint32_t k = 0; k < 18; k += 2) words.push_back((0x100 + k) | (0x100 + k + 1) << 16);
  for (size_t i = 0; i < words.size(); i++) {
    // Checked before each word, so a stream that ended early would fail here and not as a wrong
    // pixel later.
    ASSERT_EQ(g_gpu.gp0_state, (uint32_t)GP0_CPU_TO_VRAM) << i;
    gpu_write_gp0(words[i]);
  }
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
  // The log was not cleared, so the first two calls show again. The backend gets the rectangle
  // once, unsplit at the edge, and only then is its upload closed.
  EXPECT_EQ(RecordingBackend::log(),
            (Log{"vram_upload_begin(1020,10,6,3)", "vram_upload_open(1)", "vram_transfer_in(1020,10,6,3)",
                 "vram_upload_open(0)"}));
  // The GPU's VRAM and the backend's copy both hold the rectangle, wrapped to column 0.
  const int xs[6] = {1020, 1021, 1022, 1023, 0, 1};
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 6; col++) {
      uint16_t want = (uint16_t)(0x100 + row * 6 + col);
      EXPECT_EQ(gpu_px(xs[col], 10 + row), want);
      EXPECT_EQ(RecordingBackend::vram()[(10 + row) * 1024 + xs[col]], want);
    }
  EXPECT_EQ(gpu_px(2, 10), 0);

  // Bit 27 says a VRAM-to-CPU word is ready: clear before the command, set while the nine words
  // are read, clear after the last.
  EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
  gp0({0xC0000000, 0x000A03FC, 0x00030006});
  EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 1u << 27);
  for (size_t i = 0; i < words.size(); i++) EXPECT_EQ(gpu_read_gpuread(), words[i]) << i;
  EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
  EXPECT_EQ(gpu_read_gpuread(), words.back());  // the latch keeps the last word
  EXPECT_EQ(gpu_vram_peek(1023, 10), 0x103);
  // Peeking does not wrap as transfers do: column 1024 gives 0, where wrapping to column 0 would
  // give 0x104.
  EXPECT_EQ(gpu_vram_peek(1024, 10), 0);
  EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

TEST_F(GpuTransfers, OddPixelCountsIgnoreTheLastUpperHalf) {
  gp0({0xA0000000, 0x00000000, 0x00010003, 0x22221111, 0x44443333});  // 3 x 1: two words
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);
  EXPECT_EQ(gpu_px(0, 0), 0x1111);
  EXPECT_EQ(gpu_px(2, 0), 0x3333);
  EXPECT_EQ(gpu_px(3, 0), 0);
  // If the upload still wanted a word, this one would be taken as pixels and the texture page
  // would not become 3.
  gp0({0xE1000003});  // the next word is a command again
  EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u);

  gp0({0xA0000000, 0x00000010, 0x00010001, 0xBBBBAAAA});  // 1 x 1: one word
  EXPECT_EQ(gpu_px(16, 0), 0xAAAA);
  EXPECT_EQ(gpu_px(17, 0), 0);
  EXPECT_EQ(g_gpu.gp0_state, (uint32_t)GP0_IDLE);

  gp0({0xC0000000, 0x00000000, 0x00010003});  // 3 x 1 read: the second word carries one pixel
  EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
  EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
  EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
}

TEST_F(GpuTransfers, MaskBitsOnThePixelStream) {
  // Only the backend's copy is marked. The GPU's own pixel is 0, so the skip below shows that the
  // mask check looks at the backend's pixel.
  RecordingBackend::vram()[1] = 0x8000;  // the backend's pixel (1, 0) is masked
  gp0({0xE6000002});                     // check mask
  gp0({0xA0000000, 0x00000000, 0x00010004, 0x22221111, 0x44443333});
  EXPECT_EQ(gpu_px(0, 0), 0x1111);
  EXPECT_EQ(gpu_px(1, 0), 0);  // skipped, but the position advanced
  EXPECT_EQ(gpu_px(2, 0), 0x3333);
  EXPECT_EQ(gpu_px(3, 0), 0x4444);
  // This replaces the check setting. The pixels 1 and 2 are then stored with bit 15 added, as
  // 0x8001 and 0x8002.
  gp0({0xE6000001});  // force the mask bit
  gp0({0xA0000000, 0x00010000, 0x00010002, 0x00020001});
  EXPECT_EQ(gpu_px(0, 1), 0x8001);
  EXPECT_EQ(gpu_px(1, 1), 0x8002);
}

TEST_F(GpuTransfers, FullSizeTransferDecodesZeroSizes) {
  // A size of 0 stands for the full 1024 or 512, which makes 262144 words to come.
  gp0({0xA0000000, 0x00000000, 0x00000000});
  EXPECT_EQ(g_gpu.vram_write_w, 1024);
  EXPECT_EQ(g_gpu.vram_write_h, 512);
  EXPECT_EQ(g_gpu.vram_write_remaining, 1024u * 512 / 2);
  // Abandons the upload, which would otherwise take the next command's words as pixels.
  gpu_write_gp1(0x01000000);
  // The last pixel of VRAM as the origin, and a width of 0x400, which stays 1024 and does not
  // become 0.
  gp0({0xC0000000, 0x01FF03FF, 0x00010400});
  EXPECT_EQ(g_gpu.vram_read_x, 1023);
  EXPECT_EQ(g_gpu.vram_read_y, 511);
  EXPECT_EQ(g_gpu.vram_read_w, 1024);
  EXPECT_EQ(g_gpu.vram_read_h, 1);
}

TEST_F(GpuTransfers, HistoriesRecordTheFirst128Uploads) {
  CPUState cpu = {};
  cpu.gpr[29] = 0x801FFF00;
  cpu.gpr[31] = 0x80012345;
  cpu.gpr[17] = 17;
  cpu.gpr[4] = 4;
  debug_server_set_cpu(&cpu);
  const uint32_t n0 = gpu_get_a0_count();
  gp0({0xA0000000, 0x00020001, 0x00010006, 0x11111111, 0x22222222, 0x33333333});
  // n0 is the slot the new upload takes. With 128 entries already there it is not recorded, so
  // there is nothing to look up.
  if (n0 < 128) {
    uint16_t x, y, w, h;
    uint32_t word0, word1, words;
    ASSERT_EQ(gpu_get_a0_history(n0, &x, &y, &w, &h, &word0, &word1, &words), 1);
    EXPECT_EQ((std::vector<uint32_t>{x, y, w, h, word0, word1, words}),
              (std::vector<uint32_t>{1, 2, 6, 1, 0x11111111, 0x22222222, 3}));
    uint32_t func, sp, ra, s1, stack[10];
    ASSERT_EQ(gpu_get_a0_extra(n0, &func, &sp, &ra, &s1, stack), 1);
    EXPECT_EQ(sp, 0x801FFF00u);
    EXPECT_EQ(ra, 0x80012345u);
    EXPECT_EQ(s1, 17u);
    uint32_t s2, a0, a1, frame;
    ASSERT_EQ(gpu_get_a0_src(n0, &s2, &a0, &a1, &frame), 1);
    EXPECT_EQ(a0, 4u);
  }
  // 130 one-word uploads fill the history from any starting count. It then stops at 128, and index
  // 128 is refused.
  for (int i = 0; i < 130; i++) gp0({0xA0000000, 0x00000000, 0x00010002, 0x00000000});
  EXPECT_EQ(gpu_get_a0_count(), 128u);
  uint16_t x, y, w, h;
  uint32_t word0, word1, words;
  EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &word0, &word1, &words), 0);
  // The CPU state is a local of this test, so the debug server must let go of it before the test
  // returns.
  debug_server_set_cpu(nullptr);
}

TEST_F(GpuTransfers, VramReadHistoryIsARing) {
  const uint64_t total = gpu_get_c0_total();
  gp0({0xC0000000, 0x00050004, 0x00010004});
  gpu_read_gpuread();
  gpu_read_gpuread();
  gpu_read_gpuread();  // after the end: the latch, not counted
  EXPECT_EQ(gpu_get_c0_total(), total + 1);
  uint32_t last = gpu_get_c0_count() - 1;
  uint16_t x, y, w, h;
  uint32_t func, sp, s1, word0, word1, words;
  ASSERT_EQ(gpu_get_c0_history(last, &x, &y, &w, &h, &func, &sp, &s1, &word0, &word1, &words), 1);
  EXPECT_EQ((std::vector<uint32_t>{x, y, w, h, words}), (std::vector<uint32_t>{4, 5, 4, 1, 2}));
  // An entry is made by the command itself, with no word read. 300 commands overrun the 256 slots,
  // while the total goes on counting: 1 + 300.
  for (int i = 0; i < 300; i++) gp0({0xC0000000, 0x00000000, 0x00010001 + (uint32_t)(i % 7)});
  EXPECT_EQ(gpu_get_c0_count(), 256u);
  EXPECT_EQ(gpu_get_c0_total(), total + 301);
  ASSERT_EQ(gpu_get_c0_history(255, &x, &y, &w, &h, &func, &sp, &s1, &word0, &word1, &words), 1);
  // The last command has i = 299 and 299 % 7 = 5, so its width is 6.
  EXPECT_EQ(w, 1 + 299 % 7);  // newest last
  EXPECT_EQ(gpu_get_c0_history(256, &x, &y, &w, &h, &func, &sp, &s1, &word0, &word1, &words), 0);
  gpu_write_gp1(0x01000000);
}

TEST_F(GpuTransfers, FillOfAWideSurfaceBaseClearsItsMargins) {
  // One known frame buffer surface, at x 320. With the wide mode not yet set, a fill there is only
  // a plain fill; blue 0xFF becomes 0x7c00 in 15 bits.
  g_gpu.ws_fb_n = 1;
  g_gpu.ws_fb_base[0] = 320;
  gp0({0x02FF0000, 0x00140140, 0x00200040});
  EXPECT_EQ(RecordingBackend::log(), (Log{"fill_rect(320,20,64,32,0x7c00)"}));
  GpuWidescreenSettings ws;
  ws.mode = 2;
  gpu_set_widescreen_settings(ws);
  RecordingBackend::clear();
  gp0({0x02FF0000, 0x00140140, 0x00200040});
  gp0({0x02FF0000, 0x00140100, 0x00200040});  // not a surface base
  EXPECT_EQ(RecordingBackend::log(), (Log{"fill_rect(320,20,64,32,0x7c00)", "wide_clear(320,20,32,0x7c00)",
                                          "fill_rect(256,20,64,32,0x7c00)"}));
  // TearDown does not set these two, so the test puts them back itself.
  gpu_set_widescreen_settings({});
  g_gpu.ws_fb_n = 0;
}
