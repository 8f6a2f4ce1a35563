// The package store's scan of a mods root (shipped and installed versions, broken and
// misplaced manifests, the legacy folder's migration, developer-channel stripping) and
// the state file (the exact text, a byte-exact round trip, each refusal of the reader,
// and a save that cannot be read back keeping the old file).
#include <gtest/gtest.h>

#include "tests/mods/mod_store_fixture.h"

using namespace PSXVarnV4;
using namespace mod_store_test;
namespace fs = std::filesystem;

namespace {

// Nothing was written under the root, and that counts as a normal state rather than a scan
// problem.
TEST(ModStoreScan, NoRootGivesAnEmptyCatalog) {
  ModsRoot mods;
  ModPackageManager m = mods.scanned();
  EXPECT_TRUE(m.catalog.empty());
  EXPECT_TRUE(m.scan_messages.empty());
}

TEST(ModStoreScan, EveryCaseOfTheRoots) {
  ModsRoot mods;
  // The same id and version exist in both roots. The installed copy must win, and the shipped one
  // is hidden without a message.
  mods.write_package("bundled", "both", "1.0.0", feature("f"));
  mods.write_package("installed", "both", "1.0.0", feature("f"));
  mods.write_package("bundled", "shipped", "2.0.0", feature("f"));
  // The helper returns the path that scan messages start with, which lets the checks below tie
  // each message to its package.
  const std::string broken = mods.write("installed", "broken", "1.0.0", "format_version = 1\n");
  // The folder says 1.0 and the manifest 1.0.0. The two are compared as text, so an
  // equivalent-looking version is still a mismatch.
  const std::string short_version = mods.write("installed", "a", "1.0", package_text("a", "1.0.0", feature("f")));
  // Only the letter case of the id differs, which shows that folder and manifest ids are compared
  // without folding case.
  const std::string upper = mods.write("installed", "Case", "1.0.0", package_text("case", "1.0.0", feature("f")));
  fs::create_directories(mods.root() + "/installed/empty/1.0.0");        // no manifest: skipped
  psx_test_write_file(mods.root() + "/installed/stray.txt", "not a package");  // not a folder: ignored

  ModPackageManager m = mods.scanned();
  ASSERT_EQ(m.catalog.size(), 2u);
  EXPECT_EQ(m.catalog.at("both").at("1.0.0").origin, ModPackageOrigin::installed);
  EXPECT_EQ(m.catalog.at("both").at("1.0.0").root, fs::path(mods.root() + "/installed/both/1.0.0"));
  EXPECT_EQ(m.catalog.at("shipped").at("2.0.0").origin, ModPackageOrigin::bundled);
  ASSERT_EQ(m.scan_messages.size(), 3u);
  std::sort(m.scan_messages.begin(), m.scan_messages.end());
  const std::vector<std::string> expected = {
      short_version + ": package path does not match manifest id/version",
      upper + ": package path does not match manifest id/version"};
  int broken_messages = 0;
  for (const std::string &line : m.scan_messages) {
    // The wording behind this path comes from the manifest parser, so only the prefix is checked
    // and the line is counted.
    if (line.rfind(broken + ": ", 0) == 0) {
      broken_messages++;
      continue;
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line;
  }
  // With three messages in all, exactly one for the broken manifest leaves two, and those had to
  // match the expected mismatches.
  EXPECT_EQ(broken_messages, 1);

  // Removing the installed copy brings the shipped one back at the next scan.
  std::string error;
  // Removal deletes the version's folder from disk. The catalog shows the shipped copy only after
  // the scan that follows.
  ASSERT_TRUE(m.remove_version("both", "1.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(mods.root() + "/installed/both/1.0.0"));
  ASSERT_TRUE(m.scan(&error));
  EXPECT_EQ(m.catalog.at("both").at("1.0.0").origin, ModPackageOrigin::bundled);
  // The same call is refused now, because the entry under this id and version has become the
  // bundled one.
  EXPECT_FALSE(m.remove_version("both", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
}

TEST(ModStoreScan, LegacyFolderMovesIntoInstalled) {
  ModsRoot mods;
  mods.write("packages", "moved", "1.0.0", package_text("moved", "1.0.0", feature("f")));
  // The two copies of "kept" carry different feature ids, so the catalog shows which of them
  // survived.
  mods.write("packages", "kept", "1.0.0", package_text("kept", "1.0.0", feature("legacy-copy")));
  mods.write_package("installed", "kept", "1.0.0", feature("installed-copy"));
  ModPackageManager m = mods.scanned();
  // The legacy folder disappears even though "kept" already had an installed copy. That installed
  // copy stays as it was, the legacy duplicate is dropped, and neither outcome produces a message.
  EXPECT_FALSE(fs::exists(mods.root() + "/packages"));
  EXPECT_TRUE(m.scan_messages.empty());
  ASSERT_TRUE(m.catalog.count("moved"));
  EXPECT_EQ(m.catalog.at("moved").at("1.0.0").root, fs::path(mods.root() + "/installed/moved/1.0.0"));
  EXPECT_EQ(m.catalog.at("kept").at("1.0.0").features[0].id, "installed-copy");
}

TEST(ModStoreScan, IncompleteMigrationIsOneMessage) {
  ModsRoot mods;
  mods.write("packages", "blocked", "1.0.0", package_text("blocked", "1.0.0", feature("f")));
  fs::create_directories(mods.root() + "/installed");
  // A plain file occupies the name where the package folder would have to be created, so this one
  // version cannot be moved.
  psx_test_write_file(mods.root() + "/installed/blocked", "a file where the package folder goes");
  ModPackageManager m = mods.scanned();
  // The failure is reported once for the whole legacy folder with a count, and the plain file in
  // the installed root adds no message of its own.
  ASSERT_EQ(m.scan_messages.size(), 1u);
  EXPECT_EQ(m.scan_messages[0], mods.root() + "/packages: could not migrate 1 package version(s) to " + mods.root() +
                                    "/installed; the old catalog was left in place");
  // A failed move must leave the source manifest in place, or the package would be lost from both
  // folders.
  EXPECT_TRUE(fs::exists(mods.root() + "/packages/blocked/1.0.0/manifest.toml"));
}

TEST(ModStoreScan, DeveloperFeaturesAreStrippedWhenUnavailable) {
  ModsRoot mods;
  const std::string dev = "channel = \"developer\"\n";
  mods.write_package("installed", "mixed", "1.0.0",
                     feature("dev", dev) + feature("user") +
                         "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n");
  mods.write_package("installed", "devonly", "1.0.0", feature("dev", dev));
  // The manager is set up by hand here because the developer flag has to be set before the scan
  // that applies it.
  ModPackageManager m;
  m.set_root(mods.root());
  m.developer_channel_available = false;
  ASSERT_TRUE(m.scan(nullptr));
  // A package left without features after stripping drops out of the catalog altogether.
  EXPECT_FALSE(m.catalog.count("devonly"));
  const ModPackage &mixed = m.catalog.at("mixed").at("1.0.0");
  ASSERT_EQ(mixed.features.size(), 1u);
  EXPECT_EQ(mixed.features[0].id, "user");
  // The option belonged to the stripped feature and must go with it, otherwise it would refer to a
  // feature the package no longer has.
  EXPECT_TRUE(mixed.options.empty());
  EXPECT_TRUE(m.scan_messages.empty());

  m.developer_channel_available = true;
  // Stripping changes only the catalog in memory. Scanning again reads the untouched manifests, so
  // both the feature and the developer-only package return.
  ASSERT_TRUE(m.scan(nullptr));
  EXPECT_EQ(m.catalog.at("mixed").at("1.0.0").features.size(), 2u);
  EXPECT_TRUE(m.catalog.count("devonly"));
}

// ---- state.toml

std::string state_path(const ModsRoot &mods) { return mods.root() + "/state.toml"; }

TEST(ModState, ExactTextAndByteExactRoundTrip) {
  ModsRoot mods;
  mods.write_package("installed", "feat", "1.0.0", feature("f", "default_enabled = true\n") + feature("g"));
  ModPackageManager m = mods.scanned();
  std::string error;
  ASSERT_TRUE(m.save_state(&error)) << error;
  // Manifest defaults are not state: "f" is on by default, yet with no recorded selection only the
  // header is written.
  EXPECT_EQ(psx_test_read_text(state_path(mods)), "format_version = 2\n");

  m.source_bindings["donor"] = "/discs/my \"disc\"\\.bin";
  ModSelection &legacy = m.selections["gone"];  // not installed: written as a legacy package
  legacy.enabled = true;
  legacy.version = "1.2.0";
  legacy.values["plain"] = "7";
  // The literal is split after \x01 because a hex escape swallows every hex digit that follows,
  // and the "be" of "bell" would join it. The dot in the key forces quotes, since a bare dotted
  // key in TOML means nested tables.
  legacy.values["dotted.key"] = "line\nbreak\ttab\x01" "bell\x7f";
  ModFeatureSelection &g = m.selections["feat"].features["g"];
  // The stored true must be ignored while the choice is not explicit, so the file gets "enabled =
  // false" from the manifest default.
  g.explicitly_set = false;  // the manifest default (off) is what is written
  g.enabled = true;
  g.resources["disc"] = "/home/u/caf\xc3\xa9.bin";
  ModFeatureSelection &f = m.selections["feat"].features["f"];
  f.explicitly_set = true;
  f.enabled = false;
  f.values["mode"] = "fast";
  ASSERT_TRUE(m.save_state(&error)) << error;
  const std::string first = psx_test_read_text(state_path(mods));
  EXPECT_EQ(first,
            "format_version = 2\n\n[sources]\n\"donor\" = \"/discs/my \\\"disc\\\"\\\\.bin\"\n\n"
            "[[package]]\nid = \"feat\"\n\n"
            "[[package]]\nid = \"gone\"\nversion = \"1.2.0\"\nenabled = true\n[package.values]\n"
            "\"dotted.key\" = \"line\\nbreak\ttab\\u0001bell\\u007F\"\nplain = \"7\"\n\n"
            "[[feature]]\npackage_id = \"feat\"\nid = \"f\"\nenabled = false\n[feature.values]\nmode = \"fast\"\n\n"
            "[[feature]]\npackage_id = \"feat\"\nid = \"g\"\nenabled = false\n[feature.resources]\n"
            "disc = \"/home/u/caf\xc3\xa9.bin\"\n");

  ModPackageManager again = mods.scanned();
  ASSERT_TRUE(again.load_state(&error)) << error;
  EXPECT_EQ(again.selections.at("gone").values.at("dotted.key"), legacy.values.at("dotted.key"));
  // Saving wrote an enabled line for "g", so reading it back makes the choice explicit. Its value
  // is the same false, which is why the second save still gives identical text.
  EXPECT_TRUE(again.selections.at("feat").features.at("g").explicitly_set);
  EXPECT_EQ(again.source_bindings.at("donor"), m.source_bindings.at("donor"));
  ASSERT_TRUE(again.save_state(&error)) << error;
  EXPECT_EQ(psx_test_read_text(state_path(mods)), first);
}

TEST(ModState, NoFileLoadsNothingAndVersionOneIgnoresFeatures) {
  ModsRoot mods;
  ModPackageManager m = mods.scanned();
  // This entry exists only in memory. Loading replaces the selections instead of merging into
  // them, and a missing file counts as a successful load of nothing.
  m.selections["x"].enabled = true;
  ASSERT_TRUE(m.load_state(nullptr));
  EXPECT_TRUE(m.selections.empty());
  fs::create_directories(mods.root());
  psx_test_write_file(state_path(mods),
                      "format_version = 1\n[sources]\nsrc = \"/p\"\n[[package]]\nid = \"a\"\nenabled = true\n"
                      "[[package]]\nid = \"a\"\nversion = \"2.0.0\"\n[[feature]]\npackage_id = \"b\"\nid = \"f\"\n"
                      "enabled = true\n");
  ASSERT_TRUE(m.load_state(nullptr));
  ASSERT_EQ(m.selections.size(), 1u);  // the later "a" wins; [[feature]] of format 1 ignored
  // The second "a" has no enabled line and replaces the first entry whole, so the earlier true
  // does not carry over.
  EXPECT_FALSE(m.selections.at("a").enabled);
  EXPECT_EQ(m.selections.at("a").version, "2.0.0");
  EXPECT_EQ(m.source_bindings.at("src"), fs::path("/p"));
}

TEST(ModState, EachRefusalOfTheReader) {
  struct Case {
    std::string text;
    std::string message;  // empty: any message behind the path (the TOML library's own)
  };
  // Both prefixes are left open for the cases to finish. The feature prefix lacks its enabled
  // line, so used alone it tests that the line is required.
  const std::string pkg = "format_version = 2\n[[package]]\n";
  const std::string feat = "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n";
  const std::vector<Case> cases = {
      {"format_version = 3\n", "unsupported state format_version"},
      {"format_version = 0\n", "unsupported state format_version"},
      {"format_version = \"2\"\n", ""},
      {"[[package]]\nid = \"a\"\n", ""},
      {"format_version = 2\n[sources]\nBad = \"/p\"\n", "invalid shared source binding"},
      {"format_version = 2\n[sources]\nsrc = 1\n", "invalid shared source binding"},
      {pkg + "id = \"Upper\"\n", "invalid state package id"},
      {pkg + "id = \".dot\"\n", "invalid state package id"},
      {pkg + "id = \"dot.\"\n", "invalid state package id"},
      {pkg + "id = \"a\"\n[package.values]\nx = 1.5\n", "state option values must be scalar"},
      {pkg + "id = \"a\"\n[package.values]\nx = [1]\n", "state option values must be scalar"},
      {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"F\"\nenabled = true\n", "invalid state feature identity"},
      {feat, ""},
      {feat + "enabled = true\n[feature.values]\nx = 1979-05-27\n", "state feature option values must be scalar"},
      {feat + "enabled = true\n[feature.resources]\n\"A\" = \"/p\"\n", "invalid state feature resource id"},
      {feat + "enabled = true\n[feature.resources]\nr = 5\n", "state feature resource paths must be strings"},
      {"format_version = 2\nname = \"caf\xe9\"\n", ""},
  };
  ModsRoot mods;
  fs::create_directories(mods.root());
  for (const Case &c : cases) {
    psx_test_write_file(state_path(mods), c.text);
    // A new manager for each case keeps one refusal from affecting the next.
    ModPackageManager m = mods.scanned();
    std::string error;
    EXPECT_FALSE(m.load_state(&error)) << c.text;
    // The message must be the path, a colon and a space, then at least one more character, hence
    // the 2 added to the path's length.
    if (c.message.empty())
      EXPECT_GT(error.size(), state_path(mods).size() + 2) << c.text;
    else
      EXPECT_EQ(error, state_path(mods) + ": " + c.message) << c.text;
  }
  // Accepted scalars: booleans and integers become text; a feature creates its package.
  psx_test_write_file(state_path(mods), pkg + "id = \"a\"\n[package.values]\nb = true\ni = 7\ns = \"x\"\n" +
                                            "[[feature]]\npackage_id = \"z\"\nid = \"f\"\nenabled = true\n");
  ModPackageManager m = mods.scanned();
  ASSERT_TRUE(m.load_state(nullptr));
  EXPECT_EQ(m.selections.at("a").values, (std::map<std::string, std::string>{{"b", "true"}, {"i", "7"}, {"s", "x"}}));
  // The package "z" exists only because a feature names it. Enabling the feature does not enable
  // the package, as the two flags are separate.
  EXPECT_FALSE(m.selections.at("z").enabled);
  EXPECT_TRUE(m.selections.at("z").features.at("f").explicitly_set);
}

TEST(ModState, UnreadableValueKeepsTheOldFile) {
  ModsRoot mods;
  ModPackageManager m = mods.scanned();
  m.selections["a"].values["x"] = "ok";
  ASSERT_TRUE(m.save_state(nullptr));
  const std::string old = psx_test_read_text(state_path(mods));
  m.selections["a"].values["x"] = "caf\xe9";  // Latin-1, not UTF-8
  std::string error;
  // The save has to fail before the old file is replaced, so the text on disk is compared after
  // each failure.
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error.rfind("cannot save state: ", 0), 0u) << error;
  EXPECT_EQ(psx_test_read_text(state_path(mods)), old);
  // This value is plain ASCII, so the refusal here comes from the length and not from the
  // encoding.
  m.selections["a"].values["x"] = std::string(5000, 'v');  // a line the reader would refuse
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(psx_test_read_text(state_path(mods)), old);
  // The bad value is still in memory after the failed save. Loading discards it and brings back
  // the last value that was saved.
  ASSERT_TRUE(m.load_state(nullptr));
  EXPECT_EQ(m.selections.at("a").values.at("x"), "ok");
}

}  // namespace
