// Runtime path resolution: absolute-path rules, the executable's folder, the upward
// search, remembered paths, the open prompt and the roster index.
#include <unistd.h>

#include <fstream>

#include "runtime/disc/runtime_paths.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/plat_files.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

// The bytes become a string unchanged, so a comparison covers the line ending as well.
static std::string read_text(const fs::path &p) {
  auto v = psx_test_read_file(p.string());
  return std::string(v.begin(), v.end());
}

// Rooted means exactly two leading separators followed by a name, or a drive letter, a colon and a
// separator, with either slash accepted. "C:" and "C:games" depend on the drive's current folder
// and "\games" on the current drive, so they count as relative; a third leading slash or a bare
// "\\" fails too.
TEST(RuntimePaths, WindowsAbsoluteRule) {
  struct Case {
    const char *path;
    bool absolute;
  } cases[] = {
      {"\\\\server\\share\\game.cue", true}, {"//server/share/game.cue", true}, {"C:\\games\\game.cue", true},
      {"C:/games/game.cue", true},           {"c:\\", true},                    {"C:games\\game.cue", false},
      {"C:", false},                         {"\\games\\game.cue", false},      {"/games/game.cue", false},
      {"games/game.cue", false},             {"///games/game.cue", false},      {"\\\\\\x", false},
      {"", false},                           {"\\\\", false},
  };
  // The path is added to the message because all the cases fail on this same line.
  for (const auto &c : cases) EXPECT_EQ(PSXVarnV4::windows_path_is_absolute(c.path), c.absolute) << c.path;
}

TEST(RuntimePaths, HostRulesArePosix) {
  EXPECT_TRUE(PSXVarnV4::host_path_is_absolute("/usr/games/game.cue"));
  EXPECT_FALSE(PSXVarnV4::host_path_is_absolute("games/game.cue"));
  // Without a leading slash a drive prefix is just an ordinary relative name to the host rule.
  EXPECT_FALSE(PSXVarnV4::host_path_is_absolute("C:/games"));
  // The error code starts out set, so the check after the call shows that success clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(PSXVarnV4::host_absolute("/a/b", ec), fs::path("/a/b"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(PSXVarnV4::host_absolute("b", ec), fs::current_path() / "b");
  EXPECT_EQ(PSXVarnV4::host_resolve("/base", "/abs/x"), fs::path("/abs/x"));
  EXPECT_EQ(PSXVarnV4::host_resolve("/base", "rel/x"), fs::path("/base/rel/x"));
  // A relative base is itself anchored on the working folder, so the result is absolute either
  // way.
  EXPECT_EQ(PSXVarnV4::host_resolve("base", "x"), fs::current_path() / "base/x");
}

TEST(RuntimePaths, ExecutableFolderSources) {
  // 3 + 1029 + 7 characters give 1039, the longest name this test expects to be accepted.
  std::string name1039 = "/m/" + std::string(1029, 'd') + "/ps.exe";
  ASSERT_EQ(name1039.size(), 1039u);
  EXPECT_EQ(runtime_exe_dir_from_sources(name1039.c_str(), 1039, "/app/Img.AppImage", "/argv/psxvarn"),
            fs::path(name1039).parent_path());
  // One character more and the name is passed over as a whole: the folder comes from the image
  // path instead of a cut-off name.
  std::string name1040 = name1039 + "x";
  EXPECT_EQ(runtime_exe_dir_from_sources(name1040.c_str(), 1040, "/app/Img.AppImage", "/argv/psxvarn"),
            fs::path("/app"));
  // An empty image path counts as absent, so the next source, the program argument, decides.
  EXPECT_EQ(runtime_exe_dir_from_sources(nullptr, 0, "", "/argv/psxvarn"), fs::path("/argv"));
  EXPECT_EQ(runtime_exe_dir_from_sources(nullptr, 0, nullptr, "bin/psxvarn"), fs::current_path() / "bin");
  // With no usable source left the result is "." and not an empty path.
  EXPECT_EQ(runtime_exe_dir_from_sources(nullptr, 0, nullptr, ""), fs::path("."));
  EXPECT_EQ(runtime_exe_dir_from_sources(nullptr, 0, nullptr, nullptr), fs::path("."));
  // The argument's folder does not win here, as the platform's own answer for the executable comes
  // first.
  EXPECT_EQ(exe_dir_from_argv("/elsewhere/x"), fs::path(plat_exe_dir()));
}

