// The platform layer's contracts, above all its error paths; and the thread count it asks
// a software OpenGL for.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/plat_process.h"
#include "runtime/platform/plat_thread.h"
#include "runtime/platform/sdl/plat_sdl_message_box.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

static std::string slurp(const std::string &p) {
  auto v = psx_test_read_file(p);
  return std::string(v.begin(), v.end());
}

TEST(PlatformFiles, AtomicWriteReplacesWholeFileAndLeavesNoTemp) {
  TempDir t;
  std::string err;
  ASSERT_TRUE(plat_write_file_atomic(t.file("a.txt"), std::string("old contents, long"), &err)) << err;
  ASSERT_TRUE(plat_write_file_atomic(t.file("a.txt"), std::string("new"), &err)) << err;
  EXPECT_EQ(slurp(t.file("a.txt")), "new");
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(t.path())) {
    (void)e;
    entries++;
  }
  EXPECT_EQ(entries, 1);
}

// A user file that is a symbolic link (to a card on another disk, say) stays a link: the
// write goes through to its target, however the link is written and even when the
// target does not exist yet.
TEST(PlatformFiles, AtomicWriteGoesThroughLinks) {
  TempDir t;
  namespace fs = std::filesystem;
  fs::create_directory(t.file("store"));
  psx_test_write_file(t.file("store/real.txt"), "old");
  fs::create_symlink("store/real.txt", t.file("relative.txt"));
  fs::create_symlink(t.file("relative.txt"), t.file("chain.txt"));
  fs::create_symlink("store/later.txt", t.file("dangling.txt"));
  std::string err;
  for (const char *link : {"relative.txt", "chain.txt"}) {
    ASSERT_TRUE(plat_write_file_atomic(t.file(link), std::string(link), &err)) << err;
    EXPECT_TRUE(fs::is_symlink(t.file(link))) << link;
    EXPECT_EQ(slurp(t.file("store/real.txt")), link);
  }
  ASSERT_TRUE(plat_write_file_atomic(t.file("dangling.txt"), std::string("made"), &err)) << err;
  EXPECT_TRUE(fs::is_symlink(t.file("dangling.txt")));
  EXPECT_EQ(slurp(t.file("store/later.txt")), "made");
  int entries = 0;
  for (auto &e : fs::directory_iterator(t.file("store"))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2) << "no temporary file is left";
}

