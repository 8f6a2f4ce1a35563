// The guest access policy of render passes as tables: which device-register reads are
// refused, where each store goes (RAM and scratchpad written, checkpointed registers
// forwarded, the rest dropped by class), and how VRAM writes outside the pass rectangle
// are journaled, widened or refused; the journal's rollback; the stereo freshness rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/render_passes/render_pass_policy.h"
#include "runtime/render_passes/render_pass.h"

namespace {

// Runs the pass policy functions over tables of addresses, stores and rectangles and compares
// their results with fixed outcomes. The store table uses a small RAM, a scratchpad and a fake
// device writer that logs addresses here, so each row shows whether a store was forwarded or
// dropped. The VRAM test keeps one journal through all its steps: the policy call picks a
// rectangle, the add call saves it, and rollback restores it, so the order of those steps matters.
// The last tests cover the age limit of a stereo pair and calls made outside a pass.
std::vector<uint32_t> g_forwarded;  // addresses the device writer received
// Keeps the address alone, so the tests prove that a store was forwarded but not which value or
// width arrived.
void writer(uint32_t address, uint32_t, uint32_t) { g_forwarded.push_back(address); }

}  // namespace

// The rows probe the edges of each window: 0x1F80105E is still refused while 0x1F801060, the next
// register, is readable again.
TEST(PassPolicy, DeviceReadsOfUncheckpointedDevicesAreRefused) {
  const struct {
    uint32_t address;
    int refused;
  } cases[] = {
      {0x1F801040, 1}, {0x1F80105E, 1}, {0x1F801060, 0},  // pads and serial port; RAM size after
      {0x1F801800, 1}, {0x1F801803, 1}, {0x1F801804, 0},  // CD-ROM
      {0x1F801820, 1}, {0x1F801827, 1},                   // MDEC
      {0x1F801C00, 1}, {0x1F801DAE, 1}, {0x1F801FFF, 1},  // SPU
      {0x1F801810, 0}, {0x1F801814, 0},                   // GPU
      {0x1F801100, 0}, {0x1F801070, 0}, {0x1F8010A8, 0},  // timers, interrupts, DMA
  };
  for (const auto &c : cases) EXPECT_EQ(render_pass_mmio_read_refused_window(c.address), c.refused) << std::hex << c.address;
}

