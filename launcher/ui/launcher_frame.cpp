// The main frame over the launcher model: the background, the header (brand mark, title,
// view buttons), the current view's body laid out from the panel registry (the dashboard's
// columns with the fitting of the pad art, the settings columns, assist tools, credits),
// the footer with Play and the view's secondary action, the model's modal prompts and the
// built-in picker's modal. Changes go to the model only through its operations; between
// frames the frame keeps only the layout hints the panels read.
#include "launcher/ui/launcher_frame.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_controller_sources.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/model/launcher_rom_patch.h"
#include "launcher/ui/settings_controller_view.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_mods_view.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/model/launcher_settings_ops.h"
#include "launcher/ui/launcher_online.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_prompts.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_art.h"
#include "launcher/ui/launcher_wizard.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_bios_status.h"

// Holds the last value given to the setter. Nothing in the frame clears it, so a press stays in
// force until the setter is called with false. draw_footer reads it to decide whether Play takes
// the keyboard focus.
static bool s_focus_shortcut;

void launcher_frame_set_focus_shortcut(bool pressed) { s_focus_shortcut = pressed; }
// Borrowed pointer, not a copy: the theme must outlive its use here. Null means the built-in
// theme, so launcher_theme_active never returns null.
static const LauncherTheme *s_active_theme;

// Splits a 0xRRGGBB number into channels from 0 to 1. For example 0xE0457B gives 224/255, 69/255
// and 123/255, about 0.88, 0.27 and 0.48. Alpha is a separate argument because the number has no
// room for it in this layout.
static ImVec4 rgb(int hex, float a = 1.0f) {
  return ImVec4(((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, a);
}

const LauncherTheme *launcher_theme_default() {
  // The values are matched to the theme's fields by position alone. A field added or moved in
  // LauncherTheme needs the same change here, or the values after it shift to the wrong fields.
  // Being a function static, the table is built on the first call and its address stays valid from
  // then on.
  static const LauncherTheme kTheme = {rgb(0x10151C), rgb(0x18202B), rgb(0x243041), rgb(0x2F3E54), rgb(0x3A4A60),
                                       rgb(0xE0457B), rgb(0xE8ECF2), rgb(0x8A96A8), rgb(0x5CC8FF), rgb(0xFFD24A),
                                       rgb(0xF0A83C), 4.0f,           8.0f,           14.0f,          3.0f,
                                       8.0f,           16.0f,          rgb(0x4CC38A), rgb(0xFFFFFF), rgb(0x651F37),
                                       rgb(0x1C2533), rgb(0x1A2230), rgb(0x000000, 0.25f), 0};
  return &kTheme;
}

void launcher_theme_set_active(const LauncherTheme *theme) { s_active_theme = theme; }
const LauncherTheme *launcher_theme_active() { return s_active_theme ? s_active_theme : launcher_theme_default(); }

const char *launcher_i18n_language() { return "en"; }
// Hands back the same pointer, with null turned into an empty string so that the result can go
// straight to a "%s". Some callers use the result as a format string (see play_tooltip), so a text
// returned in place of the original must keep the same conversions.
const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
#define T(text) launcher_i18n_text(text)

// Turns a path into one with forward slashes, joined to the program's base directory unless it is
// already absolute. With the base "C:\Games\" the argument "art\logo.png" gives
// "C:/Games/art/logo.png", while "D:\x.png" comes back as "D:/x.png". A null argument gives the
// base directory itself.
std::string asset(const char *relative) {
  std::string rel = relative ? relative : "";
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Relies on the backslashes having been replaced above: "C:\x" is recognised as "C:/x". A drive
  // without a slash, such as "C:x", counts as relative. The cast to unsigned char is needed
  // because isalpha is undefined for negative values.
  const bool absolute = (!rel.empty() && rel[0] == '/') ||
                        (rel.size() >= 3 && std::isalpha((unsigned char)rel[0]) && rel[1] == ':' && rel[2] == '/');
  if (!rel.empty() && absolute) return rel;
  char *base = SDL_GetBasePath();
  std::string dir = base ? base : "";
  // SDL hands over ownership of the base path, so it is released as soon as it has been copied.
  // When SDL gives no path, dir stays empty and the relative path is returned without a directory.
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

// A null availability test means the panel is available whenever the profile lists it. The row
// order does not decide the order on screen: the dashboard fixes its own and the settings side
// column follows the profile's list. The row with the null id ends the walk in launcher_panel_find
// and must stay last.
static const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The array carries no count, so a caller walks it until it meets the entry whose id is null.
const LauncherPanel *launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanel *p = kPanelRegistry; p->id; p++)
    if (!std::strcmp(p->id, id)) return p;
  return nullptr;
}

bool launcher_panel_available(const LauncherPanel *p, const LauncherModel *m) {
  // Accepts a null panel, which lets listed() pass on the result of a failed lookup without
  // testing it first.
  return p && (!p->available || p->available(m));
}

// The panel `id` when the profile's list names it and it is available.
static const LauncherPanel *listed(const char *const *list, const char *id, const LauncherModel *m) {
  // A null list, as when the model has no profile, gives null for every id, so the view draws no
  // panels. The search stops at the first match: if that panel is unavailable, a second entry of
  // the same name is not tried.
  for (int i = 0; list && list[i]; i++)
    if (!std::strcmp(list[i], id)) {
      const LauncherPanel *p = launcher_panel_find(id);
      return launcher_panel_available(p, m) ? p : nullptr;
    }
  return nullptr;
}

// ---- background ------------------------------------------------------------------------

static ImU32 alpha_of(const ImVec4 &c, float scale) { return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * scale)); }

