// The game-mode decision at start-up: full screen and pad-first when the command line,
// PSX_GAME_MODE or a gamescope or Steam gamepad session asks for it.
#pragma once

struct PsxGameModeInputs {
  const char *psx_game_mode;        // PSX_GAME_MODE
  const char *xdg_current_desktop;  // XDG_CURRENT_DESKTOP
  const char *gamescope_display;    // GAMESCOPE_WAYLAND_DISPLAY
  const char *steam_gamepad_ui;     // SteamGamepadUI
  int cli_choice;                   // -1 none, 0 --no-game-mode, 1 --game-mode
};
// 1 for game mode (full screen, pad-first), with the reason.
int psx_game_mode_detect(const PsxGameModeInputs *inputs, const char **reason);
