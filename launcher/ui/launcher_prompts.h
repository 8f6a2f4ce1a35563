// The main frame's modal prompts over the model's prompt flags.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// "Switch BIOS?", "BIOS not ready to Play", "Optimize FMV Playback?", "Apply FMV Timing Opt?".
void launcher_draw_bios_prompts(LauncherModel *model, const LauncherTheme *theme);
// "Skip the launcher on boot?" and "Restore default settings?".
void launcher_draw_settings_prompts(LauncherModel *model, const LauncherTheme *theme);
