// BIOS path resolution: console model tokens, file name matches, the folder searches
// beside a path and in a "bios" folder, and a setting turned into a file.
#include <filesystem>

#include "runtime/disc/bios_paths.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using PSXVarnV4::bios_model_token;
using PSXVarnV4::bios_name_matches;
using PSXVarnV4::resolve_bios_rom;

// Runs with the current folder set to `dir`, then puts it back.
class InFolder {
 public:
  explicit InFolder(const std::string &dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(BiosPaths, ModelTokensAndNameMatches) {
  const struct {
    const char *name, *token;
  } tokens[] = {{"SCPH-1001.bin", "1001"},
                {"scph1001.rom", "SCPH1001"},
                {"Japan-SCPH1001.BIN", "SCPH1001"},
                {"/x/y/openbios.bin", "OPENBIOS"},
                {"noext", "NOEXT"}};
  for (const auto &t : tokens) EXPECT_EQ(bios_model_token(t.name), t.token) << t.name;
  EXPECT_TRUE(bios_name_matches("a/Sony-SCPH1001.bin", "SCPH1001"));
  EXPECT_TRUE(bios_name_matches("SCPH1001.ROM", "SCPH1001"));
  EXPECT_FALSE(bios_name_matches("scph-1001.bin", "SCPH1001"));  // token 1001
  EXPECT_FALSE(bios_name_matches("SCPH1001.img", "SCPH1001"));
  EXPECT_FALSE(bios_name_matches("SCPH1001.bin", ""));
}

TEST(BiosPaths, ModelSearchBesideThePathThenInItsBiosFolder) {
  TempDir t;
  psx_test_write_file(t.file("roms/US-SCPH5501.bin"), "x");
  psx_test_write_file(t.file("roms/bios/EU-SCPH5502.BIN"), "x");
  psx_test_write_file(t.file("roms/real.bin"), "x");
  EXPECT_EQ(resolve_bios_rom(t.file("roms/real.bin")), fs::path(t.file("roms/real.bin")));  // exists
  EXPECT_EQ(resolve_bios_rom(t.file("roms/SCPH5501.bin")), fs::path(t.file("roms/US-SCPH5501.bin")));
  EXPECT_EQ(resolve_bios_rom(t.file("roms/SCPH5502.bin")), fs::path(t.file("roms/bios/EU-SCPH5502.BIN")));
  EXPECT_EQ(resolve_bios_rom(t.file("roms/SCPH9999.bin")), fs::path(t.file("roms/SCPH9999.bin")));  // unchanged
  EXPECT_EQ(resolve_bios_rom(t.path()), fs::path(t.path()));  // a folder is no file
  EXPECT_EQ(resolve_bios_rom(""), fs::path());
}

TEST(BiosPaths, RelativeSettingsResolveAgainstTheCurrentFolder) {
  TempDir t;
  psx_test_write_file(t.file("bios/scph-1001.bin"), "x");
  InFolder here(t.path());
  // Tokens SCPH1001 and 1001 differ: no match, and nothing found further up either.
  EXPECT_EQ(bios_paths_resolve("SCPH1001.BIN", nullptr), fs::path("SCPH1001.BIN"));
  psx_test_write_file(t.file("bios/Sony-SCPH1001.bin"), "x");
  EXPECT_EQ(bios_paths_resolve("SCPH1001.BIN", nullptr), fs::path(t.file("bios/Sony-SCPH1001.bin")));
  EXPECT_EQ(bios_paths_resolve("bios/scph-1001.bin", nullptr), fs::path(t.file("bios/scph-1001.bin")));
  EXPECT_EQ(bios_paths_resolve("bios", nullptr), fs::path(t.file("bios")));  // an existing folder, made absolute
  EXPECT_EQ(bios_paths_resolve("", nullptr), fs::path());
  EXPECT_EQ(bios_paths_resolve(nullptr, nullptr), fs::path());
  EXPECT_EQ(bios_paths_resolve("/no/such/SCPH7777.bin", nullptr), fs::path("/no/such/SCPH7777.bin"));
}
