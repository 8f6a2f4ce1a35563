// The controller's command set: first and second responses with their interrupts and
// delays, the delayed interrupt line, the command queue, the registers, the lid and the
// accesses that count as quiet polls.
#include "runtime/core/device.h"
#include "runtime/devices/cdrom_internal.h"
#include "tests/cdrom/cdrom_test_util.h"

namespace {

// One command and its expected answers. irq2 and bytes2 count only when delay is nonzero, and
// delay runs from the issue of the command, not from its acknowledgement.
struct CommandCase {
  const char *name;
  uint8_t cmd;
  std::vector<uint8_t> params;
  int irq;
  std::vector<uint8_t> bytes;
  uint32_t delay;  // of the second response; 0 = none
  int irq2;
  std::vector<uint8_t> bytes2;
};

// Minute and second in BCD, the form in which GetTD answers; the frame is dropped. LBA 0 becomes
// 150 and so 00:02, the start of track 1.
std::vector<uint8_t> msf_of(uint32_t lba) {
  const uint32_t a = lba + 150;
  return {cd_test_bcd(a / 4500), cd_test_bcd(a / 75 % 60)};
}

}  // namespace

class CdromCommands : public CdromTest {};

// Each command from a freshly reset drive holding the three-track disc (status 02h).
TEST_F(CdromCommands, ResponsesInterruptsAndDelays) {
  const CdFixtures &fx = cd_fixtures();
  const std::vector<uint8_t> lead_out = msf_of(fx.multi.total);
  const std::vector<uint8_t> track3 = msf_of(fx.multi.tracks.at(2).start_lba);
  // In the status byte, 02h is the motor, 20h reading, 40h seeking, 80h playing and 01h an error.
  // Failed commands answer INT5 with 03h and a reason: 10h for a bad parameter, 20h for MotorOn
  // when the motor already turns.
  const std::vector<CommandCase> cases = {
      {"Getstat", 0x01, {}, 3, {0x02}, 0, 0, {}},
      {"Setloc", 0x02, {0x00, 0x02, 0x00}, 3, {0x02}, 0, 0, {}},
      {"Setloc with two parameters", 0x02, {0x00, 0x02}, 3, {0x02}, 0, 0, {}},
      {"Setloc of sector 0Ah", 0x02, {0x00, 0x02, 0x0A}, 5, {0x03, 0x10}, 0, 0, {}},
      {"Setloc of second 60", 0x02, {0x00, 0x60, 0x00}, 5, {0x03, 0x10}, 0, 0, {}},
      {"Setloc of sector 75", 0x02, {0x00, 0x00, 0x75}, 5, {0x03, 0x10}, 0, 0, {}},
      {"Setloc of minute A0h", 0x02, {0xA0, 0x00, 0x00}, 5, {0x03, 0x10}, 0, 0, {}},
      {"Play track 2", 0x03, {0x02}, 3, {0x82}, 0, 0, {}},
      {"Play the data track", 0x03, {0x01}, 5, {0x03, 0x10}, 0, 0, {}},
      {"Play track 4 of three", 0x03, {0x04}, 5, {0x03, 0x10}, 0, 0, {}},
      {"ReadN", 0x06, {}, 3, {0x22}, 0, 0, {}},
      {"ReadS", 0x1B, {}, 3, {0x22}, 0, 0, {}},
      {"MotorOn with the motor on", 0x07, {}, 5, {0x03, 0x20}, 0, 0, {}},
      {"Stop", 0x08, {}, 3, {0x02}, 30000, 2, {0x00}},
      {"Pause when idle", 0x09, {}, 3, {0x02}, 5000, 2, {0x02}},
      {"Init", 0x0A, {}, 3, {0x02}, 0x20000, 2, {0x02}},
      {"Mute", 0x0B, {}, 3, {0x02}, 0, 0, {}},
      {"Demute", 0x0C, {}, 3, {0x02}, 0, 0, {}},
      {"Setfilter", 0x0D, {0x01, 0x02}, 3, {0x02}, 0, 0, {}},
      {"Setmode", 0x0E, {0x80}, 3, {0x02}, 0, 0, {}},
      {"Getparam", 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}, 0, 0, {}},
      {"GetlocL before any read", 0x10, {}, 3, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, 0, 0, {}},
      {"GetlocP before any read", 0x11, {}, 3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0, {}},
      {"GetTN", 0x13, {}, 3, {0x02, 0x01, 0x03}, 0, 0, {}},
      {"GetTD without a parameter", 0x14, {}, 3, {0x02, lead_out[0], lead_out[1]}, 0, 0, {}},
      {"GetTD AAh", 0x14, {0xAA}, 3, {0x02, lead_out[0], lead_out[1]}, 0, 0, {}},
      {"GetTD 1", 0x14, {0x01}, 3, {0x02, 0x00, 0x02}, 0, 0, {}},
      {"GetTD 3", 0x14, {0x03}, 3, {0x02, track3[0], track3[1]}, 0, 0, {}},
      {"GetTD of a missing track", 0x14, {0x04}, 5, {0x03, 0x10}, 0, 0, {}},
      {"GetTD of a non-BCD track", 0x14, {0x1A}, 5, {0x03, 0x10}, 0, 0, {}},
      {"SeekL near", 0x15, {}, 3, {0x42}, 2048, 2, {0x22}},
      {"SeekP near", 0x16, {}, 3, {0x42}, 2048, 2, {0x22}},
      {"Test 20h", 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}, 0, 0, {}},
      {"Test 22h", 0x19, {0x22}, 3, {0x02}, 0, 0, {}},
      {"GetID", 0x1A, {}, 3, {0x02}, 33868, 2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
      {"ReadTOC", 0x1E, {}, 3, {0x02}, 30000000, 2, {0x02}},
  };
  std::vector<CommandCase> all = cases;
  // Command numbers without a meaning here answer with the error status alone and no reason byte.
  for (uint8_t unknown : {0x00, 0x04, 0x05, 0x12, 0x17, 0x18, 0x1C, 0x1D, 0x1F, 0x50, 0xFF})
    all.push_back({"unknown", unknown, {}, 5, {0x03}, 0, 0, {}});

  for (const CommandCase &c : all) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << std::hex << (int)c.cmd << ")");
    // A new mount for each case keeps a pending response or changed mode from reaching the next
    // one.
    mount(fx.multi_cue);
    // Taken before the command, since the second response is timed from here.
    const uint64_t start = psx_cycle_count;
    command(c.cmd, c.params);
    EXPECT_EQ(cdrom_read(CD_R0) & 0x08, 0x08u) << "the parameter FIFO is emptied after every command";
    CdAnswer first = take();
    EXPECT_EQ(first.irq, c.irq);
    EXPECT_EQ(first.bytes, c.bytes);
    if (!c.delay) {
      // A command with a single response must leave nothing scheduled.
      EXPECT_EQ(snap().pending_active, 0u);
      continue;
    }
    // Stops one cycle before the second response is due, taking off any cycles already spent since
    // start. The flag shows on the exact cycle; the later rise of the interrupt line plays no part
    // here.
    run(start + c.delay - 1 - psx_cycle_count);
    EXPECT_EQ(irq(), 0) << "one cycle early";
    run(1);
    CdAnswer second = take();
    EXPECT_EQ(second.irq, c.irq2);
    EXPECT_EQ(second.bytes, c.bytes2);
  }
}

