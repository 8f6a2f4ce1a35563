// The register window: device catch-up before every access, routing by address and
// width, lane merges of narrow writes, the registers held by the window (memory
// control, RAM size, I_STAT, I_MASK), open-bus accounting, the GP0 source tag and the
// guest TTY's transmit register.
#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_server.h"
#include "tests/core/fixtures/core_fixture.h"
#include "tests/core_mmio/recording_devices.h"

class RegisterWindow : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_device_calls.clear();
    g_device_read_value = 0xA1B2C3D4;
    g_record_syncs = false;
  }
  void TearDown() override {
    g_record_syncs = false;
    g_psx_render_pass_active = 0;
    CoreTest::TearDown();
  }
  static uint32_t read(uint32_t address, uint32_t width) {
    return width == 4 ? mmio_read32(address) : width == 2 ? mmio_read16(address) : mmio_read8(address);
  }
  static void write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4) mmio_write32(address, value);
    else if (width == 2) mmio_write16(address, value);
    else mmio_write8(address, value);
  }
};

TEST_F(RegisterWindow, DevicesCatchUpBeforeEveryAccess) {
  g_record_syncs = true;
  uint64_t accesses = g_mmio_access_count;
  g_shadow_mmio_watch = 3;
  uint64_t shadow = g_shadow_mmio_hits;
  psx_read_word(0x1F801814);
  psx_write_word(0xBF801810, 0x01000000);  // any segment reaches the window
  psx_read_byte(0x9F801800);
  g_shadow_mmio_watch = 0;
  std::vector<DeviceCall> want = {{"sync", 0, 0},
                                  {"gpu_read_gpustat", 0, 0},
                                  {"sync", 0, 0},
                                  {"gpu_set_gp0_source", 0, 0x1F801810},
                                  {"gpu_write_gp0", 0, 0x01000000},
                                  {"sync", 0, 0},
                                  {"cdrom_read", 0x1F801800, 0}};
  EXPECT_EQ(g_device_calls, want);
  EXPECT_EQ(g_mmio_access_count, accesses + 3);
  EXPECT_EQ(g_shadow_mmio_hits, shadow + 9);
}

TEST_F(RegisterWindow, ReadsRouteByAddressAndWidth) {
  struct Case {
    uint32_t address, width;
    const char *fn;  // null: nobody is asked
    uint32_t device_address, value;
    bool open_bus;
  } cases[] = {
      {0x1F801040, 4, "sio_read", 0x1F801040, 0xA1B2C3D4, false},
      {0x1F801044, 2, "sio_read", 0x1F801044, 0xA1B2C3D4, false},
      {0x1F801041, 1, "sio_read", 0x1F801040, 0xA1B2C3D4, false},
      {0x1F801054, 2, "sio_read", 0x1F801054, 0xA1B2C3D4, false},
      {0x1F801054, 1, nullptr, 0, 0, true},
      {0x1F801084, 4, "dma_read", 0x1F801084, 0xA1B2C3D4, false},
      {0x1F8010F6, 2, "dma_read", 0x1F8010F4, 0xA1B2, false},
      {0x1F8010F7, 1, "dma_read", 0x1F8010F4, 0xA1, false},
      {0x1F801104, 4, "timers_read", 0x1F801104, 0xA1B2C3D4, false},
      {0x1F801108, 2, "timers_read", 0x1F801108, 0xA1B2C3D4, false},
      {0x1F801102, 1, nullptr, 0, 0, true},
      {0x1F801800, 4, "cdrom_read", 0x1F801800, 0xA1B2C3D4, false},
      {0x1F801803, 1, "cdrom_read", 0x1F801803, 0xA1B2C3D4, false},
      {0x1F801802, 2, nullptr, 0, 0, true},
      {0x1F801810, 4, "gpu_read_gpuread", 0, 0xA1B2C3D4, false},
      {0x1F801814, 4, "gpu_read_gpustat", 0, 0xA1B2C3D4, false},
      {0x1F801814, 2, nullptr, 0, 0, true},
      {0x1F801812, 1, nullptr, 0, 0, true},
      {0x1F801824, 4, "mdec_read", 0x1F801824, 0xA1B2C3D4, false},
      {0x1F801826, 2, "mdec_read", 0x1F801824, 0xA1B2, false},
      {0x1F801821, 1, "mdec_read", 0x1F801820, 0xA1B2C3, false},
      {0x1F801C00, 4, "spu_read", 0x1F801C00, 0xA1B2C3D4, false},
      {0x1F801DAA, 2, "spu_read", 0x1F801DAA, 0xA1B2C3D4, false},
      {0x1F801DAA, 1, nullptr, 0, 0, true},
      {0x1F802041, 1, nullptr, 0, 0, false},  // expansion region 2
      {0x1F802000, 4, nullptr, 0, 0, false},
      {0x1F802002, 2, nullptr, 0, 0, true},
      {0x1F801064, 4, nullptr, 0, 0, true},
      {0x1F803000, 4, nullptr, 0, 0, true},
  };
  for (const Case &c : cases) {
    g_device_calls.clear();
    uint64_t open = g_io_openbus_reads;
    uint32_t v = read(c.address, c.width);
    uint32_t mask = c.width == 4 ? 0xFFFFFFFF : c.width == 2 ? 0xFFFF : 0xFF;
    EXPECT_EQ(v & mask, c.value & mask) << std::hex << c.address << " width " << c.width;
    if (c.fn) {
      std::vector<DeviceCall> want = {{c.fn, c.device_address, 0}};
      EXPECT_EQ(g_device_calls, want) << std::hex << c.address << " width " << c.width;
    } else {
      EXPECT_TRUE(g_device_calls.empty()) << std::hex << c.address << " width " << c.width;
    }
    EXPECT_EQ(g_io_openbus_reads - open, c.open_bus ? 1u : 0u) << std::hex << c.address << " width " << c.width;
  }
}

