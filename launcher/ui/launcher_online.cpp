// The online pages of the main frame: the mode page (view 8), the sign-in page (view 9),
// the lobby browser (view 3), the online footer and the lobby footer, and the header's
// lobby summary. Each is drawn over the game's netplay table; without one the mode and
// sign-in pages show their texts, the browser draws nothing but its footer, and no
// operation reaches a table.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/online/emoji_text.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/moderation.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_online.h"
#include "launcher/model/launcher_bios_status.h"

// Runs a display string through the launcher's text lookup. Labels wrapped in it are looked up
// again on each draw. Some wrapped strings are printf formats, so a translated text must keep the
// same conversions, such as the %d in "%d waiting".
#define T(text) launcher_i18n_text(text)

namespace {

// Both flags start false and are set by the first draw_netplay call that has a table. The settings
// load and the first list refresh therefore happen once per run, not on each visit to the browser.
bool s_network_settings_loaded;
bool s_list_refreshed;
// Raised by the footer's lambdas and read by modal_network_settings and modal_direct, so a button
// in the footer can open a modal that is drawn from another place in the frame.
bool s_network_open, s_direct_open;
char s_direct_host[64], s_direct_port[16], s_direct_password[64];

// The three server_chat adapters give the chat panel plain functions over one context pointer.
// That context is the netplay table itself, not its user pointer: each adapter casts it back and
// passes np->user on. They don't test the callbacks, so draw_netplay checks all three before it
// hands them over.
int server_chat_send(void *c, const char *text) {
  const auto *np = static_cast<const VarnLauncherCNetplayCallbacks *>(c);
  return np->server_chat_send(np->user, text);
}
int server_chat_count(void *c) {
  const auto *np = static_cast<const VarnLauncherCNetplayCallbacks *>(c);
  return np->server_chat_count(np->user);
}
int server_chat_get(void *c, int i, VarnLauncherCNetplayChatLine *line) {
  const auto *np = static_cast<const VarnLauncherCNetplayCallbacks *>(c);
  return np->server_chat_get(np->user, i, line);
}

}  // namespace

// Works without a table: state falls back to 0 and offered to false, the cards are still drawn,
// and clicks on them do nothing. The sign-in state is read after the poll. State 1 is a sign-in in
// progress, 2 is signed in, and 3 is a failure with an optional error text.
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  np_display_view_combo(m);
  if (np && np->poll) np->poll(np->user);
  void *u = np ? np->user : nullptr;
  const int state = np && np->signin_state ? np->signin_state(u) : 0;
  const bool offered = np && np->signin_offered && np->signin_offered(u);
  // A saved sign-in being checked holds the online card for its first 5 seconds.
  static double s_check_seen = -1;
  // A value of -1 means the timer is stopped. The first frame in state 1 stores the start time and
  // any other state clears it. If checking starts at 12.0 s, the online card is disabled until
  // 17.0 s and then opens up even though the state is still 1.
  if (state != 1) s_check_seen = -1;
  else if (s_check_seen < 0) s_check_seen = ImGui::GetTime();
  const bool checking = state == 1 && ImGui::GetTime() - s_check_seen < 5.0;
  ImGui::TextColored(th->highlight, "%s", T("NETPLAY"));
  ImGui::TextUnformatted(T("How do you want to play? You can change this any time by coming back here."));
  ImGui::Spacing();
  const float avail = ImGui::GetContentRegionAvail().x;
  // Two cards and a 30 px gap share the row. With 1000 px available each card is 420 wide; with
  // 800 px each gets (800 - 30) / 2 = 385, which fills the row exactly.
  const float w = avail > 900 ? 420 : (avail - 30) / 2;
  // Kept because drawing the first card moves the cursor on. The second card is placed from this
  // saved point, one card width and the gap to the right.
  const ImVec2 at = ImGui::GetCursorPos();
  // The card is drawn before np is tested, so it shows without a table too; only the click is
  // dropped. Mode 1 makes the browser stop after the lobby table and gives its footer Join Direct
  // instead of Automatch.
  if (np_mode_card(th, "lan", "LAN / Direct IP",
                   "Play with someone on your network, or connect straight to an address they give you. No account, "
                   "no lobby server.",
                   w, true) &&
      np) {
    m->lobby.mode = 1;
    launcher_model_set_view(m, 3);
  }
  ImGui::SetCursorPos(ImVec2(at.x + w + 30, at.y));
  const char *online_text =
      checking  ? "Checking your saved sign-in…"
      : offered ? "Find players on the lobby server. Sign in with Discord so your name is yours across sessions."
                : "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
  ImGui::BeginDisabled(checking);
  const bool online = np_mode_card(th, "online", "Online Netplay", online_text, w, false);
  ImGui::EndDisabled();
  if (online && np) {
    // Only a server that offers sign-in sends the player to view 9, and only while they aren't
    // signed in. On a server without sign-in the click goes straight to the lobby browser.
    if (offered && state != 2) {
      launcher_model_set_view(m, 9);
    } else {
      m->lobby.mode = 2;
      // draw_netplay compares the status with this exact text, ellipsis included, and clears it
      // once connected. It is stored untranslated; change the wording here, on the sign-in page
      // and in that comparison together, or the message stays up after the connection is made.
      lm_copy(m->lobby.status, "Connecting to lobby server…");
      launcher_model_set_view(m, 3);
    }
  }
  if (checking) {
    ImGui::TextColored(th->text_muted, "%s", T("Checking your saved sign-in…"));
  } else if (state == 1) {
    ImGui::TextColored(th->text_muted, "%s", T("Still checking your saved sign-in — you can continue as a guest."));
  } else if (state == 2) {
    // np needs no null check here, because state can be 2 only when a table supplied it. The same
    // holds for state 3 in the branch below.
    const char *name = np->account_name ? np->account_name(u) : nullptr;
    ImGui::TextColored(th->text_muted, "%s", T("Signed in as"));
    ImGui::SameLine();
    ImGui::TextUnformatted(name ? name : "");
  } else {
    const char *err = state == 3 && np->signin_error ? np->signin_error(u) : nullptr;
    ImGui::TextColored(th->text_muted, "%s%s%s", T("Not signed in"), err && *err ? " — " : "", err ? err : "");
  }
}

