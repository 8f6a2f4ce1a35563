// The dashboard's game panel, the verdict block over the disc check (also drawn by the
// setup wizard), and the small drawing helpers the screens share: the pass/fail mark, the
// key/value table row and the left-elided path.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
// The verdict headline, the disc selection of a multi-disc game and the checklist, in a
// column `width` pixels wide.
void draw_verdict_block(LauncherModel *model, const LauncherTheme *theme, float width);
// The step before the game is handed over: the mod plan committed for the media and the
// BIOS checked against it; false (with the reason in the status line) stops the launch.
bool mod_commit_launch(LauncherModel *model);
