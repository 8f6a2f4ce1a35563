// The ImGui menu renderer: the window "##varn-runtime-ui" centred on the display with a
// section column and the page of the highlighted section (one column when narrow), the
// footer with the key hints and the status line (both kept clear of the Resume button)
// and its countdown in frame time, and the toast.
// Keeps no state; it changes the menu only through the model's operations and the fields
// they own.
#include "runtime/runtime_ui/imgui/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/runtime_ui/runtime_ui.h"
#include "runtime/runtime_ui/runtime_ui_render.h"

namespace {

// Draws the whole menu anew each frame from the model and feeds clicks, hovering and text edits
// back into it. The entry point at the end sets up the style and window, then lays out sections
// and rows in two columns or one, and the footer below them. A toast is drawn last, or alone while
// the menu is closed. Selection, folder and edit state live in the model, so a change made while
// drawing may show only in the next frame.
ImVec4 col(const LauncherColor &c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }

void draw_toast(VarnRuntimeUi *ui, const LauncherTheme &th) {
  const ImGuiIO &io = ImGui::GetIO();
  // The pivot (0.5, 0) centres the toast horizontally at whatever width it sizes itself to, with
  // its top edge space_lg below the screen's top.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, th.space_lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(ui->menu_opacity * 0.92f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, th.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(th.space_lg, th.space_md));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, col(th.highlight, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
  // NoInputs lets clicks through to what lies beneath, and NoFocusOnAppearing keeps a new toast
  // from taking the focus from a text field being edited.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("##varn-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) ImGui::TextColored(col(th.highlight), "%s", ui->toast_title);
    if (ui->toast_body[0]) {
      if (ui->toast_title[0]) ImGui::Separator();
      ImGui::TextUnformatted(ui->toast_body);
    }
  }
  // End is due whatever Begin returned, and the pop counts below must match the three colours and
  // three style variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// Draws the section list. With open_on_click, used by the one-column layout, a click enters the
// section; otherwise a click or hover only changes which page is shown.
void draw_sections(VarnRuntimeUi *ui, const LauncherTheme &th, bool open_on_click) {
  for (size_t i = 0; i < ui->section_count; i++) {
    ImGui::PushID((int)i);
    const bool current = i == ui->section;
    const bool clicked = ImGui::Selectable(ui->sections[i], current, 0, ImVec2(0, th.row_height));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (clicked && open_on_click) {
      varn_runtime_ui_enter_section(ui, i);
      // The current section has just changed, so the rest of the list waits for the next frame.
      break;
    }
    if (!current && (hovered || clicked)) {
      // in_section is put back after the call, so pointing at a section shows its page without
      // moving the selection into or out of its rows.
      const int32_t was = ui->in_section;
      varn_runtime_ui_enter_section(ui, i);
      ui->in_section = was;
    }
  }
}

// The value text of a row as this renderer shows it.
void value_text(VarnRuntimeUi *ui, const VarnRuntimeUiItem *it, char *out, size_t size) {
  int v = 0;
  if (it->kind == VARN_RUI_KIND_TEXT) {
    varn_runtime_ui_current_text(ui, it, out, size);
    if (!out[0]) std::snprintf(out, size, "(not set)");
    return;
  }
  if (it->kind == VARN_RUI_KIND_ACTION) {
    std::snprintf(out, size, "OPEN");
    return;
  }
  if (!varn_runtime_ui_current_value(ui, it, &v)) {
    std::snprintf(out, size, "Unavailable");
    return;
  }
  if (it->kind == VARN_RUI_KIND_TOGGLE) {
    std::snprintf(out, size, "%s", v ? "On" : "Off");
  } else if (it->kind == VARN_RUI_KIND_CHOICE && it->choices) {
    // A negative index means that the value matches none of the choices, so it must not be used to
    // read the array.
    const long index = varn_runtime_ui_choice_index(it, v);
    std::snprintf(out, size, "%s", index >= 0 ? it->choices[index] : "Unavailable");
  } else if (it->id && std::string_view(it->id) == "input.gyro_sensitivity") {
    // This setting is held in hundredths: 150 is shown as 1.50x.
    std::snprintf(out, size, "%.2fx", v / 100.0);
  } else {
    std::snprintf(out, size, "%d", v);
  }
}

// Draws one page: each row is a full-width selectable carrying the ID and the click, with label,
// value and help painted over it and any buttons or text field placed on top. Hovering moves the
// model's row, so mouse and keys share one selection.
void draw_items(VarnRuntimeUi *ui, const LauncherTheme &th, bool touch) {
  const size_t n = varn_runtime_ui_page_entry_count(ui);
  const float line = ImGui::GetTextLineHeight();
  for (size_t r = 0; r < n; r++) {
    char name[96];
    const VarnRuntimeUiItem *it = varn_runtime_ui_page_entry(ui, r, name, sizeof name);
    const bool selected = ui->in_section && ui->row == r;
    // The row number keeps IDs apart, since every setting uses the same "##setting", "-" and "+"
    // labels. Each way out of the loop body has to pop it.
    ImGui::PushID((int)r);
    if (!it) {
      // An entry without an item is a folder when it has a name; with neither, nothing is drawn
      // for it.
      if (name[0]) {
        char label[112];
        std::snprintf(label, sizeof label, "%s  >", name);
        const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, th.row_height));
        if (ImGui::IsItemHovered()) ui->row = r;
        if (clicked) {
          ui->in_section = 1;
          ui->row = r;
          // Entering a folder replaces the page being walked, so n and the remaining rows no
          // longer apply and drawing stops here, after the ID is popped.
          if (varn_runtime_ui_enter_folder(ui, r)) {
            ImGui::PopID();
            return;
          }
        }
      }
      ImGui::PopID();
      continue;
    }
    const bool enabled = varn_runtime_ui_item_enabled(ui, it) != 0;
    char value[128];
    value_text(ui, it, value, sizeof value);
    const bool has_help = it->help && it->help[0];
    const float h = th.row_height + (has_help ? th.space_sm : 0.0f);
    // Touch sizes follow the row height: a height of 100 gives buttons 90 wide and, unless the
    // frame height is larger, 72 high.
    const float gap = touch ? 12.0f : 6.0f, bw = touch ? std::max(0.9f * h, 76.0f) : 38.0f;
    const float ch = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    const bool range = it->kind == VARN_RUI_KIND_RANGE;
    // Width kept free at the right for the two buttons, so that the value text ends to the left of
    // them.
    const float reserved = range ? gap + 2 * bw + th.space_sm : 0.0f;
    const bool editing = it->kind == VARN_RUI_KIND_TEXT && enabled && selected && ui->text_active;
    // enabled is read once per row, so this and EndDisabled stay paired even if a click below
    // changes the state it came from.
    if (!enabled) ImGui::BeginDisabled();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The selectable covers the whole row; without the overlap flag it would take the clicks meant
    // for the buttons or the text field above it.
    const ImGuiSelectableFlags sflags =
        range || it->kind == VARN_RUI_KIND_TEXT ? ImGuiSelectableFlags_AllowItemOverlap : 0;
    if (ImGui::Selectable("##setting", selected, sflags, ImVec2(0, h))) {
      // The row must be made current first, because the adjust call acts on the current row. A
      // range row is only selected by this click; its buttons change the value.
      ui->in_section = 1;
      ui->row = r;
      if (!range) varn_runtime_ui_adjust_current(ui, 1, 1, 0);
    }
    if (ImGui::IsItemHovered()) ui->row = r;
    // A row the keys moved to out of sight is scrolled into view (a hovered row is in it).
    if (selected && !ImGui::IsItemVisible()) ImGui::SetScrollHereY(0.5f);
    // Text goes through the draw list, which leaves the layout cursor alone, so the row keeps the
    // height of its selectable.
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddText(ImVec2(top.x + th.space_md, top.y + th.space_sm),
                ImGui::GetColorU32(enabled ? col(th.text) : col(th.text_muted, 0.65f)), it->label ? it->label : "");
    if (!editing) {
      const float vw = ImGui::CalcTextSize(value).x;
      dl->AddText(ImVec2(top.x + width - th.space_md - reserved - vw, top.y + th.space_sm),
                  ImGui::GetColorU32(enabled && selected ? col(th.highlight) : col(th.text_muted)), value);
    }
    if (has_help)
      dl->AddText(ImVec2(top.x + th.space_md, top.y + th.space_sm + line + 2), ImGui::GetColorU32(col(th.text_muted)),
                  it->help);
    // Remembers where the next row starts, because the field and the buttons move the cursor back
    // into this one. It is restored before the row ends.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (editing) {
      const float fw = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f;
      ImGui::SetCursorScreenPos(
          ImVec2(top.x + width - th.space_md - fw, top.y + (h - ImGui::GetFrameHeight()) * 0.5f));
      ImGui::SetNextItemWidth(fw);
      // Gives the field the keyboard as soon as editing starts; once it is active the test fails,
      // so the focus is not requested again each frame.
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      if (ImGui::InputText("##edit", ui->text, sizeof ui->text,
                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
        // Enter is tested first because it also deactivates the field, and the branch below would
        // then end the edit without committing it.
        varn_runtime_ui_commit_text(ui, it, ui->text);
        ui->text_active = 0;
      } else if (ImGui::IsItemDeactivated() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        // Losing the focus or pressing Escape closes the field without a commit, so the setting
        // keeps its value.
        ui->text_active = 0;
      }
    }
    if (range && enabled) {
      const float y = top.y + (h - ch) * 0.5f;
      // Both buttons and the gap between them end space_sm before the row's right edge, centred in
      // its height.
      ImGui::SetCursorScreenPos(ImVec2(top.x + width - th.space_sm - 2 * bw - gap, y));
      if (ImGui::Button("-", ImVec2(bw, ch))) {
        ui->in_section = 1;
        ui->row = r;
        varn_runtime_ui_adjust_current(ui, -1, 1, 0);
      }
      ImGui::SameLine(0, gap);
      if (ImGui::Button("+", ImVec2(bw, ch))) {
        ui->in_section = 1;
        ui->row = r;
        varn_runtime_ui_adjust_current(ui, 1, 1, 0);
      }
    }
    ImGui::SetCursorScreenPos(after);
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
  }
}

