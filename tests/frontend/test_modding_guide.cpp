// docs/MODDING.md followed as a modder would: its example package and translation table
// are taken from the document's own text, put where it says (the package also packed
// and installed from its archive), and the program run on the sample game shows their
// effect (half the row of lamp posts; another greeting line).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zip.h>

#include "runtime/mods/mod_package_manager.h"
#include "tests/frontend/program_tree.h"
#include "tests/support/golden_image.h"
#include "tests/support/test_support.h"

namespace {

// The document's TOML examples by the path their first line names ("# <path>").
std::map<std::string, std::string> guide_files() {
  const std::string doc = text_of(psx_test_source_dir() + "/docs/MODDING.md");
  std::map<std::string, std::string> files;
  const std::string open = "```toml\n# ";
  for (size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at + 1)) {
    const size_t path_end = doc.find('\n', at + open.size());
    const size_t end = doc.find("```\n", path_end);
    if (path_end == std::string::npos || end == std::string::npos) break;
    files[doc.substr(at + open.size(), path_end - at - open.size())] = doc.substr(path_end + 1, end - path_end - 1);
  }
  return files;
}

struct Frame {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// One headless run of the sample game to frame 60 (the cube stands clear of the lamp
// row's far end), its last picture.
Frame run(const ProgramTree &tree, const std::vector<std::string> &env = {}) {
  std::vector<std::string> e = env;
  e.push_back("PSX_FRAME_LIMIT=60");
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out, e), 0) << out;
  Frame f;
  EXPECT_TRUE(psx_test_read_png(tree.file("frame.png"), &f.rgba, &f.w, &f.h)) << out;
  return f;
}

// The lamps' pixels (amber) left of the eighth post: the ninth to the sixteenth.
size_t far_lamp_pixels(const Frame &f) {
  size_t n = 0;
  for (int y = 125 * f.h / 240; y < 150 * f.h / 240; y++)
    for (int x = 200 * f.w / 320; x < 224 * f.w / 320; x++)
      n += f.at(x, y)[0] > 220 && f.at(x, y)[1] > 220 && f.at(x, y)[2] < 40;
  return n;
}

