// The mod runtime's initialisation, commit and install on a mods folder of the test's
// own packages and the sample disc: texture-pack default folders, a state file it cannot
// read, the disc measured once per image, a cancel before anything is measured, stock
// overlay checksums against the sample disc (its BIN and its CHD), the LBA indexes, a refused install keeping
// the previous plan, state.toml rewritten only when the selection changed, the
// save-state content scope, resident packs cached by the committed plan, and the in-game
// menu's selection changes checked by the manager and saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "runtime/disc/resident_pack.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/support/sha256.h"
#include "runtime/support/psx_switch.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/sample_session.h"

namespace fs = std::filesystem;
using namespace PSXVarnV4;

namespace {

// package() writes this id as the default target and init() starts the runtime with it, so a
// package matches the running game unless a test passes another target.
constexpr const char *kGame = "PLCT_000.01";

// An empty callback is enough: the texture tests need the plugin id to be registered, not any work
// done on activation.
void textures_on() {}
// The initialiser registers the plugin during static initialisation, before gtest runs a test. The
// result is kept so that the first test can assert that the registration succeeded.
const int g_textures = psx_mod_register_activation_plugin("psx.hd-textures", textures_on);

std::string sha(const std::string &bytes) { return fingerprint_text(bytes); }

// Binary mode keeps line endings as they are, so callers can compare whole files byte for byte. A
// file that cannot be opened reads as an empty string.
std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample disc's stock bytes: raw positions in its BIN, or user-data positions.
std::string disc_bytes(uint64_t offset, uint64_t length, bool user) {
  // Every call opens the BIN afresh and seeks for each byte, because user data is not contiguous
  // in it: user byte 2047 sits at raw 2071, but user byte 2048 at raw 2376.
  std::ifstream in(psx_test_sample_disc("bin"), std::ios::binary);
  std::string out;
  for (uint64_t at = offset; at < offset + length; at++) {
    // A raw sector has 2352 bytes and its 2048 user bytes start after 24 bytes of header. User
    // position 4000 is sector 1, byte 1952, hence raw 2352 + 24 + 1952 = 4328.
    in.seekg((std::streamoff)(user ? at / 2048 * 2352 + 24 + at % 2048 : at));
    // Past the end of the image get() returns EOF, which would be stored as a 0xFF byte, so the
    // range must lie inside the BIN.
    out += (char)in.get();
  }
  return out;
}

// Hashes the whole BIN independently of the runtime, which gives the tests a value to hold against
// the digest the runtime measures and a disc_sha256 to pin packages to.
std::string disc_sha() { return sha(disc_bytes(0, fs::file_size(psx_test_sample_disc("bin")), false)); }

// A package for the sample game with one feature "f" and these tables, its files beside.
struct Mods {
  mod_store_test::ModsRoot root;
  // `top`: manifest keys before the target, which `target` gives.
  void package(const std::string &id, const std::string &tables, const std::string &top = "",
               const std::string &target = std::string("game_id = \"") + kGame + "\"\n") const {
    // The order matters in TOML: keys after a table header belong to that table. So `top` has to
    // come before [[target]], and `target` directly below it, ahead of the feature table.
    root.write("installed", id, "1.0.0",
               "format_version = 7\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" + top +
                   "[[target]]\n" + target + mod_store_test::feature("f") + tables);
  }
  // The folder is the 1.0.0 one that package() writes its manifest to, so the name given here is
  // what an overlay's `file` key refers to.
  void file(const std::string &id, const std::string &name, const std::string &bytes) const {
    psx_test_write_file(root.root() + "/installed/" + id + "/1.0.0/" + name, bytes);
  }
  // Replaces the whole state.toml. `extra` goes before the first [[package]] so that keys or
  // comments in it stay at the top level.
  void enable(const std::vector<std::string> &ids, const std::string &extra = "") const {
    std::string t = "format_version = 2\n" + extra;
    for (const std::string &id : ids)
      t += "[[package]]\nid = \"" + id + "\"\n[[feature]]\npackage_id = \"" + id + "\"\nid = \"f\"\nenabled = true\n";
    psx_test_write_file(root.root() + "/state.toml", t);
  }
  // Packages and state.toml have to be written before this call, because initialisation already
  // reads them: a state file it cannot read makes it return false.
  bool init(std::string *error = nullptr, const std::string &game = kGame) const {
    return mod_runtime_initialize(root.root(), game, 0x80010000, psx_test_sample_exe(), error);
  }
  // One enabled package without content, "ram", and the runtime on it.
  bool init_with_one_package() const {
    package("ram", "");
    enable({"ram"});
    return init();
  }
  // The runtime state is shared by the whole process, so it is pointed at an empty root for the
  // next test. The destructor body runs before `root` is destroyed, so the runtime lets go of the
  // folder first.
  ~Mods() { mod_runtime_initialize({}, "", 0, "", nullptr); }
};

// The sha256 is computed from `payload`, not from a file, so the same bytes must be passed to
// file(). An empty `expected` leaves the expected_sha256 key out, and the stock range then has no
// checksum to be held against.
std::string overlay(const std::string &target, uint64_t offset, const std::string &file, const std::string &payload,
                    const std::string &expected) {
  return "[[overlay]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) +
         "\nfile = \"" + file + "\"\nsha256 = \"" + sha(payload) + "\"\n" +
         (expected.empty() ? "" : "expected_sha256 = \"" + expected + "\"\n");
}

// Three packages share the plugin and resource id and differ in one respect each: "hd" has a
// folder resource and any game, "hd-file" a file resource, "hd-other" the fixture's own target.
// Only the first may receive the default folder.
TEST(ModRuntime, TexturePackagesGetTheirDefaultFolder) {
  ASSERT_EQ(g_textures, 1);
  Mods m;
  // The text stops after `format = ` so that each package can finish it with its own resource
  // format.
  const std::string pack = "[[plugin]]\nfeature = \"f\"\nid = \"psx.hd-textures\"\n[[resource]]\nfeature = \"f\"\n"
                           "id = \"pack\"\nlabel = \"Pack\"\nformat = ";
  m.package("hd", pack + "\"folder\"\n", "", "game_id = \"*\"\n");
  m.package("hd-file", pack + "\"file\"\n", "", "game_id = \"*\"\n");
  m.root.write("installed", "hd-other", "1.0.0",
               mod_store_test::package_text("hd-other", "1.0.0", mod_store_test::feature("f") + pack + "\"folder\"\n"));
  // The id holds a space, a dot and brackets on purpose. Each becomes an underscore in the folder
  // name, so "PLCT 000.01[x]" gives "PLCT_000_01_x_".
  ASSERT_TRUE(m.init(nullptr, "PLCT 000.01[x]"));
  const fs::path folder = fs::path(m.root.root()) / "texture-packs" / "PLCT_000_01_x_";
  const fs::path given = mod_runtime_store().feature_resource_path("hd", "f", "pack");
  ASSERT_FALSE(given.empty());
  // Both sides are made absolute so that the comparison does not depend on whether the store
  // returns a relative path.
  EXPECT_EQ(fs::absolute(given), fs::absolute(folder));
  // No commit has run at this point: initialisation alone has created both subfolders.
  EXPECT_TRUE(fs::is_directory(folder / "replacements"));
  EXPECT_TRUE(fs::is_directory(folder / "dumps"));
  EXPECT_TRUE(mod_runtime_store().feature_resource_path("hd-file", "f", "pack").empty()) << "a file is no pack folder";
  EXPECT_TRUE(mod_runtime_store().feature_resource_path("hd-other", "f", "pack").empty()) << "another game's";
  EXPECT_EQ(mod_runtime_root(), fs::path(m.root.root()));
}

TEST(ModRuntime, AStateFileItCannotReadLeavesTheGameWithoutMods) {
  Mods m;
  m.package("ram", "");
  // Version 3 is the unreadable part, as enable() writes version 2. The comment line is there to
  // show that the user's text survives.
  const std::string broken = "format_version = 3\n# the user's own\n";
  psx_test_write_file(m.root.root() + "/state.toml", broken);
  std::string error;
  EXPECT_FALSE(m.init(&error));
  EXPECT_NE(error.find("unsupported state format_version"), std::string::npos) << error;
  EXPECT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << "nothing to commit";
  EXPECT_TRUE(mod_runtime_fingerprint().empty());
  // The scope starts non-empty, so finding it empty afterwards proves that the call cleared it.
  std::string scope = "x";
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_TRUE(scope.empty()) << "states are the unmodded game's";
  EXPECT_EQ(read_text(m.root.root() + "/state.toml"), broken) << "nothing rewritten or deleted";
}

TEST(ModRuntime, ALocalCommitMeasuresTheImageOnce) {
  Mods m;
  ASSERT_TRUE(m.init_with_one_package());
  // The counter keeps counting across tests in one process, so the expectations below are
  // differences from this starting value.
  const uint64_t before = psx_test_mod_counter("startup.disc_hash");
  std::string error, scope;
  // Before a commit there is no plan to derive a scope from, and the call fails with its own
  // message instead of returning an empty scope.
  EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(error, "Save-state content plan has not been committed");
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
  // The second local commit of the same path reuses the first digest, so two commits add one
  // measurement.
  EXPECT_EQ(psx_test_mod_counter("startup.disc_hash"), before + 1);
  EXPECT_EQ(mod_runtime_fingerprint().size(), 64u);
  EXPECT_EQ(mod_runtime_state().disc_sha256, disc_sha());
  // Online commits measure every time; the installer refuses one that does not
  // reproduce the session's pinned plan.
  mod_runtime_set_session_plan_fp(std::string(64, 'f'));
  // The false last argument makes this an online commit. The pin of 64 f's does not match the
  // resolved plan, so it is refused, yet the disc is measured first: the counter reaches before +
  // 2.
  EXPECT_FALSE(mod_runtime_commit(psx_test_sample_disc(), &error, false));
  EXPECT_EQ(error.rfind("this machine resolves the session's mods differently from the host", 0), 0u) << error;
  // The pin must be cleared, or the next commit would be refused for the same mismatch.
  mod_runtime_set_session_plan_fp("");
  EXPECT_EQ(psx_test_mod_counter("startup.disc_hash"), before + 2);
  EXPECT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, false)) << error;
  EXPECT_EQ(psx_test_mod_counter("startup.disc_hash"), before + 3);
  // No disc: nothing measured, an empty digest.
  ASSERT_TRUE(mod_runtime_commit("", &error, true)) << error;
  EXPECT_EQ(psx_test_mod_counter("startup.disc_hash"), before + 3);
  EXPECT_TRUE(mod_runtime_state().disc_sha256.empty());
  // A package that shares states with the unmodded game: no scope.
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error)) << error;
  EXPECT_TRUE(scope.empty());
}

