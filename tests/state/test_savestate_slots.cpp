// Save-state slots: names and scopes, the one-time move of older files into their BIOS
// folder, the file operations' limits, and the thumbnail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/machine.h"
#include "runtime/devices/device_set.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_slots.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the slot functions against a temporary folder and checks the paths, files and messages that
// come out. savestate_configure has to come first: it sets the root, the BIOS folder and the entry
// that later slot names are built from, and the scope setters then add their tokens. That
// configuration outlives a test, so the fixture resets it after each one. Older files are planted
// by hand with write_bytes, most of them as a bare header.
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the next call looks for them. An empty vector still creates the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// A state header naming `bios` (12 bytes: magic, version 9, BIOS checksum).
std::vector<uint8_t> header(uint32_t bios) {
  std::vector<uint8_t> h(12);
  const uint32_t words[3] = {BOOT_STATE_MAGIC, 9, bios};
  std::memcpy(h.data(), words, 12);
  return h;
}

class Slots : public ::testing::Test {
 protected:
  // Runs while dir_ still exists. Without it the next test would build its names with the disc or
  // content token left here.
  void TearDown() override {
    savestate_set_content_scope(nullptr);
    savestate_set_disc_scope(0);
    savestate_configure("", 0, 0, "", 0);
  }
  TempDir dir_;
};

TEST_F(Slots, NamesCarryEntryDiscAndContent) {
  savestate_configure((dir_.path() + "//").c_str(), 0x1234, 0x80010000, "openbios", 0x55);
  EXPECT_EQ(std::string(savestate_root_dir()), dir_.path()) << "trailing separators dropped";
  EXPECT_EQ(std::string(savestate_dir()), dir_.path() + "/openbios");
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/openbios"));
  savestate_set_disc_scope(2);
  char path[600];
  ASSERT_EQ(savestate_slot_path(3, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), dir_.path() + "/openbios/state_80010000_disc2_slot03.pst");
  // A content scope is 64 lowercase hex digits. The loop below tries one digit too few, capitals,
  // and a last character outside a to f.
  const std::string id(64, 'a');
  EXPECT_EQ(savestate_set_content_scope(id.c_str()), 1);
  ASSERT_EQ(savestate_slot_path(11, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), dir_.path() + "/openbios/state_80010000_disc2_mods_" + id + "_slot11.pst");
  for (const std::string &bad : {std::string(63, 'a'), std::string(64, 'A'), std::string(63, 'a') + "g"}) {
    EXPECT_EQ(savestate_set_content_scope(bad.c_str()), 0) << bad;
    // A refused scope does not fall back to the one accepted before it: the path call fails and
    // empties the buffer, so nothing can be filed under the wrong content.
    EXPECT_EQ(savestate_slot_path(0, path, sizeof path), 0) << "no slot is usable";
    EXPECT_STREQ(path, "");
  }
  savestate_set_content_scope("");
  // Slots run from 0 to 11: 11 got a path above, 12 and -1 get none.
  EXPECT_EQ(savestate_slot_path(12, path, sizeof path), 0);
  EXPECT_EQ(savestate_slot_path(-1, path, sizeof path), 0);
  // The name state_80010000_disc2_slot00.pst alone has 31 characters, so 20 bytes cannot hold it
  // even without the folder.
  EXPECT_EQ(savestate_slot_path(0, path, 20), 0) << "does not fit";
  uint32_t bios = 0, entry = 0;
  savestate_get_integrity(&bios, &entry);
  EXPECT_EQ(bios, 0x1234u);
  EXPECT_EQ(entry, 0x80010000u);
}

// Five files lie in the root. Three move, the one whose name is taken counts as skipped, and the
// one with a disc token enters neither count, which gives moved=3 and skipped=1.
TEST_F(Slots, OlderFilesMoveToTheirBiosFolderOnce) {
  const std::string root = dir_.path();
  write_bytes(root + "/state_80010000_slot00.pst", header(0xCAFE));  // the OpenBIOS word sum
  write_bytes(root + "/state_80010000_slot01.pst", header(0xBEEF));  // another BIOS
  write_bytes(root + "/state_8001_slot02.pst", {1, 2, 3});           // unreadable header
  write_bytes(root + "/state_80010000_disc1_slot00.pst", header(0xCAFE));
  fs::create_directories(root + "/scph1001");
  write_bytes(root + "/scph1001/state_ABC_slot05.pst", {9});
  write_bytes(root + "/state_ABC_slot05.pst", header(0));  // its name is taken there
  testing::internal::CaptureStdout();
  // The last argument is the sum that sends a file to openbios. A header with any other value
  // planted here goes to the configured folder: 0xBEEF lands in scph1001 although the checksum
  // passed is 1.
  savestate_configure(root.c_str(), 1, 0x80010000, "scph1001", 0xCAFE);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(root + "/openbios/state_80010000_slot00.pst"));
  EXPECT_TRUE(fs::exists(root + "/scph1001/state_80010000_slot01.pst"));
  EXPECT_TRUE(fs::exists(root + "/scph1001/state_8001_slot02.pst"));
  EXPECT_TRUE(fs::exists(root + "/state_80010000_disc1_slot00.pst")) << "a newer name stays";
  EXPECT_TRUE(fs::exists(root + "/state_ABC_slot05.pst")) << "skipped";
  EXPECT_NE(out.find("migrated 3 legacy .pst (skipped 1) under " + root), std::string::npos) << out;
  std::ifstream marker(root + "/.pst_bios_isolated");
  std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "psxvarn-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");

  // Planted after the marker was written; the same header as slot 0, which did move, so only the
  // marker can hold it back.
  write_bytes(root + "/state_80010000_slot03.pst", header(0xCAFE));
  testing::internal::CaptureStdout();
  savestate_configure(root.c_str(), 1, 0x80010000, "scph1001", 0xCAFE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the marker stops a second move";
  EXPECT_TRUE(fs::exists(root + "/state_80010000_slot03.pst"));

  // A two-disc game lists only names with the disc token and says why others are missing.
  savestate_set_disc_scope(1);
  testing::internal::CaptureStdout();
  // The notice is printed while configuring, so the disc scope must already be set. The 3 are
  // slots 01 and 02, moved above, and the ABC file that was there before.
  savestate_configure(root.c_str(), 1, 0x80010000, "scph1001", 0xCAFE);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("3 savestate(s) in " + root + "/scph1001 predate per-disc"),
            std::string::npos);
}

