// The online-play operations over the netplay table and the launcher model: room
// snapshots and seat moves, lobby browser refresh, join and launch, the table's error
// codes, the host's match settings, seat-swap declining, the room's mod-file lists and
// the network settings file. Owns the swap-decline deadline and the "Mod files needed"
// key; everything else lives in the model or behind the table. Launcher UI thread only.
#include "launcher/online/np_lobby_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/stores/ini_edit.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/online/emoji_text.h"
#include "launcher/online/launcher_udp_probe.h"
#include "launcher/stores/moderation.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_bios_status.h"
#include "runtime/platform/plat_files.h"

// Wipes a secret buffer so it does not stay in memory after use.
static void wipe(char *p, size_t n) {
  volatile char *v = p;
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

namespace {

double s_swap_decline_until;
bool s_lobby_files_open;
std::string s_lobby_files_seen;
std::string s_last_blocks;
bool s_blocks_connected;

void status(LauncherModel *m, const char *text) { lm_copy(m->lobby.status, text); }

template <typename... A>
void statusf(LauncherModel *m, const char *fmt, A... args) {
  std::snprintf(m->lobby.status, sizeof m->lobby.status, fmt, args...);
}

// Appends `item` to a list of `cap` bytes with `sep` between items; the list stays whole.
void append(char *list, size_t cap, const char *sep, const std::string &item) {
  std::string s = list;
  if (!s.empty()) s += sep;
  s += item;
  lm_copy(list, cap, s.c_str());
}

const char *noun(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }


int join(LauncherModel *m, const VarnLauncherCNetplayLobbyEntry &e, const char *password,
         const char *no_lobby = "No LAN/Direct IP lobby at that address. If the host is online, join from the server "
                                "list.") {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np || !np->join_lobby) return 1;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    status(m, "No free UDP port near 7778. Try again.");
    return 1;
  }
  const int r = np->join_lobby(np->user, &e, password, bind);
  if (r == -3) {
    status(m, no_lobby);
    return r;
  }
  if (r) {
    status(m, "Could not join lobby.");
    return r;
  }
  m->lobby.joined_over_lan = !std::strncmp(e.id, "lan:", 4);
  lm_copy(m->lobby.joined_address, m->lobby.joined_over_lan ? e.id + 4 : "");
  m->lobby.room_size =
      e.room_size >= 2 ? e.room_size : launcher_model_netplay_room_max_players(m, m->lobby.joined_over_lan);
  return 0;
}

struct Table {
  const VarnLauncherCNetplayMember *rows;
  const bool *occupied;
  int count, base;
  bool spectator;
  const char *prefix;
};

}  // namespace

const VarnLauncherCNetplayCallbacks *np_table(const LauncherModel *m) {
  return m && m->netplay_enabled && m->netplay_callbacks ? m->netplay_callbacks : nullptr;
}

