// DMA registers, DICR and its interrupt edge, immediate, block and OTC transfers.
#include "tests/dma/dma_fixture.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"

TEST_F(DmaTest, ResetState) {
  EXPECT_EQ(dma_read(DMA_DPCR_ADDR), 0x07654321u);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), 0u);
  for (int ch = 0; ch < 7; ++ch) {
    EXPECT_EQ(dma_read(DMA_MADR(ch)), 0u);
    EXPECT_EQ(dma_read(DMA_CHCR(ch)), 0u);
  }
  // 0xFFFFFFFF means that nothing is scheduled. The second query passes every interrupt bit, so
  // the mask is not what hides an event.
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(DmaTest, RegistersReadBackAndUndecodedAddressesAreOpenBus) {
  dma_write(DMA_MADR(3), 0x80012340);
  dma_write(DMA_BCR(3), 0x00040080);
  dma_write(DMA_CHCR(3), 0x00000002);  // no start bit: stored only
  EXPECT_EQ(dma_read(DMA_MADR(3)), 0x00012340u) << "MADR keeps only its 24 address bits";
  EXPECT_EQ(dma_read(DMA_BCR(3)), 0x00040080u);
  EXPECT_EQ(dma_read(DMA_CHCR(3)), 0x00000002u);
  EXPECT_EQ(dma_read(0xBF8010B0), 0x00012340u);  // the KSEG1 form decodes the same
  // Narrow writes keep the mask: the top byte lane of MADR stays 0, BCR takes all 32 bits.
  static const struct {
    uint32_t address, value, mask, madr;
  } kMadrWrites[] = {
      {DMA_MADR(3), 0xFF000000u, 0xFF000000u, 0x00012340u},
      {DMA_MADR(3), 0x00AB0000u, 0x00FF0000u, 0x00AB2340u},
      {DMA_MADR(3), 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu},
  };
  // The rows run in order on the same register. The first changes nothing, the second merges 0xAB
  // into the 0x00012340 left there, and the third replaces all 24 bits, so reordering them changes
  // the expected values.
  for (const auto &w : kMadrWrites) {
    dma_write_masked(w.address, w.value, w.mask);
    EXPECT_EQ(dma_read(DMA_MADR(3)), w.madr) << std::hex << w.value << "/" << w.mask;
  }
  dma_write(DMA_BCR(3), 0xFFFFFFFFu);
  EXPECT_EQ(dma_read(DMA_BCR(3)), 0xFFFFFFFFu);

  // Open-bus accesses are checked as differences from these counts, so earlier accesses do not
  // matter.
  uint64_t reads = mmio_counts().openbus_reads, writes = mmio_counts().openbus_writes;
  dma_write(DMA_MADR(3) + 0xC, 0x12345678);  // the fourth word ignores writes, decoded
  EXPECT_EQ(dma_read(DMA_MADR(3) + 0xC), 0u);
  EXPECT_EQ(mmio_counts().openbus_reads, reads);
  EXPECT_EQ(mmio_counts().openbus_writes, writes);
  // The first two addresses lie after DICR at 0x1F8010F4, and the last two are not on a word
  // boundary. Each must read 0 and count once.
  for (uint32_t a : {0x1F8010F8u, 0x1F8010FCu, 0x1F801082u, 0x1F8010F5u}) EXPECT_EQ(dma_read(a), 0u) << std::hex << a;
  EXPECT_EQ(mmio_counts().openbus_reads, reads + 4);
  dma_write(0x1F8010F8, 1);
  dma_write(0x1F801081, 1);
  EXPECT_EQ(mmio_counts().openbus_writes, writes + 2);
}

TEST_F(DmaTest, DicrReadComputesBit31) {
  dma_write(DMA_DICR_ADDR, 0x0000807F);  // force bit and the plain low bits
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), 0x8000807Fu);
  EXPECT_EQ(i_stat & IRQ_DMA_BIT, IRQ_DMA_BIT) << "setting the force bit is a rising edge";
  // Dropping the force bit lowers bit 31 again, which leaves the signal low for the next part.
  dma_write(DMA_DICR_ADDR, 0);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), 0u);

  // A flag keeps bit 31 up while the master is on, even after its enable is cleared.
  enable_channel(6);
  enable_irq(6);
  start(6, 0x80001000, 1, CHCR_OTC);
  // For channel 6 the enable is bit 16 + 6 = 22 and the flag is bit 24 + 6 = 30.
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), 0x80000000u | DICR_MASTER_BIT | (1u << 22) | (1u << 30));
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), 0x80000000u | DICR_MASTER_BIT | (1u << 30));
}