// The guide's archive of a package: the folder's files at the top of a ZIP file.
void pack(const std::string &folder, const std::string &archive) {
  int err = 0;
  zip_t *z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto &e : std::filesystem::directory_iterator(folder))
    ASSERT_GE(zip_file_add(z, e.path().filename().c_str(), zip_source_file(z, e.path().c_str(), 0, -1), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

TEST(ModdingGuide, ItsPackageIsInstalledSwitchedOnAndShortensTheLampRow) {
  const auto files = guide_files();
  const auto manifest = files.find("mods/installed/pellacort-reach/1.0.0/manifest.toml");
  const auto state = files.find("mods/state.toml");
  ASSERT_NE(manifest, files.end()) << "the guide's example package";
  ASSERT_NE(state, files.end()) << "the guide's example selection";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  const size_t all = far_lamp_pixels(run(tree));
  tree.write(manifest->first, manifest->second);
  tree.write(state->first, state->second);
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=120"}), 0) << out;
  EXPECT_NE(out.find(": 1 writes, "), std::string::npos) << out;

  EXPECT_NE(out.find("psxvarn: mods:   pellacort-reach 1.0.0 (reach)"), std::string::npos) << out;
  const size_t half = far_lamp_pixels(run(tree));

  // Packed as the guide says and installed as the launcher's Install does, into another
  // program's folder: the same package, the same picture.
  ProgramTree user;
  user.write_game_toml({{psx_test_sample_disc()}});
  pack(tree.file("mods/installed/pellacort-reach/1.0.0"), user.file("pellacort-reach-1.0.0.rodado"));
  PSXVarnV4::ModPackageManager m(user.file("mods"));
  std::string error, id, version;
  ASSERT_TRUE(m.scan(&error)) << error;
  ASSERT_TRUE(m.install_archive(user.file("pellacort-reach-1.0.0.rodado"), &id, &version, &error)) << error;
  EXPECT_EQ(id + " " + version, "pellacort-reach 1.0.0");
  EXPECT_EQ(text_of(user.file("mods/installed/pellacort-reach/1.0.0/manifest.toml")), manifest->second);
  user.write(state->first, state->second);
  EXPECT_EQ(far_lamp_pixels(run(user)), 0u);
  EXPECT_GT(all, 30u) << "sixteen lamps";
  EXPECT_EQ(half, 0u) << "the far eight are gone";
}

// A user's table named after the game's own (as the guide says) wins over it.
TEST(ModdingGuide, ItsTranslationTableChangesTheGreeting) {
  const auto files = guide_files();
  const auto table = files.find("translations/zz-mine.toml");
  ASSERT_NE(table, files.end()) << "the guide's example table";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("translations/pellacort.toml", text_of(psx_test_build_dir() + "/translations/pellacort.toml"));
  const Frame shipped = run(tree, {"PSX_LANG=en"});
  tree.write(table->first, table->second);
  const Frame mine = run(tree, {"PSX_LANG=en"});
  ASSERT_EQ(mine.w, shipped.w);
  ASSERT_EQ(mine.h, shipped.h);
  // The greeting's line under the cube differs; the sky above the bunting does not.
  size_t line = 0, sky = 0;
  for (int y = 0; y < shipped.h; y++)
    for (int x = 0; x < shipped.w; x++) {
      const bool differs = !std::equal(mine.at(x, y), mine.at(x, y) + 3, shipped.at(x, y));
      if (y >= 210 * shipped.h / 240 && y < 230 * shipped.h / 240) line += differs;
      if (y < 20 * shipped.h / 240) sky += differs;
    }
  EXPECT_GT(line, 50u) << "another text on the greeting's line";
  EXPECT_EQ(sky, 0u);
}

// A modder's slips are named with their file and the key: a misspelt optional key of the
// manifest, a feature and an option state.toml selects that the package does not have,
// and an archive that holds the package's folder instead of its files.
TEST(ModdingGuide, AModdersSlipsAreNamed) {
  const auto files = guide_files();
  const auto manifest = files.find("mods/installed/pellacort-reach/1.0.0/manifest.toml");
  ASSERT_NE(manifest, files.end());
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string text = manifest->second;
  text.replace(text.find("default_enabled"), 15, "defualt_enabled");
  tree.write(manifest->first, text);
  tree.write("mods/state.toml",
             "format_version = 2\n[[package]]\nid = \"pellacort-reach\"\n[[feature]]\npackage_id = \"pellacort-reach\"\n"
             "id = \"raech\"\nenabled = true\n[[feature]]\npackage_id = \"pellacort-reach\"\nid = \"reach\"\n"
             "enabled = true\n[feature.values]\nposts = 8\n");
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("mod manifest " + tree.file(manifest->first) +
                     ": unknown key \"defualt_enabled\" in [[feature]] \"reach\" (ignored)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("mods: " + tree.file("mods/state.toml") +
                     ": package pellacort-reach has no feature \"raech\" (not used)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("mods: " + tree.file("mods/state.toml") +
                     ": feature reach of package pellacort-reach has no option \"posts\" (not used)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("pellacort-reach 1.0.0 (reach)"), std::string::npos) << "the rest is used\n" << out;

  // The package's folder zipped instead of its files.
  TempDir scratch;
  int err = 0;
  zip_t *z = zip_open(scratch.file("deep.rodado").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  ASSERT_GE(zip_file_add(z, "pellacort-reach/manifest.toml", zip_source_buffer(z, text.data(), text.size(), 0), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  PSXVarnV4::ModPackageManager m(scratch.file("mods"));
  std::string error;
  EXPECT_FALSE(m.install_archive(scratch.file("deep.rodado"), nullptr, nullptr, &error));
  EXPECT_EQ(error, "manifest.toml is in the archive's folder pellacort-reach/, not at its top: pack the files of "
                   "the package's folder, not the folder");
}