TEST_F(CdromCommands, InterruptLineRisesFiveThousandCyclesAfterTheResponse) {
  mount(cd_fixtures().multi_cue);
  command(0x01);
  // The flag and the interrupt line are separate: the flag is set with the response, while the
  // line follows 5000 cycles later.
  EXPECT_EQ(irq(), 3) << "the flag and response are visible at once";
  run(4999);
  EXPECT_FALSE(line());
  run(1);
  EXPECT_TRUE(line());
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  // Raised once: clearing the line without acknowledging does not raise it again.
  clear_line();
  run(100000);
  EXPECT_FALSE(line());
  ack();
  EXPECT_EQ(irq(), 0);
  // All ones means that no event is scheduled.
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu) << "an idle drive needs no service";
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF & ~4u), 0xFFFFFFFFu);
}

// An unacknowledged interrupt whose line has already risen is not a new event. Reporting 0 cycles
// for it would stop the scheduler again at every step.
TEST_F(CdromCommands, ARaisedInterruptDoesNotKeepTheSchedulerBusy) {
  mount(cd_fixtures().multi_cue);
  command(0x01);
  run(6000);
  ASSERT_TRUE(line());
  EXPECT_GT(cdrom_cycles_to_irq(0xFFFFFFFF), 0u) << "nothing more to do until the guest acknowledges";
}

