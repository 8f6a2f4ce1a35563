// A mod package that adds a file to a disc, as the guest sees it: the package (a
// verified resource of two mode-2 sectors, a plugin that appends them after the image,
// and two disc patches: the new file's record in the root directory and a changed word
// in SYSTEM.CNF) is installed from a mods folder and committed for the disc; a guest
// program of ours (guest/tests/mod_files.c) then finds and reads ADDED.TXT and SYSTEM.CNF
// through the ISO9660 file system and the CD-ROM drive's registers.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/mods/mod_disc_additions.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/support/sha256.h"
#include "tests/boot/boot_fixture.h"
#include "tests/support/disc_fixture.h"

namespace {

constexpr uint32_t kResults = 0x180000;  // the program's result words (physical)
constexpr const char *kPackage = "sample.added-file";

uint32_t g_extent_lba = 0;
void append_the_file() { psx_mod_append_disc_extent("sectors", 0, 2, &g_extent_lba); }

uint32_t ram_word(uint32_t phys) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + phys, 4);
  return v;
}

std::string ram_text(uint32_t phys, size_t n) { return std::string((const char *)memory_get_ram_ptr() + phys, n); }

void both_endian32(std::string &rec, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    rec[at + i] = (char)(v >> (8 * i));
    rec[at + 7 - i] = (char)(v >> (8 * i));
  }
}

std::string hex(const std::string &bytes) { return psx_test_hex(bytes.data(), bytes.size()); }

}  // namespace

class ModDisc : public KernelTest {
 protected:
  TempDir dir;
  DiscManifest built;
  std::string text;
  std::string disc() const override { return built.image; }
  void SetUp() override {
    static const int registered = psx_mod_register_activation_plugin("test.added-file", append_the_file);
    ASSERT_EQ(registered, 1);
    psx_test_build_disc({"image", dir.file("game.bin"), "--root-fill", "2"}, &built);
    KernelTest::SetUp();
    for (int i = 0; text.size() < 3000; i++) text += "line " + std::to_string(i) + " of a file no stock disc has\n";
    text.resize(3000);
  }
  void TearDown() override {
    mod_runtime_activate_plugins({});
    PSXVarnV4::mod_runtime_initialize({}, "", 0, {}, nullptr);
    KernelTest::TearDown();
  }
  // The package in a mods folder beside the disc, enabled, its resource chosen.
  void write_package() {
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(built.image));
    const uint32_t root_lba = (uint32_t)reader.GetRootDirectory();
    uint8_t root[2048];
    ASSERT_TRUE(reader.ReadSector(root_lba, root));
    uint32_t used = 0;
    while (used < 2048 && root[used]) used += root[used];
    // The file's sectors: mode-2 form-1 subheaders and the text.
    std::string sectors(2 * 2336, '\0');
    for (int s = 0; s < 2; s++) {
      const char sub[4] = {0, 0, 0x08, 0};
      std::memcpy(&sectors[s * 2336], sub, 4);
      std::memcpy(&sectors[s * 2336 + 4], sub, 4);
      const size_t from = (size_t)s * 2048, n = std::min<size_t>(2048, text.size() - from);
      std::memcpy(&sectors[s * 2336 + 8], text.data() + from, n);
    }
    psx_test_write_file(dir.file("added.sectors"), sectors);
    // Its directory record, placed after the root directory's last one.
    const std::string name = "ADDED.TXT;1";
    std::string record(33 + name.size(), '\0');
    record[0] = (char)record.size();
    both_endian32(record, 2, built.total);
    both_endian32(record, 10, (uint32_t)text.size());
    record[28] = 1;
    record[31] = 1;
    record[32] = (char)name.size();
    record.replace(33, name.size(), name);
    const std::string stock((const char *)root + used, record.size());
    const uint32_t cnf = built.files.at("SYSTEM.CNF").lba;
    const std::string manifest =
        "format_version = 8\nid = \"" + std::string(kPackage) + "\"\nversion = \"1.0.0\"\nname = \"Added file\"\n" +
        "[[target]]\ngame_id = \"TEST\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
        "[[resource]]\nfeature = \"f\"\nid = \"sectors\"\nlabel = \"Sectors\"\nsize = " +
        std::to_string(sectors.size()) + "\nsha256 = \"" + psx_test_sha256_hex(sectors.data(), sectors.size()) +
        "\"\n[[plugin]]\nfeature = \"f\"\nid = \"test.added-file\"\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
        std::to_string((uint64_t)root_lba * 2048 + used) + "\nexpected = \"" + hex(stock) + "\"\nreplace = \"" +
        hex(record) + "\"\n[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
        std::to_string((uint64_t)cnf * 2048 + 7) + "\nexpected = \"" + hex("cdrom") + "\"\nreplace = \"" +
        hex("CDROM") + "\"\n";
    psx_test_write_file(dir.file("mods/installed/" + std::string(kPackage) + "/1.0.0/manifest.toml"), manifest);
    psx_test_write_file(dir.file("mods/state.toml"),
                        "format_version = 2\n[[package]]\nid = \"" + std::string(kPackage) +
                            "\"\nenabled = true\n[[feature]]\npackage_id = \"" + kPackage +
                            "\"\nid = \"f\"\nenabled = true\n[feature.resources]\nsectors = \"" +
                            dir.file("added.sectors") + "\"\n");
  }
};

TEST_F(ModDisc, TheGuestReadsTheAddedFileAndThePatchedSector) {
  write_package();
  std::string error;
  ASSERT_TRUE(PSXVarnV4::mod_runtime_initialize(dir.file("mods"), "TEST", 0x80010000, psx_test_sample_exe(), &error))
      << error;
  ASSERT_TRUE(PSXVarnV4::mod_runtime_commit(built.image, &error, true)) << error;
  // The session's steps: the runtime's services installed, the plan's plugins activated,
  // the additions switched on before the guest runs.
  mod_runtime_install();
  mod_runtime_activate_plugins(PSXVarnV4::mod_runtime_plan_plugin_ids());
  ASSERT_EQ(g_extent_lba, built.total) << "the file follows the image";
  mod_runtime_enable_disc_patches();

  const uint32_t entry = boot_load_exe("mod_files");
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(call(entry), 2u) << std::hex << "phase 0x" << ram_word(kResults);
  EXPECT_EQ(ram_word(kResults + 4), built.total);
  EXPECT_EQ(ram_word(kResults + 8), 3000u);
  EXPECT_EQ(ram_text(kResults + 0x100, 256), text.substr(0, 256));
  EXPECT_EQ(ram_text(kResults + 0x200, 13), "BOOT = CDROM:");
}

TEST_F(ModDisc, WithoutThePackageTheFileIsNotThere) {
  const uint32_t entry = boot_load_exe("mod_files");
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(call(entry), 0xBAD1u);
}
