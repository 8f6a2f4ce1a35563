// Ping, the event ring commands and the file names the commands may write.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "runtime/debug/diag_files.h"
#include "runtime/support/event_ring.h"
#include "tests/debug_server/server_fixture.h"

// Sends JSON commands through run_command and compares the reply text, then looks at the disk to
// see what a dump did or did not leave there. The fixture gives each event test an emptied ring
// and a diagnostics folder inside its own temporary directory, so sequence numbers and totals can
// be written out exactly. The folder rules are also checked directly through diag_open_folder,
// without a command. The event ring and the folder setting are shared state outside the fixture,
// which is why SetUp and TearDown both touch them.
class EventCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The folder is only named here, not created. A test that puts something in it before the
    // first dump has to open it first.
    diag_set_folder(dir.file("diag"));
    event_ring_clear();
  }
  void TearDown() override {
    diag_set_folder("");
    CoreTest::TearDown();
  }
  TempDir dir;
};

TEST_F(EventCommandTest, TailIsClampedAndClearEmpties) {
  // 5000 events are more than the 4000 a tail may return, so the upper clamp shows.
  for (int i = 0; i < 5000; i++) event_ring_record_aux(PSX_EV_ENQ, 1, (uint32_t)i);
  auto count = [](const std::string &reply) {
    size_t n = 0;
    // The at++ steps past the match just found; without it find would return the same position
    // forever.
    for (size_t at = 0; (at = reply.find("{\"seq\":", at)) != std::string::npos; at++) n++;
    return n;
  };
  const std::string one = run_command("{\"cmd\":\"event_ring_tail\",\"id\":2,\"n\":0}");
  // rfind from position 0 can match only at the start, so this is a prefix test. An n of 0 is
  // raised to 1 and yields the newest event, 4999, while total still counts all 5000.
  EXPECT_EQ(one.rfind("{\"id\":2,\"ok\":true,\"ring\":{\"total\":5000,\"events\":[{\"seq\":4999,", 0), 0u) << one;
  EXPECT_EQ(count(one), 1u);
  EXPECT_EQ(one.substr(one.size() - 4), "]}}\n");
  EXPECT_EQ(count(run_command("{\"cmd\":\"event_ring_tail\",\"n\":100000}")), 4000u);
  EXPECT_EQ(count(run_command("{\"cmd\":\"event_ring_tail\"}")), 64u);
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_clear\",\"id\":4}"), "{\"id\":4,\"ok\":true,\"cleared\":true}\n\n");
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_tail\"}"),
            "{\"id\":0,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
}

TEST_F(EventCommandTest, DumpWritesANewFileInTheDiagnosticsFolder) {
  for (int i = 0; i < 3; i++) event_ring_record(PSX_EV_IRQ_DELIVER, 0);
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_dump\",\"id\":1}"),
            "{\"id\":1,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":3}\n\n");
  const std::string text = read_text(dir.file("diag/event_ring.json"));
  EXPECT_EQ(text.rfind("[{\"seq\":0,", 0), 0u);
  // The file mode is checked too: readable and writable by the owner, with no access for others.
  struct stat st;
  ASSERT_EQ(::stat(dir.file("diag/event_ring.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Never over an existing file.
  const std::string again = run_command("{\"cmd\":\"event_ring_dump\",\"id\":1}");
  EXPECT_EQ(again,
            "{\"id\":1,\"ok\":false,\"error\":\"event_ring file open failed: event_ring.json already exists\"}\n");
  // A space in the name is accepted, and the count is still 3 because dumping does not empty the
  // ring.
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_dump\",\"path\":\"ring two.json\"}"),
            "{\"id\":0,\"ok\":true,\"file\":\"ring two.json\",\"entries\":3}\n\n");
}