TEST_F(DmaTest, DicrFlagsAreAcknowledgedByWritingOne) {
  enable_channel(6);
  enable_channel(5);
  // A DICR write replaces all the enables, so both channels must be enabled in one write. Each
  // transfer below completes inside its CHCR write, which leaves both flags up.
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << 22) | (1u << 21));
  start(6, 0x80001000, 1, CHCR_OTC);
  start(5, 0x80002000, 1, CHCR_IMMEDIATE_FROM_RAM);
  uint32_t flags = (1u << 30) | (1u << 29);
  ASSERT_EQ(dma_read(DMA_DICR_ADDR) & 0x7F000000, flags);
  // Zero leaves a flag, bit 31 of the value does nothing, a 1 clears exactly that flag.
  dma_write(DMA_DICR_ADDR, 0x80000000u | DICR_MASTER_BIT | (1u << 22) | (1u << 21));
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x7F000000, flags);
  // Bit 29 is channel 5's flag. Channel 6's flag stays, and it is enough to keep bit 31 up.
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << 22) | (1u << 21) | (1u << 29));
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x7F000000, 1u << 30);
  EXPECT_TRUE(dma_read(DMA_DICR_ADDR) & 0x80000000u);
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << 30));
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), DICR_MASTER_BIT);
}

TEST_F(DmaTest, InterruptIsRaisedOnRisingEdgesOnly) {
  enable_channel(6);
  enable_irq(6);
  start(6, 0x80001000, 1, CHCR_OTC);
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);
  i_stat = 0;
  start(6, 0x80001000, 1, CHCR_OTC);  // the flag is still up: no new request
  EXPECT_EQ(i_stat, 0u);

  // Master off then on again while the flag is pending: the signal rises at that write.
  dma_write(DMA_DICR_ADDR, 1u << 22);
  EXPECT_FALSE(dma_read(DMA_DICR_ADDR) & 0x80000000u);
  EXPECT_EQ(i_stat, 0u);
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << 22));
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);

  // Without the channel's enable a completion sets no flag and raises nothing.
  dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << 30));
  i_stat = 0;
  start(6, 0x80001000, 1, CHCR_OTC);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR), DICR_MASTER_BIT);
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(DmaTest, OtcWritesTheChainDownwards) {
  enable_channel(6);
  enable_irq(6);
  // Four words run from 0x1010 down to 0x1010 - 4 * 3 = 0x1004. Each holds the address of the word
  // below it, and the last holds the end marker 0xFFFFFF.
  start(6, 0x80001010, 4, CHCR_OTC);
  EXPECT_EQ(get(0x1010), 0x00100Cu);
  EXPECT_EQ(get(0x100C), 0x001008u);
  EXPECT_EQ(get(0x1008), 0x001004u);
  EXPECT_EQ(get(0x1004), 0x00FFFFFFu);
  EXPECT_EQ(get(0x1000), 0u);
  EXPECT_FALSE(busy(6));
  // Bits 24 and 28 are gone, while bit 1, the downward step, stays set.
  EXPECT_EQ(dma_read(DMA_CHCR(6)), 0x00000002u) << "start and trigger bits are cleared";
  EXPECT_EQ(dma_read(DMA_MADR(6)), 0x00001010u) << "OTC leaves MADR alone";
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);

  start(6, 0x80002000, 1, CHCR_OTC);
  EXPECT_EQ(get(0x2000), 0x00FFFFFFu);
  EXPECT_EQ(get(0x1FFC), 0u);
}

