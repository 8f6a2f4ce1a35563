// The controller configuration view: bordered cards for the player's input source (with
// the gamepad profile's save, rename and delete for the PlayStation, SNES and N64 stores)
// and deadzone, the accessory pak, the mouse, the motion sensor, the 3D camera keys, the
// bindings (the PlayStation's keyboard and gamepad tables in map-all order, or the generic
// table of every other profile with its automatic mapping), the light gun and the
// assist shortcuts. The view only starts captures and shows their state; the frame loop
// turns the next input into the binding.
#include "launcher/ui/settings_controller_view.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_console_bind_model.h"
#include "launcher/model/launcher_bind_labels.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_psx_bind_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_snes_bind_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_input.h"
#include "launcher/ui/launcher_settings.h"

// Draws the controller page in immediate mode: draw_controller_config_view picks the player,
// reloads that player's labels and calls one function per card, many of which return early when
// their feature does not apply. Bindings and settings live in LauncherModel; clicks go to
// launcher_model_ or launcher_binds_ functions, and the model's capture flags decide which button
// shows as listening. File-level variables hold what must outlast a frame but is not in the model:
// rename dialogs, saved notices and the automatic mapping's position. The player is a 0-based p
// here, while launcher_binds_ calls that take a player get p + 1.
#define T(text) launcher_i18n_text(text)

namespace {

// One open flag per store. A rename button only sets its flag; rename_dialog, which runs on every
// frame of the source card, opens the popup from it and clears it on OK or Cancel.
bool s_rename_open, s_snes_rename_open, s_n64_rename_open;
// Text being edited in each dialog, filled from pad_name when the rename button is clicked. The
// three have the same size, which lets profile_actions pass sizeof s_rename_buf for the N64 buffer
// too.
char s_rename_buf[64], s_snes_rename_buf[64], s_n64_rename_buf[64];
// ImGui times up to which a "saved" notice is shown: a save at 10.0 s keeps it until 12.5 s. They
// start at zero, so no notice shows before the first save.
double s_profile_saved_until, s_kb_profile_saved_until, s_n64_saved_until;
// Progress of generic_table's automatic mapping: s_automap_i counts the inputs already asked for
// and s_automap_player is the 0-based player it runs for. Both are -1 while none runs, and they
// are set and cleared together.
int s_automap_i = -1, s_automap_player = -1;

// Compares the profile's id by content and is false when the model has no profile or the profile
// has no id, so callers need no null checks of their own.
bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}

// Shown for an empty slot. keyboard_table also compares a cell's text with it to tell an empty
// slot from a bound one, so the text has to stay distinct from real key names.
const char *kUnbound = "(unbound)";

// A bordered card as tall as its content (child windows of this ImGui version cannot size
// themselves): the content is one group, the border drawn round it afterwards.
void card_begin(const char *id) {
  // Scopes the ids of every widget in the card until card_end pops it, so two cards may use the
  // same button text. Each card_begin therefore needs its card_end on every path; the cards do
  // their early returns before calling it.
  ImGui::PushID(id);
  const LauncherTheme *th = launcher_theme_default();
  // Insets the content by the padding on the left and top before the group starts. card_end
  // subtracts the same padding again to find the border's corner.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + th->space_lg, ImGui::GetCursorPosY() + th->space_lg));
  ImGui::BeginGroup();
}

// The right edge of a card's content, for the buttons that sit against it.
float card_right() { return ImGui::GetWindowContentRegionMax().x - launcher_theme_default()->space_lg; }

void card_end() {
  // Closing the group makes it the last item, so the GetItemRect calls below return the bounds of
  // the whole content. No other item may be submitted in between.
  ImGui::EndGroup();
  const LauncherTheme *th = launcher_theme_default();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // With a padding of 16, content from y 116 to y 300 gets a border from 100 to 316. The right
  // side follows the window's content region rather than the group, so cards are equally wide
  // whatever they hold.
  const ImVec2 lo(ImGui::GetItemRectMin().x - th->space_lg, ImGui::GetItemRectMin().y - th->space_lg);
  const ImVec2 hi(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x,
                  ImGui::GetItemRectMax().y + th->space_lg);
  dl->AddRect(lo, hi, ImGui::GetColorU32(th->border), th->radius_lg);
  // Moves the cursor to the card's lower left corner, so the next card starts at the outer edge
  // and not at the inset. The empty item makes the window count the bottom padding in its content
  // height.
  ImGui::SetCursorScreenPos(ImVec2(lo.x, hi.y));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

// The input's name in the profile's pad list, else the generic button's.
const char *button_label(const LauncherModel *m, int input) {
  const LauncherSystemProfile *pr = m->profile;
  // Searches by the entry's index field, not its position in the list, because the two may differ.
  // A missing profile skips the loop and goes straight to the generic name.
  for (int k = 0; pr && k < pr->pad_button_count; k++)
    if (pr->pad_buttons[k].index == input) return pr->pad_buttons[k].label;
  const char *generic = launcher_button_name(input);
  return *generic ? generic : "?";
}

// Whether player p's chosen gamepad is among the connected pads, matched by instance id or by the
// stored GUID. Zero ids and empty GUIDs are excluded first, otherwise two unset values would count
// as a match.
bool pad_here(const LauncherModel *m, int p) {
  int pad_count = 0;
  const LauncherGamepadInfo *pads = launcher_pads(&pad_count);
  for (int i = 0; i < pad_count; i++)
    if ((pads[i].instance_id && pads[i].instance_id == m->pad_instance_id[p]) ||
        (m->settings.gamepad_guid[p][0] && !std::strcmp(pads[i].guid, m->settings.gamepad_guid[p])))
      return true;
  return false;
}

// A button drawn in the accent colour while it is the one listening.
bool capture_button(const char *label, bool listening, float width) {
  // The listening flag is a parameter and cannot change during the call, so the push here and the
  // pop below stay balanced even when the click starts a capture.
  if (listening) ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_default()->accent);
  const bool clicked = launcher_button(label, ImVec2(width, 0));
  if (listening) ImGui::PopStyleColor();
  return clicked;
}

