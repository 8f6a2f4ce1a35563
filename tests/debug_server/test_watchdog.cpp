// The freeze watchdog: the classifier table, the function diversity, the dump policy, and
// a live watchdog (in a child process) that dumps a hard freeze once with the emulation
// thread's stack.
#include <dirent.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/debug/guest_cycle_profile.h"
#include "runtime/platform/plat_clock.h"
#include "tests/debug_server/server_fixture.h"

namespace {

struct WindowShape {
  const char *what;
  uint64_t frames;   // frames over the window (last - first)
  uint64_t reentry;  // re-entry blocks over the window
  bool still;        // function, store PC and interpreted count never change
  int diversity;
  bool movie;  // the MDEC was active
  int kind;
};

int g_movie = 0;
uint32_t g_movie_frames_asked = 0;
int movie_recent(uint32_t frames) {
  g_movie_frames_asked = frames;
  return g_movie;
}

std::vector<FreezeWindowRecord> window_of(const WindowShape &s) {
  std::vector<FreezeWindowRecord> w(kFreezeWindow);
  for (int i = 0; i < kFreezeWindow; i++) {
    const bool last = i == kFreezeWindow - 1;
    w[i].frame = 1000 + (last ? s.frames : s.frames * i / (kFreezeWindow - 1));
    w[i].reentry_blocks = 50 + (last ? s.reentry : 0);
    w[i].current_func = 0x80010000 + (s.still ? 0 : (uint32_t)i * 4);
    w[i].last_store_pc = 0x80010010;
    w[i].dirty_insns = 77;
  }
  return w;
}

std::vector<std::string> dumps_in(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strncmp(e->d_name, "psx_freeze_dump_", 16) == 0) out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

}  // namespace

class CpuBlockTest : public CoreTest {};

TEST(FreezeClassifier, Table) {
  const WindowShape kCases[] = {
      {"no frame at all", 0, 0, true, -1, false, FREEZE_HARD},
      {"no frame, even moving", 0, 0, false, 3, false, FREEZE_HARD},
      {"storm: 20,001 blocks per frame", 10, 200010, false, -1, false, FREEZE_REENTRY_STORM},
      {"20,000 per frame is no storm", 10, 200000, false, -1, false, FREEZE_HEALTHY},
      {"storm wins over slow frames", 2, 50000, false, -1, false, FREEZE_REENTRY_STORM},
      {"nine frames are slow", 9, 0, false, -1, false, FREEZE_SLOW_FRAMES},
      {"ten frames, moving", 10, 0, false, -1, false, FREEZE_HEALTHY},
      {"spin, diversity unknown", 120, 0, true, -1, false, FREEZE_SPIN},
      {"spin in one function", 120, 0, true, 1, false, FREEZE_SPIN},
      {"spin over eight functions", 120, 0, true, 8, false, FREEZE_SPIN},
      {"nine functions are no spin", 120, 0, true, 9, false, FREEZE_HEALTHY},
      {"no sample counted is no spin", 120, 0, true, 0, false, FREEZE_HEALTHY},
      {"a movie plays: no spin", 120, 0, true, 1, true, FREEZE_HEALTHY},
  };
  for (const WindowShape &c : kCases) {
    g_movie = c.movie;
    const auto w = window_of(c);
    EXPECT_EQ(freeze_wedge_classify(w.data(), kFreezeWindow, c.diversity, movie_recent), c.kind) << c.what;
  }
  // The movie is asked about the window's frames and one more.
  g_movie = 0;
  const auto spin = window_of(kCases[7]);
  freeze_wedge_classify(spin.data(), kFreezeWindow, -1, movie_recent);
  EXPECT_EQ(g_movie_frames_asked, 121u);
  EXPECT_EQ(freeze_wedge_classify(spin.data(), 1, -1, movie_recent), FREEZE_HEALTHY);
  EXPECT_EQ(freeze_wedge_classify(nullptr, 0, -1, movie_recent), FREEZE_HEALTHY);
  EXPECT_STREQ(freeze_wedge_kind_name(FREEZE_HARD), "hard_freeze");
  EXPECT_STREQ(freeze_wedge_kind_name(FREEZE_SPIN), "spin_freeze");
  EXPECT_STREQ(freeze_wedge_kind_name(9), "unknown");
}

