// The pickers: the pattern check, a dialog program on PATH run with an argument vector
// (a fake zenity that logs its arguments), the warning for a refused file, the self-test
// switch, and the built-in browser when no dialog program is there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/ui/launcher_pickers.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

// Tests three layers of the file pickers: the name check on its own, picks answered by a dialog
// program, and the built-in browser used when PATH offers none. The fixture swaps the whole PATH
// for its own folder, so a test sets the reply with answer() before the pick and reads the logged
// call with args() afterwards. The browser test works on the global g_picker instead: ui_pick
// opens it and returns at once, and builtin_picker_finish later delivers the result to the
// request's callback.
TEST(LauncherPickers, NamesPassThePatterns) {
  const char *const cue_bin[] = {"*.cue", "*.bin"};
  const char *const star[] = {"*"};
  // The null and the empty entry must be skipped without ending the list, since only the third
  // pattern lets the name through.
  const char *const star_dot_star[] = {nullptr, "", "*.*"};
  const char *const star_dot[] = {"*."};
  const char *const tar_gz[] = {"*.tar.gz"};
  const char *const no_star[] = {"cue"};
  struct Case {
    const char *path;
    const char *const *patterns;
    // The pattern pointer carries no length, so this must equal the size of the array named beside
    // it, skipped entries included: 3 for star_dot_star.
    int count;
    bool allowed;
  } cases[] = {
      {"/games/DISC.CUE", cue_bin, 2, true},      {"/games/disc.iso", cue_bin, 2, false},
      {"/games/backup.old/README", cue_bin, 2, false}, {"/games/backup.old/README", star, 1, true},
      {"C:\\games\\README", star_dot_star, 3, true}, {"/x/a.", star_dot, 1, false},
      {"/x/a.tar.gz", tar_gz, 1, false},           {"/x/a.cue", no_star, 1, false},
      {"", star, 1, false},
  };
  // The dot in "backup.old" belongs to a folder and must not count as README's extension. Letter
  // case is ignored, and an empty path is refused even by "*".
  for (const Case &c : cases)
    EXPECT_EQ(launcher_pick_name_allowed(c.path, c.patterns, c.count), c.allowed) << c.path;
}

