// The game-mode decision (see game_mode.h): the first source that speaks decides.
#include "runtime/frontend/game_mode.h"

#include <cstring>

// An unset or empty variable passes the choice on to the next source. PSX_GAME_MODE=0 inside a
// gamescope session therefore gives 0 with the reason "PSX_GAME_MODE"; the session is not looked
// at.
int psx_game_mode_detect(const PsxGameModeInputs *in, const char **reason) {
  const char *why = "desktop";
  int on = 0;
  if (!in) {
    why = "no environment";
  } else if (in->cli_choice >= 0) {
    on = in->cli_choice ? 1 : 0;
    why = on ? "--game-mode" : "--no-game-mode";
  } else if (in->psx_game_mode && *in->psx_game_mode) {
    // Only the exact text "0" means off; "false" or "off" turn game mode on.
    on = std::strcmp(in->psx_game_mode, "0") != 0;
    why = "PSX_GAME_MODE";
  } else if ((in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) ||
             (in->gamescope_display && *in->gamescope_display)) {
    on = 1;
    why = "gamescope session";
  } else if (in->steam_gamepad_ui && !std::strcmp(in->steam_gamepad_ui, "1")) {
    on = 1;
    why = "Steam gamepad session";
  }
  if (reason) *reason = why;
  return on;
}
