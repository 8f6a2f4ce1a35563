// The dashboard's game panel (artwork or its drawn placeholder, the verdict block or the
// cartridge headline, the file row, the browse buttons, the BIOS reminder, the notice and
// the MSU-1 offer), the verdict block with its disc selection and checklist, the shared
// mark, row and elision helpers, and the pre-launch check. The panel keeps no state of its
// own; the model changes only through its operations and the pickers' completions.
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_mods.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/model/launcher_rom_patch.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_art.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_discs.h"

#define T(text) launcher_i18n_text(text)

static const ImVec4 kFailRed(0.945f, 0.322f, 0.322f, 1.0f);

// The size is tested along with the id because callers divide by the width or the height. The id
// is tested as well because a freed texture keeps its old size.
static bool present(const LauncherTexture &t) { return t.id && t.width > 0 && t.height > 0; }
static ImTextureID tex(const LauncherTexture &t) { return (ImTextureID)(intptr_t)t.id; }
// GetColorU32 also applies the current style's alpha, so alpha_scale comes on top of any fading of
// the whole window.
static ImU32 col(const ImVec4 &c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

// A check mark (ok) or a cross, one text line square, at the cursor.
static void state_mark(bool ok, const LauncherTheme *th) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float m = p.y + h / 2;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (ok) {
    const ImU32 c = col(th->ok);
    // Both marks are laid out as fractions of the line height. At h = 20 the tick runs from (3.2,
    // 10) through (8, 15.2) to (16.8, 4.8), measured from the cursor.
    dl->AddLine(ImVec2(p.x + 0.16f * h, m), ImVec2(p.x + 0.4f * h, m + 0.26f * h), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.4f * h, m + 0.26f * h), ImVec2(p.x + 0.84f * h, m - 0.26f * h), c, 2.0f);
  } else {
    const ImU32 c = col(th->warn);
    dl->AddLine(ImVec2(p.x + 0.22f * h, m - 0.24f * h), ImVec2(p.x + 0.78f * h, m + 0.24f * h), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.78f * h, m - 0.24f * h), ImVec2(p.x + 0.22f * h, m + 0.24f * h), c, 2.0f);
  }
  // Draw list calls don't move the layout cursor. The dummy item claims the square, so a following
  // SameLine or table cell starts beside the mark and not on top of it.
  ImGui::Dummy(ImVec2(h, h));
}

// One row of the current table: key, value and, with `show_mark`, the mark in a third column.
static void kv_row(const char *key, const char *value, const LauncherTheme *th, bool show_mark, bool ok) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  // The key is translated here and the value is printed as given, so callers pass the English key.
  ImGui::TextColored(th->text_muted, "%s", T(key));
  ImGui::TableNextColumn();
  // A wrap position of 0 wraps at the edge of the current column, so a long value grows downward
  // inside its cell.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(value ? value : "");
  ImGui::PopTextWrapPos();
  if (ImGui::TableNextColumn() && show_mark) state_mark(ok, th);
}