TEST(PlatformFiles, AtomicWriteKeepsPermissionBits) {
  TempDir t;
  std::string err;
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    psx_test_write_file(t.file("f"), "old");
    ASSERT_EQ(::chmod(t.file("f").c_str(), mode), 0);
    ASSERT_TRUE(plat_write_file_atomic(t.file("f"), std::string("new"), &err)) << err;
    struct stat st;
    ASSERT_EQ(::stat(t.file("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    ::unlink(t.file("f").c_str());
  }
  // A new file is readable by others, not mkstemp's 0600.
  ASSERT_TRUE(plat_write_file_atomic(t.file("new"), std::string("x"), &err)) << err;
  struct stat st;
  ASSERT_EQ(::stat(t.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Temporary files of a writer killed part-way go at the next load; a writer still at work
// (it holds its file locked) keeps its own, and files that only look alike stay.
TEST(PlatformFiles, StaleTemporaryFilesAreRemoved) {
  TempDir t;
  namespace fs = std::filesystem;
  psx_test_write_file(t.file("a.txt"), "user data");
  for (const char *name :
       {"a.txt.tmpAbC123", "a.txt.tmpzzzzzz", "a.txt.tmpfoo", "a.txt.tmp-x_y!z", "b.txt.tmpABCDEF", "a.txt.tmpABCDEFG"})
    psx_test_write_file(t.file(name), "partial");
  fs::create_directory(t.file("a.txt.tmpFOLDER"));
  // A writer in another process, killed while it holds its temporary file.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(t.file("a.txt.tmpLIVE01").c_str(), O_CREAT | O_WRONLY, 0600);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(plat_remove_stale_temps(t.file("a.txt")), 2);
  auto exists = [&](const char *name) { return fs::exists(t.file(name)); };
  EXPECT_FALSE(exists("a.txt.tmpAbC123"));
  EXPECT_FALSE(exists("a.txt.tmpzzzzzz"));
  EXPECT_TRUE(exists("a.txt.tmpLIVE01")) << "a writer at work keeps its file";
  for (const char *kept :
       {"a.txt", "a.txt.tmpfoo", "a.txt.tmp-x_y!z", "b.txt.tmpABCDEF", "a.txt.tmpABCDEFG", "a.txt.tmpFOLDER"})
    EXPECT_TRUE(exists(kept)) << kept;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(plat_remove_stale_temps(t.file("a.txt")), 1);
  EXPECT_FALSE(exists("a.txt.tmpLIVE01")) << "its writer died";
  EXPECT_EQ(slurp(t.file("a.txt")), "user data");
  // Through a link: the temporary files beside the target go.
  fs::create_symlink(t.file("a.txt"), t.file("link.txt"));
  psx_test_write_file(t.file("a.txt.tmpQWERTY"), "partial");
  EXPECT_EQ(plat_remove_stale_temps(t.file("link.txt")), 1);
  EXPECT_EQ(plat_remove_stale_temps(t.file("missing/x.txt")), 0);
}

// Writers killed at any moment leave temporary files; the next write of the same file
// takes them away, and the file holds a whole image throughout.
TEST(PlatformFiles, AtomicWritesKilledPartWayLeaveNothingAfterTheNextWrite) {
  TempDir t;
  namespace fs = std::filesystem;
  const std::string path = t.file("slot.pst");
  const std::vector<uint8_t> image(4u << 20, 0x5A);
  auto temps = [&] {
    int n = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(t.path()))
      n += e.path().filename().string().rfind("slot.pst.tmp", 0) == 0;
    return n;
  };
  int left = 0;
  for (int kill = 0; kill < 24; kill++) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) plat_write_file_atomic(path, image.data(), image.size(), nullptr);
    }
    plat_sleep_ns((uint64_t)(1 + kill % 7) * 700000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    left = std::max(left, temps());
  }
  std::string err;
  ASSERT_EQ(plat_write_file_atomic(path, image.data(), image.size(), &err), 1) << err;
  EXPECT_EQ(temps(), 0) << "at most " << left << " were left at once";
  EXPECT_EQ(fs::file_size(path), image.size());
}

TEST(PlatformFiles, AtomicWriteIntoMissingFolderFailsAndSaysWhy) {
  TempDir t;
  std::string err;
  EXPECT_FALSE(plat_write_file_atomic(t.file("no/such/dir/a.txt"), std::string("x"), &err));
  EXPECT_NE(err.find("a.txt"), std::string::npos) << err;
}

TEST(PlatformFiles, AtomicWriteOverAFolderFailsAndKeepsIt) {
  TempDir t;
  std::filesystem::create_directory(t.file("d"));
  std::string err;
  EXPECT_FALSE(plat_write_file_atomic(t.file("d"), std::string("x"), &err));
  EXPECT_TRUE(std::filesystem::is_directory(t.file("d")));
  // The failed attempt leaves no temporary file behind.
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(t.path())) {
    (void)e;
    entries++;
  }
  EXPECT_EQ(entries, 1);
}

// A new file only ever lands inside its folder under a bare name, never over anything
// (file, folder, link, dangling link), and a refusal leaves nothing behind.
TEST(PlatformFiles, NewFileStaysInItsFolderAndReplacesNothing) {
  TempDir t, outside;
  std::string err;
  ASSERT_TRUE(plat_write_file_new(t.path(), "a.png", "new", 3, &err)) << err;
  EXPECT_EQ(slurp(t.file("a.png")), "new");
  std::filesystem::create_directory(t.file("d"));
  ASSERT_EQ(::symlink(outside.file("target").c_str(), t.file("link").c_str()), 0);
  const std::string refused[] = {"a.png",
                                 "d",
                                 "link",
                                 "../escape",
                                 "sub/inner",
                                 "back\\slash",
                                 "..",
                                 ".",
                                 "",
                                 std::string("nul\0x", 5),
                                 outside.file("abs")};
  for (const std::string &name : refused) {
    err.clear();
    EXPECT_FALSE(plat_write_file_new(t.path(), name, "x", 1, &err)) << name;
    EXPECT_FALSE(err.empty()) << name;
  }
  EXPECT_EQ(slurp(t.file("a.png")), "new");
  EXPECT_FALSE(std::filesystem::exists(outside.file("target")));
  EXPECT_FALSE(std::filesystem::exists(outside.file("abs")));
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(t.path())) {
    (void)e;
    entries++;
  }
  EXPECT_EQ(entries, 3);  // a.png, d, link
  EXPECT_FALSE(plat_write_file_new(t.file("missing"), "b.png", "x", 1, &err));
}

