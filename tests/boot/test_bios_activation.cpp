// BIOS activation for a session: files no linked backend was translated from are
// refused with the "BIOS Mismatch" message before the machine is touched, and the
// matching image leaves the processor at the reset vector with its backend active.
#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/frontend/bios_select.h"
#include "runtime/frontend/session.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/crc32.h"
#include "tests/boot/boot_fixture.h"

TEST(BiosActivation, RefusesFilesNoLinkedBiosWasTranslatedFrom) {
  TempDir t;
  std::vector<uint8_t> short_image(0x1000), foreign(0x80000, 0xA5);
  std::string err;
  ASSERT_TRUE(plat_write_file_atomic(t.file("short.bin"), short_image.data(), short_image.size(), &err));
  ASSERT_TRUE(plat_write_file_atomic(t.file("foreign.bin"), foreign.data(), foreign.size(), &err));
  std::vector<uint8_t> long_image = psx_test_read_file(psx_test_sample_bios());
  long_image.push_back(0);
  ASSERT_TRUE(plat_write_file_atomic(t.file("long.bin"), long_image.data(), long_image.size(), &err));
  char foreign_crc[16];
  std::snprintf(foreign_crc, sizeof foreign_crc, "%08X", crc32_compute(foreign.data(), foreign.size()));
  const struct {
    std::string path;
    std::string size_and_crc;
  } cases[] = {
      {t.file("short.bin"), t.file("short.bin") + " (4096 bytes, CRC32 "},
      {t.file("long.bin"), t.file("long.bin") + " (524289 bytes, CRC32 "},
      {t.file("foreign.bin"), t.file("foreign.bin") + " (524288 bytes, CRC32 " + foreign_crc + ")"},
      {t.file("missing.bin"), t.file("missing.bin") + " (0 bytes, CRC32 00000000)"},
      {t.path(), t.path() + " (0 bytes, CRC32 00000000)"},  // a folder reads as nothing
  };
  PsxBiosBackend *active = psx_bios_active_backend();
  launch_set_headless(true);  // the refusal goes to standard error only, never a message box
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    // A program folder without the overlay toolchain: no BIOS module can be made there.
    EXPECT_FALSE(bios_select_validate_for_launch(c.path, t.path())) << c.path;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("BIOS Mismatch: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.size_and_crc), std::string::npos) << said;
    EXPECT_NE(said.find("This build accepts: (this build ships its own BIOS)"), std::string::npos) << said;
    EXPECT_EQ(psx_bios_active_backend(), active);
  }
  launch_set_headless(false);
}

TEST(BiosActivation, TheSampleImageMatchesTheBuiltInBackend) {
  uint32_t crc = 0;
  uint64_t length = 0;
  PsxBiosBackend *backend = bios_backend_for_file(psx_test_sample_bios(), &crc, &length);
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend, psx_bios_bundled());
  EXPECT_EQ(length, 0x80000u);
  std::vector<uint8_t> rom = psx_test_read_file(psx_test_sample_bios());
  EXPECT_EQ(crc, crc32_compute(rom.data(), rom.size()));
}

TEST(BiosActivation, SessionStartsAtTheResetVectorWithTheMatchingBackend) {
  static CPUState cpu;  // the interrupt controller and the bus keep pointers into it
  psx_test_boot_sample(&cpu, "");
  ASSERT_NE(psx_bios_active_backend(), nullptr);
  EXPECT_STREQ(psx_bios_active_backend()->image->image_id, "OPENBIOS");
  EXPECT_EQ(psx_bios_active_image().shell_entry_phys, 0x30000u);
  EXPECT_EQ(cpu.pc, 0xBFC00000u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
  EXPECT_EQ(cpu.load_pending_reg, 32u);
  EXPECT_EQ(cpu.gpr[29], 0u);
  session_release_cpu();
}