void np_lobby_snapshot(LauncherModel *m, const VarnLauncherCNetplayCallbacks *np, LobbySnapshot *out) {
  if (!out) return;
  *out = LobbySnapshot{};
  if (!m) return;
  void *u = np ? np->user : nullptr;
  out->local_is_host = np && np->is_host && np->is_host(u);
  const int members = np && np->member_count ? np->member_count(u) : 0;
  int room = 0;
  if (np && np->room_seats && (room = np->room_seats(u)) > 1) {
    m->lobby.room_size = room;
  } else {
    room = m->lobby.room_size;
    if (room <= 0) room = launcher_model_netplay_room_max_players(m, m->lobby.joined_over_lan);
  }
  out->player_seats = std::clamp(room, 2, 8);
  if (np && np->spectators_enabled && np->spectators_enabled(u)) {
    out->spectator_seats = std::min(4, np->spectator_count ? std::max(0, np->spectator_count(u)) : 0);
    out->spectator_base = np->spectator_base ? np->spectator_base(u, 0) : 0;
    if (out->spectator_base <= 0) out->spectator_seats = 0;
  }
  for (int i = 0; np && np->get_member && i < members; i++) {
    VarnLauncherCNetplayMember r{};
    if (!np->get_member(u, i, &r)) continue;
    r.name[sizeof r.name - 1] = 0;
    r.account_id[sizeof r.account_id - 1] = 0;
    r.files_needed[sizeof r.files_needed - 1] = 0;
    r.country[sizeof r.country - 1] = 0;
    if (r.spectator) {
      const long k = (long)r.slot - out->spectator_base;
      if (k >= 0 && k < out->spectator_seats) out->spectators[k] = r, out->spectator_occupied[k] = r.name[0] != 0;
    } else if (r.slot >= 0 && r.slot < 8) {
      out->players[r.slot] = r, out->player_occupied[r.slot] = r.name[0] != 0;
    }
  }
  for (int i = 0; i < out->player_seats; i++) {
    if (!out->player_occupied[i]) continue;
    out->seated++;
    const VarnLauncherCNetplayMember &p = out->players[i];
    if (p.host) continue;
    if (p.mod_state_known && !p.local && p.missing_mods == 0 && p.missing_files > 0) {
      out->needing_files_count++;
      append(out->needing_files, sizeof out->needing_files, ", ",
             std::string(p.name) + " (" + lobby_files_labels(m, p.files_needed) + ")");
    }
    if (!p.ready || (p.mod_state_known && p.missing_mods > 0)) {
      out->blocking_count++;
      append(out->blocking, sizeof out->blocking, ", ", p.name);
    }
  }
  for (const LobbyMissingFile &f : lobby_local_missing_files(m, np)) {
    out->local_missing_count++;
    append(out->local_missing, sizeof out->local_missing, ", ", f.label);
  }
  out->local_not_ready = !launcher_model_can_launch(m);
  if (room > 3) {
    if (np && np->link_mode_state && np->link_mode_state(u) == 1) out->ziv_ivor = true;
    else out->ziv_ivor = np && np->link_mode && np->link_mode(u);
  }
}

// The mod provider with both resource queries, or null.
static const VarnLauncherCModProvider *resource_provider(const LauncherModel *m) {
  const VarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
  return p && p->feature_resource_count && p->feature_resource_get ? p : nullptr;
}

// Calls `each` with every resource of the feature the provider reports.
template <typename Each>
static void each_resource(const VarnLauncherCModProvider *p, const std::string &pkg, const std::string &feature,
                          Each each) {
  const int n = p->feature_resource_count(p->user, pkg.c_str(), feature.c_str());
  for (int i = 0; i < n; i++) {
    VarnLauncherCModResource r{};
    if (p->feature_resource_get(p->user, pkg.c_str(), feature.c_str(), i, &r)) each(r);
  }
}

std::string lobby_files_labels(const LauncherModel *m, const char *list) {
  const VarnLauncherCModProvider *p = resource_provider(m);
  std::vector<std::string> labels;
  const std::string s = list ? list : "";
  for (size_t at = 0; at <= s.size();) {
    size_t end = s.find(';', at);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(at, end - at);
    at = end + 1;
    const size_t slash = item.find('/');
    if (item.empty() || slash == std::string::npos) continue;
    std::vector<std::string> found;
    if (p)
      each_resource(p, item.substr(0, slash), item.substr(slash + 1), [&](const VarnLauncherCModResource &r) {
        if (r.required) found.push_back(r.label);
      });
    if (found.empty()) found.push_back(item.substr(slash + 1));
    for (const std::string &label : found)
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  }
  std::string out;
  for (const std::string &l : labels) out += (out.empty() ? "" : ", ") + l;
  return out;
}

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m, const VarnLauncherCNetplayCallbacks *np) {
  std::vector<LobbyMissingFile> files;
  const VarnLauncherCModProvider *p = resource_provider(m);
  if (!p || !np || !np->plan_count || !np->get_plan_entry) return files;
  const int n = np->plan_count(np->user);
  for (int i = 0; i < n; i++) {
    VarnLauncherCNetplayPlanEntry e{};
    if (!np->get_plan_entry(np->user, i, &e) || !e.installed) continue;
    e.package_id[sizeof e.package_id - 1] = e.display_name[sizeof e.display_name - 1] = 0;
    e.features[sizeof e.features - 1] = 0;
    const std::string ids = e.features;
    for (size_t at = 0; at <= ids.size();) {
      size_t end = ids.find(',', at);
      if (end == std::string::npos) end = ids.size();
      const std::string feature = ids.substr(at, end - at);
      at = end + 1;
      if (feature.empty()) continue;
      each_resource(p, e.package_id, feature, [&](const VarnLauncherCModResource &r) {
        if (!r.required || r.present) return;
        for (const LobbyMissingFile &f : files)
          if (f.label == r.label) return;
        files.push_back({e.package_id, feature, e.display_name, r.id, r.label, r});
      });
    }
  }
  return files;
}

