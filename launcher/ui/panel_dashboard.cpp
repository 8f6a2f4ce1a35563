// The dashboard's panels beside the game panel: the controller panel (player tabs, the pad
// art of the player's pad mode, the pad-mode buttons, the source drop-down, the
// configure button with the connected dot and the pak chooser), the online identity, the
// saves (memory cards or the save row) and the transfer paks; their availability tests;
// and the pieces they share with the controller view: the pak card and its transfer-pak
// body, the pak kind chooser and the items of a player's source drop-down. The panels
// change the model only through its operations and the pickers' completions.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/model/launcher_bind_labels.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_psx_bind_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_snes_bind_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_input.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_art.h"

#define T(text) launcher_i18n_text(text)

// The hints are one shared mutable object, built on the first call. Code that lays the dashboard
// out writes them before a panel draws, and the panels below read them through this reference.
LauncherDashHints &panel_dash_hints() {
  static LauncherDashHints hints;
  return hints;
}
// Zero-based and kept between frames. The number of visible players can shrink under it, so
// panel_controller_draw checks the range before using it as an index.
static int s_player_tab;

namespace {

// A texture counts only with an id and a positive size, because the callers divide by its width
// and height to scale it. When this is false they reserve the space with a Dummy instead.
bool present(const LauncherTexture &t) { return t.id && t.width > 0 && t.height > 0; }
ImU32 col(const ImVec4 &c) { return ImGui::GetColorU32(c); }
// False when there is no profile or it has no id, so callers can test for a system without
// checking for null first.
bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}
// Cuts after whichever separator comes last, so a path mixing both kinds works: "saves\gb/red.srm"
// gives "red.srm". The result points into the given path and lives only as long as it does.
const char *file_part(const char *path) {
  const char *slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  return slash ? slash + 1 : path;
}

// A button in the accent colours when chosen, the control colours otherwise.
bool choice_button(const LauncherTheme *th, const char *label, ImVec2 size, bool chosen, bool dim = false) {
  // A chosen button keeps the accent colour under the mouse as well. The dim flag affects the text
  // alone, and only while the button is not chosen. The four colours pushed here must match the
  // count given to PopStyleColor.
  const ImVec4 &base = chosen ? th->accent : th->control;
  ImGui::PushStyleColor(ImGuiCol_Button, base);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, chosen ? th->accent : th->control_hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, th->accent);
  ImGui::PushStyleColor(ImGuiCol_Text, chosen ? th->on_accent : dim ? th->text_muted : th->text);
  const bool pressed = launcher_button(label, size);
  ImGui::PopStyleColor(4);
  return pressed;
}

// The art of player p's pad: the digital pad for a keyboard player or the D-Pad mode,
// the analog one otherwise; the plain pad for a profile without an analog image.
const LauncherTexture &pad_art(const LauncherModel *m, int p) {
  const LauncherSystemProfile *pr = m->profile;
  if (!pr || !pr->pad_image_analog) return launcher_art().pad;
  // The keyboard forces the digital picture only when the profile has no pad modes of its own.
  // With its own modes, the stored mode decides, as it does for a gamepad.
  if (m->settings.source[p] == 1 && !pr->pad_modes) return launcher_art().pad_digital;
  return m->settings.pad_mode[p] == 2 ? launcher_art().pad_digital : launcher_art().pad_analog;
}

void draw_pad_art(const LauncherModel *m, int p) {
  float h = 78.0f;
  // While the dashboard is fitting its height, the hints can drop the art altogether, spacing
  // included, or shrink it. The first 14 pixels of shrink are ignored: a shrink of 40 gives a
  // height of 78 - 26 = 52 and a box 80 wide.
  if (panel_dash_hints().pad_art_fit_ctx) {
    if (!panel_dash_hints().pad_art_shown) return;
    if (panel_dash_hints().pad_art_shrink > 14.0f) h = 78.0f - (panel_dash_hints().pad_art_shrink - 14.0f);
  }
  const ImVec2 box(120.0f * h / 78.0f, h);
  const LauncherTexture &art = pad_art(m, p);
  ImVec2 size = box;
  if (present(art)) {
    // The smaller ratio keeps the proportions inside the box. Art of 240 by 200 in the full 120 by
    // 78 box gets min(0.5, 0.39) and is drawn at 93.6 by 78.
    const float k = std::min(box.x / art.width, h / art.height);
    size = ImVec2(art.width * k, art.height * k);
  }
  const float w = ImGui::GetContentRegionAvail().x;
  if (size.x < w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - size.x) / 2);
  if (present(art))
    ImGui::Image((ImTextureID)(intptr_t)art.id, size);
  else
    ImGui::Dummy(size);
  ImGui::Dummy(ImVec2(0, 6));
}

