// The controller configuration view of the PlayStation profile: bordered cards for the
// player's input source (with the gamepad's rename and delete), its deadzone, the bindings
// table (keyboard: a primary and an alternate key per input; gamepad: one control per
// input, both in map-all order) and the host shortcuts. The view only starts captures and
// shows their state; the frame loop turns the next input into the binding.
#include "launcher/ui/settings_controller_view.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_console_bind_model.h"
#include "launcher/launcher_controller_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_psx_bind_model.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_input.h"

#define T(text) launcher_i18n_text(text)

namespace {

bool s_rename_open;
char s_rename_buf[64];
double s_profile_saved_until, s_kb_profile_saved_until;

const char *kUnbound = "(unbound)";

// A bordered card as tall as its content (child windows of this ImGui version cannot size
// themselves): the content is one group, the border drawn round it afterwards.
void card_begin(const char *id) {
  ImGui::PushID(id);
  const LauncherTheme *th = launcher_theme_default();
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + th->space_lg, ImGui::GetCursorPosY() + th->space_lg));
  ImGui::BeginGroup();
}

// The right edge of a card's content, for the buttons that sit against it.
float card_right() { return ImGui::GetWindowContentRegionMax().x - launcher_theme_default()->space_lg; }

void card_end() {
  ImGui::EndGroup();
  const LauncherTheme *th = launcher_theme_default();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 lo(ImGui::GetItemRectMin().x - th->space_lg, ImGui::GetItemRectMin().y - th->space_lg);
  const ImVec2 hi(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x,
                  ImGui::GetItemRectMax().y + th->space_lg);
  dl->AddRect(lo, hi, ImGui::GetColorU32(th->border), th->radius_lg);
  ImGui::SetCursorScreenPos(ImVec2(lo.x, hi.y));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

const char *button_label(const LauncherModel *m, int input) {
  const LauncherSystemProfile *pr = m->profile;
  for (int k = 0; pr && k < pr->pad_button_count; k++)
    if (pr->pad_buttons[k].index == input) return pr->pad_buttons[k].label;
  return "?";
}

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
  if (listening) ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_default()->accent);
  const bool clicked = launcher_button(label, ImVec2(width, 0));
  if (listening) ImGui::PopStyleColor();
  return clicked;
}