TEST(RuntimePaths, FindUpward) {
  TempDir t;
  fs::path root(t.path());
  psx_test_write_file(root / "a" / "tools" / "prepare_disc.py", "#");
  psx_test_write_file(root / "a" / "b" / "c" / "file.txt", "x");
  // The result is the folder that holds the relative path, not the path found: c and b lack
  // tools/prepare_disc.py, a has it.
  EXPECT_EQ(runtime_paths_find_upward(root / "a" / "b" / "c", "tools/prepare_disc.py"), root / "a");
  // A file as start searches from its folder.
  EXPECT_EQ(runtime_paths_find_upward(root / "a" / "b" / "c" / "file.txt", "c"), root / "a" / "b");
  EXPECT_EQ(runtime_paths_find_upward(root / "a" / "b" / "c", "no-such-thing-anywhere.xyz"), fs::path());
  // The root itself is returned only when the relative path exists there (not "tmp":
  // a folder between the temporary one and the root may hold a "tmp" too).
  EXPECT_EQ(runtime_paths_find_upward(root / "a", "proc/self"), fs::path("/"));
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  fs::path old = fs::current_path();
  fs::current_path(root / "a" / "b");
  EXPECT_EQ(runtime_paths_find_upward("c", "tools"), root / "a");
  fs::current_path(old);
}

TEST(RuntimePaths, ExistingRuntimeFileByName) {
  TempDir t;
  fs::path root(t.path());
  psx_test_write_file(root / "here.toml", "x");
  fs::path old = fs::current_path();
  fs::current_path(root);
  EXPECT_EQ(resolve_existing_runtime_path("here.toml", nullptr), root / "here.toml");
  fs::current_path(old);
  EXPECT_EQ(resolve_existing_runtime_path((root / "here.toml").c_str(), nullptr), root / "here.toml");
  // An absolute name that does not exist gives an empty path.
  EXPECT_EQ(resolve_existing_runtime_path((root / "gone.toml").c_str(), nullptr), fs::path());
  EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
  EXPECT_EQ(resolve_existing_runtime_path(nullptr, nullptr), fs::path());
  // Found beside the executable (the test program runs from its working folder), from
  // another working folder, or above it (the root holds proc/self).
  const fs::path beside = fs::path(plat_exe_dir()) / "beside.toml";
  psx_test_write_file(beside, "x");
  fs::current_path(root);
  EXPECT_EQ(resolve_existing_runtime_path("beside.toml", nullptr), beside);
  fs::current_path(old);
  fs::remove(beside);
  EXPECT_EQ(resolve_existing_runtime_path("proc/self", nullptr), fs::path("/proc/self"));
  EXPECT_EQ(resolve_existing_runtime_path("surely-not-a-runtime-file.toml", nullptr), fs::path());
}

// A remembered-path file of this test process, removed afterwards.
struct SidecarFile {
  // The process id keeps test programs running at the same time from sharing one file in the
  // executable's folder.
  std::string name = "test-sidecar-" + std::to_string(::getpid()) + ".cfg";
  // Members are initialised in the order they are declared, so name has to stay above path.
  fs::path path = runtime_paths_sidecar_cfg(nullptr, name.c_str());
  ~SidecarFile() {
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor; a file that was never written is no error.
    std::error_code ec;
    fs::remove(path, ec);
  }
};

