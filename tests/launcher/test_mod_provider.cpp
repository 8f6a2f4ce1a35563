// The mod provider as the launcher reads it: a mods folder with two packages (a legacy one
// in two versions with many author links, one with features and options), the records
// the launcher model fetches through the table the program's entry hands it, the refresh
// after a selection change, the disabled flag of a feature option, diagnostics matching,
// and texts cut at a character boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mods.h"
#include "runtime/frontend/launcher_handoff.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/support/copy_text.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/sample_session.h"

using namespace PSXVarnV4;

namespace {

std::string links(int n) {
  std::string t;
  for (int i = 0; i < n; i++)
    t += "[[author_link]]\nname = \"site" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
         std::to_string(i) + "\"\n";
  return t;
}

// 510 ASCII bytes and a two-byte character: 512 bytes, one more than the field holds.
const std::string kLongDescription = std::string(510, 'd') + "\xC3\xA9";

struct ProviderFixture : ::testing::Test {
  mod_store_test::ModsRoot root;
  std::unique_ptr<LauncherModel> model{new LauncherModel};
  const VarnLauncherCModProvider *p = mod_runtime_launcher_provider();

  void SetUp() override {
    const std::string legacy_top = "format_version = 7\nid = \"alpha\"\nname = \"Alpha\"\nauthor = \"Ann\"\n"
                                   "description = \"" + kLongDescription + "\"\n";
    for (const char *v : {"1.9.0", "1.10.0"})
      root.write("installed", "alpha", v,
                 legacy_top + "version = \"" + v + "\"\n" + links(10) + "[[target]]\ngame_id = \"pellacort\"\n");
    root.write_package("installed", "beta", "1.0.0",
                       mod_store_test::feature("hud") + mod_store_test::feature("music", "hidden = true\n") +
                           "[[option]]\nfeature = \"hud\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\n"
                           "default = \"true\"\n"
                           "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"choice\"\n"
                           "default = \"2\"\n[[option.choice]]\nvalue = \"1\"\nlabel = \"One\"\n"
                           "[[option.choice]]\nvalue = \"2\"\nlabel = \"Two\"\n"
                           "[[option]]\nfeature = \"hud\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"boolean\"\n"
                           "disabled_by = \"off\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root.root(), "pellacort", 0x80010000, psx_test_sample_exe(), &error)) << error;
    // The records the program's entry hands the launcher carry this table.
    StartupConfig cfg;
    LauncherHandoffRequest r;
    static VarnLauncherCSettings s;
    static VarnLauncherCGameInfo g;
    launcher_handoff_fill(r, cfg, &s, &g);
    ASSERT_EQ(g.mod_provider, p);
    launcher_model_init(model.get(), &s, &g, "");
  }
};

}  // namespace

TEST_F(ProviderFixture, TheTableHasItsSlotsInPlace) {
  EXPECT_EQ(sizeof(VarnLauncherCModProvider), 30 * sizeof(void *) + 8 + 2 * sizeof(void *));
  EXPECT_EQ(p->user, nullptr);
  EXPECT_EQ(p->package_extension, nullptr);
  // A package the scan left out is named with its reason, never dropped without a word.
  EXPECT_NE(p->load_error_count, nullptr);
  EXPECT_NE(p->load_error_get, nullptr);
  EXPECT_NE(p->commit_netplay, nullptr);
  EXPECT_NE(p->feature_resource_set_path, nullptr);
  EXPECT_EQ(p->prepare_supported, 0u);
  EXPECT_EQ(p->prepare_request, nullptr);
}

TEST_F(ProviderFixture, TheLauncherModelHoldsThePackagesAndFeatures) {
  const auto &mods = model->mods;
  ASSERT_EQ(mods.package_count, 2);
  ASSERT_EQ(mods.kept_packages, 2);
  const VarnLauncherCModPackage &alpha = mods.packages[0];
  EXPECT_STREQ(alpha.id, "alpha");
  EXPECT_STREQ(alpha.version, "1.10.0");  // the newest installed
  EXPECT_EQ(alpha.link_count, 8);
  EXPECT_STREQ(alpha.links[7].name, "site7");
  EXPECT_STREQ(alpha.links[7].url, "https://example.org/7");
  // The description is cut before the two-byte character, not inside it.
  EXPECT_EQ(std::strlen(alpha.description), 510u);
  EXPECT_EQ(alpha.removable, 1);
  EXPECT_EQ(alpha.has_enabled_feature, 0);
  const VarnLauncherCModPackage &beta = mods.packages[1];
  EXPECT_STREQ(beta.id, "beta");
  EXPECT_EQ(beta.option_count, 3);
  // The legacy feature and hud are listed; music is hidden and not enabled.
  EXPECT_EQ(mods.feature_count, 3);
  ASSERT_EQ(mods.kept_features, 2);
  EXPECT_STREQ(mods.features[0].id, "legacy");
  EXPECT_STREQ(mods.features[0].author, "Ann");
  EXPECT_STREQ(mods.features[1].id, "hud");
  EXPECT_STREQ(mods.features[1].package_id, "beta");
  EXPECT_STREQ(mods.features[1].group, "General");
  EXPECT_EQ(mods.features[1].option_count, 3u);

  VarnLauncherCModVersion v{};
  ASSERT_EQ(p->version_count(nullptr, "alpha"), 2);
  ASSERT_TRUE(p->version_get(nullptr, "alpha", 0, &v));  // byte order of the version texts
  EXPECT_STREQ(v.version, "1.10.0");
  EXPECT_EQ(v.selected, 1u);
  ASSERT_TRUE(p->version_get(nullptr, "alpha", 1, &v));
  EXPECT_STREQ(v.version, "1.9.0");
  EXPECT_EQ(v.selected, 0u);

  VarnLauncherCModChoice c{};
  ASSERT_TRUE(p->feature_choice_get(nullptr, "beta", "hud", "scale", 1, &c));
  EXPECT_STREQ(c.label, "Two");
  EXPECT_FALSE(p->feature_choice_get(nullptr, "beta", "hud", "scale", 2, &c));
  EXPECT_FALSE(p->choice_get(nullptr, "beta", "scale", -1, &c));
  EXPECT_FALSE(p->package_get(nullptr, 2, &model->mods.packages[0]));
  EXPECT_FALSE(p->option_get(nullptr, nullptr, 0, nullptr));
}

TEST_F(ProviderFixture, ASelectionChangeIsSeenAfterTheRefresh) {
  ASSERT_TRUE(p->feature_enable(nullptr, "beta", "hud", 1)) << p->error(nullptr);
  ASSERT_TRUE(p->enable(nullptr, "alpha", 1)) << p->error(nullptr);
  launcher_model_refresh_mods(model.get());
  const auto &mods = model->mods;
  EXPECT_EQ(mods.packages[0].has_enabled_feature, 1);
  EXPECT_EQ(mods.packages[0].removable, 0);  // in use
  EXPECT_EQ(mods.packages[1].has_enabled_feature, 1);
  EXPECT_EQ(mods.features[1].enabled, 1u);
  VarnLauncherCModVersion v{};
  ASSERT_TRUE(p->version_get(nullptr, "alpha", 0, &v));
  EXPECT_EQ(v.removable, 0u);  // the selected version of a package in use
  ASSERT_TRUE(p->version_get(nullptr, "alpha", 1, &v));
  EXPECT_EQ(v.removable, 1u);
  ASSERT_TRUE(p->select(nullptr, "alpha", "1.9.0"));
  launcher_model_refresh_mods(model.get());
  EXPECT_STREQ(mods.packages[0].version, "1.9.0");
  // Before any disc was committed the preview is empty: no diagnostics.
  EXPECT_EQ(p->diagnostic_count(nullptr, "beta", "hud"), 0);
  // A refused edit leaves its message; the next good one clears it.
  EXPECT_FALSE(p->feature_enable(nullptr, "beta", "nope", 1));
  EXPECT_STRNE(p->error(nullptr), "");
  EXPECT_TRUE(p->feature_enable(nullptr, "beta", "hud", 0));
  EXPECT_STREQ(p->error(nullptr), "");
}

// The disabled flag of a feature option follows the controlling option's live value.
TEST_F(ProviderFixture, AFeatureOptionIsDisabledByItsControlsFeatureValue) {
  VarnLauncherCModOption o{};
  ASSERT_TRUE(p->feature_option_get(nullptr, "beta", "hud", 2, &o));
  EXPECT_STREQ(o.id, "mode");
  EXPECT_EQ(o.disabled, 1u);  // "off" defaults to true
  ASSERT_TRUE(p->feature_set_option(nullptr, "beta", "hud", "off", "false")) << p->error(nullptr);
  ASSERT_TRUE(p->feature_option_get(nullptr, "beta", "hud", 0, &o));
  EXPECT_STREQ(o.value, "false");
  ASSERT_TRUE(p->feature_option_get(nullptr, "beta", "hud", 2, &o));
  EXPECT_EQ(o.disabled, 0u);
  ASSERT_TRUE(p->feature_option_get(nullptr, "beta", "hud", 1, &o));
  EXPECT_EQ(o.type, 1u);
  EXPECT_EQ(o.choice_count, 2);
  EXPECT_STREQ(o.value, "2");
}

TEST_F(ProviderFixture, DiagnosticsReportTheOtherPair) {
  ModResolution::Diagnostic d;
  d.message = "both write main_exe:0x80010000";
  d.resource = "main_exe:0x80010000-0x80010001";
  d.package_id = "alpha";
  d.feature_id = "legacy";
  d.other_package_id = "beta";
  d.other_feature_id = "hud";
  mod_runtime_state().preview_plan.diagnostics = {d};
  VarnLauncherCModDiagnostic out{};
  ASSERT_TRUE(p->diagnostic_get(nullptr, "alpha", "legacy", 0, &out));
  EXPECT_EQ(out.severity, 2u);
  EXPECT_STREQ(out.code, "main_exe:0x80010000-0x80010001");
  EXPECT_STREQ(out.related_package_id, "beta");
  ASSERT_TRUE(p->diagnostic_get(nullptr, "beta", "hud", 0, &out));
  EXPECT_STREQ(out.related_feature_id, "legacy");
  EXPECT_EQ(p->diagnostic_count(nullptr, "beta", "music"), 0);
  VarnLauncherCModFeature f{};
  ASSERT_TRUE(p->feature_get(nullptr, 1, &f));
  EXPECT_EQ(f.has_diagnostic, 1);
  EXPECT_STREQ(f.diagnostic, "both write main_exe:0x80010000");
  mod_runtime_state().preview_plan = ModResolution();
}

TEST(TextCopy, Utf8CutsAtACharacterBoundary) {
  const struct {
    const char *text;
    size_t size;
    const char *expect;
  } cases[] = {
      {"ab\xC3\xA9", 4, "ab"},          // two-byte character split
      {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  // fits whole
      {"a\xE2\x82\xAC", 3, "a"},        // three-byte character split after its second byte
      {"a\xF0\x9F\x98\x80z", 6, "a\xF0\x9F\x98\x80"},
      {"abc", 3, "ab"},
      {nullptr, 4, ""},
  };
  for (const auto &c : cases) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    psx_copy_text_utf8(out, c.size, c.text);
    EXPECT_STREQ(out, c.expect) << c.size;
  }
}
