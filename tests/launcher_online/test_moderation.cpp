// moderation.ini: reading its sections and lines, the list's changes and saves, its
// limits, and the refusal of ids and labels that would add lines to the file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/stores/moderation.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Drives the moderation store through its C functions, each test in a temporary folder of its own,
// and checks both the answers and the saved text. The functions share one table and take no
// handle, so each test begins with a load, which replaces the rows left by the test before and
// sets the folder that saves go to. A change made with varn_moderation_set is written at once,
// which is why a test can read the file back without calling save. Levels are 0 for not listed, 1
// for ignored and 2 for blocked.
std::string read(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Answers "?" when the index is refused, so a row that isn't there can't pass for one with an
// empty label, such as "lonely" below.
std::string label_of(int i) {
  char id[40], label[64];
  int level = -1;
  return varn_moderation_get(i, id, sizeof id, label, sizeof label, &level) ? label : "?";
}

}  // namespace

TEST(Moderation, ReadsSectionsAndLines) {
  TempDir dir;
  // Section names match by exact case, so [Ignored] opens nothing and "capital" is dropped, like
  // the lines before any section or under [other]. A line without an equals sign is an id with an
  // empty label.
  psx_test_write_file(dir.file("moderation.ini"),
                      "stray = before any section\n"
                      "[Ignored]\ncapital = not a section\n"
                      "[blocked]\n  abc=Player One  \r\nlonely\n# comment\n; comment\n\n"
                      "[other]\nskipped = x\n"
                      "[ignored]\n" +
                          std::string(39, 'k') + " = thirty-nine\n" + std::string(40, 'k') + " = forty\n");
  varn_moderation_load(dir.path().c_str());
  // The rows are abc, lonely and the 39-letter id. The 40-letter id is dropped: with its
  // terminator it would need 41 bytes, one more than the id buffers used here.
  ASSERT_EQ(varn_moderation_count(), 3);
  EXPECT_EQ(varn_moderation_level("abc"), 2);
  EXPECT_EQ(label_of(0), "Player One");
  EXPECT_EQ(varn_moderation_level("lonely"), 2);
  EXPECT_EQ(label_of(1), "");
  EXPECT_EQ(varn_moderation_level(std::string(39, 'k').c_str()), 1);
  EXPECT_EQ(varn_moderation_level("capital"), 0);
  EXPECT_EQ(varn_moderation_level("stray"), 0);
  EXPECT_EQ(varn_moderation_is_ignored("abc"), 1) << "blocked includes ignored";
  EXPECT_EQ(varn_moderation_is_blocked("abc"), 1);
  EXPECT_EQ(varn_moderation_level(nullptr), 0);
}

// A line longer than any buffer is one line: its tail never becomes an entry of its own,
// on the read or on the next save.
TEST(Moderation, ALongLineIsOneLine) {
  TempDir dir;
  // "abc = " and 505 letters make 511 characters, just what one fgets call takes into a 512-byte
  // buffer. A reader that took each piece for a line would find "mallory = Mallory" at the start
  // of the second.
  psx_test_write_file(dir.file("moderation.ini"),
                      "[blocked]\nabc = " + std::string(505, 'x') + "mallory = Mallory\nbob = Bob\n");
  varn_moderation_load(dir.path().c_str());
  EXPECT_EQ(varn_moderation_count(), 2);
  EXPECT_EQ(varn_moderation_level("abc"), 2);
  EXPECT_EQ(varn_moderation_level("mallory"), 0);
  // The label is cut to 63 characters, which leaves room for the terminator in 64 bytes.
  EXPECT_EQ(label_of(0), std::string(63, 'x'));
  ASSERT_EQ(varn_moderation_save(), 0);
  EXPECT_EQ(read(dir.file("moderation.ini")).find("mallory"), std::string::npos);
}

TEST(Moderation, RoundTripAndChanges) {
  TempDir dir;
  varn_moderation_load(dir.path().c_str());  // no file yet: an empty list that saves
  EXPECT_EQ(varn_moderation_count(), 0);
  varn_moderation_set("a", "Ann", 2);
  varn_moderation_set("bb", "Bob", 1);
  varn_moderation_set("ccc", "Cy", 2);
  const std::string text = read(dir.file("moderation.ini"));
  EXPECT_EQ(text.substr(0, 60), "# Players you have chosen not to hear from, or not to meet.\n");
  // Ignored rows come first, then blocked ones, each group in table order.
  EXPECT_NE(text.find("\n\n[ignored]\nbb = Bob\n\n[blocked]\na = Ann\nccc = Cy\n"), std::string::npos) << text;

  varn_moderation_set("a", "", 1);  // blocked to ignored, the label kept
  EXPECT_EQ(varn_moderation_level("a"), 1);
  EXPECT_EQ(label_of(0), "Ann");
  varn_moderation_set("a", nullptr, 2);
  varn_moderation_set("a", nullptr, 0);  // removing the first moves the last into its place
  ASSERT_EQ(varn_moderation_count(), 2);
  char id[40];
  // The label and level outputs may be null when only the id is wanted. With two rows, index 2 is
  // the first one refused.
  ASSERT_EQ(varn_moderation_get(0, id, sizeof id, nullptr, 0, nullptr), 1);
  EXPECT_STREQ(id, "ccc");
  EXPECT_EQ(varn_moderation_get(2, id, sizeof id, nullptr, 0, nullptr), 0);

  // The file lists ignored rows first, so a reload can change the row order; the checks that
  // follow go by id, not by index.
  varn_moderation_load(dir.path().c_str());
  EXPECT_EQ(varn_moderation_count(), 2);
  EXPECT_EQ(varn_moderation_level("ccc"), 2);
  EXPECT_EQ(varn_moderation_level("bb"), 1);
  EXPECT_EQ(varn_moderation_level("a"), 0);
}

