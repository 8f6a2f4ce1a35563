// CD-ROM diagnostics: the trace ring's wrap, the command and sector histories, the
// sector-timing records and their statistics as JSON, the read bursts, the copy of the
// last sector, and a reset clearing the histories.
#include <string>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/devices/cdrom_debug.h"
#include "tests/cdrom/cdrom_test_util.h"

// Drives the emulated CD-ROM with commands and reads, then compares what its diagnostic stores
// recorded with what is known of the mounted disc. Each test first clears a store or notes its
// running total, acts through the helpers in guest cycles, and reads the records back. That first
// step matters: the stores belong to the drive, and records left by mounting or by earlier steps
// would shift the indexes the tests rely on. The helper that reads sectors acknowledges each
// interrupt before the next sector is due, so the stream it leaves has nothing held back.
class CdromDiag : public CdromMountedTest {
 protected:  // A single-speed read of n sectors from the file, each data-ready taken at once.
  // Returns void because a failing ASSERT leaves by a plain return, which ends this helper but not
  // the calling test.
  void read_sectors(int n) {
    setloc(file_lba());
    command(0x06);
    ASSERT_EQ(take().irq, 3);
    for (int i = 0; i < n; ++i) {
      // The first wait spans the whole start delay. Later waits are shorter by the 5,000 cycles
      // already run after the previous interrupt: 451,584 - 5,000 = 446,584.
      ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), i == 0 ? CD_FIRST_SECTOR_1X : CD_PERIOD_1X - CD_IRQ_LINE_DELAY);
      run(CD_IRQ_LINE_DELAY);  // the line rises: the INT1 reached the interrupt controller
      ASSERT_EQ(take().irq, 1);
    }
  }
  static std::string timing_json() {
    char buf[2048];
    cdrom_timing_stats_json(buf, sizeof buf);
    return buf;
  }
  static constexpr uint64_t CD_IRQ_LINE_DELAY = 5000;
};

TEST_F(CdromDiag, TraceRingKeepsTheNewestRecords) {
  cdrom_debug_clear_trace();
  const CdromTraceRecord *ring = nullptr;
  ASSERT_EQ(cdrom_debug_get_trace(&ring), 0u);
  ASSERT_NE(ring, nullptr);
  // One record more than the ring holds, so that exactly one slot is reused.
  for (uint32_t i = 0; i < CDROM_TRACE_RECORDS + 1; ++i) cdrom_read(CD_R0);  // one 'R' record each
  // The count goes on past the capacity, and a null pointer asks for the count alone. Sequence
  // 65,536 falls in slot 65,536 mod 65,536 = 0, which leaves sequence 1 as the oldest record.
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 65537u);
  EXPECT_EQ(ring[0].seq, 65536u) << "the slot of sequence 0 holds sequence 65,536";
  EXPECT_EQ(ring[1].seq, 1u);
  EXPECT_EQ(ring[0].kind, 'R');
  EXPECT_EQ(ring[0].value, (int32_t)CD_R0);
  EXPECT_EQ(ring[0].width, 1);
  EXPECT_EQ(ring[0].status, 0x02) << "the drive's state with the record";
  cdrom_debug_clear_trace();
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromDiag, TraceNamesWhatTheDriveDid) {
  cdrom_debug_clear_trace();
  command(0x01);
  // Gives the interrupt time to reach the interrupt controller before take() acknowledges it; the
  // 'F' record depends on this wait.
  run(5000);
  take();
  const CdromTraceRecord *ring = nullptr;
  const uint64_t n = cdrom_debug_get_trace(&ring);
  std::string kinds;
  // Sequence numbers serve directly as indexes here because the trace was just cleared and has not
  // wrapped. Register reads and writes are left out, since the helpers make them too.
  for (uint64_t s = 0; s < n; ++s)
    if (ring[s].kind != 'R' && ring[s].kind != 'W') kinds += (char)ring[s].kind;
  EXPECT_EQ(kinds, "CIF") << "command, interrupt set, raised at the interrupt controller";
}

