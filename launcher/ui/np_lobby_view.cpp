// The lobby view (view 7): the room's seat tables with drag-and-drop moves and kicks, the
// room chat, the Lobby Settings, Swap seats? and Game ROM needed dialogs, and the lobby's
// mod dialogs; and the widgets the online screens share (chat panel, player menu with the
// moderation list, mode cards, country flags, copyable fields). All room state lives
// behind the netplay table; the view keeps only presentation state. Without a table
// nothing is drawn and nothing is called.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mods.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/online/emoji_text.h"
#include "launcher/online/emoji.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/moderation.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_mods_view.h"
#include "launcher/ui/launcher_online.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/model/launcher_bios_status.h"

// Draws the joined room anew each frame and turns clicks and drags into calls on the netplay
// table. draw_lobby sets the order: poll, report the local card and readiness, start a requested
// match, then take one LobbySnapshot that the seat tables and several dialogs read, so they agree
// within a frame. Callbacks may be null, so a pointer is tested before its call or by the caller
// that leads to it. Dialogs are ImGui popups opened from flags that outlive the frame, and their
// opening waits while a file picker is up.
#define T(text) launcher_i18n_text(text)

namespace {

// Set by Later in the Game ROM needed dialog, which would otherwise reopen on the next frame. It
// is cleared as soon as the snapshot stops reporting the local player as not ready, so losing the
// game file afterwards prompts again.
bool s_lobby_rom_dismissed;
// Becomes true once a host's settings dialog has loaded its values from the table; from then on
// the host's own fields lead.
bool g_lobby_settings_synced;

// Tested before each OpenPopup for a dialog here, so that no modal opens on top of a picker; the
// request stays pending and is tried again on later frames.
bool picker_busy() { return launcher_picker_open(); }

// The text is passed through "%s" and not as the format, because a percent sign in a player name
// or a mod note must stay an ordinary character.
void muted(const LauncherTheme *th, const char *text) { ImGui::TextColored(th->text_muted, "%s", text); }
void wrapped(const ImVec4 &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// What seat_row needs to know about one table. The rows and occupied arrays come from the
// LobbySnapshot, which has to outlive this struct, and are indexed by row within the table. Adding
// base gives the slot number used across the room: with base 4, row 1 is slot 5, while the player
// sees prefix plus row + 1, here S2.
struct SeatTable {
  const VarnLauncherCNetplayMember *rows;
  const bool *occupied;
  int base;
  bool spectator;
  const char *prefix;
};

// A null system_id counts as another system and keeps strcmp from getting a null pointer. The
// memory card toggle and the BIOS banner both depend on this test.
bool psx_profile(const LauncherModel *m) { return m->system_id && !std::strcmp(m->system_id, "psx"); }

// This launcher's slot-1 card is enabled and usable (not yet inspected counts as usable).
bool local_card(const LauncherModel *m) {
  // With a card inserted there are three ways to pass: no path is set, the file has not been
  // inspected, or inspection found it formatted. Only an inspected, unformatted file with a path
  // is turned down. A negative memcard_inserted[0] refuses before any of these; zero does not.
  return psx_profile(m) && m->settings.memcard_inserted[0] >= 0 &&
         (!m->settings.memcard_path[0][0] || !m->memcard[0].inspected || m->memcard[0].formatted);
}

// P2 brings their slot-1 card as everyone's slot 2: the toggle beside P2's name.
void p2_card_toggle(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &sn,
                    const VarnLauncherCNetplayMember &p) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  // Without the query callback, guest cards count as allowed.
  const bool allowed = !np->guest_cards_allowed || np->guest_cards_allowed(np->user);
  const bool on = p.card_capable && p.has_card && p.card_offered && allowed;
  // P2 can flip their own offer whenever their launcher is capable and a card is there. The host
  // can only forbid or allow: the toggle reacts for them when permission is off, to restore it, or
  // when the card is in, to take it out. A host cannot make the offer for P2, and everybody else
  // just gets the tooltip.
  const bool clickable = p.local ? (p.card_capable && p.has_card) : sn.local_is_host && (!allowed || on);
  ImGui::SameLine(0, 8);
  const float line = ImGui::GetTextLineHeight();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (line - 18) / 2);
  // The button stands left of the && so that it is submitted even when it may not be clicked. The
  // hover test and the rectangle below refer to the last item and would otherwise describe a
  // different one.
  const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18)) && clickable;
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 c0(a.x + 5, a.y + 1), c1(b.x - 5, b.y - 1);
  const float r = 0.18f * (c1.y - c0.y);
  const ImVec4 ac = th->accent;
  if (on) dl->AddRectFilled(c0, c1, ImGui::GetColorU32(ImVec4(ac.x, ac.y, ac.z, ac.w * (hovered ? 0.55f : 0.35f))), r);
  const ImVec4 outline = on ? ac : (clickable && hovered) ? th->text : p.card_capable ? th->text_muted : th->border;
  dl->AddRect(c0, c1, ImGui::GetColorU32(outline), r, 0, 1.5f);
  for (int k = 0; k < 2; k++)
    dl->AddLine(ImVec2(c0.x + 3 + k * 4.0f, c0.y + 3), ImVec2(c0.x + 3 + k * 4.0f, c0.y + 7), ImGui::GetColorU32(outline));
  if (clicked) {
    // The owner's click sends the opposite of the current offer as the third argument, where the
    // call made each frame in draw_lobby passes -1. The host's click changes the permission and
    // leaves the offer alone. set_local_card needs no null test here because seat_row draws the
    // toggle only when it is set.
    if (p.local) np->set_local_card(np->user, local_card(m) ? 1 : 0, p.card_offered ? 0 : 1);
    else if (np->set_guest_cards_allowed) np->set_guest_cards_allowed(np->user, on ? 0 : 1);
  }
  if (!hovered) return;
  char tip[320];
  // The chain names the state in force first and then the first obstacle. The branch for the
  // host's refusal also asks for card_capable, so a P2 whose launcher cannot bring a card gets
  // that explanation even while guest cards are turned off.
  if (on)
    std::snprintf(tip, sizeof tip,
                  T("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                    "match. The host's slot-2 card is not used.%s"),
                  p.name, clickable ? T("\nClick to turn it off.") : "");
  else if (!allowed && p.card_capable)
    std::snprintf(tip, sizeof tip,
                  T("Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.%s"),
                  sn.local_is_host ? T("\nClick to allow P2's card.") : "");
  else if (!p.card_capable)
    std::snprintf(tip, sizeof tip, T("%s's launcher cannot bring a memory card (older build)."), p.name);
  else if (!p.has_card)
    std::snprintf(tip, sizeof tip, "%s",
                  p.local ? T("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                              "match.")
                          : (std::string(p.name) + T(" has no slot-1 memory card to bring.")).c_str());
  else if (p.local)
    std::snprintf(tip, sizeof tip, "%s",
                  T("Bring your memory card: your slot-1 card becomes slot 2 for everyone\nthis match, as some games "
                    "need each player to use their own card.\nClick to turn it on."));
  else
    std::snprintf(tip, sizeof tip, T("%s has a memory card but has not offered it. Only %s can turn\nthat on."), p.name,
                  p.name);
  ImGui::SetTooltip("%s", tip);
}

// Draws one seat over six columns. A selectable as wide as the row is laid down first to receive
// drops, then the cursor goes back to the cell and the handle and texts are drawn on top. Empty
// seats keep the same layout with placeholders; each read of p is guarded by occ, so a row without
// a member must keep that test first.
void seat_row(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &sn, const SeatTable &t, int row) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  const int slot = t.base + row;
  const bool occ = t.occupied[row];
  const VarnLauncherCNetplayMember &p = t.rows[row];
  const float h = 42.0f, pad = (h - ImGui::GetTextLineHeight()) / 2;
  // The room-wide slot serves as id scope, so P1 and S1 do not share widget ids although both are
  // row 0 of their table.
  ImGui::PushID(slot);
  ImGui::TableNextRow(0, h);
  ImGui::TableSetColumnIndex(0);
  const ImVec2 cell = ImGui::GetCursorPos();
  // The overlap flag lets the handle, the card toggle and the kick button, which are submitted
  // later inside this area, still receive the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, h));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload *pl = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      int from = 0;
      // The payload is the raw int written by SetDragDropPayload further down, so both places must
      // keep the same type. As from and slot are room-wide numbers, a drag between the player and
      // spectator tables needs no special case.
      std::memcpy(&from, pl->Data, sizeof from);
      np_lobby_drop(m, sn, from, slot);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::SetCursorPos(cell);
  // The host may drag any occupied row if the table can move members. Others may drag only their
  // own row, and only when the table can take a seat or request a swap. The handle is drawn either
  // way, in the paler border colour when it is inactive.
  const bool draggable = occ && ((sn.local_is_host && np->host_move_member) ||
                                 (p.local && (np->take_seat || np->request_swap)));
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, h));
  {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImU32 c = ImGui::GetColorU32(draggable ? th->text_muted : th->border);
    for (int k = -1; k <= 1; k++)
      dl->AddLine(ImVec2(a.x + 7, a.y + h / 2 + k * 4.0f), ImVec2(a.x + 21, a.y + h / 2 + k * 4.0f), c, 1.5f);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
      ImGui::Text("%s%d  %s", t.prefix, row + 1, p.name);
      ImGui::TextColored(th->ok, "%s", T(p.host ? "Host" : t.spectator ? "Watching" : "Connected"));
      ImGui::EndDragDropSource();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  ImGui::Text("%s%d", t.prefix, row + 1);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  if (!occ) {
    muted(th, T(t.spectator ? "Open seat" : "Open slot"));
  } else {
    np_draw_country_flag(th, p.country);
    char shown[128];
    emoji_display(p.name, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    // The menu attaches itself to the last item, so this call has to follow the name directly; a
    // widget in between would take over the right-click.
    if (!p.local) np_player_menu(m, th, p.account_id, p.name, nullptr);
    // Slot 1 is the second player seat, P2, the one player whose card can become slot 2 for the
    // room.
    if (!t.spectator && slot == 1 && np->set_local_card && psx_profile(m)) p2_card_toggle(m, th, sn, p);
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  if (!occ) {
    muted(th, T("Waiting"));
  } else {
    // The missing counts mean nothing until mod_state_known is set, so before that a player is
    // judged by readiness alone.
    const bool mods = p.mod_state_known && p.missing_mods > 0, files = p.mod_state_known && p.missing_files > 0;
    // The first match wins: host, spectator, mods, files, readiness. A player who lacks two mods
    // and one file therefore reads Needs mods, and the files show up once the mods are there.
    if (p.host) ImGui::TextColored(th->ok, "%s", T("Host"));
    else if (t.spectator) muted(th, T("Watching"));
    else if (mods) ImGui::TextColored(th->warn, "%s", T("Needs mods"));
    else if (files) ImGui::TextColored(th->warn, "%s", T("Needs files"));
    else if (p.ready) ImGui::TextColored(th->ok, "%s", T("Connected"));
    else ImGui::TextColored(th->warn, "%s", T("Not ready"));
    if (ImGui::IsItemHovered()) {
      // The tooltip follows its own order. Missing files are tested before the spectator text, so
      // a spectator who still has to select files reads Watching in the column but gets the list
      // of files on hover.
      if (!p.host && !t.spectator && !p.ready && !mods && !files)
        ImGui::SetTooltip("%s", T("Has not selected their copy of the game yet."));
      else if (!p.host && files && !mods)
        ImGui::SetTooltip(T("Has to select: %s"), lobby_files_labels(m, p.files_needed).c_str());
      else if (t.spectator)
        ImGui::SetTooltip("%s", T("Runs the match in sync. Its controllers do not reach the game."));
      else if (p.bios_known)
        ImGui::SetTooltip(T("BIOS: %s%s"), p.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                          p.has_scph_dump ? "" : T(" (no SCPH dump)"));
    }
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  // A negative latency means there is no figure yet. That case, the local player and an empty seat
  // all get the dash.
  if (occ && !p.local && p.latency_ms >= 0) ImGui::Text("%d ms", p.latency_ms);
  else muted(th, "\xE2\x80\x94");
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
  const bool live = sn.local_is_host && occ && !p.host && np->kick_member;
  char boot[16];
  emoji_display("\xF0\x9F\xA5\xBE", boot, sizeof boot);
  if (live) {
    if (launcher_button(boot, ImVec2(34, 34))) np->kick_member(np->user, slot);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Kick player"));
  } else {
    ImGui::BeginDisabled();
    launcher_button(boot, ImVec2(34, 34));
    ImGui::EndDisabled();
    // Disabled items report no hover by default; the flag is what lets the greyed button explain
    // itself.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      // Checks the terms of live in the same order, so the last text is left for the one remaining
      // case, a null kick_member. Testing occ before p.host also keeps an empty row from being
      // read.
      const char *why = !sn.local_is_host ? "Only the host can kick"
                        : !occ            ? (t.spectator ? "Open seat" : "Open slot")
                        : p.host          ? "Cannot kick the host"
                                          : "Kick unavailable";
      ImGui::SetTooltip("%s", T(why));
    }
  }
  ImGui::PopID();
}

// Draws the rows from first up to, but not including, end. The range lets one SeatTable be split
// over two ImGui tables without renumbering: rows 2 and 3 drawn as Console B still show as P3 and
// P4 and keep slots 2 and 3. Each part needs its own id.
void draw_lobby_seats(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &sn, const char *id,
                      const char *title, const SeatTable &t, int first, int end) {
  if (title) muted(th, T(title));
  // EndTable may be called only after BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 6,
                         ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH))
    return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(T("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(T(t.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(T("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(T("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  for (int r = first; r < end; r++) seat_row(m, th, sn, t, r);
  ImGui::EndTable();
}

// This and the next two functions fit the netplay table to ChatPanelIo, which carries a single
// untyped context pointer. The context is the table itself, and user is taken from it. They do not
// test the callbacks, because draw_lobby builds the panel's io only when all three are set.
int chat_send(void *c, const char *text) {
  const auto *np = static_cast<const VarnLauncherCNetplayCallbacks *>(c);
  return np->chat_send(np->user, text);
}
int chat_count(void *c) {
  const auto *np = static_cast<const VarnLauncherCNetplayCallbacks *>(c);
  return np->chat_count(np->user);
}
int chat_get(void *c, int i, VarnLauncherCNetplayChatLine *line) {
  const auto *np = static_cast<const VarnLauncherCNetplayCallbacks *>(c);
  return np->chat_get(np->user, i, line);
}

// Shows the connection details and the match settings to everyone; only the host can change the
// settings. Host edits go to the table as they are made, so there is no apply step, and Close
// merely hides the dialog.
void draw_lobby_settings(LauncherModel *m, const LauncherTheme *th, bool host) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  void *u = np->user;
  // settings_open stays set for as long as the dialog is wanted. Both ways out have to clear it,
  // or this line would open the popup again on the next frame.
  if (o.settings_open && !picker_busy() && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  ImGui::SetNextWindowSize(ImVec2(520, 0));
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Settings", &open)) {
    // BeginPopupModal also returns false while the popup is simply not open. Only the title-bar
    // cross sets open to false, so only that counts as closing.
    if (!open) o.settings_open = false;
    return;
  }
  ImGui::TextColored(th->highlight, "%s", T("ROOM"));
  ImGui::Spacing();
  if (o.joined_over_lan) {
    char ip[64] = {}, port[16] = "7777";
    // Splits at the last colon: in "myhost:9000" it sits at index 6, so ip takes six characters
    // and port takes 9000. Without a colon the whole text is the address and port keeps its preset
    // 7777. The copy is capped at 63 characters to leave room for the terminator.
    const char *colon = std::strrchr(o.joined_address, ':');
    if (colon) {
      std::snprintf(ip, sizeof ip, "%.*s", (int)std::min<size_t>(63, (size_t)(colon - o.joined_address)),
                    o.joined_address);
      lm_copy(port, colon + 1);
    } else {
      lm_copy(ip, o.joined_address);
    }
    // Asked once and not every frame. The flag is set before the call, so a failed query is not
    // repeated either. A missing callback, a failure and an empty answer all end as Unavailable,
    // and the comma expression ends the buffer before its first character is tested.
    if (!o.public_queried) {
      o.public_queried = true;
      if (!np->public_address || !np->public_address(u, o.public_address, sizeof o.public_address) ||
          (o.public_address[63] = 0, !o.public_address[0]))
        lm_copy(o.public_address, "Unavailable");
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    muted(th, T("LAN IP Address"));
    ImGui::SameLine(avail - 96);
    muted(th, T("Port"));
    ImGui::SetNextItemWidth(avail - 96 - 8);
    np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, th);
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(96);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
    ImGui::Spacing();
    muted(th, T("Public IP Address"));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 8);
    np_copyable_readonly_input("##lobby_public_ip", o.public_address, sizeof o.public_address, th);
    ImGui::SameLine(0, 8);
    launcher_button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(
          T("To play directly over the internet, forward the port shown (UDP) on your router from the public address "
            "to this computer's LAN address. Remote friends join with the public address and port; players on your "
            "network keep using the LAN address. Router menus differ. Keep this room open while they connect."));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  } else {
    muted(th, T("Lobby Server"));
    char server[256];
    const char *st = np->lobby_server_text ? np->lobby_server_text(u) : nullptr;
    // Prefers the text the table reports, then the stored lobby URL, then a plain label, so the
    // field is not left blank.
    lm_copy(server, st && *st ? st : o.lobby_url[0] ? o.lobby_url : "lobby server");
    ImGui::SetNextItemWidth(-1);
    np_copyable_readonly_input("##lobby_server", server, sizeof server, th);
    // The section appears only if the callback succeeds with a text that is not empty. Index 199
    // is zeroed before the buffer is read as a string.
    if (np->match_relay_text && np->match_relay_text(u, o.relay_text, sizeof o.relay_text) &&
        (o.relay_text[199] = 0, o.relay_text[0])) {
      ImGui::Spacing();
      muted(th, T("Match Relay"));
      ImGui::TextWrapped("%s", o.relay_text);
    }
  }
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::TextColored(th->highlight, "%s", T("MATCH SETTINGS"));
  if (!host) {
    ImGui::SameLine();
    muted(th, T(" (set by the host)"));
  }
  ImGui::Spacing();
  // A guest reloads on every frame and so sees the host's changes as they arrive. The host loads
  // once; reloading later could replace a number they have just changed with an older one from the
  // table.
  if (!host || !g_lobby_settings_synced) {
    g_lobby_settings_synced = g_lobby_settings_synced || host;
    // Values from the table are clamped as well, so the field starts within its range. Without a
    // getter the current value is kept.
    o.input_delay = np_clamp_input_delay(np->input_delay ? np->input_delay(u) : o.input_delay);
    o.input_prediction = np_clamp_input_prediction(np->input_prediction ? np->input_prediction(u) : o.input_prediction);
    if (np->rollback_enabled) o.rollback = np->rollback_enabled(u) != 0;
  }
  // Greys out everything down to the matching EndDisabled after the multitap box. Close lies
  // outside it, so guests can use the button too.
  ImGui::BeginDisabled(!host);
  // The combo needs all three callbacks to list the types and find the current one; if one is null
  // the count is 0 and the combo is left out. The setter is optional and is tested at the click.
  const int types = np->connection_type_count && np->connection_type_name && np->connection_type
                        ? np->connection_type_count(u)
                        : 0;
  if (types > 0) {
    const int current = np->connection_type(u);
    const char *preview = T("Unsupported connection type");
    // A type's id need not equal its index, so the current id is looked up among the listed ones.
    // If the table does not list it, the preview keeps the unsupported text. The same id, not the
    // index, is sent on selection.
    for (int i = 0; i < types; i++) {
      int id = -1;
      const char *name = np->connection_type_name(u, i, &id);
      if (name && id == current) preview = name;
    }
    if (ImGui::BeginCombo(T("Connection type"), preview)) {
      for (int i = 0; i < types; i++) {
        int id = -1;
        const char *name = np->connection_type_name(u, i, &id);
        if (name && ImGui::Selectable(name, id == current) && np->set_connection_type) np->set_connection_type(u, id);
      }
      ImGui::EndCombo();
    }
  }
  // Builds one row for a number of frames: a checkbox for manual mode and a field that can be
  // edited only while it is ticked. With enabled false both are locked, which is how prediction is
  // blocked when rollback is off. The arguments check and field are bare ## ids, so only label and
  // the tooltip are translated.
  auto frames = [&](const char *label, const char *check, const char *check_tip, bool *manual, const char *field,
                    int *value, int (*clamp)(int), void (*send)(void *, int32_t), bool enabled) {
    ImGui::TextUnformatted(T(label));
    ImGui::SameLine();
    muted(th, T("(frames)"));
    ImGui::BeginDisabled(!enabled);
    ImGui::Checkbox(check, manual);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(check_tip));
    ImGui::SameLine();
    ImGui::BeginDisabled(!*manual);
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt(field, value, 1)) {
      *value = clamp(*value);
      if (send) send(u, *value);
    }
    // Runs when the field loses focus after an edit, so the last number sent is the final one,
    // clamped like those before it.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      *value = clamp(*value);
      if (send) send(u, *value);
    }
    ImGui::EndDisabled();
    ImGui::EndDisabled();
  };
  frames("Manual Input Delay", "##manual_input_delay",
         "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: "
         "use the frame value to the right for every player.",
         &o.manual_delay, "##lobby_input_delay", &o.input_delay, np_clamp_input_delay, np->set_input_delay, true);
  ImGui::Spacing();
  frames("Manual Input Prediction", "##manual_input_prediction",
         "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value "
         "to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
         &o.manual_prediction, "##lobby_input_prediction", &o.input_prediction, np_clamp_input_prediction,
         np->set_input_prediction, o.rollback);
  ImGui::Spacing();
  // The table's value wins over the stored one on each frame. The stored copy is updated on a
  // click even without a setter, so the box keeps its state when the table knows nothing of this
  // option.
  bool analog = np->multitap_analog ? np->multitap_analog(u) != 0 : o.multitap_analog != 0;
  if (ImGui::Checkbox(T("Multitap analog (hack)"), &analog)) {
    o.multitap_analog = analog ? 1 : 0;
    if (np->set_multitap_analog) np->set_multitap_analog(u, o.multitap_analog);
  }
  ImGui::EndDisabled();
  ImGui::Spacing();
  ImGui::Spacing();
  if (launcher_button(T("Close"), ImVec2(120, 0))) {
    o.settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_swap_prompt(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &sn) {
  // Static, so the name and slot last filled in by np_lobby_swap_service are kept between frames
  // while the modal stays open.
  static char name[64];
  static int slot = -1;
  const double now = ImGui::GetTime();
  if (np_lobby_swap_service(m, now, name, sizeof name, &slot) && !ImGui::IsPopupOpen("Swap seats?") && !picker_busy())
    ImGui::OpenPopup("Swap seats?");
  // No open flag is passed, so the modal has no cross in its title bar, and both buttons below
  // give an answer to the request.
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text(T("%s wants to swap seats with you."), name[0] ? name : T("Another player"));
  if (slot >= 0) {
    char where[160];
    // A spectator_base of zero or less means there is no spectator table and every slot is a
    // player seat. With base 4, slot 2 reads P3 and slot 5 reads S2. A negative slot is unknown,
    // and the whole line is left out.
    if (sn.spectator_base <= 0 || slot < sn.spectator_base)
      std::snprintf(where, sizeof where, T("They are in P%d; you would move there."), slot + 1);
    else
      std::snprintf(where, sizeof where,
                    T("They are watching from S%d; you would move there and they would take your seat."),
                    slot - sn.spectator_base + 1);
    muted(th, where);
  }
  if (launcher_button(T("Swap"), ImVec2(120, 0))) {
    np_lobby_swap_answer(m, true, now);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (launcher_button(T("Keep my seat"), ImVec2(140, 0))) {
    np_lobby_swap_answer(m, false, now);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Follows sn.local_not_ready: opens while it is set and not dismissed, and closes by itself once
// it clears, for example after a matching file has been picked.
void draw_rom_needed(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &sn) {
  if (!sn.local_not_ready) {
    s_lobby_rom_dismissed = false;
  } else if (!s_lobby_rom_dismissed && !picker_busy() && !ImGui::IsPopupOpen("Game ROM needed")) {
    ImGui::OpenPopup("Game ROM needed");
  }
  if (!ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // A popup can be closed only between its begin and end calls, so the body is still drawn for
  // this last frame.
  if (!sn.local_not_ready) ImGui::CloseCurrentPopup();
  const char *title = m->title && *m->title ? m->title : "this game";
  const char *noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  char text[320];
  std::snprintf(text, sizeof text,
                T("Every player runs the match from their own copy of %s. Select your %s so the match can start."),
                title, noun);
  ImGui::PushTextWrapPos(520);
  ImGui::TextUnformatted(text);
  // A file is loaded and yet the player may still count as not ready, so the text names that file
  // to show which choice was not accepted.
  if (m->media_loaded && m->file_name[0]) {
    std::snprintf(text, sizeof text, T("%s is not a recognized copy of %s."), m->file_name, title);
    ImGui::TextColored(th->warn, "%s", text);
  }
  ImGui::PopTextWrapPos();
  char label[64];
  std::snprintf(label, sizeof label, T("Select %s…"), noun);
  if (launcher_button(label, ImVec2(180, 0))) lobby_pick_game_rom(m);
  ImGui::SameLine();
  if (launcher_button(T("Later"), ImVec2(120, 0))) {
    s_lobby_rom_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The host's pick of the room's mods: every listed feature with its switch and, while
// on, its options; each change tells the room.
void draw_lobby_feature_list(LauncherModel *m, const LauncherTheme *th) {
  // Not tested for null: the Lobby Mods popup, which calls this, is opened only when the model has
  // a provider.
  const VarnLauncherCModProvider *p = m->mod_provider;
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  bool shown = false;
  const int n = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
  for (int i = 0; i < n; i++) {
    VarnLauncherCModFeature f{};
    if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
    shown = true;
    // Package first, then feature, so equal feature ids in two packages still give separate
    // widgets.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
      // Only a switch that the provider accepted is announced to the room, and switching on then
      // asks for files the feature lacks. A refusal puts the provider's error, or a general text
      // if it has none, into mod_message, which draw_lobby_mods prints at the foot of the dialog.
      if (p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        if (np->mods_changed) np->mods_changed(np->user);
        if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
      } else {
        const char *e = p->error ? p->error(p->user) : nullptr;
        lm_copy(o.mod_message, e && *e ? e : T("The mod operation failed."));
      }
      // f is this frame's copy. Setting it makes the options below follow the click at once; the
      // next frame reads the provider again.
      f.enabled = on;
    }
    if (f.has_diagnostic) {
      ImGui::SameLine();
      ImGui::TextColored(th->warn, "!");
      if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name);
    if (f.package_name[0] || f.package_id[0] || f.version[0]) {
      ImGui::SameLine();
      ImGui::TextColored(th->text_muted, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.version);
    }
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
      ImGui::Indent(24);
      for (uint32_t k = 0; k < f.option_count; k++) {
        VarnLauncherCModOption opt{};
        if (p->feature_option_get(p->user, f.package_id, f.id, (int32_t)k, &opt)) draw_mod_feature_option(m, &f, &opt);
      }
      ImGui::Unindent(24);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
  }
  if (!shown)
    muted(th, T(launcher_mod_listed_feature_count(p) > 0 ? "No mods enabled — vanilla match."
                                                          : "No mod features installed."));
}

// One dialog with two bodies. The host gets switches that work on the local provider; guests get
// the host's plan with the download state of each entry. Either body may leave a text in
// mod_message, which is shown beneath it.
void draw_lobby_mods(LauncherModel *m, const LauncherTheme *th, bool host) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  LauncherOnlineState &o = m->lobby;
  void *u = np->user;
  if (o.mods_open && m->mod_provider && !picker_busy() && !ImGui::IsPopupOpen("Lobby Mods"))
    ImGui::OpenPopup("Lobby Mods");
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) o.mods_open = false;
    return;
  }
  ImGui::PushTextWrapPos(520);
  wrapped(th->text_muted, T(host ? "Everyone in this lobby runs the mods you pick here."
                                 : "The host picks this lobby's mods. You will run this set when the match starts."));
  ImGui::Spacing();
  if (host) {
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    draw_lobby_feature_list(m, th);
    ImGui::EndChild();
  } else {
    // Missing callbacks give neutral answers: an empty plan, nothing missing, and -1 for no
    // transfer running. Support for downloads is the exception, since without its query it is
    // taken as present.
    const int count = np->plan_count ? np->plan_count(u) : 0;
    const int missing = np->plan_missing_count ? np->plan_missing_count(u) : 0;
    const int all = np->download_all_progress ? np->download_all_progress(u) : -1;
    const bool downloads = !np->downloads_supported || np->downloads_supported(u);
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    if (count <= 0) muted(th, T("The host has not enabled any mods — vanilla match."));
    bool other_image = false;
    for (int i = 0; i < count; i++) {
      VarnLauncherCNetplayPlanEntry e{};
      if (!np->get_plan_entry || !np->get_plan_entry(u, i, &e)) continue;
      // Puts a terminator into each text field before it is used as a string, so a text that fills
      // its field still ends there.
      e.display_name[63] = e.version[31] = e.note[95] = e.host_runs[191] = 0;
      // An entry that is not installed and whose note contains the word image is taken to belong
      // to another dump of the game. This rests on the wording of the note; the warning below
      // tells the player that downloading will not help.
      if (!e.installed && std::strstr(e.note, "image")) other_image = true;
      ImGui::PushID(i);
      const int progress = np->entry_progress ? np->entry_progress(u, i) : -1;
      if (e.installed) ImGui::TextColored(th->ok, "OK");
      else ImGui::TextColored(th->warn, "--");
      ImGui::SameLine();
      ImGui::TextUnformatted(e.display_name);
      // A failed download hides the entry's own note, and the note in turn replaces the plain "not
      // installed".
      const char *state = progress == -2 ? T("download failed") : e.note[0] ? e.note : !e.installed ? T("not installed") : "";
      ImGui::SameLine();
      ImGui::TextColored(th->text_muted, "%s%s%s%s", e.version, *state ? "  — " : "", state,
                         e.built_in ? "  [built-in]" : "");
      const float side = ImGui::GetTextLineHeight() + 4;
      ImGui::SameLine(ImGui::GetContentRegionMax().x - side);
      char tip[224];
      // Progress from 0 to 99 means a transfer is running, and a small bar takes the button's
      // place. Any other value, including 100 and the failure code -2, brings the button back, so
      // a failed entry can be tried again.
      if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(progress / 100.0f, ImVec2(side, side), "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip(T("Downloading… %d%%"), progress);
      } else if (!downloads) {
        ImGui::Dummy(ImVec2(side, side));
        std::snprintf(tip, sizeof tip, T("%s %s cannot be downloaded from the host in this build"), e.display_name,
                      e.version);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
      } else {
        if (launcher_button("v##get", ImVec2(side, side))) {
          // A missing callback is given the code 1 and so ends in the general message that the
          // download could not start. 0 means started and clears an older message; -2 means
          // another download is still running.
          const int r = np->download_entry ? np->download_entry(u, i) : 1;
          if (r == 0) o.mod_message[0] = 0;
          else if (r == -2)
            std::snprintf(o.mod_message, sizeof o.mod_message, T("Already downloading — let it finish, then get %s."),
                          e.display_name);
          else
            std::snprintf(o.mod_message, sizeof o.mod_message, T("Could not start the download for %s."),
                          e.display_name);
        }
        std::snprintf(tip, sizeof tip,
                      e.installed ? T("Get %s %s from the host again (replaces your copy — use this if the mod is "
                                      "not working)")
                                  : T("Download %s %s from the host"),
                      e.display_name, e.version);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
      }
      // Walks the newline-separated list without copying it; n is the length of the current piece,
      // and the precision in %.*s stops the print there. For "a\nb" it prints a, then b. After the
      // last piece, line points at the terminator and the loop ends, so a trailing newline adds no
      // empty row.
      for (const char *line = e.host_runs; *line;) {
        const char *nl = std::strchr(line, '\n');
        const int n = (int)(nl ? nl - line : (long)std::strlen(line));
        ImGui::Indent(24);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        ImGui::TextColored(th->text_muted, "host runs: %.*s", n, line);
        ImGui::PopTextWrapPos();
        ImGui::Unindent(24);
        line = nl ? nl + 1 : line + n;
      }
      ImGui::Separator();
      ImGui::PopID();
    }
    ImGui::EndChild();
    char text[400];
    // An empty plan is left out, because the list above already says that the host has enabled no
    // mods.
    if (!missing && count > 0) ImGui::TextColored(th->ok, "%s", T("You have every mod this lobby needs."));
    if (missing > 0) {
      std::snprintf(text, sizeof text, T("%d mod(s) unavailable. The match cannot start until they are."), missing);
      wrapped(th->warn, text);
      if (other_image)
        wrapped(th->warn, T("One or more mods target a different dump of this game than yours. Downloading will not "
                            "help — the host and you need the same disc image."));
      if (downloads) {
        std::snprintf(text, sizeof text,
                      T("Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                        "just that one. Downloading runs the host's code on your machine — only accept mods from a "
                        "host you trust."),
                      missing);
        wrapped(th->text_muted, text);
        // The same range as for a single entry: from 0 to 99 the bar and Cancel replace the
        // button, so a second batch cannot be started from here while one is running.
        if (all >= 0 && all <= 99) {
          ImGui::ProgressBar(all / 100.0f, ImVec2(320, 0));
          ImGui::SameLine();
          if (launcher_button(T("Cancel"), ImVec2(100, 0)) && np->cancel_downloads) np->cancel_downloads(u);
        } else if (launcher_button(T(missing == 1 ? "Download" : "Download All"), ImVec2(200, 0))) {
          // A null callback and a refused start take the same path to the message.
          if (np->download_all && np->download_all(u) == 0) o.mod_message[0] = 0;
          else
            lm_copy(o.mod_message, T("The download did not start. Leave and re-join to be offered these mods, or "
                                     "install them yourself."));
        }
      } else {
        wrapped(th->text_muted, T("This build cannot download mods from the host yet. Install them yourself to play. "
                                  "You can stay in the lobby — the match simply will not start until every player "
                                  "has them."));
      }
    }
    char err[256] = {};
    // Stands outside the block for missing mods, so a failed transfer is reported even when the
    // player was fetching a mod they already have.
    if (np->transfer_error && np->transfer_error(u, err, sizeof err) && (err[255] = 0, err[0])) {
      std::snprintf(text, sizeof text, T("Transfer failed: %s"), err);
      ImGui::TextColored(th->warn, "%s", text);
    }
  }
  // Shown to host and guests alike. The text stays in the model from frame to frame, and a
  // download that starts clears it.
  if (o.mod_message[0]) wrapped(th->warn, o.mod_message);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (launcher_button(T("Close"), ImVec2(120, 0))) {
    o.mods_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Lists the files that enabled mods still need from this player, each with a button that opens the
// picker for it. The list is built anew each frame, so a file that is no longer missing drops out
// without further bookkeeping.
void draw_mod_files_needed(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &sn, bool host) {
  // Gives way to two other dialogs: nothing happens here while the lobby's mod dialog is wanted or
  // while the game itself is still missing.
  if (m->lobby.mods_open || sn.local_not_ready) return;
  const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np_table(m));
  // The update stands first in the condition, so it gets the key of the current list even in
  // frames where a picker keeps the popup from opening. The cross and Later both report to
  // np_lobby_files_popup_dismiss.
  if (np_lobby_files_popup_update(np_lobby_files_key(files)) && !picker_busy() && !ImGui::IsPopupOpen("Mod files needed"))
    ImGui::OpenPopup("Mod files needed");
  bool open = true;
  if (!ImGui::BeginPopupModal("Mod files needed", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) np_lobby_files_popup_dismiss();
    return;
  }
  ImGui::PushTextWrapPos(520);
  ImGui::TextUnformatted(T(host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                  "them before you start the match."
                                : "The host enabled mods that use files from your own copy of other games. Select "
                                  "them so the match can start."));
  ImGui::Spacing();
  for (const LobbyMissingFile &f : files) {
    // All three ids together make the scope, so two features that need files with the same label
    // still have separate buttons.
    ImGui::PushID((f.package_id + "/" + f.feature_id + "/" + f.resource_id).c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(f.label.c_str());
    ImGui::SameLine();
    ImGui::TextColored(th->text_muted, "(%s)", f.display_name.c_str());
    if (f.resource.description[0]) wrapped(th->text_muted, f.resource.description);
    ImGui::TextColored(th->warn, "%s", f.resource.state[0] ? f.resource.state : T("Not selected"));
    // A file can have a path and still count as missing; the button then offers to change it,
    // while the state line above gives the provider's text, if there is one.
    if (launcher_button(T(f.resource.path[0] ? "Change file" : "Select file")))
      pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), &f.resource, nullptr);
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  ImGui::Spacing();
  if (launcher_button(T("Later"), ImVec2(120, 0))) {
    np_lobby_files_popup_dismiss();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Draws a chat reached through ChatPanelIo, with the caller supplying the title and the texts for
// an empty log, the hint and a failed send. The id keeps widgets apart, but the typed text, the
// focus request and the last sequence number live in m->lobby, so panels for different chats share
// them.
void draw_chat_panel(LauncherModel *m, const LauncherTheme *th, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty, const char *hint, const char *failure) {
  LauncherOnlineState &o = m->lobby;
  ImGui::PushID(id);
  ImGui::TextColored(th->highlight, "%s", T(title));
  ImGui::Spacing();
  // The log takes the height that is left after the input row and 10 px of spacing, but not less
  // than 80 px, so in a low window the panel overflows instead of losing the log.
  const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
  ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
  const int n = io.count(io.context);
  uint32_t last = 0;
  if (n <= 0) muted(th, T(empty));
  for (int i = 0; i < n; i++) {
    VarnLauncherCNetplayChatLine line{};
    if (!io.get(io.context, i, &line)) continue;
    line.sender[63] = line.text[255] = line.account_id[39] = line.message_id[39] = 0;
    // Recorded before system lines and ignored senders branch off, so those lines count as news
    // for the scrolling below as well.
    last = (uint32_t)line.sequence;
    char text[640], name[128];
    emoji_display(line.text, text, sizeof text);
    if (line.system) {
      wrapped(th->text_muted, text);
      continue;
    }
    // The player's own lines are exempt from the ignore list.
    if (!line.own && varn_moderation_is_ignored(line.account_id)) continue;
    emoji_display(line.sender[0] ? line.sender : "?", name, sizeof name);
    ImGui::TextColored(line.own ? th->ok : th->accent, "%s", name);
    if (!line.own) np_player_menu(m, th, line.account_id, line.sender, line.message_id);
    ImGui::SameLine(0, 6);
    ImGui::TextWrapped("%s", text);
  }
  // Scrolls only when the newest sequence number has changed, so somebody reading older lines is
  // not pulled down on every frame. The call must come after the lines and before EndChild to
  // reach the bottom of the log.
  if (last != o.chat_last_sequence) {
    ImGui::SetScrollHereY(1.0f);
    o.chat_last_sequence = last;
  }
  ImGui::EndChild();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
  // SetKeyboardFocusHere applies to the next widget, so it has to come before the input. The
  // request is made when Enter was pressed, since that ends the editing, and is carried out one
  // frame later so the player can keep typing.
  if (o.chat_focus) {
    ImGui::SetKeyboardFocusHere();
    o.chat_focus = false;
  }
  bool send = ImGui::InputTextWithHint("##chat_edit", T(hint), o.chat_input, sizeof o.chat_input,
                                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                       emoji_input_callback);
  if (send) o.chat_focus = true;
  ImGui::SameLine(0, 8);
  // The button is the left operand so that it is drawn even in the frame where Enter was pressed;
  // the other way round, || would skip it.
  send = launcher_button(T("Send"), ImVec2(72, 0)) || send;
  if (send) np_chat_submit(m, io, o.chat_input, T(failure));
  ImGui::PopID();
}

void np_display_view_combo(LauncherModel *m) {
  // With a single layout, or without labels, there is nothing to choose and the combo is left out.
  if (m->display_layout_count < 2 || !m->display_layout_labels) return;
  int &v = m->settings.display_layout;
  // Clamps the stored setting itself before it is used as an index: with three layouts a saved 7
  // becomes 2, and a negative value becomes 0.
  v = std::clamp(v, 0, m->display_layout_count - 1);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo(T("Your display##netplay_view"), m->display_layout_labels[v])) {
    // Offers at most 16 entries and skips layouts without a label.
    for (int i = 0; i < m->display_layout_count && i < 16; i++)
      if (m->display_layout_labels[i] && ImGui::Selectable(m->display_layout_labels[i], i == v)) v = i;
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T("Only changes your view. Other players can use a different size."));
  ImGui::Spacing();
}

// Runs one frame of the room. Local facts are exchanged with the table before anything is drawn,
// and the dialogs come last, after the child windows have been closed and the colour restored.
void draw_lobby(LauncherModel *m, const LauncherTheme *th) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  void *u = np->user;
  LauncherOnlineState &o = m->lobby;
  np_display_view_combo(m);
  // Polled before the room is queried or the snapshot taken, so the frame shows what this poll
  // brought in.
  if (np->poll) np->poll(u);
  np_ingest_last_error(m, np);
  const bool psx = psx_profile(m);
  // Repeated each frame, so a card enabled or taken out on the dashboard reaches the room without
  // a separate notice. Readiness on the next line works the same way, following whether the game
  // can be launched.
  if (np->set_local_card && psx) np->set_local_card(u, local_card(m) ? 1 : 0, -1);
  if (np->set_local_ready) np->set_local_ready(u, launcher_model_can_launch(m) ? 1 : 0);
  if (np->launch_requested && np->launch_requested(u)) np_try_launch(m);
  // A table that cannot tell is judged by whether the player joined over LAN.
  const bool in_room = np->in_lobby ? np->in_lobby(u) != 0 : o.joined_over_lan;
  if (!in_room) {
    muted(th, T("Leaving lobby…"));
    // Leaves before the snapshot and the dialogs, as these describe a room the player is no longer
    // in.
    return;
  }
  LobbySnapshot sn;
  np_lobby_snapshot(m, np, &sn);
  const float w = ImGui::GetContentRegionAvail().x;
  // At exactly 920 px the seats still get 920 - 380 - 20 = 520 px beside the side panel; anything
  // narrower stacks the two.
  const bool wide = w >= 920;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Narrow: the seats grow with their content above the side panel.
  if (wide) ImGui::BeginChild("lobby_seats", ImVec2(w - 380 - 20, 0), false);
  else ImGui::BeginGroup();
  ImGui::TextColored(th->highlight, "%s", T("PLAYERS"));
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, T("  %d / %d seated"), sn.seated, sn.player_seats);
  if (o.status[0]) wrapped(th->warn, o.status);
  ImGui::Spacing();
  const SeatTable players{sn.players, sn.player_occupied, 0, false, "P"};
  const SeatTable spectators{sn.spectators, sn.spectator_occupied, sn.spectator_base, true, "S"};
  if (sn.ziv_ivor) {
    ImGui::TextColored(th->accent, "%s", T("ZIV-Ivor lobby"));
    ImGui::SameLine(0, 0);
    muted(th, T(" — two linked consoles, 2 players each"));
    draw_lobby_seats(m, th, sn, "lobby_players_a", "Console A — Players 1 & 2", players, 0, 2);
    // Both calls use the same SeatTable with different row ranges.
    ImGui::Spacing();
    // Console B ends at the seats that exist: with three player seats, min(3, 4) leaves it a
    // single row.
    draw_lobby_seats(m, th, sn, "lobby_players_b", "Console B — Players 3 & 4", players, 2,
                     std::min(sn.player_seats, 4));
    if (!sn.player_occupied[2] && !sn.player_occupied[3])
      muted(th, T("Console B is empty — the match will start as a standard 2-player race."));
  } else {
    draw_lobby_seats(m, th, sn, "lobby_players", sn.spectator_seats ? "Players" : nullptr, players, 0,
                     sn.player_seats);
  }
  const VarnLauncherCNetplayMember &p2 = sn.players[1];
  // The same conditions that make the toggle in p2_card_toggle show as on, here as a line everyone
  // can read. The two must change together, or the text and the icon would disagree.
  if (sn.player_seats >= 2 && sn.player_occupied[1] && np->set_local_card && psx && p2.card_capable && p2.has_card &&
      p2.card_offered && (!np->guest_cards_allowed || np->guest_cards_allowed(u))) {
    char text[160];
    std::snprintf(text, sizeof text, T("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                  p2.name);
    muted(th, text);
  }
  if (sn.spectator_seats) {
    ImGui::Spacing();
    draw_lobby_seats(m, th, sn, "lobby_spectators", "Spectators", spectators, 0, sn.spectator_seats);
    // The host may sit at the spectator table, and the text differs for the host and for the
    // others.
    for (int i = 0; i < sn.spectator_seats; i++)
      if (sn.spectator_occupied[i] && sn.spectators[i].host)
        wrapped(th->text_muted, T(sn.local_is_host ? "You are hosting from the spectator table: you keep save states "
                                                     "and the host controls; your controller is not in the game."
                                                   : "The host is spectating and still runs the match."));
  }
  if (psx) {
    static const char *const kNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    // 0 shows nothing, 1 means the host chose OpenBIOS, 2 that everyone uses the proprietary BIOS,
    // and 3 the fall-back to OpenBIOS, the only one shown as a warning. The note is appended
    // before the lookup, so T receives the complete text.
    const int banner = np_lobby_bios_banner(sn);
    const std::string text = banner == 1   ? std::string("Host has selected OpenBIOS for this session.") + kNote
                             : banner == 2 ? std::string("All users agree on proprietary BIOS SCPH1001.bin for this "
                                                         "session.") + kNote
                                           : std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for "
                                                         "this session instead.") + kNote;
    if (banner) wrapped(banner == 3 ? th->warn : th->ok, T(text.c_str()));
  }
  // -1 is a refusal and stays visible until OK clears it; 2 is cleared at once without a message;
  // 1 means the other player has not answered yet; 0 shows nothing.
  const int swap = np->swap_result ? np->swap_result(u) : 0;
  if (swap == -1) {
    ImGui::TextColored(th->warn, "%s", T("That player kept their seat."));
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && np->clear_swap_result) np->clear_swap_result(u);
  } else if (swap == 2) {
    if (np->clear_swap_result) np->clear_swap_result(u);
  } else if (swap == 1) {
    muted(th, T("Waiting for the other player to accept the seat swap…"));
  }
  // Zero seconds ends the condition, so the line disappears when the period is over.
  if (const int left = np_lobby_swap_decline_seconds(ImGui::GetTime())) {
    char text[96];
    std::snprintf(text, sizeof text, T("Declining seat requests for another %d s."), left);
    muted(th, text);
  }
  if (sn.local_is_host && (np->host_move_member || np->kick_member)) {
    ImGui::Spacing();
    muted(th, T(sn.spectator_seats ? "Drag a row to move a player; drag between the tables to move somebody in or out "
                                     "of play."
                                   : "Drag a row to move a player to another seat."));
  }
  // Has to mirror the choice made at the top, since a child window and a group are closed by
  // different calls.
  if (wide) {
    ImGui::EndChild();
    ImGui::SameLine(0, 20);
  } else {
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 12));
  }
  // A height of 0 takes the rest of the window in the wide layout; stacked below the seats, the
  // panel gets a fixed 320 px.
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : w, wide ? 0 : 320), false);
  if (np->chat_send && np->chat_count && np->chat_get) {
    // The context is an untyped, non-const pointer, hence the cast; the chat adapters turn it back
    // into a const table and write nothing through it.
    const ChatPanelIo io{const_cast<VarnLauncherCNetplayCallbacks *>(np), chat_send, chat_count, chat_get};
    draw_chat_panel(m, th, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                    "Message the lobby…", "Chat is not available in this room.");
  } else {
    ImGui::TextColored(th->highlight, "%s", T("CHAT"));
    ImGui::Spacing();
    wrapped(th->text_muted, T("This build does not have lobby chat."));
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // Called on every frame whether open or not, because each function both decides when to open its
  // popup and draws it.
  draw_lobby_settings(m, th, sn.local_is_host);
  draw_swap_prompt(m, th, sn);
  draw_rom_needed(m, th, sn);
  draw_lobby_mods(m, th, sn.local_is_host);
  draw_mod_files_needed(m, th, sn, sn.local_is_host);
}