TEST(PlatformFiles, ReadRefusesFoldersMissingAndOversizedFiles) {
  TempDir t;
  std::vector<uint8_t> data;
  std::string err;
  EXPECT_FALSE(plat_read_file(t.path(), &data, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos);
  EXPECT_FALSE(plat_read_file(t.file("missing"), &data, &err));
  ASSERT_TRUE(plat_write_file_atomic(t.file("f"), std::string("12345"), &err));
  EXPECT_FALSE(plat_read_file(t.file("f"), &data, &err, 4));
  EXPECT_NE(err.find("too large"), std::string::npos);
  ASSERT_TRUE(plat_read_file(t.file("f"), &data, &err, 5));
  EXPECT_EQ(std::string(data.begin(), data.end()), "12345");
  EXPECT_TRUE(plat_is_regular_file(t.file("f")));
  EXPECT_FALSE(plat_is_regular_file(t.path()));
  // A FIFO is refused at once instead of blocking until something writes to it.
  ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0644), 0);
  EXPECT_FALSE(plat_read_file(t.file("fifo"), &data, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos);
}

TEST(PlatformFiles, ExeAndDataFolders) {
  std::string exe = plat_exe_dir();
  EXPECT_TRUE(std::filesystem::is_directory(exe)) << exe;
  setenv("XDG_DATA_HOME", "/custom/data", 1);
  EXPECT_EQ(plat_data_dir(), "/custom/data");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(plat_data_dir(), "/home/someone/.local/share");
  unsetenv("XDG_DATA_HOME");
}

TEST(PlatformProcess, ReadsOutputLineByLineWithExitStatus) {
  std::vector<std::string> lines;
  int status = -1;
  std::string err;
  PlatSpawnOptions opt;
  opt.env = {"PSX_TEST_VALUE=with spaces; and $(no shell)"};
  ASSERT_TRUE(plat_spawn_lines(
      {"sh", "-c", "echo one; echo \"$PSX_TEST_VALUE\" >&2; printf tail; exit 3"}, opt,
      [&](const std::string &l) { lines.push_back(l); }, &status, &err))
      << err;
  EXPECT_EQ(status, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "with spaces; and $(no shell)");
  EXPECT_EQ(lines[2], "tail");
}

TEST(PlatformProcess, ArgumentsAreNotInterpretedByAShell) {
  std::vector<std::string> lines;
  int status = -1;
  std::string err;
  ASSERT_TRUE(plat_spawn_lines(
      {"echo", "a;b", "$HOME", "`x`"}, {}, [&](const std::string &l) { lines.push_back(l); }, &status, &err));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "a;b $HOME `x`");
}

TEST(PlatformProcess, MissingProgramAndMissingFolderAreErrors) {
  int status = -1;
  std::string err;
  EXPECT_FALSE(plat_spawn_lines({"psxvarn-no-such-program"}, {}, nullptr, &status, &err));
  EXPECT_NE(err.find("not found"), std::string::npos);
  PlatSpawnOptions opt;
  opt.cwd = "/no/such/folder";
  EXPECT_FALSE(plat_spawn_lines({"true"}, opt, nullptr, &status, &err));
  EXPECT_NE(err.find("working folder"), std::string::npos);
  EXPECT_FALSE(plat_spawn_lines({}, {}, nullptr, &status, &err));
}

TEST(PlatformProcess, ChildKilledBySignalReportsIt) {
  int status = -1;
  std::string err;
  ASSERT_TRUE(plat_spawn_lines({"sh", "-c", "kill -9 $$"}, {}, nullptr, &status, &err));
  EXPECT_EQ(status, 128 + 9);
}

