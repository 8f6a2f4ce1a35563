// The quick TOML reader against the library's parser: for every text it takes, the
// document is the library's, value for value, region for region and in the tables'
// iteration order (so every later lookup and message is the same); everything else is
// left to the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <typeinfo>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/config/toml_access.h"
#include "runtime/config/toml_access_quick.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;
using namespace std::string_literals;

namespace {

// Where a value's region lies in its source, with the source's name and bytes.
std::string region_of(const toml::value &v) {
  const auto *r = dynamic_cast<const toml::detail::region *>(toml::detail::get_region(v));
  if (!r) return "none";
  const auto begin = r->source()->cbegin();
  return r->name() + ":" + std::to_string(r->first() - begin) + "-" + std::to_string(r->last() - begin) + ":" +
         std::to_string(r->source()->size()) + ":" + std::string(r->source()->begin(), r->source()->end());
}

// Every difference between two documents, by path ("" when none).
std::string differences(const toml::value &a, const toml::value &b, const std::string &path) {
  if (a.type() != b.type()) return path + ": type\n";
  std::string out;
  if (region_of(a) != region_of(b)) out += path + ": region " + region_of(a).substr(0, 40) + "\n";
  switch (a.type()) {
    case toml::value_t::boolean:
      if (a.as_boolean() != b.as_boolean()) out += path + ": boolean\n";
      break;
    case toml::value_t::floating:
      if (std::memcmp(&a.as_floating(), &b.as_floating(), sizeof(double)) != 0) out += path + ": floating\n";
      break;
    case toml::value_t::integer:
      if (a.as_integer() != b.as_integer()) out += path + ": integer\n";
      break;
    case toml::value_t::string:
      if (a.as_string().str != b.as_string().str || a.as_string().kind != b.as_string().kind)
        out += path + ": string\n";
      break;
    case toml::value_t::array: {
      const auto &x = a.as_array(), &y = b.as_array();
      if (x.size() != y.size()) return out + path + ": array size\n";
      for (size_t i = 0; i < x.size(); i++) out += differences(x[i], y[i], path + "[" + std::to_string(i) + "]");
      break;
    }
    case toml::value_t::table: {
      const auto &x = a.as_table(), &y = b.as_table();
      if (x.size() != y.size() || x.bucket_count() != y.bucket_count()) return out + path + ": table shape\n";
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first) return out + path + ": key order\n";
        out += differences(i->second, j->second, path + "." + i->first);
      }
      break;
    }
    default:  // dates and times: as the library writes them
      if (toml::format(a) != toml::format(b)) out += path + ": " + toml::format(a) + "\n";
  }
  return out;
}

toml::value library_parse(const std::string &text) {
  std::istringstream in(text);
  return toml::parse(in, "quick.toml");
}

std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Texts the quick reader takes: each gives the library's document.
TEST(TomlQuick, TakesTheCommonFormsAndGivesTheLibrarysDocument) {
  const char *texts[] = {
      "a = 1\n",
      "a = 1",  // no final line feed
      "# comment \xC3\xA9\n\nname = \"x\" # after\r\nflag = true\noff = false\nneg = -42\nplus = +7\nzero = 0\n",
      "s = \"tab\\there \\\"q\\\" back\\\\ \\n\\r\\b\\f\"\nlit = 'C:\\path'\nempty = \"\"\nnone = ''\n",
      "list = [1, 2, 3]\nstrs = [\"a\", 'b',]\nnested = [[1], [\"x\"], []]\nmixed = [1, \"two\", true]\n",
      "long = [\n  \"a\", # first\n  \"b\",\n\n  # between\n  \"c\"\n]\nafter = 1\n",
      "langs = [{ code = \"en\", label = \"English\" }, {code=\"fr\",label=\"Fran\xC3\xA7"
      "ais\"}]\nt = {}\nu = { a = [1, 2], b = { c = 3 } }\n",
      "[game]\nid = \"g\"\n\n[video]\nscale = 2\n  [audio]\n  buffer = 180\n",
      "[[entry]]\nsrc = \"1\"\n[[entry]]\nsrc = \"2\"\n[[other]]\n[[entry]]\nsrc = \"3\"\n",
      "[w]\na = 1\n[[w.fill]]\nx = 1\n[[w.fill]]\nx = 2\n[w.cull]\nsites = [\"8013F000\"]\n[q.low]\nv = 1\n[q.high]\nv "
      "= 2\n",
      "[[pkg]]\nid = 1\n[pkg.extra]\nk = \"v\"\n[[pkg]]\nid = 2\n[pkg.extra]\nk = \"w\"\n",
      "top = 1\n[a.b.c]\nd = 4\n[a.b.e]\nf = 5\n",
      "k1 = 1\nk2 = 2\nk3 = 3\nk4 = 4\nk5 = 5\nk6 = 6\nk7 = 7\nk8 = 8\nk9 = 9\nk10 = 10\nk11 = 11\nk12 = 12\nk13 = "
      "13\n",
      "x = 1\r\n[t]\r\ny = [1,\r\n 2]\r\n",
      "big = 999999999999999999\nsmall = -999999999999999999\n",
      "f = 2.0\ng = -0.25\nh = [1.5, +3.125]\npi = 3.14159265358979323846\nz = 0.0\n",
  };
  for (const char *text : texts) {
    toml::value quick;
    ASSERT_TRUE(toml_quick_parse(text, "quick.toml", &quick)) << text;
    EXPECT_EQ(differences(quick, library_parse(text), "root"), "") << text;
  }
}