TEST(PassPolicy, StoresGoWhereTheCheckpointCanUndoThem) {
  std::vector<uint8_t> ram(2 << 20, 0), scratch(1024, 0);
  // The RAM size is what makes 0x00200010 wrap: 2 MiB is 0x200000, which leaves offset 0x10. The 0
  // before the writer is the isolated-cache flag, set to 1 further down.
  const RenderPassStoreContext ctx = {ram.data(), (uint32_t)ram.size(), scratch.data(), 1024, 0, writer};
  const struct {
    uint32_t address, value, width;
    // -1 means the store was carried out, either into memory or through the writer; `forwarded`
    // tells the two apart. Other values name the class that dropped it.
    int result;
    bool forwarded;
  } cases[] = {
      {0x80000010, 0x11223344, 4, -1, false},  // RAM
      {0x00200010, 0xAB, 1, -1, false},        // wraps at 2 MiB to 0x10
      {0x1F800010, 0xBEEF, 2, -1, false},      // scratchpad
      {0x1F801C00, 1, 2, RP_DROP_SPU, false},
      {0x1F801801, 1, 1, RP_DROP_CD, false},
      {0x1F801104, 1, 4, RP_DROP_TIMER, false},
      {0x1F8010C0, 1, 4, RP_DROP_DMA, false},   // channel 4 (SPU)
      {0x1F8010A8, 1, 4, -1, true},             // channel 2 control
      {0x1F8010E0, 1, 4, -1, true},             // channel 6
      {0x1F8010F4, 1, 4, -1, true},             // DMA interrupt
      {0x1F801070, 1, 4, -1, true},             // I_STAT
      {0x1F801810, 0xE1000000, 4, -1, true},    // GP0
      {0x1F801810, 0xE100, 2, RP_DROP_GPU, false},
      {0x1F801814, 0x01000000, 4, RP_DROP_GPU, false},  // GP1 command reset
      {0x1F801814, 0x10000007, 4, -1, true},            // GP1 information request
      {0x1F801814, 0x04000002, 4, -1, true},            // GP1 DMA direction
      {0x1F801814, 0x0400, 2, RP_DROP_GPU, false},
      {0x1F802041, 1, 1, RP_DROP_OTHER, false},   // expansion 2
      {0x1F000000, 1, 4, RP_DROP_OTHER, false},   // expansion 1
      {0xFFFE0130, 1, 4, RP_DROP_OTHER, false},   // cache control
  };
  for (const auto &c : cases) {
    g_forwarded.clear();
    EXPECT_EQ(render_pass_store_to(&ctx, c.address, c.value, c.width), c.result) << std::hex << c.address;
    EXPECT_EQ(!g_forwarded.empty(), c.forwarded) << std::hex << c.address;
    // For addresses in the I/O range the classifier must agree with the store itself. It needs
    // value and width as well as the address: a word to 0x1F801814 is dropped with 0x01000000 but
    // forwarded with 0x10000007.
    if (c.address >= 0x1F801000 && c.address < 0x1F804000) {
      EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.width), c.result) << std::hex << c.address;
    }
  }
  // Depends on the order of the first two rows. The word 0x11223344 lies in RAM as 44 33 22 11,
  // then the wrapped byte replaces the 44 and leaves the 33.
  EXPECT_EQ(ram[0x10], 0xAB) << "the wrapped byte over the word's low byte";
  EXPECT_EQ(ram[0x11], 0x33);
  EXPECT_EQ(scratch[0x10], 0xEF);
  EXPECT_EQ(scratch[0x11], 0xBE);
  const RenderPassStoreContext isolated = {ram.data(), (uint32_t)ram.size(), scratch.data(), 1024, 1, writer};
  EXPECT_EQ(render_pass_store_to(&isolated, 0x80000020, 0xFF, 1), -1);
  // No row above touches 0x20, so a zero here proves that the store left RAM alone although its
  // result was -1.
  EXPECT_EQ(ram[0x20], 0) << "an isolated-cache store belongs to the cache";
}

