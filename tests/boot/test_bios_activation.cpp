// The headless boot's set-up: BIOS images it refuses before touching the machine.
#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/platform/files.h"
#include "tests/boot/boot_fixture.h"

TEST(HeadlessBoot, RefusesImagesNoLinkedBiosWasTranslatedFrom) {
  TempDir t;
  std::vector<uint8_t> short_image(0x1000), foreign(0x80000, 0xA5);
  std::string err;
  ASSERT_TRUE(plat_write_file_atomic(t.file("short.bin"), short_image.data(), short_image.size(), &err));
  ASSERT_TRUE(plat_write_file_atomic(t.file("foreign.bin"), foreign.data(), foreign.size(), &err));
  std::vector<uint8_t> long_image = psx_test_read_file(boot_bios_path());
  long_image.push_back(0);
  ASSERT_TRUE(plat_write_file_atomic(t.file("long.bin"), long_image.data(), long_image.size(), &err));
  const struct {
    std::string path;
    const char *message;
  } cases[] = {
      {t.file("short.bin"), "is 4096 bytes, not 524288"},
      {t.file("long.bin"), "is 524289 bytes, not 524288"},
      {t.file("foreign.bin"), "matches no translated BIOS"},
      {t.file("missing.bin"), "missing.bin"},
      {t.path(), "not a regular file"},
  };
  PsxBiosBackend *active = psx_bios_active;
  for (const auto &c : cases) {
    CPUState cpu;
    std::memset(&cpu, 0x5A, sizeof cpu);
    err.clear();
    EXPECT_EQ(frontend_boot_setup(&cpu, c.path, &err), 0) << c.path;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(cpu.pc, 0x5A5A5A5Au);  // untouched
    EXPECT_EQ(psx_bios_active, active);
  }
}

TEST(HeadlessBoot, SetsUpTheResetStateWithTheMatchingBackend) {
  static CPUState cpu;  // the interrupt controller and the bus keep pointers into it
  std::string err;
  ASSERT_EQ(frontend_boot_setup(&cpu, boot_bios_path(), &err), 1) << err;
  ASSERT_NE(psx_bios_active, nullptr);
  EXPECT_STREQ(psx_bios_active->image->image_id, "OPENBIOS");
  EXPECT_EQ(psx_bios_image.shell_entry_phys, 0x30000u);
  EXPECT_EQ(cpu.pc, 0xBFC00000u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
  EXPECT_EQ(cpu.load_pending_reg, 32u);
  EXPECT_EQ(cpu.gpr[29], 0u);
}
