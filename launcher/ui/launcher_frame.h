// The launcher's main frame: one full-window ImGui panel with the header (game title,
// system, view buttons), the body of the current view (dashboard, settings, credits,
// assist tools) built from the panel registry, the footer with Play, and the built-in
// picker's modal; the theme the screens share, the glowing call-to-action button, the
// asset path resolver and the text hook every user-visible text passes through.
#pragma once
#include <imgui.h>

#include <string>

struct LauncherModel;

struct LauncherTheme {
  ImVec4 bg, panel, control, control_hover, border, accent, text, text_muted, highlight, focus, warn;
  float space_sm, space_md, space_lg, radius_sm, radius_lg, font_size;
  ImVec4 ok;           // a check that passed
  ImVec4 on_accent;    // text over the accent colour
  ImVec4 accent_deep;  // the accent's dark shade (artwork fills)
  ImVec4 card;         // a card's fill
  ImVec4 bg_alt;       // the background gradient's middle
  ImVec4 shadow;       // the scanlines' colour
  int scanlines;       // non-zero: the background carries scanlines
};
// The launcher's dark theme.
const LauncherTheme *launcher_theme_default();

struct LauncherPanel {
  const char *id;
  int group;      // 0 dashboard, 1 settings, 2 controller view
  int placement;  // 0 main column, 1 side column, 2 full width after the columns
  bool (*available)(const LauncherModel *model);
  void (*draw)(LauncherModel *model, const LauncherTheme *theme);
};
const LauncherPanel *launcher_panels_all();
const LauncherPanel *launcher_panel_find(const char *id);
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);

const char *launcher_i18n_language();
const char *launcher_i18n_text(const char *text);
// A launcher asset's path: absolute paths as given, others under the executable's folder.
std::string asset(const char *relative);

// What the frame loop tells the frame: a gamepad's Start or right face button, or
// Backspace, was pressed this frame (focus moves to the footer's Play).
void launcher_frame_set_focus_shortcut(bool pressed);

// The launcher's glowing call-to-action button (Play and the online actions): true on the
// frame it is pressed, never while disabled; `arrow` puts a play triangle before the label.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow);
// ImGui's button, its place noted for the scripted driver (every launcher button goes
// through it, so a script presses a button by its label, wherever the layout puts it).
bool launcher_button(const char *label, const ImVec2 &size = ImVec2(0, 0));
// ImGui's checkbox, noted the same way.
bool launcher_checkbox(const char *label, bool *value);
// Notes the last item's place under its visible label (the text before any "##") while a
// script drives the launcher; the notes last one frame. The scripted driver, above the
// views, registers the hook that keeps them (none: nothing is noted).
void launcher_debug_note_item(const char *label);
void launcher_set_item_note_hook(void (*hook)(const char *label));
void draw_ui(LauncherModel *model, const LauncherTheme *theme, float width);
// The theme the background painter and the screens' shared helpers read: the frame loop's.
void launcher_theme_set_active(const LauncherTheme *theme);
const LauncherTheme *launcher_theme_active();
