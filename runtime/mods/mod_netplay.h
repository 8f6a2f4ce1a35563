// The mod plan of an online session: the vanilla clearing, the negotiated commit that
// adopts the host's offered packages, the direct commit of the local selections under a
// portable fingerprint, the own-view commit that keeps only features which change
// nothing the peers share, the title commit for a registered online-play profile with
// its settings fingerprint, and leaving online play (the offline selections restored).
// Online play itself is absent here; these are pure commits over the mod runtime's
// records, run on the thread that commits mods, without a lock.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_plan.h"

struct PsxLobbyMatchCaps;

namespace PSXVarnV4 {

void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();

// Always true: no plan, no disc additions, no hooks, profile inactive.
bool mod_runtime_clear_for_netplay(std::string *error);
// The negotiated commit of the lobby's match record; the second form takes the record
// (null: none), which a count outside 0..12 makes refused without reading an offer.
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, const PsxLobbyMatchCaps *caps,
                                    std::string *error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error);
// The title commit of a registered profile, over the lobby's record or the one given.
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, const PsxLobbyMatchCaps *caps, std::string *error);
void mod_runtime_end_netplay();

// "package/feature" texts, ascending, of the plan's features fit for one player's view.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan);
bool mod_runtime_netplay_view_active();
bool mod_runtime_netplay_input_active();

// The session fingerprint the next online install must reproduce (empty: none).
void mod_runtime_set_session_plan_fp(const std::string &fingerprint);
const std::string &mod_runtime_session_plan_fp();
// The installer's two online checks.
bool mod_runtime_verify_session_plan_fp(std::string *error);
bool netplay_resources_verified(const std::vector<ModResolution::Resource> &resources, std::string *error);

// The settings fingerprint the host's offer in `caps` gives on this machine.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps &caps, std::string &fingerprint,
                                              std::string *error);

// The feature-list grammar of an offer (exposed for its tests): the entry's feature id
// (cut at the first '='), whether a list wants a feature (an empty list wants all), and
// applying the first matching entry's option assignments through `set`.
std::string feat_token_feature(const std::string &entry);
bool feat_csv_wants(const std::string &list, const std::string &feature);

}  // namespace PSXVarnV4
