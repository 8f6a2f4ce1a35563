// The open-file dialog layer: dialog programs run with argument vectors, their answers,
// the registered browser and the clean refusal when nothing can show a dialog.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "runtime/platform/plat_dialog.h"
#include "tests/support/test_support.h"

namespace {

// A PATH holding only fake dialog programs; the real PATH comes back afterwards.
class FakeDialogs : public testing::Test {
 protected:
  // This folder becomes the whole PATH, so a real zenity or kdialog on the machine cannot be
  // found. It also holds the argument records and the chosen file.
  TempDir dir;
  std::string saved_path;

  void SetUp() override {
    const char *p = std::getenv("PATH");
    saved_path = p ? p : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    // The registered browser outlives a test, so it is cleared both before and after each one.
    plat_dialog_set_browser(nullptr);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    plat_dialog_set_browser(nullptr);
  }
  // A program that records its arguments one per line, prints `answer` and exits with `status`.
  void fake(const std::string &name, const std::string &answer, int status) {
    std::string path = dir.file(name);
    // Opening truncates, so a second call with the same name replaces the earlier program.
    std::ofstream f(path);
    // The script works without the real PATH: its shell is named by full path and printf is built
    // into it. The redirection starts a fresh record at each run.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir.file(name + ".args") << "'\n";
    // The answer stands in single quotes, so it may hold spaces but must not hold a single quote.
    if (!answer.empty()) f << "printf '%s\\n' '" << answer << "'\n";
    f << "exit " << status << "\n";
    // Closed before it is run: the text must be written out, and Linux refuses to execute a file
    // that is open for writing.
    f.close();
    ::chmod(path.c_str(), 0755);
  }
  std::vector<std::string> args_of(const std::string &name) {
    // A program that never ran left no record, which gives an empty list here.
    std::ifstream f(dir.file(name + ".args"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  std::string existing_file() {
    // The space in the name shows that an answer is taken as one path and not split into words.
    std::string p = dir.file("chosen game.cue");
    std::ofstream(p) << "FILE x BINARY\n";
    return p;
  }
};

const std::vector<PlatFileFilter> kFilters = {{"PS1 Disc Images (*.cue;*.bin)", "*.cue;*.bin"},
                                              {"All Files (*.*)", "*.*"}};

}  // namespace

TEST_F(FakeDialogs, ZenityChoiceWithLiteralArguments) {
  std::string chosen = existing_file();
  fake("zenity", chosen, 0);
  fake("kdialog", "", 0);
  std::string out, err;
  EXPECT_EQ(plat_dialog_open_file("Pick $(rm -rf ~); `x` 'q'", kFilters, &out, &err), PLAT_DIALOG_CHOSEN) << err;
  EXPECT_EQ(out, chosen);
  // The patterns match case-sensitively, so each letter becomes a pair: *.cue turns into
  // *.[cC][uU][eE]. The pattern *.* becomes *, which also matches names without a dot.
  std::vector<std::string> want = {"--file-selection", "--title=Pick $(rm -rf ~); `x` 'q'",
                                   "--file-filter=PS1 Disc Images (*.cue;*.bin) | *.[cC][uU][eE] *.[bB][iI][nN]",
                                   "--file-filter=All Files (*.*) | *"};
  EXPECT_EQ(args_of("zenity"), want);
  EXPECT_TRUE(args_of("kdialog").empty());  // the first program that answers is the only one asked
}

TEST_F(FakeDialogs, CancelAndNonFileAnswers) {
  fake("zenity", "", 1);
  std::string out = "kept", err;
  // Status 1 means the user cancelled, while 255 and 3 in the tests below count as a program that
  // failed.
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_CANCELLED);
  EXPECT_EQ(out, "kept");
  fake("zenity", dir.path(), 0);  // a folder is not a file to open
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_CANCELLED);
  fake("zenity", dir.file("missing.cue"), 0);
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_CANCELLED);
  EXPECT_EQ(out, "kept");
}

TEST_F(FakeDialogs, KdialogWhenZenityCannotShowADialog) {
  std::string chosen = existing_file();
  fake("zenity", "", 255);  // for instance no display
  fake("kdialog", chosen, 0);
  std::string out, err;
  EXPECT_EQ(plat_dialog_open_file("Choose", kFilters, &out, &err), PLAT_DIALOG_CHOSEN) << err;
  EXPECT_EQ(out, chosen);
  // kdialog takes the title as a separate argument, then a start folder, and puts the patterns
  // before the name in each filter, the reverse of zenity's order.
  std::vector<std::string> want = {"--title", "Choose", "--getopenfilename", ".",
                                   "*.[cC][uU][eE] *.[bB][iI][nN]|PS1 Disc Images (*.cue;*.bin)",
                                   "*|All Files (*.*)"};
  EXPECT_EQ(args_of("kdialog"), want);
}

// Carries the answer into the browser callback, whose parameters have no place for it.
static std::string s_browser_answer;
static int fake_browser(const std::string &, const std::vector<PlatFileFilter> &filters, std::string *out) {
  // Both filters must arrive; otherwise the answer is unavailable and the test expecting a choice
  // fails.
  if (filters.size() != 2) return PLAT_DIALOG_UNAVAILABLE;
  *out = s_browser_answer;
  return PLAT_DIALOG_CHOSEN;
}

TEST_F(FakeDialogs, RegisteredBrowserThenNothing) {
  std::string out, err;
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_UNAVAILABLE);
  EXPECT_EQ(err, "no dialog available");
  fake("zenity", "", 3);
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_UNAVAILABLE);
  EXPECT_EQ(err, "no dialog available (zenity failed with status 3)");
  EXPECT_TRUE(out.empty());

  // The fake zenity still fails with status 3, so the browser is reached only after it.
  s_browser_answer = existing_file();
  plat_dialog_set_browser(fake_browser);
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_CHOSEN);
  EXPECT_EQ(out, s_browser_answer);
  s_browser_answer = dir.path();
  // Emptied because the previous choice filled it; it must stay empty when the browser answers
  // with a folder.
  out.clear();
  EXPECT_EQ(plat_dialog_open_file("t", kFilters, &out, &err), PLAT_DIALOG_CANCELLED);
  EXPECT_TRUE(out.empty());
}
