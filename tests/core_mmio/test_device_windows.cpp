// The console's devices through the register window: which widths each answers, where
// narrow accesses land, and how narrow writes merge into whole registers.
#include "runtime/core/device.h"
#include "runtime/core/machine.h"
#include "runtime/core/mmio.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"
#include "tests/core/fixtures/core_fixture.h"

namespace {

class DeviceWindows : public CoreTest {};

TEST_F(DeviceWindows, TheStandardSetIsRegisteredInTheSchedulersOrder) {
  const char *want[] = {"sio", "cdrom", "dma", "timers", "mdec", "gpu", "spu"};
  ASSERT_EQ(psx_device_count(), 7u);
  for (uint32_t i = 0; i < 7; i++) EXPECT_STREQ(psx_device_at(i)->name, want[i]);
  EXPECT_EQ(psx_device_at(7), nullptr);
  EXPECT_EQ(psx_device_find("spu")->flags, (uint32_t)PSX_DEVICE_AFTER_IRQ);
  EXPECT_EQ(psx_device_find("timers")->flags, 0u);
  EXPECT_EQ(psx_device_for_address(0x1F801104), psx_device_find("timers"));
  EXPECT_EQ(psx_device_for_address(0x1F801060), nullptr);
  EXPECT_EQ(psx_device_find("nothing"), nullptr);
}

// Widths a device does not answer are open-bus accesses that reach no register.
TEST_F(DeviceWindows, RefusedWidthsAreOpenBus) {
  struct Case {
    uint32_t address, width;
    bool read_refused, write_refused;
  } cases[] = {
      {0x1F801054, 1, true, false},   // serial port: bytes from the first 16 registers only
      {0x1F801041, 1, false, false},  //
      {0x1F801102, 1, true, false},   // root counters: no byte reads
      {0x1F801802, 2, true, true},    // CD-ROM: no halfwords
      {0x1F801814, 2, true, true},    // GPU: whole words at the two ports only
      {0x1F801812, 1, true, true},    //
      {0x1F801818, 4, true, true},    // (past the ports: no one's)
      {0x1F801DAA, 1, true, true},    // SPU: no bytes
      {0x1F801DAA, 2, false, false},  //
  };
  for (const Case &c : cases) {
    uint64_t reads = mmio_counts().openbus_reads, writes = mmio_counts().openbus_writes;
    const uint32_t v = c.width == 4 ? mmio_read32(c.address) : c.width == 2 ? mmio_read16(c.address) : mmio_read8(c.address);
    if (c.read_refused) {
      EXPECT_EQ(v, 0u) << std::hex << c.address;
    }
    EXPECT_EQ(mmio_counts().openbus_reads - reads, c.read_refused ? 1u : 0u) << std::hex << c.address << " width " << c.width;
    if (c.width == 2) mmio_write16(c.address, 0);
    else if (c.width == 1) mmio_write8(c.address, 0);
    else mmio_write32(c.address, 0);
    EXPECT_EQ(mmio_counts().openbus_writes - writes, c.write_refused ? 1u : 0u) << std::hex << c.address << " width " << c.width;
  }
}

TEST_F(DeviceWindows, SerialPortBytesUseTheirWordsAddress) {
  mmio_write16(0x1F801048, 0x004D);  // MODE
  mmio_write16(0x1F80104A, 0x0000);  // CTRL
  EXPECT_EQ(mmio_read8(0x1F801049) & 0xFF, 0x4Du);  // the byte of MODE's word is MODE's low byte
  mmio_write8(0x1F80104A, 0x0E);                     // a byte at CTRL writes MODE
  EXPECT_EQ(mmio_read16(0x1F801048) & 0xFFFF, 0x0Eu);
  EXPECT_EQ(sio_peek_ctrl(), 0u);
  mmio_write32(0x1F80104E, 0x12340088);  // a halfword's worth of a word: BAUD
  EXPECT_EQ(mmio_read16(0x1F80104E) & 0xFFFF, 0x0088u);
}

// The pad port's STAT reads are quiet polls (no catch-up of every device) while nothing
// they show changes but at the port's events; not while the ACK bit's read countdown
// runs, nor the reads of other registers.
TEST_F(DeviceWindows, SerialPortStatusReadsArePollsWhileNothingCountsThem) {
  struct Case {
    uint32_t address;
    int32_t ack_visible_reads;
    bool quiet;
  } const cases[] = {{0x1F801044, 0, true}, {0x1F801044, 2, false}, {0x1F801040, 0, false}, {0x1F80104A, 0, false}};
  for (const Case &c : cases) {
    sio_st.ack_visible_reads = c.ack_visible_reads;
    const uint64_t loud = mmio_counts().loud, accesses = mmio_counts().accesses;
    mmio_read16(c.address);
    EXPECT_EQ(mmio_counts().accesses, accesses + 1) << std::hex << c.address;
    EXPECT_EQ(mmio_counts().loud - loud, c.quiet ? 0u : 1u) << std::hex << c.address << " " << c.ack_visible_reads;
  }
  sio_st.ack_visible_reads = 0;
}

TEST_F(DeviceWindows, DmaNarrowAccessesTakeTheirLane) {
  ASSERT_EQ(dma_get_dpcr(), 0x07654321u);
  mmio_write8(0x1F8010F1, 0x12);
  EXPECT_EQ(dma_get_dpcr(), 0x07651221u);
  mmio_write16(0x1F8010F2, 0xABCD);
  EXPECT_EQ(dma_get_dpcr(), 0xABCD1221u);
  EXPECT_EQ(mmio_read16(0x1F8010F2) & 0xFFFF, 0xABCDu);
  EXPECT_EQ(mmio_read8(0x1F8010F1) & 0xFF, 0x12u);
  EXPECT_EQ(mmio_read32(0x1F8010F0), 0xABCD1221u);
}

TEST_F(DeviceWindows, RootCounterNarrowWritesMergeIntoTheRegister) {
  mmio_write32(0x1F801108, 0x00000034);  // counter 0's target
  mmio_write8(0x1F801109, 0x12);
  EXPECT_EQ(mmio_read32(0x1F801108), 0x1234u);
  mmio_write16(0x1F801108, 0xBEEF5678);  // a halfword write passes its low 16 bits
  EXPECT_EQ(mmio_read16(0x1F801108) & 0xFFFF, 0x5678u);
}

TEST_F(DeviceWindows, CdromPassesBytesAndWords) {
  mmio_write8(0x1F801800, 0x101);  // the index register: the byte's value
  EXPECT_EQ(mmio_read8(0x1F801800) & 3, 1u);
  mmio_write32(0x1F801800, 0);
  EXPECT_EQ(mmio_read8(0x1F801800) & 3, 0u);
}

TEST_F(DeviceWindows, NarrowMdecWritesBuildTheWholeRegister) {
  mmio_write16(0x1F801824, 0x1234);
  EXPECT_EQ(mdec_written_register(0x1F801824), 0x00001234u);
  mmio_write16(0x1F801826, 0x6000);
  EXPECT_EQ(mdec_written_register(0x1F801824), 0x60001234u);
  mmio_write8(0x1F801825, 0xAB);
  EXPECT_EQ(mdec_written_register(0x1F801824), 0x6000AB34u);  // never read back: that would be status
  EXPECT_EQ(mdec_written_register(0x1F801820), 0u);
  psx_machine_reset();
  EXPECT_EQ(mdec_written_register(0x1F801824), 0u);
}

TEST_F(DeviceWindows, SpuHalfwordsReadBack) {
  mmio_write16(0x1F801D80, 0x3000);  // main volume left
  EXPECT_EQ(mmio_read16(0x1F801D80) & 0xFFFF, 0x3000u);
}

}  // namespace