// Draws one row of equal buttons and passes a press on to the model. It needs both flags, one for
// pad modes and one for the choice between them; otherwise it takes no space at all.
void pad_mode_buttons(LauncherModel *m, const LauncherTheme *th, int p) {
  if (!m->pad_modes_offered || !m->pad_mode_choice_offered) return;
  struct Mode {
    int id;
    const char *label;
  } modes[8];
  int k = 0;
  const LauncherSystemProfile *pr = m->profile;
  // The profile's own modes are used up to the eight that the array holds. Without them the row
  // falls back to ids 1 and 2, the same 2 that pad_art tests for the digital picture. Either way k
  // is at least 1, which the division below relies on.
  if (pr && pr->pad_modes && pr->pad_mode_count > 0)
    for (; k < std::min(8, pr->pad_mode_count); k++) modes[k] = {pr->pad_modes[k].id, pr->pad_modes[k].label};
  else
    modes[k++] = {1, "Analog"}, modes[k++] = {2, "D-Pad"};
  // The gaps are taken off before dividing: three modes in 300 pixels get (300 - 8) / 3, about 97
  // each.
  const float w = (ImGui::GetContentRegionAvail().x - 4.0f * (k - 1)) / k;
  // With the fallback modes a keyboard player cannot pick Analog, so that button is disabled and
  // not shown as chosen even if the stored mode is still 1. This agrees with pad_art, which shows
  // the digital pad for that player.
  const bool keyboard_locked = m->settings.source[p] == 1 && !(pr && pr->pad_modes);
  for (int i = 0; i < k; i++) {
    if (i) ImGui::SameLine(0, 4);
    const bool locked = keyboard_locked && modes[i].id == 1;
    ImGui::BeginDisabled(locked);
    if (choice_button(th, modes[i].label, ImVec2(w, 28), modes[i].id == m->settings.pad_mode[p] && !locked, locked))
      launcher_model_set_pad_mode(m, p, modes[i].id);
    ImGui::EndDisabled();
  }
  ImGui::Dummy(ImVec2(0, 12));
}

// "connected" with a filled dot, or "not assigned" with a hollow one, centred in w.
void connection_status(const LauncherTheme *th, bool connected, float w) {
  const char *text = T(connected ? "connected" : "not assigned");
  // The 18 pixels are the dot's 10 and the gap of 8 laid out at the end of this function. Change
  // them together or the text goes off centre.
  const float tw = ImGui::CalcTextSize(text).x + 18.0f;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - tw) / 2));
  // The offset centres the line of text in a height of 32, the height of the Configure button
  // beside it.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - ImGui::GetTextLineHeight()) / 2);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + 5.0f, at.y + ImGui::GetTextLineHeight() / 2);
  const ImVec4 &c = connected ? th->ok : th->text_muted;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (connected)
    dl->AddCircleFilled(centre, 5.0f, col(c), 16);
  else
    dl->AddCircle(centre, 5.0f, col(c), 16, 1.5f);
  // The dot goes straight to the draw list, which does not move the layout cursor, so this Dummy
  // reserves its width before the text.
  ImGui::Dummy(ImVec2(10, 0));
  ImGui::SameLine(0, 8);
  ImGui::TextColored(c, "%s", text);
}

}  // namespace