// A rename dialog (one shape for the three stores): open while `open` is set.
void rename_dialog(LauncherModel *m, const char *title, const char *prompt, const char *field, bool *open, char *buf,
                   size_t size, int player, void (*rename)(LauncherModel *, int, const char *)) {
  // The flag is turned into a popup here and not at the button, so opening, testing and drawing it
  // all happen under the same id stack. The position is set only on the opening frame, which
  // leaves the user free to move the dialog afterwards.
  if (*open && !ImGui::IsPopupOpen(title)) {
    ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  }
  // Takes the open flag as well, so closing the dialog from its title bar clears the caller's flag
  // and the test above does not open it again on the next frame.
  if (!ImGui::BeginPopupModal(title, open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(T(prompt));
  ImGui::SetNextItemWidth(320);
  // Returns true only on Enter; the typed text reaches buf either way, so the OK button can use it
  // without pressing Enter first.
  const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  if (launcher_button(T("Cancel"), ImVec2(120, 0))) {
    *open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool empty = !buf[0];
  ImGui::BeginDisabled(empty);
  const bool ok = launcher_button(T("OK"), ImVec2(120, 0));
  ImGui::EndDisabled();
  // Disabling OK does not stop Enter in the text field, so the empty test is repeated here to keep
  // a blank name from reaching the store. The stores count players from 1, hence player + 1.
  if ((ok || enter) && !empty) {
    rename(m, player + 1, buf);
    *open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Shows a tooltip for the item submitted just before, so it must directly follow its button. The
// text is passed as an argument of "%s", so a percent sign in a translation is not taken for a
// format.
void enabled_tip(bool enabled, const char *text) {
  if (enabled && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(text));
}

// The delete button against the card's right edge (after the previous one when no room).
void at_right_edge(float width, bool always) {
  const float x = card_right() - width;
  if (always || ImGui::GetCursorPosX() < x)
    ImGui::SameLine(x);
  else
    ImGui::SameLine();
}

// The gamepad profile's actions of the profile's store.
void profile_actions(LauncherModel *m, const LauncherTheme *th, int p) {
  // The actions need both the gamepad source (2) and a stored GUID. Without them the buttons stay
  // visible but disabled, which keeps the row's layout stable.
  const bool pad = m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0];
  ImGui::SameLine(0, th->space_md);
  ImGui::BeginDisabled(!pad);
  // Each store has its own save, rename and delete functions, so the branch picks the set by
  // profile id. A profile outside these three gets no buttons. The PlayStation's save button is
  // not here but under its binding tables.
  if (profile_is(m, "snes")) {
    if (launcher_button(T("Save Profile"))) launcher_binds_save_snes_gamepad(m, p + 1);
    enabled_tip(pad, "Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (launcher_button(T("Rename"))) {
      lm_copy(s_snes_rename_buf, m->pad_name[p]);
      s_snes_rename_open = true;
    }
    at_right_edge(130, false);
    if (launcher_button(T("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, p + 1);
    enabled_tip(pad, "Forget this controller's saved profile. The mapping in use is not changed.");
  } else if (profile_is(m, "n64")) {
    if (launcher_button(T("Save Profile"))) {
      launcher_binds_save_n64_gamepad(m, p + 1);
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    enabled_tip(pad, "Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (launcher_button(T("Rename Gamepad"))) {
      lm_copy(s_n64_rename_buf, m->pad_name[p]);
      s_n64_rename_open = true;
    }
    at_right_edge(130, false);
    if (launcher_button(T("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_n64_gamepad(m, p + 1);
    enabled_tip(pad, "Forget this controller's saved mapping, name and deadzone.");
  } else if (profile_is(m, "psx")) {
    if (launcher_button(T("Rename Gamepad"))) {
      lm_copy(s_rename_buf, m->pad_name[p]);
      s_rename_open = true;
    }
    at_right_edge(130, true);
    if (launcher_button(T("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
  }
  ImGui::EndDisabled();
  // Drawn after EndDisabled so the notice keeps its full colour.
  if (profile_is(m, "n64") && ImGui::GetTime() < s_n64_saved_until) {
    ImGui::SameLine();
    ImGui::TextColored(th->highlight, "%s", T("Input Profile Saved!"));
  }
  // The dialogs are submitted on every frame, not only when a button was clicked, because a modal
  // vanishes as soon as it is not drawn. The PlayStation and N64 share one title and call, with
  // the flag, buffer and rename function chosen by profile.
  rename_dialog(m, "Rename Controller", "Display name for this controller:", "##snes_rename_pad", &s_snes_rename_open,
                s_snes_rename_buf, sizeof s_snes_rename_buf, p, launcher_binds_rename_snes_gamepad);
  rename_dialog(m, "Rename Gamepad", "Display name for this gamepad:",
                profile_is(m, "n64") ? "##n64_rename_pad" : "##rename_pad",
                profile_is(m, "n64") ? &s_n64_rename_open : &s_rename_open,
                profile_is(m, "n64") ? s_n64_rename_buf : s_rename_buf, sizeof s_rename_buf, p,
                profile_is(m, "n64") ? launcher_binds_rename_n64_gamepad : launcher_binds_rename_psx_gamepad);
}

void source_card(LauncherModel *m, const LauncherTheme *th, int p) {
  card_begin("cfg_src");
  ImGui::TextColored(th->highlight, "%s %d", T("CONTROLLER - PLAYER"), p + 1);
  ImGui::Spacing();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", T("Input source"));
  ImGui::SameLine(0, th->space_md);
  ImGui::SetNextItemWidth(200);
  // The combo previews the current source's label and leaves the entries, and what choosing one
  // does, to draw_source_selectables.
  if (ImGui::BeginCombo("##csrc", T(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  profile_actions(m, th, p);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", T("Deadzone"));
  ImGui::SameLine(0, th->space_md);
  ImGui::SetNextItemWidth(240);
  // The slider edits a copy and the model is told only when the value changes, so the stored
  // deadzone is changed through the setter alone.
  int dz = m->settings.deadzone[p];
  // The track ends at 50% for ordinary values but at 100% once the stored one is 51 or more. A
  // stored 70 can thus be shown and adjusted, where a fixed end of 50 would cut it down on the
  // first edit because of AlwaysClamp.
  if (ImGui::SliderInt("##dz", &dz, 0, m->settings.deadzone[p] < 51 ? 50 : 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
  card_end();
}

void spacer(const LauncherTheme *th) { ImGui::Dummy(ImVec2(0, th->space_md)); }

void pak_card(LauncherModel *m, const LauncherTheme *th, int p) {
  // Only as many players have a card as there are pak ports: with 2 ports, players 0 and 1 pass
  // and player 2 gets nothing, not even the spacer.
  if (p >= launcher_model_pak_ports(m)) return;
  spacer(th);
  card_begin("cfg_pak");
  eyebrow_tracked(T("CONTROLLER PAK"));
  // The player is part of the ids, so state that ImGui keeps for the picker or the transfer body
  // is not carried over when another player is shown.
  ImGui::PushID(p);
  pak_kind_picker(m, p, card_right() - ImGui::GetCursorPosX());
  if (launcher_model_tpak_enabled(m, p)) {
    ImGui::Dummy(ImVec2(0, 8));
    pak_body_transfer(m, th, p);
  }
  ImGui::PopID();
  card_end();
}

void mouse_card(LauncherModel *m, const LauncherTheme *th, int p) {
  // Shown only to a player whose source is 1, the keyboard, when the system offers a mouse at all.
  // The settings edited below are shared, not stored per player.
  if (!m->mouse_offered || m->settings.source[p] != 1) return;
  VarnLauncherCSettings &s = m->settings;
  spacer(th);
  card_begin("cfg_mouse");
  eyebrow_tracked(T("MOUSE"));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", T("Sensitivity"));
  ImGui::SameLine(0, th->space_md);
  ImGui::SetNextItemWidth(200);
  float sens = s.mouse_sensitivity;
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  // The checkboxes work on local copies and a click calls the model's toggle. The copies are read
  // afresh on each frame, so they follow the model.
  bool x = s.mouse_invert_x != 0, y = s.mouse_invert_y != 0;
  if (launcher_checkbox(T("Invert X"), &x)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine(0, th->space_md);
  if (launcher_checkbox(T("Invert Y"), &y)) launcher_model_toggle_mouse_invert_y(m);
  static const char *const kClicks[3] = {"Left click", "Right click", "Middle click"};
  const int count = m->profile ? m->profile->pad_button_count : 0;
  for (int i = 0; i < 3; i++) {
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th->text_muted, "%s", T(kClicks[i]));
    ImGui::SameLine(120);
    ImGui::SetNextItemWidth(200);
    // The stored value is a position in the profile's pad_buttons, not that entry's index field,
    // and a negative one means none. A position beyond the current profile's list also previews as
    // "None", so it does not read outside the array.
    const int bound = s.mouse_bind[i];
    if (ImGui::BeginCombo("##mbtn", bound >= 0 && bound < count ? T(m->profile->pad_buttons[bound].label) : T("None"))) {
      if (ImGui::Selectable(T("None"), bound < 0)) launcher_model_set_mouse_bind(m, i, -1);
      for (int k = 0; k < count; k++) {
        ImGui::PushID(k);
        if (ImGui::Selectable(T(m->profile->pad_buttons[k].label), bound == k)) launcher_model_set_mouse_bind(m, i, k);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  card_end();
}

void motion_card(LauncherModel *m, const LauncherTheme *th, int p) {
  // Motion settings exist once, not per player, so the card appears only on the first player's
  // page. The pad lookup below uses slot 0 for the same reason.
  if (p != 0 || !m->gyro_offered) return;
  VarnLauncherCSettings &s = m->settings;
  spacer(th);
  card_begin("cfg_motion");
  eyebrow_tracked(T("MOTION"));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", T("Gyro sensitivity"));
  ImGui::SameLine(0, th->space_md);
  ImGui::SetNextItemWidth(200);
  float sens = s.gyro_sensitivity;
  if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  int count = 0;
  const LauncherGamepadInfo *pads = launcher_pads(&count);
  const LauncherGamepadInfo *pad = nullptr;
  // Takes the first connected pad that matches player 1's instance id or GUID. The source test
  // sits in the loop condition, so with any source but the gamepad the search ends at once and pad
  // stays null.
  for (int i = 0; s.source[0] == 2 && !pad && i < count; i++)
    if ((pads[i].instance_id && pads[i].instance_id == m->pad_instance_id[0]) ||
        (s.gamepad_guid[0][0] && pads[i].guid[0] && !std::strcmp(pads[i].guid, s.gamepad_guid[0])))
      pad = &pads[i];
  // Without a matching pad or a valid sensor the rate is 0, so the meter rests in the middle
  // instead of showing an old reading.
  const float rate = pad && pad->gyro_valid ? pad->gyro : 0.0f;
  // Scales the rate to the output range and flips its sign. At sensitivity 1.0, a rate of 1 rad/s
  // gives -128 and n of about -0.083; the limit of 1536 is reached at 12 rad/s, or at 6 rad/s with
  // 2.0.
  const float output = std::clamp(rate * -128.0f * s.gyro_sensitivity, -1536.0f, 1536.0f), n = output / 1536.0f;
  ImGui::Spacing();
  ImGui::TextUnformatted(!pad ? T("No gyro controller detected")
                         : !pad->gyro_valid ? T("Selected controller has no gyro sensor")
                                            : pad->name);
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
  // Reserves the meter's area in the layout and supplies its screen rectangle; everything visible
  // is painted over it through the draw list. Its click result is not used.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, 26));
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(lo, hi, ImGui::GetColorU32(th->control), th->radius_sm);
  dl->AddRect(lo, hi, ImGui::GetColorU32(th->border), th->radius_sm);
  const float c = (lo.x + hi.x) / 2;
  // The offsets are fractions of the full width while n spans half of it on each side, so the
  // marks at 0.2 and 0.4 stand for 40% and 80% of the limit, about 614 and 1229.
  for (float t : {-0.4f, -0.2f, 0.2f, 0.4f})
    dl->AddLine(ImVec2(c + t * w, lo.y + 7), ImVec2(c + t * w, hi.y - 7), ImGui::GetColorU32(th->border), 1.0f);
  dl->AddLine(ImVec2(c, lo.y + 7), ImVec2(c, hi.y - 7), ImGui::GetColorU32(th->text_muted), 2.0f);
  const float x = c + n * w / 2;
  // The bar grows from the centre to either side, so min and max put its corners in order when x
  // lies left of c. At zero there is nothing to fill and only the marker line is drawn.
  if (n != 0)
    dl->AddRectFilled(ImVec2(std::min(c, x), lo.y + 9), ImVec2(std::max(c, x), hi.y - 9),
                      ImGui::GetColorU32(th->accent), 3.0f);
  dl->AddLine(ImVec2(x, lo.y + 3), ImVec2(x, hi.y - 3),
              ImGui::GetColorU32(pad && pad->gyro_valid ? th->ok : th->warn), 3.0f);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(th->text_muted, "%s",
                     T("A compatible controller motion sensor is used automatically. Mouse drag remains available as "
                       "a fallback."));
  ImGui::PopTextWrapPos();
  card_end();
}

// The 3D camera card: for the first enabled mod feature that takes the camera keys.
void camera_card(LauncherModel *m, const LauncherTheme *th, int p) {
  const VarnLauncherCModProvider *mp = m->mod_provider;
  // The provider and both of its callbacks are optional, so they are tested before the first call.
  // Like motion, the camera belongs to player 1's page.
  if (p != 0 || !mp || !mp->feature_count || !mp->feature_get) return;
  bool wanted = false;
  for (int i = 0, n = mp->feature_count(mp->user); i < n && !wanted; i++) {
    // The structure is zeroed for each feature, so a field that feature_get leaves alone reads as
    // off. The loop ends at the first feature that is enabled and wants the camera keys.
    VarnLauncherCModFeature f{};
    wanted = mp->feature_get(mp->user, i, &f) && f.enabled && f.camera_controls;
  }
  if (!wanted) return;
  // The position in this list is the action number passed to begin_camera_capture and used to
  // index camera_label, so entries must keep their order. kPadDefaults runs parallel to it and is
  // display text only.
  static const char *const kActionLabels[12] = {"Look up",    "Look down",  "Look left",       "Look right",
                                                "Roll left",  "Roll right", "Zoom in",         "Zoom out",
                                                "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
  static const char *const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left",
                                               "Right stick right", "-", "-", "-", "-", "-", "-", "-", "-"};
  // Called ahead of the table because its key cells print m->camera_label.
  launcher_binds_refresh_camera(m);
  spacer(th);
  card_begin("cfg_camera");
  eyebrow_tracked(T("3D CAMERA"));
  ImGui::TextColored(th->text_muted, "%s",
                     T("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                       "keyboard actions use the numpad."));
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp,
                        ImVec2(card_right() - ImGui::GetCursorPosX(), 0))) {
    ImGui::TableSetupColumn(T("Action"), 0, 1.2f);
    ImGui::TableSetupColumn(T("Keyboard"), 0, 1.0f);
    ImGui::TableSetupColumn(T("Gamepad default"), 0, 1.0f);
    ImGui::TableHeadersRow();
    for (int k = 0; k < 12; k++) {
      ImGui::PushID(k);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(T(kActionLabels[k]));
      ImGui::TableNextColumn();
      const bool listening = m->camera_capture_active && m->camera_capture_index == k;
      if (capture_button(listening ? T("[ press a key... ]") : m->camera_label[k], listening, -1))
        launcher_model_begin_camera_capture(m, k);
      ImGui::TableNextColumn();
      ImGui::TextColored(th->text_muted, "%s", T(kPadDefaults[k]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (launcher_button(T("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active)
    ImGui::TextColored(th->warn, "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  card_end();
}

void zapper_card(LauncherModel *m, const LauncherTheme *th) {
  if (!m->zapper_offered) return;
  spacer(th);
  card_begin("cfg_zapper");
  ImGui::TextColored(th->accent, "%s", T("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  ImGui::TextColored(th->text_muted, "%s", T("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  // Copies for the checkboxes, as in the mouse card: the model keeps integers, and a click goes
  // through the model's toggle instead of writing the field here.
  bool mouse = m->zapper_mouse_on != 0, crosshair = m->zapper_crosshair_on != 0;
  if (launcher_checkbox(T("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (launcher_checkbox(T("Show crosshair (hides the OS cursor)"), &crosshair)) launcher_model_toggle_zapper_crosshair(m);
  card_end();
}

// The label column: wide enough for every input's name, so the buttons line up.
float label_column(const LauncherModel *m) {
  // Measures the labels untranslated, as the two PlayStation tables draw them. A widest name of
  // 100 units gives a column of 120, and the result does not drop below 90 even without a profile.
  float widest = 0;
  for (int k = 0; m->profile && k < m->profile->pad_button_count; k++)
    widest = std::max(widest, ImGui::CalcTextSize(m->profile->pad_buttons[k].label).x);
  return std::max(90.0f, widest + 20.0f);
}

// Draws the input's name and leaves the cursor on the same line where its button belongs. With g
// at 120 and a name 45 wide the gap is 75, so buttons line up; a name wider than the column still
// gets a gap of 6.
void cell_label(const LauncherTheme *th, const char *label, float g) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", label);
  ImGui::SameLine(0, std::max(6.0f, g - ImGui::CalcTextSize(label).x));
}

void gamepad_table(LauncherModel *m, const LauncherTheme *th, int p) {
  // The translated text is itself the format string, here and in the other headings and hints with
  // arguments, so a translation must keep the same specifiers in the same order.
  ImGui::TextColored(th->highlight, T("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  ImGui::Spacing();
  const float g = label_column(m);
  // Assist captures are left out because their capture_index counts assist actions, not inputs;
  // without the test, an assist capture would light up the input with the same number.
  const bool listening_pad = m->capture_active && m->capture_from_pad && !m->capture_assist;
  // Run right after a capture has been started, since it tests capture_active. If the pad still
  // has something held, map_all_from_pad is raised, which turns the prompts into "release button".
  auto at_rest_wait = [&] {
    if (m->capture_active && m->pad_instance_id[p] && !launcher_input_gamepad_at_rest(m->pad_instance_id[p]))
      m->map_all_from_pad = 1;
  };
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, g + 140 + 16);
    for (int row = 0; row < 8; row++) {
      ImGui::TableNextRow();
      for (int col = 0; col < 3; col++) {
        ImGui::TableSetColumnIndex(col);
        // The order table is stored column by column while the grid is drawn row by row: row 2 of
        // column 1 reads entry 2 + 8 * 1 = 10. Together the 8 rows and 3 columns cover entries 0
        // to 23.
        const int input = kPsxGamepadBindOrder[row + 8 * col];
        ImGui::PushID(input);
        cell_label(th, button_label(m, input), g);
        const bool listening = listening_pad && m->capture_index == input;
        const char *text = listening ? (m->map_all_from_pad ? "[ release button... ]" : "[ press a button... ]")
                           : m->pad_label[input][0] ? m->pad_label[input]
                                                    : kUnbound;
        if (capture_button(T(text), listening, 140)) {
          // Rebinding one input ends a running map-all and drops an old release wait. This has to
          // precede at_rest_wait, which may raise the wait again for the new capture.
          m->map_all_active = m->map_all_from_pad = 0;
          launcher_model_begin_pad_capture(m, input);
          at_rest_wait();
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (launcher_button(T("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    at_rest_wait();
  }
  ImGui::SameLine();
  if (launcher_button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine(card_right() - 120);
  if (launcher_button(T("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  const char *all = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
  if (listening_pad) {
    if (m->map_all_from_pad)
      ImGui::TextColored(th->warn, T("Release Button (Esc cancels, Backspace unbinds)%s"), all);
    else
      ImGui::TextColored(th->warn, T("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                         m->capture_index <= 23 ? button_label(m, m->capture_index) : "?", all);
  }
  if (ImGui::GetTime() < s_profile_saved_until) ImGui::TextColored(th->highlight, "%s", T("Input Profile Saved!"));
}

void keyboard_table(LauncherModel *m, const LauncherTheme *th, int p) {
  ImGui::TextColored(th->highlight, T("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "%s",
                     T("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  ImGui::Spacing();
  const float g = label_column(m);
  // Two 112-unit slots per input where the card is wide enough, narrower ones where not.
  const float slot_w = std::clamp((card_right() - ImGui::GetCursorPosX() - 3 * (g + 6 + 16)) / 6, 64.0f, 112.0f);
  const bool listening_key = m->capture_active && !m->capture_from_pad && !m->capture_assist;
  // Counts slots by their label over all 24 inputs and both slots. The slot being drawn counts
  // itself, so 2 is the first real duplicate, and one key in both slots of one input also
  // qualifies. Callers rule out unbound slots first, as those share a label.
  auto bound_twice = [&](const char *text) {
    int n = 0;
    for (int i = 0; i < 24; i++)
      for (int s = 0; s < 2; s++) n += !std::strcmp(m->key_label[i][s], text);
    return n >= 2;
  };
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; c++)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, g + 2 * slot_w + 6 + 16);
    for (int row = 0; row < 8; row++) {
      ImGui::TableNextRow();
      for (int col = 0; col < 3; col++) {
        ImGui::TableSetColumnIndex(col);
        const int input = kPsxGamepadBindOrder[row + 8 * col];
        ImGui::PushID(input);
        cell_label(th, button_label(m, input), g);
        for (int slot = 0; slot < 2; slot++) {
          ImGui::PushID(slot);
          if (slot) ImGui::SameLine(0, 6);
          const char *text = m->key_label[input][slot][0] ? m->key_label[input][slot] : kUnbound;
          const bool bound = std::strcmp(text, kUnbound) != 0;
          const bool listening = listening_key && m->capture_index == input && m->capture_slot == slot;
          const bool twice = !listening && bound && bound_twice(text);
          // An empty alternate slot shows a muted dash, while an empty primary one shows the
          // unbound text. A dash needs an unbound slot and the duplicate colour a bound one, so at
          // most one colour is pushed and the single pop below suffices.
          const bool dash = !listening && slot == 1 && !bound;
          if (twice) ImGui::PushStyleColor(ImGuiCol_Text, th->warn);
          if (dash) ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
          if (capture_button(listening ? T("[ press... ]") : dash ? "-" : text, listening, slot_w)) {
            m->map_all_active = 0;
            launcher_model_begin_capture_slot(m, input, slot);
          }
          if (twice || dash) ImGui::PopStyleColor();
          // Refers to the slot button, still the last item. It acts on release and not during a
          // capture, when a mouse button may be the input being bound. Slot and input stay
          // 0-based; only the player is counted from 1.
          if (bound && !m->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
            launcher_binds_set_button_slot(m, p + 1, input, slot, 0);
          if (!listening && ImGui::IsItemHovered()) {
            const char *which = slot ? "Alternate" : "Primary";
            if (twice) {
              char also[160] = {};
              for (int i = 0; i < 24; i++) {
                // Skips the hovered input itself and those with the key in neither slot; strcmp is
                // non-zero for a difference, so both must differ to skip.
                if (i == input || (std::strcmp(m->key_label[i][0], text) && std::strcmp(m->key_label[i][1], text)))
                  continue;
                const std::string next = std::string(also[0] ? ", " : "") + button_label(m, i);
                // Stops before a name that would not fit together with the terminating zero, so
                // the list is cut between names and the strcat below stays within the 160 bytes.
                if (std::strlen(also) + next.size() >= sizeof also) break;
                std::strcat(also, next.c_str());
              }
              ImGui::SetTooltip(
                  T("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear"),
                  which, text, also);
            } else {
              ImGui::SetTooltip(T("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which,
                                text);
            }
          }
          ImGui::PopID();
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (launcher_button(T("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (launcher_button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine(card_right() - 120);
  if (launcher_button(T("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_keyboard(m, p + 1);
    s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  if (listening_key)
    ImGui::TextColored(th->warn, T("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                       m->capture_index <= 23 ? button_label(m, m->capture_index) : "?",
                       m->capture_slot == 1 ? T("an alternate key / mouse button") : T("a key"),
                       m->map_all_active ? " \xE2\x80\x94 Map All" : "");
  if (ImGui::GetTime() < s_kb_profile_saved_until) ImGui::TextColored(th->highlight, "%s", T("Input Profile Saved!"));
}

// Whether the running hotkey capture is an assist action's.
bool hotkey_of_assist(const LauncherModel *m) {
  // Assist entries that are not hotkeys hold a negative number, so the result means something only
  // while a hotkey capture is running; the caller tests that flag first.
  for (int i = 0; i < m->assist_count; i++)
    if (m->assist_hotkeys[i] == m->hotkey_capture_index) return true;
  return false;
}

// The generic bindings table of every profile but the PlayStation's, with its automatic
// mapping (one input after another, in the profile's grid order when it has one).
void generic_table(LauncherModel *m, const LauncherTheme *th, int p) {
  launcher_binds_refresh(m);
  const LauncherSystemProfile *pr = m->profile;
  // Only these profiles can show gamepad cells. For others the table stays a keyboard table even
  // when the player's source is a gamepad.
  const bool input_heading = m->binds_in_settings || (pr && pr->gamepad_rebind);
  ImGui::TextColored(th->highlight, T(input_heading ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                     p + 1);
  const bool pad_cells = input_heading && m->settings.source[p] == 2;
  // Bindings kept in the settings have a single key per input. Otherwise a profile may ask for
  // more, of which the table draws at most two.
  const int slots = m->binds_in_settings ? 1 : pr && pr->key_slots >= 2 ? pr->key_slots : 1;
  const int n = launcher_model_active_button_count(m, p);
  float widest = 0;
  for (int i = 0; i < n; i++) widest = std::max(widest, ImGui::CalcTextSize(T(button_label(m, i))).x);
  const float g = std::max(70.0f, widest + 20.0f);
  // Label, buttons and padding of one cell: with g at 100 it is 276 for one 160-unit button, or
  // 358 for two of 118 with a gap of 6.
  const float cell = slots == 1 ? g + 160 + 16 : g + 118 + 6 + 118 + 16;
  // The profile's grid is used only if columns times rows equals the number of active inputs.
  // Otherwise positions would lie outside the order table or inputs would be left out, and the
  // plain order takes over.
  const bool grid = pr && pr->gamepad_bind_order && pr->gamepad_bind_columns > 0 && pr->gamepad_bind_rows > 0 &&
                    pr->gamepad_bind_columns * pr->gamepad_bind_rows == n;
  const int columns =
      grid ? pr->gamepad_bind_columns
           : std::clamp((int)((card_right() - ImGui::GetCursorPosX()) / cell), 1, 4);
  auto at = [&](int i) {
    // Turns the table's row-by-row cell number into the column-by-column storage order. With 3
    // columns of 8 rows, cell 4 is column 1, row 1 and reads entry 1 * 8 + 1 = 9.
    return grid ? pr->gamepad_bind_order[(i % columns) * pr->gamepad_bind_rows + i / columns] : i;
  };
  // The automatic mapping walks the stored order directly, so it asks down each column, not across
  // the rows as the cells are drawn.
  auto order = [&](int k) { return grid ? pr->gamepad_bind_order[k] : k; };
  const bool listening_key = m->capture_active && !m->capture_from_pad && !m->capture_assist;
  const bool listening_pad = m->capture_active && m->capture_from_pad && !m->capture_assist;
  if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
    for (int i = 0; i < n; i++) {
      ImGui::TableNextColumn();
      const int input = at(i);
      ImGui::PushID(input);
      cell_label(th, T(button_label(m, input)), g);
      if (slots >= 2) {
        for (int slot = 0; slot < slots && slot < 2; slot++) {
          ImGui::PushID(slot);
          if (slot) ImGui::SameLine(0, 6);
          const bool listening = listening_key && m->capture_index == input && m->capture_slot == slot;
          const char *text = m->key_label[input][slot][0] ? m->key_label[input][slot] : kUnbound;
          if (capture_button(listening ? T("[ press a key... ]") : text, listening, 118))
            launcher_model_begin_capture_slot(m, input, slot);
          ImGui::PopID();
        }
      } else if (pad_cells) {
        ImGui::PushID("pad");
        char text[96];
        // The binding comes either from the settings as a numeric code that needs decoding, or
        // from the model as a finished label. Both are copied to one buffer so the button below
        // need not care.
        if (m->binds_in_settings)
          settings_pad_label(m->settings.pad_binds[p][input], text, sizeof text);
        else
          lm_copy(text, m->pad_label[input][0] ? m->pad_label[input] : kUnbound);
        const bool listening = listening_pad && m->capture_index == input;
        if (capture_button(listening ? T("[ press a button... ]") : text, listening, 160))
          launcher_model_begin_pad_capture(m, input);
        ImGui::PopID();
      } else {
        const char *text = m->key_label[input][0];
        if (m->binds_in_settings) {
          const int code = m->settings.key_binds[p][input];
          // Codes of 0 or less mean no key. SDL returns an empty name for a scancode it has no
          // name for, and that also ends up as the unbound text.
          const char *name = code > 0 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
          text = name && *name ? name : kUnbound;
        }
        const bool listening = listening_key && m->capture_index == input;
        if (capture_button(listening ? T("[ press a key... ]") : text && *text ? text : kUnbound, listening, 160))
          launcher_model_begin_capture(m, input);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  // The run advances only while its own player's page is drawn. On another player's page the
  // button below is offered instead, and pressing it moves the run to that player.
  const bool mine = s_automap_i >= 0 && s_automap_player == p;
  // True while anything on the pad is still held or pushed. The mapping waits for it to clear, so
  // the press that bound one input is not taken for the next one too.
  const bool pad_busy = pad_cells && m->pad_instance_id[p] && !launcher_input_gamepad_at_rest(m->pad_instance_id[p]);
  if (mine) {
    // Escape is tested before anything else, so it ends the whole run and not just the current
    // capture.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
      s_automap_i = s_automap_player = -1;
    } else if (m->capture_active || pad_busy) {
      if (launcher_button(T("Cancel Auto Map"))) s_automap_i = s_automap_player = -1;
    } else if (s_automap_i >= n) {
      s_automap_i = s_automap_player = -1;
    } else {
      // Moves on by one input and starts its capture. From the next frame the waiting branch holds
      // until that capture ends, whether it bound something or not, so each input is asked once.
      const int next = order(s_automap_i++);
      if (pad_cells)
        launcher_model_begin_pad_capture(m, next);
      else
        launcher_model_begin_capture(m, next);
      if (launcher_button(T("Cancel Auto Map"))) s_automap_i = s_automap_player = -1;
    }
  } else if (launcher_button(T("Auto Map All"))) {
    // Only arms the run. The test for mine was already made on this frame, so the first capture
    // starts on the next one.
    s_automap_i = 0;
    s_automap_player = p;
  }
  ImGui::SameLine();
  if (launcher_button(T("Reset to Defaults"))) {
    // The reset must go to the place the cells are read from: the settings, where the player
    // counts from 0, or the binding store, where it counts from 1.
    if (m->binds_in_settings)
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, p + 1);
  }
  if (s_automap_i >= 0 && s_automap_player == p) {
    if (pad_cells && !m->capture_active && pad_busy) {
      ImGui::TextColored(th->warn, "%s", T("Auto Map - release the controller to continue"));
    } else {
      // s_automap_i was already advanced when the capture began, so the input being asked for is
      // one back: 1 means order(0). On the frame of the click it is still 0, and the range test
      // avoids reading before the order's start.
      const int asked = s_automap_i >= 1 && s_automap_i <= n ? order(s_automap_i - 1) : 0;
      ImGui::TextColored(th->accent, T("Auto Map %d/%d - press %s%s"), s_automap_i, n, T(button_label(m, asked)),
                         pad_cells ? T(" on the controller") : "");
    }
  } else if (m->capture_active) {
    ImGui::TextColored(th->warn, "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  }
}

}  // namespace

// Table of the assist actions with a key column and, where it applies, a controller column. The id
// lets several callers keep separate tables; striped stretches it over a card and shortens the
// prompts, otherwise the columns have fixed widths.
void settings_assist_binds_table(LauncherModel *m, const LauncherTheme *th, const char *id, bool striped) {
  const bool psx = profile_is(m, "psx");
  // The PlayStation profile shows the controller column only while player 1 uses a gamepad that is
  // connected; the text under the table explains its absence. Other profiles have the column in
  // every case.
  const bool pad_column = !psx || (m->settings.source[0] == 2 && pad_here(m, 0));
  // At most 8 actions are listed, however many the model reports.
  const int n = std::min(m->assist_count, 8);
  const float width = striped ? card_right() - ImGui::GetCursorPosX() : 0.0f;
  const ImGuiTableFlags flags = striped ? ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp
                                        : ImGuiTableFlags_SizingFixedFit;
  if (ImGui::BeginTable(id, pad_column ? 3 : 2, flags, ImVec2(width, 0))) {
    if (striped) {
      ImGui::TableSetupColumn(T("Action"), 0, 1.1f);
      ImGui::TableSetupColumn(T("Keyboard"), 0, 1.0f);
      if (pad_column) ImGui::TableSetupColumn(T("Controller"), 0, 1.0f);
    } else {
      ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
      ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
      if (pad_column) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
    }
    ImGui::TableHeadersRow();
    for (int i = 0; i < n; i++) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(T(m->assist_labels[i] ? m->assist_labels[i] : ""));
      ImGui::TableSetColumnIndex(1);
      // An action that is a host hotkey shows and binds the key map's key, as the hotkeys
      // panel does; the others their own key code.
      const int hotkey = m->assist_hotkeys[i];
      // The two kinds use separate capture states. A hotkey listens through the hotkey capture and
      // its own index, while other actions share capture_index with the inputs and are told apart
      // by capture_assist.
      bool listening;
      const char *text;
      if (hotkey >= 0) {
        listening = m->hotkey_capture_active && m->hotkey_capture_index == hotkey;
        text = m->hotkey_label[hotkey][0] ? m->hotkey_label[hotkey] : kUnbound;
      } else {
        listening = m->capture_active && m->capture_assist && !m->capture_from_pad && m->capture_index == i;
        const int key = m->settings.assist_key_binds[i];
        const char *name = key > 0 ? SDL_GetScancodeName((SDL_Scancode)key) : "";
        text = name && *name ? name : kUnbound;
      }
      ImGui::PushID("key");
      if (capture_button(listening ? T(striped ? "[ key... ]" : "[ press a key... ]") : text, listening, -1)) {
        if (hotkey >= 0)
          launcher_model_begin_hk_capture(m, hotkey);
        else
          launcher_model_begin_assist_capture(m, i, 0);
      }
      ImGui::PopID();
      if (pad_column) {
        ImGui::TableSetColumnIndex(2);
        // The same test as for the key but with capture_from_pad set, so only one of the row's two
        // buttons lights up.
        const bool pad_listening =
            m->capture_active && m->capture_assist && m->capture_from_pad && m->capture_index == i;
        char label[96], shown[112];
        const int code = m->settings.assist_pad_binds[i];
        settings_pad_label(code, label, sizeof label);
        // Codes 1 to 999 are a single button or axis, which on the PlayStation works with Select
        // held, so the label says so: code 1 reads "select + a". Chords from 1000 up are shown as
        // they are. The 112 bytes hold the longest label of 95 plus the prefix.
        std::snprintf(shown, sizeof shown, psx && code >= 1 && code <= 999 ? "select + %s" : "%s", label);
        ImGui::PushID("pad");
        if (capture_button(pad_listening ? T(striped ? "[ button... ]" : "[ press a button... ]") : shown,
                           pad_listening, -1))
          launcher_model_begin_assist_capture(m, i, 1);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (psx && pad_column) {
    bool single = false;
    // Looks for the same 1 to 999 range as the labels above, so the hint appears only if some row
    // carries the Select prefix.
    for (int i = 0; i < n; i++)
      single |= m->settings.assist_pad_binds[i] >= 1 && m->settings.assist_pad_binds[i] <= 999;
    if (single)
      ImGui::TextColored(th->text_muted, "%s",
                         T("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                           "without Select."));
  } else if (psx) {
    // The column is missing for one of two reasons: with the gamepad source chosen, the pad is not
    // connected; otherwise the source itself is not a gamepad.
    ImGui::TextColored(
        th->text_muted, "%s",
        T(m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                     : "Controller shortcuts hidden: set Player 1's input source to a "
                                       "gamepad."));
  }
  // A hotkey capture may have been started for a hotkey that is not in this table, so it counts
  // only if its index belongs to one of the assist actions.
  if ((m->capture_active && m->capture_assist) || (m->hotkey_capture_active && hotkey_of_assist(m)))
    ImGui::TextColored(th->warn, "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
}


// Gives SDL's name of a button, with five of them changed to PlayStation-style names, such as
// "back" to "select". A number SDL does not know gives "button", so the result is not null or
// empty.
const char *settings_pad_button_label(int button) {
  const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
  if (!n || !*n) return "button";
  static const char *const kRenames[][2] = {
      {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto &r : kRenames)
    if (!std::strcmp(n, r[0])) return r[1];
  return n;
}

// Turns a stored binding code into text. Codes 1 to 99 are one button, 100 to 999 an axis
// direction, 1000 and up a chord; all others read as unbound. Returns the length of the composed
// text, which can exceed what fitted in out; out may be null if only the length is wanted.
int settings_pad_label(int code, char *out, size_t out_size) {
  char text[96] = {};
  if (code >= 1 && code <= 99) {
    // Button codes are shifted by one so that 0 can mean unbound: code 5 is SDL button 4, "back",
    // shown as "select".
    lm_copy(text, settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Each axis takes two codes from 100 on, the even one for the negative and the odd one for the
    // positive direction. Code 105 is axis (105 - 100) / 2 = 2 with a plus, "rightx+".
    const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)((code - 100) / 2));
    std::snprintf(text, sizeof text, "%s%c", n && *n ? n : "axis", code % 2 ? '+' : '-');
  } else if (code >= 1000) {
    // The rest after 1000 is a bit mask of buttons: 1003 leaves 3, bits 0 and 1, and reads "a +
    // b". Code 1000 itself has no bit set, leaves the text empty and ends up as unbound.
    const uint32_t mask = (uint32_t)(code - 1000);
    for (int b = 0; b < 32; b++) {
      if (!(mask >> b & 1)) continue;
      const size_t used = std::strlen(text);
      // Appends behind the text so far. snprintf keeps the terminator inside the buffer, so a long
      // chord is cut short and the remaining size stays at least 1.
      std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "", settings_pad_button_label(b));
    }
  }
  if (!text[0]) lm_copy(text, kUnbound);
  if (out && out_size) lm_copy(out, out_size, text);
  return (int)std::strlen(text);
}

void draw_controller_config_view(LauncherModel *m, const LauncherTheme *th) {
  if (!m) return;
  // The per-player arrays are indexed with p throughout, so an out-of-range choice is brought into
  // 0 to 7 first: -1 shows player 0.
  const int p = std::clamp(m->config_player, 0, 7);
  const bool psx = profile_is(m, "psx");
  // A PlayStation pad that is selected but has no name yet gets its names loaded before the cards
  // are drawn, because the rename dialog starts from pad_name.
  if (psx && m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0] && !m->pad_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);
  // The labels follow the store and the pad the player holds, which the loop may change.
  reload_player_display(m, p + 1);
  source_card(m, th, p);
  pak_card(m, th, p);
  mouse_card(m, th, p);
  motion_card(m, th, p);
  camera_card(m, th, p);
  // This return also leaves out the light gun and assist cards that follow, not just the bindings.
  if (m->bindings_hidden || !m->profile) return;
  spacer(th);
  card_begin("cfg_binds");
  if (!psx)
    generic_table(m, th, p);
  else if (m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0])
    gamepad_table(m, th, p);
  else
    keyboard_table(m, th, p);
  card_end();
  zapper_card(m, th);
  // Checked here because the table itself indexes assist_labels without testing the array for
  // null.
  if (m->assist_count <= 0 || !m->assist_labels) return;
  spacer(th);
  card_begin("cfg_assist_binds");
  ImGui::TextColored(th->highlight, "%s", T(m->assist_global ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "%s",
                     T(m->assist_global ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  settings_assist_binds_table(m, th, "controller_assist_binds", true);
  card_end();
}