void draw_verdict_block(LauncherModel *m, const LauncherTheme *th, float width) {
  const bool media = m->media_loaded == 1;
  // This is a reference into the model, not a copy: whatever launcher_model_select_disc writes
  // there shows in the checklist below within the same frame.
  const VarnLauncherCDiscVerify &v = m->disc_identity;
  const char *text = "No disc selected";
  const LauncherTexture *icon = &g_verdict_none;
  ImVec4 colour = th->text_muted;
  if (media) {
    // The status is read only with media loaded. Any value outside 1 to 3 gives "Disc not
    // recognized", with the neutral icon but the warning colour.
    switch (v.status) {
      case 1: text = "Disc verified", icon = &g_verdict_ok, colour = th->ok; break;
      case 2: text = "Disc verified (warnings)", icon = &g_verdict_warn, colour = th->warn; break;
      case 3: text = "Disc verification failed", icon = &g_verdict_bad, colour = kFailRed; break;
      default: text = "Disc not recognized", icon = &g_verdict_none, colour = th->warn; break;
    }
  }
  // The translation has to happen before the text is measured, or the block would be centred by
  // the width of the English words.
  text = T(text);
  const float d = 1.35f * ImGui::GetTextLineHeight();
  const bool have_icon = present(*icon);
  // The icon is scaled to height d with its proportions kept: a 64 x 32 image at d = 27 becomes 54
  // wide.
  const float icon_w = have_icon ? (float)icon->width / (float)icon->height * d : d;
  // Icon, gap of 6 and text are centred as one piece. With width 300, text 120 and icon 24, the
  // shift is (300 - 150) / 2 = 75. A piece wider than the column gets no shift and starts at the
  // left edge.
  const float shift = (width - (ImGui::CalcTextSize(text).x + 6 + icon_w)) / 2;
  if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
  // Without an icon image the drawn mark stands in, a tick for status 1 and a cross for the rest.
  // With no disc there is nothing to judge, so blank space holds the place.
  if (have_icon)
    ImGui::Image(tex(*icon), ImVec2(icon_w, d));
  else if (media)
    state_mark(v.status == 1, th);
  else
    ImGui::Dummy(ImVec2(d, d));
  ImGui::SameLine(0, 6);
  ImGui::TextColored(colour, "%s", text);
  ImGui::Dummy(ImVec2(0, 8));

  const int discs = launcher_model_disc_count(m);
  if (discs > 1) {
    ImGui::TextColored(th->text_muted, "%s", T("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    const int sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative selection means that no disc is chosen, and the closed combo then shows an empty
    // preview.
    if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
      for (int i = 0; i < discs; i++) {
        // The index is pushed as an id because two discs may carry the same label, and ImGui would
        // otherwise treat them as one item.
        ImGui::PushID(i);
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }

  // EndTable may be called only when BeginTable returned true, so all the rows sit inside this
  // condition.
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
    // The key column is at least 96 wide and grows when the translated "ISO header" needs more: a
    // text 100 wide gives 118.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize(T("ISO header")).x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    static const char kDash[] = "\xE2\x80\x94";
    if (media) {
      // Value and mark come from the same test, so an empty serial shows the dash together with a
      // cross.
      kv_row("Serial", v.serial[0] ? v.serial : kDash, th, true, v.serial[0] != 0);
      kv_row("Region", v.region[0] ? v.region : kDash, th, true, v.region[0] != 0);
      kv_row("ISO header", v.recognized ? "OK" : "Mismatch", th, true, v.recognized != 0);
    } else {
      // The same three rows are drawn without marks when no disc is loaded, so the block keeps its
      // shape when one arrives.
      for (const char *key : {"Serial", "Region", "ISO header"}) kv_row(key, kDash, th, false, false);
    }
    // The track row belongs to netplay and appears only when there is a count or a message to
    // report. Its mark follows tracks_ok, not the count.
    if (m->netplay_enabled && (v.track_count > 0 || v.message[0])) {
      char tracks[16];
      std::snprintf(tracks, sizeof tracks, "%d", v.track_count);
      kv_row("Tracks", v.track_count > 0 ? tracks : kDash, th, media, v.tracks_ok != 0);
    }
    ImGui::EndTable();
  }
  if (media && m->netplay_enabled && v.message[0] && !v.tracks_ok) {
    ImGui::Dummy(ImVec2(0, 4));
    // The wrap position is an x coordinate in the window and not a width, which is why the
    // cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(th->warn, "%s", v.message);
    ImGui::PopTextWrapPos();
  }
}

// The game's own pattern list when it gave one, else its console's.
static void media_patterns(const LauncherModel *m, const char *const **list, int *count, const char **desc) {
  // List, count and description are chosen together, so a game's own patterns are never shown with
  // the console's description. With neither a game list nor a profile, the result is null, 0 and
  // null.
  const bool own = m->picker_patterns && m->picker_pattern_count > 0;
  const LauncherSystemProfile *pr = m->profile;
  *list = own ? m->picker_patterns : pr ? pr->picker_patterns : nullptr;
  *count = own ? m->picker_pattern_count : pr ? pr->picker_pattern_count : 0;
  *desc = own ? m->picker_description : pr ? pr->picker_description : nullptr;
}

static float wrapped_height(const char *text, float w) {
  return ImGui::CalcTextSize(text, nullptr, false, w).y;
}

// The drawn stand-in for missing box art: a disc, or a cartridge for other consoles.
static void draw_placeholder(const LauncherTheme *th, ImVec2 p, ImVec2 size, bool disc) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, col(th->control), 6.0f);
  dl->AddRect(p, q, col(th->border), 6.0f);
  const ImVec2 c(p.x + size.x / 2, p.y + size.y / 2);
  // The fill is the accent colour at 45% brightness and full opacity, so shapes drawn in the
  // accent itself stand out against it.
  const ImVec4 deep(th->accent.x * 0.45f, th->accent.y * 0.45f, th->accent.z * 0.45f, 1.0f);
  if (disc) {
    // The radius follows the width. The panel's placeholder is at most 0.72 times as wide as it is
    // tall, so the disc fits: a height of 250 gives a width of 180 and a radius of 72.
    const float r = 0.4f * size.x;
    dl->AddCircleFilled(c, r, col(deep), 64);
    dl->AddCircle(c, r, col(th->accent), 64, 2.0f);
    dl->AddCircle(c, 0.62f * r, col(th->accent, 0.55f), 64, 1.5f);
    // Order matters from here on, because later shapes cover earlier ones: the ring area must be
    // painted over the disc, and the hole over the ring area.
    dl->AddCircleFilled(c, 0.3f * r, col(th->panel), 48);
    dl->AddCircle(c, 0.3f * r, col(th->accent), 48, 1.5f);
    dl->AddCircleFilled(c, 0.12f * r, col(th->control), 32);
    // The angles are in radians and lie about half a turn apart, which puts the two highlights on
    // opposite sides of the disc.
    static const float kArcs[2][2] = {{-2.75f, -1.85f}, {0.4f, 1.3f}};
    for (const auto &arc : kArcs) {
      dl->PathArcTo(c, 0.82f * r, arc[0], arc[1], 24);
      // PathStroke draws the collected points and clears the path, so the two arcs are not joined
      // by a line.
      dl->PathStroke(IM_COL32(255, 255, 255, 56), 0, 3.0f);
    }
    return;
  }
  const float b = 0.52f * size.x;
  // The body is b wide and 1.04 b tall, so starting 0.52 b above the centre centres it vertically.
  const ImVec2 tl(c.x - b / 2, c.y - 0.52f * b);
  dl->AddRectFilled(tl, ImVec2(tl.x + b, tl.y + 1.04f * b), col(deep), 0.1f * b);
  // Three tabs, each 0.12 b wide, straddle the top edge. They start at 0.2 and end at 0.8, which
  // leaves equal margins left and right.
  for (float x : {0.2f, 0.44f, 0.68f})
    dl->AddRectFilled(ImVec2(tl.x + x * b, tl.y - 0.052f * b), ImVec2(tl.x + (x + 0.12f) * b, tl.y + 0.104f * b),
                      col(th->accent), 0.03f * b);
  dl->AddRectFilled(ImVec2(tl.x + 0.16f * b, tl.y + 0.312f * b),
                    ImVec2(tl.x + b - 0.16f * b, tl.y + 1.04f * b - 0.1664f * b), col(th->panel), 0.04f * b);
}