TEST_F(CdromDiag, CommandHistoryHoldsIssuedAndQueuedCommands) {
  cdrom_debug_clear_command_history();
  command(0x02, {0x00, 0x02, 0x16});  // Setloc 00:02:16
  command(0x0F);                      // written while INT3 is unacknowledged: queued
  ack();                              // the queued one runs
  const CdromCommandRecord *ring = nullptr;
  // Two commands give three records: the queued one is logged as 'Q' when written and again as 'C'
  // when it runs.
  ASSERT_EQ(cdrom_debug_get_command_history(&ring), 3u);
  EXPECT_EQ(ring[0].kind, 'C');
  EXPECT_EQ(ring[0].cmd, 0x02);
  EXPECT_EQ(ring[0].param_count, 3);
  EXPECT_EQ(std::vector<uint8_t>(ring[0].params, ring[0].params + 3), (std::vector<uint8_t>{0x00, 0x02, 0x16}));
  EXPECT_EQ(ring[0].seek_second, 2);
  EXPECT_EQ(ring[0].response_count, 1);
  EXPECT_EQ(ring[0].response[0], 0x02);
  EXPECT_EQ(ring[1].kind, 'Q');
  EXPECT_EQ(ring[1].cmd, 0x0F);
  EXPECT_EQ(ring[2].kind, 'C');
  EXPECT_EQ(ring[2].cmd, 0x0F);
  EXPECT_EQ(ring[2].response_count, 5);
  EXPECT_EQ(ring[2].seq, 2u);
}

TEST_F(CdromDiag, SectorHistoryAndLastSectorCopy) {
  cdrom_debug_clear_sector_history();
  read_sectors(2);
  const CdromSectorRecord *ring = nullptr;
  ASSERT_EQ(cdrom_debug_get_sector_history(&ring), 2u);
  EXPECT_EQ(ring[1].lba, file_lba() + 1);
  EXPECT_EQ(ring[1].size, 2048);
  EXPECT_EQ(ring[1].delivered, 1);
  EXPECT_EQ(ring[1].raw_available, 1);
  // The history keeps just the first 128 bytes of a sector; the separate copy holds all 2,048, so
  // the two are compared over that prefix.
  EXPECT_EQ(ring[1].captured, 128);
  uint8_t last[2048];
  CdromLastSectorInfo info;
  ASSERT_EQ(cdrom_debug_copy_last_sector(0, sizeof last, last, &info), 2048u);
  EXPECT_EQ(std::vector<uint8_t>(ring[1].data, ring[1].data + 128), std::vector<uint8_t>(last, last + 128));
  EXPECT_EQ(info.last_lba, file_lba() + 1);
  EXPECT_EQ(info.last_size, 2048);
  EXPECT_EQ(psx_test_sha256_hex(last, sizeof last), fx.multi.user_sha256.at(file_lba() + 1));
  uint8_t tail[100];
  // The count is cut at the sector's end: from offset 2,040 only 2,048 - 2,040 = 8 bytes remain.
  // An offset at the end, or a null destination, gives 0.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 100, tail, nullptr), 8u);
  EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 100, tail, nullptr), 0u);
  EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, nullptr, &info), 0u);
  // Makes sure the trace holds more than one record, so that the count of 1 after the reset proves
  // a restart.
  ASSERT_GT(cdrom_debug_get_trace(nullptr), 1u);
  cdrom_init(nullptr);
  EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u) << "a reset clears the histories";
  EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
  const CdromTraceRecord *trace = nullptr;
  ASSERT_EQ(cdrom_debug_get_trace(&trace), 1u) << "the trace starts again with the reset's own record";
  EXPECT_EQ(trace[0].seq, 0u);
  EXPECT_EQ(trace[0].kind, 'N');
}

