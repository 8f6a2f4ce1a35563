// Overlay capture on guest RAM with evidence set by hand: the store's exact text, its
// FNV-1a signature and history file, the empty store, one history record per content,
// preservation before a transfer over executed code, and the autocapture gates.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/platform/plat_files.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string b64(const uint8_t *p, size_t n) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < n ? k[v >> 6 & 63] : '=';
    out += i + 2 < n ? k[v & 63] : '=';
  }
  return out;
}

void mark(uint32_t *bitmap, uint32_t offset) { bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31); }

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> rom(0x80000);
    std::string err;
    ASSERT_TRUE(plat_write_file_atomic(dir_.file("bios.bin"), rom.data(), rom.size(), &err)) << err;
    memory_init(dir_.file("bios.bin").c_str());
    psx_machine_reset();
    dirty_ram_exec_bitmaps_reset();
    overlay_capture_reset();
    store_ = dir_.file("caps/overlay_captures.json");
    fs::create_directories(dir_.file("caps"));
    ASSERT_TRUE(overlay_capture_set_path(store_.c_str()));
    overlay_capture_set_enabled(1);
    overlay_capture_activate_for_test();
  }
  void TearDown() override {
    overlay_capture_reset();
    dirty_ram_exec_bitmaps_reset();
  }
  // Two words run at 0x130000 (the first also a KSEG0 dispatch entry, the second a KSEG1 one).
  void evidence() {
    uint8_t *ram = memory_get_ram_ptr();
    for (int i = 0; i < 4104; i++) ram[0x130000 + i] = (uint8_t)(i * 7 + 1);
    mark(interp_exec_pc_bitmap(), 0x130000);
    mark(interp_exec_pc_bitmap(), 0x130004);
    dirty_ram_note_dispatch_entry(0x80130000);  // KSEG0
    dirty_ram_note_dispatch_entry(0xA0130004);  // KSEG1
  }
  TempDir dir_;
  std::string store_;
};

TEST_F(Capture, TheStoreIsTheGoldenTextAndItsHistoryFileIsNamedByItsSignature) {
  evidence();
  const uint64_t sig = overlay_capture_write_json();
  ASSERT_NE(sig, 0u);
  const std::string golden =
      "[\n  {\n    \"schema\": \"psxvarn overlay capture v3\",\n    \"load_addr\": \"0x80130000\",\n"
      "    \"size\": 4100,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" +
      b64(memory_get_ram_ptr() + 0x130000, 4100) +
      "\",\n    \"executed_pcs\": [\"0x80130000\", \"0x80130004\"],\n"
      "    \"dispatch_entry_pcs\": [\"0x80130000\", \"0x80130004\"],\n"
      "    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [\"0x80130000\"], \"kseg1\": [\"0xA0130004\"]},\n"
      "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x80130000\", \"0x80130004\"]\n  }\n]\n";
  const std::string text = text_of(store_);
  EXPECT_EQ(text, golden);
  EXPECT_EQ(sig, overlay_capture_fnv(kCaptureFnvInit, text.data(), text.size()));
  char name[64];
  snprintf(name, sizeof name, "%016llX.json", (unsigned long long)sig);
  EXPECT_EQ(text_of(store_ + ".d/" + name), golden);
}

