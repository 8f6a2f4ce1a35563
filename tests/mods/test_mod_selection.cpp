// Selection editing on scanned packages: the requirement closure and the cascade inside
// one package, ordered-integer refusals, the cross-package requirement chain
// alpha -> beta -> gamma in the effective selections, each edit's refusal text, and the
// guards of removing an installed version.
#include <gtest/gtest.h>

#include <functional>

#include "tests/mods/mod_store_fixture.h"

using namespace PSXVarnV4;
using namespace mod_store_test;
namespace fs = std::filesystem;

namespace {

// Both [[option.choice]] tables attach to the [[option]] above them, so this text has to stay in
// one piece. The default is "slow", which lets a test see when a requirement forces "fast".
std::string choice_mode(const std::string &owner) {
  return "[[option]]\nfeature = \"" + owner +
         "\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"slow\"\n"
         "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n";
}
// The label differs from the id ("lo" becomes "lo label"), so a refusal text shows which of the
// two it quotes. Values run from 0 to 100.
std::string integer(const std::string &owner, const std::string &id, int def) {
  return "[[option]]\nfeature = \"" + owner + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         " label\"\ntype = \"integer\"\nmin = 0\nmax = 100\ndefault = " + std::to_string(def) + "\n";
}
// A format 1 manifest without a [[feature]]: its option names no owner, and the manager offers the
// package as one implicit feature called "legacy".
const std::string kLegacy =
    "format_version = 1\nid = \"old\"\nversion = \"1.0.0\"\nname = \"Old\"\n[[target]]\ngame_id = \"pellacort\"\n"
    "[[option]]\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\n";

// gtest builds a new fixture for each test, so edits to the store or the folder do not carry over.
// `mods` is declared before `m`, so the folder outlives the manager that scanned it.
class ModSelectionEdit : public ::testing::Test {
 protected:
  ModsRoot mods;
  ModPackageManager m;
  void SetUp() override {
    // pkg: a needs b, b needs c with mode = fast; d needs a; lo/hi ordered on f.
    mods.write_package("installed", "pkg", "1.0.0",
                       feature("a") + feature("b") + feature("c") + feature("d") + feature("f") + choice_mode("c") +
                           integer("f", "lo", 1) + integer("f", "hi", 5) + requires_feature("a", "b") +
                           requires_feature("b", "c", "mode", "fast") + requires_feature("d", "a") +
                           "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = "
                           "\"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n");
    // x and y require each other, a cycle the closure has to come to an end on.
    mods.write_package("installed", "pair", "1.0.0",
                       feature("x") + feature("y") + requires_feature("x", "y") + requires_feature("y", "x"));
    // kLegacy is a whole manifest with its own format version, so it is written as it stands.
    mods.write("installed", "old", "1.0.0", kLegacy);
    mods.write_package("installed", "ver", "1.2.0", feature("v"));
    // The scan comes last because it reads what is on disk at that moment; a package written later
    // would be absent from the catalog.
    m = mods.scanned();
  }
};

TEST_F(ModSelectionEdit, ClosureSwitchesRequiredFeaturesOn) {
  std::string error;
  // The user's own "slow" is set first, to show that the closure overrules even an explicit value
  // when a requirement demands another.
  ASSERT_TRUE(m.set_feature_option("pkg", "c", "mode", "slow", &error)) << error;
  // One call walks d to a, a to b and b to c, and the last step also sets c's mode to "fast".
  ASSERT_TRUE(m.set_feature_enabled("pkg", "d", true, &error)) << error;
  for (const char *f : {"a", "b", "c", "d"}) EXPECT_TRUE(m.feature_enabled("pkg", f)) << f;
  EXPECT_EQ(m.feature_option_value("pkg", "c", "mode"), "fast");
  EXPECT_TRUE(m.selections.at("pkg").features.at("c").explicitly_set);

  // Switching x on brings y with it, and y's requirement on x, which is already on, ends the walk.
  ASSERT_TRUE(m.set_feature_enabled("pair", "x", true, &error)) << error;
  EXPECT_TRUE(m.feature_enabled("pair", "y"));
}

TEST_F(ModSelectionEdit, CascadeSwitchesDependantsOff) {
  std::string error;
  ASSERT_TRUE(m.set_feature_enabled("pkg", "d", true, &error)) << error;
  // The cascade runs the other way round: without c, b cannot stay on, so a and then d fall as
  // well.
  ASSERT_TRUE(m.set_feature_enabled("pkg", "c", false, &error)) << error;
  for (const char *f : {"a", "b", "c", "d"}) EXPECT_FALSE(m.feature_enabled("pkg", f)) << f;

  ASSERT_TRUE(m.set_feature_enabled("pkg", "d", true, &error)) << error;
  // Requirements cover option values too. b needs c with mode "fast", so choosing "slow" switches
  // b off, while c itself has no reason to change and stays on.
  ASSERT_TRUE(m.set_feature_option("pkg", "c", "mode", "slow", &error)) << error;
  EXPECT_FALSE(m.feature_enabled("pkg", "b"));
  EXPECT_TRUE(m.feature_enabled("pkg", "c"));
}

TEST_F(ModSelectionEdit, OrderedIntegersRefuseAnEditAndKeepTheOldValue) {
  std::string error;
  ASSERT_TRUE(m.set_feature_option("pkg", "f", "lo", "9", &error)) << error;  // f is off: no refusal
  // The value goes back to 1 before f is enabled, because the constraint counts from then on and 9
  // would exceed hi, which is 5.
  ASSERT_TRUE(m.set_feature_option("pkg", "f", "lo", "1", &error)) << error;
  ASSERT_TRUE(m.set_feature_enabled("pkg", "f", true, &error)) << error;
  // With f on, 9 against 5 breaks the nondecreasing order. The edit is refused as a whole and the
  // old 1 remains.
  EXPECT_FALSE(m.set_feature_option("pkg", "f", "lo", "9", &error));
  EXPECT_EQ(error, "pkg/f: lo label must be less than or equal to hi label");
  EXPECT_EQ(m.feature_option_value("pkg", "f", "lo"), "1");

  // Writing to the record directly bypasses the setter's checks. The leading zeros make "007"
  // unacceptable as an integer.
  m.selections["pkg"].features["f"].values["lo"] = "007";  // as a state file may hold it
  // The edit concerns a, but the constraints of the package's enabled features are checked with
  // it, so the bad value in f blocks it and a stays off.
  EXPECT_FALSE(m.set_feature_enabled("pkg", "a", true, &error));
  EXPECT_EQ(error, "pkg/f: constraint references a non-integer value");
  EXPECT_FALSE(m.feature_enabled("pkg", "a"));
}

TEST_F(ModSelectionEdit, EachRefusalText) {
  // expected[i] belongs to edits[i]. The loop compares the two lists by position, so an entry
  // added to one needs its partner at the same place in the other.
  const std::vector<std::string> expected = {"package is not installed",
                                             "feature-style packages must be enabled per feature",
                                             "package version is not installed",
                                             "package version is not installed",
                                             "feature-style package options must name a feature",
                                             "unknown package option",
                                             "invalid option value",
                                             "unknown package feature",
                                             "unknown package feature",
                                             "unknown feature option",
                                             "invalid feature option value"};
  // Several edits are near misses: "01.2.0" is not taken for 1.2.0, and "TRUE" and "Fast" fail
  // because values are case-sensitive. The implicit "legacy" feature is refused too, as it is
  // switched through set_enabled.
  const std::vector<std::function<bool(std::string *)>> edits = {
      [&](std::string *x) { return m.set_enabled("nope", true, x); },
      [&](std::string *x) { return m.set_enabled("pkg", true, x); },
      [&](std::string *x) { return m.select_version("ver", "01.2.0", x); },
      [&](std::string *x) { return m.select_version("nope", "1.0.0", x); },
      [&](std::string *x) { return m.set_option("pkg", "mode", "fast", x); },
      [&](std::string *x) { return m.set_option("old", "nope", "true", x); },
      [&](std::string *x) { return m.set_option("old", "flag", "TRUE", x); },
      [&](std::string *x) { return m.set_feature_enabled("pkg", "zz", true, x); },
      [&](std::string *x) { return m.set_feature_enabled("old", "legacy", true, x); },
      [&](std::string *x) { return m.set_feature_option("pkg", "c", "zz", "1", x); },
      [&](std::string *x) { return m.set_feature_option("pkg", "c", "mode", "Fast", x); },
  };
  // Looking up an unknown package must not leave an empty record behind, so the number of
  // selections is compared before and after the refusals.
  const auto before = m.selections.size();
  for (size_t i = 0; i < edits.size(); i++) {
    std::string error;
    EXPECT_FALSE(edits[i](&error)) << i;
    EXPECT_EQ(error, expected[i]) << i;
  }
  EXPECT_EQ(m.selections.size(), before);

  std::string error;
  ASSERT_TRUE(m.set_option("old", "flag", "true", &error));
  ASSERT_TRUE(m.set_enabled("old", true, &error));
  // For a package without features, enabling the package is what turns its implicit feature on.
  EXPECT_TRUE(m.feature_enabled("old", "legacy"));
  EXPECT_FALSE(m.select_version("old", "9.9.9", &error));
  m.selections["old"].version = "9.9.9";  // pinned to a version that went away
  // Even switching off is refused, since the pinned version has no manifest in the catalog to work
  // from.
  EXPECT_FALSE(m.set_enabled("old", false, &error));
  EXPECT_EQ(error, "package/version is not installed");
}

TEST_F(ModSelectionEdit, OptionValuesFromTheStoreOrAFrozenPlan) {
  EXPECT_EQ(m.feature_option_value("pkg", "c", "mode"), "slow");  // the default
  // An unknown option reads as an empty string, without an error.
  EXPECT_EQ(m.feature_option_value("pkg", "c", "zz"), "");
  ModResolution plan;
  plan.selections["pkg"].features["c"].values["mode"] = "fast";
  // The store is set to "slow" while the plan holds "fast", so the next answer can only have come
  // from the plan. A null error pointer is accepted here.
  ASSERT_TRUE(m.set_feature_option("pkg", "c", "mode", "slow", nullptr));
  EXPECT_EQ(m.feature_option_value(plan, "pkg", "c", "mode"), "fast");
  EXPECT_EQ(m.feature_option_value(plan, "nope", "c", "mode"), "");
  // Setting the root empties catalog and selections even when the path is the same, so a new scan
  // has to follow.
  m.set_root(mods.root());
  EXPECT_TRUE(m.catalog.empty() && m.selections.empty());
}

TEST(ModSelectionRecords, InvalidFeatureRequirementChangesNothing) {
  // The package goes straight into the catalog without a scan, which allows a requirement on a
  // feature that does not exist.
  ModPackageManager m;
  ModPackage p;
  p.id = "hand";
  p.version = "1.0.0";
  p.features.resize(2);
  p.features[0].id = "a";
  p.features[1].id = "b";
  ModConstraint c;
  c.feature = "b";
  c.kind = ModConstraintKind::requires_feature;
  c.requires_feature = "missing";
  // `via` copies the kind from `c`, which makes the chain a to b to "missing". The fault is thus
  // met on the second step, after a and b have already been visited.
  ModConstraint via = c;
  via.feature = "a";
  via.requires_feature = "b";
  p.constraints = {via, c};
  m.catalog["hand"]["1.0.0"] = p;
  std::string error;
  EXPECT_FALSE(m.set_feature_enabled("hand", "a", true, &error));
  // The message names b, the owner of the broken requirement, and not a, the feature that was
  // asked for.
  EXPECT_EQ(error, "b: has an invalid feature requirement");
  // The whole closure has to succeed before anything is stored; otherwise a would be left on
  // without what it needs.
  EXPECT_TRUE(m.selections.empty());
}

// ---- across packages

void write_chain(const ModsRoot &mods, const std::string &first) {
  // ^1.0.0 accepts beta's 1.2.0. The requirement on gamma further down gives no range.
  mods.write_package("installed", first, "1.0.0", feature("hd") + requirement("hd", "beta", "core", "^1.0.0"));
  mods.write_package("installed", "beta", "1.2.0",
                     feature("core") + feature("extra") + requirement("core", "gamma", "base") +
                         requires_feature("core", "extra"));
  mods.write_package("installed", "gamma", "3.0.0", feature("base"));
}

// zeta sorts after beta, so beta/core's own requirement waits for the next pass.
TEST(ModRequirementChain, OneCallSwitchesTheWholeChainOn) {
  // Both names must give the same result, so the outcome does not depend on where the first
  // package sorts. Each round has its own folder and manager.
  for (const std::string first : {"alpha", "zeta"}) {
    ModsRoot mods;
    write_chain(mods, first);
    ModPackageManager m = mods.scanned();
    std::string error;
    ASSERT_TRUE(m.set_feature_enabled(first, "hd", true, &error)) << error;
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<std::string> messages;
    // This works the chain out into a separate result and returns it; the stored selections keep
    // only what the user chose.
    const auto effective = m.effective_selections(&implicit, nullptr, &messages);
    EXPECT_TRUE(messages.empty());
    // The list holds features required from another package. beta/extra is on as well, but through
    // a requirement inside beta, so it is not a third entry.
    ASSERT_EQ(implicit.size(), 2u) << first;
    EXPECT_EQ(implicit[0].package_id + "/" + implicit[0].feature_id + "<" + implicit[0].required_by_package + "/" +
                  implicit[0].required_by_feature,
              "beta/core<" + first + "/hd");
    EXPECT_EQ(implicit[1].package_id + "/" + implicit[1].feature_id + "<" + implicit[1].required_by_package + "/" +
                  implicit[1].required_by_feature,
              "gamma/base<beta/core");
    EXPECT_TRUE(effective.at("beta").features.at("extra").enabled);  // the closure inside beta
    EXPECT_TRUE(m.feature_implicitly_enabled("beta", "core"));
    EXPECT_TRUE(m.feature_implicitly_enabled("gamma", "base"));
    // feature_enabled answers from the stored choice and feature_implicitly_enabled from the
    // chain, so for beta/core the first is false while the second is true.
    EXPECT_FALSE(m.feature_enabled("beta", "core"));
    EXPECT_FALSE(m.feature_implicitly_enabled("beta", "extra"));
    EXPECT_FALSE(m.selections.count("beta"));  // never stored

    // The guard looks at the effective chain: beta has no selection of its own, yet alpha/hd or
    // zeta/hd still needs it.
    EXPECT_FALSE(m.remove_version("beta", "1.2.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by " + first + "/hd");
  }
}

TEST(ModRequirementChain, UnmetRequirementIsReportedOnce) {
  ModsRoot mods;
  mods.write_package("installed", "alpha", "1.0.0", feature("hd") + requirement("hd", "beta", "core", "^1.0.0"));
  // 2.0.0 is outside ^1.0.0, whose range ends below the next major version.
  mods.write_package("installed", "beta", "2.0.0", feature("core"));
  ModPackageManager m = mods.scanned();
  // The edit itself succeeds; the unmet requirement shows up only when the effective selections
  // are worked out.
  ASSERT_TRUE(m.set_feature_enabled("alpha", "hd", true, nullptr));
  std::vector<ModResolution::Diagnostic> diagnostics;
  std::vector<std::string> messages;
  m.effective_selections(nullptr, &diagnostics, &messages);
  ASSERT_EQ(messages, std::vector<std::string>{"alpha/hd requires beta/core, but beta 2.0.0 does not satisfy ^1.0.0"});
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].resource, "requirement:beta/core");
  // The four fields are joined in one string, so one comparison checks both ends of the
  // requirement: alpha, hd, beta, core.
  EXPECT_EQ(diagnostics[0].package_id + diagnostics[0].feature_id + diagnostics[0].other_package_id +
                diagnostics[0].other_feature_id,
            "alphahdbetacore");
}