// Each table as the bus writes it word by word, whether the one-pass write takes it (plain
// pages, no wrap) or not (the watched low pages, a wrap past address 0, a store watch),
// with every link counted as a store and the words around it left alone.
TEST_F(DmaTest, OtcTablesMatchTheWordByWordChain) {
  static const struct {
    const char *name;
    uint32_t madr, bcr;
    bool watch;
  } kCases[] = {
      {"plain pages", 0x80100FF0, 0x400, false},  {"one word", 0x80123450, 1, false},
      {"top of RAM", 0x801FFFFC, 16, false},       {"bcr 0 is 65536", 0x80180000, 0, false},
      {"watched low pages", 0x80000810, 8, false}, {"wraps past 0", 0x80000008, 4, false},
      {"store watch armed", 0x80100FF0, 0x400, true},
  };
  enable_channel(6);
  const uint32_t mask = memory_get_ram_bytes() - 1;
  for (const auto &c : kCases) {
    // The fill is written straight to RAM and so is not counted as guest stores. It also makes a
    // stray write next to the table visible.
    std::memset(memory_get_ram_ptr(), 0xA5, memory_get_ram_bytes());
    // A BCR of 0 gives 0x10000 words, 256 KiB, so that table runs from 0x180000 down to 0x140004.
    const uint32_t words = c.bcr ? c.bcr : 0x10000;
    const uint64_t stores = g_guest_store_count;
    // The watch is armed for the transfer alone and dropped before the checks, so that it does not
    // carry over into another case.
    memory_set_store_watch(c.watch);
    start(6, c.madr, c.bcr, CHCR_OTC);
    memory_set_store_watch(0);
    EXPECT_EQ(g_guest_store_count - stores, words) << c.name << ": every link is a store";
    // The store address wraps at the RAM size, but a link keeps 24 bits. Starting at 0x8, the
    // words go to 0x8, 0x4, 0x0 and 0x1FFFFC, and the link at 0x0 reads 0xFFFFFC, not 0x1FFFFC.
    uint32_t a = c.madr & mask;
    for (uint32_t i = 0; i < words; i++, a = (a - 4) & mask)
      ASSERT_EQ(get(0x80000000 | a), i + 1 < words ? (a - 4) & 0xFFFFFF : 0x00FFFFFFu) << c.name << " word " << i;
    EXPECT_EQ(get(0x80000000 | a), 0xA5A5A5A5u) << c.name << ": below the table";
    // The loop has left a one word below the table. Both neighbours wrap as well: for the table at
    // the top of RAM, the word above it is at address 0.
    EXPECT_EQ(get(0x80000000 | ((c.madr + 4) & mask)), 0xA5A5A5A5u) << c.name << ": above the table";
  }
}

// A table laid over pages whose stores the code tracking must see reaches their store
// hooks with its links, not only with its end marker: each table starts in the page below
// the one observed, where the marker lands, and the observed page holds only links.
TEST_F(DmaTest, OtcOverWatchedPagesFeedsTheirStoreHooks) {
  static const struct {
    const char *name;
    uint32_t madr, bcr;
    bool text_image;  // the table's pages hold registered game text
  } kCases[] = {
      {"kernel page", 0x80001010, 8, false},
      {"game text", 0x80101010, 0x10, true},
  };
  enable_channel(6);
  for (const auto &c : kCases) {
    std::memset(memory_get_ram_ptr(), 0xA5, memory_get_ram_bytes());
    dirty_ram_reset_for_boot();
    const uint32_t top = c.madr & 0x1FFFFF, page = top >> 12, page_start = top & ~0xFFFu;
    // For the kernel page, 8 words from 0x1010 end at 0xFF4. The five at 0x1010 to 0x1000 are
    // links in page 1, and the marker falls into page 0. Without this, the marker's store alone
    // could set the bit being tested.
    ASSERT_LT(top - 4 * (c.bcr - 1), page_start) << c.name << ": the end marker lies below the page";
    if (c.text_image) {
      uint8_t *image = new uint8_t[0x2000];
      // The image is a copy of what RAM holds now, covering the observed page and the one below.
      // The text therefore counts as unmodified until the transfer writes over it.
      std::memcpy(image, memory_get_ram_ptr() + page_start - 0x1000, 0x2000);
      dirty_ram_register_text_image(page_start - 0x1000, image, 0x2000);
      ASSERT_TRUE(dirty_ram_text_native_ok(page_start)) << c.name << ": text as loaded";
    } else {
      // One bitmap word covers 32 pages, so page 1 is bit 1 of word 0 and page 0x101 is bit 1 of
      // word 8. The bit must be clear beforehand, or the check after the transfer would prove
      // nothing.
      ASSERT_FALSE(dirty_ram_get_bitmap_word(page >> 5) >> (page & 31) & 1) << c.name;
    }
    start(6, c.madr, c.bcr, CHCR_OTC);
    if (c.text_image) {
      EXPECT_TRUE(dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31) & 1) << c.name;
      EXPECT_FALSE(dirty_ram_text_native_ok(page_start)) << c.name << ": the links replaced the text";
    } else {
      EXPECT_TRUE(dirty_ram_get_bitmap_word(page >> 5) >> (page & 31) & 1) << c.name << ": the page is dirty";
    }
  }
}

