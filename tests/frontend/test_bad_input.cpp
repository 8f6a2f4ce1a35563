// What a user can get wrong before the game starts: a disc image that is missing, and a
// BIOS that no translated backend matches, each end the run with one clear message and
// exit status 1; a readable image of another game, or of nothing known, draws one warning
// and runs. None crashes.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/frontend/program_tree.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/x11_window.h"

static const char *const kTitles[] = {"Disc Image Not Found: ", "Disc Image Warning: ", "Disc Could Not Be Mounted: ",
                                      "Bundled BIOS Missing: ", "BIOS Mismatch: "};

TEST(BadInput, EachEndsWithOneClearMessage) {
  TempDir t;
  psx_test_write_file(t.file("lost.cue"), "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  std::string noise(1 << 20, 0);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = (char)(i * 2654435761u >> 13);
  psx_test_write_file(t.file("noise.bin"), noise);
  DiscManifest other;  // a well-formed disc of another game
  psx_test_build_disc({"image", t.file("other.bin"), "--no-samples", "--system-cnf",
                       "BOOT = cdrom:\\\\SLUS_999.99;1\\r\\n", "--file", "SLUS_999.99=" + psx_test_sample_exe()},
                      &other);
  std::vector<uint8_t> foreign(524288, 0xA5);
  psx_test_write_file(t.file("foreign.bin"), std::string(foreign.begin(), foreign.end()));

  struct Case {
    const char *what;
    std::vector<std::string> args;
    bool with_bios, openbios;
    std::string title, detail, last;
  };
  const std::string no_disc = "psxvarn: no disc image selected; exiting.\n";
  const std::string no_bios = "psxvarn: no BIOS selected; exiting.\n";
  const Case cases[] = {
      {"missing disc",
       {"--disc", t.file("missing.cue")},
       true,
       true,
       "Disc Image Not Found: ",
       "Selected path:\n" + t.file("missing.cue"),
       no_disc},
      {"sheet without its track file",
       {"--disc", t.file("lost.cue")},
       true,
       true,
       "Disc Image Not Found: ",
       "Selected path:\n" + t.file("lost.cue"),
       no_disc},
      {"a folder", {"--disc", t.path()}, true, true, "Disc Image Not Found: ", "Selected path:\n", no_disc},
      {"no BIOS image beside the program",
       {},
       false,
       true,
       "Bundled BIOS Missing: ",
       "Expected next to the executable:\nbios/openbios.bin",
       no_bios},
      {"a BIOS image of another console",
       {"--bios", t.file("foreign.bin")},
       true,
       false,
       "BIOS Mismatch: ",
       t.file("foreign.bin") + " (524288 bytes, CRC32 ",
       no_bios},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramTree tree(c.with_bios);
    tree.write_game_toml({{psx_test_sample_disc()}, c.openbios});
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(tree.run(args, &out), 1) << out;  // an exit, not a signal (128 + n)
    for (const char *title : kTitles) EXPECT_EQ(occurrences(out, title), c.title == title ? 1u : 0u) << title << out;
    EXPECT_TRUE(appear_in_order(out, {c.title, c.detail, c.last}));
    EXPECT_EQ(out.find("tty:"), std::string::npos) << "the guest ran:\n" << out;
  }
  // Readable images that are not the game's: one warning, then the run.
  const std::string anyway = "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.\n";
  const Case warned[] = {
      {"noise",
       {"--disc", t.file("noise.bin")},
       true,
       true,
       "Disc Image Warning: ",
       "No ISO9660 CD001 header was found at the standard PS1 disc locations." + anyway,
       "psxvarn: disc image " + t.file("noise.bin") + " (--disc)\n"},
      {"another game",
       {"--disc", t.file("other.bin")},
       true,
       true,
       "Disc Image Warning: ",
       "The disc header is readable, but it does not contain the expected game ID PLCT_000.01 in the early disc "
       "metadata." +
           anyway,
       "psxvarn: disc image " + t.file("other.bin") + " (--disc)\n"},
  };
  for (const Case &c : warned) {
    SCOPED_TRACE(c.what);
    ProgramTree tree(c.with_bios);
    tree.write_game_toml({{psx_test_sample_disc()}, c.openbios});
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(tree.run(args, &out), 0) << out;
    for (const char *title : kTitles) EXPECT_EQ(occurrences(out, title), c.title == title ? 1u : 0u) << title << out;
    EXPECT_TRUE(appear_in_order(out, {c.title, c.detail, c.last, "psxvarn runtime: executing from PC=0xBFC00000"}));
  }
  // The game's own disc in the bundled image's absence: the disc is accepted first.
  ProgramTree tree(false);
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out), 1);
  EXPECT_TRUE(appear_in_order(out, {"psxvarn: disc image " + psx_test_sample_disc(), "Bundled BIOS Missing: "}));
}

