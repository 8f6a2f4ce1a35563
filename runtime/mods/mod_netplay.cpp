// Online-play commits of the mod plan and the title commit of a registered profile.
// Owns the negotiation switch, the selections saved before the session's first online
// commit and the session plan fingerprint. Every failure of a negotiated or direct
// commit puts the package manager and the session fingerprint back as they were.
#include "runtime/mods/mod_netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "runtime/core/dispatch.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/state/lobby.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

bool s_negotiation = false;
// Holds the manager as it was before the first online commit that succeeded, and is empty when
// there is nothing to put back. mod_runtime_end_netplay moves it back into the live state.
std::optional<ModPackageManager> s_offline_manager;
// Empty means there is no session plan to compare with, and the verify function then succeeds.
std::string s_session_plan_fp;

constexpr int32_t kMaxOffers = 12;

// The record's fields are fixed-size arrays, so the length is bounded by the array in case the
// text fills it with no terminator.
std::string field(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// The offers a record holds: none when it is absent, not valid, or its count is outside
// the record's room (a count above 12 would read past the offers).
struct Offer {
  std::string package_id, version, features;
};
bool offers_of(const PsxLobbyMatchCaps *caps, std::vector<Offer> &out, std::string *error) {
  out.clear();
  // A missing or unnegotiated record is not an error: it yields an empty list, and the caller
  // decides what having no offers means.
  if (!caps || !caps->negotiated || caps->offer_count <= 0) return true;
  if (caps->offer_count > kMaxOffers) {
    if (error) *error = "Netplay mod plan offers more packages than a match can carry.";
    return false;
  }
  for (int32_t i = 0; i < caps->offer_count; i++) {
    const PsxLobbyPackageOffer &o = caps->offers[i];
    out.push_back({field(o.package_id, sizeof o.package_id), field(o.version, sizeof o.version),
                   field(o.features, sizeof o.features)});
  }
  return true;
}

// Such a package is switched as a whole through set_enabled; other packages are switched feature
// by feature.
bool legacy_package(const ModPackage &p) { return p.features.size() == 1 && p.features[0].legacy; }

bool package_has_enabled_feature(const ModPackageManager &m, const ModPackage &p) {
  for (const ModFeature &f : p.features)
    if (m.feature_enabled(p.id, f.id)) return true;
  return false;
}

// Empty pieces are kept: "a,,b" gives three strings and an empty text gives one empty string.
// Callers therefore test for an empty list before splitting.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// The first entry of the list for the feature decides its options: each "option~value"
// goes to the manager (through `m`).
bool feat_csv_apply_options(ModPackageManager &m, const std::string &package, const std::string &feature,
                            const std::string &list, std::string *error) {
  if (list.empty()) return true;
  for (const std::string &entry : split(list, ',')) {
    // With the list "hud=size~2+color~red,map", feature hud gets size set to 2 and then color set
    // to red, while map gets no assignments.
    if (feat_token_feature(entry) != feature) continue;
    const size_t eq = entry.find('=');
    const std::string options = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    // An entry without options does not end the search, so a later entry for the same feature can
    // still supply them. The first entry that has options is the last one read.
    if (options.empty()) continue;
    for (const std::string &assignment : split(options, '+')) {
      const size_t tilde = assignment.find('~');
      // An empty option name is refused, but an empty value such as "size~" is passed on to the
      // manager. Assignments before a bad one have already been made, so callers work on a copy or
      // restore the manager on failure.
      if (tilde == std::string::npos || tilde == 0) {
        if (error) *error = package + "/" + feature + ": malformed option in netplay mod plan";
        return false;
      }
      const std::string option = assignment.substr(0, tilde);
      std::string why;
      if (!m.set_feature_option(package, feature, option, assignment.substr(tilde + 1), &why)) {
        if (error) *error = !why.empty() ? why : package + "/" + feature + ": unsupported netplay option " + option;
        return false;
      }
    }
    return true;
  }
  return true;
}

void set_error(std::string *error, const std::string &text) {
  if (error) *error = text;
}
bool fail(std::string *error, const std::string &text) {
  set_error(error, text);
  return false;
}

// Steps 7-9 of the negotiated commit over the live manager.
bool adopt_offers(RuntimeMods &s, const std::vector<Offer> &offers, std::string *error) {
  ModPackageManager &m = s.manager;
  // Versions are chosen before anything else because the features and options examined below are
  // those of the selected version.
  for (const Offer &o : offers) {
    if (o.package_id.empty() || o.version.empty()) continue;
    std::string why;
    if (!m.select_version(o.package_id, o.version, &why)) {
      set_error(error, !why.empty() ? why : o.package_id + " " + o.version + " is not installed");
      return false;
    }
  }
  auto offer_for = [&](const std::string &id) -> const Offer * {
    for (const Offer &o : offers)
      if (o.package_id == id) return &o;
    return nullptr;
  };
  // Brings the enabled state of the whole catalog in line with the offers, switching off what was
  // not offered. A refused switch-off is passed over and tried again if the pass changed something
  // else; a refused switch-on ends the commit. The loop stops after a pass without changes, or
  // after eight passes.
  for (int pass = 0; pass < 8; pass++) {
    bool changed = false;
    // The ids are copied first, so the catalog is not being iterated while the manager is changed.
    std::vector<std::string> ids;
    for (const auto &[id, versions] : m.catalog) ids.push_back(id);
    for (const std::string &id : ids) {
      const ModPackage *p = m.selected_package(id);
      if (!p) continue;
      const Offer *offer = offer_for(id);
      std::string why;
      if (legacy_package(*p)) {
        const bool wanted = offer != nullptr;
        if (wanted == package_has_enabled_feature(m, *p)) continue;
        if (m.set_enabled(id, wanted, &why)) changed = true;
        else if (wanted) return fail(error, why);
        continue;
      }
      // A copy, so the loop does not depend on the package's own list while features are being
      // switched.
      const std::vector<ModFeature> features = p->features;
      for (const ModFeature &f : features) {
        const bool enabled = m.feature_enabled(id, f.id);
        const bool wanted = offer && feat_csv_wants(offer->features, f.id);
        if (wanted == enabled) continue;
        if (m.set_feature_enabled(id, f.id, wanted, &why)) changed = true;
        else if (wanted) return fail(error, why);
      }
    }
    if (!changed) break;
  }
  // The passes above only visit packages in the catalog, so this loop goes through the offers
  // themselves: each named package must be installed and each named feature must exist. It also
  // applies the option values, once the features are settled.
  for (const Offer &o : offers) {
    if (o.package_id.empty()) continue;
    const ModPackage *p = m.selected_package(o.package_id);
    if (!p) return fail(error, o.package_id + " is not installed");
    std::string why;
    if (legacy_package(*p)) {
      if (!m.set_enabled(o.package_id, true, &why)) return fail(error, why);
      continue;
    }
    // An empty list asks for every feature, so there are no names to check. In a list such as
    // "hud," the empty last entry is refused as unknown.
    if (!o.features.empty())
      for (const std::string &entry : split(o.features, ',')) {
        const std::string id = feat_token_feature(entry);
        if (id.empty() || !find_feature(*p, id) || find_feature(*p, id)->legacy)
          return fail(error, o.package_id + ": unknown netplay feature " + id);
      }
    const std::vector<ModFeature> features = p->features;
    for (const ModFeature &f : features) {
      const bool wanted = feat_csv_wants(o.features, f.id);
      // As in the passes, only a refused switch-on is an error.
      if (!m.set_feature_enabled(o.package_id, f.id, wanted, &why) && wanted) return fail(error, why);
      if (wanted && !feat_csv_apply_options(m, o.package_id, f.id, o.features, error)) return false;
    }
  }
  return true;
}

// ---- the title commit's settings

struct TitleSettings {
  std::string version;
  std::map<std::string, std::string> values;  // option id -> value, byte order
};

// Computes the settings a title profile plays with, and their fingerprint, on a copy of the
// manager, so the player's own selections stay as they are. The result goes into plan.selections.
// A profile without a settings package succeeds with an empty fingerprint.
bool prepare_profile_settings(const RODAdoNetplayProfile &profile, const PsxLobbyMatchCaps *caps,
                              ModResolution &plan, std::string &fingerprint, std::string *error) {
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized) return fail(error, "Title netplay settings catalog is not initialized");
  fingerprint.clear();
  if (!profile.settings_package) return true;
  const std::string package = profile.settings_package, feature = profile.settings_feature;
  const ModPackage *p = s.manager.selected_package(package);
  const ModFeature *f = p ? find_feature(*p, feature) : nullptr;
  if (!f) return fail(error, "Title netplay settings feature is not installed");
  ModPackageManager copy = s.manager;
  std::string why;
  if (!copy.set_feature_enabled(package, feature, true, &why)) return fail(error, why);
  std::vector<Offer> offers;
  if (!offers_of(caps, offers, error)) return false;
  const bool offered = !offers.empty();
  if (offered) {
    // The installed version must equal the offered one, since no other version is selected here.
    if (offers.size() != 1 || offers[0].package_id != package || offers[0].version != p->version)
      return fail(error, "Title netplay profile accepts only its declared settings package");
    // Exactly one entry is allowed: a comma would mean a second one, even if it named the same
    // feature.
    if (offers[0].features.find(',') != std::string::npos || feat_token_feature(offers[0].features) != feature)
      return fail(error, "Title netplay profile accepts only its declared settings feature");
  }
  for (const ModOption &o : p->options) {
    if (o.feature != feature) continue;
    // With an offer, each option starts from its default and the offer's assignments go on top, so
    // an option the host left out does not pick up this player's local value. Without an offer the
    // player's own values are used.
    const std::string value = offered ? o.default_value : s.manager.feature_option_value(package, feature, o.id);
    if (!copy.set_feature_option(package, feature, o.id, value, &why)) return fail(error, why);
  }
  if (offered && !feat_csv_apply_options(copy, package, feature, offers[0].features, error)) return false;
  ModSelection selection;
  selection.version = p->version;
  ModFeatureSelection &chosen = selection.features[feature];
  chosen.enabled = chosen.explicitly_set = true;
  // Sorted by option id, so the fingerprint does not depend on the order of options in the
  // manifest.
  std::map<std::string, std::string> ordered;
  for (const ModOption &o : p->options)
    if (o.feature == feature) ordered[o.id] = chosen.values[o.id] = copy.feature_option_value(package, feature, o.id);
  plan.selections[package] = selection;
  // After the header line come package, version and feature, then one line per option. Options b=2
  // and a=1 end the text with "a=1" and "b=2", in that order. Both machines must build identical
  // text, so any change to this layout changes every fingerprint.
  std::string text = "psx-trusted-settings-v1\n" + package + "\n" + p->version + "\n" + feature + "\n";
  for (const auto &[id, value] : ordered) text += id + "=" + value + "\n";
  fingerprint = fingerprint_text(text);
  return true;
}

}  // namespace

