// The launcher's main frame as this program shows it: the game, the chosen disc with its
// verdict, the BIOS status, and the footer's Play and Quit.
#pragma once

union SDL_Event;
struct LauncherModel;

// The launcher's own reading of an input event: closing the window closes the launcher;
// Enter plays when Play is enabled; Escape closes.
void launcher_frame_event(LauncherModel *model, const SDL_Event *event);
void launcher_frame_draw(LauncherModel *model);
// The disc verdict line ("Disc accepted", "Disc not recognized", ...).
const char *launcher_frame_disc_verdict(const LauncherModel *model);