// One transfer from 0x80010000 with the MADR and the completion time it must give.
struct BlockCase {
  const char *name;
  int ch;
  uint32_t bcr, chcr;
  // A downward transfer is written as an advance modulo 2 MiB: 0x7FFFE words give 0x10000 +
  // 0x1FFFF8 = 0x20FFF8, masked to 0xFFF8, which is two words below the start.
  uint32_t words_moved;   // MADR advance / 4
  uint32_t done_after;    // cycles after the write; 0 = inside the write
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

class DmaBlockTest : public DmaTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DmaBlockTest, CompletesAtItsCycle) {
  const BlockCase &c = GetParam();
  enable_channel(c.ch);
  enable_irq(c.ch);
  i_mask = IRQ_DMA_BIT;
  start(c.ch, 0x80010000, c.bcr, c.chcr);
  uint32_t madr = c.words_moved ? (0x10000 + 4 * c.words_moved) & 0x1FFFFC : 0x00010000;
  // MADR is already final before any cycle has run. The words move inside the CHCR write, and just
  // the completion, with its busy bit and interrupt, is delayed.
  EXPECT_EQ(dma_read(DMA_MADR(c.ch)), madr) << "MADR ends after the last word moved";
  if (c.done_after == 0) {
    EXPECT_FALSE(busy(c.ch));
    EXPECT_EQ(i_stat, IRQ_DMA_BIT);
    return;
  }
  EXPECT_EQ(dma_cycles_to_internal_event(), c.done_after);
  EXPECT_EQ(dma_cycles_to_irq(i_mask), c.done_after);
  // With the DMA bit masked out, the same pending transfer is not reported.
  EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(i_mask), c.done_after);
  // Stopping one cycle short and then running one more pins the completion to its exact cycle.
  run(c.done_after - 1);
  EXPECT_TRUE(busy(c.ch));
  EXPECT_EQ(i_stat, 0u);
  run(1);
  EXPECT_FALSE(busy(c.ch));
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);
  // After the shift, bit 31 is 0x80 and the channel's flag is 1 << ch, so channel 4 gives 0x90.
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) >> 24, 0x80u | (1u << c.ch));
}