// The launcher's background over the whole viewport: a vertical gradient, a glow band at
// the top and, with the theme's scanlines, a line every 3 pixels.
static void draw_crt_background(ImVec2 pos, ImVec2 size) {
  const LauncherTheme *th = launcher_theme_active();
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  // The gradient has its turning point 42% of the way down: the first rectangle runs from bg to
  // bg_alt, the second from bg_alt back to bg. Both use the same mid value, so they meet without a
  // seam.
  const float mid = pos.y + size.y * 0.42f, right = pos.x + size.x, bottom = pos.y + size.y;
  const ImU32 bg = ImGui::GetColorU32(th->bg), alt = ImGui::GetColorU32(th->bg_alt);
  dl->AddRectFilledMultiColor(pos, ImVec2(right, mid), bg, bg, alt, alt);
  dl->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(right, bottom), alt, alt, bg, bg);
  const ImU32 glow = alpha_of(th->accent, 0.1f), none = alpha_of(th->accent, 0.0f);
  dl->AddRectFilledMultiColor(pos, ImVec2(right, pos.y + 90.0f), glow, glow, none, none);
  if (!th->scanlines) return;
  // The scanlines go into the foreground list, so they lie over the windows too, while the
  // gradient and the glow lie beneath them. A viewport 1080 high takes 360 lines per frame.
  ImDrawList *fg = ImGui::GetForegroundDrawList();
  for (float y = pos.y; y < bottom; y += 3.0f)
    fg->AddLine(ImVec2(pos.x, y), ImVec2(right, y), ImGui::GetColorU32(th->shadow), 1.0f);
}

// ---- views --------------------------------------------------------------------------

// A column child without a background of its own (its cards have theirs).
static void column_begin(const char *id, ImVec2 size, ImGuiWindowFlags flags = 0) {
  // ImGui paints a child's background inside BeginChild, so the transparent colour can be popped
  // right after it. Panels drawn in the column then see the theme's own child colour again. The
  // caller closes the column with EndChild.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, size, false, flags);
  ImGui::PopStyleColor();
}

static void game_card(LauncherModel *m, const LauncherTheme *th, const LauncherPanel *game) {
  if (!game) return;
  // Reads the hint that draw_dashboard sets just before calling. The zero size in the filling case
  // takes all the space left in the column; the other case lets the content decide the height.
  if (panel_dash_hints().game_fill_h) {
    ImGui::BeginChild("game", ImVec2(0, 0), true);
    game->draw(m, th);
    ImGui::EndChild();
  } else {
    launcher_settings_card_begin("game", 0);
    game->draw(m, th);
    launcher_settings_card_end();
  }
}

// The right column's panels, `space_md` apart; the height drawn.
static float right_column(LauncherModel *m, const LauncherTheme *th, const LauncherPanel *const *panels, int n) {
  const float top = ImGui::GetCursorPosY();
  bool first = true;
  for (int i = 0; i < n; i++) {
    // Entries are null for panels that are not listed or not available. Skipping them before the
    // gap is added keeps an absent panel from leaving an empty space.
    if (!panels[i]) continue;
    if (!first) ImGui::Dummy(ImVec2(0, th->space_md - ImGui::GetStyle().ItemSpacing.y));
    first = false;
    panels[i]->draw(m, th);
  }
  return ImGui::GetCursorPosY() - top;
}