TEST_F(CdromCommands, CommandWrittenWhileUnacknowledgedIsQueuedWithItsParameters) {
  mount(cd_fixtures().multi_cue);
  command(0x01);
  ASSERT_EQ(irq(), 3);
  // The flag of the first command is still set, so this one waits. Its time 00:02:10 is 2 x 75 +
  // 10 - 150 = LBA 10, checked after the acknowledgement.
  command(0x02, {0x00, 0x02, 0x10});  // Setloc 00:02:10 waits
  select(0);
  EXPECT_EQ(cdrom_read(CD_R0) & 0x80, 0x80u) << "busy while a command waits";
  EXPECT_EQ(cdrom_read(CD_R0) & 0x08, 0x08u) << "its parameters went with it";
  cdrom_write(CD_R2, 0x55);  // written after the command: not its parameter
  // The waiting command must not overwrite the response that the guest has yet to read.
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack();
  // The acknowledgement runs the waiting command at once, which frees the queue and raises its own
  // INT3.
  EXPECT_EQ(cdrom_read(CD_R0) & 0x80, 0u);
  EXPECT_EQ(take().irq, 3);
  EXPECT_EQ(cdrom_get_setloc_lba(), 10);
  // A second queued write replaces the first.
  command(0x01);
  command(0x19, {0x22});
  command(0x19, {0x20});
  ack();
  CdAnswer a = take();
  EXPECT_EQ(a.bytes, (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
  // Only one place exists in the queue: the answer was that of Test 20h, and no interrupt from
  // Test 22h follows.
  EXPECT_EQ(irq(), 0);
}

TEST_F(CdromCommands, SecondResponseWaitsForTheFirstToBeAcknowledged) {
  mount(cd_fixtures().multi_cue);
  command(0x1A);
  // Far beyond the 33,868 cycles of GetID's second response, which is held as long as the first
  // INT3 stands.
  run(50000000);
  EXPECT_EQ(irq(), 3);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack();
  CdAnswer second = take();
  EXPECT_EQ(second.irq, 2) << "delivered at the acknowledgement";
  EXPECT_EQ(second.bytes.size(), 8u);
}

TEST_F(CdromCommands, NewCommandDropsAPendingSecondResponse) {
  mount(cd_fixtures().multi_cue);
  command(0x1E);
  ASSERT_EQ(take().irq, 3);
  command(0x01);
  ASSERT_EQ(take().irq, 3);
  // Past the 30,000,000 cycles at which ReadTOC would have completed; Getstat has cancelled it.
  run(31000000);
  EXPECT_EQ(irq(), 0);
}

// The enable mask gates only the line. The flag is set all the same, and it is the flag that makes
// the next command wait.
TEST_F(CdromCommands, MaskedInterruptNeverRaisesTheLineButStillQueues) {
  mount(cd_fixtures().multi_cue);
  select(1);
  // Register 2 at index 1 is the enable mask; zero blocks all the interrupt types.
  cdrom_write(CD_R2, 0x00);
  select(0);
  EXPECT_EQ(cdrom_read(CD_R3), 0x00u) << "index 0 reads the enable mask";
  command(0x01);
  run(100000);
  EXPECT_FALSE(line());
  EXPECT_EQ(irq(), 3);
  command(0x19, {0x20});
  select(0);
  EXPECT_EQ(cdrom_read(CD_R0) & 0x80, 0x80u);
  ack();
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
  select(1);
  cdrom_write(CD_R2, 0xFF);
  select(2);
  // Only the low five bits of the FFh written are kept.
  EXPECT_EQ(cdrom_read(CD_R3), 0x1Fu);
  select(3);
  // The flag reads with its upper three bits set, so E0h means that no interrupt is pending.
  EXPECT_EQ(cdrom_read(CD_R3), 0xE0u) << "index 3 reads the flag";
}

TEST_F(CdromCommands, MotorOnAfterStop) {
  mount(cd_fixtures().multi_cue);
  command(0x08);
  take();
  run(30000);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x00});
  command(0x07);
  CdAnswer first = take();
  EXPECT_EQ(first.irq, 3);
  // The first response still shows the motor off; the 02h bit appears only in the second, after
  // the 30,000 cycles of spin-up.
  EXPECT_EQ(first.bytes, std::vector<uint8_t>{0x00});
  EXPECT_EQ(run_until_irq(40000), 30000u);
  CdAnswer second = take();
  EXPECT_EQ(second.irq, 2);
  EXPECT_EQ(second.bytes, std::vector<uint8_t>{0x02});
}

