// The online-play commits of the mod plan on a mods folder of two packages and the
// sample disc: the feature-list grammar, the outcome of each negotiated offer (vanilla,
// adopted, refused with its message and the selections kept), the direct commit's
// portable fingerprint, leaving online play, the own-view keep list and the launcher's
// online-play slot without a profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/mods/mod_netplay.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/state/lobby.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/sample_session.h"

using namespace PSXVarnV4;

namespace {

constexpr const char *kGame = "PLCT_000.01";

// The mods folder is new for each test, but the runtime behind mod_runtime_state() is reached
// through a free function and outlives the test, so SetUp has to bring it to a known start.
struct NetplayMods : ::testing::Test {
  mod_store_test::ModsRoot root;
  std::string disc = psx_test_sample_disc("bin");

  void SetUp() override {
    const std::string target = std::string("[[target]]\ngame_id = \"") + kGame + "\"\n";
    // alpha declares no feature of its own. The tests switch it as a whole with set_enabled and
    // read the result back as the feature "legacy".
    root.write("installed", "alpha", "1.0.0",
               "format_version = 7\nid = \"alpha\"\nversion = \"1.0.0\"\nname = \"Alpha\"\n" + target);
    // beta carries the grammar cases: two features to tell apart, and a scale option limited to 1
    // to 4, so that scale~2 is a usable value and scale~9 is not.
    root.write("installed", "beta", "1.0.0",
               "format_version = 7\nid = \"beta\"\nversion = \"1.0.0\"\nname = \"Beta\"\n" + target +
                   mod_store_test::feature("hud") + mod_store_test::feature("music") +
                   "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\n"
                   "min = 1\nmax = 4\ndefault = 1\n"
                   "[[option]]\nfeature = \"hud\"\nid = \"wide\"\nlabel = \"Wide\"\ntype = \"boolean\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root.root(), kGame, 0x80010000, psx_test_sample_exe(), &error)) << error;
    // A test that stops at a failed ASSERT skips its own mod_runtime_end_netplay call. Clearing
    // the online state and the session fingerprint here keeps such leftovers out of the next test.
    mod_runtime_end_netplay();
    mod_runtime_set_session_plan_fp("");
  }
  // This is the live manager, not a copy: a selection changed through it is what the next commit
  // resolves.
  ModPackageManager &manager() { return mod_runtime_state().manager; }
};

// Builds a negotiated match record, one offer per pair of package id and feature list. Each offer
// asks for version 1.0.0, the one SetUp installs. Nothing limits the number of pairs, so a caller
// must not pass more than the offers array holds.
PsxLobbyMatchCaps offer(const std::string &fp, std::initializer_list<std::pair<const char *, const char *>> packages) {
  // The zeroed record matters: offer_count starts at 0 and is used below as the index of the next
  // free offer.
  PsxLobbyMatchCaps caps{};
  caps.negotiated = 1;
  std::snprintf(caps.plan_fp, sizeof caps.plan_fp, "%s", fp.c_str());
  for (const auto &[id, features] : packages) {
    PsxLobbyPackageOffer &o = caps.offers[caps.offer_count++];
    std::snprintf(o.package_id, sizeof o.package_id, "%s", id);
    std::snprintf(o.version, sizeof o.version, "1.0.0");
    std::snprintf(o.features, sizeof o.features, "%s", features);
  }
  return caps;
}

}  // namespace

TEST(NetplayGrammar, FeatureListsSplitAsTheyShould) {
  // Entries are separated by commas and a feature's options follow its "=". "mode" is therefore
  // not wanted in the second list, because it is an option of hud, and "hudx" does not match
  // "hud", because whole names are compared. An empty entry in front, as in ",hud", does not hide
  // the one after it.
  const struct {
    const char *list, *feature;
    bool wanted;
  } cases[] = {
      {"", "hud", true},  // an empty list wants every feature
      {"hud=scale~2+mode~wide,music", "hud", true},
      {"hud=scale~2+mode~wide,music", "music", true},
      {"hud=scale~2+mode~wide,music", "mode", false},
      {"hudx,music", "hud", false},
      {",hud", "hud", true},
      {"hud=", "hud", true},
  };
  for (const auto &c : cases) EXPECT_EQ(feat_csv_wants(c.list, c.feature), c.wanted) << c.list << " " << c.feature;
  EXPECT_EQ(feat_token_feature("hud=scale~2"), "hud");
  EXPECT_EQ(feat_token_feature("music"), "music");
  // With nothing in front of the "=", the feature name is empty; the rest of the entry is not
  // taken for it.
  EXPECT_EQ(feat_token_feature("=x"), "");
}

// One row per offer: what the negotiated commit answers and which selections it leaves.
TEST_F(NetplayMods, EachOfferHasItsOutcome) {
  // With alpha switched on, the selections are not empty, so a refused offer that cleared or
  // replaced them would show in the comparison below.
  ASSERT_TRUE(manager().set_enabled("alpha", true, nullptr));
  // The rows with fingerprint "ab" get past the missing-fingerprint check and are refused for what
  // their lists say, so the lists are judged before fingerprints are compared. Only the last row,
  // whose package, feature and value are all valid, reaches that comparison. An empty message
  // leaves the error text open, as for scale~9.
  const struct {
    const char *what;
    PsxLobbyMatchCaps caps;
    bool ok;
    const char *message;  // the error begins with it
  } cases[] = {
      {"no packages", offer("", {}), true, ""},
      {"no fingerprint", offer("", {{"beta", "hud"}}), false, "Netplay mod plan is missing its fingerprint."},
      {"unknown feature", offer("ab", {{"beta", "hud,nope"}}), false, "beta: unknown netplay feature nope"},
      {"empty entry", offer("ab", {{"beta", "hud,,music"}}), false, "beta: unknown netplay feature "},
      {"no tilde", offer("ab", {{"beta", "hud=scale"}}), false, "beta/hud: malformed option in netplay mod plan"},
      {"tilde first", offer("ab", {{"beta", "hud=~2"}}), false, "beta/hud: malformed option in netplay mod plan"},
      {"bad value", offer("ab", {{"beta", "hud=scale~9"}}), false, ""},
      {"not installed", offer("ab", {{"gamma", ""}}), false, "package version is not installed"},
      {"other host plan", offer(std::string(64, 'a'), {{"beta", "hud=scale~2"}}), false,
       "this machine resolves the session's mods differently from the host (host aaaaaaaaaaaaaaaa, here "},
  };
  for (const auto &c : cases) {
    // The selections are copied anew for each row, because all rows run against the same live
    // manager.
    const std::map<std::string, ModSelection> before = manager().selections;
    std::string error;
    EXPECT_EQ(mod_runtime_commit_for_netplay(disc, &c.caps, &error), c.ok) << c.what << ": " << error;
    // rfind with position 0 only matches at the start, so this is a prefix test. The last row
    // needs it, since the local half of its message depends on the plan computed here.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.what << ": " << error;
    // A refusal must leave nothing behind: neither half-applied selections nor a session
    // fingerprint that a later check would take for an agreed plan.
    if (!c.ok) {
      EXPECT_EQ(manager().selections, before) << c.what;
      EXPECT_TRUE(mod_runtime_session_plan_fp().empty()) << c.what;
    }
  }
  // The vanilla row left no plan and no session fingerprint, and nothing to restore.
  EXPECT_TRUE(manager().feature_enabled("alpha", "legacy"));
}

TEST_F(NetplayMods, AnOfferCountAboveTheRecordsRoomIsRefused) {
  PsxLobbyMatchCaps caps = offer(std::string(64, 'a'), {{"beta", ""}});
  // Only one offer is filled in; the count alone is raised. The exact message shows that the count
  // itself is refused, not the contents of an entry.
  caps.offer_count = 13;
  std::string error;
  EXPECT_FALSE(mod_runtime_commit_for_netplay(disc, &caps, &error));
  EXPECT_EQ(error, "Netplay mod plan offers more packages than a match can carry.");
}

// The host's plan adopted here reproduces its fingerprint; leaving restores the offline
// selections, and only the first online commit's are kept.
TEST_F(NetplayMods, AnAdoptedOfferCommitsAndLeavingRestores) {
  // alpha is on offline and missing from the offer, so adopting has something to switch off and
  // leaving has something to bring back.
  ASSERT_TRUE(manager().set_enabled("alpha", true, nullptr));
  const std::map<std::string, ModSelection> offline = manager().selections;
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;  // the disc measured
  // What the host resolves: beta's hud with scale 3, nothing else.
  ModPackageManager host = manager();
  // The host's choices are made on a copy of the manager, which leaves this machine's own
  // selections as they were.
  ASSERT_TRUE(host.set_enabled("alpha", false, nullptr));
  ASSERT_TRUE(host.set_feature_enabled("beta", "hud", true, nullptr));
  ASSERT_TRUE(host.set_feature_option("beta", "hud", "scale", "3", nullptr));
  // The fingerprint function takes no manager and reads the live one, so the host's copy is
  // swapped in for that one call. It must be swapped back before the commit; otherwise the host's
  // choices would be kept as this machine's offline selections and the last comparison would fail.
  std::swap(host, manager());
  const std::string host_fp = mod_runtime_plan_fingerprint_portable();
  std::swap(host, manager());
  // An empty fingerprint would turn the offer below into the refused "missing its fingerprint"
  // case, so the test stops here instead.
  ASSERT_EQ(host_fp.size(), 64u);

  // hud is listed twice with different scales. The value read back below is 3, so the second entry
  // does not override the first.
  const PsxLobbyMatchCaps caps = offer(host_fp, {{"beta", "hud=scale~3,hud=scale~4"}});
  ASSERT_TRUE(mod_runtime_commit_for_netplay(disc, &caps, &error)) << error;
  EXPECT_FALSE(manager().feature_enabled("alpha", "legacy"));  // not offered: disabled
  EXPECT_TRUE(manager().feature_enabled("beta", "hud"));
  EXPECT_FALSE(manager().feature_enabled("beta", "music"));
  EXPECT_EQ(manager().feature_option_value("beta", "hud", "scale"), "3");  // the first entry only
  // The session fingerprint and that of the committed plan are two separate values. Both must
  // equal the host's, which shows that the plan resolved here is the one that was offered.
  EXPECT_EQ(mod_runtime_session_plan_fp(), host_fp);
  EXPECT_EQ(mod_runtime_fingerprint(), host_fp);
  // A second commit while already online. If it stored the selections again, it would store the
  // adopted ones, and leaving would bring back beta's hud instead of alpha.
  ASSERT_TRUE(mod_runtime_commit_for_netplay(disc, &caps, &error)) << error;
  mod_runtime_end_netplay();
  EXPECT_EQ(manager().selections, offline);
  EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
}

TEST_F(NetplayMods, TheDirectCommitTakesThePortableFingerprint) {
  ASSERT_TRUE(manager().set_feature_enabled("beta", "music", true, nullptr));
  std::string error;
  // A zeroed record has negotiated at 0, so the commit uses this machine's own selections. That
  // differs from offer("", {}), which is negotiated with no packages and means a vanilla session.
  const PsxLobbyMatchCaps none{};
  ASSERT_TRUE(mod_runtime_commit_for_netplay(disc, &none, &error)) << error;  // no record: direct
  EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
  EXPECT_EQ(mod_runtime_session_plan_fp(), mod_runtime_fingerprint());
  mod_runtime_end_netplay();
  EXPECT_TRUE(manager().feature_enabled("beta", "music"));
}

TEST_F(NetplayMods, OwnViewKeepsOnlyFeaturesThatChangeNothingShared) {
  // The plan is filled in by hand. a/view and c/view are kept. a/mixed falls out because one of
  // its two plugins is not view-only, a/written because a write names it, and b/view because its
  // package has a derived disc.
  ModResolution plan;
  auto plugin = [](const char *package, const char *feature, bool view) {
    ModResolution::Plugin p;
    p.id = "x";
    p.package_id = package;
    p.feature_id = feature;
    p.netplay_local_view = view;
    return p;
  };
  plan.plugins = {plugin("a", "view", true), plugin("a", "mixed", true), plugin("a", "mixed", false),
                  plugin("a", "written", true), plugin("b", "view", true), plugin("c", "view", true)};
  ModResolution::Write w;
  w.package_id = "a";
  w.feature_id = "written";
  plan.writes = {w};
  ModResolution::DerivedDisc d;
  // The derived disc is given only its package, and that is enough to drop b/view.
  d.package_id = "b";
  plan.derived_discs = {d};
  EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"a/view", "c/view"}));
  // No plugin of the live selection has a class: the own-view session is vanilla.
  ASSERT_TRUE(manager().set_feature_enabled("beta", "hud", true, nullptr));
  std::string error = "x";
  EXPECT_TRUE(mod_runtime_commit_netplay_view(disc, &error));
  // With no feature left to keep, the own view is not active, yet the commit succeeds and counts
  // as committed with an empty plan. A caller has to tell "vanilla" from "nothing committed" by
  // plan_committed.
  EXPECT_FALSE(mod_runtime_netplay_view_active());
  EXPECT_TRUE(mod_runtime_state().plan_committed);
  EXPECT_TRUE(mod_runtime_state().plan.writes.empty());
  EXPECT_TRUE(manager().feature_enabled("beta", "hud"));  // the live selections stay
}

