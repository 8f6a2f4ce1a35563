// The main frame over the launcher model: header, the current view's body from the panel
// registry, footer with Play, and the built-in picker's modal. Changes go to the model
// only through its operations; the frame keeps no state of its own between frames.
#include "launcher/ui/launcher_frame.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_controller_sources.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/ui/settings_controller_view.h"
#include "launcher/launcher_text.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_mods_view.h"
#include "launcher/ui/launcher_online.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_wizard.h"

bool g_focus_shortcut = false;

static ImVec4 rgb(int hex, float a = 1.0f) {
  return ImVec4(((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, a);
}

const LauncherTheme *launcher_theme_default() {
  static const LauncherTheme kTheme = {rgb(0x10151C), rgb(0x18202B), rgb(0x243041), rgb(0x2F3E54), rgb(0x3A4A60),
                                       rgb(0xE0457B), rgb(0xE8ECF2), rgb(0x8A96A8), rgb(0x5CC8FF), rgb(0xFFD24A),
                                       rgb(0xF0A83C), 4.0f,           8.0f,           14.0f,          3.0f,
                                       8.0f,           16.0f,          rgb(0x4CC38A)};
  return &kTheme;
}

const char *launcher_i18n_language() { return "en"; }
const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
#define T(text) launcher_i18n_text(text)

std::string asset(const char *relative) {
  std::string rel = relative ? relative : "";
  std::replace(rel.begin(), rel.end(), '\\', '/');
  const bool absolute = (!rel.empty() && rel[0] == '/') ||
                        (rel.size() >= 3 && std::isalpha((unsigned char)rel[0]) && rel[1] == ':' && rel[2] == '/');
  if (!rel.empty() && absolute) return rel;
  char *base = SDL_GetBasePath();
  std::string dir = base ? base : "";
  SDL_free(base);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (!dir.empty() && !rel.empty() && dir.back() != '/') dir += '/';
  return dir + rel;
}

// ---- panels -------------------------------------------------------------------------

static void heading(const LauncherTheme *th, const char *text) {
  ImGui::TextColored(th->highlight, "%s", T(text));
  ImGui::Spacing();
}

static void panel_controller_draw(LauncherModel *m, const LauncherTheme *th) {
  heading(th, "CONTROLLERS");
  static const char *kSource[] = {"None", "Keyboard", "Gamepad"};
  for (int p = 0; p < std::clamp(m->max_players, 1, 2); p++) {
    const int s = m->settings.source[p];
    ImGui::Text("%s %d: %s", T("Player"), p + 1, T(s >= 0 && s <= 2 ? kSource[s] : "None"));
    ImGui::SameLine();
    ImGui::PushID(p);
    if (ImGui::SmallButton(T("Configure"))) launcher_model_open_config(m, p);
    ImGui::PopID();
  }
}

static void panel_save_draw(LauncherModel *m, const LauncherTheme *th) {
  if (!m->profile || m->profile->save_kind != 2) {
    eyebrow_tracked("SAVE");
    draw_save_row(m, *th);
    return;
  }
  eyebrow_tracked("MEMORY CARDS");
  const float w = (ImGui::GetContentRegionAvail().x - th->space_md) / 2.0f;
  for (int slot = 0; slot < 2; slot++) {
    if (slot) ImGui::SameLine(0, th->space_md);
    char id[16];
    std::snprintf(id, sizeof id, "slot%d", slot);
    launcher_settings_card_begin(id, w);
    launcher_draw_memcard_slot_card(m, *th, slot, false);
    launcher_settings_card_end();
  }
}

static const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"save", 0, 2, nullptr, panel_save_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel *launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanel *p = kPanelRegistry; p->id; p++)
    if (!std::strcmp(p->id, id)) return p;
  return nullptr;
}

bool launcher_panel_available(const LauncherPanel *p, const LauncherModel *m) {
  return p && (!p->available || p->available(m));
}

