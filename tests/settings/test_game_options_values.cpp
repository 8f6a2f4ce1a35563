// Persistent game options: configuration, the values file read at start and saved at
// exit, the store hook and the JSON report.
#include <climits>
#include <cstring>
#include <fstream>

#include "runtime/config/game_options_file.h"
#include "runtime/config/game_options_values.h"
#include "runtime/core/memory.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/test_support.h"

// Saved files are compared with this text byte for byte, and its two lines are the 2 in the line
// count of CountIsCappedAt32.
static const char kHeader[] = "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";

// The configured fields, their loaded values and the RAM reader belong to the process, not to this
// object, so a test starts with a reader and cleared RAM and ends by taking configuration and
// reader away.
class GameOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // A save is skipped when RAM is all zero and nothing was loaded, so a byte left by an earlier
    // test would make a file appear where none is expected.
    for (uint32_t a = 0x1000; a < 0x1100; a++) psx_write_byte(0x80000000u | a, 0);
    game_options_set_ram_reader(psx_read_byte);
  }
  void TearDown() override {
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    game_options_set_ram_reader(nullptr);
  }
  // Three fields: "volume" (1 byte, 0..255), "mode" (2 bytes), "dup" twice.
  int configure(const std::string &file_text, bool with_file = true) {
    // With with_file false the disk is left alone: an older file at path() would still be read, so
    // a test that wants none must remove it first.
    if (with_file) put(path(), file_text);
    // The two-byte field covers 0x80001002 and 0x80001003. Static storage keeps the tables alive
    // after the return, however long the callee holds the pointers.
    static const uint32_t addrs[] = {0x80001000, 0x80001002, 0x80001004, 0x80001006};
    static const uint8_t sizes[] = {1, 2, 1, 1};
    static const char *const names[] = {"volume", "mode", "dup", "dup"};
    static const int32_t mins[] = {0, INT32_MIN, 0, 0};
    static const int32_t maxs[] = {255, INT32_MAX, 255, 255};
    return game_options_configure(path().c_str(), addrs, sizes, names, mins, maxs, 4);
  }
  std::string path() const { return dir.file("game.options"); }
  std::string json() {
    // A longer report would be cut to 2047 characters, and searches near its end would then fail.
    char buf[2048];
    game_options_debug_json(buf, sizeof buf);
    return buf;
  }
  TempDir dir;
};

TEST_F(GameOptions, ReadValues) {
  configure(std::string(kHeader) +
            "volume=0x1F\n"
            "mode= 513\n"
            "dup=7\n"
            "dup=9\n"   // later line overwrites
            "volume =5\n"  // blank before '=': no field of that name
            "junk line\n"
            "\n"
            "unknown=3\n");
  // The store hook returns the loaded value where the address has one, and otherwise the value
  // being stored, here 99. So 0x1F comes back as 31.
  EXPECT_EQ(psx_game_option_store(0x80001000, 99), 31u);
  EXPECT_EQ(psx_game_option_store(0xA0001000, 99), 31u);  // KSEG1 form of the same address
  EXPECT_EQ(psx_game_option_store(0x00001002, 99), 513u);
  EXPECT_EQ(psx_game_option_store(0x80001004, 99), 9u);
  EXPECT_EQ(psx_game_option_store(0x80001006, 99), 99u);  // the second "dup" never takes values
  EXPECT_EQ(psx_game_option_store(0x80002000, 99), 99u);
  // The count is of lines, not fields: volume, mode and both dup lines make 4, though three fields
  // received a value.
  EXPECT_NE(json().find("\"matched\":4,"), std::string::npos) << json();
}

