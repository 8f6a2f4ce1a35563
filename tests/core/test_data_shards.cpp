// Data shards: a guest call captured from its bus accesses (byte stores included), stored
// as a ".dss" file, and replayed from that file in a later session while what it read is
// unchanged; captures spoiled by what cannot be reproduced; damaged files refused with a
// reason; the shard folder's checks.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/ds_data_shards.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/platform/plat_files.h"
#include "tests/core/fixtures/core_fixture.h"
#include "tests/core/fixtures/guest_loader.h"

static const uint32_t kKey = 0x80012000, kSrc = 0x80030000, kDst = 0x80030100, kCaller = 0x80017400;
static const uint32_t kStackTop = 0x801FFF00, kCycles = 500;

class DataShards : public CoreTest {
 protected:
  TempDir root;
  void SetUp() override {
    CoreTest::SetUp();
    ds_reset();
    ASSERT_EQ(ds_init(root.path().c_str(), "GAME"), 1);
    ds_set_enabled(1);
    for (uint32_t i = 0; i < 8; i++) psx_host_write_byte(kSrc + i, 1 + i);
    cpu.gpr[29] = kStackTop;
    cpu.gpr[31] = kCaller;
  }
  void TearDown() override {
    ds_reset();
    CoreTest::TearDown();
  }
  std::string folder() const { return root.file("GAME/datashards"); }
  void call_args() {
    cpu.gpr[4] = kSrc;
    cpu.gpr[5] = kDst;
    cpu.gpr[6] = 8;
    cpu.gpr[7] = 0;
  }
  // What the guest function does: copies 8 bytes doubled (byte loads and stores), stores
  // their sum as a word, returns it in v0, and takes 500 cycles.
  void run_function() {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; i++) {
      const uint32_t b = psx_read_byte(kSrc + i);
      psx_write_byte(kDst + i, 2 * b);
      sum += 2 * b;
    }
    psx_write_word(kDst + 8, sum);
    psx_advance_cycles(kCycles);
    cpu.gpr[2] = sum;
    cpu.gpr[8] = 0xDEAD;  // a scratch register the caller may not rely on, kept all the same
  }
  std::vector<std::string> shard_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder(), ec)) names.push_back(e.path().filename());
    return names;
  }
  std::string stats() {
    char json[1024];
    return std::string(json, (size_t)ds_stats_json(json, sizeof json));
  }
};

TEST_F(DataShards, CapturedCallIsReplayedFromItsFileInALaterSession) {
  call_args();
  ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 0) << "nothing to replay: a capture is armed";
  EXPECT_EQ(g_ds_recording, 1);
  run_function();
  ds_datashard_ret(&cpu);
  EXPECT_EQ(g_ds_recording, 0);
  const std::vector<std::string> files = shard_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("80012000_", 0), 0u) << files[0];
  EXPECT_EQ(files[0].size(), 21u) << "KEY_CRC.dss";

  // A later session: memory as before the call, the shard only in the folder.
  for (uint32_t i = 0; i < 12; i++) psx_host_write_byte(kDst + i, 0);
  ds_reset();
  ASSERT_EQ(ds_init(root.path().c_str(), "GAME"), 1);
  ds_set_enabled(1);
  guest_cpu_reset(cpu);
  cpu.gpr[29] = kStackTop;
  cpu.gpr[31] = kCaller;
  call_args();
  const uint64_t start = psx_get_cycle_count();
  ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 1) << stats();
  EXPECT_EQ(cpu.pc, kCaller) << "back at the caller";
  EXPECT_EQ(cpu.gpr[2], 72u);
  EXPECT_EQ(cpu.gpr[8], 0xDEADu);
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(psx_read_byte(kDst + i), 2 * (1 + i)) << "byte stores replayed";
  EXPECT_EQ(psx_read_word(kDst + 8), 72u);
  EXPECT_GE(psx_get_cycle_count() - start, kCycles) << "the call's cycles are charged";
  EXPECT_NE(stats().find("\"replays\":1,"), std::string::npos) << stats();
  EXPECT_NE(stats().find("\"bytes_replayed\":12,\"cyc_credited\":500,"), std::string::npos) << stats();
}

TEST_F(DataShards, ChangedInputOrArgumentsRunTheFunction) {
  call_args();
  ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  run_function();
  ds_datashard_ret(&cpu);
  psx_host_write_byte(kSrc + 3, 9);  // a byte it read changed
  EXPECT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  EXPECT_EQ(g_ds_recording, 1) << "a new capture";
  ds_datashard_ret(&cpu);
  cpu.gpr[6] = 7;  // other arguments: no shard to check
  EXPECT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  EXPECT_NE(stats().find("\"verify_fail\":1,"), std::string::npos) << stats();
}

TEST_F(DataShards, CapturesThatCannotBeReproducedAreDropped) {
  struct Spoiler {
    const char *counter;
    void (*spoil)(CPUState *);
  };
  const Spoiler spoilers[] = {
      {"poison_mmio", [](CPUState *) { (void)psx_read_word(0x1F801814); }},
      {"poison_dma", [](CPUState *) { ds_note_dma_write(); }},
      {"poison_thread", [](CPUState *) { ds_note_thread_switch(); }},
      {"poison_stale", [](CPUState *c) { ds_datashard_enter(c, kKey); }},  // entered again
  };
  for (const Spoiler &sp : spoilers) {
    call_args();
    ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 0);
    sp.spoil(&cpu);
    run_function();
    ds_datashard_ret(&cpu);
    EXPECT_NE(stats().find(std::string("\"") + sp.counter + "\":1"), std::string::npos) << stats();
  }
  EXPECT_TRUE(shard_files().empty());
  EXPECT_NE(stats().find("\"captures_poisoned\":4,"), std::string::npos) << stats();
  // A nested call of another function is part of the capture.
  call_args();
  ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  EXPECT_EQ(ds_datashard_enter(&cpu, 0x80012400), 0);
  run_function();
  ds_datashard_ret(&cpu);
  EXPECT_EQ(shard_files().size(), 1u);
  // A return on another stack is not the captured call's.
  call_args();
  cpu.gpr[6] = 3;
  ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  cpu.gpr[29] -= 8;
  ds_datashard_ret(&cpu);
  EXPECT_EQ(g_ds_recording, 1);
}