// The panel `id` when the profile's list names it and it is available.
static const LauncherPanel *listed(const char *const *list, const char *id, const LauncherModel *m) {
  for (int i = 0; list && list[i]; i++)
    if (!std::strcmp(list[i], id)) {
      const LauncherPanel *p = launcher_panel_find(id);
      return launcher_panel_available(p, m) ? p : nullptr;
    }
  return nullptr;
}

static void card(const char *child, const LauncherPanel *p, LauncherModel *m, const LauncherTheme *th, float w,
                 float h = 0) {
  if (!p) return;
  ImGui::BeginChild(child, ImVec2(w, h), true, h > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
  p->draw(m, th);
  ImGui::EndChild();
}

// ---- views --------------------------------------------------------------------------

static void draw_dashboard(LauncherModel *m, const LauncherTheme *th, float width) {
  const char *const *list = m->profile ? m->profile->dashboard_panels : nullptr;
  const LauncherPanel *game = listed(list, "game", m), *ctrl = listed(list, "controller", m),
                      *save = listed(list, "save", m);
  const float avail_h = ImGui::GetContentRegionAvail().y;
  if (width < 820.0f) {
    for (const LauncherPanel *p : {game, ctrl, save})
      if (p) {
        p->draw(m, th);
        ImGui::Spacing();
      }
    return;
  }
  card("dash_l", game, m, th, 400.0f, avail_h);
  ImGui::SameLine(0, th->space_md);
  ImGui::BeginChild("dash_r", ImVec2(0, avail_h), false);
  card("dash_ctrl", ctrl, m, th, 0, avail_h * 0.45f);
  ImGui::Dummy(ImVec2(0, th->space_md));
  card("dash_save", save, m, th, 0, 0);
  ImGui::EndChild();
}

static void draw_settings(LauncherModel *m, const LauncherTheme *th) {
  const char *const *list = m->profile ? m->profile->settings_panels : nullptr;
  if (m->settings_file_supported) {
    ImGui::TextDisabled("%s", T("Changes are saved when you press Play or close the launcher."));
    ImGui::Spacing();
  }
  const float half = (ImGui::GetContentRegionAvail().x - th->space_md) / 2.0f;
  const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * th->space_md;
  g_settings_two_col = half >= need;
  const float col = g_settings_two_col ? half : ImGui::GetContentRegionAvail().x;
  g_display_ctrl_w = std::clamp(col * 0.42f, 150.0f, 220.0f);
  // Video on the left, the other panels in the profile's order on the right (one column:
  // all in a row).
  // The columns show the window's background; their cards have their own.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("set_l", ImVec2(col, 0), false);
  ImGui::PopStyleColor();
  if (const LauncherPanel *p = listed(list, "video", m)) p->draw(m, th);
  if (g_settings_two_col) {
    ImGui::EndChild();
    ImGui::SameLine(0, th->space_md);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("set_r", ImVec2(col, 0), false);
    ImGui::PopStyleColor();
  }
  for (int i = 0; list && list[i]; i++) {
    const LauncherPanel *p = listed(list, list[i], m);
    if (!p || !std::strcmp(p->id, "video")) continue;
    if (i) ImGui::Dummy(ImVec2(0, th->space_sm));
    p->draw(m, th);
  }
  ImGui::EndChild();
}

static void draw_credits(LauncherModel *m, const LauncherTheme *th) {
  ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
  heading(th, "CREDITS");
  ImGui::PushStyleColor(ImGuiCol_Text, th->text);
  ImGui::TextWrapped("%s", m->credits_text && *m->credits_text ? m->credits_text
                                                               : T("Credits have not been supplied for this title."));
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

static void draw_assist_tools(LauncherModel *m, const LauncherTheme *th) {
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true);
  heading(th, "ASSIST TOOLS / CHEATS");
  bool on = m->settings.assist_tools_enabled != 0;
  if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools_enabled = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
  ImGui::TextWrapped("%s", m->assist_note && *m->assist_note
                               ? m->assist_note
                               : T("This optional host mode enables game-specific convenience features. The game "
                                   "window should disclose when it is active."));
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

// ---- header and footer --------------------------------------------------------------

static void draw_header(LauncherModel *m, const LauncherTheme *th) {
  const float top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  ImGui::SetWindowFontScale(1.0f);
  if (m->system_name && *m->system_name) ImGui::TextColored(th->text_muted, "%s", m->system_name);
  ImGui::EndGroup();
  const ImVec2 b(110, 34);
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (m->view == 0) {
    const char *labels[4];
    int views[4], n = 0;
    if (m->mod_provider || m->rom_patch_offered) labels[n] = "Mods", views[n++] = 4;
    labels[n] = "Settings", views[n++] = 1;
    if (m->assist_global) labels[n] = "Assist Tools", views[n++] = 5;
    if (m->credits_text && *m->credits_text) labels[n] = "Credits", views[n++] = 6;
    ImGui::SetCursorPos(ImVec2(right - n * b.x - (n - 1) * 6.0f, top + 6));
    for (int i = 0; i < n; i++) {
      if (i) ImGui::SameLine(0, 6);
      if (launcher_button(T(labels[i]), b)) launcher_model_set_view(m, views[i]);
    }
  } else if (m->view == 7) {
    char text[96];
    ImGui::SetCursorPos(ImVec2(right - 2 * b.x, top + 6 + (b.y - ImGui::GetTextLineHeight()) / 2));
    ImGui::TextColored(th->text_muted, "%s", T(launcher_lobby_header_text(m, text, sizeof text)));
  } else {
    if ((m->view == 8 || m->view == 3) && np_table(m)) launcher_np_player_name_button(m, ImVec2(right - b.x - 176, top + 6));
    ImGui::SetCursorPos(ImVec2(right - b.x, top + 6));
    if (launcher_button(T("< Back"), b)) launcher_model_set_view(m, m->view == 9 || m->view == 3 ? 8 : 0);
  }
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + 46));
  ImGui::Dummy(ImVec2(0, 8));
  // The decoration line: highlight fading out to the right, with a soft glow on its left half.
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec4 h = th->highlight;
  const float glow[3][2] = {{1 / 60.0f, 6}, {1 / 30.0f, 4}, {1 / 20.0f, 2}};
  for (const auto &g : glow)
    dl->AddRectFilled(ImVec2(p.x - g[1], p.y - g[1]), ImVec2(p.x + w / 2 + g[1], p.y + 2 + g[1]),
                      ImGui::GetColorU32(ImVec4(h.x, h.y, h.z, g[0])), g[1]);
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), ImGui::GetColorU32(ImVec4(h.x, h.y, h.z, 0.9f)),
                              ImGui::GetColorU32(ImVec4(h.x, h.y, h.z, 0.15f)),
                              ImGui::GetColorU32(ImVec4(h.x, h.y, h.z, 0.15f)),
                              ImGui::GetColorU32(ImVec4(h.x, h.y, h.z, 0.9f)));
  ImGui::Dummy(ImVec2(0, 2 + 12));
}