// Polls the sign-in each frame while the browser page does its work elsewhere. Once the state is 2
// it enters online mode and switches to the lobby browser by itself, drawing nothing more of this
// page in that frame. Until then it shows the start button, or the waiting text with a late retry.
void launcher_draw_netplay_signin_page(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  void *u = np->user;
  if (np->poll) np->poll(u);
  const int state = np->signin_state ? np->signin_state(u) : 0;
  if (state == 2) {
    m->lobby.mode = 2;
    lm_copy(m->lobby.status, "Connecting to lobby server…");
    launcher_model_set_view(m, 3);
    return;
  }
  // Same scheme as the mode page's timer, but here it decides when the retry appears. Waiting from
  // 30.0 s shows the retry button just after 40.0 s. Pressing retry doesn't restart the count;
  // that takes a frame of this page in a state other than 1.
  static double s_wait_since = -1;
  if (state != 1) s_wait_since = -1;
  else if (s_wait_since < 0) s_wait_since = ImGui::GetTime();
  ImGui::TextColored(th->highlight, "%s", T("SIGN IN"));
  ImGui::TextWrapped("%s", T("Signing in with Discord gives you a name that is yours across sessions and devices, on "
                             "this server and any other that uses it."));
  ImGui::TextWrapped("%s", T("Online play on this server needs an account. LAN and Direct IP do not — go back and "
                             "pick those to play without signing in."));
  ImGui::Spacing();
  if (state != 1) {
    if (launcher_button(T("Sign in with Discord"), ImVec2(220, 34)) && np->start_signin) np->start_signin(u);
    // The error is read only in state 3 and may be null or empty, in which case just the button is
    // shown. Pressing the button again is how the player retries after a failure.
    const char *err = state == 3 && np->signin_error ? np->signin_error(u) : nullptr;
    if (err && *err) ImGui::TextColored(th->warn, "%s", err);
  } else {
    ImGui::TextUnformatted(T("Waiting for Discord…"));
    ImGui::TextWrapped("%s", T("Finish signing in on the page that opened in your browser. This screen will move on "
                               "by itself."));
    if (ImGui::GetTime() - s_wait_since > 10.0) {
      ImGui::TextWrapped("%s", T("Still waiting. If the browser never opened, or you closed the page, start again:"));
      if (launcher_button(T("Retry Discord Sign In"), ImVec2(220, 34)) && np->start_signin) np->start_signin(u);
    }
  }
  ImGui::Spacing();
  if (launcher_button(T("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// Runs its one-time setup first, then polls, takes over errors and launch requests, and draws the
// lobby table. In mode 2 the online players and the server chat follow. The table's callbacks are
// optional, so each is tested before its call and a missing one leaves its part empty.
void draw_netplay(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;  // without the table the browser is only its footer
  LauncherOnlineState &o = m->lobby;
  // The saved settings have to be loaded and the server address handed to the table before the
  // first list refresh below, or that refresh would run against whatever server the table had
  // before. An empty address leaves the table's own choice in place.
  if (!s_network_settings_loaded) {
    s_network_settings_loaded = true;
    np_load_network_settings(m);
    if (o.lobby_url[0] && np->set_lobby_server) np->set_lobby_server(np->user, o.lobby_url);
  }
  static bool s_name_asked;
  // Raises the name modal at most once per run, so a player who cancels isn't asked again each
  // frame. A signed-in player isn't asked, because the account supplies a name.
  if (!s_name_asked && !o.player_name[0] && !(np->signin_state && np->signin_state(np->user) == 2)) {
    s_name_asked = true;
    o.name_prompt = true;
  }
  if (!s_list_refreshed) {
    s_list_refreshed = true;
    np_refresh_host_ip(m);
    np_refresh_lobby_list(m);
  }
  // The poll comes before the error, launch and connection checks, so these see what it brought in
  // during the same frame.
  if (np->poll) np->poll(np->user);
  np_ingest_last_error(m, np);
  if (np->launch_requested && np->launch_requested(np->user)) np_try_launch(m);
  const bool connected = np->lobby_is_connected && np->lobby_is_connected(np->user);
  // Only the connecting message is removed here. Any other status, such as an error, stays visible
  // after the connection is up.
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
      // An entry the table can't supply is skipped and leaves no row. The index i still counts it,
      // so selected_lobby keeps matching the table's own numbering.
      if (!np->get_lobby_entry || !np->get_lobby_entry(np->user, i, &e)) continue;
      // Puts a terminator at a fixed place in both texts, so the string calls below stop there
      // even if the callback filled the fields completely.
      e.name[95] = e.host_country[3] = 0;
      // Rows need their own ID scope: each has a Join button with the same label, and two lobbies
      // may share a name. Without it ImGui would treat those widgets as one.
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      np_draw_country_flag(th, e.host_country);
      char name[192];
      emoji_display(e.name[0] ? e.name : "Unnamed lobby", name, sizeof name);
      if (ImGui::Selectable(name, o.selected_lobby == i, ImGuiSelectableFlags_AllowDoubleClick)) {
        // The selection is stored before the join because np_join_selected is given no index. A
        // single click only selects; the double click goes on to join. The Join button in the last
        // column follows the same order.
        o.selected_lobby = i;
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
      }
      ImGui::TableSetColumnIndex(1);
      ImGui::Text("%d/%d", e.players, e.room_size);
      ImGui::TableSetColumnIndex(2);
      // Zero spectator seats means the room takes no spectators, so it shows "No" instead of
      // "0/0".
      if (e.spectator_seats) ImGui::Text("%d/%d", e.spectators, e.spectator_seats);
      else ImGui::TextUnformatted(T("No"));
      ImGui::TableSetColumnIndex(3);
      // The tilde and muted colour mark a latency that the entry flags as an estimate.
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
  // LAN / Direct IP mode ends here: the online player list and the server chat belong to the lobby
  // server.
  if (o.mode != 2) return;
  ImGui::Spacing();
  const int players = np->online_player_count ? np->online_player_count(np->user) : 0;
  ImGui::TextColored(th->highlight, "%s", T("PLAYERS ONLINE"));
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "%d", std::max(0, players));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Players on the lobby server for this game."));
  // Counts rows drawn, not entries reported. If the table reports two players and both are
  // blocked, shown stays 0 and the empty-list text appears although the number above says 2.
  int shown = 0;
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Where"), ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableHeadersRow();
    for (int i = 0; i < players; i++) {
      VarnLauncherCNetplayOnlinePlayer p{};
      if (!np->get_online_player || !np->get_online_player(np->user, i, &p)) continue;
      p.name[63] = p.account_id[39] = p.country[3] = 0;
      // Blocking is matched by account id, not by name. The local player's own row is exempt from
      // the test. Ignored players keep their row and only get a tag.
      if (!p.local && varn_moderation_is_blocked(p.account_id)) continue;
      shown++;
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      np_draw_country_flag(th, p.country);
      char name[128];
      emoji_display(p.name, name, sizeof name);
      ImGui::TextUnformatted(name);
      // The menu is given the raw name and the account id rather than the emoji display copy, and
      // is left out for the local player, so nobody can act on themselves.
      if (!p.local) np_player_menu(m, th, p.account_id, p.name, nullptr);
      if (p.local) ImGui::SameLine(), ImGui::TextColored(th->text_muted, "%s", T("(you)"));
      else if (varn_moderation_is_ignored(p.account_id))
        ImGui::SameLine(), ImGui::TextColored(th->text_muted, "%s", T("(ignored)"));
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(T(p.where == 2 ? "Hosting" : p.where == 1 ? "In lobby" : "Browsing"));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (!shown) ImGui::TextColored(th->text_muted, "%s", T("Nobody else is online for this game."));
  ImGui::Spacing();
  // All three callbacks are required, since the adapters call them unchecked. If one is missing,
  // the same heading is drawn with a plain notice in place of the panel.
  if (np->server_chat_send && np->server_chat_count && np->server_chat_get) {
    // The cast removes const only to fit the panel's untyped context pointer; the adapters turn it
    // back into a pointer to const and don't write through it.
    const ChatPanelIo io{const_cast<VarnLauncherCNetplayCallbacks *>(np), server_chat_send, server_chat_count,
                         server_chat_get};
    draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT", "No messages yet.", "Message everyone online…",
                    "Server chat is not available right now.");
  } else {
    ImGui::TextColored(th->highlight, "%s", T("SERVER CHAT"));
    ImGui::TextColored(th->text_muted, "%s", T("Server chat is not available right now."));
  }
}

// Draws the browser's actions either as a row of buttons or, when space is short, as one popup
// menu. Both layouts use the same two lambdas and the same np_ calls, so an action added to one
// has to be added to the other. It also runs without a table, with queued false and Automatch
// marked as not offered.
void launcher_draw_online_footer(LauncherModel *m, const LauncherTheme *th, float row) {
  LauncherOnlineState &o = m->lobby;
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  void *u = np ? np->user : nullptr;
  const bool queued = np && np->automatch_queued && np->automatch_queued(u);
  // Reloads the edit field from the table before opening the modal. The modal edits o.lobby_url in
  // place, so text abandoned with Cancel is replaced here by the address the table reports, if it
  // reports one.
  auto network = [&] {
    const char *url = np && np->lobby_server_text ? np->lobby_server_text(u) : nullptr;
    if (url) lm_copy(o.lobby_url, url);
    s_network_open = true;
  };
  // Starts the dialog with empty fields each time. The password buffer is cleared in full, not
  // just at its first byte, so no characters of an earlier password remain behind the terminator.
  auto direct = [&] {
    s_direct_open = true;
    s_direct_host[0] = s_direct_port[0] = 0;
    std::memset(s_direct_password, 0, sizeof s_direct_password);
  };
  ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMin().x, row + 22.25f));
  // The four buttons of the wide layout take 190 + 170 + 120 + 190 = 670 px before the gaps
  // between them. Below 708 px they are folded into the popup, and the function returns before the
  // wide row.
  if (ImGui::GetContentRegionAvail().x < 708) {
    if (launcher_button(T("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##np_actions");
    if (ImGui::BeginPopup("##np_actions")) {
      if (ImGui::MenuItem(T("Host Lobby"))) np_host_lobby_action(m);
      if (ImGui::MenuItem(T("Network Settings"))) network();
      if (ImGui::MenuItem(T("Refresh"))) np_refresh_lobby_list(m);
      if (o.mode == 1 ? ImGui::MenuItem(T("Join Direct")) : ImGui::MenuItem(T("Automatch"))) {
        if (o.mode == 1) direct();
        else np_automatch_action(m, queued);
      }
      ImGui::EndPopup();
    }
    return;
  }
  if (neon_cta("##np_host", T("Host Lobby"), ImVec2(190, 46), true, false)) np_host_lobby_action(m);
  ImGui::SameLine(0, th->space_md);
  if (launcher_button(T("Network Settings"), ImVec2(170, 46))) network();
  ImGui::SameLine(0, th->space_md);
  if (launcher_button(T("Refresh"), ImVec2(120, 46))) np_refresh_lobby_list(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
  // With a table the browser page prints the status beside its heading. Without one draw_netplay
  // returns early, so the footer is where the message shows.
  if (o.status[0] && !np) {
    ImGui::SameLine(0, th->space_md);
    ImGui::TextColored(th->warn, "%s", o.status);
  }
  ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - 190.0f, row + 22.25f));
  if (o.mode == 1) {
    if (launcher_button(T("Join Direct"), ImVec2(190, 46))) direct();
    return;
  }
  char label[64];
  // Negative seconds are raised to 0 so the clock can't show a minus sign. 125 seconds gives 125 /
  // 60 = 2 and 125 % 60 = 5, shown as 2:05.
  const int secs = queued && np->automatch_queued_seconds ? std::max(0, np->automatch_queued_seconds(u)) : 0;
  if (queued) std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s %d:%02d", T("Queued"), secs / 60, secs % 60);
  else std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s", T("Automatch"));
  const bool offered = np && np->automatch_join;
  // A table with a join callback but no queue count is taken to have queues. If it does report a
  // count, 0 means the server offers no automatch.
  const bool server = offered && (!np->automatch_queue_count || np->automatch_queue_count(u) > 0);
  if (neon_cta("##np_automatch", label, ImVec2(190, 46), server, false)) np_automatch_action(m, queued);
  const int waiting = queued && np->automatch_waiting ? np->automatch_waiting(u) : 0;
  // Hover has to be accepted on a disabled button as well, because that is when the tooltip
  // explains why automatch can't be used. The cases run from the most basic obstacle to the
  // queue's state, and the first that applies wins.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", T(!offered  ? "This build has no automatch support yet"
                              : !server ? "This lobby server does not offer automatch"
                              : !queued ? "Queue for a match against anyone else waiting"
                              : waiting ? "Others are waiting in this queue - click to leave"
                                        : "Nobody else is waiting yet - click to leave"));
  // The button is 46 high, so an offset of 48 puts the count just below it.
  if (queued) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - 190.0f, row + 22.25f + 48));
    ImGui::TextColored(th->text_muted, T("%d waiting"), waiting);
  }
}

