// The dashboard's panels (game, controller, identity, saves, transfer paks) with their
// availability tests and the layout hints the main frame sets before it draws them, the
// verdict block over the disc check (also drawn by the setup wizard), the pieces the
// controller view shares (pak card and chooser, source items) and the pre-launch check.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The layout hints the main frame sets before it draws the dashboard: the game panel fills
// its column (else it takes its content's height) of this visible height; the right column
// is being fitted into a short window, the pad art shrunk by this much and shown or not;
// the memory cards fill the save panel.
struct LauncherDashHints {
  bool game_fill_h = false, pad_art_fit_ctx = false, pad_art_shown = true, save_fill_h = false;
  float game_visible_h = 0, pad_art_shrink = 0;
};
LauncherDashHints &panel_dash_hints();

void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
bool avail_identity(const LauncherModel *model);
bool avail_save(const LauncherModel *model);
bool avail_tpak(const LauncherModel *model);

// The pak card of one port `width` wide, the transfer pak's body, and the drop-down that
// chooses the port's pak kind.
void draw_pak_card(LauncherModel *model, const LauncherTheme *theme, int port, float width);
void pak_body_transfer(LauncherModel *model, const LauncherTheme *theme, int port);
void pak_kind_picker(LauncherModel *model, int port, float width);
// The items of player `player`'s source drop-down (between the caller's combo begin and end).
void draw_source_selectables(LauncherModel *model, int player);
// An eyebrow heading with its letters a-z in upper case.
void panel_eyebrow_upper(const char *text);
// The verdict headline, the disc selection of a multi-disc game and the checklist, in a
// column `width` pixels wide.
void draw_verdict_block(LauncherModel *model, const LauncherTheme *theme, float width);
// The step before the game is handed over: the mod plan committed for the media and the
// BIOS checked against it; false (with the reason in the status line) stops the launch.
bool mod_commit_launch(LauncherModel *model);
