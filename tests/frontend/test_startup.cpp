// The program's start-up order, seen from outside: its lines and boot-timing marks in
// order through a whole run, and the options that end the process before anything else.
#include <unistd.h>

#include <filesystem>

#include "tests/frontend/program_tree.h"

TEST(Startup, OrderFromEntryToTheEndOfTheRun) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out, {"PSX_LAUNCHER_BOOT_TIMING=1", "PSX_FRAME_LIMIT=50"}), 0) << out;
  EXPECT_TRUE(appear_in_order(
      out,
      {"psxvarn: main() entered\n", "psxvarn: execution=ENHANCED identity=", "host:main_enter\n",
       "host:crash_handlers\n", "psxvarn: loaded game config " + tree.file("game.toml") + " (Pellacort, PLCT_000.01)\n",
       "host:game_config_done\n", "host:pre_overlay_worker\n",
       "psxvarn: disc image " + psx_test_sample_disc() + " (configured)\n",
       "psxvarn runtime: loading BIOS from " + tree.file("bios/openbios.bin") + "\n",
       "psxvarn: renderer backend requested: software (headless)\n",
       "psxvarn: text image guard armed (0x80010000..0x80015000, local EXE)\n",
       "psxvarn: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  image=OPENBIOS\n",
       "tty: psxvarn BIOS: starting the program at 0x80010000\n",
       "tty: pellacort: data loaded from the disc (texture 64x64)\n",
       "psxvarn: ran Pellacort for 50 frames; the displayed picture (320x240) is in " + tree.file("frame.png")}));
  // The identity is 64 lower-case hex digits; a skipped launcher leaves out its marks.
  const size_t id = out.find("identity=") + 9;
  EXPECT_EQ(out.substr(id, 64).find_first_not_of("0123456789abcdef"), std::string::npos) << out;
  EXPECT_EQ(out.find("host:before_sdl_init"), std::string::npos) << out;
  // The memory cards are in the game's card folder.
  EXPECT_TRUE(std::filesystem::exists(tree.file("cards/card1.mcd")));
}

TEST(Startup, NoMarksWithoutTheTimingSwitch) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_EQ(out.find("[boot-timing]"), std::string::npos) << out;
}

TEST(Startup, AuditAndSelfCheckEndTheProcessBeforeStartUp) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  EXPECT_EQ(tree.run({"--headless", "--audit-mod-plugins"}, &out), 1);
  EXPECT_TRUE(appear_in_order(
      out, {"psxvarn: main() entered\n", "mod plugin audit: 0 manifest(s)", "mod plugin audit: FAIL\n"}));
  EXPECT_EQ(out.find("loaded game config"), std::string::npos) << out;
  EXPECT_EQ(tree.run({"--setup-selfcheck"}, &out), 1);
  // No project beside this program: the report says so.
  EXPECT_NE(out.find("{\"error\":\"project root not found\"}\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("loaded game config"), std::string::npos) << out;
}

// The program's audit reads the mods folder's manifests with the package store's reader:
// the mods folder the program ships declares every plugin the program registers (so a
// user can enable each one), and a broken manifest is named with its first broken rule.
TEST(Startup, AuditReadsModManifests) {
  ProgramTree tree;
  std::string out;
  EXPECT_EQ(tree.run({"--audit-mod-plugins", psx_test_build_dir() + "/mods"}, &out), 0) << out;
  EXPECT_TRUE(appear_in_order(out, {"mod plugin audit: 17 manifest(s), 20 declared id(s), 20 registered id(s)\n",
                                    "mod plugin audit: PASS\n"}));
  EXPECT_EQ(out.find("UNDECLARED"), std::string::npos) << out;
  tree.write("mods/installed/bad/1.0.0/manifest.toml",
             "format_version = 4\nid = \"bad\"\nversion = \"1.0.0\"\nname = \"Bad\"\n"
             "[[target]]\ngame_id = \"pellacort\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
             "[[plugin]]\nfeature = \"f\"\nid = \"x\"\n");
  EXPECT_EQ(tree.run({"--audit-mod-plugins", tree.file("mods")}, &out), 1);
  EXPECT_TRUE(appear_in_order(out, {"  manifest error: " + tree.file("mods/installed/bad/1.0.0/manifest.toml") +
                                        ": plugins require format_version 5\n",
                                    "mod plugin audit: FAIL\n"}));
}

TEST(Startup, GameConfigurationFailuresEndBeforeSettings) {
  ProgramTree tree;
  tree.write("game.toml", "[game]\nname = \"Broken\"\n");  // no executable
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out), 1);
  EXPECT_NE(out.find("psxvarn: failed to load --game " + tree.file("game.toml") + ": "), std::string::npos) << out;
  EXPECT_EQ(out.find("loading BIOS"), std::string::npos) << out;
  // A memory-card folder that cannot be made.
  tree.write_game_toml({{psx_test_sample_disc()}});
  tree.write("blocker", "a file where a folder should go");
  EXPECT_EQ(tree.run({"--headless", "--memcard-dir", "blocker/cards"}, &out), 1);
  EXPECT_NE(out.find("psxvarn: cannot create --memcard-dir " + tree.file("blocker/cards") + ": "), std::string::npos)
      << out;
  // A folder that can: cards go there.
  EXPECT_EQ(tree.run({"--headless", "--memcard-dir", "state"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: CLI writable-state directory = " + tree.file("state") + "\n"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(tree.file("state/card1.mcd")));
}

TEST(Startup, BrokenSettingsFallBackToTheDefaults) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  // Not TOML at all: set aside as settings.toml.bad, and the run goes on.
  tree.write("settings.toml", "[video\nrenderer = ");
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("Settings file ignored: settings.toml has a TOML syntax error"), std::string::npos) << out;
  EXPECT_NE(out.find("The broken file was preserved as:\n" + tree.file("settings.toml.bad")), std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::exists(tree.file("settings.toml.bad")));
  // A table's name bound to a number (which the reader throws for): the defaults, nothing renamed.
  tree.write("settings.toml", "video = 3\n");
  EXPECT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn: settings.toml beside the program could not be used; using the defaults\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::exists(tree.file("settings.toml")));
}

