// The PS-X EXE files the build makes from guest programs.
#include <cstring>

#include "tests/support/test_support.h"

static uint32_t rd32(const std::vector<uint8_t> &b, size_t off) {
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | ((uint32_t)b[off + 3] << 24);
}

TEST(PsxExe, HeaderFieldsOfABuiltGuestProgram) {
  auto exe = psx_test_read_file(psx_test_guest_exe("hello"));
  ASSERT_GE(exe.size(), 4096u) << "guest program hello.exe not built";
  EXPECT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0);
  uint32_t pc = rd32(exe, 0x10), gp = rd32(exe, 0x14), taddr = rd32(exe, 0x18), tsize = rd32(exe, 0x1C);
  uint32_t baddr = rd32(exe, 0x28), bsize = rd32(exe, 0x2C), stack = rd32(exe, 0x30);
  EXPECT_EQ(taddr, 0x80010000u);
  EXPECT_EQ(pc, 0x80010000u);  // crt0 is linked first
  EXPECT_EQ(tsize % 2048, 0u);
  EXPECT_EQ(exe.size(), 2048u + tsize);
  EXPECT_EQ(stack, 0x801FFF00u);
  EXPECT_NE(gp, 0u);
  EXPECT_GE(baddr, taddr);
  EXPECT_LE(baddr, taddr + tsize);
  EXPECT_GE(bsize, 4u);  // `result` lives there
  EXPECT_EQ(std::string((const char *)exe.data() + 0x4C, 9), "Sony Comp");
  // The first instruction of crt0 is a LUI of t0 (la __bss_start).
  EXPECT_EQ(rd32(exe, 0x800) >> 16, 0x3C08u);
}

TEST(PsxExe, ToolRefusesANonElfInput) {
  TempDir t;
  std::string bad = t.file("bad.elf");
  FILE *f = std::fopen(bad.c_str(), "wb");
  std::fputs("not an elf", f);
  std::fclose(f);
  std::string out;
  EXPECT_NE(psx_test_run_tool("psxexe.py", {bad, t.file("o.exe")}, &out), 0);
  EXPECT_NE(out.find("not an ELF file"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(t.file("o.exe")));
}
