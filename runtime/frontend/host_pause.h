// The host pause: a stack of named pauses any part of the system can hold, the service
// that carries out the in-game menu's posted requests once per VBlank (disc change,
// video settings, the menu's own pause, and quit, return to the launcher or restart),
// and the loop that keeps the window alive while a pause is held. The guest is paused by
// not being resumed: the loop runs inside the VBlank callback. Emulation thread.
#pragma once

constexpr int kHostPauseMax = 8;

// Refused (0) when the probe answers non-zero or 8 pauses are held; "host" for a null name.
int psx_host_pause_push(const char *name);
void psx_host_pause_pop();  // nothing when empty
int psx_host_pause_depth();
const char *psx_host_pause_reason();  // the top name, or null
void psx_host_pause_set_refuse_probe(int (*probe)());

// Whether the in-game menu's own pause is held.
int host_pause_overlay_held();

// The program's own arguments, for a restart when the in-game menu asks for one.
void host_pause_set_args(int argc, char **argv);
// After the session the in-game menu ended for the launcher was torn down: the program
// starts again with its arguments and "--launcher", so the launcher comes back with
// everything the user set up; ends the process with 1 when that fails.
[[noreturn]] void host_pause_return_to_launcher();

// Carries out what the attached in-game menu posted. Quit ends the process with 0;
// return to the launcher asks the run loop to return (the session then ends and the
// launcher comes back); restart saves what the exit
// handlers would (memory cards, game options) and starts the program again, ending the
// process with 1 when that fails.
void host_pause_service();
// Runs while a pause is held: events (the window's close quits), the pause service, the
// held picture, a short sleep; on leaving, the presentation starts afresh.
void host_pause_loop();
// What every loop holding the guest does around itself (this one and the software menu's):
// entering, the freeze watchdog is told and the audio device paused; leaving, both run
// again, sound resumes without a fade-in from a fresh sync, the pacer starts afresh and
// the input guard keeps the buttons that ended the hold from the game.
void host_pause_hold_begin();
void host_pause_hold_end();