// Every form outside those, and every error, is left to the library.
TEST(TomlQuick, LeavesEverythingElseToTheLibrary) {
  const char *texts[] = {
      "",
      "\xEF\xBB\xBF"
      "a = 1\n",
      "a.b = 1\n",
      "\"q\" = 1\n",
      "'q' = 1\n",
      "a = 1.\n",
      "a = 1.5e3\n",
      "a = 1.5_0\n",
      "a = .5\n",
      "a = 01.5\n",
      "a = 1e3\n",
      "a = inf\n",
      "a = 0x1F\n",
      "a = 0o7\n",
      "a = 1_000\n",
      "a = 01\n",
      "a = 1979-05-27\n",
      "a = 07:32:00\n",
      "a = 1979-05-27T07:32:00Z\n",
      "a = \"\"\"ml\"\"\"\n",
      "a = '''ml'''\n",
      "a = \"\\u00E9\"\n",
      "a = \"\\x\"\n",
      "a = 9999999999999999999\n",
      "a = truex\n",
      "a = 1 2\n",
      "a = \n",
      "= 1\n",
      "a 1\n",
      "a = \"open\n",
      "a = 1\na = 2\n",
      "[t]\n[t]\n",
      "a = 1\n[a]\n",
      "[a.b]\n[a]\n",
      "[ t ]\n",
      "[t] x = 1\n",
      "[[t]]\n[t]\n",
      "[t]\n[[t]]\n",
      "t = [{a = 1}]\n[[t]]\n",
      "t = {a = 1}\n[t.b]\n",
      "a = {x = 1,}\n",
      "a = {x = 1\n}\n",
      "a = [1 2]\n",
      "a = [1,\n",
      "a = 1\r",
      "a = 1 \x01\n",
      "# \x7F\n",
      "a = \"\x01\"\n",
      "a = \"x\" # \x1F\n",
  };
  for (const char *text : texts) {
    toml::value quick = toml::value("untouched");
    EXPECT_FALSE(toml_quick_parse(text, "quick.toml", &quick)) << text;
    EXPECT_EQ(quick.as_string().str, "untouched") << text;
  }
}

// A case's text with its control and non-ASCII bytes as escapes, for the failure message.
std::string escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    const uint8_t u = (uint8_t)c;
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// What a parse gave: the document, or the exception's type and text.
struct Outcome {
  bool ok = false;
  toml::value doc;
  std::string error;
};

template <typename Parse>
Outcome outcome_of(Parse parse) {
  Outcome o;
  try {
    o.doc = parse();
    o.ok = true;
  } catch (const std::exception &e) {
    o.error = std::string(typeid(e).name()) + ": " + e.what();
  }
  return o;
}