TEST(ModRuntime, ACancelStopsTheCommitBeforeAnythingIsMeasured) {
  Mods m;
  ASSERT_TRUE(m.init_with_one_package());
  const uint64_t before = psx_test_mod_counter("startup.disc_hash");
  std::vector<std::string> seen;
  std::string error;
  // Returning false from the progress callback asks for the cancel. `seen` then holds exactly one
  // text, so no later step was reported after the refusal to go on.
  EXPECT_FALSE(mod_runtime_prepare_for_launcher(psx_test_sample_disc(), &error, [&](float, const std::string &text) {
    seen.push_back(text);
    return false;
  }));
  EXPECT_EQ(error, "Preparation canceled.");
  EXPECT_EQ(seen, std::vector<std::string>{"Checking selected content"});
  EXPECT_EQ(psx_test_mod_counter("startup.disc_hash"), before);
  EXPECT_FALSE(mod_runtime_state().plan_committed);
}

TEST(ModRuntime, StockOverlaysAreCheckedAndIndexedByLba) {
  Mods m;
  // The sizes decide the indexes below. 5000 user bytes from 4000 end at 8999, which touches
  // sectors 1 to 4; the 16 raw bytes at 5 * 2352 + 24 stay inside sector 5.
  const std::string big(5000, 'M'), small = "psxvarn test mod";
  const std::string user_stock = sha(disc_bytes(4000, big.size(), true));
  const std::string raw_stock = sha(disc_bytes(5 * 2352 + 24, small.size(), false));
  // The overlay without a stock checksum lies past the disc's end: it is never read.
  const std::string for_disc = std::string("game_id = \"") + kGame + "\"\ndisc_sha256 = \"" + disc_sha() + "\"\n";
  // Offset 2352000000 is 1000000 * 2352, so that overlay lands on LBA 1000000. The patches at 2351
  // and 2352 are neighbouring bytes on either side of a sector boundary, the last of LBA 0 and the
  // first of LBA 1.
  m.package("disc", overlay("disc_user", 4000, "big.bin", big, user_stock) +
                        overlay("disc_raw", 5 * 2352 + 24, "small.bin", small, raw_stock) +
                        overlay("disc_raw", 2352000000, "free.bin", small, "") +
                        "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 2351\nexpected = \"00\"\n"
                        "replace = \"01\"\n"
                        "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 2352\nexpected = \"00\"\n"
                        "replace = \"01\"\n",
            "", for_disc);
  m.file("disc", "big.bin", big);
  m.file("disc", "small.bin", small);
  m.file("disc", "free.bin", small);
  // The stock checksum is of unrelated text and cannot match. Its range, user bytes 20000 to
  // 24999, is clear of the other package's overlays, which leaves the checksum as the reason for
  // the refusal.
  m.package("bad", overlay("disc_user", 20000, "big.bin", big, sha("something else")), "", for_disc);
  m.file("bad", "big.bin", big);
  // "bad" is installed but left off, so the first commits succeed without it.
  m.enable({"disc"});
  ASSERT_TRUE(m.init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
  // A reference to the live state, not a copy: the checks after each later commit see the new
  // values through it.
  const RuntimeMods &s = mod_runtime_state();
  ASSERT_EQ(s.plan.overlays.size(), 3u);
  // Each index maps an LBA to positions in the plan's list. Overlay positions run through user and
  // raw overlays together in manifest order, which is why the raw index begins at 1 and not at 0.
  EXPECT_EQ(s.user_overlay_index, (ModLbaIndex{{1, {0}}, {2, {0}}, {3, {0}}, {4, {0}}}));
  EXPECT_EQ(s.raw_overlay_index, (ModLbaIndex{{5, {1}}, {1000000, {2}}}));
  EXPECT_EQ(s.raw_write_index, (ModLbaIndex{{0, {0}}, {1, {1}}}));
  EXPECT_TRUE(s.user_write_index.empty());
  // A commit fixes the plan but does not mark it as applied.
  EXPECT_FALSE(s.plan_applied);
  const std::string committed = mod_runtime_fingerprint();
  // The same disc as a CHD: its digest is over the decoded raw sectors, and the stock
  // bytes come through the disc reader.
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc("chd"), &error, true)) << error;
  EXPECT_EQ(s.disc_sha256, disc_sha());
  // The fingerprint depends on the content and not on the container, so BIN and CHD give the same
  // plan.
  EXPECT_EQ(mod_runtime_fingerprint(), committed);
  EXPECT_EQ(s.user_overlay_index.size(), 4u);

  // A stock range that does not match: refused, the previous plan and indexes stay.
  std::string error2;
  // This changes the store's selection only; the committed plan stays as it is until a commit
  // succeeds.
  ASSERT_TRUE(mod_runtime_store().set_feature_enabled("bad", "f", true, &error2)) << error2;
  EXPECT_FALSE(mod_runtime_commit(psx_test_sample_disc(), &error, true));
  EXPECT_EQ(error, "bad/f: stock overlay range checksum failed");
  EXPECT_EQ(s.last_error, error);
  EXPECT_EQ(mod_runtime_fingerprint(), committed);
  EXPECT_EQ(s.raw_write_index, (ModLbaIndex{{0, {0}}, {1, {1}}}));
  // Three overlays from "disc" and one from "bad" make four. The preview moves on to the refused
  // selection while the fingerprint and the write index still belong to the last good commit.
  EXPECT_EQ(s.preview_plan.overlays.size(), 4u) << "the refused resolution is the preview";
}