// ---- damaged files ------------------------------------------------------------------------

static void put32(std::vector<uint8_t> &f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (8 * i));
}

// A well-formed shard of kKey: one read range of 4 bytes, one write range of 2.
static std::vector<uint8_t> good_file() {
  std::vector<uint8_t> f(124 + 8 + 4 + 8 + 2, 0);
  put32(f, 0, 0x31534450);
  put32(f, 4, kKey);
  put32(f, 8, 100);
  put32(f, 16, 1);
  put32(f, 20, 1);
  put32(f, 24, 4);
  put32(f, 28, 2);
  put32(f, 124, 0x30000);
  put32(f, 128, 4);
  put32(f, 136, 0x30100);
  put32(f, 140, 2);
  return f;
}

struct DamageCase {
  const char *what;
  void (*damage)(std::vector<uint8_t> &);
  const char *why;
};

class DamagedShard : public DataShards, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedShard, IsRefusedWithAReason) {
  std::vector<uint8_t> f = good_file();
  std::string why, err;
  ASSERT_TRUE(plat_write_file_atomic(folder() + "/good.dss", f.data(), f.size(), &err)) << err;
  ASSERT_EQ(ds_load_file(folder() + "/good.dss", kKey, &why), 1) << why;
  GetParam().damage(f);
  const std::string path = folder() + "/80012000_00000000.dss";
  ASSERT_TRUE(plat_write_file_atomic(path, f.data(), f.size(), &err)) << err;
  EXPECT_EQ(ds_load_file(path, kKey, &why), 0);
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
  // Found in the folder, it is refused the same way and the function runs.
  std::filesystem::remove(folder() + "/good.dss");
  ds_reset();
  ASSERT_EQ(ds_init(root.path().c_str(), "GAME"), 1);
  ds_set_enabled(1);
  call_args();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("80012000_00000000.dss refused: " + why), std::string::npos) << log;
  EXPECT_NE(stats().find("\"shards\":0,"), std::string::npos) << stats();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedShard,
    ::testing::Values(
        DamageCase{"truncated_header", [](std::vector<uint8_t> &f) { f.resize(100); }, "shorter than the header"},
        DamageCase{"bad_magic", [](std::vector<uint8_t> &f) { f[0] = 'X'; }, "no PDS1 magic"},
        DamageCase{"other_key", [](std::vector<uint8_t> &f) { put32(f, 4, 0x80012400); }, "another function"},
        DamageCase{"truncated_bytes", [](std::vector<uint8_t> &f) { f.pop_back(); }, "shorter than its counts"},
        DamageCase{"trailing_bytes", [](std::vector<uint8_t> &f) { f.push_back(0); }, "longer than its counts"},
        DamageCase{"huge_range_count", [](std::vector<uint8_t> &f) { put32(f, 16, 0xFFFFFFFF); },
                   "shorter than its counts"},
        DamageCase{"range_outside_memory", [](std::vector<uint8_t> &f) { put32(f, 124, 0x8003FE); },
                   "outside guest memory"},
        DamageCase{"empty_range", [](std::vector<uint8_t> &f) { put32(f, 140, 0); }, "outside guest memory"},
        DamageCase{"ranges_disagree_with_total", [](std::vector<uint8_t> &f) { put32(f, 128, 3); }, "do not add up"},
        DamageCase{"implausible_cycles", [](std::vector<uint8_t> &f) { put32(f, 12, 0x7FFFFFFF); },
                   "implausible cycle count"}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.what); });

TEST_F(DataShards, FolderNeedsARootAndASingleName) {
  EXPECT_EQ(ds_init(nullptr, "GAME"), 0);
  EXPECT_EQ(ds_init(root.path().c_str(), nullptr), 0);
  EXPECT_EQ(ds_init(root.path().c_str(), ""), 0);
  EXPECT_EQ(ds_init(root.path().c_str(), ".."), 0);
  EXPECT_EQ(ds_init(root.path().c_str(), "a/b"), 0);
  EXPECT_FALSE(std::filesystem::exists(root.file("a")));
  // A file where the folder should be.
  std::ofstream(root.file("blocked")) << "x";
  EXPECT_EQ(ds_init(root.file("blocked").c_str(), "GAME"), 0);
  // Without a folder a capture stays in memory only.
  call_args();
  ASSERT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  run_function();
  ds_datashard_ret(&cpu);
  EXPECT_NE(stats().find("\"captures_ok\":1,"), std::string::npos) << stats();
  EXPECT_EQ(ds_init(root.path().c_str(), "OTHER"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(root.file("OTHER/datashards")));
}

TEST_F(DataShards, DisabledModuleDoesNothing) {
  ds_set_enabled(0);
  call_args();
  EXPECT_EQ(ds_datashard_enter(&cpu, kKey), 0);
  EXPECT_EQ(g_ds_recording, 0);
  EXPECT_EQ(stats().rfind("\"enabled\":0,\"enters\":0,", 0), 0u) << stats();
}
