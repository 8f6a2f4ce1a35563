// Drawing helpers the settings screens share: the tracked eyebrow heading, left elision
// of long paths, the labelled drop-down row over a choice table, the auto-height card
// (ImGui 1.86 children cannot size themselves to their content), and the save rows: the
// password and battery-save row and the memory-card slot card.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_saves.h"
#include "launcher/ui/launcher_frame.h"
#include "launcher/ui/launcher_pickers.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_art.h"
#include "runtime/support/copy_text.h"

// Each helper draws at the current ImGui cursor and leaves the cursor where the next one expects
// it, so a row is built by calling them in order: label first, then the right-aligned control.
// Cards come as a begin and end pair that pass the measured height from one frame to the next
// through ImGui's window storage. The save rows read the model afresh each frame and change it
// through launcher_model calls, made on a button press or from a picker's callback. Only the
// password draft and the control widths live in this file's own variables.
#define T(text) launcher_i18n_text(text)

// Widths in pixels. settings_combo_row reads the first when it draws, so a change applies to the
// rows drawn after it.
float g_settings_ctrl_w = 150.0f, g_display_ctrl_w = 150.0f;

// Returns the width it replaces, so a caller can set its own for a few rows and pass the old one
// back afterwards.
float launcher_settings_ctrl_width_exchange(float width) {
  const float old = g_settings_ctrl_w;
  g_settings_ctrl_w = width;
  return old;
}
float launcher_settings_display_ctrl_width() { return g_display_ctrl_w; }
bool g_settings_two_col = true;

// "…" where the font has it; the built-in fallback font does not, and shows "..." instead.
static const char *ellipsis() {
  ImFont *font = ImGui::GetFont();
  // The lookup must be the one without fallback: the plain one returns a substitute glyph for a
  // missing character, and the test would then pass for any font.
  return font && font->FindGlyphNoFallback((ImWchar)0x2026) ? "\xE2\x80\xA6" : "...";
}

// Draws straight into the window's draw list, because ImGui text has no letter spacing: each piece
// is placed by hand, 2.2 pixels after the end of the one before.
void eyebrow_tracked(const char *text) {
  const LauncherTheme *th = launcher_theme_default();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(th->highlight);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), colour, 1.5f);
  float x = p.x + 10.0f;
  const char *s = T(text);
  for (const char *c = s; *c; c++) {
    dl->AddText(ImVec2(x, p.y), colour, c, c + 1);
    x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
  }
  // Draw list calls do not move the layout cursor, so this reserves the area just painted; without
  // it the next item would land on the heading.
  ImGui::Dummy(ImVec2(x - p.x, h));
  ImGui::Spacing();
}

// Keeps the end of the text, where a path is most telling, and drops characters from the front
// until the rest fits behind the dots. A null text counts as empty, and when no shortened text
// fits the result is the dots alone. Returns out, untouched if it has no room.
char *elide_left(const char *text, float max_width, char *out, size_t out_size) {
  if (!out || !out_size) return out;
  const char *t = text ? text : "";
  if (ImGui::CalcTextSize(t).x <= max_width) {
    psx_copy_text(out, out_size, t);
    return out;
  }
  const size_t n = std::strlen(t);
  const char *dots = ellipsis();
  char work[320];
  // Drops as little as possible first, so the first candidate that fits is also the longest. At
  // least one byte of the text stays; a single-byte text that is too wide goes straight to the
  // dots.
  for (size_t drop = 1; n >= 2 && drop < n; drop++) {
    if (((unsigned char)t[drop] & 0xC0) == 0x80) continue;  // whole characters only
    std::snprintf(work, sizeof work, "%s%s", dots, t + drop);
    if (ImGui::CalcTextSize(work).x <= max_width) {
      psx_copy_text(out, out_size, work);
      return out;
    }
  }
  psx_copy_text(out, out_size, dots);
  return out;
}

// Ends with a SameLine without spacing, so launcher_settings_control_at can measure what is left
// of the row right behind the text.
void launcher_settings_label(const LauncherTheme &th, const char *text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", T(text));
  ImGui::SameLine(0, 0);
}