TEST(Moderation, BlockedListKeepsWholeIds) {
  TempDir dir;
  varn_moderation_load(dir.path().c_str());
  varn_moderation_set("a", "x", 2);
  varn_moderation_set("quiet", "x", 1);
  varn_moderation_set("bb", "x", 2);
  varn_moderation_set("ccc", "x", 2);
  char buf[5];
  // The answer is the length of the whole list, 8 for "a;bb;ccc", even when less fits, so a caller
  // can size a buffer from it by adding 1. "quiet" is only ignored and stays out.
  EXPECT_EQ(varn_moderation_blocked_list(buf, sizeof buf), 8u);
  EXPECT_STREQ(buf, "a;bb");
  EXPECT_EQ(varn_moderation_blocked_list(nullptr, 0), 8u);
  char all[16];
  varn_moderation_blocked_list(all, sizeof all);
  EXPECT_STREQ(all, "a;bb;ccc");
}

TEST(Moderation, TableHoldsAtMost512) {
  TempDir dir;
  varn_moderation_load(dir.path().c_str());
  for (int i = 0; i < 512; i++) varn_moderation_set(("id" + std::to_string(i)).c_str(), "p", 1);
  EXPECT_EQ(varn_moderation_count(), 512);
  varn_moderation_set("one-more", "p", 2);
  EXPECT_EQ(varn_moderation_level("one-more"), 0);
  // Changing an id already listed needs no free row, so it works on a full table.
  varn_moderation_set("id7", "p", 2);
  EXPECT_EQ(varn_moderation_level("id7"), 2);
  varn_moderation_set("id8", "", 0);
  EXPECT_EQ(varn_moderation_count(), 511);
}

// Ids outside the account-id characters are refused, and a label's line breaks are
// dropped, so nothing typed or received can add a section or an entry to the file.
TEST(Moderation, InjectedLinesAreRefused) {
  TempDir dir;
  varn_moderation_load(dir.path().c_str());
  varn_moderation_set("evil\n[blocked]\nvictim", "x", 1);
  varn_moderation_set("has space", "x", 1);
  varn_moderation_set(std::string(40, 'z').c_str(), "x", 1);
  EXPECT_EQ(varn_moderation_count(), 0);
  // The dash is allowed in an id, so this row is stored. The label loses only its line breaks; the
  // brackets and the equals sign stay as ordinary text.
  varn_moderation_set("u-1", "Mallory\r\n[blocked]\nvictim = x", 1);
  ASSERT_EQ(varn_moderation_count(), 1);
  const std::string text = read(dir.file("moderation.ini"));
  // The search includes the line break because "[blocked]" itself is still in the label. It also
  // shows that a section without rows is not written.
  EXPECT_EQ(text.find("\n[blocked]"), std::string::npos) << text;
  EXPECT_NE(text.find("u-1 = Mallory[blocked]victim = x\n"), std::string::npos) << text;
  // The line now holds two equals signs. The id ends at the first, so it reads back as u-1 and
  // "victim" stays part of the label.
  varn_moderation_load(dir.path().c_str());
  EXPECT_EQ(varn_moderation_count(), 1);
  EXPECT_EQ(varn_moderation_level("victim"), 0);
  EXPECT_EQ(varn_moderation_level("u-1"), 1);
  EXPECT_FALSE(varn_moderation_valid_id(""));
  EXPECT_TRUE(varn_moderation_valid_id("discord:1234567890@lobby.example"));
}

TEST(Moderation, SaveNeedsALoadAndAWritableFolder) {
  TempDir dir;
  // Neither load nor save creates the folder, so the file can't be written.
  varn_moderation_load(dir.file("no/such/folder").c_str());
  EXPECT_EQ(varn_moderation_save(), -1);
  varn_moderation_set("kept", "x", 1);
  EXPECT_EQ(varn_moderation_level("kept"), 1) << "the table keeps the change a failed save could not write";
}
