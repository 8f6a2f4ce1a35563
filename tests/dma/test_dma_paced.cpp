// Paced channels against devices that are not ready (the MDEC and CD-ROM models give no
// data here), the CD-ROM transfer history, and the host-side CD-style RAM write with its
// sector log.
#include <vector>

#include "runtime/core/device.h"
#include "tests/dma/dma_fixture.h"

TEST_F(DmaTest, MdecTransferWaitsForItsDeviceWithoutAccruingCycles) {
  enable_channel(1);
  enable_irq(1);
  // BCR 0x00020010 means 2 blocks of 0x10 words. The two queries below then answer differently on
  // purpose: the event query has nothing to schedule, while the interrupt query gives a lower
  // bound of one cycle per word.
  start(1, 0x80020000, 0x00020010, CHCR_BLOCK_TO_RAM);  // 32 words out of the MDEC
  EXPECT_TRUE(busy(1));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu) << "no output yet, nothing to schedule";
  EXPECT_EQ(dma_cycles_to_irq(IRQ_DMA_BIT), 32u) << "the earliest possible completion";
  // 5000 cycles is far more than the 32 the transfer could take. If waiting time were banked, the
  // words would all fall due at once when output appeared, so pending_cycles must still be 0.
  run(5000);
  DmaStateView view;
  dma_debug_get_state(&view);
  EXPECT_EQ(view.channels[1].busy, 1u);
  EXPECT_EQ(view.channels[1].pending_words, 32u);
  EXPECT_EQ(view.channels[1].pending_cycles, 0u) << "cycles without output do not count";
  // A second start changes nothing; clearing the start bit drops it without a flag.
  dma_write(DMA_CHCR(1), CHCR_BLOCK_TO_RAM);
  // Bit 24, the start bit, is clear in this full-width write, and that is what cancels. Channel
  // 1's interrupt is enabled, so a completion would have shown as flag bit 25 below.
  dma_write(DMA_CHCR(1), 0x00000200);
  dma_debug_get_state(&view);
  EXPECT_EQ(view.channels[1].busy, 0u);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x7F000000, 0u);
}

TEST_F(DmaTest, MdecChannelInTheWrongDirectionEndsAtItsNextStep) {
  for (int ch : {0, 1}) {
    enable_channel(ch);
    // The write also replaces the enables, leaving just bit 16 + ch. Without the acknowledgement,
    // channel 0's flag would hold bit 31 up in the second pass, and channel 1's completion would
    // make no rising edge.
    dma_write(DMA_DICR_ADDR, DICR_MASTER_BIT | (1u << (16 + ch)) | 0x7F000000);  // acknowledge earlier flags
    i_stat = 0;
    // Each channel gets the direction opposite to its own: channel 0 feeds the MDEC from RAM and
    // channel 1 drains it to RAM. The transfer still completes with an interrupt, one cycle later,
    // whatever its 16 words would have cost.
    start(ch, 0x80020000, 0x00010010, ch == 0 ? CHCR_BLOCK_TO_RAM : CHCR_BLOCK_FROM_RAM);
    EXPECT_TRUE(busy(ch));
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    run(1);
    EXPECT_FALSE(busy(ch)) << ch;
    EXPECT_EQ(i_stat, IRQ_DMA_BIT) << ch;
    EXPECT_EQ(dma_read(DMA_MADR(ch)), 0x00020000u) << "nothing moved";
  }
}

