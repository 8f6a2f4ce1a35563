// Configuration value helpers: hexadecimal fields, output stems, pad mode names, the
// word maps of enumerated settings and the project root search.
#include <fstream>
#include <stdexcept>

#include "runtime/config/config_paths.h"
#include "runtime/support/paths.h"
#include "runtime/config/hex_fields.h"
#include "runtime/config/pad_mode_names.h"
#include "runtime/config/value_parsers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

// Digits are read up to the first character that is not hexadecimal, so "12zz" gives 0x12 and a
// lone "0x" gives the value of its zero. A leading space, a plus sign and either case of the
// prefix are accepted too.
TEST(HexFields, AcceptedForms) {
  struct Case {
    const char *text;
    uint32_t want;
  } cases[] = {
      {"1FC00000", 0x1FC00000},
      {"0x1FC00000", 0x1FC00000},
      {"0X1fc00000", 0x1FC00000},
      {" 1fc00000", 0x1FC00000},
      {"12zz", 0x12},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"+10", 0x10},
      {"0", 0},
      {"0x", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(parse_hex(c.text, "program.load_address"), c.want) << c.text;
}

TEST(HexFields, RefusalsNameTheFieldAndTheValue) {
  // The cases fall into three groups: no digit at the start, a value beyond 32 bits ("100000000"
  // is one more than FFFFFFFF), and a minus sign, which is refused even before zero or after a
  // space.
  for (const char *bad : {"", "zz", "100000000", "-100000000", "ffffffffffffffffffff", "-1", " -0x10", "-0"}) {
    try {
      parse_hex(bad, "program.load_address");
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const std::runtime_error &e) {
      std::string msg = e.what();
      // The expected text stops at the opening bracket, so the reason inside is left open and only
      // the closing bracket is checked.
      std::string head = std::string("config field 'program.load_address': expected hex string, got '") + bad + "' (";
      EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
      EXPECT_EQ(msg.back(), ')') << msg;
    }
  }
}

TEST(HexFields, OutputStems) {
  struct Case {
    // Only the last extension goes, and only if it is .bin or .exe: "archive.bin.exe" keeps its
    // ".bin", and "image.rom" stays whole. A name that is just ".bin" gives an empty stem, where
    // fs::path::stem would return ".bin".
    const char *name, *stem;
  } cases[] = {{"image.bin", "image"},     {"image.BIN", "image"}, {"kernel.exe", "kernel"},           {".bin", ""},
               {"image.rom", "image.rom"}, {"bin", "bin"},         {"archive.bin.exe", "archive.bin"}, {"", ""}};
  for (const auto &c : cases) EXPECT_EQ(derive_out_stem(c.name), c.stem) << c.name;
}

TEST(PadModeNames, BothReadings) {
  struct Case {
    const char *text;
    int32_t game, settings;
  } cases[] = {{"analog", 1, 1},  {"ANALOG", 1, 1},   {"Analog", 1, 1}, {"digital", 2, 2}, {"DiGiTaL", 2, 2},
               {"analog ", 7, 7}, {" digital", 7, 7}, {"", 7, 7},       {"analogue", 7, 7}};
  for (const auto &c : cases) {
    // The fallback 7 is no real mode, so getting it back proves that the text was not recognised.
    // Spaces are not trimmed, which is why "analog " falls back.
    EXPECT_EQ(pad_mode_from_string(c.text, 7), c.game) << c.text;
    EXPECT_EQ(pad_mode_from_settings_string(c.text, 7), c.settings) << c.text;
  }
  // With 2 as the fallback, the result 1 shows that the settings reader knows the word and did not
  // just give up.
  EXPECT_EQ(pad_mode_from_settings_string("HYBRID", 2), 1);
  try {
    pad_mode_from_string("HYBRID", 1);
    ADD_FAILURE() << "hybrid accepted in game.toml";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(),
                 "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                 "game.toml value. Use \"analog\" or \"digital\" here.");
  }
  EXPECT_EQ(pad_mode_to_string(2), "digital");
  EXPECT_EQ(pad_mode_to_string(1), "analog");
  EXPECT_EQ(pad_mode_to_string(0), "analog");
}

