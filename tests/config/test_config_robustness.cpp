// Bad TOML never crashes the configuration readers: nesting that would exhaust the
// TOML library's recursion is refused before parsing, oversized files are refused
// before reading, and mangled versions of complete files give one error or a record.
#include <random>

#include "runtime/config/game_options_file.h"
#include "runtime/config/toml_access.h"
#include "tests/config/full_game_toml.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

static std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(ConfigRobustness, DeepNestingIsRefusedBeforeParsing) {
  GameTomlProject p;
  const std::string head = "TOML syntax error in " + p.config().string() + ": ";
  const std::string brackets = "arrays and inline tables nest deeper than 32 levels";
  const std::string dots = "a dotted key has more than 16 dots";
  const struct {
    std::string text, why;
  } cases[] = {
      {"a = " + repeat("[\n", 100000), "line 33: " + brackets},
      {"a = " + repeat("{b = ", 800), brackets},
      {"a" + repeat(".a", 2000) + " = 1", dots},
      {"[a" + repeat(".a", 2000) + "]", dots},
      {"a = " + repeat("[{b.c.d.e.f.g.h.i = ", 200), brackets},
      {"a = [\n" + repeat("  [ # comment ]]]\n", 70) + "1" + repeat("]", 70), brackets},
  };
  for (const auto &c : cases) {
    std::string msg = p.error(c.text);
    EXPECT_EQ(msg.rfind(head, 0), 0u) << msg.substr(0, 200);
    EXPECT_NE(msg.find(c.why), std::string::npos) << msg.substr(0, 200);
  }
  std::ofstream(p.root() / "game_options.toml") << "option = " << repeat("[\n", 100000);
  EXPECT_THROW(load_game_options(p.root() / "game_options.toml"), toml::syntax_error);
}

TEST(ConfigRobustness, NestingLimitCountsOnlyStructure) {
  // Each limit is reached by a text that parses and passed by one that is refused. The
  // deepest text accepted nests its dotted keys at the dot limit inside tables at the
  // bracket limit.
  std::string key = "k" + repeat(".k", 16);
  std::string deepest = key + " = " + repeat("{" + key + " = ", 31) + "[1]" + repeat("}", 31) + "\n";
  const struct {
    std::string deepest, beyond;
  } limits[] = {
      {"a = " + repeat("[", 32) + repeat("]", 32), "a = " + repeat("[", 33) + repeat("]", 33)},
      {"a" + repeat(".a", 16) + " = 1", "a" + repeat(".a", 17) + " = 1"},
      {deepest, key + " = " + repeat("{" + key + " = ", 32) + "[1]" + repeat("}", 32)},
  };
  for (const auto &l : limits) {
    EXPECT_NO_THROW(toml_parse_text(l.deepest, "t")) << l.deepest.substr(0, 60);
    EXPECT_THROW(toml_parse_text(l.beyond, "t"), toml::syntax_error) << l.beyond.substr(0, 60);
  }
  // Brackets, braces and dots inside strings and comments are text.
  const std::string lots = repeat("[{.", 1000);
  for (const std::string &text :
       {"a = \"" + lots + "\"", "a = '" + lots + "'", "a = \"\"\"\n" + lots + "\n\"\"\"", "a = '''" + lots + "'''",
        "# " + lots + "\na = 1", "a = \"\\\"" + lots + "\"", "\"" + lots + "\" = 1",
        "a = [" + repeat("1.5, ", 700) + "]", "a = \"\"\"x\"\"\"\"\nb = \"" + lots + "\""}) {
    EXPECT_NO_THROW(toml_parse_text(text, "t")) << text.substr(0, 40);
  }
}

TEST(ConfigRobustness, TextMustBeUtf8) {
  for (std::string ok :
       {"a = \"\xC3\xA9\"", "a = '\xE6\x97\xA5\xE6\x9C\xAC'", "# \xF0\x9F\x8E\xAE\na = 1", "\"\xEF\xBF\xBF\" = 1"})
    EXPECT_NO_THROW(toml_parse_text(ok, "t")) << ok;
  for (std::string bad : {"a = 'zb\xFF'", "a = '\xC0\x80'", "a = \"\xED\xA0\x80\"", "a = '\xF4\x90\x80\x80'",
                          "a = '\xE6\x97'", "a = 1\n# \xE6", "'zb\xFF\xFF#\xFF\xFF' = 1"}) {
    try {
      toml_parse_text(bad, "t");
      ADD_FAILURE() << "accepted";
    } catch (const toml::syntax_error &e) {
      EXPECT_NE(std::string(e.what()).find("not valid UTF-8"), std::string::npos) << e.what();
    }
  }
  GameTomlProject p;
  std::string msg = p.error(game_toml() + "[widescreen]\n'x\xFF' = 1\n");
  EXPECT_EQ(msg.rfind("TOML syntax error in " + p.config().string() + ": ", 0), 0u) << msg;
  EXPECT_NE(msg.find("[error] " + p.config().string() + " line 11: the text is not valid UTF-8"), std::string::npos)
      << msg;
}

