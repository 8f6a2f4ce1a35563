// A title plugin's online-play profile: the registration rules, the accessors and the
// identity digests, then the title commit and the settings fingerprint over a settings
// package on a mods folder (this program registers the one profile of its process).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/state/lobby.h"
#include "runtime/support/sha256.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/sample_session.h"

using namespace PSXVarnV4;

namespace {

void simulate() {}
void render() {}
// Registration happens while the globals are initialised, before any test runs, so the ids the
// profile names are already known. The stored results serve only to make the calls happen.
const int g_sim = psx_mod_register_activation_plugin("title.sim", simulate);
const int g_render = psx_mod_register_activation_plugin("title.render", render);

uint32_t digest() { return 0x1234u; }

// A profile that passes all the registration rules, from which the refused cases each change one
// field. The allowed aspects are a bit mask: 6 is binary 110, so aspects 1 and 2 are allowed and 0
// is not.
RODAdoNetplayProfile title_profile() {
  RODAdoNetplayProfile p{};
  p.simulation_plugin = "title.sim";
  p.version = "title-1";
  p.rollback_supported = 0;
  p.savestates_supported = 0;
  p.allowed_aspects = 6;
  p.renderer_plugin = "title.render";
  p.state_digest = digest;
  p.requires_texture_banks = 1;
  p.settings_package = "settings";
  p.settings_feature = "online";
  p.renderer_option = "zoom";
  p.renderer_value = "on";
  return p;
}

// It lives as long as the process because the fixture below compares the registered pointer with
// this object's address.
RODAdoNetplayProfile g_profile = title_profile();

// Taking a std::string keeps zero bytes inside the text, which the content identity has between
// its parts.
std::string sha_text(const std::string &text) { return fingerprint_text(text); }

}  // namespace

// The answers without a profile can be checked only before one is registered, so the refusals and
// defaults come first and this test stands ahead of the TitleCommit tests.
TEST(NetplayProfile, RulesAccessorsAndIdentities) {
  auto broken = [](void (*edit)(RODAdoNetplayProfile &)) {
    RODAdoNetplayProfile p = title_profile();
    edit(p);
    return p;
  };
  // Static storage lets the lambdas below use v64 without a capture, which they need to convert to
  // plain function pointers. It also keeps the characters alive behind the c_str() pointers stored
  // in the profiles.
  static const std::string v64(64, 'v'), v63(63, 'v');
  RODAdoNetplayProfile cases[] = {
      broken([](RODAdoNetplayProfile &p) { p.simulation_plugin = ""; }),
      broken([](RODAdoNetplayProfile &p) { p.version = v64.c_str(); }),
      broken([](RODAdoNetplayProfile &p) { p.allowed_aspects = 8; }),
      broken([](RODAdoNetplayProfile &p) { p.renderer_plugin = ""; }),
      broken([](RODAdoNetplayProfile &p) { p.settings_feature = nullptr; }),
      broken([](RODAdoNetplayProfile &p) { p.renderer_value = nullptr; }),
      broken([](RODAdoNetplayProfile &p) { p.renderer_value = ""; }),
      broken([](RODAdoNetplayProfile &p) {
        // The renderer option and value are still set here, so this is an option with no renderer
        // plugin to belong to.
        p.renderer_plugin = nullptr;
      }),
  };
  for (const RODAdoNetplayProfile &p : cases) EXPECT_EQ(psx_mod_register_netplay_profile(&p), 0);
  // A refused registration leaves nothing behind. With no profile the accessors are neutral:
  // aspect 0 may render, the session id passes through as 77 and the version is the caller's
  // fallback.
  EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
  EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
  EXPECT_EQ(psx_mod_netplay_session_id(77), 77u);
  // Room for 64 hex digits and the closing zero. Without a profile the identity is the input
  // itself in lower case, and an input of 65 characters is refused.
  char out[65];
  EXPECT_EQ(psx_mod_netplay_content_identity(std::string(64, 'A').c_str(), out), 1);
  EXPECT_EQ(std::string(out), std::string(64, 'a'));
  EXPECT_EQ(psx_mod_netplay_content_identity(std::string(65, 'a').c_str(), out), 0);
  EXPECT_STREQ(psx_mod_netplay_version("fallback"), "fallback");

  RODAdoNetplayProfile ok63 = title_profile();
  ok63.version = v63.c_str();
  ASSERT_EQ(psx_mod_register_netplay_profile(&g_profile), 1);
  EXPECT_EQ(psx_mod_register_netplay_profile(&g_profile), 1);  // the same again
  EXPECT_EQ(psx_mod_register_netplay_profile(&ok63), 0);       // a second one never replaces it
  EXPECT_EQ(psx_mod_netplay_aspect(), 1u);                     // aspects 6: 16:9 first
  EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
  EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
  // Aspect 1 is left selected on purpose: the identity text further down includes the renderer
  // part for it.
  EXPECT_EQ(psx_mod_netplay_set_aspect(1), 1);
  EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
  EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);  // not active yet
  // The profile has a digest callback, but it is reported only once netplay is active.
  EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
  psx_mod_netplay_set_active(1);
  EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
  EXPECT_EQ(psx_mod_netplay_state_digest(), 0x1234u);
  psx_mod_netplay_set_active(0);
  // The same call returned 1 before registration; now the profile's mask leaves out aspect 0,
  // active or not.
  EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
  EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
  // This repeats the 32-bit FNV-1a hash over the version text, then mixes in one more byte of
  // value 1. The result is XORed into the session id, so 5 becomes 5 ^ h where 77 came back
  // unchanged without a profile.
  uint32_t h = 0x811C9DC5u;
  for (const char *c = "title-1"; *c; c++) h = (h ^ (uint8_t)*c) * 0x01000193u;
  h = (h ^ 1u) * 0x01000193u;
  EXPECT_EQ(psx_mod_netplay_session_id(5), 5u ^ h);
  // An options identity must be exactly 64 characters or empty. Capital letters are folded, so the
  // 64 C characters appear as lower-case c in the text below.
  EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'a').c_str()), 0);
  ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'C').c_str()), 1);
  // The content identity: the tag, the input, the plugin, the version, six flag bytes,
  // the renderer (aspect 1), then the settings texts with the options identity.
  std::string text = std::string("psx-trusted-netplay-profile-v1") + '\0' + '\0' + "title.sim" + '\0' + "title-1" +
                     '\0' + std::string("\x06\x01\x00\x00\x00\x01", 6) + "title.render" + '\0' + "settings" + '\0' +
                     "online" + '\0' + std::string(64, 'c') + '\0' + "title.render" + '\0' + "zoom" + '\0' +
                     "on" + '\0';
  // The input is empty, so the zero that ends the tag is followed directly by the zero that ends
  // the input. The flag bytes contain zeros, so their string is built with an explicit length of
  // 6; without it the text would stop at the first zero.
  ASSERT_EQ(psx_mod_netplay_content_identity("", out), 1);
  EXPECT_EQ(std::string(out), sha_text(text));
  EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
}