std::string np_lobby_files_key(const std::vector<LobbyMissingFile> &files) {
  std::string key;
  for (const LobbyMissingFile &f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource_id + ";";
  return key;
}

bool np_lobby_files_popup_update(const std::string &key) {
  if (key != s_lobby_files_seen) {
    if (key.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
    s_lobby_files_seen = key;
  }
  if (key.empty()) s_lobby_files_open = false;
  return s_lobby_files_open;
}

void np_lobby_files_popup_dismiss() { s_lobby_files_open = false; }

void np_lobby_drop(LauncherModel *m, const LobbySnapshot &sn, int s, int d) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np || s == d) return;
  const Table tables[2] = {{sn.players, sn.player_occupied, sn.player_seats, 0, false, "P"},
                           {sn.spectators, sn.spectator_occupied, sn.spectator_seats, sn.spectator_base, true, "S"}};
  const Table *st = nullptr, *dt = nullptr;
  int sr = -1, dr = -1;
  for (const Table &t : tables)
    for (int r = 0; r < t.count; r++) {
      if (t.base + r == s && t.occupied[r]) st = &t, sr = r;
      if (t.base + r == d) dt = &t, dr = r;
    }
  if (!st || !dt) return;
  const VarnLauncherCNetplayMember &who = st->rows[sr];
  const bool self = who.local != 0, crossing = st->spectator || dt->spectator, open = !dt->occupied[dr];
  const bool spectate_ok = np->host_spectate_allowed && np->host_spectate_allowed(np->user);
  auto take = [&] {
    if (!np->take_seat || np->take_seat(np->user, d)) statusf(m, "Could not move to %s%d (seat refused by the host).",
                                                              dt->prefix, dr + 1);
  };
  if (sn.local_is_host && np->host_move_member && (!self || (crossing && spectate_ok))) {
    if (np->host_move_member(np->user, s, d)) statusf(m, "Could not move %s to %s%d.", who.name, dt->prefix, dr + 1);
    return;
  }
  if (!self) return;  // a guest cannot move anybody else
  const VarnLauncherCNetplayMember &occupant = dt->rows[dr];
  if (crossing) {
    const bool host_to_spectators = sn.local_is_host && dt->spectator;
    const bool onto_host = !sn.local_is_host && st->spectator && !open && occupant.host;
    if ((host_to_spectators || onto_host) && !spectate_ok) {
      status(m, "This room cannot run the match with the host in the spectator table.");
      return;
    }
    if (open) return take();
    if (!np->request_swap) statusf(m, "%s%d is taken.", dt->prefix, dr + 1);
    else if (np->request_swap(np->user, d)) statusf(m, "Could not ask %s to swap seats.", occupant.name);
    return;
  }
  if (open) return take();
  if (np->request_swap && np->request_swap(np->user, d)) statusf(m, "Could not ask %s to swap seats.", occupant.name);
}

int np_clamp_input_delay(int f) { return std::clamp(f, 2, 20); }
int np_clamp_input_prediction(int f) { return std::clamp(f, 2, 16); }

int np_auto_input_delay(int l, bool rollback) {
  if (rollback) return l < 50 ? 4 : l < 80 ? 5 : l < 120 ? 7 : l < 160 ? 8 : l < 200 ? 9 : 10;
  if (l <= 0) return 4;
  const long long q = ((long long)l + 32) / 33;  // a latency the table reports may be any number
  return q < 17 ? (int)q + 3 : 20;
}