TEST_F(EventCommandTest, PathsThatLeaveTheFolderAreRefused) {
  // Each path is pasted raw into the JSON, so the four backslashes in the source are two in the
  // command and one in the decoded name. The errors carry escaped quotes because the reply is JSON
  // as well.
  const struct {
    const char *path, *error;
  } kCases[] = {
      {"../escape.json", "the file name may not contain \\\"..\\\""},
      {"..", "the file name may not contain \\\"..\\\""},
      {"a/b.json", "the file name may not contain a folder separator"},
      {"/tmp/abs.json", "the file name may not contain a folder separator"},
      {"a\\\\b.json", "the file name may not contain a folder separator"},
      {"C:x.json", "the file name may not contain a colon"},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(run_command(std::string("{\"cmd\":\"event_ring_dump\",\"path\":\"") + c.path + "\"}"),
              std::string("{\"id\":0,\"ok\":false,\"error\":\"event_ring file open failed: ") + c.error + "\"}\n")
        << c.path;
  // This is where ../escape.json would land, one level above diag.
  EXPECT_FALSE(std::filesystem::exists(dir.file("escape.json")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/abs.json"));
}

// A name longer than a file name may be is refused whole, not cut to one that fits.
TEST_F(EventCommandTest, NamesTooLongForTheFolderAreRefusedNotCut) {
  const std::string name = std::string(300, 'n') + ".json";
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_dump\",\"path\":\"" + name + "\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"event_ring file open failed: the file name is longer than 255 "
            "bytes\"}\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("diag/" + name.substr(0, 255))));
  // 250 + 5 is exactly 255 bytes, the longest name accepted. The ring is empty here, and the dump
  // still succeeds with 0 entries.
  const std::string longest = std::string(250, 'n') + ".json";
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_dump\",\"path\":\"" + longest + "\"}"),
            "{\"id\":0,\"ok\":true,\"file\":\"" + longest + "\",\"entries\":0}\n\n");
}

TEST_F(EventCommandTest, LinksInTheFolderAreNotFollowed) {
  std::string err;
  ASSERT_TRUE(diag_open_folder(&err)) << err;
  // The link's target does not exist, so a dump that followed the link would create outside.json.
  ASSERT_EQ(::symlink(dir.file("outside.json").c_str(), dir.file("diag/link.json").c_str()), 0);
  EXPECT_EQ(run_command("{\"cmd\":\"event_ring_dump\",\"path\":\"link.json\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"event_ring file open failed: link.json already exists\"}\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("outside.json")));
}

TEST(DiagFiles, FolderMustBeThisUsersOwnRealFolder) {
  TempDir t;
  std::string err;
  // The umask can remove bits from mkdir's mode, so chmod sets 0777 explicitly; otherwise the
  // tightening below might have nothing to do.
  ASSERT_EQ(::mkdir(t.file("open").c_str(), 0777), 0);
  ::chmod(t.file("open").c_str(), 0777);
  diag_set_folder(t.file("open"));
  ASSERT_TRUE(diag_open_folder(&err)) << err;
  struct stat st;
  ASSERT_EQ(::stat(t.file("open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // tightened
  // The link points to the folder just accepted, so its refusal comes from being a link and not
  // from the target.
  ASSERT_EQ(::symlink(t.file("open").c_str(), t.file("link").c_str()), 0);
  diag_set_folder(t.file("link"));
  EXPECT_FALSE(diag_open_folder(&err));
  // The name is set before the plain file exists, as the check is made when the folder is opened.
  diag_set_folder(t.file("file"));
  { std::ofstream(t.file("file")) << "x"; }
  EXPECT_FALSE(diag_open_folder(&err));
  diag_set_folder("");
}

// The text translation's report, for the sub-command asked ("stats" when none is).
TEST(XlateCommand, AnswersTheTranslationReportForItsSub) {
  EXPECT_EQ(run_command("{\"cmd\":\"xlate\",\"id\":3,\"sub\":\"reload\"}"),
            "{\"id\":3,\"ok\":true,\"xlate\":{\"reloaded\":true,\"entries\":0}}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"xlate\",\"id\":4,\"sub\":\"todo\"}"), "{\"id\":4,\"ok\":true,\"xlate\":[]}\n");
  // With no sub the stats report comes back; its start is compared and the rest left open.
  const std::string stats = run_command("{\"cmd\":\"xlate\",\"id\":5}");
  EXPECT_EQ(stats.rfind("{\"id\":5,\"ok\":true,\"xlate\":{\"lang\":\"en\",\"apply\":false,\"capture\":false,", 0), 0u)
      << stats;
}
