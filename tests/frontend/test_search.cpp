// Where the disc image and the BIOS come from, in order: the command line, the
// configuration, the remembered path beside the program, a dialog (which a headless run
// replaces by a hint), and for the BIOS the built-in image beside the program. Each case
// runs the program in a folder of its own.
#include <filesystem>

#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

static const char kDialogHint[] = "psxvarn: headless \xE2\x80\x94 cannot prompt for '";

TEST(DiscSearch, CommandLineThenConfigurationThenDiscCfgThenDialog) {
  ProgramTree tree;
  // Copies of the sample disc in the folder, one per source.
  auto place = [&](const std::string &name) {
    fs::create_directories(tree.file(name));
    fs::copy_file(psx_test_build_dir() + "/guest/pellacort.bin", tree.file(name + "/pellacort.bin"));
    fs::copy_file(psx_test_sample_disc(), tree.file(name + "/pellacort.cue"));
    return tree.file(name + "/pellacort.cue");
  };
  const std::string cli = place("cli"), conf = place("conf"), settings = place("settings"), cached = place("cached");
  std::string out;

  tree.write_game_toml({{conf}});
  tree.write("settings.toml", "[disc]\npath = \"" + settings + "\"\n");
  tree.write("disc.cfg", "cached/pellacort.cue\n");
  ASSERT_EQ(tree.run({"--headless", "--disc", cli}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: disc image " + cli + " (--disc)\n"), std::string::npos) << out;

  // settings.toml's [disc] path replaces game.toml's.
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: disc image " + settings + " (configured)\n"), std::string::npos) << out;

  fs::remove(tree.file("settings.toml"));
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: disc image " + conf + " (configured)\n"), std::string::npos) << out;

  // A configured disc that is gone: disc.cfg beside the program (a relative path in it
  // is the program folder's).
  fs::remove_all(tree.file("conf"));
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: disc image " + cached + " (disc.cfg)\n"), std::string::npos) << out;

  // Nothing usable: the dialog, which a headless run cannot show; the run ends.
  tree.write("disc.cfg", "gone/pellacort.cue\n");
  EXPECT_EQ(tree.run({"--headless"}, &out), 1) << out;
  EXPECT_TRUE(appear_in_order(
      out, {std::string(kDialogHint) + "Select Pellacort disc image (.cue / .bin / .img / "
                                       ".iso / .car / .chd)'.\n",
            "  Supply it on the command line:  --disc <path>", "psxvarn: no disc image selected; exiting.\n"}));
  EXPECT_EQ(out.find("loading BIOS"), std::string::npos) << out;

  // Without a game configuration and without a disc the BIOS starts with an empty drive.
  fs::remove(tree.file("game.toml"));
  fs::remove(tree.file("disc.cfg"));
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: no disc image: the BIOS starts with an empty drive\n"), std::string::npos) << out;
}

TEST(BiosSearch, BuiltInImageBesideTheProgram) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn runtime: loading BIOS from " + tree.file("bios/openbios.bin") + "\n"), std::string::npos)
      << out;
  // This build can only run its own BIOS: an explicit one is said to be unused.
  psx_test_write_file(tree.file("mine.bin"), std::string(524288, 'x'));
  ASSERT_EQ(tree.run({"--headless", "--bios", tree.file("mine.bin")}, &out), 0) << out;
  EXPECT_TRUE(appear_in_order(
      out, {"psxvarn: " + tree.file("mine.bin") + " is not used; this build runs its bundled OPENBIOS only\n",
            "psxvarn runtime: loading BIOS from " + tree.file("bios/openbios.bin")}));
}

// When the game does not allow the built-in BIOS, the user's choice is looked for: the
// command line's, then bios.cfg, then the BIOS-needed notice and the dialog.
TEST(BiosSearch, WithoutTheBuiltInBiosTheUsersChoiceIsLookedFor) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}, false});
  fs::rename(tree.file("bios/openbios.bin"), tree.file("bios/Sample-OPENBIOS.bin"));
  std::string out;
  ASSERT_EQ(tree.run({"--headless", "--bios", tree.file("bios/Sample-OPENBIOS.bin")}, &out), 0) << out;
  EXPECT_NE(out.find("loading BIOS from " + tree.file("bios/Sample-OPENBIOS.bin") + "\n"), std::string::npos) << out;
  // A model name finds the file of that model in the "bios" folder beside it.
  ASSERT_EQ(tree.run({"--headless", "--bios", tree.file("OPENBIOS.bin")}, &out), 0) << out;
  EXPECT_NE(out.find("loading BIOS from " + tree.file("bios/Sample-OPENBIOS.bin") + "\n"), std::string::npos) << out;
  tree.write("bios.cfg", "bios/Sample-OPENBIOS.bin\n");
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("loading BIOS from " + tree.file("bios/Sample-OPENBIOS.bin") + "\n"), std::string::npos) << out;
  fs::remove(tree.file("bios.cfg"));
  EXPECT_EQ(tree.run({"--headless"}, &out), 1) << out;
  EXPECT_TRUE(appear_in_order(
      out, {"Pellacort \xE2\x80\x94 PlayStation BIOS needed: Pellacort requires a PlayStation BIOS.",
            std::string(kDialogHint) + "Pellacort \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (",
            "  Supply it on the command line:  --bios <path>", "psxvarn: no BIOS selected; exiting.\n"}));
}