// Bad and borderline input through the guarded parse (which reads what it can with the
// quick reader) and through the library alone: the same document or the same error,
// type and text. `path` says whether the quick reader reads the text itself; text that
// is not UTF-8 is refused by the guarded parse before either reader sees it, and so is
// text the library would read outside an empty array with (it does not check there).
TEST(TomlQuick, BadInputGivesWhatTheLibraryAloneGives) {
  enum Path { kLibrary, kQuick, kNotUtf8, kIntoEmpty };
  struct Case {
    std::string text;
    Path path;
  };
  const Case cases[] = {
      // Keys defined twice, at the top, in a table, in an inline table.
      {"a = 1\na = 2\n", kLibrary},
      {"[t]\na = 1\nb = 2\na = 3\n", kLibrary},
      {"t = {a = 1, a = 2}\n", kLibrary},
      {"a = 1\n[t]\na = 2\n", kQuick},
      {"a = 1\nA = 2\n", kQuick},
      // A key that is both a table and a value.
      {"a = 1\n[a]\n", kLibrary},
      {"[a]\nb = 1\n[a.b]\n", kLibrary},
      {"[a]\nb = 1\n[a.b.c]\n", kLibrary},
      {"a = {b = 1}\n[a]\n", kLibrary},
      {"[a.b]\n[a]\nb = 2\n", kLibrary},
      {"[a]\nb = [1]\n[[a.b]]\n", kLibrary},
      {"[a]\nb = [1]\n[a.b]\n", kLibrary},
      {"[a]\nb = {}\n[a.b.c]\n", kLibrary},
      {"a = [{b = 1}]\n[[a]]\n", kLibrary},
      {"a = [{b = 1}]\n[a.c]\n", kLibrary},
      {"a = [[1]]\n[a.b]\n", kLibrary},
      // A table defined twice.
      {"[t]\n[t]\n", kLibrary},
      {"[t]\nx = 1\n[t]\ny = 2\n", kLibrary},
      {"[a.b]\n[a.b]\n", kLibrary},
      {"[a]\n[b]\n[a]\n", kLibrary},
      {"[a.b]\nx = 1\n[a.c]\ny = 2\n", kQuick},
      // An array of tables and a table of the same name.
      {"[t]\n[[t]]\n", kLibrary},
      {"[[t]]\n[t]\n", kLibrary},
      {"[t.u]\n[[t]]\n", kLibrary},
      {"[[t]]\n[t.u]\n[[t]]\n[t.u]\n", kQuick},
      {"[[t]]\n[[t.u]]\n[[t.u]]\n[[t]]\n[[t.u]]\n", kQuick},
      {"[[t]]\nu = 1\n[[t.u]]\n", kLibrary},
      // Dotted keys into inline tables, and inline tables extended.
      {"a = {b = 1}\na.c = 2\n", kLibrary},
      {"a = {b = 1}\n[a.c]\n", kLibrary},
      {"a = {b = {c = 1}}\n[a.b.d]\n", kLibrary},
      {"x = {a.b = 1, a.c = 2}\n", kLibrary},
      {"x = {a = {b = 1}, a.c = 2}\n", kLibrary},
      {"a.b = 1\n[a]\n", kLibrary},
      // Headers and dotted keys through arrays, empty ones included.
      {"a = []\n[a.b]\n", kIntoEmpty},
      {"a = [ # none\n ]\n[a.b.c]\n", kIntoEmpty},
      {"a = []\na.b = 1\n", kIntoEmpty},
      {"x = {a = [], a.b = 1}\n", kIntoEmpty},
      {"[t]\na = []\n[t.a.b]\n", kIntoEmpty},
      {"a = []\n[[a]]\n", kLibrary},
      {"a = []\nb = 1\nb.c = 2\n", kLibrary},
      {"a = []\n[b]\n[b.c]\n", kQuick},
      {"s = \"[]\"\n[s.t]\n", kLibrary},
      {"a = [1]\na.b = 1\n", kLibrary},
      // Strings that do not end.
      {"a = \"open\n", kLibrary},
      {"a = \"open", kLibrary},
      {"a = 'open\n", kLibrary},
      {"a = 'open", kLibrary},
      {"a = \"esc\\\"\n", kLibrary},
      {"a = \"esc\\", kLibrary},
      {"a = \"\"\"ml\n", kLibrary},
      {"a = '''ml\n", kLibrary},
      {"a = [\"x\n", kLibrary},
      {"a = {b = \"x}\n", kLibrary},
      {"[t]\na = \"", kLibrary},
      {"a = \"", kLibrary},
      {"a = '", kLibrary},
      // Escapes.
      {"a = \"\\\" \\\\ \\b \\t \\n \\f \\r\"\n", kQuick},
      {"a = \"\\u00E9\"\n", kLibrary},
      {"a = \"\\U0001F600\"\n", kLibrary},
      {"a = \"\\u12\"\n", kLibrary},
      {"a = \"\\uD800\"\n", kLibrary},
      {"a = \"\\U00110000\"\n", kLibrary},
      {"a = \"\\x41\"\n", kLibrary},
      {"a = \"\\e\"\n", kLibrary},
      {"a = \"\\ \"\n", kLibrary},
      {"a = \"\\\nb\"\n", kLibrary},
      {"a = '\\n'\n", kQuick},
      // Integers and fractions at and beyond what is read here.
      {"a = 999999999999999999\nb = -999999999999999999\n", kQuick},
      {"a = 9999999999999999999\n", kLibrary},
      {"a = 9223372036854775807\n", kLibrary},
      {"a = 9223372036854775808\n", kLibrary},
      {"a = -9223372036854775808\n", kLibrary},
      {"a = -9223372036854775809\n", kLibrary},
      {"a = 99999999999999999999999999999999999999\n", kLibrary},
      {"a = 1_000_000_000_000_000_000_000\n", kLibrary},
      {"a = 0x7FFFFFFFFFFFFFFFF\n", kLibrary},
      {"a = 1e400\n", kLibrary},
      {"a = 123456789012345678.5\n", kQuick},
      {"a = 1.7976931348623157\nb = 0.0000000000000000000000000000001\n", kQuick},
      {"a = -0\nb = +0\nc = -0.0\nd = +0.0\n", kQuick},
      {"a = 00\n", kLibrary},
      {"a = -01\n", kLibrary},
      {"a = 1__0\n", kLibrary},
      {"a = 1.5.3\n", kLibrary},
      {"a = +\n", kLibrary},
      {"a = 12:30:00\n", kLibrary},
      // NUL anywhere.
      {"a = 1\0\n"s, kLibrary},
      {"a = \"x\0y\"\n"s, kLibrary},
      {"a = 'x\0y'\n"s, kLibrary},
      {"# \0\n"s, kLibrary},
      {"\0"s, kLibrary},
      {"a\0 = 1\n"s, kLibrary},
      {"[t\0]\n"s, kLibrary},
      {"a = [1,\0 2]\n"s, kLibrary},
      // Not UTF-8, and UTF-8 where it may and may not be.
      {"a = \"\xFF\"\n", kNotUtf8},
      {"# \xC3\n", kNotUtf8},
      {"a = '\xED\xA0\x80'\n", kNotUtf8},
      {"a = \"\xF4\x90\x80\x80\"\n", kNotUtf8},
      {"a = \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" # \xC3\xA9\n", kQuick},
      {"k\xC3\xA9 = 1\n", kLibrary},
      {"[t\xC3\xA9]\n", kLibrary},
      // Line ends.
      {"a = 1\r\nb = 2\r\n", kQuick},
      {"a = 1\r", kLibrary},
      {"a = 1\rb = 2\n", kLibrary},
      {"[t]\r\nx = 1\r\n[[u]]\r\n", kQuick},
      {"[t]\r", kLibrary},
      {"a = [1,\r\n2]\r\n", kQuick},
      {"a = [1,\r2]\n", kLibrary},
      {"a = \"x\r\n\"\n", kLibrary},
      {"# c\r\na = 1\r\n", kQuick},
      {"# c\rx\n", kLibrary},
      {"a = {b = 1,\r\nc = 2}\n", kLibrary},
      // Comments after values.
      {"a = 1 # c\nb = 1# c\nc = \"x\"# c\nd = true #\ne = 1.5\t# c\n", kQuick},
      {"a = [1, # c\n 2 # d\n, 3] # e\n", kQuick},
      {"a = {b = 1} # c\n[t] # c\n[[u]] # c\n", kQuick},
      {"a = 1 # \x7F\n", kLibrary},
      {"a = 1 # \x01\n", kLibrary},
      {"a = {b = 1 # c\n}\n", kLibrary},
      {"a = 1 // c\n", kLibrary},
      // Texts that end in the middle of a line.
      {"a = 1", kQuick},
      {"a = ", kLibrary},
      {"a", kLibrary},
      {"a =", kLibrary},
      {"[t", kLibrary},
      {"[t]", kQuick},
      {"[[t]", kLibrary},
      {"[[t]]", kQuick},
      {"a = [1,", kLibrary},
      {"a = [1", kLibrary},
      {"a = {b = 1", kLibrary},
      {"a = {b =", kLibrary},
      {"a = {", kLibrary},
      {"a = \"x\"", kQuick},
      {"a = 1 # c", kQuick},
      {"a = 1 ", kQuick},
      {"a = 1\n  ", kQuick},
      {"a = tru", kLibrary},
      {"a = 1.", kLibrary},
      {"a = -", kLibrary},
      {"a = [1, [2, [3", kLibrary},
      {" ", kQuick},
      {"#", kQuick},
      {"\n\n", kQuick},
  };
  for (const Case &c : cases) {
    const std::string shown = "case \"" + escaped(c.text) + "\"";
    const Outcome guarded = outcome_of([&] { return toml_parse_text(c.text, "quick.toml"); });
    toml::value scratch;
    if (c.path == kLibrary || c.path == kQuick) {
      EXPECT_EQ(toml_quick_parse(c.text, "quick.toml", &scratch), c.path == kQuick) << shown;
    }
    if (c.path == kNotUtf8 || c.path == kIntoEmpty) {
      const char *why = c.path == kNotUtf8 ? "the text is not valid UTF-8" : "goes into an empty array";
      EXPECT_FALSE(guarded.ok) << shown;
      EXPECT_NE(guarded.error.find("[error] quick.toml line "), std::string::npos) << shown << guarded.error;
      EXPECT_NE(guarded.error.find(why), std::string::npos) << shown << guarded.error;
      continue;
    }
    const Outcome library = outcome_of([&] { return library_parse(c.text); });
    ASSERT_EQ(guarded.ok, library.ok) << shown << "\n" << guarded.error << library.error;
    if (library.ok)
      EXPECT_EQ(differences(guarded.doc, library.doc, "root"), "") << shown;
    else
      EXPECT_EQ(guarded.error, library.error) << shown;
  }
}

// Every TOML file the project ships or tests with reads the same both ways (files the
// quick reader leaves to the library are counted, so the forms they use stay few).
TEST(TomlQuick, TheProjectsFilesReadTheSameEitherWay) {
  int taken = 0, left = 0;
  const fs::path source = psx_test_source_dir(), build = psx_test_build_dir();
  for (const fs::path &root :
       {source, source / "guest", source / "tests/fuzz", build / "mods", build / "translations"}) {
    if (!fs::is_directory(root)) continue;
    auto check = [&](const fs::path &file) {
      if (file.extension() != ".toml") return;
      const std::string text = read_all(file);
      toml::value quick;
      if (!toml_quick_parse(text, file.filename().string(), &quick)) {
        left++;
        return;
      }
      taken++;
      toml::value lib;
      try {
        std::istringstream in(text);
        lib = toml::parse(in, file.filename().string());
      } catch (const std::exception &e) {
        ADD_FAILURE() << file << ": taken by the quick reader, refused by the library: " << e.what();
        return;
      }
      EXPECT_EQ(differences(quick, lib, "root"), "") << file;
    };
    if (root == source) {
      for (const auto &e : fs::directory_iterator(root)) check(e.path());
    } else {
      for (const auto &e : fs::recursive_directory_iterator(root)) check(e.path());
    }
  }
  EXPECT_GE(taken, 20) << left << " left to the library";
}

// The guarded parse goes through the quick reader: the same document and, for a bad
// value found later, the same message as the library's own document gives.
TEST(TomlQuick, TheGuardedParseGivesTheSameMessagesAfterwards) {
  const std::string text = "[game]\nid = 7\nname = \"x\"\n";
  const toml::value doc = toml_parse_text(text, "quick.toml");
  const toml::value lib = library_parse(text);
  EXPECT_EQ(differences(doc, lib, "root"), "");
  auto message = [](const toml::value &d, const char *key) {
    try {
      (void)toml_string(d.at("game"), key);
    } catch (const std::exception &e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  for (const char *key : {"id", "missing"}) {
    EXPECT_EQ(message(doc, key), message(lib, key)) << key;
    EXPECT_NE(message(doc, key), "no error") << key;
  }
}