// Puts one settings package on a temporary mods folder and starts the mod runtime on it. The
// package id and its feature are the ones the profile declares, which the commit insists on.
struct TitleCommit : ::testing::Test {
  mod_store_test::ModsRoot root;
  std::string disc = psx_test_sample_disc("bin");
  void SetUp() override {
    // The profile stays registered for the whole process, so each later set-up finds it in place
    // and must accept that.
    ASSERT_TRUE(psx_mod_register_netplay_profile(&g_profile) || psx_mod_netplay_profile() == &g_profile);
    root.write("installed", "settings", "2.0.0",
               "format_version = 7\nid = \"settings\"\nversion = \"2.0.0\"\nname = \"S\"\n[[target]]\n"
               "game_id = \"PLCT_000.01\"\n" +
                   mod_store_test::feature("online") +
                   "[[option]]\nfeature = \"online\"\nid = \"zoom\"\nlabel = \"R\"\ntype = \"choice\"\n"
                   "default = \"off\"\n[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n"
                   "[[option.choice]]\nvalue = \"on\"\nlabel = \"On\"\n"
                   "[[option]]\nfeature = \"online\"\nid = \"b\"\nlabel = \"b\"\ntype = \"integer\"\nmin = 0\n"
                   "max = 9\ndefault = 1\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root.root(), "PLCT_000.01", 0x80010000, psx_test_sample_exe(), &error))
        << error;
    ASSERT_TRUE(psx_mod_netplay_set_aspect(1));
  }
  // Builds a negotiated offer of one package. The features text is a feature id, optionally
  // followed by = and id~value pairs joined by +, with commas between features. The plan
  // fingerprint stays empty until a test fills it in.
  PsxLobbyMatchCaps host(const char *features, const char *version = "2.0.0") {
    PsxLobbyMatchCaps caps{};
    caps.negotiated = 1;
    caps.offer_count = 1;
    std::snprintf(caps.offers[0].package_id, 96, "settings");
    std::snprintf(caps.offers[0].version, 96, "%s", version);
    std::snprintf(caps.offers[0].features, 392, "%s", features);
    return caps;
  }
};

TEST_F(TitleCommit, TheSettingsFingerprintCoversTheOptionsInByteOrder) {
  std::string fp, error;
  // Without an offer: the local values, in byte order of the ids ("b" before "zoom",
  // though the manifest lists zoom first).
  ASSERT_TRUE(mod_runtime_state().manager.set_feature_option("settings", "online", "b", "7", &error)) << error;
  // Null in place of the host's caps commits the local selections, here b=7 and the default
  // zoom=off.
  ASSERT_TRUE(mod_runtime_commit_netplay(disc, nullptr, &error)) << error;
  EXPECT_EQ(mod_runtime_state().plan.plugins.size(), 2u);  // aspect 1 adds the renderer
  EXPECT_EQ(psx_mod_netplay_is_active(), 1);
  const std::string local = sha_text("psx-trusted-settings-v1\nsettings\n2.0.0\nonline\nb=7\nzoom=off\n");
  char identity[65];
  // After the commit the plan's fingerprint is the content identity of an empty input, so it
  // covers the profile and the settings together.
  ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
  EXPECT_EQ(mod_runtime_state().plan.fingerprint, identity);
  // The host's offer of the feature alone resets the options to their defaults.
  ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(host("online"), fp, &error)) << error;
  // b is 1 here although the local value is 7: options the host does not name take the manifest's
  // defaults, not the player's values.
  EXPECT_EQ(fp, sha_text("psx-trusted-settings-v1\nsettings\n2.0.0\nonline\nb=1\nzoom=off\n"));
  EXPECT_NE(fp, local);
  ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(host("online=b~3+zoom~on"), fp, &error)) << error;
  EXPECT_EQ(fp, sha_text("psx-trusted-settings-v1\nsettings\n2.0.0\nonline\nb=3\nzoom=on\n"));
  // The live selections never change.
  EXPECT_EQ(mod_runtime_state().manager.feature_option_value("settings", "online", "b"), "7");
  mod_runtime_end_netplay();
  EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