namespace {

// A folder on PATH holding a zenity that logs each argument on a line of "args" and
// answers with the file named in "answer".
struct FakeZenity : ::testing::Test {
  TempDir dir;
  std::string old_path;
  void SetUp() override {
    // Building a std::string from a null pointer is undefined, so an unset PATH is kept as an
    // empty string.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH will hold this folder alone, so the script names its shell by full path and otherwise
    // uses what the shell has built in. Arguments are logged before the --warning exit, which is
    // how a test can see a warning. Without an "answer" file the script exits with 1 and prints
    // nothing.
    psx_test_write_file(dir.file("zenity"),
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"${0%/*}/args\"; done\n"
                        "case \"$1\" in --warning) exit 0;; esac\n"
                        "read answer < \"${0%/*}/answer\" || exit 1\nprintf '%s\\n' \"$answer\"\n");
    ::chmod(dir.file("zenity").c_str(), 0755);
    ::setenv("PATH", dir.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }
  void answer(const std::string &path) {
    psx_test_write_file(dir.file(path), "x");
    // The newline is needed: the shell's read reports failure when the input ends before one, and
    // the script would then exit with 1.
    psx_test_write_file(dir.file("answer"), dir.file(path) + "\n");
  }
  // The script appends, so this holds the arguments of each dialog run so far in the test, in
  // order.
  std::string args() { return psx_test_read_text(dir.file("args")); }
};

}  // namespace

TEST_F(FakeZenity, AChosenFileComesBackAndItsArgumentsAreNotAShellLine) {
  answer("DISC.CUE");
  const char *const patterns[] = {"*.cue"};
  char out[512] = "old";
  ASSERT_TRUE(launcher_native_file_picker_available());
  // A title a shell would run a command from is passed as it is.
  EXPECT_EQ(launcher_try_pick_file("Pick $(touch pwned)", patterns, 1, "Discs", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir.file("DISC.CUE"));
  // Comparing the whole log also proves there was just one dialog run. The title stays on one
  // line, so it arrived as a single argument despite its spaces.
  EXPECT_EQ(args(), "--file-selection\n--title=Pick $(touch pwned)\n--file-filter=Discs | *.[cC][uU][eE]\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST_F(FakeZenity, ARefusedFileWarnsAndLeavesTheBufferEmpty) {
  answer("disc.iso");
  const char *const patterns[] = {"*.cue", "*.bin"};
  char out[512] = "old";
  // The null title falls back to "Select file", and the "old" text in the buffer must not survive
  // the refusal.
  EXPECT_EQ(launcher_try_pick_file(nullptr, patterns, 2, "Discs", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  const std::string a = args();
  EXPECT_NE(a.find("--warning\n--title=Select file\n--text=That file type is not allowed for this picker.\nPlease "
                   "choose a file matching the filter (for PlayStation discs, select the .cue sheet).\n"),
            std::string::npos)
      << a;
  // Bad buffers are told apart from a cancel; the plain forms answer 0 for both.
  EXPECT_EQ(launcher_try_pick_folder(nullptr, out, 0), -1);
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 8), -1);
  EXPECT_EQ(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, nullptr, 8), 0);
}

TEST_F(FakeZenity, SaveAndFolderAsk) {
  answer("new.mcd");
  char out[512];
  EXPECT_EQ(launcher_pick_save_file("Save card", nullptr, 0, nullptr, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir.file("new.mcd"));
  // The reply is written directly because answer() would create a file of that name, while here
  // the chosen path is the existing folder itself.
  psx_test_write_file(dir.file("answer"), dir.path() + "\n");
  EXPECT_EQ(launcher_pick_folder(nullptr, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir.path());
  EXPECT_NE(args().find("--file-selection\n--save\n--confirm-overwrite\n--title=Save card\n"), std::string::npos);
  EXPECT_NE(args().find("--file-selection\n--directory\n--title=Select folder\n"), std::string::npos);
}

TEST_F(FakeZenity, SelfTestRunsUnlessSwitchedOff) {
  answer("game.cue");
  for (const char *off : {"", "0", "false"}) {
    ::setenv("VARN_UI_PICKER_SELFTEST", off, 1);
    EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
  }
  ::setenv("VARN_UI_PICKER_SELFTEST", "00", 1);
  // The switch is compared as text, not as a number: "0" turns the self-test off, but "00" runs
  // it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[" +
                                                        dir.file("game.cue") + "]\n[picker-selftest] builtin_fallback=no\n");
  ::unsetenv("VARN_UI_PICKER_SELFTEST");
}

TEST(LauncherPickers, WithoutADialogProgramTheBuiltInBrowserOpens) {
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  EXPECT_FALSE(launcher_native_file_picker_available());
  // Three outcomes stay distinct: "unset" while the callback has not run, "cancelled" for a null
  // path, otherwise the path itself.
  std::string got = "unset";
  PickRequest r;
  r.title = "Select Disc";
  r.patterns = {"*.cue"};
  r.done = [&](const char *path) { got = path ? path : "cancelled"; };
  ui_pick(r);
  EXPECT_EQ(got, "unset");  // the answer comes when the user ends the pick
  EXPECT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.title, "Select Disc");
  EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.cue"});
  builtin_picker_finish("/games/a.cue");
  EXPECT_EQ(got, "/games/a.cue");
  EXPECT_FALSE(g_picker.open);
  // Finishing also puts the default title back, so one request's title does not leak into the
  // next.
  EXPECT_EQ(g_picker.title, "Select file");
  // The same request is used twice, so the first pick must leave its callback intact.
  ui_pick(r);
  builtin_picker_finish(nullptr);
  EXPECT_EQ(got, "cancelled");
  ::setenv("PATH", old_path.c_str(), 1);
}