TEST_F(Slots, FileOperationsAndTheirLimits) {
  savestate_configure(dir_.path().c_str(), 7, 0x80010000, "", 0);
  EXPECT_EQ(std::string(savestate_dir()), dir_.path()) << "no BIOS token: the root itself";
  char path[600];
  ASSERT_EQ(savestate_slot_path(0, path, sizeof path), 1);
  write_bytes(path, {});
  // Starts at a value other than 0, so the 0 below shows that a failing call still writes its
  // output.
  int64_t t = 123;
  EXPECT_EQ(savestate_slot_exists(0), 0) << "an empty file is no state";
  EXPECT_EQ(savestate_slot_mtime(0, &t), 0);
  EXPECT_EQ(t, 0);
  const std::vector<uint8_t> data = {1, 2, 3, 4};
  ASSERT_EQ(savestate_write_slot(0, data.data(), data.size()), 1);
  EXPECT_EQ(savestate_slot_exists(0), 1);
  EXPECT_EQ(savestate_slot_mtime(0, &t), 1);
  EXPECT_GT(t, 1600000000);
  uint8_t *read = nullptr;
  size_t len = 0;
  ASSERT_EQ(savestate_read_slot(0, &read, &len), 1);
  EXPECT_EQ(std::vector<uint8_t>(read, read + len), data);
  // The buffer comes from malloc and belongs to the caller once the read succeeds.
  std::free(read);
  char reason[256];
  EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
  EXPECT_NE(std::string(reason), "missing") << "read, then refused by the header check: " << reason;
  EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "missing");

  ASSERT_EQ(savestate_slot_path(2, path, sizeof path), 1);
  std::ofstream(path).close();
  // 16 << 20 is 16777216, so this is one byte over the limit. Growing the file avoids building
  // that much data in memory.
  fs::resize_file(path, (16u << 20) + 1);
  EXPECT_EQ(savestate_slot_exists(2), 1);
  // read still holds the address freed above; a refused read must reset it, or a caller that frees
  // it afterwards would free the same block twice.
  EXPECT_EQ(savestate_read_slot(2, &read, &len), 0) << "over 16 MiB";
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(savestate_write_slot(12, data.data(), data.size()), 0);
  EXPECT_EQ(savestate_write_slot(1, data.data(), 0), 0);
}

TEST_F(Slots, ThumbnailsOfTheDisplay) {
  // The thumbnail is taken from the GPU, so the devices must be installed and reset before a
  // capture.
  psx_device_set_install();
  psx_machine_reset();
  savestate_configure(dir_.path().c_str(), 7, 0x80010000, "openbios", 0);
  std::vector<uint32_t> px(128 * 96, 0x12345678);
  EXPECT_EQ(savestate_read_thumb(0, px.data(), 64, 48), 0) << "other sizes are refused";
  EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 0) << "no thumbnail yet";
  gpu_write_gp1(0x03000001);  // display off
  ASSERT_EQ(savestate_capture_thumb(0), 1);
  ASSERT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 1);
  for (uint32_t p : px) ASSERT_EQ(p, 0xFF000000u) << "a disabled display is opaque black";
  // A white picture once shown.
  std::fill_n(gpu_get_vram(), 1024 * 512, 0x7FFF);
  gpu_write_gp1(0x03000000);
  ASSERT_EQ(savestate_capture_thumb(5), 1);
  ASSERT_EQ(savestate_read_thumb(5, px.data(), 128, 96), 1);
  // 0x7FFF holds 31 in each five-bit channel; 31 << 3 is 248, or 0xF8, and the top byte is the
  // opaque alpha.
  EXPECT_EQ(px[0], 0xFFF8F8F8u) << "31 of 31 shown as 248";
  EXPECT_EQ(px[128 * 96 - 1], 0xFFF8F8F8u);
  // Twelve bytes precede the pixels: 12 + 49152 = 49164.
  EXPECT_EQ(fs::file_size(dir_.path() + "/openbios/state_80010000_slot05.thumb"), 12u + 128 * 96 * 4);
}

}  // namespace