// The SPU channel costs 48 cycles a word (16 * 48 = 768), the GPU channel one, and channel 5 ends
// inside the write. BCR 0x00000010 is zero blocks in block mode, so nothing moves, but 16 words in
// immediate mode.
INSTANTIATE_TEST_SUITE_P(
    Transfers, DmaBlockTest,
    ::testing::Values(BlockCase{"Spu16Words", 4, 0x00010010, CHCR_BLOCK_FROM_RAM, 16, 768},
                      BlockCase{"SpuToRam", 4, 0x00020004, CHCR_BLOCK_TO_RAM, 8, 384},
                      BlockCase{"Gpu256Words", 2, 0x00010100, CHCR_BLOCK_FROM_RAM, 256, 256},
                      BlockCase{"GpuBlockZeroHighHalfMovesNothing", 2, 0x00000010, CHCR_BLOCK_FROM_RAM, 0, 0},
                      BlockCase{"GpuImmediate16Words", 2, 0x00000010, CHCR_IMMEDIATE_FROM_RAM, 16, 16},
                      BlockCase{"GpuReadBlock", 2, 0x00020002, CHCR_BLOCK_TO_RAM, 4, 4},
                      BlockCase{"GpuReadNotBlockMovesNothing", 2, 0x00000008, 0x01000000, 0, 0},
                      BlockCase{"PioImmediate", 5, 0x00000020, CHCR_IMMEDIATE_FROM_RAM, 32, 0},
                      BlockCase{"Decrementing", 4, 0x00000002, 0x01000003, 0x7FFFE, 96}),
    [](const ::testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

TEST_F(DmaTest, RenderPassCompletesDelayedTransfersInsideTheWrite) {
  // Outside a render pass these two transfers would take 768 and 256 cycles. Here both must be
  // over when the CHCR write returns.
  timing_set_render_pass_active(1);
  enable_channel(4);
  enable_channel(2);
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  start(2, 0x80010000, 0x00010100, CHCR_BLOCK_FROM_RAM);
  EXPECT_FALSE(busy(4));
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  // EXPECT checks do not leave the test when they fail, so this line is reached and the render
  // pass does not stay active.
  timing_set_render_pass_active(0);
}

TEST_F(DmaTest, PioToRamStoresZeros) {
  enable_channel(5);
  // The words start out nonzero so that the zeros can come only from the transfer.
  put(0x3000, 0xAAAAAAAA);
  put(0x3004, 0xBBBBBBBB);
  start(5, 0x80003000, 2, 0x01000000);
  EXPECT_EQ(get(0x3000), 0u);
  EXPECT_EQ(get(0x3004), 0u);
}

TEST_F(DmaTest, DeliverableIrqNeedsMasterAndChannelEnable) {
  enable_channel(4);
  i_mask = IRQ_DMA_BIT;
  start(4, 0x80010000, 0x00010001, CHCR_BLOCK_FROM_RAM);
  // One word takes 48 cycles. This query looks at the pending completion and the given mask alone,
  // while the deliverable one also needs DICR to let the interrupt through.
  EXPECT_EQ(dma_cycles_to_irq(i_mask), 48u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(i_mask), 0xFFFFFFFFu);
  // Bit 20 is channel 4's enable without the master bit, which is not enough.
  dma_write(DMA_DICR_ADDR, 1u << 20);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(i_mask), 0xFFFFFFFFu);
  enable_irq(4);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(i_mask), 48u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0), 0xFFFFFFFFu);
}

TEST_F(DmaTest, DisabledChannelWaitsForANewStart) {
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  // The start bit stays set and reads as busy, although nothing is scheduled.
  EXPECT_TRUE(busy(4));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  enable_channel(4);  // enabling alone starts nothing
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  EXPECT_EQ(dma_read(DMA_MADR(4)), 0x00010000u);
  // Writing the same start value again counts as a new start, because the first one never began a
  // transfer.
  dma_write(DMA_CHCR(4), CHCR_BLOCK_FROM_RAM);
  EXPECT_EQ(dma_cycles_to_internal_event(), 768u);
}

TEST_F(DmaTest, PartialWritesNeitherStartNorCancel) {
  enable_channel(4);
  enable_irq(4);
  dma_write(DMA_MADR(4), 0x80010000);
  dma_write(DMA_BCR(4), 0x00010010);
  dma_write_masked(DMA_CHCR(4), CHCR_BLOCK_FROM_RAM | (1u << 28), 0xFF);  // low byte only
  EXPECT_EQ(dma_read(DMA_CHCR(4)), 0x01u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  // Neither masked write covers bits 8 to 15, where the block mode bit lies. The length does not
  // depend on it: BCR 0x00010010 is one block of 16 words or a plain count of 16, and both take
  // 768 cycles.
  dma_write_masked(DMA_CHCR(4), CHCR_BLOCK_FROM_RAM, 0xFF000000);  // the start byte starts it
  EXPECT_EQ(dma_cycles_to_internal_event(), 768u);
  // This clears the stored direction bit in mid-transfer, yet the completion still comes at cycle
  // 768.
  dma_write_masked(DMA_CHCR(4), 0, 0xFF);  // a byte write cannot cancel
  run(768);
  EXPECT_FALSE(busy(4));
  EXPECT_EQ(i_stat, IRQ_DMA_BIT);
}

TEST_F(DmaTest, CancelledTransferSetsNoFlag) {
  enable_channel(4);
  enable_irq(4);
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  run(100);
  dma_write(DMA_CHCR(4), CHCR_BLOCK_FROM_RAM & ~(1u << 24));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  // 668 cycles were left at the cancel, so 1000 more would bring out a completion that had merely
  // been hidden.
  run(1000);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0xFF000000, 0u);
  EXPECT_EQ(i_stat, 0u);
}