// Takes one lobby snapshot and builds the whole row from it, so the buttons agree on who is host
// and who is ready within a frame. The left side is the same for everyone apart from its wording.
// On the right the host gets PLAY, and a guest gets either the game picker or a waiting text.
void launcher_draw_lobby_footer(LauncherModel *m, const LauncherTheme *th, float row) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  LauncherOnlineState &o = m->lobby;
  LobbySnapshot sn;
  np_lobby_snapshot(m, np, &sn);
  ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMin().x, row + 22.25f));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.45f, 0.12f, 0.14f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.60f, 0.16f, 0.18f, 1));
  if (launcher_button(T("Leave Lobby"), ImVec2(150, 46))) {
    // Clears what the launcher remembers about the room, namely the LAN flag, the address and both
    // size values, before leaving it. The reset happens even if the table has no leave_lobby
    // callback, so the browser doesn't start from the old room's data.
    o.joined_over_lan = false;
    o.joined_address[0] = 0;
    o.room_size = 0;
    m->room_max_players = 0;
    if (np->leave_lobby) np->leave_lobby(np->user);
    launcher_model_set_view(m, 3);
  }
  // Matches the two pushes above. The red applies only to Leave Lobby, and a wrong count would
  // leak the colour into later buttons or unbalance ImGui's stack.
  ImGui::PopStyleColor(2);
  ImGui::SameLine(0, th->space_md);
  if (launcher_button(T(sn.local_is_host ? "Settings" : "Room Info"), ImVec2(130, 46))) o.settings_open = true;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T(sn.local_is_host ? "Room address, match settings, and the mod plan"
                                               : "Room address and the settings the host chose"));
  if (m->mod_provider) {
    ImGui::SameLine(0, th->space_md);
    if (launcher_button(T(sn.local_is_host ? "Mods" : "View Mods"), ImVec2(130, 46))) o.mods_open = true;
  }
  const float x = ImGui::GetWindowContentRegionMax().x - 210.0f;
  ImGui::SetCursorPos(ImVec2(x, row + 22.25f));
  if (!sn.local_is_host) {
    if (sn.local_not_ready) {
      char label[64];
      // The game's own word for its media is put into the label, with "ROM" used when it is null
      // or empty. A long word is cut to fit the 64-byte buffer.
      std::snprintf(label, sizeof label, T("Select %s…"), m->media_noun && *m->media_noun ? m->media_noun : "ROM");
      if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, false)) lobby_pick_game_rom(m);
    } else {
      const char *wait = T("Waiting for the host to start…");
      // Ends the text at the right edge and centres it on the height of the 46 px buttons. With a
      // 16 px line the offset is (46 - 16) / 2 = 15.
      ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(wait).x,
                                 row + 22.25f + (46 - ImGui::GetTextLineHeight()) / 2));
      ImGui::TextColored(th->text_muted, "%s", wait);
    }
    return;
  }
  // A null result means the match may start. Any text both holds PLAY back and becomes the
  // tooltip, so the button and its explanation can't disagree.
  const char *why = np_lobby_play_block_reason(sn, !sn.local_not_ready);
  // The button's corner is saved before it is drawn, as drawing moves the cursor. The tooltip then
  // tests the mouse against this 210 x 46 rectangle itself and doesn't depend on how the button
  // reports hover while blocked. Keep the numbers equal to the button's size.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (neon_cta("##lobby_play", T("PLAY"), ImVec2(210, 46), !why, true)) np_host_play(m, sn);
  if (why && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + 210, at.y + 46))) ImGui::SetTooltip("%s", T(why));
}