TEST_F(TitleCommit, RefusedOffersNameTheirReason) {
  const struct {
    PsxLobbyMatchCaps caps;
    const char *message;
  } cases[] = {
      {host("online", "1.0.0"), "Title netplay profile accepts only its declared settings package"},
      {host("online,other"), "Title netplay profile accepts only its declared settings feature"},
      {host("online=b~1"), "Title netplay settings fingerprint does not match the host offer"},
      {PsxLobbyMatchCaps{}, "Title netplay settings offer is missing"},
  };
  // The first two rows are refused for the wrong version and for an extra feature. The third fits
  // the package and feature, but its plan fingerprint is still empty and cannot match the one
  // computed for b=1.
  for (const auto &c : cases) {
    std::string error, fp;
    // The empty caps are not negotiated, so that row asks the fingerprint function directly; the
    // others go through the whole commit.
    if (c.caps.negotiated)
      EXPECT_FALSE(mod_runtime_commit_netplay(disc, &c.caps, &error));
    else
      EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(c.caps, fp, &error));
    EXPECT_EQ(error, c.message);
    // A refused commit must leave netplay inactive, not half started.
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
  }
  // A host offer whose fingerprint is its plan fingerprint commits.
  PsxLobbyMatchCaps caps = host("online=b~4");
  std::string fp, error;
  // The host's side is played here: the fingerprint is computed from the offer, written into the
  // same caps, and the commit then finds the two equal.
  ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(caps, fp, &error)) << error;
  std::snprintf(caps.plan_fp, sizeof caps.plan_fp, "%s", fp.c_str());
  EXPECT_TRUE(mod_runtime_commit_netplay(disc, &caps, &error)) << error;
  // The launcher's online-play slot hands over to the title commit (the lobby has no offer).
  const VarnLauncherCModProvider *p = mod_runtime_launcher_provider();
  // The slot is called while the commit above is still active and has to succeed on top of it.
  EXPECT_TRUE(p->commit_netplay(nullptr, disc.c_str())) << p->error(nullptr);
  EXPECT_EQ(psx_mod_netplay_is_active(), 1);
  // The active flag belongs to the process, so it is cleared before another test runs.
  mod_runtime_end_netplay();
}