TEST(ModRuntime, TheStateFileIsRewrittenOnlyForAChangedSelection) {
  Mods m;
  m.package("ram", "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\ndefault = 1\n"
                   "min = 0\nmax = 9\n");
  // The comment in `extra` is a marker: a file generated from the selection would not contain it,
  // so its presence shows whether the runtime rewrote the file.
  m.enable({"ram"}, "# the user's own\n");
  const std::string state = m.root.root() + "/state.toml";
  const std::string written = read_text(state);
  ASSERT_TRUE(m.init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
  // Committing the selection just as it was loaded leaves the file byte for byte alone.
  EXPECT_EQ(read_text(state), written);
  ASSERT_TRUE(mod_runtime_store().set_feature_option("ram", "f", "n", "4", &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
  EXPECT_EQ(read_text(state).find("# the user's own"), std::string::npos) << "rewritten";
  EXPECT_NE(read_text(state).find("4"), std::string::npos);
}

TEST(ModRuntime, IsolatedPackagesScopeSaveStatesByTheFingerprint) {
  Mods m;
  // save_compatibility is a top-level manifest key, so it is passed as `top`. Without it, as with
  // "ram" above, the scope comes out empty.
  m.package("iso", "", "save_compatibility = \"isolated\"\n");
  m.enable({"iso"});
  ASSERT_TRUE(m.init());
  std::string error, scope;
  ASSERT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
  ASSERT_TRUE(mod_runtime_savestate_scope(scope, &error)) << error;
  EXPECT_EQ(scope, mod_runtime_fingerprint());
  EXPECT_EQ(scope.size(), 64u);
}

// The resident packs the mod runtime's hooks serve are cached under the committed plan's
// fingerprint: another plan builds its own, the same plan finds its pack again.
TEST(ModRuntime, ResidentPacksAreCachedByTheCommittedPlan) {
  Mods m;
  // Neither package has content, so what separates the plans below is only which features are
  // enabled.
  m.package("one", "");
  m.package("two", "");
  m.enable({"one"});
  ASSERT_TRUE(m.init());
  TempDir cache;
  // Declared after `cache`, so it is destroyed first and the switch does not outlast the folder it
  // names.
  ScopedSwitch cache_folder(PSX_SW_RESIDENT_CACHE, cache.path().c_str());
  // Static for two reasons: the resolver lambda can use it without a capture, and the pointer it
  // returns stays valid after the call.
  static std::string disc;
  disc = psx_test_sample_disc();
  mod_runtime_set_mounted_disc_resolver([] { return disc.c_str(); });
  mod_runtime_install();
  const PSXResidentFileSpec files[] = {{"DATA/TEX.BIN", 0, nullptr}};
  PSXResidentSpec spec = {};
  spec.struct_size = sizeof spec;
  spec.title = "Pellacort";
  spec.format = "mods-test";
  spec.files = files;
  spec.file_count = 1;
  // The pack's cache file and state after preparing it under the plan committed now.
  auto prepare = [&]() -> std::pair<std::string, std::string> {
    std::string error;
    EXPECT_TRUE(mod_runtime_commit(psx_test_sample_disc(), &error, true)) << error;
    EXPECT_NE(psx_resident_prepare(&spec), nullptr);
    std::vector<char> buf(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buf.data(), (int)buf.size()), 1);
    const std::string all(buf.data());
    std::smatch path, state;
    // The pattern relies on the keys standing in the order format, state, error, path. Group 1 is
    // the state and group 2 the path, so the return statement swaps them.
    EXPECT_TRUE(std::regex_search(all, path, std::regex("\"format\":\"mods-test\",\"state\":\"([^\"]*)\",\"error\":"
                                                        "\"[^\"]*\",\"path\":\"([^\"]*)\"")))
        << all;
    return {path[2].str(), path[1].str()};
  };
  const auto first = prepare();
  EXPECT_EQ(first.second, "prepared");
  // rfind with position 0 matches only at the start, so this checks that the pack lies under the
  // temporary cache folder.
  EXPECT_EQ(first.first.rfind(cache.path(), 0), 0u) << first.first;
  std::string error;
  ASSERT_TRUE(mod_runtime_store().set_feature_enabled("two", "f", true, &error)) << error;
  const auto second = prepare();
  EXPECT_EQ(second.second, "prepared");
  EXPECT_NE(second.first, first.first) << "another plan, another pack";
  ASSERT_TRUE(mod_runtime_store().set_feature_enabled("two", "f", false, &error)) << error;
  // Switching "two" off brings back the first selection and with it the first fingerprint. The
  // state is now "verified" instead of "prepared": the existing file was accepted and not built
  // again.
  const auto third = prepare();
  EXPECT_EQ(third.first, first.first);
  EXPECT_EQ(third.second, "verified") << "the first plan's pack, found again";
  // Hooks and resolver are global, so both are taken out before the next test can reach them.
  psx_resident_set_hooks(nullptr);
  mod_runtime_set_mounted_disc_resolver(nullptr);
}

}  // namespace

TEST(ModRuntime, TheMenusSelectionChangesAreCheckedAndSaved) {
  Mods m;
  m.package("speedy", "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\n"
                      "max = 9\ndefault = 1\n");
  // A package without features: its implicit feature stands for the package.
  m.root.write("installed", "plain", "1.0.0",
               "format_version = 7\nid = \"plain\"\nversion = \"1.0.0\"\nname = \"plain\"\n[[target]]\ngame_id = \"" +
                   std::string(kGame) + "\"\n");
  m.enable({"speedy"});
  ASSERT_TRUE(m.init());
  RuntimeMods &s = mod_runtime_state();
  EXPECT_EQ(psx_mod_feature_set_option("speedy", "f", "n", "7"), 1);
  EXPECT_EQ(s.manager.feature_option_value("speedy", "f", "n"), "7");
  // 12 is above the option's max of 9, so the call returns 0 and the earlier 7 stays.
  EXPECT_EQ(psx_mod_feature_set_option("speedy", "f", "n", "12"), 0);
  EXPECT_FALSE(s.last_error.empty()) << "the manager's refusal is the last error";
  EXPECT_EQ(s.manager.feature_option_value("speedy", "f", "n"), "7");
  EXPECT_EQ(psx_mod_feature_enable("speedy", "f", 0), 1);
  // A successful edit also clears the error that the refused one left behind.
  EXPECT_TRUE(s.last_error.empty());
  const ModFeature *legacy = s.manager.selected_feature("plain", "legacy");
  ASSERT_NE(legacy, nullptr);
  ASSERT_TRUE(legacy->legacy);
  // The implicit feature has no switch of its own: enabling it sets the `enabled` flag on the
  // package's selection.
  EXPECT_EQ(psx_mod_feature_enable("plain", "legacy", 1), 1);
  EXPECT_TRUE(s.manager.selections.at("plain").enabled) << "the package itself is enabled";
  // A null package id is answered with 0, like any other refused edit.
  EXPECT_EQ(psx_mod_feature_enable(nullptr, "f", 1), 0);
  ASSERT_EQ(psx_mod_save_selection(), 1);
  std::ifstream in(m.root.root() + "/state.toml");
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(saved.find("id = \"plain\""), std::string::npos) << saved;
  // "speedy" was switched off above, but its option value is still saved. It is written as a
  // quoted string although the option is an integer.
  EXPECT_NE(saved.find("n = \"7\""), std::string::npos) << saved;
}