TEST_F(DmaTest, CdromToDriveDirectionJustEnds) {
  enable_channel(3);
  enable_irq(3);
  start(3, 0x80030000, 0x00000200, 0x11000001);
  // Start bit 24 and trigger bit 28 are cleared inside the write and direction bit 0 stays. Unlike
  // the MDEC case, no flag is set although the interrupt is enabled.
  EXPECT_EQ(dma_read(DMA_CHCR(3)), 0x00000001u);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(dma_read(DMA_DICR_ADDR) & 0x7F000000, 0u);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaTest, CdromTransferSizedBySectorIsOpenedAndCancelledInTheHistory) {
  enable_channel(3);
  // A zero word count here takes one sector, 512 words or 2048 bytes, and not the 0x10000 words it
  // stands for on channels 4 and 6.
  start(3, 0x80030000, 0, 0x11000000);
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  DmaStateView view;
  dma_debug_get_state(&view);
  EXPECT_EQ(view.channels[3].pending_words, 512u) << "the drive's sector size";
  run(1000);  // the data FIFO stays empty
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  dma_write(DMA_CHCR(3), 0);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  const CdDmaHistoryEntry *history = nullptr;
  // The start opens the entry and the cancel closes the same one, so the count is 1. An entry with
  // completed at 0 and fewer words moved than requested is a cancelled transfer.
  ASSERT_EQ(dma_debug_get_cdrom_history(&history), 1u);
  EXPECT_EQ(history[0].start_address, 0x30000u);
  EXPECT_EQ(history[0].words_requested, 512u);
  EXPECT_EQ(history[0].words_moved, 0u);
  EXPECT_EQ(history[0].completed, 0);
}

TEST_F(DmaTest, CdromStatusNeedsTheChannelEnabledAndRunning) {
  start(3, 0x80030000, 0x00000010, 0x11000000);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0) << "disabled channel: never started";
  enable_channel(3);
  // MADR and BCR still hold the values from the refused start, but enabling the channel does not
  // revive it: CHCR has to be written again.
  dma_write(DMA_CHCR(3), 0x11000000);
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  // This is the reset value of DPCR. Channel 3's nibble in it is 4, without the enable bit 8, so
  // the status drops with no write to CHCR.
  dma_write(DMA_DPCR_ADDR, 0x07654321);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

// One request to the host write. A result of 1 means accepted and 0 refused; the name becomes part
// of the test's name, so it may hold only letters, digits and underscores.
struct HostWriteCase {
  const char *name;
  uint32_t address, length;
  bool null_data;
  int result;
};

// GoogleTest finds this by argument-dependent lookup and would otherwise print the struct as raw
// bytes.
void PrintTo(const HostWriteCase &c, std::ostream *os) { *os << c.name; }

class DmaHostWriteTest : public DmaTest, public ::testing::WithParamInterface<HostWriteCase> {};

TEST_P(DmaHostWriteTest, RefusesWithoutSideEffects) {
  const HostWriteCase &c = GetParam();
  // The 4 spare bytes keep data() from being null when the length is 0, so that null_data alone
  // decides whether a null pointer is passed.
  std::vector<uint8_t> data(c.length + 4, 0x5A);
  uint32_t log_before = dma_cd_log_total();
  std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
  // Sector 3 is a loggable sector, so an unchanged log total means that nothing was logged, not
  // that logging was off.
  EXPECT_EQ(dma_host_cdrom_write(c.address, c.null_data ? nullptr : data.data(), c.length, 3), c.result);
  EXPECT_TRUE(std::equal(ram.begin(), ram.end(), memory_get_ram_ptr())) << "RAM untouched";
  EXPECT_EQ(dma_cd_log_total(), log_before);
  EXPECT_EQ(g_dma_exec_depth, 0);
}

// An empty write succeeds even without data, yet MisalignedAddress is refused at length 0, so
// alignment counts for empty requests too. PastTheEndOfRam starts inside RAM but ends at 0x1FFFF8
// + 16 = 0x200008, 8 bytes beyond 2 MiB.
INSTANTIATE_TEST_SUITE_P(Requests, DmaHostWriteTest,
                         ::testing::Values(HostWriteCase{"EmptyInsideRam", 0x80010000, 0, false, 1},
                                           HostWriteCase{"EmptyWithoutData", 0x80010000, 0, true, 1},
                                           HostWriteCase{"MisalignedAddress", 2, 0, false, 0},
                                           HostWriteCase{"MisalignedLength", 0x80010000, 6, false, 0},
                                           HostWriteCase{"NullData", 0x80010000, 8, true, 0},
                                           HostWriteCase{"PastTheEndOfRam", 0x801FFFF8, 16, false, 0},
                                           HostWriteCase{"LongerThanRam", 0x80000000, 0x00200004, false, 0}),
                         [](const ::testing::TestParamInfo<HostWriteCase> &info) { return std::string(info.param.name); });