TEST_F(RegisterWindow, WritesRouteAndMergeLanes) {
  struct Case {
    uint32_t address, value, width;
    std::vector<DeviceCall> want;
    bool open_bus;
  } cases[] = {
      {0x1F801048, 0x12345678, 4, {{"sio_write", 0x1F801048, 0x12345678}}, false},
      {0x1F80104A, 0x12345678, 2, {{"sio_write", 0x1F80104A, 0x5678}}, false},
      {0x1F801041, 0x1FF, 1, {{"sio_write", 0x1F801040, 0xFF}}, false},
      {0x1F8010F4, 0x00FF8000, 4, {{"dma_write", 0x1F8010F4, 0x00FF8000}}, false},
      {0x1F8010F6, 0x1234ABCD, 2, {{"dma_write_masked", 0x1F8010F4, 0xABCD0000, 0xFFFF0000}}, false},
      {0x1F8010F5, 0x80, 1, {{"dma_write_masked", 0x1F8010F4, 0x8000, 0xFF00}}, false},
      {0x1F801104, 0x12345678, 4, {{"timers_write", 0x1F801104, 0x12345678}}, false},
      {0x1F801106, 0x12345678, 2, {{"timers_write", 0x1F801106, 0x5678}}, false},
      {0x1F801105, 0x12, 1, {{"timers_read", 0x1F801104, 0}, {"timers_write", 0x1F801104, 0xA1B212D4}}, false},
      {0x1F801802, 0x1F3, 1, {{"cdrom_write", 0x1F801802, 0xF3}}, false},
      {0x1F801800, 0x1F3, 4, {{"cdrom_write", 0x1F801800, 0x1F3}}, false},
      {0x1F801802, 0x1F3, 2, {}, true},
      {0x1F801814, 0x08000001, 4, {{"gpu_write_gp1", 0, 0x08000001}}, false},
      {0x1F801810, 0xE1000000, 2, {}, true},
      {0x1F801814, 0x01, 1, {}, true},
      {0x1F801820, 0x30000000, 4, {{"mdec_write", 0x1F801820, 0x30000000}}, false},
      {0x1F801822, 0x4000, 2, {{"mdec_write", 0x1F801820, 0x40000000}}, false},
      {0x1F801C00, 0x12345678, 4, {{"spu_write", 0x1F801C00, 0x12345678}}, false},
      {0x1F801DAA, 0x12348000, 2, {{"spu_write", 0x1F801DAA, 0x12348000}}, false},
      {0x1F801DAA, 0x80, 1, {}, true},
      {0x1F802041, 0x41, 1, {}, false},  // expansion region 2
      {0x1F802040, 0x41, 4, {}, false},
      {0x1F802040, 0x41, 2, {}, true},
      {0x1F801200, 1, 4, {}, true},
  };
  for (const Case &c : cases) {
    g_device_calls.clear();
    uint64_t open = g_io_openbus_writes;
    write(c.address, c.value, c.width);
    EXPECT_EQ(g_device_calls, c.want) << std::hex << c.address << " width " << c.width;
    EXPECT_EQ(g_io_openbus_writes - open, c.open_bus ? 1u : 0u) << std::hex << c.address << " width " << c.width;
  }
}