// ---- the grammar

std::string feat_token_feature(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// An empty list wants every feature. Names are compared whole after cutting at "=":
// "hud=size~2,map" wants hud and map, but not hu.
bool feat_csv_wants(const std::string &list, const std::string &feature) {
  if (list.empty()) return true;
  for (const std::string &entry : split(list, ','))
    if (feat_token_feature(entry) == feature) return true;
  return false;
}

// ---- switch, fingerprint, checks

void mod_runtime_set_netplay_content_negotiation(bool on) { s_negotiation = on; }
bool mod_runtime_netplay_content_negotiation() { return s_negotiation; }

void mod_runtime_set_session_plan_fp(const std::string &fingerprint) { s_session_plan_fp = fingerprint; }
const std::string &mod_runtime_session_plan_fp() { return s_session_plan_fp; }

bool mod_runtime_verify_session_plan_fp(std::string *error) {
  if (s_session_plan_fp.empty()) return true;
  const std::string local = mod_runtime_plan_fingerprint_portable();
  // An empty local fingerprint counts as a mismatch; the message then leaves out the two shortened
  // values.
  if (!local.empty() && local == s_session_plan_fp) return true;
  std::string text = "this machine resolves the session's mods differently from the host";
  if (!local.empty()) text += " (host " + s_session_plan_fp.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
  set_error(error, text);
  return false;
}

// Each resource must have loaded, non-empty data and a digest of 64 characters, the length of a
// SHA-256 in hex. The first one that fails is reported, and an empty list passes.
bool netplay_resources_verified(const std::vector<ModResolution::Resource> &resources, std::string *error) {
  for (const ModResolution::Resource &r : resources)
    if (!r.data || r.data->empty() || r.sha256.size() != 64) {
      set_error(error, r.package_id + "/" + r.feature_id +
                           ": netplay requires a verified size and SHA-256 for resource " + r.id);
      return false;
    }
  return true;
}

// ---- the commits

bool mod_runtime_clear_for_netplay(std::string *error) {
  // Plugin sessions and the title profile's flags are reset even when the mod runtime is not
  // initialized, which is why these calls precede that check.
  mod_reset_plugin_sessions();
  psx_mod_netplay_set_active(0);
  psx_mod_netplay_set_options_identity("");
  RuntimeMods &s = mod_runtime_state();
  if (error) error->clear();
  if (!s.initialized) return true;
  // From here the runtime is left with an empty plan that counts as committed. The manager's
  // selections and the session fingerprint are not touched; callers that need those changed do so
  // themselves.
  mod_build_hook_tables({});
  s.disc_extents.clear();
  s.audio_tracks.clear();
  s.extent_base_lba = 0;
  s.plan = ModResolution();
  s.plan_committed = true;
  mod_reset_live_options();
  s.preview_plan = ModResolution();
  s.raw_write_index.clear();
  s.user_write_index.clear();
  s.raw_overlay_index.clear();
  s.user_overlay_index.clear();
  s.derived_disc_path.clear();
  s.plan_applied = s.disc_patches_enabled = s.disc_patches_rejected = s.netplay_view_only = false;
  psx_dispatch_watch_set(PSX_WATCH_MODS);
  s.last_error.clear();
  std::printf("psxvarn: mods cleared for netplay (vanilla session)\n");
  return true;
}

bool mod_runtime_commit_for_netplay(const fs::path &disc, std::string *error) {
  return mod_runtime_commit_for_netplay(disc, psx_lobby_match_caps(), error);
}

bool mod_runtime_commit_for_netplay(const fs::path &disc, const PsxLobbyMatchCaps *caps, std::string *error) {
  // A registered title profile takes over before the offers are looked at. Without one, an
  // unnegotiated match uses the local selections through the direct commit.
  if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, caps, error);
  if (!caps || !caps->negotiated) return mod_runtime_commit_for_direct_netplay(disc, error);
  std::vector<Offer> offers;
  if (!offers_of(caps, offers, error)) return false;
  // A negotiated match with no offers means playing without mods, so the local selections are not
  // used and no fingerprint is kept.
  if (offers.empty()) {
    s_session_plan_fp.clear();
    return mod_runtime_clear_for_netplay(error);
  }
  const std::string host_fp = field(caps->plan_fp, sizeof caps->plan_fp);
  if (host_fp.empty()) return fail(error, "Netplay mod plan is missing its fingerprint.");
  RuntimeMods &s = mod_runtime_state();
  // Copied before adopt_offers changes versions, features and options in the live manager, since
  // that can fail halfway.
  ModPackageManager saved = s.manager;
  const std::string saved_fp = s_session_plan_fp;
  // The host's fingerprint is in place before the commit runs, so a verification made during it
  // compares with this session's plan and not an earlier one.
  mod_runtime_set_session_plan_fp(host_fp);
  const bool ok = (!s.initialized || adopt_offers(s, offers, error)) && mod_runtime_commit(disc, error, false);
  if (!ok) {
    s.manager = std::move(saved);
    mod_runtime_set_session_plan_fp(saved_fp);
    return false;
  }
  // Only the first successful commit fills this. At a second commit in the same session the
  // manager already holds the host's selections, and saving those would lose the player's own.
  if (!s_offline_manager) s_offline_manager = std::move(saved);
  return true;
}

