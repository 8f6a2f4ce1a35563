// Frame history: the records, the range and snapshot queries, the fingerprint ring, the
// display ring and the freeze dump's section.

#include <climits>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/frame_history.h"
#include "runtime/gpu/gpu.h"
#include "tests/debug_server/server_fixture.h"

class FrameHistoryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    frame_history_allocate();
    debug_server_set_cpu(&cpu);
    cpu.cop0[12] = 0;
    psx_machine_frame_set(0);
  }
  void TearDown() override {
    debug_server_set_cpu(nullptr);
    CoreTest::TearDown();
  }
  void record(int frames) {
    for (int i = 0; i < frames; i++) frame_history_record_frame();
  }
  ScopedSwitch no_display_ring{PSX_SW_DISPLAY_RING, "0"};
};

TEST_F(FrameHistoryTest, RecordsAdvanceTheFrameAndAnswerQueries) {
  EXPECT_EQ(run_command("{\"cmd\":\"first_failure\",\"id\":1}"),
            "{\"id\":1,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
  cpu.gpr[4] = 0x1234;
  cpu.cop0[12] = 0x401;
  record(3);
  EXPECT_EQ(psx_machine_frame(), 3u);
  EXPECT_EQ(run_command("{\"cmd\":\"history\",\"id\":1}"),
            "{\"id\":1,\"ok\":true,\"count\":3,\"oldest\":0,\"newest\":2}\n");
  const std::string frame = run_command("{\"cmd\":\"get_frame\",\"id\":2,\"frame\":1}");
  EXPECT_EQ(frame.rfind(
                "{\"id\":2,\"ok\":true,\"frame\":1,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x00000401\"", 0),
            0u)
      << frame;
  EXPECT_NE(frame.find("\"last_func\":\"(no tracking)\",\"gpr\":[\"0x00000000\",\"0x00000000\",\"0x00000000\","
                       "\"0x00000000\",\"0x00001234\""),
            std::string::npos);
  EXPECT_EQ(run_command("{\"cmd\":\"get_frame\",\"frame\":3}"),
            "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"get_frame\"}"), "{\"id\":0,\"ok\":false,\"error\":\"missing frame\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"get_frame\",\"frame\":-1}"),
            "{\"id\":0,\"ok\":false,\"error\":\"missing frame\"}\n");
}

TEST_F(FrameHistoryTest, RangesAreBoundedAt200Frames) {
  record(300);
  const std::string range = run_command("{\"cmd\":\"frame_range\",\"start\":10,\"end\":209}");
  size_t n = 0;
  for (size_t at = 0; (at = range.find("{\"frame\":", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 200u);
  EXPECT_EQ(run_command("{\"cmd\":\"frame_range\",\"start\":10,\"end\":210}"),
            "{\"id\":0,\"ok\":false,\"error\":\"max 200 frames per request\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"frame_range\",\"start\":10,\"end\":5}"), "{\"id\":0,\"ok\":true,\"frames\":[]}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"frame_range\",\"end\":5}"),
            "{\"id\":0,\"ok\":false,\"error\":\"missing start/end\"}\n");
  EXPECT_EQ(
      run_command("{\"cmd\":\"frame_range\",\"start\":299,\"end\":300}"),
      "{\"id\":0,\"ok\":true,\"frames\":[{\"frame\":299,\"verify\":-1,\"sr\":\"0x00000000\",\"i_stat\":\"0x00000000\","
      "\"pad\":\"0xFFFF\"},{\"frame\":300,\"available\":false}]}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"frame_timeseries\",\"start\":300,\"end\":300}"),
            "{\"id\":0,\"ok\":true,\"ts\":[null]}\n");
}

// The largest frame numbers a request can name: one entry each, not a range that wraps
// around and grows without end.
TEST_F(FrameHistoryTest, RangesAtTheLargestFrameNumberEnd) {
  record(3);
  const std::string top = std::to_string(LONG_MAX);
  for (const char *cmd : {"frame_range", "frame_timeseries"}) {
    const std::string one = run_command("{\"cmd\":\"" + std::string(cmd) + "\",\"start\":" + top + ",\"end\":" + top + "}");
    EXPECT_LT(one.size(), 200u) << cmd;
    EXPECT_NE(one.find("\"ok\":true"), std::string::npos) << one;
    // Numbers past the largest read as the largest.
    const std::string beyond = run_command("{\"cmd\":\"" + std::string(cmd) +
                                           "\",\"start\":99999999999999999999999,\"end\":99999999999999999999999}");
    EXPECT_EQ(beyond, one) << cmd;
  }
  EXPECT_EQ(run_command("{\"cmd\":\"frame_range\",\"start\":" + std::to_string(LONG_MAX - 250) + ",\"end\":" + top + "}"),
            "{\"id\":0,\"ok\":false,\"error\":\"max 200 frames per request\"}\n");
}

TEST_F(FrameHistoryTest, OldFramesLeaveTheRing) {
  record(36010);
  EXPECT_EQ(run_command("{\"cmd\":\"history\"}"),
            "{\"id\":0,\"ok\":true,\"count\":36010,\"oldest\":10,\"newest\":36009}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"get_frame\",\"frame\":9}"),
            "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"get_frame\",\"frame\":10}").rfind("{\"id\":0,\"ok\":true,\"frame\":10,", 0), 0u);
}

