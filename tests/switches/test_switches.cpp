// The developer switch table: its document, the one rule for flags and for integers,
// test overrides, and that nothing reads a PSX_ variable around it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/support/psx_switch.h"
#include "tests/support/test_support.h"

namespace {

// Checks the switch table from four sides: its entries against each other and against the
// document's rows, the flag and integer parsers against lists of cases, overrides through to their
// restoring, and the source tree for direct environment reads. The table tests walk it by index up
// to PSX_SW_COUNT, so a new switch is covered without a change here. The override tests compare
// with values taken beforehand, so they hold whatever the environment sets.
std::string doc_default(const PsxSwitchInfo &s) { return s.fallback[0] ? s.fallback : "(none)"; }

// The row docs/SWITCHES.md must have for a switch.
std::string doc_row(const PsxSwitchInfo &s) {
  // The backquoted name right after the first bar is also what the document test picks table rows
  // by, so the two must change together.
  return std::string("| `") + s.name + "` | " + psx_switch_type_name(s.type) + " | " + doc_default(s) + " | " + s.doc +
         " |";
}

TEST(Switches, DocumentListsTheTable) {
  std::ifstream f(psx_test_source_dir() + "/docs/SWITCHES.md");
  ASSERT_TRUE(f) << "docs/SWITCHES.md is missing";
  std::vector<std::string> rows;
  for (std::string line; std::getline(f, line);)
    if (line.rfind("| `PSX_", 0) == 0) rows.push_back(line);
  // Both sides are joined into one text, so a missing, extra, changed or misplaced row fails the
  // single comparison below.
  std::string want;
  for (int i = 0; i < PSX_SW_COUNT; i++) want += doc_row(*psx_switch_info((PsxSwitch)i)) + "\n";
  std::string have;
  for (const std::string &r : rows) have += r + "\n";
  EXPECT_EQ(have, want) << "docs/SWITCHES.md's table must list runtime/support/psx_switch.cpp's, row for row";
}

TEST(Switches, TableIsWellFormed) {
  // Starts empty, so the first name passes; the strict comparison then rejects a repeated name as
  // well as one out of order.
  std::string previous;
  for (int i = 0; i < PSX_SW_COUNT; i++) {
    const PsxSwitchInfo &s = *psx_switch_info((PsxSwitch)i);
    SCOPED_TRACE(s.name);
    // Switches are looked up by their enum value, so an entry's place in the table must equal its
    // id.
    EXPECT_EQ(s.id, i);
    EXPECT_EQ(std::string(s.name).rfind("PSX_", 0), 0u);
    EXPECT_LT(previous, s.name) << "names in alphabetical order, once each";
    previous = s.name;
    // A line feed or a bar in the text would break the document's table row.
    EXPECT_TRUE(s.doc[0] && !std::strchr(s.doc, '\n') && !std::strchr(s.doc, '|')) << "one line of doc";
    int64_t n = 0;
    switch (s.type) {
      case PSX_SWITCH_FLAG:
        EXPECT_TRUE(std::string(s.fallback) == "on" || std::string(s.fallback) == "off") << s.fallback;
        break;
      // An integer switch needs a real default: the parser refuses an empty string.
      case PSX_SWITCH_INT: EXPECT_TRUE(psx_switch_parse_int(s.fallback, &n)) << s.fallback; break;
      case PSX_SWITCH_TEXT: break;
    }
  }
  // The count is one past the last switch and must give null, not an entry.
  EXPECT_EQ(psx_switch_info(PSX_SW_COUNT), nullptr);
}

TEST(Switches, OneRuleForFlags) {
  // Null and empty text take the default. In the other rows the default is the opposite of the
  // expected result, so a parser that ignored the text would fail.
  const struct {
    const char *text;
    bool fallback, on;
  } cases[] = {
      {nullptr, false, false}, {nullptr, true, true},  {"", false, false},     {"", true, true},
      {"0", true, false},      {"false", true, false}, {"FALSE", true, false}, {"Off", true, false},
      {"no", true, false},     {"NO", true, false},    {"1", false, true},     {"2", false, true},
      {"true", false, true},   {"on", false, true},    {"yes", false, true},   {"anything", false, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(psx_switch_parse_flag(c.text, c.fallback), c.on)
        << (c.text ? c.text : "(unset)") << " with default " << c.fallback;
}

TEST(Switches, OneRuleForIntegers) {
  // The whole text must be a decimal number with at most one sign: spaces, hex and exponents are
  // refused, and so is a value one past either 64-bit limit.
  const struct {
    const char *text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"256", true, 256},
      {"-1", true, -1},
      {"+7", true, 7},
      {"007", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999999", false, 0},
      {nullptr, false, 0},
      {"", false, 0},
      {"x", false, 0},
      {"12x", false, 0},
      {" 12", false, 0},
      {"12 ", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"--1", false, 0},
  };
  for (const auto &c : cases) {
    // A marker that no case expects: after a refused text it must still be there, which shows that
    // the parser left the output alone.
    int64_t n = 12345;
    EXPECT_EQ(psx_switch_parse_int(c.text, &n), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(n, c.ok ? c.value : 12345) << (c.text ? c.text : "(null)");
  }
}

// A value given through the table, a bad one (the default, marked bad), none (the
// default), and back to what the environment said.
TEST(Switches, OverridesGoThroughTheTableAndAreRestored) {
  const PsxSwitchState before = psx_switch_state(PSX_SW_RECURSION_LIMIT);
  const int64_t env_value = psx_switch_int(PSX_SW_RECURSION_LIMIT);
  {
    ScopedSwitch s(PSX_SW_RECURSION_LIMIT, "77");
    EXPECT_EQ(psx_switch_int(PSX_SW_RECURSION_LIMIT), 77);
    EXPECT_EQ(psx_switch_state(PSX_SW_RECURSION_LIMIT), PSX_SWITCH_SET);
    EXPECT_STREQ(psx_switch_given(PSX_SW_RECURSION_LIMIT), "77");
    // Replaces the scoped value without an object of its own; the one restore at the end of the
    // block must undo this and the next override too. The leading 77 does not count: the trailing
    // text makes the value bad, so the default of 256 applies.
    psx_switch_override(PSX_SW_RECURSION_LIMIT, "77 frames");
    EXPECT_EQ(psx_switch_int(PSX_SW_RECURSION_LIMIT), 256);
    EXPECT_EQ(psx_switch_state(PSX_SW_RECURSION_LIMIT), PSX_SWITCH_BAD);
    // An empty value counts as unset, not as bad.
    psx_switch_override(PSX_SW_RECURSION_LIMIT, "");
    EXPECT_EQ(psx_switch_int(PSX_SW_RECURSION_LIMIT), 256);
    EXPECT_EQ(psx_switch_state(PSX_SW_RECURSION_LIMIT), PSX_SWITCH_UNSET);
    EXPECT_EQ(psx_switch_given(PSX_SW_RECURSION_LIMIT), nullptr);
  }
  EXPECT_EQ(psx_switch_state(PSX_SW_RECURSION_LIMIT), before);
  EXPECT_EQ(psx_switch_int(PSX_SW_RECURSION_LIMIT), env_value);

  const bool icache = psx_switch_on(PSX_SW_ICACHE);
  {
    ScopedSwitch off(PSX_SW_ICACHE, "off");
    EXPECT_FALSE(psx_switch_on(PSX_SW_ICACHE));
    // The second override of the same switch hides the first. Both objects restore it when the
    // block ends, and the switch must then be back at its starting value.
    ScopedSwitch unset(PSX_SW_ICACHE, nullptr);
    EXPECT_TRUE(psx_switch_on(PSX_SW_ICACHE)) << "unset takes the default, which is on";
  }
  EXPECT_EQ(psx_switch_on(PSX_SW_ICACHE), icache);

  {
    ScopedSwitch png(PSX_SW_FRAME_PNG, "/tmp/x.png");
    EXPECT_STREQ(psx_switch_text(PSX_SW_FRAME_PNG), "/tmp/x.png");
    ScopedSwitch none(PSX_SW_FRAME_PNG, nullptr);
    // A text switch without a value or default reads as an empty string, not as null.
    EXPECT_STREQ(psx_switch_text(PSX_SW_FRAME_PNG), "");
  }
}

TEST(Switches, AskingForTheWrongTypeHalts) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program; the
  // message is matched against the child's standard error.
  EXPECT_EXIT(psx_switch_int(PSX_SW_ICACHE), ::testing::ExitedWithCode(1),
              "PSX_ICACHE is a switch of type flag, asked for as integer");
  EXPECT_EXIT(psx_switch_on(PSX_SW_FRAME_LIMIT), ::testing::ExitedWithCode(1),
              "PSX_FRAME_LIMIT is a switch of type integer, asked for as flag");
}

// Every PSX_ variable is read through the table: no other source file names one to getenv.
TEST(Switches, NothingElseReadsThePsxEnvironment) {
  namespace fs = std::filesystem;
  // Finds only a name written as a literal in the call. This line does not match itself, because a
  // backslash follows the word here where the pattern wants a bracket.
  const std::regex read(R"(getenv\s*\(\s*"PSX_)");
  std::string found;
  for (const char *top : {"runtime", "launcher", "tests", "tools"}) {
    const fs::path dir = fs::path(psx_test_source_dir()) / top;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".py")) continue;
      std::ifstream f(e.path());
      std::stringstream text;
      // The file is searched as one text, so a call split over two lines is found too.
      text << f.rdbuf();
      if (std::regex_search(text.str(), read)) found += e.path().string() + "\n";
    }
  }
  EXPECT_EQ(found, "") << "read them with psx_switch_on, psx_switch_int or psx_switch_text";
}

}  // namespace
