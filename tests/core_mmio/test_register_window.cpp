// The register window: device catch-up before every access, routing through the device
// table by window, open-bus accounting, the registers held by the window (memory
// control, RAM size, I_STAT, I_MASK) with their notifications, the GP0 source tag and the
// guest TTY's transmit register.
#include <cstring>

#include <fmt/format.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/device.h"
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
    register_recording_devices();
    g_device_calls.clear();
    g_device_read_value = 0xA1B2C3D4;
    g_device_refused = 0;
    g_record_syncs = false;
    g_device_quiet_reads = false;
  }
  void TearDown() override {
    g_record_syncs = false;
    g_device_quiet_reads = false;
    timing_set_render_pass_active(0);
    g_psx_cyc_bb_defer = 0;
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
  // Cycles charged by generated code, still in the batch.
  void pass(int cycles) {
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < cycles; i++) psx_cyc_step(&cpu, 0);
  }
};

TEST_F(RegisterWindow, DevicesCatchUpBeforeEveryAccess) {
  psx_devices_service_to_now();
  g_record_syncs = true;
  uint64_t accesses = mmio_counts().accesses;
  mmio_shadow_watch_set(3);
  uint64_t shadow = mmio_shadow_hits();
  pass(5);
  psx_read_word(0x1F801814);
  psx_read_word(0x9F801814);  // same cycle: nothing left to catch up
  pass(3);
  psx_write_word(0xBF801810, 0x01000000);  // any segment reaches the window
  pass(2);
  psx_read_byte(0x9F801800);
  mmio_shadow_watch_set(0);
  std::vector<DeviceCall> want = {{"", "advance", 0, 5},
                                  {"gpu", "read", 0x1F801814, 0, 4},
                                  {"gpu", "read", 0x1F801814, 0, 4},
                                  {"", "advance", 0, 3},
                                  {"gpu", "write", 0x1F801810, 0x01000000, 4},
                                  {"", "advance", 0, 2},
                                  {"cdrom", "read", 0x1F801800, 0, 1}};
  EXPECT_EQ(g_device_calls, want);
  EXPECT_EQ(mmio_counts().accesses, accesses + 4);
  EXPECT_EQ(mmio_shadow_hits(), shadow + 12);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// A quiet poll with no event due leaves the devices behind; the next access that is not
// one catches them up over the whole span at once, and the poll after it catches up again.
TEST_F(RegisterWindow, QuietPollsBeforeTheDeadlineLeaveTheDevicesBehind) {
  psx_devices_service_to_now();
  g_record_syncs = true;
  g_device_quiet_reads = true;
  const uint64_t loud = mmio_counts().loud, accesses = mmio_counts().accesses;
  pass(5);
  psx_read_byte(0x1F801800);  // quiet, and the deadline is the one the catch-up set
  pass(4);
  psx_read_byte(0x1F801800);
  EXPECT_EQ(timing_devices_synced_cycle() + 9, psx_cycle_count);
  psx_write_byte(0x1F801800, 1);  // not a poll: the devices first
  pass(2);
  psx_read_byte(0x1F801800);  // the write may have moved an event: caught up
  pass(3);
  psx_read_byte(0x1F801800);
  std::vector<DeviceCall> want = {{"cdrom", "read", 0x1F801800, 0, 1},
                                  {"cdrom", "read", 0x1F801800, 0, 1},
                                  {"", "advance", 0, 9},
                                  {"cdrom", "write", 0x1F801800, 1, 1},
                                  {"", "advance", 0, 2},
                                  {"cdrom", "read", 0x1F801800, 0, 1},
                                  {"cdrom", "read", 0x1F801800, 0, 1}};
  EXPECT_EQ(g_device_calls, want);
  EXPECT_EQ(mmio_counts().accesses, accesses + 5);
  EXPECT_EQ(mmio_counts().loud, loud + 1);

  // What looks at the devices between catch-ups sees them where the last poll's catch-up
  // would have left them; the counter stays where it is.
  g_device_calls.clear();
  pass(6);
  const uint64_t now = psx_get_cycle_count();
  timing_devices_settle_polls();
  EXPECT_EQ(g_device_calls, (std::vector<DeviceCall>{{"", "advance", 0, 3}}));
  EXPECT_EQ(timing_devices_synced_cycle() + 6, now);
  EXPECT_EQ(psx_get_cycle_count(), now);
}

// I_STAT moves only at the devices' events: a read of it that every device's notification
// would leave as it is leaves them behind as a device's quiet poll does; one that a
// notification may change catches them up first.
TEST_F(RegisterWindow, QuietIstatReadsBeforeTheDeadlineLeaveTheDevicesBehind) {
  psx_devices_service_to_now();
  g_record_syncs = true;
  g_device_quiet_reads = true;
  const uint64_t loud = mmio_counts().loud;
  auto advances = [] {
    std::vector<uint32_t> a;
    for (const DeviceCall &c : g_device_calls)
      if (c.fn == "advance") a.push_back(c.value);
    return a;
  };
  pass(5);
  psx_read_word(0x1F801070);
  pass(4);
  psx_read_half(0x1F801070);
  EXPECT_EQ(timing_devices_synced_cycle() + 9, psx_cycle_count);
  EXPECT_TRUE(advances().empty());
  EXPECT_EQ(mmio_counts().loud, loud);
  g_device_quiet_reads = false;
  pass(2);
  psx_read_word(0x1F801070);
  EXPECT_EQ(timing_devices_synced_cycle(), psx_cycle_count);
  EXPECT_EQ(advances(), (std::vector<uint32_t>{11}));
  EXPECT_EQ(mmio_counts().loud, loud + 1);
}

// Every address of a device's window goes to that device as it came, in every width; the
// device's refusal is an open-bus access.
TEST_F(RegisterWindow, AccessesRouteByWindow) {
  struct Case {
    uint32_t address;
    const char *device;  // null: nobody is asked
  } cases[] = {
      {0x1F801040, "sio"},    {0x1F80105F, "sio"},   {0x1F801080, "dma"},   {0x1F8010FF, "dma"},
      {0x1F801100, "timers"}, {0x1F80112F, "timers"}, {0x1F801800, "cdrom"}, {0x1F801803, "cdrom"},
      {0x1F801810, "gpu"},    {0x1F801817, "gpu"},   {0x1F801820, "mdec"},  {0x1F801827, "mdec"},
      {0x1F801C00, "spu"},    {0x1F801FFF, "spu"},   {0x1F801130, nullptr}, {0x1F801804, nullptr},
      {0x1F801200, nullptr},  {0x1F803000, nullptr},
  };
  for (const Case &c : cases) {
    for (uint32_t width : {1u, 2u, 4u}) {
      const uint32_t a = c.address & ~(width - 1);
      const std::string where = fmt::format("{:08X} width {}", a, width);
      for (uint32_t refused : {0u, width}) {
        g_device_refused = refused;
        g_device_calls.clear();
        uint64_t open = mmio_counts().openbus_reads;
        uint32_t v = read(a, width);
        uint32_t mask = width == 4 ? 0xFFFFFFFF : width == 2 ? 0xFFFF : 0xFF;
        if (c.device) {
          EXPECT_EQ(g_device_calls, (std::vector<DeviceCall>{{c.device, "read", a, 0, width}})) << where;
          EXPECT_EQ(v & mask, refused ? 0u : 0xA1B2C3D4 & mask) << where;
        } else {
          EXPECT_TRUE(g_device_calls.empty()) << where;
          EXPECT_EQ(v, 0u) << where;
        }
        EXPECT_EQ(mmio_counts().openbus_reads - open, (!c.device || refused) ? 1u : 0u) << where;

        g_device_calls.clear();
        open = mmio_counts().openbus_writes;
        write(a, 0x12345678, width);
        if (c.device)
          EXPECT_EQ(g_device_calls, (std::vector<DeviceCall>{{c.device, "write", a, 0x12345678, width}})) << where;
        else
          EXPECT_TRUE(g_device_calls.empty()) << where;
        EXPECT_EQ(mmio_counts().openbus_writes - open, (!c.device || refused) ? 1u : 0u) << where;
      }
    }
  }
}

// Where two windows overlap, the device registered first answers the addresses they share,
// whichever device answered the access before.
TEST_F(RegisterWindow, OverlappingWindowsRouteToTheFirstDeviceRegistered) {
  static PsxDevice wide = {};
  wide.name = "wide";
  wide.first = 0x1F801800;
  wide.last = 0x1F80180F;
  psx_device_register(&wide);
  const struct {
    uint32_t address;
    const char *device;
  } steps[] = {{0x1F801800, "cdrom"}, {0x1F801808, "wide"}, {0x1F801801, "cdrom"}, {0x1F80180C, "wide"}};
  for (const auto &s : steps) EXPECT_STREQ(psx_device_for_address(s.address)->name, s.device) << std::hex << s.address;
  register_recording_devices();
  EXPECT_EQ(psx_device_find("wide"), nullptr);
}

// Expansion region 2 answers nothing but counts as open bus only for halfwords.
TEST_F(RegisterWindow, ExpansionRegionTwoCountsOnlyHalfwordsAsOpenBus) {
  struct Case {
    uint32_t address, width;
    bool open_bus;
  } cases[] = {
      {0x1F802041, 1, false}, {0x1F802000, 4, false}, {0x1F802002, 2, true}, {0x1F801064, 4, true},
  };
  for (const Case &c : cases) {
    uint64_t reads = mmio_counts().openbus_reads, writes = mmio_counts().openbus_writes;
    EXPECT_EQ(read(c.address, c.width), 0u);
    write(c.address, 0x41, c.width);
    EXPECT_EQ(mmio_counts().openbus_reads - reads, c.open_bus ? 1u : 0u) << std::hex << c.address;
    EXPECT_EQ(mmio_counts().openbus_writes - writes, c.open_bus ? 1u : 0u) << std::hex << c.address;
  }
  EXPECT_TRUE(g_device_calls.empty());
}

// Bytes written to the debug UART's transmit register reach the guest TTY; other widths
// and the neighbouring registers are dropped like the rest of expansion region 2.
TEST_F(RegisterWindow, DebugUartTransmitRegisterFeedsTheGuestTty) {
  psx_guest_tty_reset();
  uint64_t open = mmio_counts().openbus_writes;
  for (const char *p = "ok\n"; *p; p++) mmio_write8(0x1F802023, (uint8_t)*p);
  mmio_write32(0x1F802020, 'X');
  mmio_write8(0x1F802022, 'Y');
  char text[8] = {};
  uint64_t total = 0;
  EXPECT_EQ(psx_guest_tty_snapshot(text, sizeof text, &total), 3u);
  EXPECT_EQ(total, 3u);
  EXPECT_STREQ(text, "ok\n");
  EXPECT_EQ(mmio_counts().openbus_writes, open);
  psx_guest_tty_reset();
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
  uint64_t acks = mmio_counts().vblank_acks;
  mmio_write16(0x1F801072, 0xFFFE);
  EXPECT_EQ(i_stat, 0x7FFu);  // the upper half holds no status bits
  mmio_write32(0x1F801070, 0xFFFFFFFE);
  EXPECT_EQ(i_stat, 0x7FEu);
  EXPECT_EQ(mmio_counts().vblank_acks, acks + 1);
  EXPECT_FALSE(cpu.cop0[PSX_COP0_CAUSE] & 0x400);
  mmio_write32(0x1F801070, 0xFFFFFFFE);
  EXPECT_EQ(mmio_counts().vblank_acks, acks + 1);  // already clear
  mmio_write8(0x1F801071, 0x02);
  EXPECT_EQ(i_stat, 0x2FEu);
  mmio_write8(0x1F801070, 0xF0);
  EXPECT_EQ(i_stat, 0x2F0u);

  g_device_calls.clear();
  EXPECT_EQ(mmio_read32(0x1F801070), 0x2F0u);
  EXPECT_EQ(mmio_read8(0x1F801071) & 0xFF, 0x02u);
  std::vector<DeviceCall> want = {{"sio", "istat_read"}, {"sio", "istat_read"}};  // before the answer
  EXPECT_EQ(g_device_calls, want);
  g_device_calls.clear();
  timing_set_render_pass_active(1);  // no serial catch-up inside a render pass
  EXPECT_EQ(mmio_read16(0x1F801070) & 0xFFFF, 0x2F0u);
  timing_set_render_pass_active(0);
  EXPECT_TRUE(g_device_calls.empty());
}

TEST_F(RegisterWindow, InterruptMaskMergesLanesAndIsTraced) {
  i_mask = 0x7FF;
  uint64_t set7 = mmio_imask_bit7_set_count(), clear7 = mmio_imask_bit7_clear_count();
  uint32_t next;
  uint64_t total;
  mmio_imask_trace(&next, &total);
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

  EXPECT_EQ(mmio_imask_bit7_clear_count(), clear7 + 1);
  EXPECT_EQ(mmio_imask_bit7_set_count(), set7 + 1);
  uint32_t next_after;
  uint64_t total_after;
  const PsxImaskTraceEntry *trace = mmio_imask_trace(&next_after, &total_after);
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
    if (c.fn == "imask_written") handoffs.push_back(c);
  ASSERT_EQ(handoffs.size(), 5u);
  EXPECT_EQ(handoffs[0], (DeviceCall{"sio", "imask_written", 0x7FF, 0x780}));
}

TEST_F(RegisterWindow, Gp0WordsCopiedFromRamAreTaggedWithTheirPacket) {
  ASSERT_EQ(psx_bios_activate(&TestSCPH_psx_bios_backend), 1);
  uint32_t code = fixture_rom_word(0x38B1C);
  std::memcpy(memory_get_ram_ptr() + 0x50B1C, &code, 4);
  cpu.gpr[4] = 0x80100010;
  g_debug_last_store_pc = 0x80050B1C;
  EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);  // no registered CPU context
  debug_server_set_cpu(&cpu);
  EXPECT_EQ(mmio_gp0_source(), 0x0010000Cu);
  g_debug_last_store_pc = 0x80050B20;
  EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);
  g_debug_last_store_pc = 0x80050B1C;
  ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
  EXPECT_EQ(mmio_gp0_source(), 0x1F801810u);
  debug_server_set_cpu(nullptr);
}

// SB and SH store the low byte or halfword of their register: translated code hands the
// store helper the whole register, and the device sees only those bits, as it does from
// the interpreter.
TEST_F(RegisterWindow, ByteAndHalfwordStoresCarryOnlyTheirBits) {
  g_device_calls.clear();
  psx_store_byte(&cpu, 0x1F801803, 0xFFFFFF80);
  psx_store_half(&cpu, 0x1F801C00, 0xABCD1234);
  psx_store_word(&cpu, 0x1F801810, 0xABCD1234);
  EXPECT_EQ(g_device_calls, (std::vector<DeviceCall>{{"cdrom", "write", 0x1F801803, 0x80, 1},
                                                     {"spu", "write", 0x1F801C00, 0x1234, 2},
                                                     {"gpu", "write", 0x1F801810, 0xABCD1234, 4}}));
}
