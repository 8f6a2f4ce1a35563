// The MDEC behind its DMA channels: output paced at 14 cycles a word of readiness, input
// taken in runs and held back while output is pending, decrementing input word by word,
// and a guest program of ours that decodes a frame through the real channels and copies
// it into VRAM, checked against the reference.
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "tests/core/fixtures/core_fixture.h"
#include "tests/core/fixtures/guest_loader.h"
#include "tests/dma/dma_fixture.h"
#include "tests/mdec/mdec_fixture.h"

namespace {

// Runs the decoder through DMA channels 0 (input) and 1 (output) and compares what arrives in
// memory with ref_decode. The MdecDma tests lay command words in guest RAM, start the channels
// themselves and let emulated time pass until they finish. Table commands go ahead of the decode
// commands that depend on them, and the output channel has to be running for a second decode
// command to get through. The last test leaves the channel work to a guest program, which takes
// its addresses and frame size from a job record, and then checks VRAM.
class MdecDma : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    enable_channel(0);
    enable_channel(1);
  }
  static void put_words(uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); ++i) put(address + 4 * (uint32_t)i, words[i]);
  }
  // The mask reduces an address to its offset in the 2 MB of RAM, so 0x80020000 and 0x20000 name
  // the same bytes.
  static std::vector<uint8_t> ram_bytes(uint32_t address, uint32_t n) {
    const uint8_t *p = memory_get_ram_ptr() + (address & 0x1FFFFF);
    return std::vector<uint8_t>(p, p + n);
  }
};

TEST_F(MdecDma, OutputMovesOneWordPer14CyclesOfReadiness) {
  const RefTables t = ref_standard_tables();
  start(1, 0x80020000, 0x00010020, CHCR_BLOCK_TO_RAM);  // 32 words: two monochrome blocks
  // The channel is started long before there is output, so a model that counted these idle cycles
  // would finish too early below.
  run(1000);
  EXPECT_TRUE(busy(1)) << "no output yet: no cycles count";
  MdecTest::load_tables(t);
  std::vector<uint16_t> stream;
  ref_append_block(&stream, {3, 40, {{0, 12}, {2, -7}, {9, 100}}, true});
  ref_append_block(&stream, {5, -90, {{1, 30}}, true});
  MdecTest::send(ref_decode_command(stream, 1, false, false));
  const uint64_t ready_at = psx_cycle_count;
  // 32 words at 14 cycles each make 448, counted from the moment the decoded output was available,
  // not from the channel's start.
  EXPECT_EQ(run_until_done(1), ready_at + 448);
  EXPECT_EQ(ram_bytes(0x20000, 128), ref_decode(stream, t, 1, false, false).out);
  EXPECT_EQ(mdec_dma_read_ready(), 0);
}

TEST_F(MdecDma, InputRunsFeedCommandsAndWaitForTheOutput) {
  const RefTables t = ref_standard_tables();
  const std::vector<uint16_t> a = ref_random_stream(41, 6), b = ref_random_stream(42, 6);
  // Six blocks make one macroblock, which at 15 bits is 16 * 16 * 2 = 512 bytes, or 128 words of
  // output per stream.
  std::vector<uint32_t> words = ref_quant_command(t, true);
  for (const auto &part : {ref_scale_command(t), ref_decode_command(a, 3, false, false),
                           ref_decode_command(b, 3, false, false)})
    words.insert(words.end(), part.begin(), part.end());
  put_words(0x80030000, words);
  start(0, 0x80030000, 0x00010000 | (uint32_t)words.size(), CHCR_BLOCK_FROM_RAM);
  // Started before waiting on channel 0: the second decode command is held back until the first
  // output drains, so the input could not finish without this channel.
  start(1, 0x80040000, 0x00010100, CHCR_BLOCK_TO_RAM);  // 256 words: both macroblocks
  const uint64_t in_done = run_until_done(0);
  // The second command waits until the first macroblock's 128 words have gone out.
  EXPECT_GE(in_done, 128u * 14);
  run_until_done(1);
  std::vector<uint8_t> want = ref_decode(a, t, 3, false, false).out, second = ref_decode(b, t, 3, false, false).out;
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(ram_bytes(0x40000, 1024), want);
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  EXPECT_EQ(s.dma_in_words, words.size()) << "counted when the input transfer ended";
  // The address register ends just past the last word, and reads back without the 0x80000000
  // segment bits.
  EXPECT_EQ(dma_read(DMA_MADR(0)), 0x30000u + 4 * (uint32_t)words.size());
}

TEST_F(MdecDma, DecrementingInputGoesWordByWord) {
  const RefTables t = ref_standard_tables();
  const std::vector<uint16_t> stream = ref_random_stream(43, 6);
  std::vector<uint32_t> words = ref_quant_command(t, true);
  for (const auto &part : {ref_scale_command(t), ref_decode_command(stream, 2, true, false)})
    words.insert(words.end(), part.begin(), part.end());
  const uint32_t top = 0x80050000;
  // The first command word sits at the highest address, matching the order in which a decrementing
  // transfer reads.
  for (size_t i = 0; i < words.size(); ++i) put(top - 4 * (uint32_t)i, words[i]);
  // The added 2 is the CHCR bit that makes the address step backwards.
  start(0, top, 0x00010000 | (uint32_t)words.size(), CHCR_BLOCK_FROM_RAM | 2);
  // 0xC0 is 192 words, or 768 bytes: one macroblock of 256 pixels at three bytes each. The output
  // address still counts upwards.
  start(1, 0x80060000, 0x000100C0, CHCR_BLOCK_TO_RAM);
  run_until_done(0);
  run_until_done(1);
  EXPECT_EQ(ram_bytes(0x60000, 768), ref_decode(stream, t, 2, true, false).out);
}