// Draws the flag for a two-letter code and stays on the line, so the name can follow. A null,
// shorter or non-letter code draws nothing and leaves the cursor alone. Only the first two
// characters count.
void np_draw_country_flag(const LauncherTheme *th, const char *code) {
  if (!code || !code[0] || !code[1]) return;
  // The cast matters: toupper is undefined for negative values, which a plain char holding a byte
  // above 127 can have.
  const char a = (char)std::toupper((unsigned char)code[0]), b = (char)std::toupper((unsigned char)code[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  // Uses the flag picture if there is one for this pair, or if an emoji backend other than
  // directwrite is available. Otherwise the letters are shown in brackets.
  if (varn_emoji_flags_has(a, b) || (varn_emoji_backend_available() && std::strcmp(varn_emoji_backend_name(), "directwrite"))) {
    // A flag is a pair of regional indicator characters of four UTF-8 bytes each, where A ends in
    // 0xA6. For DE the last bytes are 0xA9 and 0xAA; Z gives 0xBF, so only the last byte varies.
    const char seq[9] = {'\xF0', '\x9F', '\x87', (char)(0xA6 + (a - 'A')), '\xF0', '\x9F', '\x87', (char)(0xA6 + (b - 'A')), 0};
    char shown[32];
    emoji_display(seq, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(th->text_muted, "[%c%c]", a, b);
  }
  ImGui::SameLine(0, 6);
}

// The context menu of the item drawn just before the call. Seat rows pass a null message_id, which
// leaves out the report entry; chat lines pass theirs. Any lobby mode other than 2 has no menu.
void np_player_menu(LauncherModel *m, const LauncherTheme *th, const char *account_id, const char *name,
                    const char *message_id) {
  if (m->lobby.mode != 2 || !ImGui::BeginPopupContextItem("##player_menu")) return;
  char shown[96];
  emoji_display(name && *name ? name : "Player", shown, sizeof shown);
  muted(th, shown);
  ImGui::Separator();
  // An id the lobby hands out outside the account-id characters is treated as none.
  if (!varn_moderation_valid_id(account_id)) {
    muted(th, T("Signed-out players cannot be ignored:"));
    muted(th, T("there is no account to remember."));
  } else {
    // 0 is neither, 1 ignored, 2 blocked. Since blocking includes ignoring, Ignore Player is
    // ticked for both but locked at 2; otherwise a click switches between 0 and 1.
    const int level = varn_moderation_level(account_id);
    if (ImGui::MenuItem(T("Ignore Player"), nullptr, level != 0, level != 2))
      varn_moderation_set(account_id, name, level ? 0 : 1);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T(level == 2 ? "Already blocked, which includes this"
                                           : "Hide their chat. They can still be in your lobby."));
    // Unblocking goes straight to 0, so a player who was ignored before being blocked is not
    // ignored afterwards.
    if (ImGui::MenuItem(T("Block Player"), nullptr, level == 2)) varn_moderation_set(account_id, name, level == 2 ? 0 : 2);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    const VarnLauncherCNetplayCallbacks *np = np_table(m);
    if (message_id && *message_id && np && np->report_message) {
      ImGui::Separator();
      if (ImGui::MenuItem(T("Report Message..."))) {
        // The id and name are copied because they may belong to a chat line that exists only while
        // the panel is drawn, whereas the report is read later. The reason and note of an earlier
        // report are cleared.
        auto &r = m->lobby.report;
        lm_copy(r.message_id, message_id);
        lm_copy(r.name, name && *name ? name : "Player");
        r.reason = 0;
        r.note[0] = 0;
        r.open = true;
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Send this line to the server's moderation queue. The server records what IT "
                                  "relayed, not text from here."));
    }
  }
  ImGui::Separator();
  if (ImGui::MenuItem(T("Moderation list..."))) m->lobby.moderation_open = true;
  ImGui::EndPopup();
}

// A card 150 px high: an invisible button takes the input and the look is painted over its
// rectangle. Returns true in the frame of the click.
bool np_mode_card(const LauncherTheme *th, const char *id, const char *title, const char *text, float width,
                  bool accent) {
  ImGui::PushID(id);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  // Focus counts like hover, so the card also lights up when reached by keyboard or gamepad.
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + 150);
  dl->AddRectFilled(at, end, ImGui::GetColorU32(hot ? th->control_hover : th->panel), 10);
  dl->AddRect(at, end, ImGui::GetColorU32(hot ? (accent ? th->accent : th->focus) : th->border), 10, 0, hot ? 2 : 1);
  dl->AddText(ImVec2(at.x + 20, at.y + 18), ImGui::GetColorU32(accent ? th->highlight : th->text), T(title));
  // The text starts 20 px in and keeps 28 px free on the right, so a card 300 px wide wraps it at
  // 252.
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20, at.y + 50), ImGui::GetColorU32(th->text_muted),
              T(text), nullptr, width - 20 - 28);
  // The cursor is placed 14 px under the card by hand. The empty Dummy then submits an item there,
  // so that the window counts the moved position as part of its content.
  ImGui::SetCursorScreenPos(ImVec2(at.x, end.y + 14));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
  return clicked;
}

// An input field instead of plain text lets the player select and copy the value. All three frame
// colours get the same dimmed shade, so hovering does not suggest that it can be edited.
void np_copyable_readonly_input(const char *id, char *text, int size, const LauncherTheme *th) {
  const ImVec4 f = th->control, dim(f.x * 0.65f, f.y * 0.65f, f.z * 0.65f, f.w);
  ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dim);
  ImGui::InputText(id, text, (size_t)size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

// Asks for the game file with the model's own patterns, else those of the system profile, else
// none at all. The description always comes from the same source as the patterns.
void lobby_pick_game_rom(LauncherModel *m) {
  char title[64];
  std::snprintf(title, sizeof title, "Select %s", m->media_noun && *m->media_noun ? m->media_noun : "ROM");
  const LauncherSystemProfile *pr = m->profile;
  if (m->picker_pattern_count > 0)
    request_rom_picker(m, title, m->picker_patterns, m->picker_pattern_count, m->picker_description, false);
  else if (pr && pr->picker_pattern_count > 0)
    request_rom_picker(m, title, pr->picker_patterns, pr->picker_pattern_count, pr->picker_description, false);
  else
    request_rom_picker(m, title, nullptr, 0, nullptr, false);
}