// Picks the name to show: the account name when signed in and not empty, then the saved player
// name, then the prompt text. A click copies the raw name, not the emoji display form, into the
// edit buffer and raises name_prompt. With no name the buffer starts empty, so the prompt text
// can't be saved as a name.
void launcher_np_player_name_button(LauncherModel *m, ImVec2 at) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  const char *account = np && np->signin_state && np->signin_state(np->user) == 2 && np->account_name
                            ? np->account_name(np->user)
                            : nullptr;
  const char *name = account && *account ? account : o.player_name[0] ? o.player_name : nullptr;
  char shown[96];
  emoji_display(name ? name : T("Set player name"), shown, sizeof shown);
  ImGui::SetCursorPos(at);
  // The part after ## fixes the end of the label, isn't displayed, and keeps this button apart
  // from another one that shows the same text.
  if (launcher_button((std::string(shown) + "##player_name_button").c_str(), ImVec2(170, 34))) {
    lm_copy(o.name_edit, name ? name : "");
    o.name_error[0] = 0;
    o.name_prompt = true;
  }
}

// Writes into the caller's buffer, cut to size, and returns that same pointer, so the result is
// valid only as long as the buffer is.
const char *launcher_lobby_header_text(const LauncherModel *m, char *buffer, int size) {
  // The mod provider lists no features to the lobby yet: a provider means a vanilla match.
  std::snprintf(buffer, (size_t)size, "%s", m->mod_provider ? "Mods: vanilla match" : "LOBBY");
  return buffer;
}