TEST_F(CdromDiag, TimingRecordsAndTheirStatistics) {
  cdrom_timing_reset();
  // Indexes are taken relative to this total, so the test does not assume that the reset returns
  // it to zero.
  const uint64_t first = cdrom_timing_total();
  read_sectors(3);
  ASSERT_EQ(cdrom_timing_total(), first + 3);
  CdromTimingRecord r;
  ASSERT_EQ(cdrom_timing_record(first + 1, &r), 1);
  EXPECT_EQ(r.lba, file_lba() + 1);
  EXPECT_EQ(r.fire, r.due) << "on time";
  EXPECT_EQ(r.flags, CDROM_TIMING_DATA | CDROM_TIMING_ARMED | CDROM_TIMING_EXPOSED);
  EXPECT_EQ(r.armed, r.fire);
  EXPECT_EQ(r.exposed - r.fire, 5000u);
  // Valid indexes end at total - 1, so the index equal to the total is refused. A null destination
  // is refused even for a record that exists.
  EXPECT_EQ(cdrom_timing_record(first + 3, &r), 0) << "not recorded yet";
  EXPECT_EQ(cdrom_timing_record(first, nullptr), 0);

  const std::string json = timing_json();
  EXPECT_EQ(json.front(), '"') << "members without braces: " << json;
  EXPECT_EQ(cd_test_json_member(json, "stream_starts"), 1);
  EXPECT_EQ(cd_test_json_member(json, "records"), 3);
  EXPECT_EQ(cd_test_json_member(json, "dropped"), 0);
  EXPECT_EQ(cd_test_json_member(json, "data_sectors"), 3);
  EXPECT_EQ(cd_test_json_member(json, "schedule_exact"), 3);
  EXPECT_EQ(cd_test_json_member(json, "schedule_late"), 0);
  // All three sectors fired when due, so they fall in the first bin.
  EXPECT_NE(json.find("\"late_bins\":[3,0,0,0,0]"), std::string::npos) << json;
  EXPECT_EQ(cd_test_json_member(json, "irq_armed"), 3);
  EXPECT_EQ(cd_test_json_member(json, "intc_exposed"), 3);
  EXPECT_EQ(cd_test_json_member(json, "exposure_delay_avg"), 5000);
  EXPECT_EQ(cd_test_json_member(json, "read_start_count"), 1);
  EXPECT_EQ(cd_test_json_member(json, "read_start_cycles"), CD_FIRST_SECTOR_1X);
  EXPECT_EQ(cd_test_json_member(json, "latency_upper_cycles"), CD_FIRST_SECTOR_1X);
  // Three sectors have two periods between them, hence 2 * 451,584 = 903,168 cycles.
  EXPECT_EQ(cd_test_json_member(json, "data_span_cycles"), 2 * CD_PERIOD_1X) << "first due to last fire";
  const std::string last = "\"latency_upper_cycles\":" + std::to_string(CD_FIRST_SECTOR_1X);
  EXPECT_EQ(json.substr(json.size() - last.size()), last) << "ends with the last member";

  // A sector arriving while the previous data-ready is unacknowledged is held, and lost
  // when the next one comes first.
  run(CD_PERIOD_1X);
  run(CD_PERIOD_1X);
  run(CD_PERIOD_1X);
  // After the three taken sectors, the fourth raises an interrupt that stays unacknowledged, the
  // fifth is held, and the sixth is held in its place. So the last record is held only, the one
  // before it held and lost, and the counters read two pended and one lost.
  ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 1, &r), 1);
  EXPECT_EQ(r.flags & (CDROM_TIMING_HELD | CDROM_TIMING_LOST), CDROM_TIMING_HELD);
  ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 2, &r), 1);
  EXPECT_EQ(r.flags & (CDROM_TIMING_HELD | CDROM_TIMING_LOST), CDROM_TIMING_HELD | CDROM_TIMING_LOST);
  EXPECT_EQ(cd_test_json_member(timing_json(), "pended"), 2);
  EXPECT_EQ(cd_test_json_member(timing_json(), "lost"), 1);

  // Records more than 4,096 behind are gone.
  const uint64_t old = cdrom_timing_total() - 1;
  ASSERT_EQ(cdrom_timing_record(old, &r), 1);
  ack();
  // Each period adds one record. Six exist beforehand, so the total reaches first + 4,102 and 6
  // are dropped; the old record, at first + 5, is the last of those to go.
  for (int i = 0; i < 4096; ++i) {
    run(CD_PERIOD_1X);
    ack();
  }
  EXPECT_EQ(cdrom_timing_record(old, &r), 0);
  EXPECT_EQ(cd_test_json_member(timing_json(), "dropped"), (long long)(cdrom_timing_total() - first - 4096));
  // With room for one byte only the terminator fits, so the 'x' must become 0.
  char small[1] = {'x'};
  cdrom_timing_stats_json(small, 1);
  EXPECT_EQ(small[0], 0);
}

TEST_F(CdromDiag, ReadBurstsRecordThePace) {
  const uint64_t bursts = cdrom_get_burst_total();
  // Reads close together in frames can belong to one burst; the jump forces a new one, so the
  // total rises by exactly 1.
  psx_machine_frame_set(psx_machine_frame() + 100);  // long after any earlier burst
  read_sectors(2);
  ASSERT_EQ(cdrom_get_burst_total(), bursts + 1);
  // One entry more than the burst ring holds, so the request may exceed what is stored.
  CdromReadBurst b[CDROM_BURST_RECORDS + 1];
  ASSERT_GE(cdrom_get_bursts(b, CDROM_BURST_RECORDS + 1), 1u);
  EXPECT_EQ(b[0].sectors, 2u) << "newest first";
  EXPECT_EQ(b[0].divisor, 1);
  EXPECT_EQ(b[0].rate, 32u);
  EXPECT_EQ(cdrom_get_bursts(b, 0), 0u);
  EXPECT_GE(cdrom_get_dataready_fires(), 2u);
}