TEST(RuntimePaths, RememberedPathsRoundTrip) {
  SidecarFile f;
  fs::path exe(plat_exe_dir());
  EXPECT_EQ(f.path, exe / f.name);
  EXPECT_EQ(read_cached_path(nullptr, f.name.c_str()), fs::path());  // nothing remembered

  // A path below the executable's folder is stored relative to it and anchored again when read.
  runtime_paths_write_cached(nullptr, f.name.c_str(), exe / "discs" / "game.cue");
  EXPECT_EQ(read_text(f.path), "discs/game.cue\n");
  EXPECT_EQ(read_cached_path(nullptr, f.name.c_str()), exe / "discs" / "game.cue");

  // A path outside that folder is stored in full.
  runtime_paths_write_cached(nullptr, f.name.c_str(), "/elsewhere/bios.bin");
  EXPECT_EQ(read_text(f.path), "/elsewhere/bios.bin\n");
  EXPECT_EQ(read_cached_path(nullptr, f.name.c_str()), fs::path("/elsewhere/bios.bin"));

  psx_test_write_file(f.path, "rel/disc.bin\r\n");
  EXPECT_EQ(read_cached_path(nullptr, f.name.c_str()), exe / "rel" / "disc.bin");
  psx_test_write_file(f.path, "no-newline.cue");
  EXPECT_EQ(read_cached_path(nullptr, f.name.c_str()), exe / "no-newline.cue");
  // A line that is empty once its ending is stripped means nothing is remembered; it must not turn
  // into the executable's folder itself.
  psx_test_write_file(f.path, "\r\n");
  EXPECT_EQ(read_cached_path(nullptr, f.name.c_str()), fs::path());
  EXPECT_EQ(runtime_paths_anchor_on_exe_dir(nullptr, ""), fs::path());
}

TEST(RuntimePaths, RosterIndex) {
  std::vector<fs::path> roster = {"/d/Pellacort (Disc 1).cue", "/d/Pellacort (Disc 2).cue", "/x/pellacort (disc 2).chd"};
  // Only the file name without folder and extension counts, in any letter case. Entries 1 and 2
  // both match here, and the first one wins.
  EXPECT_EQ(runtime_paths_roster_index_for_disc(roster, "/other/PELLACORT (DISC 2).bin"), 1);
  EXPECT_EQ(runtime_paths_roster_index_for_disc(roster, "pellacort (disc 1).CUE"), 0);
  EXPECT_EQ(runtime_paths_roster_index_for_disc(roster, "/d/Pellacort (Disc 3).cue"), -1);
  EXPECT_EQ(runtime_paths_roster_index_for_disc(roster, ""), -1);
  EXPECT_EQ(runtime_paths_roster_index_for_disc({}, "/d/a.cue"), -1);
}

TEST(RuntimePaths, PromptWhenHeadlessExplainsTheOption) {
  launch_set_headless(true);
  fs::path out = "unchanged";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runtime_paths_pick_file("Choose a disc", runtime_paths_disc_image_filters(), out, "--disc"));
  std::string err = testing::internal::GetCapturedStderr();
  // The headless flag outlives the call, so it is reset before the checks.
  launch_set_headless(false);
  EXPECT_EQ(out, fs::path("unchanged"));
  // The space after \x94 is needed: a hex escape takes in every hex digit that follows, and
  // "cannot" begins with two.
  EXPECT_EQ(err,
            "psxvarn: headless \xE2\x80\x94 cannot prompt for 'Choose a disc'.\n  Supply it on the command line:  "
            "--disc <path>   (or set it in game.toml).\n");
}

TEST(RuntimePaths, PromptFilters) {
  // This stops the test before the entries are indexed if the list is shorter.
  ASSERT_EQ(runtime_paths_disc_image_filters().size(), 2u);
  EXPECT_EQ(runtime_paths_disc_image_filters()[0].label, "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)");
  EXPECT_EQ(runtime_paths_disc_image_filters()[0].patterns, "*.cue;*.bin;*.img;*.iso;*.car;*.chd");
  EXPECT_EQ(runtime_paths_bios_image_filters()[0].label, "PlayStation BIOS (*.bin)");
  EXPECT_EQ(runtime_paths_bios_image_filters()[1].patterns, "*.*");
}