// The pad art gives way when the right column is taller than the body: it shrinks by a
// quarter of the overflow each frame, hides below 18 units and comes back at 24.
static void fit_pad_art(float overflow) {
  // Overflow is the drawn height less the available height. An overflow of 40 adds 10 to the
  // shrink, and the next frame measures again, so the layout settles over several frames. Between
  // -2 and 2 nothing changes, which keeps rounding from moving the art back and forth.
  if (overflow > 2.0f) {
    panel_dash_hints().pad_art_shrink += overflow / 4.0f;
  } else if (overflow < -2.0f) {
    // While the art is shown, spare room lets it grow back by the same quarter steps. While it is
    // hidden, the shrink stays put until at least 34 units are free, then jumps to 68, the value
    // at which the art is exactly 24 units and may be shown again.
    if (panel_dash_hints().pad_art_shown)
      panel_dash_hints().pad_art_shrink += overflow / 4.0f;
    else if (overflow <= -34.0f)
      panel_dash_hints().pad_art_shrink = 68.0f;
  }
  panel_dash_hints().pad_art_shrink = std::clamp(panel_dash_hints().pad_art_shrink, 0.0f, 92.0f);
  // The first 14 units of shrink leave the art at its full 78. Beyond that it loses one unit for
  // each unit of shrink: 44 gives 48, and the upper limit of 92 gives 0.
  const float art = panel_dash_hints().pad_art_shrink > 14.0f ? 78.0f - (panel_dash_hints().pad_art_shrink - 14.0f) : 78.0f;
  // Two thresholds instead of one: shown art hides below 18, hidden art must reach 24 to return.
  // With a single limit, hiding the art would free the room that brings it back, and it would
  // flicker.
  panel_dash_hints().pad_art_shown = panel_dash_hints().pad_art_shown ? art >= 18.0f : art >= 24.0f;
}

static void draw_dashboard(LauncherModel *m, const LauncherTheme *th, float width) {
  const char *const *list = m->profile ? m->profile->dashboard_panels : nullptr;
  const LauncherPanel *game = listed(list, "game", m), *ctrl = listed(list, "controller", m),
                      *save = listed(list, "save", m), *tpak = listed(list, "tpak", m),
                      *identity = listed(list, "identity", m);
  const float avail_h = ImGui::GetContentRegionAvail().y;
  panel_dash_hints().game_visible_h = avail_h;
  // A narrow window stacks the cards in one column and lets the body scroll, so the game card must
  // not fill the height or it would push the others out of view. This path leaves the pad art's
  // shrink as it was.
  if (width < 820.0f) {
    panel_dash_hints().game_fill_h = false;
    game_card(m, th, game);
    const LauncherPanel *rest[] = {ctrl, tpak, identity, save};
    for (const LauncherPanel *p : rest)
      if (p) {
        ImGui::Spacing();
        p->draw(m, th);
      }
    return;
  }
  // Must be set before game_card, which reads it. Without a save panel the game card takes the
  // whole column height.
  panel_dash_hints().game_fill_h = !save;
  column_begin("dash_l", ImVec2(400, avail_h));
  game_card(m, th, game);
  ImGui::EndChild();
  // With a save panel but no controller panel, nothing is drawn to the right of the game card. The
  // code below also depends on this return: it calls ctrl->draw without testing for null.
  if (save && !ctrl) return;
  ImGui::SameLine(0, th->space_md);
  if (!save) {
    column_begin("dash_r", ImVec2(0, avail_h));
    const LauncherPanel *panels[] = {ctrl, tpak, identity};
    right_column(m, th, panels, 3);
    ImGui::EndChild();
    return;
  }
  // With one or two visible players, all cards are meant to fit without a scrollbar, and the pad
  // art is what gives way. From three players on, the controller panel gets a child of its own
  // height instead.
  if (launcher_model_visible_player_count(m) < 3) {
    column_begin("dash_r", ImVec2(0, avail_h), ImGuiWindowFlags_NoScrollbar);
    // Raised only while the column is being drawn, and dropped again before the fitting, so that
    // drawing elsewhere does not take itself for part of a fitted column.
    panel_dash_hints().pad_art_fit_ctx = true;
    const LauncherPanel *panels[] = {ctrl, tpak, identity, save};
    const float drawn = right_column(m, th, panels, 4);
    panel_dash_hints().pad_art_fit_ctx = false;
    // Runs after the column is drawn because it needs the measured height. The new shrink
    // therefore shows from the next frame on.
    fit_pad_art(drawn - avail_h);
    ImGui::EndChild();
    return;
  }
  column_begin("dash_r", ImVec2(0, std::max(80.0f, avail_h)), ImGuiWindowFlags_NoScrollbar);
  // Keeps 300 units and one gap back for the cards below it, but takes at least 100. With 700
  // available and a gap of 16 the controller child is 384 high.
  column_begin("dash_ctrl", ImVec2(0, std::max(100.0f, avail_h - 300.0f - th->space_md)));
  ctrl->draw(m, th);
  ImGui::EndChild();
  const LauncherPanel *middle[] = {tpak, identity};
  for (const LauncherPanel *p : middle)
    if (p) p->draw(m, th);
  ImGui::Dummy(ImVec2(0, th->space_md - ImGui::GetStyle().ItemSpacing.y));
  panel_dash_hints().save_fill_h = true;
  save->draw(m, th);
  ImGui::EndChild();
}