// The built-in image replaced by another file of the same size.
TEST(BadInput, AlteredBuiltInBiosIsRefused) {
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::filesystem::remove(tree.file("bios/openbios.bin"));
  psx_test_write_file(tree.file("bios/openbios.bin"), std::string(524288, 'x'));
  std::string out;
  EXPECT_EQ(tree.run({"--headless"}, &out), 1);
  EXPECT_TRUE(appear_in_order(out, {"Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the bundled "
                                    "image is missing or does not match.",
                                    "psxvarn: no BIOS selected; exiting.\n"}));
}

// The same messages reached by a user's windowed run (no --headless, no hidden window) on
// an X server that has fonts, where SDL's message box would open and wait for a click:
// under PSX_NO_DIALOGS, the switch every test runs with, the message goes to standard
// error only and the run ends by itself.
TEST(BadInput, AWindowedRunToldAMessageOpensNoBoxAndEnds) {
  const char *d = std::getenv("DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "no X display (the test command runs these under xvfb-run)";
  if (!x11_has_fonts())
    GTEST_SKIP() << "the X server has no fonts (scripts/setup installs xfonts-base), so no message box could open";
  TempDir t;
  std::vector<uint8_t> foreign(524288, 0xA5);
  psx_test_write_file(t.file("foreign.bin"), std::string(foreign.begin(), foreign.end()));
  struct Case {
    const char *what;
    std::vector<std::string> args;
    bool openbios;
    const char *title;
  };
  const Case cases[] = {
      {"a disc image that is not there", {"--disc", t.file("missing.cue")}, true, "Disc Image Not Found: "},
      {"a BIOS no translated backend matches", {"--bios", t.file("foreign.bin")}, false, "BIOS Mismatch: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramTree tree;
    tree.write_game_toml({{psx_test_sample_disc()}, c.openbios});
    // A box that opened would hold the run until the limit.
    tree.run_through({"timeout", "-k", "5", "60"});
    std::string out;
    EXPECT_EQ(tree.run(c.args, &out, {"PSX_NO_DIALOGS=1"}), 1) << out;
    EXPECT_TRUE(appear_in_order(out, {c.title, "psxvarn: message box not shown (PSX_NO_DIALOGS)\n"}));
  }
}

// A disc of another game, built as a user's dump would be: a program of its own that the
// sample game's translation knows nothing of. The launch warns once, then the sample BIOS
// boots it and it runs in the interpreter to its own picture, four colour bars.
TEST(BadInput, AnotherGamesDiscWarnsThenItsProgramRunsToItsPicture) {
  TempDir t;
  DiscManifest bars;
  psx_test_build_disc({"image", t.file("bars.bin"), "--no-samples", "--system-cnf",
                       "BOOT = cdrom:\\\\BARS.EXE;1\\r\\nTCB = 4\\r\\nEVENT = 10\\r\\nSTACK = 801FFF00\\r\\n", "--file",
                       "BARS.EXE=" + psx_test_build_dir() + "/guest/bars.exe"},
                      &bars);
  ProgramTree tree;
  tree.write_game_toml({{psx_test_sample_disc()}});
  std::string out;
  ASSERT_EQ(tree.run({"--headless", "--disc", t.file("bars.bin")}, &out, {"PSX_FRAME_LIMIT=60"}), 0) << out;
  EXPECT_TRUE(appear_in_order(
      out, {"Disc Image Warning: The disc header is readable, but it does not contain the expected game ID PLCT_000.01 "
            "in the early disc metadata.\n\nThis may be the wrong game or a corrupt image. The runtime will try to run "
            "it anyway.\n",
            "psxvarn: disc image " + t.file("bars.bin") + " (--disc)\n", "ran Pellacort for 60 frames"}));
  EXPECT_EQ(occurrences(out, "Disc Image Warning: "), 1u) << out;
  const size_t at = out.find(" vertical blank interrupts taken, ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::stoull(out.substr(at + std::strlen(" vertical blank interrupts taken, "))), 0u)
      << "the program ran in the interpreter\n"
      << out;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(tree.file("frame.png"), &rgba, &w, &h)) << out;
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  const struct {
    int x;
    uint8_t r, g, b;
  } bars_seen[] = {{40, 255, 0, 0}, {120, 0, 255, 0}, {200, 0, 0, 255}, {280, 255, 255, 255}};
  for (const auto &b : bars_seen)
    for (int y : {10, 120, 230}) {
      const uint8_t *px = &rgba[((size_t)y * w + b.x) * 4];
      EXPECT_NEAR(px[0], b.r, 8) << b.x << "," << y;
      EXPECT_NEAR(px[1], b.g, 8) << b.x << "," << y;
      EXPECT_NEAR(px[2], b.b, 8) << b.x << "," << y;
    }
}