TEST(FreezeClassifier, FunctionDiversityCountsUpToNine) {
  const uint64_t start = guest_cycle_profile_total();
  EXPECT_EQ(freeze_window_fn_diversity(start, start), -1);
  for (uint32_t i = 0; i < 12; i++) {
    psx_note_fn_entry(0x80020000 + (i % 3) * 0x10);
    guest_cycle_profile_record(i, 1);
  }
  EXPECT_EQ(freeze_window_fn_diversity(start, start + 12), 3);
  EXPECT_EQ(freeze_window_fn_diversity(start, start + 1), 1);
  for (uint32_t i = 0; i < 10; i++) {
    psx_note_fn_entry(0x80030000 + i * 4);
    guest_cycle_profile_record(i, 1);
  }
  EXPECT_EQ(freeze_window_fn_diversity(start + 12, start + 22), 9);
  EXPECT_EQ(freeze_window_fn_diversity(start + 12, start + 20), 8);
  EXPECT_EQ(freeze_window_fn_diversity(start + 22, start + 30), -1);  // not yet sampled
}

TEST(FreezeDumpPolicy, OneHardFreezeDumpPerRun) {
  FreezeDumpPolicy p = {};
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
  freeze_dump_policy_record_result(&p, 1);
  for (int i = 0; i < 30; i++) EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
  EXPECT_EQ(p.suppressed, 0u);  // the same episode
  for (int i = 0; i < 19; i++) freeze_dump_policy_observe(&p, FREEZE_HEALTHY, 0);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);  // 19 healthy ticks: still the episode
  EXPECT_EQ(p.suppressed, 0u);
  for (int i = 0; i < 20; i++) freeze_dump_policy_observe(&p, FREEZE_HEALTHY, 0);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);  // a new episode, class closed
  EXPECT_EQ(p.suppressed, 1u);
  EXPECT_EQ(p.dumps, 1u);
}

TEST(FreezeDumpPolicy, EscalationToHardFreezeDumpsOnceMore) {
  FreezeDumpPolicy p = {};
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 1);
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 0);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SPIN, 0), 0);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
  EXPECT_EQ(p.dumps, 2u);
  // Kind 4 and unknown kinds are ignored; a fatal stop never dumps.
  FreezeDumpPolicy q = {};
  EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_FATAL, 0), 0);
  EXPECT_EQ(freeze_dump_policy_observe(&q, 11, 0), 0);
  EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_HARD, 1), 0);
  EXPECT_EQ(q.in_episode, 0u);
}

TEST(FreezeDumpPolicy, ThreeFailuresCloseAClass) {
  FreezeDumpPolicy p = {};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_REENTRY_STORM, 0), 1) << i;
    freeze_dump_policy_record_result(&p, 0);
  }
  EXPECT_EQ(p.failed, 3u);
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SPIN, 0), 0);
  EXPECT_EQ(p.suppressed, 1u);
  // The other class is untouched.
  EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
}