TEST(PassPolicy, VramWritesOutsideThePassAreJournaledThenRefused) {
  RenderPassJournal j = {};
  int x, y, w, h;
  // The policy rewrites the rectangle through its pointers, clipping or widening it, so the lambda
  // first copies its arguments into x, y, w and h, where the checks can read the outcome.
  auto policy = [&](int ax, int ay, int aw, int ah, int allowed = 1) {
    x = ax, y = ay, w = aw, h = ah;
    return render_pass_vram_policy(&j, 0, 0, 320, 240, 1024, 512, allowed, &x, &y, &w, &h);
  };
  EXPECT_EQ(policy(10, 10, 100, 100), RP_VRAM_ALLOW) << "inside";
  EXPECT_EQ(policy(0, 0, 0, 5), RP_VRAM_ALLOW) << "empty";
  // Columns 1020 to 1029 are asked for and the VRAM ends at 1023, which leaves a width of 4.
  EXPECT_EQ(policy(1020, 0, 10, 10), RP_VRAM_JOURNAL) << "outside";
  EXPECT_EQ(w, 4) << "clipped to the VRAM";
  EXPECT_EQ(policy(-5, -5, 10, 10), RP_VRAM_ALLOW) << "clipped into the pass";
  EXPECT_EQ(policy(300, 200, 40, 40), RP_VRAM_JOURNAL) << "straddling the edge, as a whole";
  EXPECT_EQ(policy(300, 200, 40, 40, 0), RP_VRAM_REFUSE) << "no journal";

  std::vector<uint16_t> vram(1024 * 512);
  // The values repeat only after 65536 pixels, which is 64 rows, so a rectangle restored a few
  // rows or columns off would show in the final comparison.
  for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)i;
  const std::vector<uint16_t> before = vram;
  ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 400, 300, 8, 4), 0);
  EXPECT_EQ(policy(401, 301, 2, 2), RP_VRAM_ALLOW) << "already saved";
  // Adds 62 single pixels, which brings the journal to 63 entries and leaves one slot. The add
  // call returns the index of the new entry.
  for (int i = 1; i < 63; i++) ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 500 + i, 400, 1, 1), i);
  EXPECT_EQ(policy(700, 300, 8, 8), RP_VRAM_JOURNAL);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 1024) << "the 64th entry saves the whole VRAM";
  EXPECT_EQ(h, 512);
  // Saves the rectangle as the policy widened it, not the 8 by 8 one asked for. Only then can
  // later writes anywhere be allowed although no slot is left.
  ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), 63);
  EXPECT_EQ(policy(900, 300, 8, 8), RP_VRAM_ALLOW) << "inside the whole-VRAM entry";
  EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 1, 1), -1) << "full";
  // Clears 16 bytes, or 8 pixels, in each of four rows: exactly the rectangle of entry 0. The
  // pixel changed next belongs to entry 1.
  for (int r = 300; r < 304; r++) std::memset(&vram[(size_t)r * 1024 + 400], 0, 16);
  vram[400 * 1024 + 501] = 7;
  render_pass_journal_rollback(&j, vram.data(), 1024);
  EXPECT_EQ(j.count, 0);
  EXPECT_TRUE(vram == before) << "every journaled rectangle written back";
  RenderPassJournal full = {};
  // The count alone marks this journal as full. Its entries are empty, so none covers the
  // rectangle and the policy has to refuse.
  full.count = RP_JOURNAL_ENTRIES;
  x = 700, y = 300, w = 8, h = 8;
  EXPECT_EQ(render_pass_vram_policy(&full, 0, 0, 320, 240, 1024, 512, 1, &x, &y, &w, &h), RP_VRAM_REFUSE);
  render_pass_journal_free(&j);
  EXPECT_EQ(j.capacity[0], 0u);
}

TEST(PassPolicy, AStereoPairIsFreshFor24VBlanks) {
  EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000, 100), 1);
  // The age is 3400 - 1000 = 2400 cycles, which at 100 cycles per VBlank is exactly 24 and still
  // fresh.
  EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 3400, 100), 1);
  EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 3500, 100), 0) << "25 VBlanks old";
  EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 999, 100), 0) << "from the future (a state load)";
}

TEST(PassPolicy, OutsideAPassNoStereoOrSpanRuns) {
  render_pass_reset_session();
  EXPECT_EQ(psx_mod_run_guest_span(nullptr, 0, 4), 0);
  EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
  EXPECT_EQ(psx_mod_render_stereo_status(), 1) << "no GL side";
  // Each row breaks one rule: a first field of 15 instead of 16, a second field of 0 or 9, columns
  // 1000 + 25 = 1025 beyond the VRAM width of 1024, and a width of zero.
  const RenderPassArgs bad[] = {{15, 1, 0, 0, 8, 8}, {16, 0, 0, 0, 8, 8}, {16, 9, 0, 0, 8, 8}, {16, 1, 1000, 0, 25, 8},
                                {16, 1, 0, 0, 0, 8}};
  CPUState cpu{};
  for (const RenderPassArgs &a : bad) EXPECT_EQ(psx_mod_render_stereo(&cpu, &a, nullptr, nullptr), 0);
  RenderStereoStats so;
  render_stereo_get_stats(&so);
  // One refusal for each row of `bad`; the span, view offset and status calls above add none.
  EXPECT_EQ(so.refused, 5u);
  EXPECT_STREQ(so.last_failure, "arguments");
  uint8_t dst[4];
  EXPECT_EQ(psx_mod_render_capture_rgba(&cpu, &bad[0], nullptr, nullptr, dst, 3), 0);
  EXPECT_EQ(render_pass_watchdog_cycles(), 8000000u);
}
