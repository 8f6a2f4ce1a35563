// The online pages of the main frame: the mode page (view 8), the sign-in page (view 9),
// the lobby browser (view 3), the online footer and the lobby footer, and the header's
// lobby summary. Each is drawn over the game's netplay table; without one the mode and
// sign-in pages show their texts, the browser draws nothing but its footer, and no
// operation reaches a table.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/online/emoji_text.h"
#include "launcher/online/lobby_ops.h"
#include "launcher/online/moderation.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_online.h"

#define T(text) launcher_i18n_text(text)

namespace {

bool s_network_settings_loaded;
bool s_list_refreshed;

}  // namespace

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (np && np->poll) np->poll(np->user);
  ImGui::TextColored(th->highlight, "%s", T("NETPLAY"));
  ImGui::TextUnformatted(T("How do you want to play? You can change this any time by coming back here."));
  ImGui::Spacing();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float w = avail > 900 ? 420 : (avail - 30) / 2;
  const ImVec2 at = ImGui::GetCursorPos();
  if (np_mode_card(th, "lan", "LAN / Direct IP",
                   "Play with someone on your network, or connect straight to an address they give you. No account, "
                   "no lobby server.",
                   w, true) &&
      np) {
    m->lobby.mode = 1;
    launcher_model_set_view(m, 3);
  }
  ImGui::SetCursorPos(ImVec2(at.x + w + 30, at.y));
  if (np_mode_card(th, "online", "Online Netplay",
                   "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.",
                   w, false) &&
      np) {
    m->lobby.mode = 2;
    lm_copy(m->lobby.status, "Connecting to lobby server…");
    launcher_model_set_view(m, 3);
  }
  ImGui::TextColored(th->text_muted, "%s", T("Not signed in"));
}