// The display card holds more than the basic rows, so it takes its own height.
static bool video_card_grows(const LauncherModel *m) {
  if (!m) return false;
  // Each flag stands for something that can lengthen the display card. An option missing from this
  // test would leave the card in draw_settings' fixed child, 240 high, when it is the only one
  // offered.
  return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
         m->antialiasing_offered || m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered ||
         m->fmv_filter_offered || m->frame_interpolation_offered || m->skip_fmv_offered ||
         m->perspective_texturing_offered || m->rewind_offered || (m->aspect_labels && m->aspect_count > 0) ||
         m->aspect_mask || m->scaling_filter_offered || m->affine_filter_offered || m->frame_blend_offered ||
         m->vsync_offered || m->run_ahead_offered || m->shader_offered || m->display_layout_count > 0 ||
         m->integer_scale_offered || m->hd_pack_offered;
}

// The widest label of a drop-down list as a control: text, frame padding and arrow.
static float widest_choice(int count, const char *(*label_at)(const LauncherModel *, int), const LauncherModel *m) {
  float w = 0;
  const ImGuiStyle &st = ImGui::GetStyle();
  for (int i = 0; i < count; i++) {
    const char *l = label_at(m, i);
    // ImGui's drop-down arrow is a square of the frame height, which is why that height is added
    // to a width. Null and empty labels are skipped, and a count of zero gives 0, which the
    // callers' lower limit of 150 then replaces.
    if (l && *l) w = std::max(w, ImGui::CalcTextSize(l).x + 2 * st.FramePadding.x + ImGui::GetFrameHeight());
  }
  return w;
}