TEST(Startup, SettingsReachTheSession) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  // An empty BIOS path is the built-in BIOS; card 1 goes where settings.toml puts it.
  tree.write("settings.toml", "[bios]\npath = \"\"\n\n[memcard]\ncard1 = \"mine/one.mcd\"\n");
  std::filesystem::create_directories(tree.file("mine"));
  std::string out;
  ASSERT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_NE(out.find("psxvarn runtime: loading BIOS from " + tree.file("bios/openbios.bin") + "\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("is not used"), std::string::npos) << out;  // no BIOS was chosen
  EXPECT_TRUE(std::filesystem::exists(tree.file("mine/one.mcd"))) << out;
  EXPECT_FALSE(std::filesystem::exists(tree.file("cards/card1.mcd"))) << out;
}

// Memory cards and save states go to the writable-state folder ("cards" here). One that
// cannot be written is said once at start-up, with the folder and the reason, and the game
// still runs; a folder that can be written is not mentioned. Root may write anywhere,
// so the read-only folder is tried as the unprivileged user "nobody" when the tests run
// as root; a file in the folder's place stops root as well.
TEST(Startup, AFolderWhereSavesCannotBeKeptIsSaidOnce) {
  struct Case {
    const char *what;
    bool read_only;  // the program's folder; else a file where "cards" should be
    const char *reason;
  };
  for (const Case &c : {Case{"a file in the folder's place", false, "Not a directory"},
                        Case{"a folder the user cannot write", true, "Permission denied"}}) {
    SCOPED_TRACE(c.what);
    ProgramTree tree;
    tree.write_game_toml({{psx_test_sample_disc()}});
    TempDir out_dir;  // the picture goes where the run can write
    std::filesystem::permissions(out_dir.path(), std::filesystem::perms::all);
    if (c.read_only) {
      if (::geteuid() == 0) tree.run_through({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
      std::filesystem::permissions(tree.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
      std::filesystem::permissions(tree.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    } else {
      tree.write("cards", "a file where the folder should be");
    }
    std::string out;
    // The run's temporary files too (the test's own TMPDIR may be closed to that user).
    EXPECT_EQ(tree.run({"--headless"}, &out,
                       {"PSX_FRAME_LIMIT=30", "PSX_FRAME_PNG=" + out_dir.file("f.png"), "TMPDIR=" + out_dir.path()}),
              0)
        << out;
    std::filesystem::permissions(tree.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(occurrences(out, "Saves Cannot Be Kept: "), 1u) << out;
    EXPECT_TRUE(appear_in_order(
        out, {"Saves Cannot Be Kept: Memory cards and save states go to\n" + tree.file("cards") +
                  "\nbut that folder cannot be written (" + c.reason +
                  "). The game runs, but nothing it saves will be kept.\n",
              "psxvarn: ran Pellacort for 30 frames"}));
    EXPECT_EQ(out.find("keeps its previous contents"), std::string::npos) << "there was no card file\n" << out;
  }
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out), 0) << out;
  EXPECT_EQ(out.find("Saves Cannot Be Kept"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(tree.file("cards/card1.mcd")));
  EXPECT_FALSE(std::filesystem::exists(tree.file("cards/.psxvarn-write-check"))) << "the check leaves nothing";
}