bool mod_runtime_commit_for_direct_netplay(const fs::path &disc, std::string *error) {
  if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized) {
    s_session_plan_fp.clear();
    return true;
  }
  ModPackageManager saved = s.manager;
  const std::string saved_fp = s_session_plan_fp;
  // Cleared before the commit, so a fingerprint left by an earlier session cannot be compared with
  // the local plan.
  s_session_plan_fp.clear();
  // Returns false so that each failure path can undo and leave in one statement.
  auto restore = [&] {
    s.manager = saved;
    mod_runtime_set_session_plan_fp(saved_fp);
    return false;
  };
  if (!mod_runtime_commit(disc, error, false)) return restore();
  const std::string fp = mod_runtime_plan_fingerprint_portable();
  // A fingerprint must be 64 characters long to be kept as the session's; an empty one is refused
  // here too.
  if (fp.size() != 64) {
    set_error(error, "LAN mods did not produce a verified content fingerprint.");
    return restore();
  }
  // This machine's own plan sets the session fingerprint, where the negotiated commit takes the
  // host's.
  s_session_plan_fp = fp;
  if (!s_offline_manager) s_offline_manager = std::move(saved);
  return true;
}

// Returns the "package/feature" keys whose effects come from eligible plugins alone, in sorted
// order. If a/hud has one netplay_input plugin and a/map has a disc write, only "a/hud" is
// returned.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan) {
  std::map<std::string, bool> keys;
  for (const ModResolution::Plugin &p : plan.plugins) {
    const std::string key = p.package_id + "/" + p.feature_id;
    const bool eligible = p.netplay_local_view || p.netplay_input || p.netplay_host_output;
    const auto it = keys.find(key);
    // One ineligible plugin rules out the whole feature, whatever the order of its plugins.
    keys[key] = (it == keys.end() || it->second) && eligible;
  }
  for (const ModResolution::Write &w : plan.writes) keys[w.package_id + "/" + w.feature_id] = false;
  for (const ModResolution::Overlay &o : plan.overlays) keys[o.package_id + "/" + o.feature_id] = false;
  for (const ModResolution::DerivedDisc &d : plan.derived_discs) keys[d.package_id + "/*"] = false;
  std::vector<std::string> out;
  for (const auto &[key, keep] : keys)
    if (keep && !keys.count(key.substr(0, key.find('/')) + "/*")) out.push_back(key);
  return out;
}