void page_header(VarnRuntimeUi *ui, const LauncherTheme &th, bool back_leaves_section) {
  if (ui->folder[0] || back_leaves_section) {
    if (ImGui::SmallButton("< Back")) {
      // One press goes up one level: the section is left only when there was no folder to leave,
      // and only in the one-column layout.
      if (!varn_runtime_ui_leave_folder(ui) && back_leaves_section) varn_runtime_ui_leave_section(ui);
    }
    ImGui::SameLine();
  }
  char title[256];
  varn_runtime_ui_page_title(ui, title, sizeof title);
  ImGui::TextColored(col(th.highlight), "%s", title);
  ImGui::Separator();
}

}  // namespace

void varn_runtime_ui_render_imgui(VarnRuntimeUi *ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
  if (!ui->open) {
    if (varn_runtime_ui_toast_visible(ui)) draw_toast(ui, th);
    return;
  }
  ImGuiIO &io = ImGui::GetIO();
  const ImVec2 D = io.DisplaySize;
  // A display without area, as when minimised, would give the window a negative size.
  if (D.x <= 0 || D.y <= 0) return;
  const float e = std::min(D.x, D.y);
  const bool touch = (ui->desc.layout_flags & 1) != 0;
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), D,
                                                IM_COL32(0, 0, 0, (int)(ui->backdrop_dim * 255.0f + 0.5f)));
  ImVec2 size;
  float two_columns_from;
  if (touch) {
    // Scales the local copy of the theme so that a row is 0.085 of the short side, within 92 to
    // 124 pixels, and the spacing grows in proportion. A short side of 1200 gives rows of 102.
    const float f = std::clamp(0.085f * e, 92.0f, 124.0f) / th.row_height;
    th.space_sm *= f, th.space_md *= f, th.space_lg *= f, th.radius_sm *= f, th.radius_lg *= f, th.row_height *= f;
    const float m = 2 * std::max(0.025f * e, 20.0f);
    size = ImVec2(D.x - m, D.y - m);
    two_columns_from = 900;
  } else {
    // Leaves 24 pixels on each side up to the largest size: a display 800 wide gives 752, one 1920
    // wide gives 780.
    size = ImVec2(std::min(D.x - 48, 780.0f), std::min(D.y - 48, 680.0f));
    two_columns_from = 640;
  }
  ImGui::SetNextWindowPos(ImVec2(D.x * 0.5f, D.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, th.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, th.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, th.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(th.space_lg, th.space_lg));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(th.space_sm, th.space_sm));
  const float bar = touch ? std::max(1.5f * th.space_lg, 30.0f) : ImGui::GetStyle().ScrollbarSize;
  const float grab = touch ? bar : ImGui::GetStyle().GrabMinSize;
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
  // Kept as a table so that the number of colours popped at the end follows from its size. The
  // seven style variables above are counted by hand.
  const struct {
    ImGuiCol id;
    ImVec4 c;
  } colours[] = {
      {ImGuiCol_WindowBg, col(th.bg, 0.98f * ui->menu_opacity)},
      {ImGuiCol_ChildBg, col(th.panel, 0.96f * ui->menu_opacity)},
      {ImGuiCol_Border, col(th.border)},
      {ImGuiCol_Text, col(th.text)},
      {ImGuiCol_TextDisabled, col(th.text_muted)},
      {ImGuiCol_Header, col(th.control_hover)},
      {ImGuiCol_HeaderHovered, col(th.card)},
      {ImGuiCol_HeaderActive, col(th.accent_deep)},
      {ImGuiCol_Button, col(th.control)},
      {ImGuiCol_ButtonHovered, col(th.control_hover)},
      {ImGuiCol_ButtonActive, col(th.accent_deep)},
  };
  for (const auto &c : colours) ImGui::PushStyleColor(c.id, c.c);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings;
  // Keys reach the model through its own input handling, except while a text is edited.
  if (!ui->text_active) flags |= ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##varn-runtime-ui", nullptr, flags)) {
    if (touch) {
      // The wanted text height is 0.036 of the short side, and the scale only enlarges: a short
      // side of 1000 wants 36, so a 12-pixel font is scaled by 3.
      const float want = std::clamp(0.036f * e, 34.0f, 48.0f);
      const float now = ImGui::GetFontSize();
      ImGui::SetWindowFontScale(std::clamp(want / (now > 0 ? now : 1.0f), 1.0f, 4.0f));
    }
    ImGui::TextColored(col(th.highlight), "%s", ui->desc.title ? ui->desc.title : "Settings");
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      const float w = ImGui::CalcTextSize(ui->desc.subtitle).x;
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();
    const float button_h = std::max(0.82f * th.row_height, ImGui::GetFrameHeight());
    const float footer = touch ? 2 * th.space_sm + button_h : ImGui::GetTextLineHeightWithSpacing() + th.space_lg + 2;
    // At least 1, because BeginChild reads a height of 0 as all the remaining space and a negative
    // one as a distance from the bottom.
    const float body = std::max(ImGui::GetContentRegionAvail().y - footer, 1.0f);
    // Compares the window's width, not the display's: without touch, two columns start at a
    // display 688 wide, where the window reaches 640.
    if (size.x >= two_columns_from) {
      const float left = touch ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190.0f;
      ImGui::BeginChild("##sections", ImVec2(left, body), true);
      draw_sections(ui, th, false);
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0, body), true);
      page_header(ui, th, false);
      draw_items(ui, th, touch);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0, body), true);
      if (ui->in_section) {
        page_header(ui, th, true);
        draw_items(ui, th, touch);
      } else {
        draw_sections(ui, th, true);
      }
      ImGui::EndChild();
    }
    // Nothing in the footer runs under the Resume button: the key hints shorten (then give
    // way) to leave room for the status line while it shows.
    const char *confirm = ui->desc.confirm_hint ? ui->desc.confirm_hint : "Select";
    const char *back = ui->desc.back_hint ? ui->desc.back_hint : "Back";
    char full[192], brief[160];
    std::snprintf(full, sizeof full, "%s  Select    %s  Back    D-pad / Arrows  Navigate", confirm, back);
    std::snprintf(brief, sizeof brief, "%s  Select    %s  Back", confirm, back);
    // Ordered from longest to shortest; the first that fits beside the status is used. An empty
    // entry is skipped, so touch has a single hint.
    const char *const kHints[] = {touch ? "Tap a section or setting" : full, touch ? "" : brief};
    const float rw = std::max(ImGui::CalcTextSize("Resume").x + 2 * th.space_lg, touch ? 320.0f : 0.0f);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // What is left of the line once the Resume button and one gap are taken off.
    const float room = ImGui::GetContentRegionAvail().x - rw - gap;
    const bool status = ui->status_frames != 0;
    const float status_w = status ? ImGui::CalcTextSize(ui->status).x + gap : 0.0f;
    bool hinted = false;
    for (const char *hints : kHints) {
      if (!hints[0] || ImGui::CalcTextSize(hints).x + status_w > room) continue;
      ImGui::TextDisabled("%s", hints);
      if (status) ImGui::SameLine();
      hinted = true;
      break;
    }
    // With no item here, the SameLine before the button would put it on the line of the child
    // window above.
    if (!hinted && !status) ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));  // the button's line
    if (status) {
      ImGui::TextColored(col(th.highlight), "%s", ui->status);
      if (io.DeltaTime > 0) {
        // status_frames counts sixtieths of a second at any frame rate, with the fraction carried
        // over. At 144 frames per second each adds about 0.42, so the third reaches 1.25: one is
        // subtracted and 0.25 stays.
        const float f = 60.0f * io.DeltaTime + ui->status_carry;
        // Tested before subtracting, as the unsigned counter would otherwise wrap below zero and
        // keep the status on screen.
        if (f >= (float)ui->status_frames) {
          ui->status_frames = 0;
          ui->status_carry = 0;
        } else {
          ui->status_frames -= (uint32_t)f;
          ui->status_carry = f - (float)(uint32_t)f;
        }
      }
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - rw);
    if (ImGui::Button("Resume", ImVec2(rw, touch ? button_h : 0))) varn_runtime_ui_close(ui);
  }
  ImGui::End();
  ImGui::PopStyleColor((int)(sizeof colours / sizeof colours[0]));
  ImGui::PopStyleVar(7);
  // Drawn after the menu's styles are popped, so the toast starts from the host's style; under
  // touch it still gets the enlarged spacing in th.
  if (varn_runtime_ui_toast_visible(ui)) draw_toast(ui, th);
}
