// The quick TOML reader against the library's parser: for every text it takes, the
// document is the library's, value for value, region for region and in the tables'
// iteration order (so every later lookup and message is the same); everything else is
// left to the library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/config/toml_access.h"
#include "runtime/config/toml_access_quick.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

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
    default: out += path + ": unexpected type\n";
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