void source_card(LauncherModel *m, const LauncherTheme *th, int p) {
  card_begin("cfg_src");
  ImGui::TextColored(th->highlight, "%s %d", T("CONTROLLER - PLAYER"), p + 1);
  ImGui::Spacing();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", T("Input source"));
  ImGui::SameLine(0, th->space_md);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
    const int s = m->settings.source[p];
    if (ImGui::Selectable(T("None"), s == 0)) launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    if (ImGui::Selectable(T("Keyboard"), s == 1)) launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    int pad_count = 0;
    const LauncherGamepadInfo *pads = launcher_pads(&pad_count);
    for (int i = 0; i < pad_count; i++) {
      ImGui::PushID(i);
      const bool chosen = s == 2 && !std::strcmp(m->settings.gamepad_guid[p], pads[i].guid) &&
                          m->pad_instance_id[p] == pads[i].instance_id;
      if (ImGui::Selectable(pads[i].name, chosen)) {
        launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
        launcher_binds_apply_psx_pad_profile(m, p);
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  const bool pad = m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0];
  ImGui::SameLine(0, th->space_md);
  if (!pad) ImGui::BeginDisabled();
  if (launcher_button(T("Rename Gamepad"))) {
    lm_copy(s_rename_buf, m->pad_name[p]);
    s_rename_open = true;
  }
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), card_right() - 130));
  if (launcher_button(T("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
  if (!pad) ImGui::EndDisabled();
  if (s_rename_open && !ImGui::IsPopupOpen("Rename Gamepad")) {
    ImGui::OpenPopup("Rename Gamepad");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  }
  if (ImGui::BeginPopupModal("Rename Gamepad", &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(T("Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320);
    const bool enter =
        ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (launcher_button(T("Cancel"), ImVec2(120, 0))) {
      s_rename_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool empty = !s_rename_buf[0];
    if (empty) ImGui::BeginDisabled();
    const bool ok = launcher_button(T("OK"), ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    if ((ok || enter) && !empty) {
      launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
      s_rename_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", T("Deadzone"));
  ImGui::SameLine(0, th->space_md);
  ImGui::SetNextItemWidth(240);
  int dz = m->settings.deadzone[p];
  if (ImGui::SliderInt("##dz", &dz, 0, dz < 51 ? 50 : 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
  card_end();
}

// The label column: wide enough for every input's name, so the buttons line up.
float label_column(const LauncherModel *m) {
  float widest = 0;
  for (int k = 0; m->profile && k < m->profile->pad_button_count; k++)
    widest = std::max(widest, ImGui::CalcTextSize(m->profile->pad_buttons[k].label).x);
  return std::max(90.0f, widest + 20.0f);
}

void cell_label(const LauncherTheme *th, const char *label, float g) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th->text_muted, "%s", label);
  ImGui::SameLine(0, std::max(6.0f, g - ImGui::CalcTextSize(label).x));
}

void gamepad_table(LauncherModel *m, const LauncherTheme *th, int p) {
  ImGui::TextColored(th->highlight, T("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  ImGui::Spacing();
  const float g = label_column(m);
  const bool listening_pad = m->capture_active && m->capture_from_pad && !m->capture_assist;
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
        const int input = kPsxGamepadBindOrder[row + 8 * col];
        ImGui::PushID(input);
        cell_label(th, button_label(m, input), g);
        const bool listening = listening_pad && m->capture_index == input;
        const char *text = listening ? (m->map_all_from_pad ? "[ release button... ]" : "[ press a button... ]")
                           : m->pad_label[input][0] ? m->pad_label[input]
                                                    : kUnbound;
        if (capture_button(T(text), listening, 140)) {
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
          const bool dash = !listening && slot == 1 && !bound;
          if (twice) ImGui::PushStyleColor(ImGuiCol_Text, th->warn);
          if (dash) ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
          if (capture_button(listening ? T("[ press... ]") : dash ? "-" : text, listening, slot_w)) {
            m->map_all_active = 0;
            launcher_model_begin_capture_slot(m, input, slot);
          }
          if (twice || dash) ImGui::PopStyleColor();
          if (bound && !m->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
            launcher_binds_set_button_slot(m, p + 1, input, slot, 0);
          if (!listening && ImGui::IsItemHovered()) {
            const char *which = slot ? "Alternate" : "Primary";
            if (twice) {
              char also[160] = {};
              for (int i = 0; i < 24; i++) {
                if (i == input || (std::strcmp(m->key_label[i][0], text) && std::strcmp(m->key_label[i][1], text)))
                  continue;
                const std::string next = std::string(also[0] ? ", " : "") + button_label(m, i);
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

void assist_card(LauncherModel *m, const LauncherTheme *th) {
  if (m->assist_count <= 0 || !m->assist_labels) return;
  card_begin("cfg_assist_binds");
  ImGui::TextColored(th->highlight, "%s", T(m->assist_global ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(th->text_muted, "%s",
                     T(m->assist_global ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  const bool pad_column = m->settings.source[0] == 2 && pad_here(m, 0);
  const int n = std::min(m->assist_count, 8);
  if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp,
                        ImVec2(card_right() - ImGui::GetCursorPosX(), 0))) {
    ImGui::TableSetupColumn(T("Action"), 0, 1.1f);
    ImGui::TableSetupColumn(T("Keyboard"), 0, 1.0f);
    if (pad_column) ImGui::TableSetupColumn(T("Controller"), 0, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < n; i++) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(m->assist_labels[i] ? m->assist_labels[i] : "");
      ImGui::TableSetColumnIndex(1);
      const bool key_listening =
          m->capture_active && m->capture_assist && !m->capture_from_pad && m->capture_index == i;
      const int key = m->settings.assist_key_binds[i];
      const char *key_name = key > 0 ? SDL_GetScancodeName((SDL_Scancode)key) : "";
      ImGui::PushID("key");
      if (capture_button(key_listening           ? T("[ key... ]")
                         : key_name && *key_name ? key_name
                                                 : kUnbound,
                         key_listening, -1))
        launcher_model_begin_assist_capture(m, i, 0);
      ImGui::PopID();
      if (pad_column) {
        ImGui::TableSetColumnIndex(2);
        const bool pad_listening =
            m->capture_active && m->capture_assist && m->capture_from_pad && m->capture_index == i;
        char label[96], shown[112];
        const int code = m->settings.assist_pad_binds[i];
        settings_pad_label(code, label, sizeof label);
        std::snprintf(shown, sizeof shown, code >= 1 && code <= 999 ? "select + %s" : "%s", label);
        ImGui::PushID("pad");
        if (capture_button(pad_listening ? T("[ button... ]") : shown, pad_listening, -1))
          launcher_model_begin_assist_capture(m, i, 1);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (pad_column) {
    bool single = false;
    for (int i = 0; i < n; i++)
      single |= m->settings.assist_pad_binds[i] >= 1 && m->settings.assist_pad_binds[i] <= 999;
    if (single)
      ImGui::TextColored(th->text_muted, "%s",
                         T("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                           "without Select."));
  } else {
    ImGui::TextColored(
        th->text_muted, "%s",
        T(m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                     : "Controller shortcuts hidden: set Player 1's input source to a "
                                       "gamepad."));
  }
  if (m->capture_active && m->capture_assist)
    ImGui::TextColored(th->warn, "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  card_end();
}

}  // namespace

const char *settings_pad_button_label(int button) {
  const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
  if (!n || !*n) return "button";
  static const char *const kRenames[][2] = {
      {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto &r : kRenames)
    if (!std::strcmp(n, r[0])) return r[1];
  return n;
}

int settings_pad_label(int code, char *out, size_t out_size) {
  char text[96] = {};
  if (code >= 1 && code <= 99) {
    lm_copy(text, settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)((code - 100) / 2));
    std::snprintf(text, sizeof text, "%s%c", n && *n ? n : "axis", code % 2 ? '+' : '-');
  } else if (code >= 1000) {
    const uint32_t mask = (uint32_t)(code - 1000);
    for (int b = 0; b < 32; b++) {
      if (!(mask >> b & 1)) continue;
      const size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "", settings_pad_button_label(b));
    }
  }
  if (!text[0]) lm_copy(text, kUnbound);
  if (out && out_size) lm_copy(out, out_size, text);
  return (int)std::strlen(text);
}

void draw_controller_config_view(LauncherModel *m, const LauncherTheme *th) {
  if (!m) return;
  const int p = std::clamp(m->config_player, 0, 7);
  if (m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0] && !m->pad_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);
  // The labels follow the store and the pad the player holds, which the loop may change.
  reload_player_display(m, p + 1);
  source_card(m, th, p);
  if (m->bindings_hidden || !m->profile || std::strcmp(m->profile->id, "psx")) return;
  ImGui::Dummy(ImVec2(0, th->space_md));
  card_begin("cfg_binds");
  if (m->settings.source[p] == 2 && m->settings.gamepad_guid[p][0])
    gamepad_table(m, th, p);
  else
    keyboard_table(m, th, p);
  card_end();
  ImGui::Dummy(ImVec2(0, th->space_md));
  assist_card(m, th);
}