TEST_F(GameOptions, RangesVersionsAndMissingFile) {
  // A file without a version line is read as usual. -2 comes back as the 32-bit 0xFFFFFFFE, not
  // cut to the two bytes of the field.
  configure("volume=300\nmode=-2\n");
  EXPECT_EQ(psx_game_option_store(0x80001000, 1), 1u);  // 300 rejected
  EXPECT_EQ(psx_game_option_store(0x80001002, 1), (uint32_t)-2);
  EXPECT_NE(json().find("\"rejected\":1,"), std::string::npos);

  // The version line stands in the middle to show that a value read before it is dropped too.
  configure("volume=3\nformat_version=2\nmode=4\n");
  EXPECT_EQ(psx_game_option_store(0x80001000, 1), 1u);  // discarded entirely
  EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
            std::string::npos)
      << json();
  // The parsed 3 stays in the report with valid at 1, so it is have_file that shows the loaded
  // values are not in use.
  EXPECT_NE(json().find("\"name\":\"volume\",\"addr\":\"0x80001000\",\"size\":1,\"min\":0,\"max\":255,\"loaded\":3,"
                        "\"valid\":1"),
            std::string::npos)
      << json();

  configure("format_version=0\nvolume=4\n");
  EXPECT_EQ(psx_game_option_store(0x80001000, 1), 4u);

  std::filesystem::remove(path());
  configure("", false);
  EXPECT_EQ(psx_game_option_store(0x80001000, 1), 1u);
  EXPECT_NE(json().find("\"fopen\":0"), std::string::npos);
}

TEST_F(GameOptions, SaveAtExit) {
  configure("", false);
  game_options_save_now();  // all zero, nothing loaded: no file
  EXPECT_FALSE(std::filesystem::exists(path()));
  // Low byte first: 0x34 then 0x12 read as 0x1234, which is 4660. One non-zero field is enough for
  // all four to be written.
  psx_write_byte(0x80001002, 0x34);
  psx_write_byte(0x80001003, 0x12);
  game_options_save_now();
  EXPECT_EQ(slurp(path()), std::string(kHeader) + "volume=0\nmode=4660\ndup=0\ndup=0\n");
  // Values loaded from a file are saved even when RAM is all zero again.
  configure(slurp(path()));
  psx_write_byte(0x80001002, 0);
  psx_write_byte(0x80001003, 0);
  game_options_save_now();
  // mode is 0 and not the loaded 4660: the load makes the save happen, but the numbers come from
  // RAM.
  EXPECT_EQ(slurp(path()), std::string(kHeader) + "volume=0\nmode=0\ndup=0\ndup=0\n");
  // Read back what was saved.
  psx_write_byte(0x80001000, 200);
  game_options_save_now();
  configure(slurp(path()));
  EXPECT_EQ(psx_game_option_store(0x80001000, 1), 200u);
}

TEST_F(GameOptions, WithoutARamReaderNothingIsSaved) {
  configure("volume=3\n");
  psx_write_byte(0x80001000, 9);
  game_options_set_ram_reader(nullptr);
  game_options_save_now();  // the saved values stay: RAM cannot be read
  // A rewrite would have put the header in front, so equal text shows the file was not touched.
  EXPECT_EQ(slurp(path()), "volume=3\n");
  EXPECT_NE(json().find("\"cur\":0}"), std::string::npos);
}

TEST_F(GameOptions, CountIsCappedAt32) {
  std::vector<uint32_t> addrs(40);
  std::vector<uint8_t> sizes(40, 1);
  for (int i = 0; i < 40; i++) addrs[i] = 0x80001000 + (uint32_t)i;
  // 0x27 is 39, the index of the last of the 40 fields. The 5 in field 0 gives the save a reason
  // to write the file.
  psx_write_byte(0x80001027, 1);  // field 39: not configured, not saved
  psx_write_byte(0x80001000, 5);
  EXPECT_EQ(game_options_configure(path().c_str(), addrs.data(), sizes.data(), nullptr, nullptr, nullptr, 40), 32);
  game_options_save_now();
  std::string text = slurp(path());
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2u + 32u);
  EXPECT_NE(text.find("\nf=5\n"), std::string::npos);  // unnamed fields are "f"
}

TEST_F(GameOptions, TooLongPathIsRefusedNotShortened) {
  std::string long_path = dir.path() + "/" + std::string(1100, 'a');
  static const uint32_t addrs[] = {0x80001000};
  static const uint8_t sizes[] = {1};
  // A non-zero byte gives the save something to write; without it the empty folder below would
  // prove nothing.
  psx_write_byte(0x80001000, 7);
  EXPECT_EQ(game_options_configure(long_path.c_str(), addrs, sizes, nullptr, nullptr, nullptr, 1), 0);
  game_options_save_now();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0);
  EXPECT_NE(json().find("\"count\":0,"), std::string::npos);
}