void panel_game_draw(LauncherModel *m, const LauncherTheme *th) {
  const float W = ImGui::GetContentRegionAvail().x;
  const float visible_h = panel_dash_hints().game_visible_h;
  const bool disc = m->profile && m->profile->media_kind == 1;
  const char *noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  const int discs = launcher_model_disc_count(m);
  // The built-in browser gets its own button when no desktop picker is available, and also once
  // one has failed to run.
  const bool builtin_button = g_native_picker_failed || !launcher_native_file_picker_available();
  const bool bios_reminder = m->bios_name && launcher_model_bios_missing(m);
  const ImGuiStyle &style = ImGui::GetStyle();

  // Artwork in what the rows below leave of the column.
  float reserved = disc ? 318.0f : 198.0f;
  // The artwork is drawn first, so the height of the other blocks has to be estimated beforehand.
  // These amounts must follow any change to the blocks they stand for, or the artwork takes too
  // much or too little room.
  if (discs >= 2) reserved += 62;
  if (m->has_sram) reserved += 96;
  if (m->password_bin_path || m->password_text_path) reserved += 96;
  if (bios_reminder) reserved += 110;
  if (m->msu1_offer_shown) reserved += 198;
  if (builtin_button) reserved += 84;
  if (m->notice[0]) reserved += wrapped_height(m->notice, W) + style.ItemSpacing.y;
  if (!disc && m->identity_message[0]) reserved += wrapped_height(m->identity_message, W) + 40;
  // A two-disc game with no other extras reserves 318 + 62 = 380. With 700 visible and a padding
  // of 8, the artwork gets 700 - 16 - 380 = 304, under the cap of 368.
  const float art_h = std::min(368.0f, visible_h - 2 * style.WindowPadding.y - reserved);
  // Below 96 the artwork is left out altogether. This also covers a negative height, when the rows
  // alone need more than the visible space.
  if (art_h >= 96) {
    ImVec2 size(std::min(W, 0.72f * art_h), art_h);
    const bool boxart = present(g_boxart);
    if (boxart) {
      // The height is used first, and the width takes over when the result is too wide: a 400 x
      // 300 image at height 300 in a column of 320 ends up 320 x 240. Since art_h and W are
      // floats, no integer division occurs.
      size = ImVec2(art_h * g_boxart.width / g_boxart.height, art_h);
      if (size.x > W) size = ImVec2(W, W * g_boxart.height / g_boxart.width);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - size.x) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (boxart) {
      ImDrawList *dl = ImGui::GetWindowDrawList();
      dl->AddImageRounded(tex(g_boxart), p, ImVec2(p.x + size.x, p.y + size.y), ImVec2(0, 0), ImVec2(1, 1),
                          IM_COL32_WHITE, 4.0f);
      dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), col(th->border), 4.0f);
    } else {
      draw_placeholder(th, p, size, disc);
    }
    // The picture went straight to the draw list, so this item is what moves the rows below past
    // it.
    ImGui::Dummy(size);
    ImGui::Dummy(ImVec2(0, 10));
  }

  if (disc) {
    draw_verdict_block(m, th, W);
  } else {
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    const bool verified = launcher_model_rom_verified(m);
    const float h = ImGui::GetTextLineHeight();
    // The h in the sum is the width of the mark, as state_mark claims a square one text line high.
    // The translated headline is measured because that is what gets drawn.
    const float shift = (W - (h + 6 + ImGui::CalcTextSize(T(headline)).x)) / 2;
    if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    state_mark(verified, th);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(verified ? th->ok : th->warn, "%s", T(headline));
    if (m->identity_message[0]) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
      ImGui::TextColored(th->text_muted, "%s", m->identity_message);
      ImGui::PopTextWrapPos();
      if (ImGui::SmallButton(T("Copy details"))) {
        char report[2048];
        launcher_model_rom_report(m, report, sizeof report);
        ImGui::SetClipboardText(report);
      }
      // IsItemHovered refers to the last item submitted, so no other item may come between the
      // button and this test.
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Copy this file's checksums and the required ROM"));
    }
  }

  ImGui::Dummy(ImVec2(0, 10));
  if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(W, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // For discs the region already stands in the verdict checklist, so this row is kept for other
    // media.
    if (!disc && m->region && *m->region) kv_row("Region", m->region, th, false, false);
    kv_row("File", m->file_name, th, false, false);
    ImGui::EndTable();
  }

  const char *const *patterns;
  int count;
  const char *desc;
  media_patterns(m, &patterns, &count, &desc);
  ImGui::Dummy(ImVec2(0, 12));
  // The number is used only with two or more discs; 0 selects the plain wording. A noun of "Disc"
  // with number 2 gives the title "Select Disc 2", and without a number "Select Disc".
  const int number = discs >= 2 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  char label[48], title[64];
  if (number >= 1) {
    std::snprintf(label, sizeof label, "%s %s %d", T("Browse For"), T(noun), number);
    std::snprintf(title, sizeof title, "Select %s %d", noun, number);
  } else {
    std::snprintf(label, sizeof label, "%s %s", T("Browse For"), T(noun));
    std::snprintf(title, sizeof title, "Select %s", noun);
  }
  if (launcher_button(label, ImVec2(W, 34))) request_rom_picker(m, title, patterns, count, desc, false);

  if (builtin_button) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(th->text_muted, "%s",
                       g_native_picker_failed ? "The desktop file picker could not run."
                                              : "No desktop file picker (zenity/kdialog) found.");
    ImGui::PopTextWrapPos();
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", T("Browse For"), T(noun));
    if (launcher_button(builtin, ImVec2(W, 28))) {
      std::snprintf(title, sizeof title, "Select %s", noun);
      PickRequest r = rom_pick_request(m, title, patterns, count, desc, false);
      // The completion keeps the raw model pointer, so the model must outlive the pick. A null
      // path is a cancelled pick and leaves the model untouched.
      r.done = [m](const char *path) {
        if (path) launcher_model_set_rom(m, path);
      };
      open_builtin_picker(std::move(r), m);
    }
  }

  if (bios_reminder) {
    ImGui::Dummy(ImVec2(0, 10));
    char need[192];
    std::snprintf(need, sizeof need, "%s %s", m->bios_name, T("required"));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(th->warn, "%s", need);
    if (m->bios_message[0]) ImGui::TextColored(th->text_muted, "%s", m->bios_message);
    ImGui::TextColored(th->text_muted, "%s", T("Select it in Settings > System."));
    ImGui::PopTextWrapPos();
  }
  if (m->notice[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th->warn, "%s", m->notice);
    ImGui::PopTextWrapPos();
  }
  if (m->patch_status[0]) ImGui::TextWrapped("%s", m->patch_status);
  if (m->msu1_offer_shown == 1) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextColored(th->warn, "MSU-1 patch available");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    // The game's own help text takes precedence, and the general wording covers a null or empty
    // one.
    ImGui::TextColored(th->text_muted, "%s",
                       m->msu1_help && *m->msu1_help ? m->msu1_help
                                                     : "An MSU-1 patch exists for this game. Patch a copy beside "
                                                       "your ROM (the original is never modified)?");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    if (launcher_button("Patch ROM", ImVec2(W, 32))) launcher_model_apply_msu1_patch(m);
    if (launcher_button("Skip (Play Unpatched)", ImVec2(W, 32))) launcher_model_skip_msu1_patch(m);
  }
}

// True means that the caller may start the game now, which includes the case of no model. False
// does not always mean failure: it is also returned when the commit worker will start the game
// itself.
bool mod_commit_launch(LauncherModel *m) {
  if (!m) return true;
  if (m->uses_bios && m->bios_verify_for_media) {
    // The BIOS status is refreshed at the moment of launch, so the decision does not rest on the
    // result of an earlier check.
    launcher_model_refresh_bios_status(m);
    if (!m->bios_ok) {
      lm_copy(m->status_line, m->bios_message);
      return false;
    }
  }
  // The plan is prepared now (1), by the mod commit worker that starts the game when it
  // succeeds (2), or not at all: the mods view then shows why (3).
  LauncherModPreparation &prep = launcher_mod_preparation();
  const int r = prep.launch(m->mod_provider, m->in_game != 0, launcher_model_effective_rom_path(m));
  if (r == 3) {
    std::fprintf(stderr, "[launcher] mods: preparation failed: %s\n", prep.prepare_error);
    lm_copy(m->status_line, prep.prepare_error);
    launcher_model_set_view(m, 4);
  }
  // Only a plan that is ready now lets the caller launch. Returning true for 2 as well would start
  // the game here in addition to the worker's start.
  return r == 1;
}