// The Play button's tooltip while it is disabled.
static void play_tooltip(const LauncherModel *m) {
  const char *noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  char text[160];
  if (!m->media_loaded || !std::strcmp(m->size_text, "--"))
    std::snprintf(text, sizeof text, T("Select a valid %s first"), noun);
  else
    std::snprintf(text, sizeof text, T("Select a verified %s first"), noun);
  ImGui::SetTooltip("%s", text);
}

static void draw_footer(LauncherModel *m, const LauncherTheme *th) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec4 a = th->border, b = th->highlight;
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), ImGui::GetColorU32(ImVec4(a.x, a.y, a.z, 0.2f)),
                              ImGui::GetColorU32(ImVec4(b.x, b.y, b.z, 0.7f)),
                              ImGui::GetColorU32(ImVec4(b.x, b.y, b.z, 0.7f)),
                              ImGui::GetColorU32(ImVec4(a.x, a.y, a.z, 0.2f)));
  const float row = ImGui::GetCursorPosY() + 1.5f;
  if (m->view == 3) return launcher_draw_online_footer(m, th, row);
  if (m->view == 7) return launcher_draw_lobby_footer(m, th, row);
  const bool focus_play = g_focus_shortcut && !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
                          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  const float x = ImGui::GetWindowContentRegionMax().x - 210.0f;
  if (m->in_game) {
    ImGui::SetCursorPos(ImVec2(x - 182.0f, row + 22.25f));
    if (launcher_button(T("QUIT GAME"), ImVec2(170, 46))) m->action = 2;
  } else if (m->netplay_enabled && m->view <= 2) {
    ImGui::SetCursorPos(ImVec2(x - 182.0f, row + 22.25f));
    if (launcher_button(T("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
  }
  if (m->view == 8) return;
  ImGui::SetCursorPos(ImVec2(x, row + 22.25f));
  const bool enabled = launcher_model_can_launch(m);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (neon_cta("##play", T(m->in_game ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true)) {
    m->status_line[0] = 0;
    // A BIOS or patch that fails says why and stays.
    if (mod_commit_launch(m) && launcher_model_prepare_rom_patch(m)) m->action = 1;
  }
  ImGui::SetItemDefaultFocus();
  // The focus shortcut lands on the row's first button: Play (or QUIT GAME before it).
  if (focus_play) {
    // The main window takes the keyboard back too: a window drawn over it (the setup's)
    // may have held it and be gone.
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
  }
  if (!enabled && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + 210, at.y + 46))) {
    play_tooltip(m);
    if (ImGui::IsMouseClicked(0) && m->setup_host_present) m->setup_active = 1;
  }
}

// An online room holds the lobby view while the table says the user is in one.
static void lobby_hold(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  const bool active = np->in_lobby ? np->in_lobby(np->user) != 0 : m->lobby.joined_over_lan;
  if (active && m->view != 7) {
    launcher_model_set_view(m, 7);
  } else if (!active && m->view == 7) {
    m->lobby.joined_over_lan = false;
    m->lobby.joined_address[0] = 0;
    launcher_model_set_view(m, 3);
  }
}


// "Optimize FMV Playback?": what the profile-guided rebuild does before it starts.
static void draw_pgo_prompt(LauncherModel *m, const LauncherTheme *th) {
  const char *id = "Optimize FMV Playback?";
  if (m->pgo_prompt && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!m->pgo_prompt) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window "
                         "open \xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. "
                         "Existing generated C is reused; the setup wizard is not run.");
  ImGui::TextColored(th->warn, "%s", "Expect several minutes. Keep this launcher open until training finishes, then the "
                                     "optimized binary relaunches.");
  ImGui::TextColored(th->text_muted, "%s", "Each peer may run this independently for rollback netplay. Digests must "
                                           "still match.");
  ImGui::PopTextWrapPos();
  if (launcher_button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
  ImGui::SameLine();
  if (launcher_button("Cancel")) launcher_model_pgo_confirm_cancel(m);
  ImGui::EndPopup();
}
void draw_ui(LauncherModel *m, const LauncherTheme *th, float width) {
  lobby_hold(m);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  // While the mod plan is prepared the frame shows only its progress.
  if (launcher_mod_frame(m, th)) {
    ImGui::End();
    return;
  }
  draw_header(m, th);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f)), false);
  ImGui::PopStyleColor();
  switch (m->view) {
    case 0: draw_dashboard(m, th, width); break;
    case 1: draw_settings(m, th); break;
    case 2: draw_controller_config_view(m, th); break;
    case 5: draw_assist_tools(m, th); break;
    case 6: draw_credits(m, th); break;
    case 3: draw_netplay(m, th); break;
    case 4: launcher_draw_mods_view(m, th); break;
    case 7: draw_lobby(m, th); break;
    case 8: draw_netplay_mode_page(m, th); break;
    case 9: launcher_draw_netplay_signin_page(m, th); break;
    default: break;  // the views this game never reaches draw nothing
  }
  ImGui::EndChild();
  draw_footer(m, th);
  if (g_picker.open && !g_picker.embedded) {
    if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoTitleBar)) {
      draw_builtin_rom_picker_contents(m, th, true);
      ImGui::EndPopup();
    }
  }
  draw_pgo_prompt(m, th);
  launcher_draw_online_modals(m, th);
  ImGui::End();
  draw_setup_wizard_modal(m, th);
}