// ---- the guest frame ------------------------------------------------------------------------

// The job record the guest program reads at 0x180000 (see guest/tests/mdec_frame.c).
struct GuestJob {
  // The record is copied to and from RAM as raw bytes, so the order and 32-bit size of the fields
  // must match what the guest program expects.
  uint32_t quant_address, quant_words, scale_address, scale_words, frame_address, frame_words, out_address;
  uint32_t columns, rows, depth24, vram_x, vram_y;
  // Filled in by the guest program. The test sets these to zero beforehand, so a done of 1 must
  // come from the run itself.
  uint32_t status_reset, status_tables, status_frame, done;
};
constexpr uint32_t kJob = 0x180000;

class MdecGuestFrame : public CoreTest {
 protected:
  // Takes a physical offset into RAM, whereas the job record gives the same places as 0x80000000
  // addresses for the guest's use.
  static void place(uint32_t phys, const std::vector<uint32_t> &words) {
    std::memcpy(memory_get_ram_ptr() + phys, words.data(), 4 * words.size());
  }
};

TEST_F(MdecGuestFrame, DecodedThroughTheDmaChannelsIntoVram) {
  const struct {
    bool depth24;
    uint32_t columns, rows, vram_x, vram_y, status_frame;
  } frames[] = {{false, 3, 2, 640, 16, 0x9684FFFF}, {true, 2, 2, 100, 300, 0x9404FFFF}};
  const RefTables t = ref_standard_tables();
  for (const auto &f : frames) {
    SCOPED_TRACE(f.depth24 ? "24-bit" : "15-bit");
    GuestExe g = guest_load_exe(cpu, "mdec_frame");
    ASSERT_NE(g.entry, 0u);
    const uint32_t count = f.columns * f.rows;
    const std::vector<uint16_t> stream = ref_random_stream(f.depth24 ? 51 : 50, 6 * count);
    const std::vector<uint32_t> quant = ref_quant_command(t, true), scale = ref_scale_command(t);
    const std::vector<uint32_t> frame = ref_decode_command(stream, f.depth24 ? 2 : 3, false, !f.depth24);
    place(0x100000, quant);
    place(0x101000, scale);
    place(0x102000, frame);
    GuestJob job{0x80100000, (uint32_t)quant.size(), 0x80101000, (uint32_t)scale.size(), 0x80102000,
                 (uint32_t)frame.size(), 0x80140000, f.columns, f.rows, f.depth24, f.vram_x, f.vram_y, 0, 0, 0, 0};
    std::memcpy(memory_get_ram_ptr() + kJob, &job, sizeof job);

    // With the status register cleared, interrupts are disabled while the program runs.
    cpu.cop0[PSX_COP0_SR] = 0;
    ASSERT_NE(guest_run_until_break(cpu, g.entry, 50000000), 0u) << "the program did not finish";
    std::memcpy(&job, memory_get_ram_ptr() + kJob, sizeof job);
    EXPECT_EQ(job.done, 1u);
    EXPECT_EQ(job.status_reset, 0x8604FFFFu);
    EXPECT_EQ(job.status_tables, 0x9004FFFFu) << "idle, input ready with DMA in enabled";
    EXPECT_EQ(job.status_frame, f.status_frame) << "drained";

    const RefDecode want = ref_decode(stream, t, f.depth24 ? 2 : 3, false, !f.depth24);
    ASSERT_EQ(want.blocks_done, count);
    // Width is in VRAM halfwords: 16 pixels of 24 bits are 48 bytes, hence 24 halfwords, against
    // 16 for 15-bit pixels.
    const uint32_t width = f.depth24 ? 24 : 16, line_bytes = 2 * width;
    const uint16_t *vram = gpu_get_vram();
    int wrong = 0;
    for (uint32_t n = 0; n < count; ++n)
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t *p = &want.out[n * 16 * line_bytes + y * line_bytes + 2 * x];
          // Macroblocks run down each column first: with 2 rows, macroblock 3 belongs to column 1,
          // row 1, which puts the 15-bit frame's copy at (656, 32).
          const uint32_t vx = f.vram_x + (n / f.rows) * width + x, vy = f.vram_y + (n % f.rows) * 16 + y;
          // Mismatches are counted and checked once after the loops, so a bad frame gives one
          // failure instead of one per halfword.
          wrong += vram[vy * 1024 + vx] != (uint16_t)(p[0] | p[1] << 8);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(vram[(f.vram_y + 16 * f.rows) * 1024 + f.vram_x], 0) << "nothing below the frame";
  }
}

}  // namespace