TEST_F(DmaTest, OversizedBlockTransferStopsTheProgram) {
  enable_channel(4);
  dma_write(DMA_MADR(4), 0x80010000);
  dma_write(DMA_BCR(4), 0x00108001);  // 0x8001 blocks of 16 words: beyond 0x80000 words
  // The exit happens in a child process, so this CHCR write never takes effect here and channel 4
  // is still idle for the next start. The message is matched as a regular expression, hence the
  // escaped parentheses.
  EXPECT_EXIT(dma_write(DMA_CHCR(4), CHCR_BLOCK_FROM_RAM), testing::ExitedWithCode(1),
              "DMA ch4 insane transfer length 0x80010 words \\(MADR=0x00010000 BCR=0x00108001 CHCR=0x01000201\\)");
  // The same word count in immediate mode is not checked.
  dma_write(DMA_BCR(4), 0x00000000);
  dma_write(DMA_CHCR(4), CHCR_IMMEDIATE_FROM_RAM);
  // A count of 0 means 0x10000 words, at 48 cycles each.
  EXPECT_EQ(dma_cycles_to_internal_event(), 0x10000u * 48);
}

TEST_F(DmaTest, ExecutionContextIsIdleOutsideTransfers) {
  enable_channel(4);
  g_debug_last_store_pc = 0x80012344;
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  // Channel -1 and depth 0 mean that no transfer is executing, even while the completion is still
  // pending. The initiator PC is the last store PC seen at the start, and it stays readable
  // afterwards.
  EXPECT_EQ(g_dma_exec_depth, 0);
  EXPECT_EQ(memory_dma_context().ch, -1);
  EXPECT_EQ(memory_dma_context().initiator_pc, 0x80012344u);
  run(768);
  EXPECT_EQ(g_dma_exec_depth, 0);
  EXPECT_EQ(memory_dma_context().ch, -1);
}

TEST_F(DmaTest, TraceRecordsStartsCompletionsAndDicrWritesAndWraps) {
  enable_channel(6);
  enable_irq(6);
  start(6, 0x80001000, 2, CHCR_OTC);
  const DmaTraceEntry *ring = nullptr;
  uint64_t seq = dma_debug_get_trace(&ring);
  // enable_irq writes DICR and leaves the 'W', and the OTC start leaves 'S' and 'C' because it
  // completes inside the write. Enabling the channel adds no entry.
  ASSERT_EQ(seq, 3u);  // 'W', 'S', 'C'
  EXPECT_EQ(ring[0].kind, (uint32_t)'W');
  EXPECT_EQ(ring[0].channel, -1);
  EXPECT_EQ(ring[0].address, DMA_DICR_ADDR);
  EXPECT_EQ(ring[1].kind, (uint32_t)'S');
  EXPECT_EQ(ring[1].words, 2u);
  EXPECT_EQ(ring[2].kind, (uint32_t)'C');
  EXPECT_EQ(ring[2].istat_before, 0u);
  EXPECT_EQ(ring[2].istat_after, IRQ_DMA_BIT);
  EXPECT_EQ(ring[2].dicr_after >> 31, 1u);

  for (uint32_t i = 0; i < DMA_TRACE_ENTRIES; ++i) dma_write(DMA_DICR_ADDR, 0);
  seq = dma_debug_get_trace(&ring);
  // An entry sits in slot seq modulo the ring size. After a full ring of further writes, the
  // newest one has wrapped into slot 2, and slot 3 still holds the oldest survivor, number 3.
  EXPECT_EQ(seq, DMA_TRACE_ENTRIES + 3);
  EXPECT_EQ(ring[2].seq, DMA_TRACE_ENTRIES + 2);
  EXPECT_EQ(ring[3].seq, 3u);
  dma_debug_clear_trace();
  EXPECT_EQ(dma_debug_get_trace(&ring), 0u);
}

TEST_F(DmaTest, StateViewShowsPendingWork) {
  enable_channel(4);
  start(4, 0x80010000, 0x00010010, CHCR_BLOCK_FROM_RAM);
  run(100);
  DmaStateView view;
  dma_debug_get_state(&view);
  EXPECT_EQ(view.dpcr, dma_get_dpcr());
  EXPECT_EQ(view.channels[4].busy, 1u);
  // The full 16 words stay pending until completion. Just the cycles count down: 768 - 100 = 668.
  EXPECT_EQ(view.channels[4].pending_words, 16u);
  EXPECT_EQ(view.channels[4].pending_cycles, 668u);
  EXPECT_EQ(view.channels[2].busy, 0u);
}