// An idle Pause completes in 5000 cycles, but one that stops a read takes far longer, and half as
// long at double speed (mode 80h).
TEST_F(CdromCommands, PauseDuringAReadTakesTheSpinDownTime) {
  struct Case {
    uint8_t mode;
    uint64_t delay;
  } cases[] = {{0x00, 2249168}, {0x80, 1124584}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    mount(cd_fixtures().multi_cue);
    command(0x0E, {c.mode});
    take();
    setloc(0);
    command(0x06);
    ASSERT_EQ(take().bytes, std::vector<uint8_t>{0x22});
    command(0x09);
    CdAnswer first = take();
    // The first response already drops the reading bit: 22h & 5Fh = 02h.
    EXPECT_EQ(first.bytes, std::vector<uint8_t>{0x22 & 0x5F});
    EXPECT_EQ(run_until_irq(3000000), c.delay);
    CdAnswer second = take();
    EXPECT_EQ(second.irq, 2);
    EXPECT_EQ(second.bytes, std::vector<uint8_t>{0x02});
    EXPECT_EQ(snap().reading, 0u);
  }
}

TEST_F(CdromCommands, RegisterFifosHoldSixteenBytes) {
  mount(cd_fixtures().multi_cue);
  select(0);
  for (int i = 0; i < 15; ++i) cdrom_write(CD_R2, 0x00);
  // In the status register 08h means the parameter FIFO is empty and 10h that it has room, so 10h
  // alone is a partly filled FIFO, 00h a full one and 18h an empty one.
  EXPECT_EQ(cdrom_read(CD_R0) & 0x18, 0x10u) << "room for one more";
  cdrom_write(CD_R2, 0x00);
  EXPECT_EQ(cdrom_read(CD_R0) & 0x18, 0x00u) << "full";
  cdrom_write(CD_R2, 0x00);  // dropped
  EXPECT_EQ(snap().param_count, 16u);
  // Acknowledging with bit 6 empties the parameter FIFO.
  ack(0x40);
  select(0);
  EXPECT_EQ(cdrom_read(CD_R0) & 0x18, 0x18u);
  // Setloc with extra parameters uses the first three.
  command(0x02, {0x00, 0x02, 0x05, 0x99});
  EXPECT_EQ(take().irq, 3);
  EXPECT_EQ(cdrom_get_setloc_lba(), 5);
  // Reading past the response gives 0.
  command(0x01);
  EXPECT_EQ(response().size(), 1u);
  // The only response byte was read just above.
  EXPECT_EQ(cdrom_read(CD_R1), 0u);
  ack();
  select(0);
  EXPECT_EQ(cdrom_read(CD_R0) & 0x07, 0u);
  select(2);
  EXPECT_EQ(cdrom_read(CD_R0) & 0x07, 2u) << "the index reads back";
}