int np_rollback_window(int delay) { return delay < 3 ? 6 : delay + 4; }

const char *np_lobby_play_block_reason(const LobbySnapshot &sn, bool host_has_game) {
  if (sn.seated < 2) return "Waiting for another player to join";
  if (!host_has_game) return "Select your copy of the game first";
  if (sn.local_missing_count > 0) return "Select the files this lobby's mods need first";
  if (sn.blocking_count > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (sn.needing_files_count > 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

void np_host_play(LauncherModel *m, const LobbySnapshot &sn) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  void *u = np->user;
  LauncherOnlineState &o = m->lobby;
  if (np->set_rollback) np->set_rollback(u, o.rollback ? 1 : 0);
  int latency = 0;
  for (int i = 0; i < sn.player_seats; i++)
    if (sn.player_occupied[i] && sn.players[i].latency_ms >= 0) latency = std::max(latency, sn.players[i].latency_ms);
  if (!o.manual_delay) {
    o.input_delay = np_auto_input_delay(latency, o.rollback);
    if (np->set_input_delay) np->set_input_delay(u, o.input_delay);
  }
  if (o.rollback && !o.manual_prediction) {
    const int window = np_rollback_window(o.input_delay);
    o.input_prediction = std::min(window, 16);
    if (np->set_input_prediction_window) np->set_input_prediction_window(u, o.input_prediction, window);
  }
  if (np->set_cancel_downloads_on_start)
    np->set_cancel_downloads_on_start(u, np->cancel_downloads_on_start ? !np->cancel_downloads_on_start(u) : 1);
  if (!np->start_match || !np->start_match(u, &m->settings)) {
    status(m, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  o.status[0] = 0;
  VarnLauncherCNetplayLaunch launch{};
  if (np->get_launch && np->get_launch(u, &launch) && reinterpret_cast<const uint8_t *>(&launch)[0])
    np_try_launch(m);
  else
    status(m, "Starting match…");
}

int np_lobby_bios_banner(const LobbySnapshot &sn) {
  bool any = false, host_seated = false, host_open = true, all_dump = true;
  for (int i = 0; i < sn.player_seats; i++) {
    if (!sn.player_occupied[i]) continue;
    const VarnLauncherCNetplayMember &p = sn.players[i];
    any = true;
    if (!p.bios_known || !p.has_scph_dump) all_dump = false;
    if (p.host) host_seated = true, host_open = !p.bios_known || p.uses_openbios;
  }
  if (!any || !host_seated) return 0;
  return host_open ? 1 : all_dump ? 2 : 3;
}

bool np_lobby_swap_service(LauncherModel *m, double now, char *name, size_t size, int *slot) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np || !np->incoming_swap || !name || !size || !slot) return false;
  *slot = -1;
  name[0] = 0;
  if (!np->incoming_swap(np->user, name, size, slot)) return false;
  name[size - 1] = 0;
  if (now < s_swap_decline_until) {
    if (np->answer_swap) np->answer_swap(np->user, 0);
    return false;
  }
  return true;
}

void np_lobby_swap_answer(LauncherModel *m, bool accept, double now) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (np && np->answer_swap) np->answer_swap(np->user, accept ? 1 : 0);
  if (!accept) s_swap_decline_until = now + 30.0;
}

int np_lobby_swap_decline_seconds(double now) {
  return now < s_swap_decline_until ? (int)(s_swap_decline_until - now) + 1 : 0;
}

void np_refresh_host_ip(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  o.address_count = 0;
  for (int i = 0; np && np->enumerate_local_addresses && i < 8; i++) {
    VarnLauncherCNetplayAddress a{};
    if (!np->enumerate_local_addresses(np->user, i, &a)) break;
    a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = 0;
    if (!a.address[0]) continue;
    bool dup = false;
    for (int k = 0; k < o.address_count; k++) dup = dup || !std::strcmp(o.addresses[k].address, a.address);
    if (!dup) o.addresses[o.address_count++] = a;
  }
  if (!o.address_count && np && np->local_address) {
    char one[64] = {};
    if (np->local_address(np->user, one, sizeof one) && (one[63] = 0, one[0])) {
      o.addresses[0] = VarnLauncherCNetplayAddress{};
      lm_copy(o.addresses[0].address, one);
      lm_copy(o.addresses[0].label, "Local network");
      o.address_count = 1;
    }
  }
  if (!o.address_count) {
    lm_copy(o.host_address, "Unavailable");
    return;
  }
  const char *want = o.preferred_address[0] ? o.preferred_address : o.host_address;
  int pick = 0;
  for (int k = 0; k < o.address_count; k++)
    if (!std::strcmp(o.addresses[k].address, want)) {
      pick = k;
      break;
    }
  char chosen[64];
  lm_copy(chosen, o.addresses[pick].address);
  lm_copy(o.host_address, chosen);
  lm_copy(o.preferred_address, chosen);
}

void np_connect_and_list(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  void *u = np->user;
  if (m->lobby.player_name[0] && np->set_player_name) np->set_player_name(u, m->lobby.player_name);
  const bool connected = np->lobby_is_connected && np->lobby_is_connected(u);
  const bool connecting = np->lobby_is_connecting && np->lobby_is_connecting(u);
  if (!connected && !connecting && np->lobby_connect) np->lobby_connect(u);
  if (np->request_lobby_list) np->request_lobby_list(u);
  m->lobby.list_requested = true;
  if (!connected) status(m, "Connecting to lobby server…");
}

void np_refresh_lobby_list(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (m->lobby.mode == 1) {
    if (np && np->lan_scan) np->lan_scan(np->user, 1);
    if (np && np->request_lobby_list) np->request_lobby_list(np->user);
    m->lobby.list_requested = true;
    m->lobby.status[0] = 0;
  } else if (m->lobby.mode == 2) {
    np_connect_and_list(m);
  }
  m->lobby.selected_lobby = -1;
}

void np_join_selected(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  if (m->lobby.selected_lobby < 0) return status(m, "Select a lobby from the server list.");
  VarnLauncherCNetplayLobbyEntry e{};
  if (!np->get_lobby_entry || !np->get_lobby_entry(np->user, m->lobby.selected_lobby, &e))
    return status(m, "Selected lobby is no longer available.");
  e.id[sizeof e.id - 1] = 0;
  if (e.password_protected) {
    m->lobby.password_prompt = true;
    wipe(m->lobby.password, sizeof m->lobby.password);
    return;
  }
  join(m, e, "");
}

void np_join_with_password(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  VarnLauncherCNetplayLobbyEntry e{};
  if (np && m->lobby.selected_lobby >= 0 && np->get_lobby_entry &&
      np->get_lobby_entry(np->user, m->lobby.selected_lobby, &e)) {
    e.id[sizeof e.id - 1] = 0;
    if (!join(m, e, m->lobby.password)) m->lobby.password_prompt = false;
  } else if (np) {
    status(m, "Selected lobby is no longer available.");
  }
  wipe(m->lobby.password, sizeof m->lobby.password);
}

void np_join_direct(LauncherModel *m, const char *host, const char *port, const char *password) {
  if (!np_table(m)) return;
  VarnLauncherCNetplayLobbyEntry e{};
  std::snprintf(e.id, sizeof e.id, "lan:%s:%s", host && *host ? host : "127.0.0.1", port && *port ? port : "7777");
  join(m, e, password ? password : "", "No LAN/Direct IP lobby at that address.");
}

bool np_host_lobby_create(LauncherModel *m, int max_players) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  bool ok = false;
  char bind[96] = {};
  if (!np) {
  } else if (!launcher_model_netplay_disc_ok(m)) {
    lm_copy(o.host_message, "Disc TOC not valid for netplay.");
  } else if (o.host_over_lan && !launcher_udp_port_available(launcher_endpoint_port((std::string(":") + o.port).c_str()))) {
    const int free_port = launcher_udp_find_free_port(launcher_endpoint_port((std::string(":") + o.port).c_str()), 32);
    if (free_port < 0)
      std::snprintf(o.host_message, sizeof o.host_message, "No free UDP port near %s. Try again.", o.port);
    else
      std::snprintf(o.host_message, sizeof o.host_message,
                    "Port %s is already in use. Choose a different port for this LAN lobby.", o.port);
  } else if (!np->host_lobby) {
    lm_copy(o.host_message, "Could not create lobby.");
  } else {
    if (o.host_over_lan) std::snprintf(bind, sizeof bind, "%s:%s", o.host_address, o.port);
    ok = np->host_lobby(np->user, o.lobby_title, o.lobby_password, bind, max_players, o.host_kind,
                        o.host_spectators ? 4 : 0) == 0;
    if (ok) {
      o.host_message[0] = 0;
      o.host_dialog = false;
      o.joined_over_lan = o.host_over_lan;
      lm_copy(o.joined_address, o.host_over_lan ? bind : "");
      o.room_size = std::clamp(max_players, 2, 8);
    } else {
      lm_copy(o.host_message, "Could not create lobby.");
    }
  }
  if (ok) wipe(o.lobby_password, sizeof o.lobby_password);  // kept for a retry otherwise
  return ok;
}