static void draw_settings(LauncherModel *m, const LauncherTheme *th) {
  const char *const *list = m->profile ? m->profile->settings_panels : nullptr;
  if (m->settings_file_supported) {
    ImGui::TextDisabled("%s", T("Changes are saved when you press Play or close the launcher."));
    ImGui::Spacing();
  }
  float ctrl_w = 150.0f;
  if (launcher_model_renderer_offered(m))
    ctrl_w = std::max(ctrl_w, widest_choice(launcher_model_renderer_count(m), launcher_model_renderer_label_at, m));
  if (launcher_model_internal_resolution_offered(m))
    ctrl_w = std::max(ctrl_w, widest_choice(launcher_model_internal_resolution_count(m),
                                            launcher_model_internal_resolution_label_at, m));
  if (m->window_size_offered)
    ctrl_w = std::max(ctrl_w, widest_choice(launcher_model_window_size_count(m), launcher_model_window_size_label_at, m));
  // Set before any settings panel is drawn, as is g_settings_two_col, because both are globals
  // shared beyond this function. The width ends up between 150 and 260, however long a label is.
  g_display_ctrl_w = std::min(ctrl_w, 260.0f);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float half = (avail - th->space_md) / 2.0f;
  // One long row label stands in for a typical row when deciding whether two columns fit. If it
  // measures 200 with controls of 150 and a gap of 16, a column needs 398, so two columns appear
  // once 812 is available.
  const float need = ImGui::CalcTextSize("Affine background smoothing").x + g_display_ctrl_w + 3.0f * th->space_md;
  g_settings_two_col = half >= need;
  const bool two = g_settings_two_col;
  const float col = two ? half : avail;
  // Decides where the hotkeys card goes: on this profile it joins the side column in list order,
  // on others it is left for the end, below both columns.
  const bool psx = m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
  const LauncherPanel *video = listed(list, "video", m), *audio = listed(list, "audio", m),
                      *hotkeys = listed(list, "hotkeys", m);
  const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();
  // Left column: the display card (fixed height beside the audio card while it holds
  // only the basic rows).
  float left_bottom = top;
  if (video) {
    // The fixed height of 240 makes the display card line up with the audio card, which uses the
    // same figure. It applies only side by side; in one column each card takes its content's
    // height.
    if (two && !video_card_grows(m)) {
      column_begin("set_l", ImVec2(col, 240));
      video->draw(m, th);
      ImGui::EndChild();
    } else {
      launcher_settings_card_begin("set_l", col, false);
      video->draw(m, th);
      launcher_settings_card_end();
    }
    // Remembered because the cursor now goes back up to the top for the right column. The end of
    // the function needs it to continue below whichever column is taller.
    left_bottom = ImGui::GetCursorPosY();
  }
  // Right column (below in one column): audio, then the side panels in the list's order.
  if (two) ImGui::SetCursorPos(ImVec2(left + col + th->space_md, top));
  const float right_x = ImGui::GetCursorPosX();
  // After each item ImGui returns the cursor to the window's left edge, so the column's x has to
  // be set again before every card. In one column there is nothing to restore.
  auto at_right = [&] {
    if (two) ImGui::SetCursorPosX(right_x);
  };
  if (audio) {
    at_right();
    if (two && !m->spu_hq_offered && m->language_count <= 0 && m->audio_device_count <= 0) {
      column_begin("set_r", ImVec2(col, 240));
      audio->draw(m, th);
      ImGui::EndChild();
    } else {
      launcher_settings_card_begin("set_r", col, false);
      audio->draw(m, th);
      launcher_settings_card_end();
    }
  }
  bool hotkeys_drawn = false;
  for (int i = 0; list && list[i]; i++) {
    const char *id = list[i];
    if (!std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
    const bool is_hotkeys = !std::strcmp(id, "hotkeys");
    // Left out here, so hotkeys_drawn stays false and the card is drawn after the loop.
    if (is_hotkeys && !psx) continue;
    const LauncherPanel *p = listed(list, id, m);
    if (!p || (p->placement != 1 && !is_hotkeys)) continue;
    ImGui::Dummy(ImVec2(0, th->space_md - ImGui::GetStyle().ItemSpacing.y));
    at_right();
    if (two) {
      char child[48];
      // The panel's id makes each child's name distinct, since ImGui keeps a child's state by
      // name. The buffer holds 41 characters of the id after the prefix; longer ids are cut, and
      // two that agree that far would share a child.
      std::snprintf(child, sizeof child, "set_r_%s", id);
      launcher_settings_card_begin(child, col, false);
      p->draw(m, th);
      launcher_settings_card_end();
    } else {
      p->draw(m, th);
    }
    hotkeys_drawn |= is_hotkeys;
  }
  // Resumes at the left edge under the taller column. Without the maximum, a tall display card
  // would be overlapped by what follows.
  if (two) ImGui::SetCursorPos(ImVec2(left, std::max(ImGui::GetCursorPosY(), left_bottom)));
  if (hotkeys && !hotkeys_drawn) {
    ImGui::Dummy(ImVec2(0, th->space_md - ImGui::GetStyle().ItemSpacing.y));
    hotkeys->draw(m, th);
  }
}

static void draw_credits(LauncherModel *m, const LauncherTheme *th) {
  ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
  heading(th, "CREDITS");
  ImGui::PushStyleColor(ImGuiCol_Text, th->text);
  // The text is passed as an argument to "%s", so a percent sign in the credits is printed as it
  // stands.
  ImGui::TextWrapped("%s", m->credits_text && *m->credits_text ? m->credits_text
                                                               : T("Credits have not been supplied for this title."));
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

// The assist page: the switch, the note, the fast-forward speed and the shortcuts table.
static void draw_assist_tools(LauncherModel *m, const LauncherTheme *th) {
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true);
  eyebrow_tracked(T("ASSIST TOOLS / CHEATS"));
  // The setting is an int and ImGui's checkbox wants a bool, so a copy is edited and written back
  // only when it changes.
  bool on = m->settings.assist_tools_enabled != 0;
  if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools_enabled = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, th->text_muted);
  ImGui::TextWrapped("%s", m->assist_note && *m->assist_note
                               ? m->assist_note
                               : T("This optional host mode enables game-specific convenience features. The game "
                                   "window should disclose when it is active."));
  ImGui::PopStyleColor();
  // An empty or reversed range hides the slider altogether. AlwaysClamp matters for values typed
  // after Ctrl+click, which ImGui would otherwise accept outside the range.
  if (m->fast_forward_min < m->fast_forward_max) {
    ImGui::Spacing();
    ImGui::TextColored(th->highlight, "%s", T("FAST-FORWARD SPEED"));
    ImGui::TextColored(th->text_muted, "%s", T("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360);
    int speed = m->settings.fast_forward_speed;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max, "%dx",
                         ImGuiSliderFlags_AlwaysClamp))
      m->settings.fast_forward_speed = speed;
    launcher_debug_note_item("##assist_fast_forward_speed");
  }
  if (m->binds_in_settings && m->assist_count > 0 && m->assist_labels) {
    ImGui::Spacing();
    ImGui::TextColored(th->highlight, "%s", T(m->assist_global ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(th->text_muted, "%s",
                       T(m->assist_global ? "Global controls; they only operate while Assist Tools is enabled."
                                          : "Press a controller button or chord."));
    settings_assist_binds_table(m, th, "assist_binds", false);
    if (launcher_button(T(m->assist_global ? "Reset Assist Controls" : "Reset Host Shortcuts")))
      launcher_model_reset_assist_bindings(m);
  }
  ImGui::EndChild();
}

// ---- header and footer --------------------------------------------------------------

static bool present(const LauncherTexture &t) { return t.id && t.width > 0 && t.height > 0; }

static void draw_header(LauncherModel *m, const LauncherTheme *th) {
  const float top = ImGui::GetCursorPosY();
  const float line = ImGui::GetTextLineHeight();
  // Worked out ahead of the drawing because the brand mark is centred against it. The 22 is the
  // gap of 2 above the wordmark plus the wordmark's greatest height of 20. It must follow any
  // change to the title block below.
  const float block_h = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + (present(launcher_art().wordmark) ? 22.0f : line);
  if (present(launcher_art().brand)) {
    // 32 units high as the image's aspect gives, at most 130 wide; fitted inside.
    const bool named = m->profile && m->profile->brand_image;
    // A brand image of 256 by 64 gets a box 128 by 32. One of 512 by 64 would need 256, so its box
    // stops at 130 and the image shrinks to 130 by 16.25, centred vertically within it.
    ImVec2 box = named ? ImVec2(std::min(130.0f, 32.0f * launcher_art().brand.width / launcher_art().brand.height), 32.0f) : ImVec2(44, 33);
    const float k = std::min(box.x / launcher_art().brand.width, box.y / launcher_art().brand.height);
    const ImVec2 size(launcher_art().brand.width * k, launcher_art().brand.height * k);
    ImGui::SetCursorPosY(top + std::max(0.0f, (block_h - box.y) / 2));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The box alone takes part in the layout; the image is painted into it through the draw list.
    // The title therefore starts at the same distance whatever margins the fitted image leaves.
    ImGui::Dummy(box);
    ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)launcher_art().brand.id,
                                         ImVec2(at.x + (box.x - size.x) / 2, at.y + (box.y - size.y) / 2),
                                         ImVec2(at.x + (box.x + size.x) / 2, at.y + (box.y + size.y) / 2));
    ImGui::SameLine(0, 12);
    // SameLine returns to the brand's line, which centring may have moved down, so the title is
    // put back at the header's top.
    ImGui::SetCursorPosY(top);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  // The scale belongs to the window, not to the text, so everything drawn later in it would stay
  // enlarged without this reset.
  ImGui::SetWindowFontScale(1.0f);
  if (present(launcher_art().wordmark)) {
    ImGui::Dummy(ImVec2(0, 2));
    const float k = std::min(240.0f / launcher_art().wordmark.width, 20.0f / launcher_art().wordmark.height);
    ImGui::Image((ImTextureID)(intptr_t)launcher_art().wordmark.id, ImVec2(launcher_art().wordmark.width * k, launcher_art().wordmark.height * k));
  } else if (m->system_name && *m->system_name) {
    ImGui::TextColored(th->text_muted, "%s", m->system_name);
  }
  ImGui::EndGroup();
  const ImVec2 b(110, 34);
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (m->view == 0) {
    const char *labels[4];
    int views[4], n = 0;
    // The comma operator joins the two assignments into one statement, with n raised only after
    // the label is stored. That keeps both under the if in the lines below. The arrays have room
    // for exactly the four possible buttons.
    labels[n] = "Settings", views[n++] = 1;
    if (m->mod_provider || m->rom_patch_offered) labels[n] = "Mods", views[n++] = 4;
    if (m->assist_global) labels[n] = "Assist Tools", views[n++] = 5;
    if (m->credits_text && *m->credits_text) labels[n] = "Credits", views[n++] = 6;
    // The row's full width is subtracted from the right edge: three buttons take 3 * 110 + 2 * 6 =
    // 342. The count must be final before this line.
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
    // The sign-in page and the online list (9 and 3) lead back to the netplay mode page (8); the
    // remaining views with this button return to the dashboard.
    if (launcher_button(T("< Back"), b)) launcher_model_set_view(m, m->view == 9 || m->view == 3 ? 8 : 0);
  }
  // The buttons were placed at absolute positions and left the cursor beside them. The maximum
  // moves it below the title block and the buttons, whichever reaches lower, with at least 46
  // units for the header.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + std::max(46.0f, block_h)));
  ImGui::Dummy(ImVec2(0, 8));
  // The decoration line: highlight fading out to the right, with a soft glow on its left half.
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec4 h = th->highlight;
  // Each pair is an opacity and a spread, from the widest and faintest to the narrowest and
  // strongest. The rectangles overlap, so the glow is densest at the line, nearly 0.1 in all.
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

// The Play button's tooltip while it is disabled: what keeps it from starting.
static void play_tooltip(LauncherModel *m) {
  const char *noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  char text[160];
  // A size text of "--" counts as no media even when the loaded flag is set.
  const bool no_media = !m->media_loaded || !std::strcmp(m->size_text, "--");
  const bool disc = m->profile && m->profile->media_kind == 1;
  // The tests run from the first obstacle to the last and only one message is shown, so the user
  // is told about the BIOS before the media.
  if (m->bios_name && launcher_model_bios_missing(m)) {
    std::snprintf(text, sizeof text, T("Select the %s first"), m->bios_name);
  } else if (m->uses_bios && !m->bios_ok) {
    lm_copy(text, T("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
  } else if (no_media) {
    std::snprintf(text, sizeof text, T("Select a valid %s first"), noun);
  } else if (!disc || (m->disc_identity.status != 0 && m->disc_identity.status != 3)) {
    if (m->job_running) {
      lm_copy(text, T("Wait for the current setup job to finish"));
    } else if (m->identity_message[0]) {
      char headline[64];
      launcher_model_rom_headline(m, headline, sizeof headline);
      // This message can be long, so it gets a tooltip of its own, wrapped at 32 times the font
      // size. The return keeps the shared SetTooltip below from replacing it.
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
      ImGui::TextUnformatted(headline);
      ImGui::TextUnformatted(m->identity_message);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
      return;
    } else {
      std::snprintf(text, sizeof text, T("Select a valid %s first"), noun);
    }
  } else {
    // Reached only by a disc profile with media loaded whose identity status is 0 or 3.
    std::snprintf(text, sizeof text, T("Select a verified %s first"), noun);
  }
  ImGui::SetTooltip("%s", text);
}

// What Play does: a BIOS that must be built first raises its prompt; a patch that cannot
// be prepared, or mods that cannot, keep the launcher open on the mods view.
static void press_play(LauncherModel *m) {
  // draw_footer leaves Play enabled in this state for the sake of this branch; the press raises
  // the prompt and launches nothing.
  if (launcher_model_bios_blocks_play(m)) return launcher_model_bios_play_prompt(m);
  if (!launcher_model_prepare_rom_patch(m)) {
    if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
    return;
  }
  // Cleared before the commit, not after, because a failing commit leaves its reason in this line.
  m->status_line[0] = 0;
  // The launch is only requested here, by setting the action to 1; QUIT GAME uses 2 in the same
  // field.
  if (mod_commit_launch(m)) m->action = 1;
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
  // These two views draw their own footer from the same row position, so only the line above is
  // shared, and neither gets the Play button below.
  if (m->view == 3) return launcher_draw_online_footer(m, th, row);
  if (m->view == 7) return launcher_draw_lobby_footer(m, th, row);
  const float left = ImGui::GetCursorPosX();
  if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(left, row + 6.0f));
    if (launcher_button(T("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
  } else if (m->view == 0) {
    ImGui::SetCursorPos(ImVec2(left, row + 22.25f + (46.0f - ImGui::GetFrameHeight()) / 2));
    // The checkbox edits a copy. The click is passed on as a request, so the box keeps showing the
    // stored setting until the model changes it.
    bool skip = m->settings.skip_launcher != 0;
    if (launcher_checkbox(T("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  }
  // The shortcut is ignored while the user is typing, while a control is held or while a popup is
  // open, since moving the focus would interrupt any of these.
  const bool focus_play = s_focus_shortcut && !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
                          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // Play is 210 wide and ends at the right edge. The second button is 170 wide with a gap of 12,
  // hence the 182 subtracted below. QUIT GAME and NETPLAY share that place, so at most one of them
  // appears.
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
  // A BIOS that blocks play still leaves the button enabled, because pressing it is how the user
  // reaches the prompt.
  const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  // Kept for the tooltip, which tests the mouse against the button's rectangle directly: it is
  // wanted just when the button is disabled.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (neon_cta("##play", T(m->in_game ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true)) press_play(m);
  ImGui::SetItemDefaultFocus();
  // The focus shortcut lands on the row's first button: Play (or QUIT GAME before it).
  if (focus_play) {
    // The main window takes the keyboard back too: a window drawn over it (the setup's)
    // may have held it and be gone.
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
    // GetItemID refers to the last item submitted, so a control added between the Play button and
    // this line would take the focus instead.
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
  }
  if (!enabled && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + 210, at.y + 46))) {
    play_tooltip(m);
    // A click on the disabled button opens the setup, where the build has one, in addition to the
    // tooltip.
    if (ImGui::IsMouseClicked(0) && m->setup_host_present) m->setup_active = 1;
  }
}

// An online room holds the lobby view while the table says the user is in one.
static void lobby_hold(LauncherModel *m) {
  const VarnLauncherCNetplayCallbacks *np = np_table(m);
  if (!np) return;
  // When the table has the callback, its answer alone counts; the LAN flag is consulted only
  // without it.
  const bool active = np->in_lobby ? np->in_lobby(np->user) != 0 : m->lobby.joined_over_lan;
  if (active && m->view != 7) {
    launcher_model_set_view(m, 7);
  } else if (!active && m->view == 7) {
    // Both LAN fields are reset as the room ends. Otherwise, without the callback, the flag would
    // count as an active room and bring the lobby view back next frame.
    m->lobby.joined_over_lan = false;
    m->lobby.joined_address[0] = 0;
    launcher_model_set_view(m, 3);
  }
}


void draw_ui(LauncherModel *m, const LauncherTheme *th, float width) {
  // Comes first so that the header, body and footer of this frame all see the same view after a
  // room is entered or left.
  lobby_hold(m);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // The window must be transparent, since the gradient lies in the background list beneath it and
  // would be hidden.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  // While the mod plan is prepared the frame shows only its progress.
  if (launcher_mod_frame(m, th)) {
    // Begin needs its End on this early way out as well. The footer, the prompts and the setup
    // wizard are skipped while the progress is shown.
    ImGui::End();
    return;
  }
  draw_header(m, th);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Leaves 92 units for the footer, whose buttons end 69.75 below its top (1.5 + 22.25 + 46). In a
  // very low window the body keeps 80 and the footer is pushed down.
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
  launcher_draw_bios_prompts(m, th);
  if (g_picker.open && !g_picker.embedded) {
    // Opened only when it is not open yet, since the picker's own flag stays set for many frames.
    // An embedded picker is left out here, or it would appear a second time as a modal.
    if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoTitleBar)) {
      draw_builtin_rom_picker_contents(m, th, true);
      // Unlike EndChild, EndPopup may be called only when the matching begin returned true, so it
      // stays inside the if.
      ImGui::EndPopup();
    }
  }
  launcher_draw_online_modals(m, th);
  launcher_draw_settings_prompts(m, th);
  ImGui::End();
  // Drawn after End, so the wizard is not submitted as part of the main window's content.
  draw_setup_wizard_modal(m, th);
}
