// The mod runtime's services: disc file lookups on the mounted disc and their refusals,
// the named counters with their overflow, and the plan fingerprint without a plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/mods/mod_runtime.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The path the resolver hands out lives here rather than in the fixture, because the resolver is a
// plain function pointer that takes no arguments. Assigning a new path changes the mounted disc
// without registering the resolver again.
std::string s_mounted;
const char *mounted() { return s_mounted.c_str(); }

class ModDisc : public ::testing::Test {
 protected:
  TempDir dir;
  DiscManifest disc;
  void SetUp() override {
    psx_test_build_disc({"image", dir.file("disc.bin")}, &disc);
    s_mounted = disc.image;
    mod_runtime_set_mounted_disc_resolver(mounted);
  }
  // The resolver is process-wide, so it is cleared to keep later tests from looking at this test's
  // image.
  void TearDown() override { mod_runtime_set_mounted_disc_resolver(nullptr); }
};

}  // namespace

TEST_F(ModDisc, FilesAreFoundAndReadInWholeSectors) {
  const DiscManifestFile &want = disc.files.at("SLUS_000.01");
  uint32_t lba = 1, size = 1;
  ASSERT_EQ(psx_mod_disc_file_extent("slus_000.01", &lba, &size), 1) << "names compared in upper case";
  EXPECT_EQ(lba, want.lba);
  EXPECT_EQ(size, want.size);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(PSXVarnV4::mod_runtime_read_disc_file_sectors("SLUS_000.01", 0, bytes, lba, size, &error)) << error;
  // The buffer holds whole 2048-byte sectors while size is the file's own length, so the hash
  // covers only the first size bytes. For a 3000-byte file in two sectors, bytes 3000 to 4095 must
  // be zero.
  EXPECT_EQ(bytes.size() % 2048, 0u);
  EXPECT_EQ(psx_test_sha256_hex(bytes.data(), size), want.sha256);
  for (size_t i = size; i < bytes.size(); i++) ASSERT_EQ(bytes[i], 0) << "zero past the file";
  // The manifest lists directories too, marked by "DIR" in place of a hash. The disc must hold at
  // least one plain file under DATA/, since the result is dereferenced at once.
  const auto &data_file = *std::find_if(disc.files.begin(), disc.files.end(), [](const auto &f) {
    return f.first.rfind("DATA/", 0) == 0 && f.second.sha256 != "DIR";
  });
  std::string backslashed = data_file.first;
  // Index 4 is the slash right after "DATA".
  backslashed[4] = '\\';
  EXPECT_EQ(psx_mod_disc_file_extent(backslashed.c_str(), &lba, &size), 1);
  EXPECT_EQ(lba, data_file.second.lba);
}

TEST_F(ModDisc, RefusalsSayWhy) {
  // Buffer, extent and size start non-empty, so the checks below prove that a refusal clears them.
  std::vector<uint8_t> bytes(5, 1);
  uint32_t lba = 1, size = 1;
  std::string error;
  struct Case {
    const char *name;
    uint32_t limit;
    std::string mounted, error;
  } cases[] = {
      {"NOWHERE.BIN", 0, s_mounted, "NOWHERE.BIN: not found on the disc"},
      {"DATA", 0, s_mounted, "DATA: not found on the disc"},
      {"SLUS_000.01", 16, s_mounted, "SLUS_000.01: unsupported size " + std::to_string(disc.files.at("SLUS_000.01").size)},
      {"SLUS_000.01", 0, dir.file("missing.bin"), "SLUS_000.01: cannot open disc"},
      {"SLUS_000.01", 0, "", "SLUS_000.01: no disc mounted"},
  };
  for (const Case &c : cases) {
    // The resolver reads this string at each call, so the assignment swaps the disc for both
    // lookups below. The cases copied the real path beforehand and still hold it.
    s_mounted = c.mounted;
    EXPECT_FALSE(PSXVarnV4::mod_runtime_read_disc_file_sectors(c.name, c.limit, bytes, lba, size, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(lba, 0u);
    EXPECT_EQ(size, 0u);
    lba = size = 1;
    // The size limit belongs to reading alone. The case with limit 16 is refused by the read, yet
    // its extent is still found, so a non-zero limit marks the one expected success.
    EXPECT_EQ(psx_mod_disc_file_extent(c.name, &lba, &size), c.limit ? 1 : 0);
  }
  mod_runtime_set_mounted_disc_resolver(nullptr);
  EXPECT_EQ(psx_mod_disc_file_extent("SLUS_000.01", &lba, &size), 0);
  EXPECT_EQ(lba, 0u);
  EXPECT_EQ(psx_mod_disc_file_extent(nullptr, &lba, &size), 0);
  EXPECT_EQ(psx_mod_disc_file_extent("X", nullptr, &size), 0);
  EXPECT_TRUE(PSXVarnV4::mod_runtime_fingerprint().empty()) << "no plan can be committed";
}

// In a child: the table starts empty there.
static int counters_child() {
  // Each name gets its own static buffer, so formatting the next one does not overwrite a name
  // already passed in.
  static char names[130][16];
  psx_mod_counter_add("a", 2);
  char copy[] = "a";
  psx_mod_counter_add(copy, 3);  // the same name by text
  psx_mod_counter_add("", 5);
  psx_mod_counter_add(nullptr, 5);
  for (int i = 0; i < 130; i++) {
    std::snprintf(names[i], sizeof names[i], "n%d", i);
    psx_mod_counter_add(names[i], 1);
  }
  const char *got[128];
  uint64_t values[128];
  uint64_t overflow = 0;
  const int n = psx_mod_counters_snapshot(got, values, nullptr, 128, &overflow);
  uint64_t none = 9;
  const int count_only = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &none);
  // "a" takes one of the 128 slots and n0 to n126 the other 127, so n127, n128 and n129 make the
  // overflow of 3. The empty and null names appear in neither figure, and "a" holds 2 + 3 = 5.
  const bool ok = n == 128 && count_only == 128 && std::string(got[0]) == "a" && values[0] == 5 && overflow == 3 &&
                  none == 3 && std::string(got[127]) == "n126";
  return ok ? 0 : 1;
}

TEST(ModCounters, NamesByTextAndOverflowBeyondTheTable) {
  // The threadsafe style runs the test binary anew for the child. A plain fork would copy counters
  // that earlier tests had already added.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(counters_child()), ::testing::ExitedWithCode(0), "");
}
