// The launcher's settings screens: the drawing helpers they share (the tracked eyebrow
// heading, left elision of long paths, the labelled drop-down row and the auto-height
// card), the display, shader, audio and save rows, the BIOS and folder pickers, and the
// panels of the settings view that the panel registry names.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// The width of the control column of every settings card, the one the display card uses
// (the video panel swaps it in while it draws), and the two-column choice of the view.
extern float g_settings_ctrl_w, g_display_ctrl_w;
// The settings controls' width set to `width`; returns the width it replaces.
float launcher_settings_ctrl_width_exchange(float width);
// The width the display panel's controls take.
float launcher_settings_display_ctrl_width();
extern bool g_settings_two_col;

void eyebrow_tracked(const char *text);
// A card row's parts: its label in the label column, then the cursor where a control `w`
// wide stands right-aligned.
void launcher_settings_label(const LauncherTheme &theme, const char *text);
void launcher_settings_control_at(const LauncherTheme &theme, float w);
// A folder row after its label: the path elided from the left ("(not set)" when empty) and
// a Browse button whose pick, when one is made, goes to `on_pick`.
void launcher_settings_folder_row(LauncherModel *model, const LauncherTheme &theme, const char *id, const char *path,
                         const char *title, std::function<void(const char *)> on_pick);
// Fits `text` into `max_width` pixels of the current font by dropping its start ("…" and
// the longest tail that fits); returns `out`.
char *elide_left(const char *text, float max_width, char *out, size_t out_size);

struct SettingsChoice {
  int value;
  const char *label;
};
// One labelled drop-down over a choice table: the value picked this frame, else `current`.
int settings_combo_row(const char *label, const LauncherTheme &theme, const char *id, const SettingsChoice *choices,
                       int count, int current);

// A bordered child whose height follows its content (measured on the frame before).
void launcher_settings_card_begin(const char *id, float width, bool border = true);
void launcher_settings_card_end();

void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
// The memory-card slot card of the PS1 save panel; `fill` stretches it to the height given.
void launcher_draw_memcard_slot_card(LauncherModel *model, const LauncherTheme &theme, int slot, bool fill);

// Shader presets under "assets/shaders".
struct ShaderPresetEntry {
  std::string name, path;
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
// The scan of one preset folder (the launcher scans the asset folder).
std::vector<ShaderPresetEntry> launcher_shader_presets_scan(const std::string &root);
// The display name of a preset's path below its folder: "crt/royale_fast.glslp" is
// "Crt Royale Fast".
std::string launcher_shader_preset_name(const std::string &relative);
bool shader_path_matches(const std::string &preset_path, const char *current);
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme);

void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_done);

// The hotkeys the panel lists (bits of the 18 hotkeys) and its number of columns.
unsigned panel_hotkeys_offered_mask(const LauncherModel *model);
int panel_hotkeys_column_count(float width);

void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme *theme);
bool avail_input(const LauncherModel *model);
bool avail_system(const LauncherModel *model);
bool avail_solar(const LauncherModel *model);