// Right-aligns a control of width w. With 400 pixels left and w = 78 the cursor moves 322, and the
// control ends at the row's edge. In a narrow row the gap stays at space_md and the control runs
// past the edge instead.
void launcher_settings_control_at(const LauncherTheme &th, float w) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_md, ImGui::GetContentRegionAvail().x - w));
}

// The path gets what the 78 pixel button and a small gap leave over, but at least 50 pixels.
// on_pick is moved into the picker's callback, and only when the button is pressed.
void launcher_settings_folder_row(LauncherModel *m, const LauncherTheme &th, const char *id, const char *path,
                         const char *title, std::function<void(const char *)> on_pick) {
  char shown[512];
  elide_left(path && path[0] ? path : T("(not set)"),
             std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.space_sm), shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", shown);
  ImGui::SameLine(0, 0);
  launcher_settings_control_at(th, 78.0f);
  // Rows share the caption "Browse", so the caller's id keeps their buttons apart for ImGui.
  ImGui::PushID(id);
  if (launcher_button(T("Browse"), ImVec2(78, 30)))
    ui_pick_folder(m, title, [pick = std::move(on_pick)](const char *chosen) {
      // A null path means nothing was chosen, and on_pick is then not called.
      if (chosen) pick(chosen);
    });
  ImGui::PopID();
}

// Works with the values in the table, not with indices. Returns the value clicked in this frame,
// or current unchanged, so the caller has to store the result. A current value missing from the
// table gives an empty preview and no marked entry.
int settings_combo_row(const char *label, const LauncherTheme &th, const char *id, const SettingsChoice *choices,
                       int count, int current) {
  const char *preview = "";
  for (int i = 0; i < count; i++)
    if (choices[i].value == current) {
      preview = T(choices[i].label);
      break;
    }
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", T(label));
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_md, ImGui::GetContentRegionAvail().x - g_settings_ctrl_w));
  ImGui::SetNextItemWidth(g_settings_ctrl_w);
  int picked = current;
  // BeginCombo is true only while the list is open, and EndCombo may be called only then.
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; i++)
      if (ImGui::Selectable(T(choices[i].label), choices[i].value == current)) picked = choices[i].value;
    ImGui::EndCombo();
  }
  return picked;
}

// Uses the height that launcher_settings_card_end measured the last time this card was drawn, so a
// change of content shows in the card's size one frame later. Must be paired with that call.
void launcher_settings_card_begin(const char *id, float width, bool border) {
  ImGuiStorage *st = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  const float h = st->GetFloat(key, 0.0f);
  // A card without a border is a layout box: it shows what lies under it.
  if (!border) ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Before the first measurement the height is 1 and not 0, because BeginChild takes 0 as "fill
  // the remaining space".
  ImGui::BeginChild(id, ImVec2(width, h > 0 ? h : 1.0f), border, ImGuiWindowFlags_NoScrollbar);
  // The background is painted inside BeginChild, so the colour can go at once and does not reach
  // children nested in the card.
  if (!border) ImGui::PopStyleColor();
  // The key was hashed in the parent's id scope; the same id hashed inside the child would give
  // another value. It is therefore left in the child's own storage for the end call to find.
  ImGui::GetStateStorage()->SetInt(ImGui::GetID("##card_key"), (int)key);
}

// Must run while the card's child is the current window: key and extent are read before EndChild.
// The height is written after it, when the parent's storage, which the begin call reads, is
// current again.
void launcher_settings_card_end() {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  const ImGuiID key = (ImGuiID)ImGui::GetStateStorage()->GetInt(ImGui::GetID("##card_key"), 0);
  // Takes the window's actual padding, which ImGui sets to zero for a child without a border.
  // Content 120.4 high with padding 8 gives 136.4, stored as 137 so that no fraction is cut off.
  const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + 2.0f * w->WindowPadding.y;
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(key, std::ceil(content));
}

// ---- save rows ------------------------------------------------------------------------

static bool s_pw_editing;
// The draft while s_pw_editing is set. Edit fills it from the model, Save commits it, and Cancel
// only clears the flag, since the next Edit overwrites the draft.
static char s_pw_buf[128];

// Returns a pointer into path, valid as long as path is. "C:\saves\a.srm" gives "a.srm"; a path
// ending in a separator, or null, gives an empty string.
static const char *file_part(const char *path) {
  const char *p = path ? path : "";
  for (const char *c = p; *c; c++)
    if (*c == '/' || *c == '\\') p = c + 1;
  return p;
}