// Apart from the title profile's path, this returns true even when nothing could be kept: the
// player then goes on without mods. It resolves twice, first to learn which features qualify and
// then with the others switched off.
bool mod_runtime_commit_netplay_view(const fs::path &disc, std::string *error) {
  if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
  std::string ignored;
  mod_runtime_clear_for_netplay(&ignored);
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized) return true;
  // The image is digested again only when the path differs from the one last recorded.
  if (disc != s.disc_path) {
    std::string digest, why;
    mod_runtime_image_digest(disc, digest, &why);
    s.disc_path = disc;
    s.disc_sha256 = digest;
  }
  // Uses the player's current selections, because eligibility depends on what they resolve to.
  const ModResolution live = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, false);
  if (!live.ok) return true;
  const std::vector<std::string> keep = mod_runtime_netplay_view_features(live);
  if (keep.empty()) return true;
  const std::set<std::string> kept(keep.begin(), keep.end());
  const std::map<std::string, ModSelection> selections = s.manager.selections;
  std::map<std::string, ModSelection> restricted = selections;
  for (const auto &[id, versions] : s.manager.catalog) {
    const ModPackage *p = s.manager.selected_package(id);
    if (!p) continue;
    for (const ModFeature &f : p->features) {
      if (f.legacy || kept.count(id + "/" + f.id)) continue;
      ModFeatureSelection &fs_ = restricted[id].features[f.id];
      fs_.enabled = false;
      fs_.explicitly_set = true;
    }
  }
  // The restricted selections are in place only for this one resolve and are put back straight
  // after, so the player's choices survive the session without the saved offline manager.
  s.manager.selections = restricted;
  ModResolution plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, false);
  s.manager.selections = selections;
  std::string why;
  if (!mod_runtime_install_plan(std::move(plan), false, false, &why)) {
    std::fprintf(stderr, "psxvarn: netplay own-view mods unavailable (%s)\n", why.c_str());
    // Clears again, so a failed install leaves no part of the plan behind.
    mod_runtime_clear_for_netplay(&ignored);
    return true;
  }
  // Set only after the install, since the clear at the start resets it. The two view and input
  // queries below depend on this flag.
  s.netplay_view_only = true;
  for (const std::string &k : keep) std::printf("psxvarn: netplay keeps %s for this player's own view only\n", k.c_str());
  return true;
}