// The CPU block's exact text, built here from its printf pieces: registers, the whole
// scratchpad and the four RAM peeks (jal_target empty: the word before ra is no call).
TEST_F(CpuBlockTest, CpuBlockIsTheRegistersScratchpadAndPeeksInHex) {
  for (int i = 0; i < 32; i++) cpu.gpr[i] = 0x01234567u * (uint32_t)i ^ 0xA5u;
  cpu.gpr[31] = 0x80010020;
  cpu.gpr[16] = 0x80020012;
  cpu.pc = 0x8001ABCD;
  cpu.hi = 0xFFFFFFFF;
  cpu.lo = 0x0000BEEF;
  cpu.cop0[PSX_COP0_SR] = 0x00000401;
  cpu.cop0[PSX_COP0_CAUSE] = 0x00000400;
  cpu.cop0[PSX_COP0_EPC] = 0x80012344;
  uint8_t *pad = memory_get_scratchpad_ptr();
  ASSERT_NE(pad, nullptr);
  for (int i = 0; i < 1024; i++) pad[i] = (uint8_t)(i * 7 + 3);
  for (uint32_t a = 0; a < 0x40; a++) g_psx_ram[0x10000 + a] = g_psx_ram[0x165000 + a] = (uint8_t)(0xF0 - a);
  for (uint32_t a = 0; a < 0x30; a++) g_psx_ram[0x20000 + a] = (uint8_t)(a * 3);
  psx_write_word_raw(0x80010018, 0);
  debug_server_set_cpu(&cpu);
  char buf[6 * 1024];
  const int n = hb_format_cpu_scratchpad(buf, sizeof buf);

  char piece[512];
  std::snprintf(piece, sizeof piece,
                "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\","
                "\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"iec\":1,\"im2\":1,\"gpr\":[",
                cpu.pc, cpu.hi, cpu.lo, 0x401u, 0x400u, 0x80012344u);
  std::string want = piece;
  for (int i = 0; i < 32; i++) {
    std::snprintf(piece, sizeof piece, "%s\"0x%08X\"", i ? "," : "", cpu.gpr[i]);
    want += piece;
  }
  auto hex = [](const uint8_t *p, int len) {
    std::string out;
    char two[3];
    for (int i = 0; i < len; i++) {
      std::snprintf(two, sizeof two, "%02x", p[i]);
      out += two;
    }
    return out;
  };
  want += "]},\n  \"scratchpad\":\"" + hex(pad, 1024) + "\",\n  \"ram_peeks\":{";
  want += "\"ra\":{\"addr\":\"0x80010000\",\"len\":64,\"hex\":\"" + hex(g_psx_ram + 0x10000, 64) + "\"}";
  want += ",\"s0\":{\"addr\":\"0x80020000\",\"len\":48,\"hex\":\"" + hex(g_psx_ram + 0x20000, 48) + "\"}";
  want += ",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}";
  want +=
      ",\"overlay_80165000\":{\"addr\":\"0x00165000\",\"len\":64,\"hex\":\"" + hex(g_psx_ram + 0x165000, 64) + "\"}}";
  EXPECT_EQ(std::string(buf, (size_t)n), want);
  // A buffer too small for the whole block holds its beginning.
  char small[700];
  const int cut = hb_format_cpu_scratchpad(small, sizeof small);
  EXPECT_EQ(std::string(small, (size_t)cut), want.substr(0, sizeof small - 1));
  EXPECT_EQ(hb_format_cpu_scratchpad(small, 63), 0);
  debug_server_set_cpu(nullptr);
}

class LiveWatchdogTest : public CoreTest {
 protected:
  TempDir dir;
};

TEST_F(LiveWatchdogTest, HardFreezeDumpsOnceWithTheEmulationStack) {
  const ChildResult r = run_child([&] {
    diag_set_report_dir(dir.path());
    freeze_heartbeat_start("psx-runtime");
    // The emulation thread stops presenting frames; it waits in a call ThreadSanitizer
    // delivers signals in. It waits until the heartbeat reports the dump (a loaded machine
    // can delay the watchdog's classification), then a little longer so a second dump would
    // have time to appear; 60 s bounds a watchdog that never fires.
    const std::string beat = dir.file("psx_freeze_heartbeat.json");
    for (int i = 0; i < 6000; i++) {
      ::poll(nullptr, 0, 10);
      if (read_text(beat).find("\"automatic_freeze_dumps\":1,") != std::string::npos) break;
    }
    for (int i = 0; i < 100; i++) ::poll(nullptr, 0, 10);
  });
  ASSERT_TRUE(r.exited && r.code == 0) << r.err;
  const auto dumps = dumps_in(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(dumps[0].find("psx_freeze_dump_psx-runtime_"), std::string::npos);
  const std::string dump = read_text(dumps[0]);
  EXPECT_NE(dump.find("\"wedge_kind\":1,\n  \"wedge_kind_name\":\"hard_freeze\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"main_stack\":[{\"depth\":0,\"addr\":\"0x"), std::string::npos);
  EXPECT_NE(dump.find("\"main_stack_samples\":[]"), std::string::npos);
  EXPECT_NE(dump.find("\"heartbeat_ring\":[\n    {\"wall\":"), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 3), "\n}\n");
  const std::string beat = read_text(dir.file("psx_freeze_heartbeat.json"));
  EXPECT_NE(beat.find("\"automatic_freeze_dumps\":1,"), std::string::npos) << beat;
  EXPECT_NE(beat.find("\"automatic_freeze_dump_limit\":2,\n  \"fatal\":null,\n  \"ring\":["), std::string::npos);
  EXPECT_EQ(beat.substr(beat.size() - 3), "\n}\n");
}

