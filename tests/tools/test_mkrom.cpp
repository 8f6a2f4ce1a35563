// The BIOS ROM image assembler: the sample BIOS's image as the build makes it, and the
// inputs it refuses.
#include <algorithm>

#include "runtime/platform/plat_files.h"
#include "tests/support/test_support.h"

static std::string guest_file(const std::string &name) { return psx_test_build_dir() + "/guest/" + name; }

static int mkrom(const std::vector<std::string> &args, std::string *out) {
  return psx_test_run_tool("mkrom.py", args, out);
}

static void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::string err;
  ASSERT_TRUE(plat_write_file_atomic(path, bytes.data(), bytes.size(), &err)) << err;
}

TEST(MkRom, SampleBiosImageLayout) {
  auto rom = psx_test_read_file(psx_test_build_dir() + "/bios/openbios.bin");
  ASSERT_EQ(rom.size(), 0x80000u) << "the sample BIOS image was not built";
  // Nothing follows the kernel's window: the BIOS boots its programs from the disc.
  EXPECT_TRUE(std::all_of(rom.begin() + 0x1E4D4 + 0x46A0, rom.end(), [](uint8_t b) { return b == 0; }));
  // The reset vector loads SR with only BEV set; the shell and kernel windows are filled.
  EXPECT_EQ(rom[0] | rom[1] << 8 | rom[2] << 16 | (uint32_t)rom[3] << 24, 0x3C080040u);  // lui t0, 0x0040
  EXPECT_FALSE(std::all_of(rom.begin() + 0xA500, rom.begin() + 0xA510, [](uint8_t b) { return b == 0; }));
  EXPECT_FALSE(std::all_of(rom.begin() + 0x1E4D4, rom.begin() + 0x1E4E4, [](uint8_t b) { return b == 0; }));
}

TEST(MkRom, SeedListNamesEveryPartOfTheBios) {
  TempDir t;
  std::string out;
  ASSERT_EQ(mkrom({guest_file("openbios.elf"), t.file("rom.bin"), "--seeds", t.file("seeds")}, &out), 0) << out;
  auto seeds = psx_test_read_file(t.file("seeds"));
  std::string text(seeds.begin(), seeds.end());
  for (const char *line : {"BFC00000 rom_reset\n", "80030000 shell_main\n", "00000500 kernel_call_event_handler\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(psx_test_read_file(t.file("rom.bin")), psx_test_read_file(psx_test_build_dir() + "/bios/openbios.bin"));
}

TEST(MkRom, RefusedInputsLeaveNoImage) {
  TempDir t;
  std::vector<uint8_t> not_elf(0x1000, 0x55);
  write_file(t.file("junk.elf"), not_elf);
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{t.file("junk.elf"), t.file("rom.bin")}, "not an ELF file"},
      {{guest_file("hello.elf"), t.file("rom.bin")}, "lies outside the 512 KiB image"},
      {{t.file("missing.elf"), t.file("rom.bin")}, "missing.elf"},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_NE(mkrom(c.args, &out), 0) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(t.file("rom.bin"))) << c.message;
  }
}