// Bytes written to the debug UART's transmit register reach the guest TTY; other widths
// and the neighbouring registers are dropped like the rest of expansion region 2.
TEST_F(RegisterWindow, DebugUartTransmitRegisterFeedsTheGuestTty) {
  psx_guest_tty_reset();
  uint64_t open = g_io_openbus_writes;
  for (const char *p = "ok\n"; *p; p++) mmio_write8(0x1F802023, (uint8_t)*p);
  mmio_write32(0x1F802020, 'X');
  mmio_write8(0x1F802022, 'Y');
  char text[8] = {};
  uint64_t total = 0;
  EXPECT_EQ(psx_guest_tty_snapshot(text, sizeof text, &total), 3u);
  EXPECT_EQ(total, 3u);
  EXPECT_STREQ(text, "ok\n");
  EXPECT_EQ(g_io_openbus_writes, open);
  psx_guest_tty_reset();
}

TEST_F(RegisterWindow, NarrowMdecWritesBuildTheWholeRegister) {
  mmio_write16(0x1F801824, 0x1234);
  mmio_write16(0x1F801826, 0x6000);
  mmio_write8(0x1F801825, 0xAB);
  std::vector<DeviceCall> want = {{"mdec_write", 0x1F801824, 0x00001234},
                                  {"mdec_write", 0x1F801824, 0x60001234},
                                  {"mdec_write", 0x1F801824, 0x6000AB34}};
  EXPECT_EQ(g_device_calls, want);  // never read back: that would be status, not control
}

TEST_F(RegisterWindow, MemoryControlAndRamSizeAreHeldHere) {
  mmio_write32(0x1F801008, 0x11223344);
  mmio_write8(0x1F80100A, 0xAA);
  mmio_write16(0x1F801008, 0xBEEF);
  EXPECT_EQ(mmio_read32(0x1F801008), 0x11AABEEFu);
  EXPECT_EQ(mmio_read16(0x1F80100A) & 0xFFFF, 0x11AAu);
  EXPECT_EQ(mmio_read8(0x1F80100B) & 0xFF, 0x11u);
  mmio_write32(0x1F801060, 0x00000B88);
  mmio_write8(0x1F801061, 0x0C);
  EXPECT_EQ(mmio_read32(0x1F801060), 0x00000C88u);
  EXPECT_TRUE(g_device_calls.empty());
  memory_init(fixture_bios_path().c_str());
  EXPECT_EQ(mmio_read32(0x1F801008), 0u);
  EXPECT_EQ(mmio_read32(0x1F801060), 0u);
}

TEST_F(RegisterWindow, InterruptStatusAcknowledgesWithinTheLanes) {
  i_mask = 0x001;
  i_stat = 0x7FF;
  psx_irq_refresh_cause_ip2();
  EXPECT_TRUE(cpu.cop0[PSX_COP0_CAUSE] & 0x400);
  uint64_t acks = g_vblank_ack_count;
  mmio_write16(0x1F801072, 0xFFFE);
  EXPECT_EQ(i_stat, 0x7FFu);  // the upper half holds no status bits
  mmio_write32(0x1F801070, 0xFFFFFFFE);
  EXPECT_EQ(i_stat, 0x7FEu);
  EXPECT_EQ(g_vblank_ack_count, acks + 1);
  EXPECT_FALSE(cpu.cop0[PSX_COP0_CAUSE] & 0x400);
  mmio_write32(0x1F801070, 0xFFFFFFFE);
  EXPECT_EQ(g_vblank_ack_count, acks + 1);  // already clear
  mmio_write8(0x1F801071, 0x02);
  EXPECT_EQ(i_stat, 0x2FEu);
  mmio_write8(0x1F801070, 0xF0);
  EXPECT_EQ(i_stat, 0x2F0u);

  g_device_calls.clear();
  EXPECT_EQ(mmio_read32(0x1F801070), 0x2F0u);
  EXPECT_EQ(mmio_read8(0x1F801071) & 0xFF, 0x02u);
  std::vector<DeviceCall> want = {{"sio_tick", 0, 0}, {"sio_tick", 0, 0}};
  EXPECT_EQ(g_device_calls, want);
  g_device_calls.clear();
  g_psx_render_pass_active = 1;  // no serial catch-up inside a render pass
  EXPECT_EQ(mmio_read16(0x1F801070) & 0xFFFF, 0x2F0u);
  g_psx_render_pass_active = 0;
  EXPECT_TRUE(g_device_calls.empty());
}