TEST(PlatformClock, MonotonicAndSleepsAtLeastAsked) {
  uint64_t a = plat_monotonic_ns();
  plat_sleep_ns(2000000);
  uint64_t b = plat_monotonic_ns();
  EXPECT_GE(b - a, 2000000u);
  plat_sleep_until_ns(b - 1000);  // past deadlines return at once
  EXPECT_GE(plat_monotonic_ns(), b);
}

TEST(PlatformThread, PriorityIsBestEffort) {
  // Lowering always works; raising may be refused without privileges but never fails hard.
  EXPECT_EQ(plat_thread_set_priority(PLAT_PRIO_LOW), 1);
  int r = plat_thread_set_priority(PLAT_PRIO_HIGH);
  EXPECT_TRUE(r == 0 || r == 1);
  plat_thread_set_name("psxvarn-test-thread-name");
}

// The software OpenGL's thread count: set to a few when the user gave none (unset or
// empty), left alone when given; and SDL's video start sets it before any window.
class SoftGlThreads : public testing::Test {
 protected:
  void SetUp() override {
    const char *given = std::getenv("LP_NUM_THREADS");
    had_ = given != nullptr;
    if (had_) saved_ = given;
  }
  void TearDown() override {
    if (had_)
      setenv("LP_NUM_THREADS", saved_.c_str(), 1);
    else
      unsetenv("LP_NUM_THREADS");
  }
  static std::string now() {
    const char *v = std::getenv("LP_NUM_THREADS");
    return v ? v : "(unset)";
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(SoftGlThreads, ChosenOnlyWhenTheUserGaveNone) {
  const std::string chosen = std::to_string(std::min(SDL_GetCPUCount(), (int)kPlatSoftGlThreads));
  const struct {
    const char *given;  // null: unset
    std::string after;
  } cases[] = {{nullptr, chosen}, {"", chosen}, {"7", "7"}, {"0", "0"}, {"32", "32"}};
  for (const auto &c : cases) {
    if (c.given)
      setenv("LP_NUM_THREADS", c.given, 1);
    else
      unsetenv("LP_NUM_THREADS");
    plat_sdl_soft_gl_threads_default();
    EXPECT_EQ(now(), c.after) << (c.given ? c.given : "(unset)");
  }
}

TEST_F(SoftGlThreads, VideoStartSetsItFirst) {
  PSX_TEST_NEED_DISPLAY();
  if (plat_sdl_was_init(false)) GTEST_SKIP() << "SDL's video already runs in this process";
  unsetenv("LP_NUM_THREADS");
  ASSERT_TRUE(plat_sdl_init(false));
  EXPECT_EQ(now(), std::to_string(std::min(SDL_GetCPUCount(), (int)kPlatSoftGlThreads)));
  plat_sdl_quit();
}

// A message box does not wrap: its text is broken at spaces into lines of at most the
// columns asked for, a word longer than that (a path) is cut, and line breaks stay.
TEST(Platform, MessageBoxTextIsWrapped) {
  const struct {
    const char *text, *wrapped;
    size_t columns;
  } cases[] = {
      {"short line", "short line", 20},
      {"one two three four", "one two\nthree four", 10},
      {"first\n\nsecond paragraph here", "first\n\nsecond\nparagraph\nhere", 10},
      {"path /a/very/long/folder/name.cue", "path\n/a/very/lo\nng/folder/\nname.cue", 10},
      {"\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94 dash", "\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\ndash", 4},
  };
  for (const auto &c : cases) EXPECT_EQ(plat_message_wrap(c.text, c.columns), c.wrapped) << c.text;
  // The cut-short disc's warning fits a box narrower than the screen.
  const std::string warning = plat_message_wrap(
      "The disc image is shorter than the file system on it: its ISO9660 volume spans 300 sectors, but the image "
      "holds only 200. It was probably cut short while it was copied; the game stops where it reads past the end.",
      72);
  size_t longest = 0, start = 0;
  for (size_t at = warning.find('\n'); start <= warning.size(); at = warning.find('\n', start)) {
    const size_t end = at == std::string::npos ? warning.size() : at;
    longest = std::max(longest, end - start);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  EXPECT_LE(longest, 72u);
  EXPECT_GE(longest, 60u);
}