TEST_F(GameOptions, SaveReplacesTheFileAtomically) {
  configure("volume=1\n");
  psx_write_byte(0x80001000, 9);
  std::filesystem::create_directory(dir.file("locked"));
  game_options_save_now();
  EXPECT_EQ(slurp(path()).find("volume=9\n") != std::string::npos, true);
  // A values path that names a folder cannot be replaced: the folder stays as it was.
  static const uint32_t addrs[] = {0x80001000};
  static const uint8_t sizes[] = {1};
  game_options_configure(dir.file("locked").c_str(), addrs, sizes, nullptr, nullptr, nullptr, 1);
  game_options_save_now();
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("locked")));
  // The two entries are game.options and locked, so neither save left a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(GameOptions, JsonEscapesAndTruncates) {
  std::string odd = dir.path() + "/we\"ird\\dir";
  std::filesystem::create_directory(odd);
  static const uint32_t addrs[] = {0x80001000};
  static const uint8_t sizes[] = {1};
  static const char *const names[] = {"na\"me\x01"};
  game_options_configure((odd + "/v.options").c_str(), addrs, sizes, names, nullptr, nullptr, 1);
  std::string j = json();
  EXPECT_NE(j.find("\"path\":\"" + dir.path() + "/we\\\"ird/dir/v.options\""), std::string::npos) << j;
  EXPECT_NE(j.find("{\"name\":\"na\\\"me\\u0001\""), std::string::npos) << j;
  EXPECT_EQ(j.substr(j.size() - 2), "]}");

  // Filled with x so that a missing terminator would show: 16 bytes take 15 characters and the
  // zero.
  char small[16];
  std::memset(small, 'x', sizeof small);
  int n = game_options_debug_json(small, sizeof small);
  std::string header = "{\"count\":1,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
                       "\"format_version\":1,\"path\":\"" + dir.path() + "/we\\\"ird/dir/v.options\",\"fields\":[";
  EXPECT_EQ(std::string(small), header.substr(0, 15));
  // The length of the whole text, as snprintf counts, however little of it fits.
  EXPECT_EQ(n, (int)j.size());
  // Null with size 0 just measures, which lets a caller size its buffer first.
  EXPECT_EQ(game_options_debug_json(nullptr, 0), (int)j.size());
  EXPECT_EQ(j.compare(0, header.size(), header), 0);
}

TEST_F(GameOptions, ConfiguredFromTheGameOptionsFile) {
  // game_options.toml declares the fields; a range beyond 32 bits keeps its side.
  put(dir.file("game_options.toml"),
      "[[option]]\nname = \"volume\"\naddr = \"80001000\"\nsize = 1\nmin = 0\nmax = 255\n"
      "[[option]]\nname = \"mode\"\naddr = \"0x80001002\"\nsize = 2\n"
      "[[option]]\nname = \"wide\"\naddr = \"80001004\"\nsize = 1\nmin = -5000000000\nmax = 5000000000\n");
  const PSXVarnV4::GameOptions options = PSXVarnV4::load_game_options(dir.file("game_options.toml"));
  // wide declares a maximum of 5000000000, which becomes 2147483647. Cutting it to 32 bits instead
  // would give 705032704 and reject the value in this file.
  put(path(), std::string(kHeader) + "volume=300\nmode=-7\nwide=2147483647\n");
  EXPECT_EQ(game_options_configure(path().c_str(), options), 3);
  EXPECT_EQ(psx_game_option_store(0x80001000, 1), 1u);  // 300 outside 0..255
  EXPECT_EQ(psx_game_option_store(0x80001002, 1), (uint32_t)-7);
  EXPECT_EQ(psx_game_option_store(0x80001004, 1), 2147483647u);
  // An option without min and max gets the same full range as one whose limits were clamped.
  const std::string full_range = "\"min\":-2147483648,\"max\":2147483647,";
  EXPECT_NE(json().find("{\"name\":\"mode\",\"addr\":\"0x80001002\",\"size\":2," + full_range), std::string::npos)
      << json();
  EXPECT_NE(json().find("{\"name\":\"wide\",\"addr\":\"0x80001004\",\"size\":1," + full_range), std::string::npos)
      << json();

  // Only the first 32 options of a longer list are configured.
  PSXVarnV4::GameOptions many(40, options[0]);
  EXPECT_EQ(game_options_configure(path().c_str(), many), 32);
  EXPECT_EQ(game_options_configure(path().c_str(), PSXVarnV4::GameOptions()), 0);
}
