// Relaunching the program with its arguments intact, Windows command-line quoting as a
// table (and its measuring and cut-off writes), and the game-mode decision.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/frontend/game_mode.h"
#include "runtime/frontend/relaunch.h"
#include "tests/support/test_support.h"

TEST(Relaunch, TheProgramStartsAgainWithItsArgumentsIntact) {
  const std::string probe = psx_test_build_dir() + "/tests/frontend/relaunch_probe";
  std::string out;
  const int rc = psx_test_run({probe, "two words", "a\"quote", "", "back\\slash\\", "--flag=x y"}, {}, &out);
  EXPECT_EQ(rc, 0) << out;
  // "first run" appears once, followed by the arguments in brackets; the [] line shows that the
  // empty argument was neither dropped nor merged with a neighbour.
  EXPECT_EQ(out, "first run\n[two words]\n[a\"quote]\n[]\n[back\\slash\\]\n[--flag=x y]\n");
}

TEST(Relaunch, WindowsQuotingTable) {
  struct Case {
    const char *arg, *quoted;
  };
  // Backslashes are doubled only where a quote follows them, including the closing one. So a\"b
  // gets three backslashes, two for the original and one escaping the quote, while the pair in x
  // \\y stays as it is. Text without blanks or quotes is left bare, and null is written like an
  // empty argument.
  for (const Case &c : {Case{"plain", "plain"}, Case{"", "\"\""}, Case{nullptr, "\"\""},
                        Case{"C:\\Program Files\\", "\"C:\\Program Files\\\\\""}, Case{"a\"b", "\"a\\\"b\""},
                        Case{"a\\\"b", "\"a\\\\\\\"b\""}, Case{"tab\there", "\"tab\there\""},
                        Case{"back\\slash", "back\\slash"}, Case{"x \\\\y", "\"x \\\\y\""}}) {
    char buf[64];
    const size_t n = relaunch_win_cmdline_quote(c.arg, buf, sizeof buf);
    EXPECT_STREQ(buf, c.quoted) << (c.arg ? c.arg : "(null)");
    EXPECT_EQ(n, std::string(c.quoted).size());
    EXPECT_EQ(relaunch_win_cmdline_quote(c.arg, nullptr, 0), n) << "measuring gives the same length";
  }
  char small[4];
  // The result is the full length even when the write is cut off: 9 characters plus 2 quotes make
  // 11, while the 4-byte buffer keeps 3 characters and the terminator.
  EXPECT_EQ(relaunch_win_cmdline_quote("ab cdefgh", small, sizeof small), 11u);
  EXPECT_STREQ(small, "\"ab");
  const char *argv[] = {"prog", "two words", ""};
  char *joined = relaunch_win_cmdline_join(3, argv);
  EXPECT_STREQ(joined, "prog \"two words\" \"\"");
  // The joined line belongs to the caller and is released with free, even when it is empty.
  std::free(joined);
  joined = relaunch_win_cmdline_join(0, argv);
  EXPECT_STREQ(joined, "");
  std::free(joined);
}

TEST(Relaunch, GameModeDecision) {
  struct Case {
    PsxGameModeInputs in;
    int on;
    const char *reason;
  };
  // The last field decides first, and -1 leaves the choice to the strings. Only "0" switches off
  // through the first string, since "00" switches on and "" counts as unset. "10" in the fourth
  // field does not pass for "1".
  const Case cases[] = {
      {{"1", nullptr, nullptr, nullptr, 0}, 0, "--no-game-mode"},
      {{nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
      {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
      {{"0", "gamescope", nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
      {{"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
      {{nullptr, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
      {{nullptr, "GNOME", "", "1", -1}, 1, "Steam gamepad session"},
      {{nullptr, "GNOME", nullptr, "10", -1}, 0, "desktop"},
  };
  for (const Case &c : cases) {
    // Cleared for each row, so a call that sets no reason fails instead of matching the previous
    // row's text.
    const char *reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.on) << c.reason;
    EXPECT_STREQ(reason, c.reason);
  }
  const char *reason = nullptr;
  EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
  EXPECT_STREQ(reason, "no environment");
}