TEST_F(FrameHistoryTest, SnapshotWindowsHoldTheRecordedBytes) {
  const uint32_t a = 0x80010000;
  for (uint32_t i = 0; i < 128; i++) psx_write_byte(a + i, i);
  EXPECT_EQ(run_command("{\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":\"80010000\"}"),
            "{\"id\":0,\"ok\":true,\"slot\":0,\"addr\":\"0x80010000\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"set_snapshot\",\"slot\":4,\"addr\":\"80010000\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"set_snapshot\",\"slot\":1}"),
            "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
  record(1);
  const std::string whole = run_command("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"80010000\",\"len\":128}");
  EXPECT_EQ(whole.rfind("{\"id\":0,\"ok\":true,\"frame\":0,\"addr\":\"0x80010000\",\"len\":128,\"hex\":\"000102", 0),
            0u);
  EXPECT_NE(whole.find("7e7f\"}"), std::string::npos);
  const char kOutside[] = "{\"id\":0,\"ok\":false,\"error\":\"address not in any snapshot region for this frame\"}\n";
  EXPECT_EQ(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"8001007F\",\"len\":2}"), kOutside);
  EXPECT_EQ(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"8000FFFF\"}"), kOutside);
  EXPECT_EQ(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"80010005\",\"len\":2}"),
            "{\"id\":0,\"ok\":true,\"frame\":0,\"addr\":\"0x80010005\",\"len\":2,\"hex\":\"0506\"}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"80010005\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
  // Slot 0 set to 0 goes inactive; the next record holds zeros there.
  run_command("{\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":0}");
  record(1);
  EXPECT_EQ(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"80010000\"}"), kOutside);
  EXPECT_NE(run_command("{\"cmd\":\"get_snapshots\"}").find("{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0}"),
            std::string::npos);
}

TEST_F(FrameHistoryTest, FingerprintRingKeepsTheNewest32768) {
  record(40000);
  const std::string reply = run_command("{\"cmd\":\"frame_fingerprint\",\"count\":2}");
  EXPECT_EQ(reply,
            "{\"id\":0,\"ok\":true,\"total\":40000,\"available\":32768,\"entries\":[{\"frame\":7233,"
            "\"wr\":\"0x14650fb0739d0383\",\"pc\":\"0x14650fb0739d0383\",\"wc\":0,\"ws\":\"0x0000000000000000\","
            "\"mmio\":\"0x14650fb0739d0383\",\"mc\":0,\"sp\":\"0x14650fb0739d0383\",\"sc\":0,\"qc\":0,\"cyc\":0},"
            "{\"frame\":7234,\"wr\":\"0x14650fb0739d0383\",\"pc\":\"0x14650fb0739d0383\",\"wc\":0,"
            "\"ws\":\"0x0000000000000000\",\"mmio\":\"0x14650fb0739d0383\",\"mc\":0,\"sp\":\"0x14650fb0739d0383\","
            "\"sc\":0,\"qc\":0,\"cyc\":0}]}\n\n");
  const std::string window = run_command("{\"cmd\":\"frame_fingerprint\",\"frame_lo\":39999,\"frame_hi\":-1}");
  EXPECT_NE(window.find("\"entries\":[{\"frame\":39999,"), std::string::npos);
  EXPECT_NE(window.find("{\"frame\":40000,"), std::string::npos);
  EXPECT_EQ(window.find("{\"frame\":39998,"), std::string::npos);
  // The reset armed by a client happens at the next state load, once.
  EXPECT_EQ(run_command("{\"cmd\":\"frame_fingerprint\",\"id\":3,\"reset_on_load\":1}"),
            "{\"id\":3,\"ok\":true,\"armed\":1}\n");
  frame_history_note_savestate_loaded();
  EXPECT_NE(run_command("{\"cmd\":\"frame_fingerprint\"}").find("\"total\":0,\"available\":0,\"entries\":[]"),
            std::string::npos);
  record(1);
  frame_history_note_savestate_loaded();
  EXPECT_NE(run_command("{\"cmd\":\"frame_fingerprint\"}").find("\"total\":1,"), std::string::npos);
}

TEST_F(FrameHistoryTest, FreezeDumpListsTheNewestRecords) {
  char buf[4096];
  PsxJsonWriter empty(buf, sizeof buf);
  debug_server_freeze_dump_frame_history_json(empty, 2);
  EXPECT_STREQ(buf, "[]");
  record(5);
  PsxJsonWriter w(buf, sizeof buf);
  debug_server_freeze_dump_frame_history_json(w, 2);
  const std::string text = buf;
  EXPECT_EQ(text.rfind("[{\"frame\":3,\"verify\":-1,", 0), 0u) << text;
  EXPECT_NE(text.find("},{\"frame\":4,"), std::string::npos);
  EXPECT_NE(text.find("\"last_func\":\"(no tracking)\"}]"), std::string::npos);
}

TEST_F(FrameHistoryTest, MovieQuietOnlyCounts) {
  debug_server_set_fmv_quiet(1);
  record(2);
  debug_server_set_fmv_quiet(0);
  EXPECT_EQ(psx_machine_frame(), 2u);
  EXPECT_EQ(run_command("{\"cmd\":\"get_frame\",\"frame\":1}"),
            "{\"id\":0,\"ok\":false,\"error\":\"frame record mismatch\"}\n");
}

TEST_F(FrameHistoryTest, DisplayRingCopiesVramOfRecentFrames) {
  ScopedSwitch ring(PSX_SW_DISPLAY_RING, "1");
  uint16_t *vram = gpu_get_vram();
  vram[0] = 0x7C1F;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  record(1);
  const uint16_t *copy = frame_history_display_vram(0);
  if (info.disabled || !info.width || !info.height) {
    EXPECT_EQ(copy, nullptr);  // nothing shown, nothing kept
    return;
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 0x7C1F);
  EXPECT_EQ(frame_history_display_vram(1), nullptr);
}