void mod_runtime_end_netplay() {
  // A title profile commit does not change the manager's selections or save a copy, so for it this
  // clear is enough and the function usually ends at the next check.
  if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
  if (!s_offline_manager) return;
  mod_runtime_clear_for_netplay(nullptr);
  RuntimeMods &s = mod_runtime_state();
  // The saved manager is moved back and then dropped, so the next session's first commit saves a
  // fresh copy.
  s.manager = std::move(*s_offline_manager);
  s_offline_manager.reset();
  s_session_plan_fp.clear();
  // The clear emptied the preview, so it is resolved again from the restored selections.
  s.preview_plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, true);
}

bool mod_runtime_netplay_view_active() {
  const RuntimeMods &s = mod_runtime_state();
  return s.plan.ok && s.netplay_view_only && !s.plan.plugins.empty();
}

bool mod_runtime_netplay_input_active() {
  const RuntimeMods &s = mod_runtime_state();
  if (!s.netplay_view_only || !s.plan.ok) return false;
  return std::any_of(s.plan.plugins.begin(), s.plan.plugins.end(),
                     [](const ModResolution::Plugin &p) { return p.netplay_input; });
}

// Works out the fingerprint an offer would give on this machine without committing it. The plan is
// thrown away and the manager is not changed. Exactly one offer is required.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps &caps, std::string &fingerprint,
                                              std::string *error) {
  fingerprint.clear();
  const RODAdoNetplayProfile *profile = psx_mod_netplay_profile();
  if (!profile || !profile->settings_package || !caps.negotiated || caps.offer_count != 1)
    return fail(error, "Title netplay settings offer is missing");
  ModResolution scratch;
  return prepare_profile_settings(*profile, &caps, scratch, fingerprint, error);
}