TEST(ModRemoveVersion, Guards) {
  ModsRoot mods;
  mods.write_package("installed", "lib", "1.0.0", feature("on", "default_enabled = true\n"));
  mods.write_package("installed", "lib", "2.0.0", feature("on", "default_enabled = true\n"));
  // The dependency belongs to the whole package and not to a feature, so it counts as long as app
  // has a feature on.
  mods.write_package("installed", "app", "1.0.0",
                     feature("main", "default_enabled = true\n") + "[[dependency]]\nid = \"lib\"\nversion = \"*\"\n");
  ModPackageManager m = mods.scanned();
  std::string error;
  // With both versions installed and none selected, 2.0.0 is the active one, so this guard answers
  // before the dependency does.
  EXPECT_FALSE(m.remove_version("lib", "2.0.0", &error));
  EXPECT_EQ(error, "cannot remove an active package version");
  EXPECT_FALSE(m.remove_version("lib", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove a version required by app");
  EXPECT_FALSE(m.remove_version("lib", "3.0.0", &error));  // "*" covers versions not installed too
  EXPECT_EQ(error, "cannot remove a version required by app");
  // Switching off app's only feature ends its claim on lib. The same call for 3.0.0 now gets past
  // the dependency guard and reaches the check whether the version exists.
  ASSERT_TRUE(m.set_feature_enabled("app", "main", false, &error)) << error;
  EXPECT_FALSE(m.remove_version("lib", "3.0.0", &error));
  EXPECT_EQ(error, "package version is not installed");
  ASSERT_TRUE(m.remove_version("lib", "1.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(mods.root() + "/installed/lib/1.0.0"));
  EXPECT_TRUE(fs::exists(mods.root() + "/installed/lib")) << "the package's folder holds its other version";
  EXPECT_EQ(m.catalog.at("lib").size(), 1u);
  // Selects 2.0.0 explicitly. The feature has to be off as well, or the removal below would meet
  // the guard for active versions again.
  ASSERT_TRUE(m.select_version("lib", "2.0.0", &error));
  ASSERT_TRUE(m.set_feature_enabled("lib", "on", false, &error));
  ASSERT_TRUE(m.remove_version("lib", "2.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(mods.root() + "/installed/lib")) << "no empty folder is left for a package that is gone";
  EXPECT_TRUE(fs::exists(mods.root() + "/installed/app/1.0.0"));
  EXPECT_FALSE(m.catalog.count("lib"));
  // The selection outlives the package: lib is gone from the catalog but its record stays, and the
  // manager lists it as dormant.
  EXPECT_EQ(m.dormant_selections(), std::vector<std::string>{"lib"});
  EXPECT_TRUE(m.selections.count("lib"));
}

}  // namespace