// The library parses under the file's own name (much faster); its messages still name the
// whole path, as our own refusals do.
TEST(ConfigRobustness, SyntaxErrorsNameTheWholePath) {
  GameTomlProject p;
  for (const std::string &text : {std::string("a = \n"), std::string("[game\n"), game_toml() + "x = [1,\n"}) {
    p.write(text);
    try {
      toml_parse_file(p.config());
      ADD_FAILURE() << "accepted: " << text;
    } catch (const toml::syntax_error &e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(" --> " + p.config().string() + "\n"), std::string::npos) << msg;
      EXPECT_EQ(msg.find(" --> game.toml\n"), std::string::npos) << msg;
    }
  }
}

TEST(ConfigRobustness, LongLinesAreRefusedAndWrappedArraysRead) {
  try {
    toml_parse_text("x = 1\na = [" + repeat("1,", 2100) + "]\n", "t");
    ADD_FAILURE() << "accepted";
  } catch (const toml::syntax_error &e) {
    EXPECT_NE(std::string(e.what()).find("line 2: line longer than 4096 bytes"), std::string::npos) << e.what();
  }
  std::string wrapped = "a = [\n";
  for (int i = 0; i < 20000; i++) wrapped += i % 100 == 99 ? "\"80012340\",\n" : "\"80012340\", ";
  wrapped += "]\n";
  EXPECT_EQ(toml_parse_text(wrapped, "t").at("a").as_array().size(), 20000u);
}

TEST(ConfigRobustness, OversizedFileIsRefusedBeforeReading) {
  GameTomlProject p;
  std::string msg = p.error(game_toml() + "#" + std::string(kTomlMaxFileBytes, 'x') + "\n");
  EXPECT_NE(msg.find("file too large"), std::string::npos) << msg.substr(0, 200);
}

// Mangles `text` in one of a few ways that reach every part of the reader.
static std::string mangle(const std::string &text, std::mt19937 &rng) {
  std::string s = text;
  auto pos = [&]() { return std::uniform_int_distribution<size_t>(0, s.size())(rng); };
  static const char *const kTokens[] = {"[",  "]",  "{",      "}",   "\"",   "'",          "=",      ".",
                                        ",",  "\n", "#",      "\\",  "-1",   "4294967296", "\"zz\"", "true",
                                        "[[", "]]", "\"\"\"", "nan", "\x00", "\xff"};
  int edits = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int e = 0; e < edits && !s.empty(); e++) {
    size_t at = pos() % s.size();
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
      case 0:
        s[at] = (char)std::uniform_int_distribution<int>(0, 255)(rng);
        break;
      case 1:
        s.insert(at, kTokens[std::uniform_int_distribution<size_t>(0, std::size(kTokens) - 1)(rng)]);
        break;
      case 2:
        s.erase(at, std::uniform_int_distribution<size_t>(1, 40)(rng));
        break;
      case 3:
        s.insert(at, s.substr(pos() % s.size(), 60));
        break;
      default:
        s.resize(at);
        break;
    }
  }
  return s;
}

TEST(ConfigRobustness, MangledFilesGiveOneErrorOrARecord) {
  GameTomlProject p;
  std::string sample;
  {
    std::vector<uint8_t> b = psx_test_read_file(psx_test_source_dir() + "/game.toml");
    sample.assign(b.begin(), b.end());
  }
  ASSERT_FALSE(sample.empty());
  std::mt19937 rng(20240611);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 500; i++) {
    std::string text = mangle(i % 2 ? full_game_toml() : sample, rng);
    try {
      GameConfig cfg = p.load(text);
      EXPECT_FALSE(cfg.name.empty());  // a record is always complete
      loaded++;
    } catch (const std::exception &e) {
      EXPECT_NE(std::string(e.what()), "") << text;
      refused++;
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// A file read again answers the document of its bytes as they are now: the same bytes give
// the same document, changed bytes (even of the same length) a new one, and another file
// with the same bytes its own name in the library's messages.
TEST(ConfigRobustness, AFileReadAgainAnswersItsBytesAsTheyAreNow) {
  GameTomlProject p, q;
  p.write("a = 1\nb = 'x'\n");
  EXPECT_EQ(toml_parse_file(p.config()).at("a").as_integer(), 1);
  EXPECT_EQ(toml_parse_file(p.config()).at("b").as_string().str, "x");
  p.write("a = 2\nb = 'y'\n");
  const toml::value again = toml_parse_file(p.config());
  EXPECT_EQ(again.at("a").as_integer(), 2);
  EXPECT_EQ(again.at("b").as_string().str, "y");
  p.write("a = 2\n");
  EXPECT_FALSE(toml_parse_file(p.config()).contains("b"));
  q.write("a = 2\n");
  EXPECT_EQ(toml_parse_file(q.config()).at("a").as_integer(), 2);
  std::filesystem::remove(p.config());
  EXPECT_THROW(toml_parse_file(p.config()), std::runtime_error);
  for (int round = 0; round < 2; round++) {
    p.write("a = [1,\n");
    EXPECT_THROW(toml_parse_file(p.config()), toml::syntax_error) << round;
  }
}