bool mod_runtime_commit_netplay(const fs::path &disc, std::string *error) {
  return mod_runtime_commit_netplay(disc, psx_lobby_match_caps(), error);
}

bool mod_runtime_commit_netplay(const fs::path &disc, const PsxLobbyMatchCaps *caps, std::string *error) {
  // An unnegotiated record is treated as no record, so its offer count and fingerprint are ignored
  // below and the player's own settings apply.
  if (caps && !caps->negotiated) caps = nullptr;
  // The old plan is cleared before the checks, so each failure below leaves no mods active.
  mod_runtime_clear_for_netplay(error);
  const RODAdoNetplayProfile *profile = psx_mod_netplay_profile();
  if (!profile) return true;
  RuntimeMods &s = mod_runtime_state();
  if (!s.initialized || !mod_plugin_registered(profile->simulation_plugin))
    return fail(error, "Title netplay simulation plugin is not registered");
  ModResolution plan;
  std::string fingerprint;
  if (!prepare_profile_settings(*profile, caps, plan, fingerprint, error)) return false;
  const bool offered = caps && caps->offer_count > 0;
  // The fingerprint was computed here from the offered options, so a difference means the two
  // machines would play with different settings.
  if (profile->settings_package && offered && fingerprint != field(caps->plan_fp, sizeof caps->plan_fp))
    return fail(error, "Title netplay settings fingerprint does not match the host offer");
  bool renderer = false;
  // Read from the plan just prepared, so with an offer the host's choice decides and not the
  // player's stored one.
  if (profile->renderer_option)
    renderer = s.manager.feature_option_value(plan, profile->settings_package, profile->settings_feature,
                                              profile->renderer_option) == profile->renderer_value;
  // Either a nonzero aspect or the option's value asks for the renderer. A profile that names no
  // renderer plugin goes on without one.
  const bool with_renderer = (psx_mod_netplay_aspect() != 0 || renderer) && profile->renderer_plugin;
  if (with_renderer && !mod_plugin_registered(profile->renderer_plugin))
    return fail(error, "Title netplay renderer plugin is not registered");
  if (offered && !profile->settings_package)
    return fail(error, "Title netplay profile does not accept package mod plans");
  if (!psx_mod_netplay_set_options_identity(fingerprint.c_str()))
    return fail(error, "Title netplay settings identity is invalid");
  plan.ok = true;
  // Without a settings package the profile's version alone identifies the plan. Otherwise the
  // identity is written to a buffer with room for 64 characters and a terminator.
  if (fingerprint.empty()) {
    plan.fingerprint = profile->version;
  } else {
    char identity[65] = {};
    psx_mod_netplay_content_identity("", identity);
    plan.fingerprint = identity;
  }
  ModResolution::Plugin simulation;
  simulation.id = profile->simulation_plugin;
  // These are the names the settings were stored under in plan.selections, which ties the plugin
  // to its option values.
  if (profile->settings_package) {
    simulation.package_id = profile->settings_package;
    simulation.feature_id = profile->settings_feature;
  }
  plan.plugins.push_back(simulation);
  if (with_renderer) {
    ModResolution::Plugin r;
    r.id = profile->renderer_plugin;
    plan.plugins.push_back(r);
  }
  s.disc_path = disc;
  // The plan is built locally and moved in only after the last check that can fail, so the runtime
  // does not hold a half-built one.
  s.plan = std::move(plan);
  s.plan_committed = true;
  mod_reset_live_options();
  // The session plan comparison is switched off by the empty value; title settings were already
  // compared with the host's above.
  s_session_plan_fp.clear();
  psx_mod_netplay_set_active(1);
  std::printf("psxvarn: title netplay profile %s (%s)\n", profile->version, profile->simulation_plugin);
  return true;
}

}  // namespace PSXVarnV4