TEST_F(Capture, FnvUsesItsOwnInitialValue) {
  EXPECT_EQ(overlay_capture_fnv(kCaptureFnvInit, "", 0), 0x14650FB0739D0383ull);
  // One step by hand: (init ^ 'a') * prime.
  EXPECT_EQ(overlay_capture_fnv(kCaptureFnvInit, "a", 1), (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
}

TEST_F(Capture, AStoreWithoutExecutedPagesIsOnlyItsBrackets) {
  ASSERT_NE(overlay_capture_write_json(), 0u);
  EXPECT_EQ(text_of(store_), "[\n\n]\n");
}

TEST_F(Capture, IdenticalEvidenceMakesOneHistoryFileAndOneLogRecord) {
  overlay_capture_configure_history(1, nullptr, "PLCT 000.01");
  evidence();
  const uint64_t a = overlay_capture_write_json(), b = overlay_capture_write_json();
  EXPECT_EQ(a, b);
  EXPECT_EQ(psx_test_folder_entries(store_ + ".d").size(), 1u);
  const std::vector<std::string> log = psx_test_lines(text_of(dir_.file("caps/overlay_captures.addendum.jsonl")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("{\"schema\":\"psxvarn overlay capture addendum v1\",\"game\":\"PLCT_000_01\",", 0), 0u)
      << log[0];
  EXPECT_NE(log[0].find("\"reason\":\"shutdown-or-manual\""), std::string::npos);
  EXPECT_NE(log[0].find("\"captures\":[{\"schema\":\"psxvarn overlay capture v3\",\"load_addr\":"), std::string::npos);
}

TEST_F(Capture, ATransferOverExecutedCodePreservesItOnceAndClearsItsEvidence) {
  // Nothing ran there: nothing is written and nothing cleared elsewhere.
  evidence();
  overlay_capture_before_dma(0x150000, 0x800);
  overlay_capture_wait_pending();
  EXPECT_FALSE(fs::exists(store_));
  EXPECT_NE(interp_exec_pc_bitmap()[0x130000 >> 7], 0u);

  ASSERT_TRUE(overlay_capture_set_path(store_.c_str()));  // the preservation writer again
  overlay_capture_before_dma(0x130800, 0x100);
  EXPECT_EQ(interp_exec_pc_bitmap()[0x130000 >> 7], 0u);
  EXPECT_EQ(dirty_ram_dispatch_pc_bitmap()[0x130000 >> 7], 0u);
  overlay_capture_wait_pending();  // drains the queue
  const std::string text = text_of(store_);
  EXPECT_NE(text.find("\"load_addr\": \"0x80130000\""), std::string::npos) << text;
  EXPECT_EQ(psx_test_folder_entries(store_ + ".d").size(), 1u);
}

TEST_F(Capture, DmaImagesAreKeptByLoadOffsetAndChangedBytesReplaceThem) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  overlay_capture_on_dma(0x80130000u, sizeof a, a);
  overlay_capture_on_dma(0x00130000u, sizeof a, a);  // the same offset, the same bytes
  EXPECT_EQ(overlay_capture_count(), 1);
  const uint32_t before = overlay_capture_get_region_crc(0x130000, 16);
  a[0] = 9;
  overlay_capture_on_dma(0x130000u, sizeof a, a);
  EXPECT_EQ(overlay_capture_count(), 1);
  EXPECT_NE(overlay_capture_get_region_crc(0x130000, 16), before);
  for (uint32_t i = 1; i < 4096; i++) overlay_capture_on_dma(0x1000u + i * 4, 4, a);
  EXPECT_EQ(overlay_capture_count(), 4096);
  overlay_capture_on_dma(0x7000000u, 4, a);  // the 4097th offset
  EXPECT_EQ(overlay_capture_count(), 4096);
}

// The gates in the order the tick meets them; capture evidence grows between samples.
TEST_F(Capture, AutocaptureGatesSampleWriteAndHandTheStoreToTheProvider) {
  overlay_autocapture_tick();
  EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
  overlay_autocapture_set_enabled(1);
  evidence();
  psx_machine_frame_set(1000);
  overlay_autocapture_tick();  // the first sample: no new evidence counted yet
  EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
  overlay_autocapture_tick();
  EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
  interp_set_insns_run(interp_insns_run() + 200000);
  psx_machine_frame_set(psx_machine_frame() + 120);
  overlay_autocapture_tick();  // a snapshot goes to the writer; the evidence is cleared
  EXPECT_EQ(interp_exec_pc_bitmap()[0x130000 >> 7], 0u);
  int state = 1;
  for (int i = 0; i < 2000 && state != 2; i++) {
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    if (state != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(state, 2);
  overlay_autocapture_tick();
  EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
  // No compile command: the provider refuses, the signature stays pending and is retried.
  int pending = 0;
  uint32_t attempts = 0;
  overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, &pending, &attempts);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(attempts, 1u);
  overlay_autocapture_tick();
  EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
  EXPECT_NE(text_of(store_).find("0x80130000"), std::string::npos);
}

}  // namespace