// True for a file that can be opened and measured; an empty file counts too. draw_save_row calls
// it every frame, so the row follows changes on disk.
static bool file_exists(const char *path) {
  if (!path || !*path) return false;
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  const bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
  std::fclose(f);
  return ok;
}

// The password row comes first if the game has either password path. The battery save row follows,
// except for a password game without SRAM.
void draw_save_row(LauncherModel *m, const LauncherTheme &th) {
  if (!m) return;
  if (m->password_bin_path || m->password_text_path) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th.text_muted, "%s", "Password");
    ImGui::SameLine(0, th.space_lg);
    if (s_pw_editing) {
      // 168 is the width of the two 84 pixel buttons behind the field; the gaps before them are
      // taken off as well.
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * th.space_sm));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      ImGui::SameLine(0, th.space_sm);
      if (launcher_button(T("Save"), ImVec2(84, 30))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      ImGui::SameLine(0, th.space_sm);
      if (launcher_button(T("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    } else {
      // Measured before the text is drawn, so Edit sits at the right edge whatever the password's
      // length: start 100 and avail 400 put it at 416, ending at 500.
      const float start = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
      if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
      else
        ImGui::TextColored(th.text_muted, "(Not set)");
      ImGui::SameLine();
      ImGui::SetCursorPosX(start + avail - 84.0f);
      if (launcher_button(T("Edit"), ImVec2(84, 30))) {
        psx_copy_text(s_pw_buf, sizeof s_pw_buf, m->password_text);
        s_pw_editing = true;
      }
    }
    if (!m->has_sram) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  const bool exists = file_exists(m->sram_path);
  const float start = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th.text_muted, "%s", T("Save"));
  ImGui::SameLine(start + 76.0f);
  if (exists) {
    char name[128];
    psx_copy_text(name, sizeof name, file_part(m->sram_path));
    const float d = avail - (th.space_sm + 168.0f) - th.space_md;
    if (d > 0 && ImGui::CalcTextSize(name).x > d) {
      char cut[160];
      bool fits = false;
      // Cuts the end of the name, unlike elide_left, and tries the longest piece first. The buffer
      // cut is larger than name, so a full name still has room for the dots.
      for (int len = (int)std::strlen(name); len >= 1 && !fits; len--) {
        std::snprintf(cut, sizeof cut, "%.*s%s", len, name, ellipsis());
        fits = ImGui::CalcTextSize(cut).x <= d;
      }
      psx_copy_text(name, sizeof name, fits ? cut : ellipsis());
    }
    ImGui::TextUnformatted(name);
  } else {
    ImGui::TextColored(th.text_muted, "no save yet");
  }
  ImGui::SameLine(start + avail - 168.0f - th.space_sm);
  if (launcher_button("Import", ImVec2(84, 30))) {
    PickRequest r;
    r.title = "Import SRAM save";
    r.patterns = {"*.srm", "*.sav"};
    r.description = "Battery save (.srm .sav)";
    // The callback keeps the model's pointer, so the model has to outlive the request. A null path
    // changes nothing.
    r.done = [m](const char *path) {
      if (path) launcher_model_import_sram(m, path);
    };
    ui_pick(std::move(r));
  }
  ImGui::SameLine(0, th.space_sm);
  ImGui::BeginDisabled(!exists);
  if (launcher_button(T("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

// Draws one of the two slots, i being 0 or 1; any other index draws nothing. With fill set, the
// picture grows and the buttons move down to use the height available.
void launcher_draw_memcard_slot_card(LauncherModel *m, const LauncherTheme &th, int i, bool fill) {
  if (!m || i < 0 || i > 1) return;
  const ImVec2 p0 = ImGui::GetCursorPos();
  const float W = ImGui::GetContentRegionAvail().x;
  const bool inserted = m->settings.memcard_inserted[i] > 0;
  const unsigned mask = launcher_model_memcard_blocks_used(m, (unsigned)i);
  int used = 0;
  // Bit b of the mask stands for block b, so a mask of 0x000B counts as 3 used blocks.
  for (int b = 0; b < 15; b++) used += (mask >> b) & 1;
  float B = 108.0f;
  // Aims for a picture half the card wide; the factor is the inverse of the 0.902439 used below. W
  // = 300 gives 150 * 1.108 = 166, if 110 pixels remain beneath it. The clamp keeps the height
  // between 92 and 200.
  if (fill) B = std::clamp(std::min(W * 0.5f * 1.1081082f, ImGui::GetContentRegionAvail().y - 110.0f), 92.0f, 200.0f);
  const bool art = launcher_art().memcard.id && launcher_art().memcard.width > 0 && launcher_art().memcard.height > 0;
  const float art_w = art ? launcher_art().memcard.width * B / launcher_art().memcard.height : B * 0.902439f;
  if (art)
    ImGui::Image((ImTextureID)(intptr_t)launcher_art().memcard.id, ImVec2(art_w, B));
  else
    ImGui::Dummy(ImVec2(art_w, B));
  const float x1 = p0.x + art_w + 14.0f;
  ImGui::SetCursorPos(ImVec2(x1, p0.y));
  bool on = inserted;
  ImGui::PushID(i);
  // The checkbox flips only the local copy. The model call makes the change, and the next frame
  // reads the box's state from the model again.
  if (ImGui::Checkbox(T("Enabled"), &on)) launcher_model_toggle_memcard(m, (unsigned)i);
  ImGui::SetCursorPos(ImVec2(x1, p0.y + ImGui::GetFrameHeight() + 10.0f));
  char name[40];
  const char *part = file_part(m->settings.memcard_path[i]);
  if (*part)
    psx_copy_text(name, sizeof name, part);
  else
    std::snprintf(name, sizeof name, "%s %d", T("Memory Card"), i + 1);
  ImGui::TextColored(inserted ? th.accent : th.text_muted, "%s", name);
  ImGui::SetCursorPos(ImVec2(x1, ImGui::GetCursorPosY() + 6.0f));
  ImGui::TextColored(th.text_muted, "%d / 15", used);
  ImGui::SetCursorPos(ImVec2(p0.x, p0.y + B + 14.0f));
  // Dims an empty slot's squares and buttons to 40 percent without disabling them. GetColorU32
  // applies this alpha too, so the squares drawn through the draw list fade along with the
  // buttons.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (inserted ? 1.0f : 0.4f));
  // 56 is the 14 gaps of 4 pixels between 15 squares. W = 281 gives squares of 15 pixels; from 326
  // up they stay at 18.
  const float q = std::min(18.0f, (W - 56.0f) / 15.0f);
  const ImVec2 s = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int j = 0; j < 15; j++) {
    const ImVec2 lo(s.x + j * (q + 4.0f), s.y), hi(lo.x + q, lo.y + q);
    dl->AddRectFilled(lo, hi, ImGui::GetColorU32((mask >> j) & 1 ? th.accent : th.control), 3.0f);
    dl->AddRect(lo, hi, ImGui::GetColorU32(th.border), 3.0f);
  }
  ImGui::Dummy(ImVec2(15.0f * q + 56.0f, q));
  // In fill mode this takes all the height but the 32 pixels of the buttons, which puts them at
  // the bottom edge.
  ImGui::Dummy(ImVec2(0, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
  const float bw = (ImGui::GetContentRegionAvail().x - th.space_sm) / 2.0f;
  if (launcher_button(T("Browse"), ImVec2(bw, 32))) {
    PickRequest r;
    r.title = "Select memory card image";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.description = "PS1 memory card (.mcd .mcr .mc)";
    r.done = [m, i](const char *path) {
      if (path) launcher_model_set_memcard_path(m, (unsigned)i, path);
    };
    ui_pick(std::move(r));
  }
  ImGui::SameLine(0, th.space_sm);
  if (launcher_button(T("New"), ImVec2(bw, 32))) {
    PickRequest r;
    // The file may not exist yet, so this request asks for a save path, where Browse above asks
    // for an existing image.
    r.kind = PickRequest::FILE_SAVE;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.description = "PS1 memory card (.mcd)";
    r.done = [m, i](const char *path) {
      if (path) launcher_model_new_memcard(m, (unsigned)i, path);
    };
    ui_pick(std::move(r));
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}