TEST_F(LiveWatchdogTest, HeartbeatRingListsTheSamplesOldestFirst) {
  // The emulation thread's frame moves on between ticks; each tick's sample must appear
  // once, in order, the newest last and equal to the head's frame count.
  const std::string beat = dir.file("psx_freeze_heartbeat.json");
  const ChildResult r = run_child([&] {
    diag_set_report_dir(dir.path());
    freeze_heartbeat_start("psx-runtime");
    for (uint32_t f = 5001; f <= 5004; f++) {
      __atomic_store_n(psx_machine_frame_slot(), f, __ATOMIC_RELAXED);
      const std::string want = "\"frame_count\":" + std::to_string(f) + ",";
      for (int i = 0; i < 6000 && read_text(beat).find(want) == std::string::npos; i++) ::poll(nullptr, 0, 10);
    }
  });
  ASSERT_TRUE(r.exited && r.code == 0) << r.err;
  const std::string text = read_text(beat);
  const size_t from = text.find("\"ring\":[\n"), to = text.find("  ],\n", from);
  ASSERT_NE(from, std::string::npos) << text;
  ASSERT_NE(to, std::string::npos) << text;
  std::vector<std::string> lines;
  for (size_t at = from + 9; at < to;) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 4u);
  std::vector<uint64_t> frames;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &line = lines[i];
    EXPECT_EQ(line.rfind("    {\"wall\":", 0), 0u) << line;
    const bool last = i + 1 == lines.size();
    EXPECT_EQ(line.substr(line.size() - (last ? 1 : 2)), last ? "}" : "},") << line;
    const size_t f = line.find("\"frame\":");
    ASSERT_NE(f, std::string::npos) << line;
    frames.push_back(std::stoull(line.substr(f + 8)));
  }
  for (size_t i = 1; i < frames.size(); i++) EXPECT_LE(frames[i - 1], frames[i]) << "oldest first";
  EXPECT_EQ(frames.back(), 5004u);
  for (uint64_t f : {5001u, 5002u, 5003u}) EXPECT_NE(std::find(frames.begin(), frames.end(), f), frames.end()) << f;
  EXPECT_NE(text.find("  \"frame_count\":5004,\n"), std::string::npos);
}

TEST_F(LiveWatchdogTest, PausedWatchdogClassifiesNothing) {
  const ChildResult r = run_child([&] {
    diag_set_report_dir(dir.path());
    freeze_heartbeat_start("psx-runtime");
    freeze_heartbeat_set_paused(1);
    for (int i = 0; i < 300; i++) ::poll(nullptr, 0, 10);
  });
  ASSERT_TRUE(r.exited && r.code == 0) << r.err;
  EXPECT_TRUE(dumps_in(dir.path()).empty());
  EXPECT_NE(read_text(dir.file("psx_freeze_heartbeat.json")).find("\"automatic_freeze_dumps\":0,"), std::string::npos);
}

// The host's work between two guest steps is no freeze while it lasts a frame or so, but
// a host that hangs there (a driver that never returns from a present) still stops the
// game: a section longer than the window is sampled again and dumps a hard freeze.
TEST_F(LiveWatchdogTest, AHostSectionThatOutlastsTheWindowIsAHardFreeze) {
  const ChildResult r = run_child([&] {
    diag_set_report_dir(dir.path());
    freeze_heartbeat_start("psx-runtime");
    freeze_heartbeat_host_section(1);
    const std::string beat = dir.file("psx_freeze_heartbeat.json");
    for (int i = 0; i < 6000; i++) {
      ::poll(nullptr, 0, 10);
      if (read_text(beat).find("\"automatic_freeze_dumps\":1,") != std::string::npos) break;
    }
  });
  ASSERT_TRUE(r.exited && r.code == 0) << r.err;
  const auto dumps = dumps_in(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(read_text(dumps[0]).find("\"wedge_kind_name\":\"hard_freeze\""), std::string::npos);
}