TEST(WordMaps, EveryWrittenWordReadsBackAndFallbacksAreTheFilesOwn) {
  struct Case {
    const char *name;
    const WordMap &map;
    // Values without a word of their own are included to pin the fallback, which differs by map:
    // an unknown vsync value 5 is written as "on", an unknown renderer 7 as "software".
    std::vector<std::pair<int32_t, const char *>> written;  // value, word the writer gives it
  } cases[] = {
      {"renderer", kRendererWords, {{0, "software"}, {1, "opengl"}, {2, "vulkan"}, {7, "software"}, {-1, "software"}}},
      {"texture_filtering", kTextureFilterWords, {{0, "nearest"}, {1, "bilinear"}, {2, "bilinear"}, {3, "xbr"}}},
      {"fmv_filter", kFmvFilterWords, {{0, "nearest"}, {2, "sharp"}, {3, "bicubic"}, {-1, "bicubic"}, {9, "bicubic"}}},
      {"crt_filter", kCrtFilterWords, {{1, "crt"}, {2, "composite"}, {3, "trinitron"}, {4, "raw"}, {-2, "raw"}}},
      {"vsync", kVsyncWords, {{0, "immediate"}, {1, "on"}, {2, "vrr"}, {-1, "adaptive"}, {-3, "adaptive"}, {5, "on"}}},
      {"pad mode", kPadModeWords, {{1, "analog"}, {2, "digital"}, {0, "analog"}, {3, "analog"}}},
  };
  for (const Case &c : cases) {
    for (const auto &[value, word] : c.written) EXPECT_STREQ(word_text(c.map, value), word) << c.name << " " << value;
    // Every listed word reads as its value, and the word written for that value reads
    // back as the same value.
    for (const ConfigWord &w : c.map.words) {
      int32_t v = -100;
      ASSERT_TRUE(word_value(c.map, w.text, &v)) << c.name << " " << w.text;
      EXPECT_EQ(v, w.value) << c.name << " " << w.text;
      int32_t back = -100;
      // Values are compared, not spellings, because several words may share a value: "off" reads
      // as 0, for which the writer gives "immediate".
      ASSERT_TRUE(word_value(c.map, word_text(c.map, v), &back)) << c.name << " " << w.text;
      EXPECT_EQ(back, v) << c.name << " " << w.text;
    }
  }
  // Letter case: exact for the [video] words, any for pad modes.
  int32_t v = -100;
  EXPECT_FALSE(word_value(kVsyncWords, "VRR", &v));
  EXPECT_FALSE(word_value(kRendererWords, "OpenGL", &v));
  // A failed lookup must leave the output alone, so a caller can preset its default.
  EXPECT_EQ(v, -100);
  EXPECT_TRUE(word_value(kPadModeWords, "DiGiTaL", &v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(word_value(kVsyncWords, "off", &v));
  EXPECT_EQ(v, 0);
}

// The temporary stream closes at the end of its statement, so the file is complete when touch
// returns.
static void touch(const fs::path &p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Nine nested folders a/b/.../i with game.toml in the deepest.
static fs::path deep_config(const TempDir &t) {
  fs::path dir = t.path();
  for (const char *d : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) dir /= d;
  fs::create_directories(dir);
  touch(dir / "game.toml");
  return dir / "game.toml";
}

TEST(ProjectRoot, SearchVisitsEightFolders) {
  TempDir t;
  // The search starts in the file's own folder, so i is the first folder visited, b the eighth and
  // a the ninth.
  fs::path cfg = deep_config(t);
  fs::path a = fs::path(t.path()) / "a";
  EXPECT_EQ(find_project_root(cfg), cfg.parent_path());  // no markers: the file's folder
  fs::create_directory(a / ".git");                      // beyond the eighth folder
  EXPECT_EQ(find_project_root(cfg), cfg.parent_path());
  touch(a / "b" / ".git");  // a file counts as well as a folder
  EXPECT_EQ(find_project_root(cfg), a / "b");
  // Both b and d now carry a marker, and the one nearer to the file wins.
  touch(a / "b" / "c" / "d" / "CMakeLists.txt");
  EXPECT_EQ(find_project_root(cfg), a / "b" / "c" / "d");
}

TEST(ProjectRoot, PackagedBuildMarkerOnlyBesideTheFile) {
  TempDir t;
  fs::path root(t.path());
  touch(root / ".gitignore");
  touch(root / "pkg" / "game.toml");
  touch(root / "pkg" / "sub" / "game.toml");
  touch(root / "pkg" / "licenses" / "psxvarn-LICENSE");
  EXPECT_EQ(find_project_root(root / "pkg" / "game.toml"), root / "pkg");
  // One level up the licence folder is not looked for; the checkout marker wins.
  EXPECT_EQ(find_project_root(root / "pkg" / "sub" / "game.toml"), root);
}

TEST(ProjectRoot, RelativePathIsTakenFromTheCurrentFolder) {
  TempDir t;
  touch(fs::path(t.path()) / "proj" / ".git" / "HEAD");
  touch(fs::path(t.path()) / "proj" / "cfg" / "game.toml");
  // The current folder belongs to the whole process. It is put back before the check, so later
  // tests and the removal of the temporary folder do not depend on it.
  fs::path old = fs::current_path();
  fs::current_path(fs::path(t.path()) / "proj");
  fs::path root = find_project_root("cfg/game.toml");
  fs::current_path(old);
  EXPECT_EQ(root, fs::path(t.path()) / "proj");
}

TEST(ProjectRoot, FileSystemErrorsOtherThanMissingAreThrown) {
  TempDir t;
  fs::path dir = fs::path(t.path()) / "proj";
  touch(dir / "game.toml");
  // The relative target is resolved in the link's own folder, so the link points to itself.
  fs::create_symlink(".gitignore", dir / ".gitignore");  // a loop: status fails with ELOOP
  EXPECT_THROW(find_project_root(dir / "game.toml"), fs::filesystem_error);
}

TEST(RelativeToFolder, InsideOutsideAndRelative) {
  TempDir t;
  fs::path base(t.path());
  fs::create_directories(base / "exe" / "discs");
  EXPECT_EQ(relative_to_folder(base / "exe" / "discs" / "game.cue", base / "exe"), fs::path("discs/game.cue"));
  EXPECT_EQ(relative_to_folder(base / "other" / "game.cue", base / "exe"), base / "other" / "game.cue");
  // The path begins with the folder's name but leaves it through "..", so it counts as outside and
  // comes back exactly as written, without being shortened.
  EXPECT_EQ(relative_to_folder(base / "exe" / ".." / "x.cue", base / "exe"), base / "exe" / ".." / "x.cue");
  EXPECT_EQ(relative_to_folder("discs/game.cue", base / "exe"), fs::path("discs/game.cue"));
  EXPECT_EQ(relative_to_folder("", base), fs::path());
  // An empty folder gives nothing to be relative to, so the path is returned unchanged.
  EXPECT_EQ(relative_to_folder(base / "a", ""), base / "a");
}