namespace {

// Opens the popup on the first frame it is wanted and then draws it while it stays open. want only
// opens: dropping it doesn't close a popup that is already up. The name is both title and ImGui
// ID. A height of 0 lets the window fit its content. After a true result the caller has to end the
// popup; after false it must not.
bool begin_modal(const char *name, bool want, float width = 460) {
  if (want && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoResize);
}

// Ends a popup that begin_modal opened. When closing, the flag has to be cleared together with the
// popup, or begin_modal would find it still wanted and reopen it next frame.
void end_modal(bool *flag, bool close) {
  if (close) {
    *flag = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Combines the account controls with the name field. The account part depends on the sign-in state
// and is missing when the server offers no sign-in. The typed text lives in name_edit and reaches
// player_name only on Save.
void modal_player_name(LauncherModel *m, const LauncherTheme *th) {
  LauncherOnlineState &o = m->lobby;
  if (!begin_modal("Player Name", o.name_prompt)) return;
  const VarnLauncherCNetplayCallbacks *table = np_table(m);
  const int state = table && table->signin_state ? table->signin_state(table->user) : 0;
  if (state == 2) {
    const char *account = table->account_name ? table->account_name(table->user) : nullptr;
    ImGui::TextColored(th->text_muted, "%s", T("Signed in as"));
    ImGui::SameLine();
    ImGui::TextUnformatted(account ? account : "");
    if (launcher_button(T("Sign out")) && table->signout) table->signout(table->user);
  } else if (table && table->signin_offered && table->signin_offered(table->user)) {
    ImGui::TextWrapped("%s", T("Sign in with Discord so your name is yours across sessions. Optional — you can play "
                               "as a guest."));
    if (state == 1) {
      ImGui::TextUnformatted(T("Waiting for Discord…"));
      ImGui::TextWrapped("%s", T("Finish signing in on the page that opened in your browser, then come back here."));
    } else if (launcher_button(T("Sign in with Discord")) &&
               (!table->start_signin || !table->start_signin(table->user))) {
      // Here start_signin reports success with a nonzero value. A missing callback counts as a
      // failure to start and gives the same message.
      lm_copy(o.name_error, "Could not start the sign-in.");
    }
  }
  ImGui::TextUnformatted(T(state == 2 ? "Display name (other players see this)" : "Player name"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##player_name", o.name_edit, sizeof o.name_edit);
  if (o.name_error[0]) ImGui::TextColored(th->warn, "%s", o.name_error);
  bool close = false;
  if (launcher_button(T("Cancel"), ImVec2(120, 0))) {
    close = true;
    // Online play needs a name, so cancelling with none saved leaves the netplay pages for view 0.
    // With a saved name Cancel just keeps it.
    if (!o.player_name[0]) launcher_model_set_view(m, 0);
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!o.name_edit[0]);
  if (launcher_button(T("Save"), ImVec2(120, 0))) {
    // The default lobby title follows the player's name, but a title typed by hand is kept.
    // Renaming from Fox to Owl turns "Fox's Lobby" into "Owl's Lobby" and leaves "Friday games"
    // alone. This has to run before player_name is overwritten, because the comparison needs the
    // old name.
    char old_default[96];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", o.player_name);
    if (!o.lobby_title[0] || !std::strcmp(o.lobby_title, old_default))
      std::snprintf(o.lobby_title, sizeof o.lobby_title, "%s's Lobby", o.name_edit);
    // The name goes to three places: the lobby state, the launcher's settings and, if it has the
    // callback, the netplay table.
    lm_copy(o.player_name, o.name_edit);
    lm_copy(m->settings.player_name, o.name_edit);
    o.name_error[0] = 0;
    const VarnLauncherCNetplayCallbacks *np = np_table(m);
    if (np && np->set_player_name) np->set_player_name(np->user, o.player_name);
    close = true;
  }
  ImGui::EndDisabled();
  end_modal(&o.name_prompt, close);
}

// Edits the address in place and applies it on Save. The table is given the new server before the
// settings are saved and, in online mode, before the reconnect, so that np_connect_and_list works
// with the new address. In LAN mode no connection is made.
void modal_network_settings(LauncherModel *m) {
  LauncherOnlineState &o = m->lobby;
  if (!begin_modal("Network Settings", s_network_open)) return;
  ImGui::TextUnformatted(T("Lobby server URL"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##lobby_server_url", o.lobby_url, sizeof o.lobby_url);
  bool close = launcher_button(T("Cancel"), ImVec2(120, 0));
  ImGui::SameLine();
  if (launcher_button(T("Save"), ImVec2(120, 0))) {
    const VarnLauncherCNetplayCallbacks *np = np_table(m);
    if (np && np->set_lobby_server) np->set_lobby_server(np->user, o.lobby_url);
    np_save_network_settings(m);
    if (o.mode == 2) np_connect_and_list(m);
    close = true;
  }
  end_modal(&s_network_open, close);
}

// Builds the room from the dialog's fields and passes the player count separately. The limit is
// asked for again each frame, because it depends on whether the room is hosted over LAN. The later
// fields are checked against that limit as they are drawn.
void modal_host(LauncherModel *m, const LauncherTheme *th) {
  LauncherOnlineState &o = m->lobby;
  if (!begin_modal("Host Lobby", o.host_dialog, 520)) return;
  ImGui::TextUnformatted(T("Lobby name"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_lobby_name", o.lobby_title, sizeof o.lobby_title);
  const int limit = launcher_model_netplay_room_max_players(m, o.host_over_lan);
  static const char *const kKinds[] = {"Standard — 1 console, 2 players", "ZIV-Ivor — 2 consoles, 4 players"};
  // The four-player lobby type needs room for four. When the limit is lower the kind goes back to
  // 0, so a choice made for a larger room can't force four players here.
  o.host_kind = limit >= 4 ? std::clamp(o.host_kind, 0, 1) : 0;
  if (limit >= 4) {
    ImGui::TextUnformatted(T("Lobby Type"));
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##host_lobby_kind", T(kKinds[o.host_kind]))) {
      for (int k = 0; k < 2; k++)
        if (ImGui::Selectable(T(kKinds[k]), k == o.host_kind)) o.host_kind = k;
      ImGui::EndCombo();
    }
    if (o.host_kind == 1) ImGui::TextColored(th->text_muted, "%s", T("P1/P2 on console A, P3/P4 on console B"));
  }
  ImGui::TextUnformatted(T("Max Players"));
  // No earlier choice means the full limit. An earlier one is brought into range: 6 saved against
  // a limit of 4 becomes 4. The limit must be at least 2 for this clamp to be valid.
  int max_players = o.host_max_players > 0 ? std::clamp(o.host_max_players, 2, limit) : limit;
  char note[96] = {};
  // A non-empty note means the count is fixed and is shown as text instead of a combo. The lobby
  // type is tested first, so it wins over the LAN rule. These cases change only the local
  // max_players, so the player's own pick in host_max_players comes back when the restriction
  // goes.
  if (o.host_kind == 1) {
    max_players = 4;
    std::snprintf(note, sizeof note, "%s", T("(set by lobby type)"));
  } else if (limit <= 2) {
    max_players = 2;
    std::snprintf(note, sizeof note, "%s", T("(this game is 2-player)"));
  } else if (o.host_over_lan) {
    max_players = limit;
    std::snprintf(note, sizeof note, T("(LAN / Direct IP rooms are %d-player)"), limit);
  }
  if (note[0]) {
    ImGui::TextColored(th->text_muted, "%d %s", max_players, note);
  } else {
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", max_players);
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
      for (int k = 2; k <= limit; k++) {
        std::snprintf(preview, sizeof preview, "%d", k);
        if (ImGui::Selectable(preview, k == max_players)) o.host_max_players = max_players = k;
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::TextColored(th->text_muted, T("Host online for up to %d players."), limit);
  }
  ImGui::Checkbox(T("Allow Spectators"), &o.host_spectators);
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, T("up to %d, on top of the players"), 4);
  if (o.host_over_lan) {
    ImGui::TextUnformatted(T("Advertised IP Address"));
    ImGui::SetNextItemWidth(300);
    ImGui::InputText("##host_ip", o.host_address, sizeof o.host_address);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::InputText("##host_port", o.port, sizeof o.port, ImGuiInputTextFlags_CharsDecimal);
  }
  ImGui::TextUnformatted(T("Password (optional)"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_password", o.lobby_password, sizeof o.lobby_password, ImGuiInputTextFlags_Password);
  if (o.host_message[0]) ImGui::TextColored(th->warn, "%s", o.host_message);
  bool close = false;
  if (launcher_button(T("Cancel"), ImVec2(120, 0))) {
    np_forget_passwords(m);
    close = true;
  }
  ImGui::SameLine();
  // These two texts can stand in the address field in place of an address. While either is there a
  // LAN room can't be created, as it would advertise the text; typing an address over it enables
  // the button. Online rooms ignore the field.
  const bool detecting = !std::strcmp(o.host_address, "Detecting...") || !std::strcmp(o.host_address, "Unavailable");
  ImGui::BeginDisabled((o.host_over_lan && detecting) || !launcher_model_netplay_disc_ok(m));
  // The dialog closes only if the lobby was created. After a failure it stays open with everything
  // typed still in place.
  if (launcher_button(T("Create Lobby"), ImVec2(140, 0)) && np_host_lobby_create(m, max_players)) close = true;
  ImGui::EndDisabled();
  // Refers to the Create Lobby button, the last item drawn, so nothing may be drawn between them.
  // The flag is needed because ImGui doesn't report hover on a disabled item by default.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !launcher_model_netplay_disc_ok(m))
    ImGui::SetTooltip("%s", T("Mount the supported .cue dump for netplay."));
  end_modal(&o.host_dialog, close);
}

void modal_join(LauncherModel *m) {
  LauncherOnlineState &o = m->lobby;
  if (!begin_modal("Join Lobby", o.password_prompt)) return;
  ImGui::TextUnformatted(T("Password"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##join_password", o.password, sizeof o.password, ImGuiInputTextFlags_Password);
  bool close = false;
  if (launcher_button(T("Cancel"), ImVec2(120, 0))) {
    np_forget_passwords(m);
    close = true;
  }
  ImGui::SameLine();
  if (launcher_button(T("Join"), ImVec2(120, 0))) {
    np_join_with_password(m);
    // np_join_with_password decides through password_prompt whether the dialog is finished. If the
    // flag is still set after the call, the modal stays open for another attempt.
    close = !o.password_prompt;
  }
  end_modal(&o.password_prompt, close);
}

// Works on the static buffers that the footer clears when it opens the dialog. The host and port
// are passed on as typed, without a check here.
void modal_direct(LauncherModel *m) {
  if (!begin_modal("Join Direct", s_direct_open)) return;
  ImGui::TextUnformatted(T("Host IP"));
  ImGui::InputText("##direct_ip", s_direct_host, sizeof s_direct_host);
  ImGui::TextUnformatted(T("Port"));
  ImGui::InputText("##direct_port", s_direct_port, sizeof s_direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::TextUnformatted(T("Password (optional)"));
  ImGui::InputText("##direct_password", s_direct_password, sizeof s_direct_password, ImGuiInputTextFlags_Password);
  bool close = launcher_button(T("Cancel"), ImVec2(120, 0));
  ImGui::SameLine();
  if (launcher_button(T("Join Direct"), ImVec2(140, 0))) {
    np_join_direct(m, s_direct_host, s_direct_port, s_direct_password);
    close = true;
  }
  // The wipe comes after the join call, which needs the password, and covers Cancel as well.
  if (close) std::memset(s_direct_password, 0, sizeof s_direct_password);
  end_modal(&s_direct_open, close);
}

// Lists the moderation entries by account, with the saved label as a display name only. A label
// that is empty is shown as "(unknown)".
void modal_moderation(LauncherModel *m, const LauncherTheme *th) {
  LauncherOnlineState &o = m->lobby;
  if (!begin_modal("Ignored & Blocked", o.moderation_open, 520)) return;
  ImGui::TextWrapped("%s", T("Names are only labels -- the list follows the account, so renaming does not escape it."));
  const int n = varn_moderation_count();
  if (!n) {
    ImGui::TextColored(th->text_muted, "%s", T("Nobody is ignored or blocked."));
    ImGui::TextColored(th->text_muted, "%s", T("Right-click a player's name to add one."));
  } else if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(T("Player"));
    ImGui::TableSetupColumn(T("State"), ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    // The count is read again on each pass because Remove takes an entry out while the loop is
    // running. Using n from above could run past the shortened list.
    for (int i = 0; i < varn_moderation_count(); i++) {
      char id[40], label[64], shown[128];
      int level = 0;
      if (!varn_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
      ImGui::TextUnformatted(shown);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(T(level == 2 ? "Blocked" : "Ignored"));
      ImGui::TableSetColumnIndex(2);
      // Setting level 0 is how an entry is removed; level 2 is shown as blocked and other levels
      // as ignored.
      if (ImGui::SmallButton(T("Remove"))) varn_moderation_set(id, nullptr, 0);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  end_modal(&o.moderation_open, launcher_button(T("Close"), ImVec2(120, 0)));
}

void modal_report(LauncherModel *m) {
  // The first text of each pair is the fixed key sent with the report, the second the label shown.
  // Translating or rewording a label therefore doesn't change what is sent. The clamp and the loop
  // below both assume seven pairs, so a new reason needs both adjusted.
  static const char *const kReasons[][2] = {{"harassment", "Harassment"},         {"hate_speech", "Hate speech"},
                                            {"threats", "Threats"},               {"sexual_content", "Sexual content"},
                                            {"spam", "Spam"},                     {"cheating_claim", "Cheating claim"},
                                            {"other", "Something else"}};
  auto &r = m->lobby.report;
  if (!begin_modal("Report Message", r.open, 520)) return;
  ImGui::TextUnformatted(T("Reporting a message from"));
  ImGui::SameLine();
  ImGui::TextUnformatted(r.name);
  r.reason = std::clamp(r.reason, 0, 6);
  if (ImGui::BeginCombo(T("Reason##report_reason"), T(kReasons[r.reason][1]))) {
    for (int i = 0; i < 7; i++)
      if (ImGui::Selectable(T(kReasons[i][1]), i == r.reason)) r.reason = i;
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted(T("Anything to add (optional)"));
  ImGui::InputTextWithHint("##report_note", T("What happened, in a sentence"), r.note, sizeof r.note);
  bool close = launcher_button(T("Cancel"), ImVec2(120, 0));
  ImGui::SameLine();
  if (launcher_button(T("Send Report"), ImVec2(140, 0))) {
    const VarnLauncherCNetplayCallbacks *np = np_table(m);
    // report_message returns 0 on success, unlike start_signin. A missing table or callback counts
    // as not sent. Either way the dialog closes and the outcome goes to the lobby status line.
    const bool sent = np && np->report_message && np->report_message(np->user, r.message_id, kReasons[r.reason][0],
                                                                     r.note) == 0;
    lm_copy(m->lobby.status, sent ? "Report sent to the moderation queue."
                                  : "Could not send the report. Are you still connected?");
    close = true;
  }
  end_modal(&r.open, close);
}

// Shows one button per queue: it leaves the queue if the player is in it and joins it otherwise.
// np is used without a null check, which relies on launcher_draw_online_modals returning early
// when there is no table.
void modal_automatch(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  if (!begin_modal("Automatch", o.automatch_chooser)) return;
  const int n = np->automatch_queue_count ? np->automatch_queue_count(np->user) : 0;
  bool close = false;
  for (int i = 0; i < n; i++) {
    char name[64] = {}, label[96];
    int held = 0;
    if (!np->automatch_queue || !np->automatch_queue(np->user, i, name, sizeof name, &held)) continue;
    name[63] = 0;
    std::snprintf(label, sizeof label, held ? T("Release %s") : "%s", name);
    ImGui::PushID(i);
    if (launcher_button(label, ImVec2(-1, 0))) {
      if (held) {
        if (np->automatch_leave) np->automatch_leave(np->user);
      } else if (!np->automatch_join || np->automatch_join(np->user, name)) {
        lm_copy(o.status, "Could not join the automatch queue.");
      }
      close = true;
    }
    ImGui::PopID();
  }
  if (n <= 0) ImGui::TextUnformatted(T("This server has no automatch queues."));
  // The button call stands first on purpose. With close first, a queue click would short-circuit
  // the expression and Cancel wouldn't be drawn in that frame.
  close = launcher_button(T("Cancel"), ImVec2(120, 0)) || close;
  end_modal(&o.automatch_chooser, close);
}

// Has no flag of its own: the table's pending offer opens it, and it closes when the offer is
// gone. That is why it ends the popup itself rather than through end_modal. Like modal_automatch,
// it depends on the caller's table check.
void modal_match_found(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  VarnLauncherCNetplayMatchOffer offer{};
  bool pending = np->match_offer && np->match_offer(np->user, &offer);
  if (!begin_modal("Match found", pending)) return;
  // Terminates the four texts at fixed places before any of them is printed.
  offer.opponent[63] = offer.opponent_account[39] = offer.country[3] = offer.queue[63] = 0;
  np_draw_country_flag(th, offer.country);
  char name[128];
  emoji_display(offer.opponent[0] ? offer.opponent : T("Opponent"), name, sizeof name);
  ImGui::TextUnformatted(name);
  if (offer.opponent_account[0]) ImGui::SameLine(), ImGui::TextColored(th->text_muted, "@%s", offer.opponent_account);
  if (offer.queue[0]) ImGui::TextColored(th->text_muted, T("Queue: %s"), offer.queue);
  // A negative latency stands for unknown; 0 is shown as a real estimate.
  if (offer.latency_ms >= 0) ImGui::Text(T("Estimated latency: ~%d ms"), offer.latency_ms);
  else ImGui::TextUnformatted(T("Estimated latency: unknown"));
  if (!offer.accepted) {
    ImGui::TextUnformatted(T("An opponent is ready."));
  } else {
    ImGui::Text(T("Waiting for %s to accept..."), offer.opponent[0] ? name : T("the other player"));
    ImGui::TextColored(th->text_muted, "%s",
                       T("If they decline you go back to the front of the queue, not the back."));
  }
  ImGui::TextColored(th->warn, T("Auto-declines in %ds"), std::max(0, offer.seconds_left));
  // After accepting, only Accept is disabled. Decline stays usable while the other player decides.
  ImGui::BeginDisabled(offer.accepted != 0);
  if (launcher_button(T("Accept"), ImVec2(120, 0)) && np->match_accept) np->match_accept(np->user);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (launcher_button(T("Decline"), ImVec2(120, 0))) {
    if (np->match_decline) np->match_decline(np->user);
    pending = false;
  }
  ImGui::TextColored(th->text_muted, "%s", T("Declining or letting this lapse puts you on a short queue cooldown."));
  // Also covers an offer that vanished without a click here, for example by running out:
  // begin_modal still returns true for the open popup, and this line then closes it. After a
  // decline, the next frame asks match_offer again.
  if (!pending) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

// The table check here stands in for all the modals, two of which use the table unchecked. Call it
// each frame while the online pages are in use, since a modal is visible only in frames that draw
// it, and raising a flag elsewhere has no effect until then.
void launcher_draw_online_modals(LauncherModel *m, const LauncherTheme *th) {
  if (!np_table(m)) return;
  modal_player_name(m, th);
  modal_network_settings(m);
  modal_host(m, th);
  modal_join(m);
  modal_direct(m);
  modal_moderation(m, th);
  modal_report(m);
  modal_automatch(m);
  modal_match_found(m, th);
}