TEST_F(RegisterWindow, InterruptMaskMergesLanesAndIsTraced) {
  i_mask = 0x7FF;
  uint64_t set7 = memory_get_imask_bit7_set_count(), clear7 = memory_get_imask_bit7_clear_count();
  uint32_t next;
  uint64_t total;
  memory_get_imask_trace(&next, &total);
  mmio_write8(0x1F801074, 0x80);
  EXPECT_EQ(i_mask, 0x780u);
  mmio_write8(0x1F801075, 0x03);
  EXPECT_EQ(i_mask, 0x380u);
  mmio_write32(0x1F801074, 0xFFFFFF7F);
  EXPECT_EQ(i_mask, 0x77Fu);
  mmio_write16(0x1F801076, 0xFFFF);  // the upper half holds no mask bits
  EXPECT_EQ(i_mask, 0x77Fu);
  render_pass_mmio_write(0x1F801074, 0x80, 1);
  EXPECT_EQ(i_mask, 0x780u);

  EXPECT_EQ(memory_get_imask_bit7_clear_count(), clear7 + 1);
  EXPECT_EQ(memory_get_imask_bit7_set_count(), set7 + 1);
  uint32_t next_after;
  uint64_t total_after;
  const PsxImaskTraceEntry *trace = memory_get_imask_trace(&next_after, &total_after);
  EXPECT_EQ(total_after, total + 5);
  EXPECT_EQ(next_after, (next + 5) & 4095);
  const PsxImaskTraceEntry &first = trace[next];
  EXPECT_EQ(first.old_mask, 0x7FFu);
  EXPECT_EQ(first.new_mask, 0x780u);
  EXPECT_EQ(first.width, 8);
  const PsxImaskTraceEntry &last = trace[(next + 4) & 4095];
  EXPECT_EQ(last.bit7_set, 1);
  std::vector<DeviceCall> handoffs;
  for (const DeviceCall &c : g_device_calls)
    if (c.fn == "sio_card_handoff_on_imask") handoffs.push_back(c);
  ASSERT_EQ(handoffs.size(), 5u);
  EXPECT_EQ(handoffs[0], (DeviceCall{"sio_card_handoff_on_imask", 0x7FF, 0x780}));
}

TEST_F(RegisterWindow, Gp0WordsCopiedFromRamAreTaggedWithTheirPacket) {
  ASSERT_EQ(psx_bios_activate(&TestSCPH_psx_bios_backend), 1);
  uint32_t code = fixture_rom_word(0x38B1C);
  std::memcpy(memory_get_ram_ptr() + 0x50B1C, &code, 4);
  cpu.gpr[4] = 0x80100010;
  g_debug_last_store_pc = 0x80050B1C;
  auto source_of_next_word = [&] {
    g_device_calls.clear();
    mmio_write32(0x1F801810, 0xE1000000);
    return g_device_calls.at(0).value;
  };
  EXPECT_EQ(source_of_next_word(), 0x1F801810u);  // no registered CPU context
  debug_server_set_cpu(&cpu);
  EXPECT_EQ(source_of_next_word(), 0x0010000Cu);
  g_debug_last_store_pc = 0x80050B20;
  EXPECT_EQ(source_of_next_word(), 0x1F801810u);
  g_debug_last_store_pc = 0x80050B1C;
  ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
  EXPECT_EQ(source_of_next_word(), 0x1F801810u);
  debug_server_set_cpu(nullptr);
}
