// A legacy mod package with a VCDIFF patch (made here by xdelta3) in the program's mods
// folder: the program builds the derived disc with the trusted decoder beside it, mounts
// it instead of the user's disc and boots the game from it; the next start finds it in
// the cache.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/mods/mod_package.h"
#include "runtime/platform/plat_process.h"
#include "tests/frontend/program_tree.h"

namespace fs = std::filesystem;

TEST(ModDerivedBoot, TheGameBootsFromTheDerivedDisc) {
  const std::string xdelta = plat_find_on_path("xdelta3");
  if (xdelta.empty()) GTEST_SKIP() << "xdelta3 is not installed (scripts/setup installs it)";
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  // The derived image: one byte of the volume descriptor's application area changed.
  std::string image = text_of(psx_test_sample_disc("bin"));
  ASSERT_GT(image.size(), 17u * 2352);
  image[16 * 2352 + 24 + 883] ^= 0x5A;
  tree.write("target.bin", image);
  const std::string folder = "mods/installed/derived.sample/1.0.0/";
  fs::create_directories(tree.file(folder));
  int status = -1;
  std::string why;
  ASSERT_EQ(plat_spawn_lines({xdelta, "-e", "-f", "-s", psx_test_sample_disc("bin"), tree.file("target.bin"),
                              tree.file(folder + "disc.vcdiff")},
                             {}, [](const std::string &) {}, &status, &why),
            1)
      << why;
  ASSERT_EQ(status, 0);
  tree.write(folder + "manifest.toml",
             "format_version = 1\nid = \"derived.sample\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
             "[[target]]\ngame_id = \"PLCT_000.01\"\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                 PSXVarnV4::fingerprint_text(text_of(tree.file(folder + "disc.vcdiff"))) +
                 "\"\noutput_size = " + std::to_string(image.size()) + "\noutput_sha256 = \"" +
                 PSXVarnV4::fingerprint_text(image) + "\"\n");
  tree.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"derived.sample\"\nenabled = true\n");
  // The trusted decoder in its default place, beside the program.
  fs::create_symlink(xdelta, tree.file("xdelta3"));
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=60"}), 0) << out;
  ASSERT_NE(out.find("psxvarn: cached derived disc " + tree.file("mods/cache/")), std::string::npos) << out;
  const size_t at = out.find("psxvarn: cached derived disc ") + 29;
  const std::string cached = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(text_of(cached), image);
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: building derived disc for derived.sample...\n",
                                    "psxvarn: mods: mounting the derived disc " + cached + "\n",
                                    "tty: pellacort: data loaded from the disc (texture 64x64)\n",
                                    "psxvarn: ran Pellacort for 60 frames"}));
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_FRAME_LIMIT=60"}), 0) << out;
  EXPECT_EQ(out.find("building derived disc"), std::string::npos) << "the cached image is used\n" << out;
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: mods: mounting the derived disc " + cached + "\n",
                                    "tty: pellacort: data loaded from the disc (texture 64x64)\n"}));
}