TEST_F(DmaTest, HostWritePlacesWordsAndLogsTheSector) {
  const uint32_t words[3] = {0x11111111, 0x22222222, 0x33333333};
  uint32_t before = dma_cd_log_total();
  ASSERT_EQ(dma_host_cdrom_write(0x80010000, words, sizeof words, 17), 1);
  EXPECT_EQ(get(0x10000), 0x11111111u);
  EXPECT_EQ(get(0x10008), 0x33333333u);
  ASSERT_EQ(dma_cd_log_total(), before + 1);
  uint32_t sector = 0, address = 0, length = 0;
  // The total taken before the write is also the index of the entry that write creates. The log
  // holds the RAM offset without the segment bits and the length in bytes, 3 * 4 = 12.
  dma_cd_log_entry(before, &sector, &address, &length);
  EXPECT_EQ(sector, 17u);
  EXPECT_EQ(address, 0x10000u);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(g_dma_exec_depth, 0);
  EXPECT_EQ(memory_dma_context().ch, -1);

  // No sector, or the top 256 KiB of RAM: written but not logged.
  ASSERT_EQ(dma_host_cdrom_write(0x80011000, words, sizeof words, -1), 1);
  // 0x1C0000 is 0x200000 - 0x40000, the first address of the unlogged region, so this tests the
  // boundary itself.
  ASSERT_EQ(dma_host_cdrom_write(0x801C0000, words, sizeof words, 18), 1);
  EXPECT_EQ(get(0x1C0004), 0x22222222u);
  EXPECT_EQ(dma_cd_log_total(), before + 1);

  // Registers, flags and guest time are untouched.
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(dma_read(DMA_MADR(3)), 0u);
}

TEST_F(DmaTest, SectorLogForgetsEntriesOlderThanItsRing) {
  uint32_t word = 0;
  uint32_t first = dma_cd_log_total();
  // The bound is inclusive, so this makes one entry more than the ring holds. Sector i goes into
  // entry first + i, and just entry first is overwritten.
  for (uint32_t i = 0; i <= DMA_CD_LOG_ENTRIES; ++i) ASSERT_EQ(dma_host_cdrom_write(0x80020000, &word, 4, (int32_t)i), 1);
  // The 7s show what a failed lookup touches: it sets the sector to 0xFFFFFFFF and leaves address
  // and length as they were.
  uint32_t sector = 7, address = 7, length = 7;
  dma_cd_log_entry(first, &sector, &address, &length);
  EXPECT_EQ(sector, 0xFFFFFFFFu) << "overwritten";
  EXPECT_EQ(address, 7u);
  EXPECT_EQ(length, 7u);
  dma_cd_log_entry(first + 1, &sector, &address, &length);
  EXPECT_EQ(sector, 1u);
  dma_cd_log_entry(first + DMA_CD_LOG_ENTRIES + 1, &sector, nullptr, nullptr);
  EXPECT_EQ(sector, 0xFFFFFFFFu) << "not written yet";
}

// The controller may stay behind guest time only while it moves nothing: a paced transfer
// puts words where the guest may read them as they come.
TEST_F(DmaTest, MayLagBehindGuestTimeOnlyWhileIdle) {
  const PsxDevice *dma = psx_device_find("dma");
  ASSERT_TRUE(dma && dma->may_lag);
  EXPECT_EQ(dma->may_lag(), 1);
  enable_channel(1);
  start(1, 0x80020000, 0x00020010, CHCR_BLOCK_TO_RAM);
  // The channel counts as active as soon as it is started, even though the MDEC has given no word
  // yet.
  EXPECT_EQ(dma->may_lag(), 0);
  dma_write(DMA_CHCR(1), 0x00000200);  // dropped
  EXPECT_EQ(dma->may_lag(), 1);
}