void panel_eyebrow_upper(const char *text) {
  char upper[96];
  lm_copy(upper, text);
  // Only ASCII letters are changed. The bytes of multi-byte UTF-8 characters in translated text
  // fall outside a to z and pass through whole.
  for (char *c = upper; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  eyebrow_tracked(upper);
}

bool avail_identity(const LauncherModel *m) { return m && m->identity_offered; }

// Save kind 2, the memory cards, is available whatever the game; kind 1 also needs the game to
// have SRAM. Other kinds have no panel.
bool avail_save(const LauncherModel *m) {
  if (!m || !m->profile) return false;
  if (m->profile->save_kind == 2) return true;
  return m->profile->save_kind == 1 && m->has_sram;
}

bool avail_tpak(const LauncherModel *m) {
  if (!m || !m->tpak_layout) return false;
  // The cast is there because launcher_model_pak_ports takes a non-const model. One enabled port
  // is enough to offer the panel.
  for (int p = 0; p < launcher_model_pak_ports(const_cast<LauncherModel *>(m)); p++)
    if (launcher_model_tpak_enabled(m, p)) return true;
  return false;
}

// Draws the items inside a combo that the caller has already opened. The order is None, the
// keyboard entries, then the gamepads. The NES lists each connected pad separately and returns
// early; the other systems build a list keyed by GUID that can also hold pads that are not
// connected.
void draw_source_selectables(LauncherModel *m, int player) {
  const int p = std::clamp(player, 0, 7);
  VarnLauncherCSettings &s = m->settings;
  const int source = s.source[p];
  const bool psx = profile_is(m, "psx");
  if (ImGui::Selectable(T("None"), source == 0)) {
    launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    // The refresh comes after the source is set, so that it works from the new source. The same
    // order holds for the keyboard and gamepad items below.
    if (psx) launcher_binds_refresh(m);
  }
  // The mouse belongs to the first player alone. When it is offered, both of that player's
  // keyboard items mean source 1, and mouse_enabled tells which one is chosen.
  if (p > 0 || !m->mouse_offered) {
    if (ImGui::Selectable(T("Keyboard"), source == 1)) {
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
      if (psx) launcher_binds_refresh(m);
    }
  } else {
    if (ImGui::Selectable(T("Keyboard + Mouse"), source == 1 && s.mouse_enabled)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(T("Keyboard"), source == 1 && !s.mouse_enabled)) launcher_model_set_mouse_source(m, 0);
  }
  int count = 0;
  const LauncherGamepadInfo *pads = launcher_pads(&count);
  if (profile_is(m, "nes")) {
    for (int k = 0; k < count; k++) {
      ImGui::PushID(k);
      const uint32_t held = (uint32_t)s.pad_instance[p];
      // pad_instance holds the instance id plus one, so that zero can mean no particular pad.
      // Instance 0 is stored as 1. With a stored instance, two pads of the same GUID are told
      // apart; without one, the GUID decides.
      const bool chosen = source == 2 && (held ? held == pads[k].instance_id + 1u
                                               : !std::strcmp(s.gamepad_guid[p], pads[k].guid));
      if (ImGui::Selectable(pads[k].name, chosen))
        launcher_model_set_source(m, p, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
      ImGui::PopID();
    }
    if (!count) ImGui::Selectable(T("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    return;
  }
  struct Entry {
    char guid[40], label[64];
    uint32_t instance;
    bool connected;
  };
  // The array is static but its contents do not carry over: n starts at zero on each call and only
  // entries below n are read.
  static Entry list[32];
  int n = 0;
  auto find = [&](const char *guid) -> Entry * {
    for (int i = 0; i < n; i++)
      if (!std::strcmp(list[i].guid, guid)) return &list[i];
    return nullptr;
  };
  // Returns the first connected pad with this GUID, or null. An empty GUID matches nothing.
  auto connected_pad = [&](const char *guid) -> const LauncherGamepadInfo * {
    for (int k = 0; k < count; k++)
      if (guid[0] && !std::strcmp(pads[k].guid, guid)) return &pads[k];
    return nullptr;
  };
  // The first entry for a GUID wins, so the order of the calls below sets both the order and the
  // labels of the list. A PlayStation pad that is known, chosen and connected comes through here
  // three times and is listed once, with the label from the first pass. Empty GUIDs and entries
  // past 32 are dropped, and an empty or generic name becomes "Controller".
  auto add = [&](const char *guid, const char *label, uint32_t instance, bool connected) {
    if (!guid[0] || n >= 32 || find(guid)) return;
    Entry &e = list[n++];
    lm_copy(e.guid, guid);
    lm_copy(e.label, !label[0] || !std::strcmp(label, "Gamepad") ? "Controller" : label);
    e.instance = instance;
    e.connected = connected;
  };
  if (psx) {
    char guid[40], name[64];
    for (int i = 0; i < launcher_binds_psx_known_count(); i++) {
      if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherGamepadInfo *c = connected_pad(guid);
      // The name the connected pad reports is preferred, unless the user has given it a custom
      // name or it reports only the generic "Gamepad". In those cases, and when it is not
      // connected, the stored known name is used.
      const bool own = c && !launcher_binds_psx_name_is_custom(guid) && std::strcmp(c->name, "Gamepad");
      add(guid, own ? c->name : name, c ? c->instance_id : 0, c != nullptr);
    }
  }
  // The player's current pad is added even when unplugged, so the choice stays visible in the
  // list. Its name and instance then come from what the model remembers.
  if (source == 2 && s.gamepad_guid[p][0]) {
    const LauncherGamepadInfo *c = connected_pad(s.gamepad_guid[p]);
    add(s.gamepad_guid[p], m->pad_name[p], c ? c->instance_id : m->pad_instance_id[p], c != nullptr);
  }
  for (int k = 0; k < count; k++) add(pads[k].guid, pads[k].name, pads[k].instance_id, true);
  const int visible = launcher_model_visible_player_count(m);
  for (int i = 0; i < n; i++) {
    const Entry &e = list[i];
    bool taken = false;
    // A pad held by another visible player is shown disabled. Players beyond the visible count do
    // not block it, and neither does the player's own claim.
    for (int o = 0; o < visible; o++)
      taken |= o != p && s.source[o] == 2 && !std::strcmp(s.gamepad_guid[o], e.guid);
    char label[96];
    if (e.connected)
      std::snprintf(label, sizeof label, "%s", e.label);
    else
      std::snprintf(label, sizeof label, "%s %s", e.label, T("(disconnected)"));
    // Two pads can carry the same label, so the index keeps their ImGui ids apart.
    ImGui::PushID(i);
    const bool chosen = source == 2 && !std::strcmp(s.gamepad_guid[p], e.guid);
    if (ImGui::Selectable(label, chosen, taken ? ImGuiSelectableFlags_Disabled : 0) && !taken) {
      // The source must be set before the pad profile is applied and the binds are refreshed,
      // since both act for the player's new pad. The plain label is stored, without the
      // "(disconnected)" suffix. Note that the SNES call counts players from one, the PlayStation
      // call from zero.
      launcher_model_set_source(m, p, 2, e.instance, e.label, e.guid);
      if (psx) launcher_binds_apply_psx_pad_profile(m, p);
      if (profile_is(m, "snes")) launcher_binds_apply_snes_pad_profile(m, p + 1);
      if (psx || profile_is(m, "snes") || profile_is(m, "n64")) launcher_binds_refresh(m);
    }
    ImGui::PopID();
  }
  if (!n) ImGui::Selectable(T("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void pak_kind_picker(LauncherModel *m, int port, float width) {
  ImGui::PushID("pak");
  const bool on = launcher_model_tpak_enabled(m, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", T(on ? "Transfer Pak" : "None"))) {
    // The model offers a toggle rather than a set, so each item acts only when it differs from the
    // current state. Without that test, picking the item already chosen would flip the pak.
    if (ImGui::Selectable(T("None"), !on) && on) launcher_model_toggle_tpak(m, port);
    if (ImGui::Selectable(T("Transfer Pak"), on) && !on) launcher_model_toggle_tpak(m, port);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

// Places the pak art on the left and the cartridge details and buttons in a column 100 pixels to
// its right, all by absolute offsets from the starting cursor. The battery save section follows at
// full width, and only when a cartridge is set.
void pak_body_transfer(LauncherModel *m, const LauncherTheme *th, int port) {
  const VarnLauncherCSettings &s = m->settings;
  // The body is at most 420 wide, which leaves 320 for the right column; that column never goes
  // below 80.
  const float w = std::min(420.0f, ImGui::GetContentRegionAvail().x), bw = std::max(80.0f, w - 100.0f);
  const ImVec2 o = ImGui::GetCursorPos();
  const float x1 = o.x + 100.0f;
  const bool rom = s.tpak_rom[port][0] != 0, valid = m->tpak_valid[port] != 0;
  const uint8_t *r = m->tpak_result[port];
  // The inspection record: the title at 0, the save summary at 64, the ID at 128 and the
  // cartridge kind in its last word.
  char title_field[64] = {}, summary[64] = {}, id[20] = {};
  // Each copy is one byte shorter than its zeroed buffer, so the text is terminated even if the
  // record's field is full.
  std::memcpy(title_field, r, 63);
  std::memcpy(summary, r + 64, 63);
  std::memcpy(id, r + 128, 19);
  int32_t kind = 0;
  // The kind is copied out because the record is a plain byte array, and reading it through an int
  // pointer could break alignment and aliasing rules.
  std::memcpy(&kind, r + 148, 4);
  if (present(launcher_art().tpak)) {
    const float k = std::min(88.0f / launcher_art().tpak.width, 112.0f / launcher_art().tpak.height);
    ImGui::Image((ImTextureID)(intptr_t)launcher_art().tpak.id, ImVec2(launcher_art().tpak.width * k, launcher_art().tpak.height * k));
  } else {
    ImGui::Dummy(ImVec2(88, 112));
  }
  ImGui::SetCursorPos(ImVec2(x1, o.y));
  // Picture 0 is the fallback for an empty slot, an inspection that did not succeed or a kind
  // outside 1 to 4.
  const LauncherTexture &cart = launcher_art().cart[valid && rom && kind >= 1 && kind <= 4 ? kind : 0];
  if (present(cart))
    ImGui::Image((ImTextureID)(intptr_t)cart.id, ImVec2(28, 28));
  else
    ImGui::Dummy(ImVec2(28, 28));
  char shown[128], text[128];
  // A cartridge whose inspection failed or gave no title is shown by its file name, so the user
  // still sees what is set.
  const char *title = !rom ? T("Empty") : valid && title_field[0] ? title_field : file_part(s.tpak_rom[port]);
  ImGui::SetCursorPos(ImVec2(x1 + 32, o.y + 2));
  ImGui::TextColored(rom ? th->text : th->text_muted, "%s", elide_left(title, bw - 32, shown, sizeof shown));
  if (!rom)
    lm_copy(text, T("No cartridge"));
  else if (valid && summary[0])
    std::snprintf(text, sizeof text, id[0] ? "%s  \xC2\xB7  ID %s" : "%s", summary, id);
  else
    lm_copy(text, T("No save data"));
  ImGui::SetCursorPos(ImVec2(x1 + 32, o.y + 2 + ImGui::GetTextLineHeight() + 4));
  ImGui::TextColored(th->text_muted, "%s", elide_left(text, bw - 32, shown, sizeof shown));
  ImGui::SetCursorPos(ImVec2(x1, o.y + 48));
  // The picker's completion holds the model pointer and its own copy of the port, so the model
  // must still exist when a file is chosen.
  if (launcher_button(T(rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(bw, 28)))
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char *path) { launcher_model_set_tpak_rom(m, port, path); });
  if (!rom) {
    // 122 clears the 112 pixel art and the buttons, the lowest of which ends at 80 + 26 = 106.
    // Whatever follows then starts at the left edge below both.
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
    return;
  }
  ImGui::SetCursorPos(ImVec2(x1, o.y + 80));
  if (launcher_button(T("Remove"), ImVec2(bw, 26))) {
    launcher_model_clear_tpak(m, port);
    // Removing the cartridge should not remove the pak. If clearing has switched it off, the
    // toggle switches it back on and the card stays, showing an empty slot.
    if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
  }
  ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
  ImGui::TextColored(th->text_muted, "%s", T("Battery save"));
  // A blank path means that no save file has been picked, and the card then shows the default text
  // instead of a file name.
  const char *save = s.tpak_save[port][0] ? file_part(s.tpak_save[port]) : "Default (runtime chooses)";
  char save_shown[160];
  ImGui::TextUnformatted(elide_left(save, w, save_shown, sizeof save_shown));
  const float half = (w - th->space_sm) / 2;
  if (launcher_button(T("Browse save..."), ImVec2(half, 26)))
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                 [m, port](const char *path) { launcher_model_set_tpak_save(m, port, path); });
  ImGui::SameLine(0, th->space_sm);
  if (launcher_button(T("Use default"), ImVec2(half, 26))) launcher_model_set_tpak_save(m, port, "");
}

void draw_pak_card(LauncherModel *m, const LauncherTheme *th, int port, float width) {
  char outer[16], inner[16], eyebrow[64];
  // The port number goes into both card names because panel_tpak_draw can show several of these
  // cards at once, and ImGui needs their ids to differ.
  std::snprintf(outer, sizeof outer, "pk%d", port);
  std::snprintf(inner, sizeof inner, "pak%d", port);
  launcher_settings_card_begin(outer, width, false);
  launcher_settings_card_begin(inner, width);
  ImGui::PushID(port);
  const bool on = launcher_model_tpak_enabled(m, port);
  std::snprintf(eyebrow, sizeof eyebrow, "%s %d - %s", T("PLAYER"), port + 1, T(on ? "Transfer Pak" : "None"));
  panel_eyebrow_upper(eyebrow);
  if (on) pak_body_transfer(m, th, port);
  ImGui::PopID();
  launcher_settings_card_end();
  launcher_settings_card_end();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *th) {
  // With the transfer pak layout this panel draws nothing.
  if (m->tpak_layout) return;
  const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
  if (s_player_tab < 0 || s_player_tab >= n) s_player_tab = 0;
  const int p = s_player_tab;
  const float W = ImGui::GetContentRegionAvail().x;
  if (n >= 2) {
    // Tabs share the width but stop at 120: two players in 400 pixels get 120 each, eight get (400
    // - 28) / 8 = 46.5.
    const float w = std::min(120.0f, (W - 4.0f * (n - 1)) / n);
    for (int i = 0; i < n; i++) {
      if (i) ImGui::SameLine(0, 4);
      char label[48];
      // ImGui takes the id from the part after ###, so a tab keeps its identity when the language
      // changes the visible text. A click takes effect on the next frame, as p has already been
      // read.
      std::snprintf(label, sizeof label, "%s %d###ptab%d", T("PLAYER"), i + 1, i);
      if (choice_button(th, label, ImVec2(w, 30), i == p, m->settings.source[i] == 0)) s_player_tab = i;
    }
    ImGui::Dummy(ImVec2(0, th->space_sm));
  }
  // This is read before the pak chooser runs, so the layout stays the same for the whole frame and
  // a change made there shows on the next one.
  const bool pak = p < launcher_model_pak_ports(m) && launcher_model_tpak_enabled(m, p);
  // The pak card goes beside the controller card only if each gets at least 300 pixels. With a gap
  // of 16 that takes a width of 616; below it the pak card goes underneath at full width.
  const bool beside = pak && W >= th->space_md + 600.0f;
  const float card_w = beside ? (W - th->space_md) / 2 : W;
  char inner[24];
  std::snprintf(inner, sizeof inner, "player%d", p);
  launcher_settings_card_begin("pc", card_w, false);
  launcher_settings_card_begin(inner, card_w);
  ImGui::PushID(p);
  char eyebrow[40];
  std::snprintf(eyebrow, sizeof eyebrow, "%s %d", "PLAYER", p + 1);
  // The whole text, number included, is the lookup key here, for example "PLAYER 1", while the
  // tabs translate the word alone.
  eyebrow_tracked(T(eyebrow));
  draw_pad_art(m, p);
  pad_mode_buttons(m, th, p);
  // Measured inside the inner card, so the controls below fit within its padding rather than the
  // panel's full width.
  const float cw = ImGui::GetContentRegionAvail().x;
  ImGui::SetNextItemWidth(cw);
  if (ImGui::BeginCombo("##src", T(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  const float h = (cw - th->space_sm) / 2;
  if (launcher_button(T("Configure"), ImVec2(h, 32))) launcher_model_open_config(m, p);
  ImGui::SameLine(0, th->space_sm);
  // Any source other than None counts as connected here, the keyboard included.
  connection_status(th, m->settings.source[p] != 0, h);
  if (p < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, p, cw);
  }
  ImGui::PopID();
  launcher_settings_card_end();
  launcher_settings_card_end();
  if (pak) {
    if (beside)
      ImGui::SameLine(0, th->space_md);
    else
      ImGui::Dummy(ImVec2(0, th->space_md));
    draw_pak_card(m, th, p, card_w);
  }
}

void panel_identity_draw(LauncherModel *m, const LauncherTheme *th) {
  launcher_settings_card_begin("identity", 0);
  eyebrow_tracked("ONLINE");
  ImGui::TextUnformatted(T("Player name"));
  ImGui::SetNextItemWidth(-1);
  // The field edits the settings buffer in place, and sizeof limits the typed text to what the
  // buffer can hold. The hover test must follow directly, because it asks about the last item
  // drawn.
  ImGui::InputTextWithHint("##identity_name", T("console default"), m->settings.identity_name,
                           sizeof m->settings.identity_name);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
  if (m->identity_note && *m->identity_note) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th->text_muted, "%s", m->identity_note);
    ImGui::PopTextWrapPos();
  }
  launcher_settings_card_end();
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *th) {
  // Anything but memory cards gets the single save row, including a missing profile.
  if (!m->profile || m->profile->save_kind != 2) {
    launcher_settings_card_begin("save", 0);
    eyebrow_tracked("SAVES");
    draw_save_row(m, *th);
    launcher_settings_card_end();
    return;
  }
  // A slot count other than 1 or 2 is treated as 2.
  const int k = m->profile->save_slots == 1 || m->profile->save_slots == 2 ? m->profile->save_slots : 2;
  const bool fill = panel_dash_hints().save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
  const float g = th->space_sm, W = ImGui::GetContentRegionAvail().x;
  // Adding one gap to the width makes up for the last card having none after it. With a gap of 8,
  // a width of 620 gives 628 / 308, so two cards fit; 500 gives one. Cards stay 300 wide unless
  // the panel itself is narrower, and then one card takes the whole width.
  const int m_fit = std::clamp((int)((W + g) / (g + 300.0f)), 1, k);
  const float card_w = m_fit == 1 && W < 300.0f ? W : 300.0f;
  const int per_row = std::clamp((int)((W + g) / (g + card_w)), 1, k);
  const float fill_h = fill ? ImGui::GetContentRegionAvail().y : 0.0f;
  for (int slot = 0; slot < k; slot++) {
    if (slot % per_row)
      ImGui::SameLine(0, g);
    else if (slot)
      ImGui::Dummy(ImVec2(0, g));
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", slot);
    std::snprintf(inner, sizeof inner, "mcp%d", slot);
    if (fill) {
      // The clear background is for the outer child only. ImGui reads the colour when the child
      // begins, so popping it at once gives the inner child its normal background.
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::BeginChild(outer, ImVec2(card_w, fill_h), false);
      ImGui::PopStyleColor();
      ImGui::BeginChild(inner, ImVec2(card_w, fill_h), true,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    } else {
      launcher_settings_card_begin(outer, card_w, false);
      launcher_settings_card_begin(inner, card_w);
    }
    launcher_draw_memcard_slot_card(m, *th, slot, fill);
    // The closing calls must match the pair opened above, so this tests the same flag, which does
    // not change during the loop.
    if (fill) {
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      launcher_settings_card_end();
      launcher_settings_card_end();
    }
  }
  // The fill request is used up by this draw; code that wants the cards to fill the height again
  // must set it again.
  panel_dash_hints().save_fill_h = false;
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme *th) {
  int ports[4], n = 0;
  // The enabled ports are gathered first, at most the four the array holds, because the column
  // count depends on how many cards there are.
  for (int p = 0; p < std::min(4, launcher_model_pak_ports(m)); p++)
    if (launcher_model_tpak_enabled(m, p)) ports[n++] = p;
  if (!n) return;
  const float g = th->space_md, W = ImGui::GetContentRegionAvail().x;
  // As many columns of at least 300 as fit, but no more than there are cards. With a gap of 16 and
  // a width of 950, three cards fit in a row at (950 - 32) / 3 = 306 each, while two would get 467
  // each.
  const int per_row = std::clamp((int)((g + W) / (300.0f + g)), 1, n);
  float w = (W - (per_row - 1) * g) / per_row;
  if (w < 1) w = W;
  for (int i = 0; i < n; i++) {
    if (i % per_row)
      ImGui::SameLine(0, g);
    else if (i)
      ImGui::Dummy(ImVec2(0, g));
    draw_pak_card(m, th, ports[i], w);
  }
}
