// What a user's own run of the program meets, a row per run of the real program: a
// mistyped option or a missing value named and the run stopped with 1; a --bios file that
// is not there, or that this build cannot run, named with what runs in its place; a
// renderer that is none named; --help with the keys a player uses; and the self-check's
// button mash in a windowless run, its window passing with the presses and the exit report
// naming the frame limit that ended the run. The mash's presses reach the guest's pad.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/frontend/game_window.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

namespace {

struct UserRun {
  const char *what;
  std::vector<std::string> args, env;
  int status;
  std::vector<std::string> said;      // in this order
  std::vector<std::string> not_said;  // anywhere
  std::function<void(const ProgramTree &)> prepare = {};
  std::function<void(const ProgramTree &, const std::string &)> check = {};
};

// The number after the last "key=" in a text; -1 without one.
long long last_number_after(const std::string &text, const std::string &key) {
  const size_t at = text.rfind(key);
  return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

TEST(UserRuns, EachRowRunsTheProgramOnce) {
  TempDir t;
  psx_test_write_file(t.file("foreign.bin"), std::string(524288, '\xA5'));
  const std::string missing = t.file("no-such-bios.bin");
  const auto builds_modules = [](const ProgramTree &tree) {
    // With the overlay toolchain beside it the program could build BIOS modules, so it
    // judges a named BIOS rather than only saying its own runs.
    fs::create_directory_symlink(psx_test_build_dir() + "/overlay_toolchain", tree.file("overlay_toolchain"));
  };
  const UserRun rows[] = {
      {"a mistyped option",
       {"--headles"},
       {},
       1,
       {"psxvarn: unknown option --headles (psxvarn --help lists the options)\n"},
       {"loading BIOS"}},
      {"an option without its value",
       {"--headless", "--disc"},
       {},
       1,
       {"psxvarn: --disc needs a value (psxvarn --help lists the options)\n"},
       {"loading BIOS"}},
      {"every mistake of the line named at once",
       {"-x", "--headless", "--frobnicate"},
       {},
       1,
       {"psxvarn: unknown option -x", "psxvarn: unknown option --frobnicate"},
       {}},
      {"a --bios that does not exist, in a build that runs its own BIOS only",
       {"--headless", "--bios", missing},
       {},
       0,
       {"psxvarn: " + missing + " does not exist; this build runs its bundled OPENBIOS only\n",
        "psxvarn runtime: loading BIOS from "},
       {}},
      {"a --bios that does not exist, in a build that could use another",
       {"--headless", "--bios", missing},
       {},
       0,
       {"psxvarn: the BIOS " + missing + " does not exist; the bundled OPENBIOS runs instead\n",
        "psxvarn runtime: loading BIOS from "},
       {},
       builds_modules},
      {"a BIOS this build cannot run",
       {"--headless", "--bios", t.file("foreign.bin")},
       {},
       0,
       {"BIOS Mismatch: " + t.file("foreign.bin") + " (524288 bytes, CRC32 ", "is not a BIOS this build can run.",
        "The bundled OPENBIOS runs instead.\n", "psxvarn runtime: loading BIOS from "},
       {"crash"},
       builds_modules},
      {"a renderer that is none",
       {"--headless", "--renderer", "metal"},
       {},
       0,
       {"psxvarn: ignoring --renderer metal: the renderers are software, opengl and vulkan\n", "ran Pellacort"},
       {}},
      {"--help lists the keys a player uses",
       {"--help"},
       {},
       0,
       {"usage: psxvarn", "Keys in the game window", "arrow keys           D-pad", "F7 ", "F8 ", "Tab ",
        "Alt+Return, Ctrl+F", "Ctrl+C               re-insert the disc", "F10, Ctrl+L",
        "single-disc game, such as the sample, has none"},
       {}},
      {"the self-check mashes a headless run's pad and its window passes with the presses",
       {"--headless"},
       {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_FRAME_LIMIT=1100"},
       0,
       {"psxvarn: selfcheck enabled", "mash=1", "psxvarn: selfcheck win#1 PASS", "ran Pellacort for 1100 frames"},
       {"DIVERGE", "aborted"},
       {},
       [](const ProgramTree &tree, const std::string &out) {
         EXPECT_GT(last_number_after(out, "mash_edges="), 0) << "the mash pressed buttons";
         // The exit report says what ended the run.
         EXPECT_NE(text_of(tree.file("psx_last_run_report.json")).find("\"exit_origin\": \"frame_limit\""),
                   std::string::npos);
       }},
  };
  for (const UserRun &row : rows) {
    SCOPED_TRACE(row.what);
    ProgramTree tree;
    tree.write_game_toml({{psx_test_sample_disc()}});
    if (row.prepare) row.prepare(tree);
    std::string out;
    EXPECT_EQ(tree.run(row.args, &out, row.env), row.status) << out;
    EXPECT_TRUE(appear_in_order(out, row.said)) << out;
    for (const std::string &text : row.not_said) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    if (row.check) row.check(tree, out);
  }
}

// While the self-check mashes, the pad the guest reads has buttons pressed.
TEST(UserRuns, TheMashReachesTheGuestsPad) {
  RunningGame game({psx_test_sample_disc()}, "--headless", "", {},
                   {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=100"});
  ASSERT_TRUE(game.ready()) << game.output();
  EXPECT_TRUE(wait_for([&] {
    const std::string sio = game.ask("\"cmd\":\"sio_state\",\"id\":7");
    return sio.find("\"pad_buttons\":\"0x") != std::string::npos && sio.find("\"pad_buttons\":\"0xFFFF\"") == std::string::npos;
  })) << "every frame of the run released the pad";
}
