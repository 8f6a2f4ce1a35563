// The code-generation host's rules on strings and fake trees: path joins and parents,
// version order and the minimum version, tag sanitising, the project root's discovery
// (variable, walk-up, release layout), the BIOS backend test and the disc list.
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/codegen_host/host_fixture.h"
#include "tests/support/disc_fixture.h"

namespace fs = std::filesystem;

// A tool that prints its line and keeps running is given 8 seconds to end, then killed:
// the capture comes back well before the tool's own minute is up.
TEST(CodegenHostPaths, FirstLineCaptureEndsAToolThatKeepsRunning) {
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_capture_first_line({"/bin/sh", "-c", "echo first; echo second; exec sleep 60"}, &line));
  EXPECT_EQ(line, "first");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40)) << "the tool was not stopped";
  EXPECT_FALSE(host_capture_first_line({"/bin/sh", "-c", "exit 0"}, &line)) << "no line";
}

TEST(CodegenHostPaths, JoinParentAndAbsolute) {
  struct Join {
    const char *a, *b, *want;
    size_t cap;
  };
  for (const Join &c : std::vector<Join>{{"", "x", "x", 100},
                                         {"dir/", "x", "dir/x", 100},
                                         {"dir", "x", "dir/x", 100},
                                         {"dir\\", "x", "dir\\x", 100},
                                         {"dir", "x", nullptr, 5},  // "dir/x" needs 6
                                         {"dir", "x", "dir/x", 6}}) {
    std::string out = "unchanged";
    EXPECT_EQ(host_join(&out, c.cap, c.a, c.b), c.want != nullptr) << c.a << " + " << c.b;
    EXPECT_EQ(out, c.want ? c.want : "unchanged");
  }
  EXPECT_EQ(host_parent("a/b/"), "a");
  EXPECT_EQ(host_parent("a/b"), "a");
  EXPECT_EQ(host_parent("name"), ".");
  EXPECT_EQ(host_parent("/top"), "/");
  EXPECT_EQ(host_parent("/"), "/");
  EXPECT_TRUE(host_is_absolute("/x"));
  EXPECT_TRUE(host_is_absolute("\\x"));
  EXPECT_TRUE(host_is_absolute("C:x"));
  EXPECT_FALSE(host_is_absolute("x/y"));
}

TEST(CodegenHostVersions, CompareAndSanitise) {
  struct Order {
    const char *a, *b;
    int want;
  };
  for (const Order &c : std::vector<Order>{{"1.0.14", "v1.0.14", 0},
                                           {"1.0.14", "1.0", 1},
                                           {"1.0.14", "1.0.14.0", -1},
                                           {"v1.0.15", "1.0.14", 1},
                                           {"1.0.9", "1.0.10", -1},
                                           {"V2", "1.99", 1},
                                           {"99999999999999999999999", "1", 1}}) {
    const int got = host_compare_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
  }
  struct Tag {
    const char *version, *tag;
  };
  for (const Tag &c : std::vector<Tag>{{"1.0.14 beta/2", "1.0.14_beta_2"},
                                       {"latest", "offline"},
                                       {"", "offline"},
                                       {"..", "offline"},
                                       {"../../etc", ".._.._etc"},
                                       {"v1.2-rc_3", "v1.2-rc_3"}})
    EXPECT_EQ(host_sanitise_tag(c.version), c.tag) << c.version;
  EXPECT_EQ(host_sanitise_tag(std::string(200, 'a')).size(), 79u);
}

class CodegenHostRules : public CodegenHostTest {};

TEST_F(CodegenHostRules, MinimumVersion) {
  const std::string pack = dir.file("pack");
  write_pack(pack, "");
  EXPECT_FALSE(host_pack_meets_min_version(pack));  // no version file
  for (const char *off : {"0", "off", "NONE"}) {
    host_setenv("KESTROM_TOOLCHAIN_MIN_VERSION", off);
    EXPECT_TRUE(host_pack_meets_min_version(pack)) << off;
  }
  host_setenv("KESTROM_TOOLCHAIN_MIN_VERSION", "");
  write_pack(pack, "1.0.13");
  EXPECT_FALSE(host_pack_meets_min_version(pack));
  write_pack(pack, "v1.0.14");
  EXPECT_TRUE(host_pack_meets_min_version(pack));
}