TEST_F(CdromCommands, CommandsThatNeedADiscFailWithout) {
  struct Case {
    uint8_t cmd;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x03, {0x11}}, {0x06, {0x11}}, {0x1B, {0x11}}, {0x14, {0x11, 0x80}}, {0x15, {0x15}}, {0x16, {0x15}},
  };
  // No disc is mounted here, and the expected answers below depend on that.
  ASSERT_EQ(cdrom_has_disc(), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    command(c.cmd);
    CdAnswer a = take();
    EXPECT_EQ(a.irq, 5);
    // The status carries the lid bit 10h and the error bit 01h, to which the seeks add 04h. Only
    // GetTD appends a reason byte, 80h.
    EXPECT_EQ(a.bytes, c.bytes);
  }
  command(0x01);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x10});
  command(0x13);
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x10, 0x01, 0x01}));
  command(0x1A);
  take();
  // GetID is accepted with INT3 even here; the missing disc shows only in the second response,
  // after the usual 33,868 cycles.
  run(33868);
  CdAnswer id = take();
  EXPECT_EQ(id.irq, 5);
  EXPECT_EQ(id.bytes, (std::vector<uint8_t>{0x18, 0x80}));
  command(0x0A);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x10});
  EXPECT_EQ(snap().reading, 0u);
}

TEST_F(CdromCommands, LidCycle) {
  mount(cd_fixtures().multi_cue);
  command(0x06);
  take();
  // Opens the lid at once and lets the disc return later by itself.
  cdrom_debug_force_reinsert();
  CdAnswer open = take();
  EXPECT_EQ(open.irq, 5);
  EXPECT_EQ(open.bytes, (std::vector<uint8_t>{0x11, 0x08}));
  EXPECT_EQ(cdrom_has_disc(), 0);
  EXPECT_EQ(snap().reading, 0u) << "opening stops the read";
  command(0x06);
  EXPECT_EQ(take().irq, 5);
  // The lid stays open for 67,737,600 cycles, two seconds of the 33.8688 MHz processor clock, and
  // the disc returns on the last of them.
  run(67737600 - 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run(1);
  EXPECT_EQ(cdrom_has_disc(), 1);
  command(0x01);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x12}) << "the first Getstat still shows the lid bit";
  command(0x01);
  // The previous Getstat cleared the lid bit, which is how a guest can tell a past opening from a
  // lid that is still open.
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x02});
}

// Opening the lid while a response is unacknowledged leaves that flag and its bytes alone; the
// INT5 is delivered when the guest acknowledges.
TEST_F(CdromCommands, LidInterruptWaitsForTheGuestToAcknowledge) {
  mount(cd_fixtures().multi_cue);
  command(0x01);
  cdrom_debug_force_reinsert();
  EXPECT_EQ(irq(), 3);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack();
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x11, 0x08}));
}

// The accesses the drive calls quiet polls (a loop of them may be skipped up to the next
// event): the status and interrupt-flag reads and a write of the index already selected;
// nothing while the lid moves, nor any access that pops a byte or changes a register.
TEST_F(CdromCommands, OnlyPollsThatChangeNothingAreQuiet) {
  mount(cd_fixtures().multi_cue);
  const PsxDevice *cd = psx_device_find("cdrom");
  // The calls below go through this pointer, so the test must end here if it is missing.
  ASSERT_TRUE(cd && cd->poll_quiet);
  // Index 1 decides the write cases: writing 1 to register 0 changes nothing, writing 0 does.
  select(1);
  struct Case {
    uint32_t address, width;
    int write;
    uint32_t value;
    int quiet;
  };
  // A two-byte read at register 0 also covers register 1, which pops a response byte, so it is not
  // quiet. The four-byte write of 101h is quiet, as its low byte matches the selected index.
  const Case cases[] = {
      {CD_R0, 1, 0, 0, 1},    {CD_R3, 1, 0, 0, 1}, {CD_R1, 1, 0, 0, 0},     {CD_R2, 1, 0, 0, 0},
      {CD_R0, 2, 0, 0, 0},    {CD_R0, 1, 1, 1, 1}, {CD_R0, 4, 1, 0x101, 1}, {CD_R0, 1, 1, 0, 0},
      {CD_R3, 1, 1, 0x1F, 0}, {CD_R2, 1, 1, 0, 0}, {CD_R1, 1, 1, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cd->poll_quiet(c.address, c.width, c.write, c.value), c.quiet)
        << std::hex << c.address << " width " << c.width << " write " << c.write;
  // With the lid moving, the same flag read and index write that were quiet above no longer are.
  cdrom_lid_open();
  EXPECT_EQ(cd->poll_quiet(CD_R3, 1, 0, 0), 0);
  EXPECT_EQ(cd->poll_quiet(CD_R0, 1, 1, 1), 0);
}