TEST_F(NetplayMods, TheLaunchersOnlineSlotClearsWithoutNegotiation) {
  const VarnLauncherCModProvider *p = mod_runtime_launcher_provider();
  // The switch for negotiation lasts beyond a test, so it is set before use and put back at the
  // end.
  mod_runtime_set_netplay_content_negotiation(false);
  ASSERT_TRUE(manager().set_enabled("alpha", true, nullptr));
  // An ordinary commit first fills the plan with alpha. Without it, the empty plan after
  // commit_netplay would prove nothing.
  ASSERT_TRUE(p->commit(nullptr, disc.c_str())) << p->error(nullptr);
  EXPECT_FALSE(mod_runtime_state().plan.packages.empty());
  EXPECT_TRUE(p->commit_netplay(nullptr, disc.c_str()));
  EXPECT_TRUE(mod_runtime_state().plan.packages.empty());
  EXPECT_STREQ(p->error(nullptr), "");
  // With negotiation and the lobby's empty record: the direct commit of the selections.
  mod_runtime_set_netplay_content_negotiation(true);
  EXPECT_TRUE(p->commit_netplay(nullptr, disc.c_str())) << p->error(nullptr);
  EXPECT_EQ(mod_runtime_session_plan_fp(), mod_runtime_fingerprint());
  mod_runtime_set_netplay_content_negotiation(false);
  mod_runtime_end_netplay();
}

TEST_F(NetplayMods, TheSessionCheckNamesBothFingerprints) {
  // Sixty-four letters b have the form of a fingerprint but will not be the local plan's, so the
  // check has to fail. The message shows the first 16 characters of each side.
  mod_runtime_set_session_plan_fp(std::string(64, 'b'));
  std::string error;
  EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&error));
  const std::string local = mod_runtime_plan_fingerprint_portable();
  EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host bbbbbbbbbbbbbbbb, here " +
                       local.substr(0, 16) + ")");
  // The check compares with the plan as it resolves here, so handing it the local fingerprint
  // makes it pass.
  mod_runtime_set_session_plan_fp(local);
  EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
  mod_runtime_set_session_plan_fp("");
  // The resource has neither a size nor a hash. The refusal names it as package/feature and
  // resource id, here a/f and disc.
  ModResolution::Resource r;
  r.package_id = "a";
  r.feature_id = "f";
  r.id = "disc";
  EXPECT_FALSE(netplay_resources_verified({r}, &error));
  EXPECT_EQ(error, "a/f: netplay requires a verified size and SHA-256 for resource disc");
}