void draw_netplay_signin_page(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  if (np->poll) np->poll(np->user);
  if (np->signin_state && np->signin_state(np->user) == 2) {
    m->lobby.mode = 2;
    lm_copy(m->lobby.status, "Connecting to lobby server…");
    launcher_model_set_view(m, 3);
    return;
  }
  ImGui::TextColored(th->highlight, "%s", T("SIGN IN"));
  ImGui::TextWrapped("%s", T("Online play on this server needs an account. LAN and Direct IP do not — go back and "
                             "pick those to play without signing in."));
  if (ImGui::Button(T("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

void draw_netplay(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;  // without the table the browser is only its footer
  LauncherOnlineState &o = m->lobby;
  if (!s_network_settings_loaded) {
    s_network_settings_loaded = true;
    np_load_network_settings(m);
    if (o.lobby_url[0] && np->set_lobby_server) np->set_lobby_server(np->user, o.lobby_url);
  }
  if (!s_list_refreshed) {
    s_list_refreshed = true;
    np_refresh_host_ip(m);
    np_refresh_lobby_list(m);
  }
  if (np->poll) np->poll(np->user);
  np_ingest_last_error(m, np);
  if (np->launch_requested && np->launch_requested(np->user)) np_try_launch(m);
  const bool connected = np->lobby_is_connected && np->lobby_is_connected(np->user);
  if (connected && !std::strcmp(o.status, "Connecting to lobby server…")) o.status[0] = 0;
  ImGui::TextColored(th->highlight, "%s", T("LOBBIES"));
  ImGui::SameLine();
  ImGui::TextColored(th->warn, "%s", o.status);
  np_push_blocks(m);
  const int count = np->lobby_count ? np->lobby_count(np->user) : 0;
  if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
    ImGui::TableSetupColumn(T("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(T("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(T("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    for (int i = 0; i < count; i++) {
      VarnLauncherCNetplayLobbyEntry e{};
      if (!np->get_lobby_entry || !np->get_lobby_entry(np->user, i, &e)) continue;
      e.name[95] = e.host_country[3] = 0;
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      np_draw_country_flag(th, e.host_country);
      char name[192];
      emoji_display(e.name[0] ? e.name : "Unnamed lobby", name, sizeof name);
      if (ImGui::Selectable(name, o.selected_lobby == i, ImGuiSelectableFlags_AllowDoubleClick)) {
        o.selected_lobby = i;
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
      }
      ImGui::TableSetColumnIndex(1);
      ImGui::Text("%d/%d", e.players, e.room_size);
      ImGui::TableSetColumnIndex(2);
      if (e.spectator_seats) ImGui::Text("%d/%d", e.spectators, e.spectator_seats);
      else ImGui::TextUnformatted(T("No"));
      ImGui::TableSetColumnIndex(3);
      if (e.latency_estimated) ImGui::TextColored(th->text_muted, "~%d ms", e.latency_ms);
      else ImGui::Text("%d ms", e.latency_ms);
      ImGui::TableSetColumnIndex(4);
      ImGui::BeginDisabled(!launcher_model_netplay_disc_ok(m));
      if (ImGui::SmallButton(T("Join"))) {
        o.selected_lobby = i;
        np_join_selected(m);
      }
      ImGui::EndDisabled();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (count <= 0) ImGui::TextColored(th->text_muted, "%s", T("No lobbies yet - host one."));
}

void draw_online_footer(LauncherModel *m, const LauncherTheme *th, float row) {
  LauncherOnlineState &o = m->lobby;
  ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMin().x, row + 22.25f));
  if (neon_cta("##np_host", T("Host Lobby"), ImVec2(190, 46), true, false)) np_host_lobby_action(m);
  ImGui::SameLine(0, th->space_md);
  if (ImGui::Button(T("Network Settings"), ImVec2(170, 46))) {
    const VarnLauncherCNetplayCallbacks *np = np_table(m);
    const char *url = np && np->lobby_server_text ? np->lobby_server_text(np->user) : nullptr;
    if (url) lm_copy(o.lobby_url, url);
  }
  ImGui::SameLine(0, th->space_md);
  if (ImGui::Button(T("Refresh"), ImVec2(120, 46))) np_refresh_lobby_list(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
  if (o.status[0] && !np_table(m)) {
    ImGui::SameLine(0, th->space_md);
    ImGui::TextColored(th->warn, "%s", o.status);
  }
}

void draw_lobby_footer(LauncherModel *m, const LauncherTheme *th, float row) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  LauncherOnlineState &o = m->lobby;
  LobbySnapshot sn;
  np_lobby_snapshot(m, np, &sn);
  ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMin().x, row + 22.25f));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.45f, 0.12f, 0.14f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.60f, 0.16f, 0.18f, 1));
  if (ImGui::Button(T("Leave Lobby"), ImVec2(150, 46))) {
    o.joined_over_lan = false;
    o.joined_address[0] = 0;
    o.room_size = 0;
    m->room_max_players = 0;
    if (np->leave_lobby) np->leave_lobby(np->user);
    launcher_model_set_view(m, 3);
  }
  ImGui::PopStyleColor(2);
  ImGui::SameLine(0, th->space_md);
  if (ImGui::Button(T(sn.local_is_host ? "Settings" : "Room Info"), ImVec2(130, 46))) o.settings_open = true;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T(sn.local_is_host ? "Room address, match settings, and the mod plan"
                                               : "Room address and the settings the host chose"));
  if (m->mod_provider) {
    ImGui::SameLine(0, th->space_md);
    if (ImGui::Button(T(sn.local_is_host ? "Mods" : "View Mods"), ImVec2(130, 46))) o.mods_open = true;
  }
  const float x = ImGui::GetWindowContentRegionMax().x - 210.0f;
  ImGui::SetCursorPos(ImVec2(x, row + 22.25f));
  if (!sn.local_is_host) {
    if (sn.local_not_ready) {
      char label[64];
      std::snprintf(label, sizeof label, T("Select %s…"), m->media_noun && *m->media_noun ? m->media_noun : "ROM");
      if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, false)) lobby_pick_game_rom(m);
    } else {
      ImGui::TextColored(th->text_muted, "%s", T("Waiting for the host to start…"));
    }
    return;
  }
  const char *why = lobby_play_block_reason(sn, !sn.local_not_ready);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (neon_cta("##lobby_play", T("PLAY"), ImVec2(210, 46), !why, true)) np_host_play(m, sn);
  if (why && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + 210, at.y + 46))) ImGui::SetTooltip("%s", T(why));
}

const char *lobby_header_text(const LauncherModel *m, char *buffer, int size) {
  // The mod provider lists no features to the lobby yet: a provider means a vanilla match.
  std::snprintf(buffer, (size_t)size, "%s", m->mod_provider ? "Mods: vanilla match" : "LOBBY");
  return buffer;
}