TEST_F(CodegenHostRules, ProjectRootDiscovery) {
  g_host.cfg = &kTestCodegenConfig;
  const std::string real = make_project("outer/root");
  // A variable naming a folder without the SDK is ignored; the walk-up from the working
  // folder finds the project four levels down.
  psx_test_write_file(dir.file("nosdk/game.toml"), "[game]\n");
  host_setenv("CGTEST_ROOT", dir.file("nosdk"));
  fs::create_directories(real + "/a/b/c");
  const fs::path saved = fs::current_path();
  fs::current_path(real + "/a/b/c");
  EXPECT_TRUE(host_discover_project_root());
  EXPECT_EQ(fs::weakly_canonical(g_host.project_root), fs::weakly_canonical(real));
  // The release layout: <project>/releases/1.2.0 finds <project>/src/current.
  g_host.project_root.clear();
  const std::string current = make_project("proj/src/current");
  fs::create_directories(dir.file("proj/releases/1.2.0"));
  fs::current_path(dir.file("proj/releases/1.2.0"));
  EXPECT_TRUE(host_discover_project_root());
  EXPECT_EQ(fs::weakly_canonical(g_host.project_root), fs::weakly_canonical(current));
  // The variable wins when it names a project.
  g_host.project_root.clear();
  host_setenv("CGTEST_ROOT", current);
  EXPECT_TRUE(host_discover_project_root());
  EXPECT_EQ(g_host.project_root, current);
  fs::current_path(saved);
}

TEST_F(CodegenHostRules, SourcesAndBiosBackends) {
  const std::string root = make_project();
  apply(root);
  EXPECT_EQ(host_discovery_sources_missing(&kTestCodegenConfig), 1);
  EXPECT_EQ(info.setup_required, 1);
  EXPECT_EQ(info.build_required, 1);
  psx_test_write_file(root + "/generated/GAME_dispatch.cpp", "// game\n");
  psx_test_write_file(root + "/generated/openbios_funcs_0.cpp", "// bios\n");
  psx_test_write_file(root + "/generated/openbios_dispatch.cpp", "// no backend record\n");
  EXPECT_EQ(host_discovery_sources_missing(&kTestCodegenConfig), 1);
  psx_test_write_file(root + "/generated/openbios_dispatch.cpp", "PsxBiosBackend OpenBIOS_psx_bios_backend = {\n");
  EXPECT_EQ(host_discovery_sources_missing(&kTestCodegenConfig), 0);
  apply(root);
  EXPECT_EQ(info.setup_required, 0);
  // "1" forces the wizard, "0" does not.
  host_setenv("CGTEST_FORCE", "1");
  apply(root);
  EXPECT_EQ(info.setup_required, 1);
  host_setenv("CGTEST_FORCE", "0");
  apply(root);
  EXPECT_EQ(info.setup_required, 0);
}

TEST_F(CodegenHostRules, ApplyFillsSlotsAndDiscList) {
  const std::string root = make_project();
  psx_test_write_file(root + "/game.toml",
                      "# discs = [\"commented.cue\"]\n[other]\ndiscs = [\"not-game.cue\"]\n[game]\nname = \"x\"\n"
                      "discs = [\"one.cue\", # first\n  \"/abs/two.cue\",\n  \"unended\n  ]\n\"after.cue\"\n");
  apply(root);
  ASSERT_EQ(info.disc_count, 2);
  EXPECT_STREQ(info.disc_paths[0], (root + "/one.cue").c_str());
  EXPECT_STREQ(info.disc_paths[1], "/abs/two.cue");
  EXPECT_TRUE(info.persist_setup_discs != nullptr);
  EXPECT_EQ(info.host_present, 1);
  EXPECT_TRUE(info.generate == host_prepare_generate);
  EXPECT_TRUE(info.rebuild == host_rebuild_game);
  EXPECT_EQ(info.rebuild_after_generate, 1);
  EXPECT_STREQ(info.step_label, "Generate & rebuild…");
  // No build folder on disk: root/build-release, with the rebuild branch filled.
  EXPECT_EQ(g_host.build_dir, root + "/build-release");
  EXPECT_EQ(g_host.exe_path, root + "/build-release/psxvarn");
  psx_test_write_file(root + "/game.toml", "[game]\ndiscs = [\"only.cue\"]\n");
  apply(root);
  EXPECT_EQ(info.disc_count, 0);  // one disc: no roster
  EXPECT_EQ(info.disc_paths, nullptr);
}