void np_forget_passwords(LauncherModel *m) {
  wipe(m->lobby.password, sizeof m->lobby.password);
  wipe(m->lobby.lobby_password, sizeof m->lobby.lobby_password);
}

void np_try_launch(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np || !np->get_launch) return;
  VarnLauncherCNetplayLaunch launch{};
  if (!np->get_launch(np->user, &launch) || !reinterpret_cast<const uint8_t *>(&launch)[0]) return;
  if (!launcher_model_can_launch(m)) {
    std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun(m));
    statusf(m, "Cannot start: select your %s first.", noun(m));
    if (np->launch_consumed) np->launch_consumed(np->user);
    return;
  }
  const VarnLauncherCModProvider *mp = m->mod_provider;
  if (mp && mp->commit_netplay && !mp->commit_netplay(mp->user, launcher_model_rom_path(m))) {
    lm_copy(m->lobby.mod_message, "The mod operation failed.");
    status(m, "Cannot start: this lobby's mods could not be applied on this machine.");
    return;  // the room asks again next frame
  }
  m->settings.netplay_launch = launch;
  if (np->launch_consumed) np->launch_consumed(np->user);
  m->lobby.play_requested = true;
}

void np_ingest_last_error(LauncherModel *m, const VarnLauncherCNetplayCallbacks *np) {
  if (!m || !np || !np_table(m) || !np->last_error) return;
  const char *code = np->last_error(np->user);
  if (!code || !*code) return;
  static const struct {
    const char *code, *text;
  } kCodes[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy varn-net-server main."},
      {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
  };
  const std::string c = code;
  if (c == "name_rejected") {
    lm_copy(m->lobby.name_error, "That name can't be used. Please pick another one.");
    m->lobby.player_name[0] = 0;
    m->lobby.name_prompt = true;
  } else if (c == "lobby_name_rejected") {
    lm_copy(m->lobby.host_message, "That lobby name can't be used. Please rename the lobby.");
    m->lobby.host_dialog = true;
  } else if (c == "cooldown") {
    const char *st = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
    statusf(m, "Matchmaking: %s", st && *st ? st : "Cooldown For Declining");
  } else {
    // The relay codes' texts depend on whether the room connects by ICE.
    const char *text = launcher_model_relay_error_text(code, np->uses_ice ? np->uses_ice(np->user) : 0);
    for (const auto &k : kCodes)
      if (c == k.code) text = k.text;
    if (text) status(m, text);
    else statusf(m, "Lobby error: %s", c.c_str());
  }
  if (np->clear_error) np->clear_error(np->user);
}

void np_push_blocks(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  const bool connected = np && np->lobby_is_connected && np->lobby_is_connected(np->user);
  if (!connected || !np->set_blocked_list) {
    s_blocks_connected = false;
    return;
  }
  static char list[10496];
  varn_moderation_blocked_list(list, sizeof list);
  if (s_blocks_connected && s_last_blocks == list) return;
  s_blocks_connected = true;
  s_last_blocks = list;
  np->set_blocked_list(np->user, list);
}

void np_host_lobby_action(LauncherModel *m) {
  LauncherOnlineState &o = m->lobby;
  if (!launcher_model_netplay_disc_ok(m))
    return status(
        m, m->netplay_disc_refusal[0] ? m->netplay_disc_refusal : "Mount the supported .cue dump before hosting.");
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  const char *account = np && np->signin_state && np->signin_state(np->user) == 2 && np->account_name
                            ? np->account_name(np->user)
                            : nullptr;
  const bool signed_in = account && *account;
  if (!signed_in && !o.player_name[0]) {
    o.name_edit[0] = 0;
    o.name_error[0] = 0;
    o.name_prompt = true;
    return;
  }
  o.host_over_lan = o.mode == 1;
  if (o.mode == 2) np_connect_and_list(m);
  np_refresh_host_ip(m);
  if (!o.lobby_title[0])
    std::snprintf(o.lobby_title, sizeof o.lobby_title, "%s's Lobby", signed_in ? account : o.player_name);
  wipe(o.lobby_password, sizeof o.lobby_password);
  o.host_dialog = true;
}

void np_automatch_action(LauncherModel *m, bool queued) {
  const VarnLauncherCNetplayCallbacks *np = m ? m->netplay_callbacks : nullptr;
  if (!np) return;
  if (queued) {
    if (np->automatch_leave) np->automatch_leave(np->user);
    return;
  }
  if (np->automatch_queue_count && np->automatch_queue_count(np->user) >= 2) {
    m->lobby.automatch_chooser = true;
    return;
  }
  if (!np_table(m) || !np->automatch_join) return;
  if (np->automatch_join(np->user, "")) {
    const char *st = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
    status(m, st && *st ? st : "Could not join the automatch queue.");
  } else {
    m->lobby.status[0] = 0;
  }
}

bool np_chat_submit(LauncherModel *m, const ChatPanelIo &io, char *input, const char *failure) {
  if (!m || !input || !io.send) return false;
  std::string text = input;
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return false;
  text = text.substr(a, text.find_last_not_of(' ') - a + 1);
  char wire[1024];
  emoji_restore(text.c_str(), wire);
  if (io.send(io.context, wire)) {
    status(m, failure);
    return false;
  }
  input[0] = 0;
  m->lobby.status[0] = 0;
  return true;
}

void np_save_network_settings(LauncherModel *m, const char *base) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(base && *base ? base : ".") / "saves" / "netplay";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const LauncherOnlineState &o = m->lobby;
  // A value may come from the lobby server (its URL text): control characters are dropped
  // so that no value can add a line of its own.
  auto clean = [](const char *v) {
    std::string out;
    for (const char *p = v; *p; p++)
      if ((unsigned char)*p >= 0x20 && *p != 0x7F) out += *p;
    return out;
  };
  const std::string text = "lobby_url=" + clean(o.lobby_url) + "\npreferred_ip=" +
                           clean(o.preferred_address[0] ? o.preferred_address : o.host_address) +
                           "\npreferred_port=" + clean(o.preferred_port) + "\n";
  std::string err;
  plat_write_file_atomic((dir / "network settings").string(), text, &err);  // a failure is skipped silently
}

void np_load_network_settings(LauncherModel *m, const char *base) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(base && *base ? base : ".") / "saves" / "netplay" / "network settings";
  std::string text;
  if (!ini_read_whole(file.string().c_str(), &text)) return;
  LauncherOnlineState &o = m->lobby;
  for (const std::string &line : ini_split_lines(text)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 >= line.size()) continue;
    const std::string key = line.substr(0, eq), v = line.substr(eq + 1);
    if (key == "lobby_url")
      lm_copy(o.lobby_url, v.c_str());
    else if (key == "preferred_ip")
      lm_copy(o.host_address, v.c_str()), lm_copy(o.preferred_address, v.c_str());
    else if (key == "preferred_port")
      lm_copy(o.preferred_port, v.c_str());
  }
}
