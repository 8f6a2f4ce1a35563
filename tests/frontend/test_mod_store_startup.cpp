// The program initialises the mod runtime on the mods folder beside it at start-up: a
// broken or misplaced package is set aside with a line naming its manifest, a selection
// whose package is gone is kept and named, a state file it cannot read is one line and
// the game runs without mods, and nothing of the user's is rewritten or deleted.
#include "tests/frontend/program_tree.h"

namespace {

const std::string kGood =
    "format_version = 7\nid = \"good\"\nversion = \"1.0.0\"\nname = \"Good\"\n[[target]]\ngame_id = \"pellacort\"\n"
    "[[feature]]\nid = \"f\"\nname = \"F\"\n";

TEST(ModStoreStartup, ScanProblemsAreWarningsAndTheGameRuns) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("mods/installed/good/1.0.0/manifest.toml", kGood);
  tree.write("mods/installed/good/1.0/manifest.toml", kGood);
  tree.write("mods/installed/bad/1.0.0/manifest.toml", "format_version = 99\n");
  tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"gone\"\nenabled = true\n");
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: mod manifest ignored: " + tree.file("mods/installed/good/1.0/manifest.toml") +
                     ": package path does not match manifest id/version\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("psxvarn: mod manifest ignored: " + tree.file("mods/installed/bad/1.0.0/manifest.toml") + ": "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("psxvarn: mod selection kept but inactive: gone is not in this build's mod catalog\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(occurrences(out, "psxvarn: mod"), 3u) << out;
  EXPECT_NE(out.find("psxvarn: ran Pellacort"), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("mods/installed/bad/1.0.0/manifest.toml")), "format_version = 99\n");
  EXPECT_EQ(text_of(tree.file("mods/state.toml")),
            "format_version = 2\n[[package]]\nid = \"gone\"\nenabled = true\n") << "the kept selection";

  const std::string broken = "format_version = 3\n# the user's own\n";
  tree.write("mods/state.toml", broken);
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: mods unavailable: " + tree.file("mods/state.toml") +
                     ": unsupported state format_version\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(occurrences(out, "psxvarn: mod"), 1u) << out;
  EXPECT_NE(out.find("psxvarn: ran Pellacort"), std::string::npos) << out;
  EXPECT_EQ(text_of(tree.file("mods/state.toml")), broken);
}

}  // namespace
