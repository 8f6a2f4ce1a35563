// The game options file: [[option]] entries into GameOption records, all or nothing.
#include <fstream>

#include "runtime/config/game_options_file.h"
#include "runtime/config/toml_access.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

// Googletest builds a new fixture for each test, so every test starts with its own TempDir and no
// options file. Within a test, load() overwrites the file left by the call before.
class GameOptionsFile : public ::testing::Test {
 protected:
  GameOptions load(const std::string &text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back. Binary mode keeps the newlines as written.
    std::ofstream(path(), std::ios::binary) << text;
    return load_game_options(path());
  }
  // A text that loads gives "(loaded)", so a refusal that fails to happen appears as a plain
  // mismatch.
  std::string error(const std::string &text) {
    try {
      load(text);
      return "(loaded)";
    } catch (const std::exception &e) {
      return e.what();
    }
  }
  fs::path path() const { return fs::path(dir_.path()) / "game_options.toml"; }
  TempDir dir_;
};

static std::string option(const std::string &keys) { return "[[option]]\nname = \"speed\"\n" + keys + "\n"; }

TEST_F(GameOptionsFile, AbsentFilesAndTablesGiveAnEmptyList) {
  EXPECT_TRUE(load_game_options("").empty());
  // This must come before the first load() of the test, while the file does not exist yet.
  EXPECT_TRUE(load_game_options(path()).empty());
  EXPECT_TRUE(load("[other]\nx = 1\n").empty());
}

TEST_F(GameOptionsFile, OptionsInFileOrder) {
  GameOptions o = load(option("addr = \"0x800F0000\"\nsize = 2") +
                       "[[option]]\nname = \"volume\"\naddr = \"800F0002\"\nsize = 1\ninit_store_pc = \"80012340\"\n"
                       "max = 5\nignored = true\n"
                       "[[option]]\nname = \"mode\"\naddr = \"800F0003\"\nsize = 1\nmin = 5\n"
                       "[[option]]\nname = \"even\"\naddr = \"800F0004\"\nsize = 1\nmin = -3\nmax = -3\n");
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0], (GameOption{"speed", 0x800F0000, 2, 0, false, 0, 0}));
  // A max alone switches the range on, with min taken as 0: max = 5 gives true, 0, 5.
  EXPECT_EQ(o[1], (GameOption{"volume", 0x800F0002, 1, 0x80012340, true, 0, 5}));
  EXPECT_EQ(o[2], (GameOption{"mode", 0x800F0003, 1, 0, false, 0, 0}));  // min without max is ignored
  // Equal limits are accepted, since only a max below min is refused.
  EXPECT_EQ(o[3], (GameOption{"even", 0x800F0004, 1, 0, true, -3, -3}));
}

// Size 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits before the check. The
// entry named 'b' follows a good one, and its error still rejects the file.
TEST_F(GameOptionsFile, RefusalsRejectTheWholeFile) {
  struct Case {
    std::string text, message;  // "~": contained only (the TOML library's wording)
  } cases[] = {
      {option("addr = \"zz\"\nsize = 1"),
       "config field 'game_options [[option]] 'speed' addr': expected hex string, got 'zz' (stoull)"},
      {option("addr = \"1\"\nsize = 4"), "game_options [[option]] 'speed' size must be 1 or 2: 4"},
      {option("addr = \"1\"\nsize = 4294967297"), "game_options [[option]] 'speed' size must be 1 or 2: 4294967297"},
      {option("addr = \"1\"\nsize = 1\ninit_store_pc = \"zz\""),
       "config field 'game_options 'speed' init_store_pc': expected hex string, got 'zz' (stoull)"},
      {option("addr = \"1\"\nsize = 1\nmax = 1\nmin = 3"), "game_options 'speed' max (1) < min (3)"},
      {option("addr = \"1\""), "~key \"size\" not found"},
      {"[[option]]\naddr = \"1\"\nsize = 1\n", "~key \"name\" not found"},
      {option("addr = 1\nsize = 1"), "~bad_cast to string"},
      {"option = 3\n", "~bad_cast to array"},
      {option("addr = \"1\"\nsize = 1") + "[[option]]\nname = \"b\"\naddr = \"1\"\nsize = 3\n",
       "game_options [[option]] 'b' size must be 1 or 2: 3"},
      {"[[option]\n", "~[error]"},
  };
  for (const Case &c : cases) {
    std::string got = error(c.text);
    if (c.message[0] == '~')
      EXPECT_NE(got.find(c.message.substr(1)), std::string::npos) << c.text << "\n got: " << got;
    else
      EXPECT_EQ(got, c.message) << c.text;
  }
  std::ofstream(path()) << "[[option]\n";
  // The table compares texts only, so the exception type is checked here.
  EXPECT_THROW(load_game_options(path()), toml::syntax_error);
}
