// The glossary: every short name that leads the public names of runtime/ has its entry in
// docs/GLOSSARY.md, the way docs/SWITCHES.md must list the switch table.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path &path) {
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

// Prefixes that are plain words rather than short names: they need no entry.
const std::set<std::string> kPlainWords = {
    "apply", "build", "close", "drain", "fast",  "fetch", "find", "flush", "get",  "in",   "is",    "last",  "make",
    "mark",  "mask",  "movie", "note",  "parse", "save",  "send", "site",  "trap", "trim", "turbo", "valid", "word",
};

// The words of runtime/'s file and folder names: a prefix that is one leads to its file.
std::set<std::string> file_words(const fs::path &root) {
  std::set<std::string> words;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
    std::stringstream stem(e.path().stem().string());
    for (std::string w; std::getline(stem, w, '_');)
      if (!w.empty()) words.insert(w);
  }
  return words;
}

// Every name the glossary gives in bold, word by word, lower case.
std::set<std::string> glossary_names(const std::string &text) {
  std::set<std::string> names;
  const std::regex bold(R"(\*\*([^*]+)\*\*)");
  for (std::sregex_iterator it(text.begin(), text.end(), bold), end; it != end; ++it) {
    std::stringstream entry((*it)[1].str());
    for (std::string w; entry >> w;) {
      for (char &c : w) c = (char)std::tolower((unsigned char)c);
      names.insert(w);
    }
  }
  return names;
}

// Prefix -> one name it leads, for the functions and extern globals runtime/'s headers
// declare at file level (psx_ and g_ set aside), kept when two names or more share it.
std::map<std::string, std::string> header_prefixes(const fs::path &root) {
  const std::regex block(R"(/\*[\s\S]*?\*/)"), line_comment("//[^\n]*"), quoted(R"("(?:\\.|[^"\\])*")");
  const std::regex decl(R"(\b((?:g_|psx_)?([a-z][a-z0-9]{1,4})_[a-z0-9_]+)\s*([(;\[=]))");
  std::map<std::string, std::set<std::string>> names;
  std::map<std::string, std::string> where;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".h") continue;
    std::string text = read_file(e.path());
    text = std::regex_replace(text, block, "");
    text = std::regex_replace(text, line_comment, "");
    text = std::regex_replace(text, quoted, "\"\"");
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '#' || line[0] == '}') continue;
      std::smatch m;
      if (!std::regex_search(line, m, decl)) continue;
      if (m[3].str() != "(" && line.rfind("extern", 0) != 0) continue;
      names[m[2].str()].insert(m[1].str());
      where.emplace(m[2].str(), m[1].str() + " (" + fs::relative(e.path(), root.parent_path()).string() + ")");
    }
  }
  std::map<std::string, std::string> out;
  for (const auto &[prefix, set] : names)
    if (set.size() >= 2) out[prefix] = where[prefix];
  return out;
}

TEST(Glossary, EveryShortPrefixHasAnEntry) {
  const fs::path source(psx_test_source_dir());
  const std::string glossary = read_file(source / "docs" / "GLOSSARY.md");
  ASSERT_FALSE(glossary.empty()) << "docs/GLOSSARY.md is missing";
  const std::set<std::string> words = file_words(source / "runtime");
  const std::set<std::string> entries = glossary_names(glossary);
  std::string missing;
  for (const auto &[prefix, example] : header_prefixes(source / "runtime"))
    if (!words.count(prefix) && !entries.count(prefix) && !kPlainWords.count(prefix))
      missing += "  " + prefix + ": " + example + "\n";
  EXPECT_EQ(missing, "") << "give each short name a line in docs/GLOSSARY.md (or name a file after it)";
}

// The check sees what it is meant to: the prefixes of the module headers it knows.
TEST(Glossary, TheScanFindsKnownPrefixes) {
  const std::map<std::string, std::string> found = header_prefixes(fs::path(psx_test_source_dir()) / "runtime");
  for (const char *prefix : {"plat", "sched", "mh", "gpu"}) EXPECT_TRUE(found.count(prefix)) << prefix;
}

}  // namespace
